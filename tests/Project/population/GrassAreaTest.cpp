// Grass areas: blades scattered over a surface by its density, baked into the
// cells of an angle grid and the patches of each cell, rebuilt by their
// tuning, written to the cache and read back; damaged records are refused
// without reading past their end. The grass field: its fade threshold, its
// visibility switch and its culling of cells and patches.
#include "Engine/TuningControl.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "platform/Random.h"
#include "tests/Project/population/GrassFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

using namespace grass_fixtures;
using testing_support::OgreTest;

struct CellData {
    std::vector<float> vertices;  // 7 floats a vertex: position, blade and lightmap coordinates
    std::vector<std::uint32_t> indices;  // counted from the cell's first vertex
};

std::size_t MeshCount() {
    std::size_t count = 0;
    for (auto it = Ogre::MeshManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++count;
    return count;
}

// The cell's patches one after the other, their 16-bit indices checked
// against their own vertices.
CellData ReadCell(Ogre::Entity* cell) {
    const Ogre::MeshPtr& mesh = cell->getMesh();
    CellData data;
    std::size_t firstIndex = 0;
    for (unsigned i = 0; i < mesh->getNumSubMeshes(); ++i) {
        const Ogre::SubMesh* sub = mesh->getSubMesh(i);
        const std::size_t first = sub->vertexData->vertexStart, count = sub->vertexData->vertexCount;
        EXPECT_EQ(first, data.vertices.size() / 7) << i;
        EXPECT_EQ(sub->indexData->indexStart, firstIndex) << i;
        EXPECT_LE(count, 65536u) << i;
        std::vector<std::uint8_t> bytes(count * 20);
        sub->vertexData->vertexBufferBinding->getBuffer(0)->readData(first * 20, bytes.size(), bytes.data());
        for (std::size_t k = 0; k < count; ++k) {
            float position[3];
            std::uint16_t coordinates[4];
            std::memcpy(position, &bytes[k * 20], 12);
            std::memcpy(coordinates, &bytes[k * 20 + 12], 8);
            data.vertices.insert(data.vertices.end(), position, position + 3);
            for (std::uint16_t c : coordinates) data.vertices.push_back(c / 65535.0f);
        }
        EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
        std::vector<std::uint16_t> indices(sub->indexData->indexCount);
        sub->indexData->indexBuffer->readData(sub->indexData->indexStart * 2, indices.size() * 2, indices.data());
        for (std::uint16_t index : indices) {
            EXPECT_LT(index, count) << i;
            data.indices.push_back(static_cast<std::uint32_t>(first + index));
        }
        firstIndex += indices.size();
    }
    return data;
}

std::size_t VertexCount(const Ogre::Entity* cell) {
    std::size_t count = 0;
    for (unsigned i = 0; i < cell->getMesh()->getNumSubMeshes(); ++i)
        count += cell->getMesh()->getSubMesh(i)->vertexData->vertexCount;
    return count;
}

class GrassAreaTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        static MemoryTextureManager* textures = [] {
            return Ogre::TextureManager::getSingletonPtr() ? nullptr : new MemoryTextureManager();
        }();
        (void)textures;
        MakeGrassTemplate();
        m_Blade = Uniform("Blade.png", 1.0f);
        m_Light = Uniform("Light.png", 0.5f);
        platform::SeedRandom15(1);
    }
    void TearDown() override {
        m_Areas.clear();
        OgreTest::TearDown();
        Ogre::MeshManager::getSingleton().removeAll();
        Ogre::TextureManager::getSingleton().removeAll();
    }

    // An area over 10..20 N, 30..45 E with the density texture.
    CEarthGrassArea* Scatter(const Ogre::TexturePtr& density, unsigned count = 300,
                             const MeshOptions& surfaceOptions = {}, const MeshOptions& sampleOptions = {}) {
        ++m_Made;
        Ogre::Entity* surface = MakeSurface(SceneManager(), "Grass_surface_T" + std::to_string(m_Made), 10, 20, 30, 45,
                                            density, m_Light, 4, surfaceOptions);
        Ogre::Entity* sample = MakeSample(SceneManager(), "Grass_sample" + std::to_string(m_Made), m_Blade,
                                          sampleOptions);
        m_Tuning.SetParameter("Grass." + surface->getName() + "_" + sample->getName() + ".GrassCount",
                              static_cast<float>(count));
        m_Areas.push_back(std::make_unique<CEarthGrassArea>(&m_Tuning, SceneManager(), surface, sample));
        return m_Areas.back().get();
    }

    static std::size_t Blades(const CEarthGrassArea& area) {
        std::size_t vertices = 0;
        for (Ogre::Entity* cell : area.m_Cells)
            if (cell) vertices += VertexCount(cell);
        return vertices / 8;
    }

    TuningControl m_Tuning;
    Ogre::TexturePtr m_Blade, m_Light;
    std::vector<std::unique_ptr<CEarthGrassArea>> m_Areas;
    int m_Made = 0;
};

TEST_F(GrassAreaTest, BladesStandOnTheSurfaceInTheCellOfTheirRoot) {
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f));
    ASSERT_EQ(area->m_Cells.size(), 6u);
    EXPECT_EQ(Blades(*area), 300u);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(Log().Count(std::to_string(c) + ": "), 1) << c;
    EXPECT_EQ(area->m_Material->getName().rfind("grassMaterial", 0), 0u);
    Ogre::Pass* pass = area->m_Material->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState("Diffuse")->_getTexturePtr(), m_Blade);
    EXPECT_EQ(pass->getTextureUnitState("Lightmap")->_getTexturePtr(), m_Light);

    for (std::size_t c = 0; c < area->m_Cells.size(); ++c) {
        Ogre::Entity* cell = area->m_Cells[c];
        ASSERT_NE(cell, nullptr) << c;
        EXPECT_EQ(cell->getRenderQueueGroup(), 100);
        EXPECT_EQ(cell->getSubEntity(0)->getMaterial(), area->m_Material);
        const Ogre::VertexDeclaration* declaration = cell->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration;
        EXPECT_EQ(declaration->getVertexSize(0), 20u);
        const CellData data = ReadCell(cell);
        // The patches: blades of one part of the cell each, in the order of
        // the parts, inside their boxes.
        const std::vector<GrassPatch>& patches = area->m_CellPatches.at(c);
        ASSERT_EQ(patches.size(), cell->getNumSubEntities());
        std::size_t first = 0;
        int previous = -1;
        for (const GrassPatch& patch : patches) {
            int part = -1;
            for (std::size_t v = first; v < first + patch.vertexCount; ++v) {
                EXPECT_TRUE(patch.box.contains(Ogre::Vector3(&data.vertices[v * 7])));
                if ((v - first) % 8 != 0) continue;
                const Ogre::Vector3 root(&data.vertices[v * 7]), next(&data.vertices[(v + 1) * 7]);
                const Ogre::Vector3 centre = (root + next) * 0.5f;
                float a = 0, b = 0;
                CEarthGrassArea::AnglesOf(centre, a, b);
                if (part < 0) part = area->PatchIndexAt(static_cast<int>(c), a, b);
                EXPECT_EQ(area->PatchIndexAt(static_cast<int>(c), a, b), part);
            }
            EXPECT_GT(part, previous);
            previous = part;
            first += patch.vertexCount;
        }
        EXPECT_EQ(first, data.vertices.size() / 7);
        for (std::size_t v = 0; v < data.vertices.size() / 7; v += 8) {
            // The root corners of a blade: on the globe, height 100 times
            // 1 to 1.15 above them at the tip.
            const Ogre::Vector3 root(&data.vertices[v * 7]), tip(&data.vertices[(v + 2) * 7]);
            EXPECT_NEAR(root.length(), kRadius, 15.0f);
            const float height = (tip - root).dotProduct(root.normalisedCopy());
            EXPECT_GE(height, 99.0f);
            EXPECT_LE(height, 116.0f);
            const Ogre::Vector3 centre = root + (Ogre::Vector3(&data.vertices[(v + 1) * 7]) - root) * 0.5f;
            float a = 0, b = 0;
            CEarthGrassArea::AnglesOf(centre, a, b);
            EXPECT_EQ(area->CellIndexAt(a, b), static_cast<int>(c));
        }
        for (std::uint32_t index : data.indices) EXPECT_LT(index, data.vertices.size() / 7);
    }
}

TEST_F(GrassAreaTest, AnglesRoundTripAndTheFarBordersBelongToTheLastCells) {
    for (const Ogre::Vector3& d : {Ogre::Vector3(0.3f, -0.8f, 0.5f), Ogre::Vector3(-0.2f, 0.9f, -0.3f)}) {
        float a = 0, b = 0;
        CEarthGrassArea::AnglesOf(d, a, b);
        EXPECT_TRUE(CEarthGrassArea::DirectionOf(a, b).positionEquals(d.normalisedCopy(), 1e-5f));
    }
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f), 10);
    const float minA = area->m_MinA, maxA = area->m_MaxA, minB = area->m_MinB, maxB = area->m_MaxB;
    const float midA = (minA + maxA) / 2, upperB = minB + 0.75f * (maxB - minB);
    struct Case {
        float a, b;
        int cell;
    };
    const Case cases[] = {
        {minA, minB, 0}, {maxA, minB, 2}, {minA, maxB, 3}, {maxA, maxB, 5},
        {midA, upperB, 4}, {maxA + 1, maxB + 1, 5}, {minA - 1, minB - 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(area->CellIndexAt(c.a, c.b), c.cell) << c.a << ", " << c.b;

    // The patches of cell 4, the middle one of the upper row: an n x n grid
    // over its part, its borders belonging to the nearest patch.
    const int n = static_cast<int>(CEarthGrassArea::kPatchSplit), last = n * n - 1;
    const float width = (maxA - minA) / 3, height = (maxB - minB) / 2;
    const float westA = minA + width, southB = minB + height;
    const Case patches[] = {
        {westA + 0.01f * width, southB + 0.01f * height, 0},
        {westA + 0.99f * width, southB + 0.01f * height, n - 1},
        {westA + 0.01f * width, maxB - 0.01f * height, n * (n - 1)},
        {westA + 0.99f * width, maxB - 0.01f * height, last},
        {westA + (1.5f / n) * width, southB + (2.5f / n) * height, 2 * n + 1},
        {minA, minB, 0},
        {maxA + 1, maxB + 1, last},
    };
    for (const Case& c : patches) EXPECT_EQ(area->PatchIndexAt(4, c.a, c.b), c.cell) << c.a << ", " << c.b;
}

TEST_F(GrassAreaTest, TheTuningRebuildsTheCells) {
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f), 60);
    const std::string key = "Grass." + area->m_Name + ".";
    struct Case {
        float vertical, horizontal;
        std::size_t cells;
    };
    for (const Case& c : {Case{0, 25, 10}, Case{25, 0, 10}, Case{4, 2, 8}, Case{1.9f, 1, 1}}) {
        m_Tuning.SetParameter(key + "VerticalSubdivs", c.vertical);
        m_Tuning.SetParameter(key + "HorizontalSubdivs", c.horizontal);
        EXPECT_EQ(area->m_Cells.size(), c.cells) << c.vertical << " x " << c.horizontal;
        EXPECT_EQ(Blades(*area), 60u);
    }
    m_Tuning.SetParameter(key + "TotalScale", 10.0f);
    const CellData data = ReadCell(area->m_Cells[0]);
    const Ogre::Vector3 root(&data.vertices[0]), tip(&data.vertices[14]);
    EXPECT_NEAR((tip - root).dotProduct(root.normalisedCopy()), 10.75f, 0.8f);

    const std::size_t meshes = MeshCount();
    m_Tuning.SetParameter(key + "GrassCount", 0.0f);
    EXPECT_TRUE(area->m_Cells.empty());
    EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), 2u);  // the surface and the sample
    EXPECT_EQ(MeshCount(), meshes - 1);
}

// The blade count sizes the area's memory and the work of its scatter: it is
// held to its bound however large (or not a number) the tuning value is. The
// sample's layout is one the grass does not take, so nothing is scattered.
TEST_F(GrassAreaTest, BladeCountIsBounded) {
    MeshOptions unusable;
    unusable.indices32 = true;
    const struct {
        float value;
        unsigned count;
    } cases[] = {
        {10000.0f, 10000u}, {4e9f, CEarthGrassArea::kMaxGrassCount}, {1e30f, CEarthGrassArea::kMaxGrassCount},
        {-5.0f, 0u},        {std::nanf(""), 0u},
    };
    const Ogre::TexturePtr density = Uniform("Density.png", 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CEarthGrassArea* area = Scatter(density, 300, {}, unusable);
        m_Tuning.SetParameter("Grass." + area->m_Name + ".GrassCount", c.value);
        EXPECT_EQ(area->m_GrassCount, c.count);
    }
}

TEST_F(GrassAreaTest, DensityIsTheRedChannelOfTheTexelInAnyFormat) {
    // Grass only east of the middle; the texture's formats differ in size and order.
    for (Ogre::PixelFormat format : {Ogre::PF_BYTE_RGBA, Ogre::PF_A8R8G8B8, Ogre::PF_BYTE_RGB, Ogre::PF_FLOAT32_RGBA}) {
        Ogre::TexturePtr density = MakeTexture("Half" + std::to_string(int(format)), 8, 2, format,
                                               [](int x, int) { return Ogre::ColourValue(x >= 4 ? 1.0f : 0.0f, 1, 1, 1); });
        CEarthGrassArea* area = Scatter(density, 100);
        EXPECT_EQ(Blades(*area), 100u) << format;
        for (std::size_t c = 0; c < area->m_Cells.size(); ++c) {
            // Three columns: the west one lies in the bare half.
            if (c % 3 == 0) EXPECT_EQ(area->m_Cells[c], nullptr) << format;
            if (!area->m_Cells[c]) continue;
            const CellData data = ReadCell(area->m_Cells[c]);
            for (std::size_t v = 0; v < data.vertices.size() / 7; v += 8)
                EXPECT_GE(data.vertices[v * 7 + 5], 0.45f) << format;
        }
        m_Areas.clear();
    }
}

TEST_F(GrassAreaTest, AVertexOffTheSurfaceTakesTheBladesCoordinate) {
    // Blades wider than the strip is wide, so their sides hang off it.
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f), 30);
    m_Tuning.SetParameter("Grass." + area->m_Name + ".TotalScale", 4000.0f);
    int off = 0, on = 0;
    for (Ogre::Entity* cell : area->m_Cells) {
        if (!cell) continue;
        const CellData data = ReadCell(cell);
        for (std::size_t v = 0; v < data.vertices.size() / 7; ++v) {
            const Ogre::Vector3 position(&data.vertices[v * 7]);
            const Ogre::Vector2 light(data.vertices[v * 7 + 5], data.vertices[v * 7 + 6]);
            const Ogre::Vector2 under = area->SurfaceUVAt(position);
            if (under == Ogre::Vector2::ZERO) {
                ++off;
                // The blade's own coordinate: inside the surface, never (0, 0).
                EXPECT_NE(light, Ogre::Vector2::ZERO);
                EXPECT_TRUE(light.x >= 0 && light.x <= 1 && light.y >= 0 && light.y <= 1) << light;
            } else {
                ++on;
                // Kept to 16 bits.
                EXPECT_NEAR(light.x, under.x, 1e-5f);
                EXPECT_NEAR(light.y, under.y, 1e-5f);
            }
        }
    }
    EXPECT_GT(off, 0);
    EXPECT_GT(on, 0);
}

TEST_F(GrassAreaTest, ABareSurfaceStopsAtTheBoundOfAttempts) {
    CEarthGrassArea* area = Scatter(Uniform("Bare.png", 0.0f), 50);
    EXPECT_EQ(Blades(*area), 0u);
    EXPECT_TRUE(Log().Contains("stopped after 5000 attempts with 0 of 50 blades"));
    for (Ogre::Entity* cell : area->m_Cells) EXPECT_EQ(cell, nullptr);
}

TEST_F(GrassAreaTest, MeshesOfAnotherLayoutGiveNoBlades) {
    MeshOptions wide;
    wide.indices32 = true;
    CEarthGrassArea* surface = Scatter(Uniform("Density.png", 1.0f), 20, wide, {});
    EXPECT_EQ(Blades(*surface), 0u);
    EXPECT_TRUE(Log().Contains("is not a mesh of 32-byte vertices and 16-bit indices"));
    CEarthGrassArea* sample = Scatter(Uniform("Density2.png", 1.0f), 20, {}, wide);
    EXPECT_EQ(Blades(*sample), 0u);
    EXPECT_TRUE(Log().Contains("is not a mesh of 16-bit indices"));
    MeshOptions longer;
    longer.vertexSize = 36;
    EXPECT_EQ(Blades(*Scatter(Uniform("Density3.png", 1.0f), 20, longer, {})), 0u);
    // The cells keep texture coordinates in 0..1 only.
    MeshOptions tiled;
    tiled.uvScale = 2.0f;
    EXPECT_EQ(Blades(*Scatter(Uniform("Density4.png", 1.0f), 20, {}, tiled)), 0u);
    EXPECT_TRUE(Log().Contains("has texture coordinates outside 0..1"));
}

// A patch of more blades than 16-bit indices reach goes in several, each of
// at most 65,536 vertices.
TEST_F(GrassAreaTest, APatchOfMoreVerticesThan16BitIndicesReachIsSplit) {
    // Grass in one corner patch only, of the one cell.
    const int n = static_cast<int>(CEarthGrassArea::kPatchSplit);
    Ogre::TexturePtr corner = MakeTexture("Corner.png", n, n, Ogre::PF_BYTE_RGBA, [](int x, int y) {
        return Ogre::ColourValue(x == 0 && y == 0 ? 1.0f : 0.0f, 0, 0, 1);
    });
    m_Tuning.SetParameter("Grass.Grass_surface_T1_Grass_sample1.VerticalSubdivs", 1.0f);
    m_Tuning.SetParameter("Grass.Grass_surface_T1_Grass_sample1.HorizontalSubdivs", 1.0f);
    CEarthGrassArea* area = Scatter(corner, 9000);
    ASSERT_EQ(area->m_Cells.size(), 1u);
    ASSERT_NE(area->m_Cells[0], nullptr);
    EXPECT_EQ(Blades(*area), 9000u);
    const std::vector<GrassPatch>& patches = area->m_CellPatches[0];
    EXPECT_GE(patches.size(), 2u);
    EXPECT_TRUE(std::any_of(patches.begin(), patches.end(),
                            [](const GrassPatch& patch) { return patch.vertexCount == 65536; }));
    const CellData data = ReadCell(area->m_Cells[0]);  // checks every patch's indices
    EXPECT_EQ(data.indices.size(), 9000u * 12);
}

// ---------------------------------------------------------------------------
// The cache record

class GrassCacheTest : public GrassAreaTest {
protected:
    std::string Saved(const CEarthGrassArea& area) {
        std::ostringstream out;
        EXPECT_TRUE(area.Save(out));
        return out.str();
    }
    std::unique_ptr<CEarthGrassArea> Read(const std::string& bytes, std::size_t* consumed = nullptr) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        GrassCacheCursor cursor{data, data + bytes.size()};
        auto area = std::make_unique<CEarthGrassArea>(&m_Tuning, SceneManager(), cursor);
        if (consumed) *consumed = static_cast<std::size_t>(cursor.position - data);
        return area;
    }
};

// The triangles of a cell, each as its three vertices, in order.
std::vector<std::vector<float>> Triangles(const CellData& data) {
    std::vector<std::vector<float>> triangles;
    for (std::size_t t = 0; t + 2 < data.indices.size(); t += 3) {
        std::vector<float> triangle;
        for (std::size_t k = 0; k < 3; ++k) {
            const float* vertex = &data.vertices[std::size_t(data.indices[t + k]) * 7];
            triangle.insert(triangle.end(), vertex, vertex + 7);
        }
        triangles.push_back(std::move(triangle));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

TEST_F(GrassCacheTest, ASavedAreaReadsBackCellForCell) {
    // The west column is bare: its cells are stored as a single 0 each.
    Ogre::TexturePtr density = MakeTexture("East.png", 6, 2, Ogre::PF_BYTE_RGBA,
                                           [](int x, int) { return Ogre::ColourValue(x >= 2 ? 1.0f : 0.0f, 0, 0, 1); });
    CEarthGrassArea* area = Scatter(density, 120);
    std::string bytes = Saved(*area);

    // The record field by field: each cell's vertices as seven floats and
    // its indices as 32-bit indices counted from the cell's first vertex.
    std::size_t at = 0;
    auto u32 = [&] {
        std::uint32_t value = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    };
    auto text = [&] {
        const std::uint32_t length = u32();
        const std::string value = bytes.substr(std::min(at, bytes.size()), length);
        at += (length + 3) / 4 * 4;
        return value;
    };
    EXPECT_EQ(text(), area->m_Name);
    EXPECT_EQ(text(), "Blade.png");
    EXPECT_EQ(text(), "Light.png");
    ASSERT_EQ(u32(), area->m_Cells.size());
    for (std::size_t c = 0; c < area->m_Cells.size(); ++c) {
        const std::uint32_t vertexCount = u32();
        if (!area->m_Cells[c]) {
            EXPECT_EQ(vertexCount, 0u) << c;
            continue;
        }
        const CellData data = ReadCell(area->m_Cells[c]);
        ASSERT_EQ(vertexCount, data.vertices.size() / 7) << c;
        ASSERT_EQ(u32(), data.indices.size()) << c;
        EXPECT_EQ(u32(), 4u) << c;
        ASSERT_LE(at + vertexCount * 28 + data.indices.size() * 4, bytes.size()) << c;
        std::vector<float> vertices(data.vertices.size());
        std::memcpy(vertices.data(), bytes.data() + at, vertices.size() * 4);
        at += vertices.size() * 4;
        std::vector<std::uint32_t> indices(data.indices.size());
        std::memcpy(indices.data(), bytes.data() + at, indices.size() * 4);
        at += indices.size() * 4;
        EXPECT_EQ(vertices, data.vertices) << c;
        EXPECT_EQ(indices, data.indices) << c;
        // The sample's own coordinates are its corners.
        for (std::size_t v = 0; v < vertexCount; ++v) {
            EXPECT_TRUE(vertices[v * 7 + 3] == 0.0f || vertices[v * 7 + 3] == 1.0f) << c;
            EXPECT_TRUE(vertices[v * 7 + 4] == 0.0f || vertices[v * 7 + 4] == 1.0f) << c;
        }
    }
    const std::size_t expected = at;
    EXPECT_EQ(bytes.size(), expected);

    bytes += Saved(*area);  // two records back to back
    std::size_t consumed = 0;
    std::unique_ptr<CEarthGrassArea> cached = Read(bytes, &consumed);
    ASSERT_FALSE(cached->IsRefused());
    EXPECT_EQ(consumed, expected);
    EXPECT_EQ(cached->m_Name, area->m_Name);
    EXPECT_EQ(cached->m_LightmapTexture, m_Light);
    EXPECT_EQ(cached->m_Material->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->_getTexturePtr(),
              m_Blade);
    ASSERT_EQ(cached->m_Cells.size(), area->m_Cells.size());
    int empty = 0;
    for (std::size_t c = 0; c < area->m_Cells.size(); ++c) {
        ASSERT_EQ(cached->m_Cells[c] == nullptr, area->m_Cells[c] == nullptr) << c;
        if (!area->m_Cells[c]) {
            ++empty;
            continue;
        }
        // The same triangles, split into patches again as they are read:
        // several, each inside its box.
        const CellData original = ReadCell(area->m_Cells[c]), copy = ReadCell(cached->m_Cells[c]);
        EXPECT_EQ(Triangles(copy), Triangles(original)) << c;
        EXPECT_EQ(cached->m_Cells[c]->getBoundingBox(), area->m_Cells[c]->getBoundingBox()) << c;
        EXPECT_EQ(cached->m_Cells[c]->getRenderQueueGroup(), 100);
        const std::vector<GrassPatch>& patches = cached->m_CellPatches.at(c);
        ASSERT_EQ(patches.size(), cached->m_Cells[c]->getNumSubEntities()) << c;
        EXPECT_GT(patches.size(), 1u) << c;
        std::size_t first = 0;
        for (const GrassPatch& patch : patches) {
            for (std::size_t v = first; v < first + patch.vertexCount; ++v)
                EXPECT_TRUE(patch.box.contains(Ogre::Vector3(&copy.vertices[v * 7]))) << c;
            first += patch.vertexCount;
        }
    }
    EXPECT_EQ(empty, 2);
    // A cached area writes nothing and never scatters.
    std::ostringstream out;
    EXPECT_FALSE(cached->Save(out));
    EXPECT_TRUE(out.str().empty());
    m_Tuning.SetParameter("Grass." + cached->m_Name + ".GrassCount", 0.0f);
    EXPECT_TRUE(area->m_Cells.empty());
    EXPECT_EQ(cached->m_Cells.size(), 6u);
}

// Once the cache is written the area gives back the geometry it wrote it
// from: its cells keep their blades, and it never writes a record of empty
// cells; a rebuild has a record again.
TEST_F(GrassCacheTest, AnAreaThatGaveBackItsRecordGeometryKeepsItsCellsAndWritesNoRecord) {
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f), 60);
    EXPECT_FALSE(Saved(*area).empty());
    std::vector<CellData> cells;
    for (Ogre::Entity* cell : area->m_Cells) cells.push_back(cell ? ReadCell(cell) : CellData());

    area->ReleaseRecordGeometry();
    ASSERT_EQ(area->m_Cells.size(), cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (!area->m_Cells[c]) continue;
        EXPECT_EQ(ReadCell(area->m_Cells[c]).vertices, cells[c].vertices) << c;
        EXPECT_EQ(ReadCell(area->m_Cells[c]).indices, cells[c].indices) << c;
    }
    std::ostringstream out;
    EXPECT_FALSE(area->Save(out));
    EXPECT_TRUE(out.str().empty());

    // A rebuild's blades (which fall in other patches) are written again.
    area->Rebuild();
    EXPECT_FALSE(Saved(*area).empty());
}

TEST_F(GrassCacheTest, AFailedStreamIsReported) {
    CEarthGrassArea* area = Scatter(Uniform("Density.png", 1.0f), 10);
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(area->Save(out));
    EXPECT_TRUE(Log().Contains("Writing " + area->m_Name + " to the grass cache failed"));
}

// A record written field by field, with knobs for the faults: one cell of
// two triangles, the second's first vertex far from the first's, the
// vertices along a line (spread apart by the given step).
struct Record {
    std::uint32_t nameLength = ~0u;  // ~0: the name's own
    std::uint32_t cells = 1;
    std::uint32_t vertices = 6;
    std::uint32_t indexCount = 6;
    std::uint32_t indexSize = 4;
    std::vector<std::uint32_t> indices{0, 1, 2, 3, 4, 0};
    float x = 1.0f;
    float step = 1.0f;

    std::string Bytes() const {
        std::string out;
        auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        auto text = [&](const std::string& s, std::uint32_t length) {
            u32(length);
            out += s;
            out.append((4 - s.size() % 4) % 4, '\0');
        };
        text("Area", nameLength == ~0u ? 4 : nameLength);
        text("Blade.png", 9);
        text("Light.png", 9);
        u32(cells);
        for (std::uint32_t c = 0; c < cells; ++c) {
            if (c > 0) {
                u32(0);
                continue;
            }
            u32(vertices);
            u32(indexCount);
            u32(indexSize);
            for (std::uint32_t v = 0; v < vertices && v < 70000; ++v)
                for (float f : {x, float(v) * step, 0.0f, 0.0f, 1.0f, 0.25f, 0.5f})
                    out.append(reinterpret_cast<const char*>(&f), 4);
            for (std::uint32_t i : indices) u32(i);
        }
        return out;
    }
};

TEST_F(GrassCacheTest, DamagedRecordsAreRefusedWithTheirReason) {
    {
        // Each triangle in the patch of its first vertex, the vertices it
        // uses copied there (vertex 0 into both, the unused vertex 5 into
        // neither), its indices counted from the patch's first vertex.
        const std::unique_ptr<CEarthGrassArea> good = Read(Record().Bytes());
        ASSERT_FALSE(good->IsRefused());
        ASSERT_EQ(good->m_CellPatches.at(0).size(), 2u);
        const GrassPatch& second = good->m_CellPatches[0][1];
        EXPECT_EQ(second.vertexCount, 3u);
        EXPECT_EQ(second.box, Ogre::AxisAlignedBox(Ogre::Vector3(1, 0, 0), Ogre::Vector3(1, 4, 0)));
        EXPECT_EQ(good->m_Cells[0]->getMesh()->getSubMesh(1)->vertexData->vertexStart, 3u);
        const CellData data = ReadCell(good->m_Cells[0]);
        EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
        ASSERT_EQ(data.vertices.size(), 6u * 7);
        for (std::size_t v = 0; v < 6; ++v) {
            EXPECT_EQ(std::vector<float>(&data.vertices[v * 7 + 3], &data.vertices[v * 7 + 7]),
                      (std::vector<float>{0.0f, 1.0f, 16384.0f / 65535.0f, 32768.0f / 65535.0f}));
        }
        EXPECT_EQ(data.vertices[3 * 7 + 1], 3.0f);
        EXPECT_EQ(data.vertices[5 * 7 + 1], 0.0f);
    }
    struct Case {
        const char* what;
        Record record;
        const char* reason;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, const char* reason) {
        Record record;
        change(record);
        cases.push_back({what, record, reason});
    };
    add("a name longer than the file", [](Record& r) { r.nameLength = 0xFFFFFFF0; }, "the area name runs past the end");
    add("101 cells", [](Record& r) { r.cells = 101; }, "more cells than the largest grid");
    add("16-bit indices", [](Record& r) { r.indexSize = 2; }, "an index size other than 4");
    add("an index past the vertices", [](Record& r) { r.indices = {0, 1, 2, 3, 4, 6}; },
        "an index past the cell's vertices");
    add("a partial triangle", [](Record& r) { r.indexCount = 5; r.indices.pop_back(); }, "without whole triangles");
    add("no triangles", [](Record& r) { r.indexCount = 0; r.indices.clear(); }, "without whole triangles");
    add("more vertices than bytes", [](Record& r) { r.vertices = 0x10000000; }, "geometry runs past the end");
    add("more indices than bytes", [](Record& r) { r.indexCount = 0xFFFFFFFF; r.indices.clear(); },
        "geometry runs past the end");
    add("a position not a number", [](Record& r) { r.x = std::nanf(""); }, "not a number");
    for (const Case& c : cases) {
        Log().Clear();
        const std::string bytes = c.record.Bytes();
        std::size_t consumed = 1;
        std::unique_ptr<CEarthGrassArea> area = Read(bytes, &consumed);
        EXPECT_TRUE(area->IsRefused()) << c.what;
        EXPECT_TRUE(area->m_Cells.empty()) << c.what;
        EXPECT_EQ(consumed, 0u) << c.what;
        EXPECT_TRUE(Log().Contains(c.reason)) << c.what;
    }
    // Every cut of a good record is refused, reading only what it holds
    // (each cut is its own allocation, so an overrun shows).
    const std::string whole = Record().Bytes();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
        std::memcpy(copy.get(), whole.data(), size);
        GrassCacheCursor cursor{copy.get(), copy.get() + size};
        CEarthGrassArea area(&m_Tuning, SceneManager(), cursor);
        EXPECT_TRUE(area.IsRefused()) << size;
    }
    EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), 0u);
}

// A cell read from the cache whose triangles all fall in one patch, with more
// vertices than 16-bit indices reach: the patch goes on in another.
TEST_F(GrassCacheTest, ARecordPatchOfMoreVerticesThan16BitIndicesReachIsSplit) {
    Record record;
    record.vertices = 66000;
    record.indexCount = 66000;
    record.step = 0.0f;  // one direction: one patch
    record.indices.resize(66000);
    for (std::uint32_t i = 0; i < 66000; ++i) record.indices[i] = i;
    const std::unique_ptr<CEarthGrassArea> area = Read(record.Bytes());
    ASSERT_FALSE(area->IsRefused());
    const std::vector<GrassPatch>& patches = area->m_CellPatches.at(0);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].vertexCount, 65535u);  // a whole triangle more would not fit
    EXPECT_EQ(patches[0].indexCount, 65535u);
    EXPECT_EQ(patches[1].vertexCount, 465u);
    const CellData data = ReadCell(area->m_Cells[0]);  // checks every patch's indices
    EXPECT_EQ(data.indices, record.indices);
}

// ---------------------------------------------------------------------------
// The field

class GrassFieldTest : public GrassAreaTest {
protected:
    void SetUp() override {
        GrassAreaTest::SetUp();
        m_Field = std::make_unique<CEarthGrass>(&m_Tuning, SceneManager());
        for (int i = 0; i < 2; ++i) {
            m_Field->m_Areas.push_back(Scatter(Uniform("Density" + std::to_string(i) + ".png", 1.0f), 60));
            m_Areas.back().release();
        }
        m_Areas.clear();
        m_Camera = SceneManager()->createCamera("GrassCamera");
        m_Camera->setNearClipDistance(10.0f);
        m_Camera->setFarClipDistance(100000.0f);
        m_Camera->setAspectRatio(1.0f);
        m_Camera->setFOVy(Ogre::Degree(30));
        m_CameraNode = SceneManager()->getRootSceneNode()->createChildSceneNode("GrassCameraNode");
        m_CameraNode->attachObject(m_Camera);
    }
    void TearDown() override {
        m_Field.reset();
        GrassAreaTest::TearDown();
    }

    // Views the point from straight above.
    void LookAt(float latitude, float longitude, float distance) {
        Ogre::Vector3 target;
        LatLongToPosition(target, latitude, kRadius, longitude);
        m_CameraNode->setPosition(target + target.normalisedCopy() * distance);
        m_CameraNode->lookAt(target, Ogre::Node::TS_WORLD);
    }

    std::vector<bool> Shown(const CEarthGrassArea& area) const {
        std::vector<bool> shown;
        for (Ogre::Entity* cell : area.m_Cells) shown.push_back(cell && cell->getVisible());
        return shown;
    }
    int ShownCount() const {
        int count = 0;
        for (CEarthGrassArea* area : m_Field->m_Areas)
            for (bool shown : Shown(*area)) count += shown;
        return count;
    }
    // The patches shown of the cells shown, and those cells' patches.
    std::pair<int, int> ShownPatches() const {
        std::pair<int, int> count{0, 0};
        for (CEarthGrassArea* area : m_Field->m_Areas)
            for (Ogre::Entity* cell : area->m_Cells) {
                if (!cell || !cell->getVisible()) continue;
                for (unsigned i = 0; i < cell->getNumSubEntities(); ++i)
                    count.first += cell->getSubEntity(i)->isVisible();
                count.second += static_cast<int>(cell->getNumSubEntities());
            }
        return count;
    }

    std::unique_ptr<CEarthGrass> m_Field;
    Ogre::Camera* m_Camera = nullptr;
    Ogre::SceneNode* m_CameraNode = nullptr;
};

TEST_F(GrassFieldTest, TheFadeHidesAnAreaOnceItsAlphaTestWouldFailEverywhere) {
    struct Case {
        Ogre::CompareFunction function;
        unsigned char value;
        float alpha;
        bool shown;
    };
    const Case cases[] = {
        {Ogre::CMPF_GREATER, 128, 0.5f, false},        {Ogre::CMPF_GREATER, 128, 0.51f, true},
        {Ogre::CMPF_GREATER_EQUAL, 128, 0.5f, false},  {Ogre::CMPF_GREATER_EQUAL, 128, 0.51f, true},
        {Ogre::CMPF_ALWAYS_PASS, 0, 0.005f, false},    {Ogre::CMPF_ALWAYS_PASS, 0, 0.01f, true},
        {Ogre::CMPF_LESS, 200, 0.005f, false},         {Ogre::CMPF_LESS, 200, 0.01f, true},
    };
    CEarthGrassArea* area = m_Field->m_Areas[0];
    for (const Case& c : cases) {
        area->m_Material->getTechnique(0)->getPass(0)->setAlphaRejectSettings(c.function, c.value);
        m_Field->SetAlpha(c.alpha);
        EXPECT_EQ(area->m_Visible, c.shown) << c.function << " " << int(c.value) << " at " << c.alpha;
        for (bool shown : Shown(*area)) EXPECT_EQ(shown, c.shown) << c.function << " at " << c.alpha;
    }
}

TEST_F(GrassFieldTest, AnInvisibleFieldNeverShowsACell) {
    m_Field->m_Visible = false;
    m_Field->SetAlpha(1.0f);
    for (CEarthGrassArea* area : m_Field->m_Areas) EXPECT_FALSE(area->m_Visible);
    EXPECT_EQ(ShownCount(), 0);
    LookAt(15, 37.5f, 20000);
    m_Field->Update(1.0f, m_Camera);
    EXPECT_EQ(ShownCount(), 0);

    m_Field->m_Visible = true;
    m_Field->SetAlpha(1.0f);
    m_Field->Update(1.0f, m_Camera);
    EXPECT_EQ(ShownCount(), 12);
}

TEST_F(GrassFieldTest, OnlyCellsInsideTheFrustumShow) {
    m_Field->SetAlpha(1.0f);
    // Close above the north-east corner: only its cell of each area is in view.
    LookAt(19.5f, 44.5f, 200);
    m_Field->Update(2.0f, m_Camera);
    for (CEarthGrassArea* area : m_Field->m_Areas) {
        const std::vector<bool> shown = Shown(*area);
        EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false, false, true}));
    }
    // Of that cell, at most the patches near the corner.
    const auto [patches, of] = ShownPatches();
    EXPECT_LT(patches, of);
    // Looking away from the globe, nothing.
    LookAt(19.5f, 44.5f, 5000);
    m_CameraNode->lookAt(m_CameraNode->getPosition() * 2.0f, Ogre::Node::TS_WORLD);
    m_Field->Update(3.0f, m_Camera);
    EXPECT_EQ(ShownCount(), 0);

    m_Field->SetRenderQueueGroup(97);
    for (CEarthGrassArea* area : m_Field->m_Areas)
        for (Ogre::Entity* cell : area->m_Cells) EXPECT_EQ(cell->getRenderQueueGroup(), 97);
}

// Cells wholly behind the opaque globe are left out; what could show over
// the limb, or any cell while the camera is inside the globe, is not.
TEST_F(GrassFieldTest, CellsWhollyBehindTheGlobeAreLeftOut) {
    struct Case {
        const char* what;
        float latitude, longitude, distance, globeRadius;
        int shown;
    };
    const Case cases[] = {
        {"above the areas", 15.0f, 37.5f, 20000.0f, 0.999f * kRadius, 12},
        {"the far side, no globe", -15.0f, -142.5f, 3.0f * kRadius, 0.0f, 12},
        {"the far side", -15.0f, -142.5f, 3.0f * kRadius, 0.999f * kRadius, 0},
        {"the far side, the camera inside the globe", -15.0f, -142.5f, 3.0f * kRadius, 10.0f * kRadius, 12},
    };
    m_Field->SetAlpha(1.0f);
    for (const Case& c : cases) {
        m_Field->m_fGlobeRadius = c.globeRadius;
        LookAt(c.latitude, c.longitude, c.distance);
        m_Field->Update(1.0f, m_Camera);
        EXPECT_EQ(ShownCount(), c.shown) << c.what;
    }
    // Beside the globe the areas lie on its outline, the cells' boxes partly
    // over it: every cell stays, but not the patches just behind it.
    m_Field->m_fGlobeRadius = 0.999f * kRadius;
    LookAt(15.0f, 37.5f + 90.0f, 3.0f * kRadius);
    m_CameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    m_Field->Update(1.0f, m_Camera);
    EXPECT_EQ(ShownCount(), 12);
    const auto [patches, of] = ShownPatches();
    EXPECT_LT(patches, of);
    // Seen from above, every patch of every cell.
    LookAt(15.0f, 37.5f, 20000.0f);
    m_Field->Update(1.0f, m_Camera);
    EXPECT_EQ(ShownPatches().first, ShownPatches().second);
}

}  // namespace
