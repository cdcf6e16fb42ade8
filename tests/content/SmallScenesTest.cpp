// The small scene files: the named billboards and rings where the engine looks
// for them, each with its image embedded.
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SmallScenes.h"
#include "tests/content/WorldFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreVector.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Positions of a mesh's vertices (format position, normal, one texture set).
std::vector<Ogre::Vector3> Positions(const ScenePack::Mesh& mesh) {
    std::vector<Ogre::Vector3> positions;
    for (int i = 0; i < mesh.vertex_count(); ++i) {
        float f[3];
        std::memcpy(f, mesh.vertices().data() + i * 32, sizeof f);
        positions.emplace_back(f[0], f[1], f[2]);
    }
    return positions;
}

Ogre::Vector3 Translation(const ScenePack::GeomObject& object) {
    const auto& m = object.properties().keys(0).matrix();
    return {m.m(12), m.m(13), m.m(14)};
}

TEST(SmallScenes, BillboardsAndRingLieFlatInTheirXZPlane) {
    struct Case {
        ScenePack::Scene scene;
        std::vector<std::string> names;
    } cases[] = {
        {content::BuildSunScene(),
         {"bb2_Sun01", "Sunray01_01", "Sunray01_02", "Sunray01_03", "Sunray01_04", "Sunray01_05", "Sunray01_06",
          "Sunray01_07", "Sunray01_08", "Sunray01_09", "Sunray01_10", "Sunray01_11", "Sunray01_12"}},
        {content::BuildAtmosphereScene(), {"bb2_Atmosphere01"}},
        {content::BuildPoleLettersScene(), {"bb_N_letter01", "bb_S_letter01"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.scene.objects_size(), static_cast<int>(c.names.size()));
        EXPECT_EQ(c.scene.images_size(), c.scene.materials_size()) << "every material's image is embedded";
        for (int i = 0; i < c.scene.objects_size(); ++i) {
            const ScenePack::GeomObject& object = c.scene.objects(i);
            EXPECT_EQ(object.properties().name(), c.names[static_cast<size_t>(i)]);
            ASSERT_EQ(object.frames_size(), 1);
            ASSERT_EQ(object.frames(0).meshes_size(), 1);
            if (object.properties().name().find("_letter") != std::string::npos) continue;  // leant, below
            for (const Ogre::Vector3& p : Positions(object.frames(0).meshes(0)))
                EXPECT_EQ(p.y, 0.0f) << object.properties().name();
        }
        for (int i = 0; i < c.scene.materials_size(); ++i)
            EXPECT_EQ(c.scene.materials(i).maps(0).files(0), c.scene.images(i).name());
    }
}

TEST(SmallScenes, AtmosphereRingSpansItsRadiiAndLettersSitAboveThePoles) {
    const ScenePack::Scene atmosphere = content::BuildAtmosphereScene();
    float inner = 1e30f, outer = 0.0f;
    for (const Ogre::Vector3& p : Positions(atmosphere.objects(0).frames(0).meshes(0))) {
        inner = std::min(inner, p.length());
        outer = std::max(outer, p.length());
    }
    EXPECT_NEAR(inner, 0.99f * content::kEarthRadius, 1.0f);
    EXPECT_NEAR(outer, 1.05f * content::kEarthRadius, 1.0f);

    const ScenePack::Scene letters = content::BuildPoleLettersScene();
    EXPECT_GT(Translation(letters.objects(0)).z, content::kEarthRadius);
    EXPECT_LT(Translation(letters.objects(1)).z, -content::kEarthRadius);
    // Each letter leans back from the eye (+Y), its far edge from the globe
    // (the N's top, the S's bottom) furthest back: its face looks out along
    // the axis as well as toward the eye.
    for (int i = 0; i < 2; ++i) {
        const float outward = i == 0 ? 1.0f : -1.0f;
        for (const Ogre::Vector3& p : Positions(letters.objects(i).frames(0).meshes(0)))
            EXPECT_NEAR(p.y, -outward * p.z * std::tan(content::kPoleLetterLean), 1.0f) << letters.objects(i).properties().name();
    }
}

// The cloud shell: a whole sphere of 64 rings of 128 cells at 1.01 Earth
// radii, in patches whose vertices are their own: every triangle's three
// vertices name one patch centre, and the patch's reach covers each of them.
TEST(SmallScenes, TheCloudShellComesInPatchesThatReachEveryVertexOfTheirTriangles) {
    content::Image cover(8, 4);
    const ScenePack::Scene scene = content::BuildCloudsScene(cover);
    ASSERT_EQ(scene.objects_size(), 1);
    EXPECT_EQ(scene.objects(0).properties().name(), "Clouds01");
    const ScenePack::Mesh& mesh = scene.objects(0).frames(0).meshes(0);
    EXPECT_EQ(mesh.fvf(), 0x312);  // position, normal, three sets of texture coordinates
    constexpr int kFloats = content::kCloudVertexFloats;
    ASSERT_EQ(mesh.vertices().size(), static_cast<size_t>(mesh.vertex_count()) * kFloats * 4);
    std::vector<float> f(static_cast<size_t>(mesh.vertex_count()) * kFloats);
    std::memcpy(f.data(), mesh.vertices().data(), mesh.vertices().size());
    std::vector<std::uint16_t> indices(static_cast<size_t>(mesh.index_count()));
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * 2);
    EXPECT_EQ(indices.size(), 64u * 128u * 6u);

    const auto vertex = [&](size_t k) { return Ogre::Vector3(f[k * kFloats], f[k * kFloats + 1], f[k * kFloats + 2]); };
    double area = 0.0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const size_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        for (const size_t k : {b, c}) {
            EXPECT_EQ(f[k * kFloats + 8], f[a * kFloats + 8]);
            EXPECT_EQ(f[k * kFloats + 9], f[a * kFloats + 9]);
            EXPECT_EQ(f[k * kFloats + 10], f[a * kFloats + 10]);
        }
        const float longitude = f[a * kFloats + 8], latitude = f[a * kFloats + 9], reach = f[a * kFloats + 10];
        const Ogre::Vector3 centre(std::cos(latitude) * std::sin(longitude), -std::cos(latitude) * std::cos(longitude),
                                   std::sin(latitude));
        for (const size_t k : {a, b, c}) {
            const Ogre::Vector3 p = vertex(k);
            EXPECT_NEAR(p.length(), 1.01f * content::kEarthRadius, 0.05f);
            EXPECT_LE(centre.angleBetween(p).valueRadians(), reach) << t;
        }
        area += 0.5 * (vertex(b) - vertex(a)).crossProduct(vertex(c) - vertex(a)).length();
        if (HasFailure()) break;
    }
    // The faceted sphere's area, a little under the round one's.
    const double sphere = 4.0 * M_PI * std::pow(1.01 * content::kEarthRadius, 2);
    EXPECT_GT(area, 0.99 * sphere);
    EXPECT_LE(area, sphere);
}

// The cloud tiles repeat their neighbours' edges, and their clouds were seen
// at other times: at the prime meridian bands of cloud end where the next
// tile is clear. Joined, each pixel shows once in its place, white with the
// tiles' grey times their alpha as its cover, and the bands fade out across
// the join instead of ending at it.
TEST(SmallScenes, CloudTilesJoinOnceAndTheirMismatchedJoinsAreMended) {
    content::Image world(480, 240);  // tiles of 120 x 120 pixels of their own
    const auto clear = [](int x, int y) { return (x >= 240 && x < 300 && y >= 150) || (x >= 180 && x < 240 && y < 60); };
    for (int y = 0; y < world.height; ++y)
        for (int x = 0; x < world.width; ++x) {
            std::uint8_t* p = world.Pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(180 + (x * 7 + y * 3) % 60);
            p[3] = clear(x, y) ? 0 : static_cast<std::uint8_t>(140 + 60 * std::sin(x * 0.1) * std::cos(y * 0.07));
        }
    testing_support::TempDir folder;
    const std::vector<content::Image> tiles = content_fixtures::BorderedTiles(world, content::kImageryTileBorder);
    for (int i = 0; i < 8; ++i)
        content::SavePng(tiles[static_cast<size_t>(i)],
                         (folder.Path() / (std::string("clouds_") + (i < 4 ? "N" : "S") + std::to_string(i % 4 + 1) + ".png"))
                             .string(),
                         true);

    const content::Image cover = content::CloudCoverFromTiles(folder.Path().string());
    ASSERT_EQ(cover.width, world.width);
    ASSERT_EQ(cover.height, world.height);
    const int reach = 7;  // five degrees of 480 pixels
    const auto nearJoin = [&](int x, int y) {
        const int column = (x + reach) % 120, row = (y + reach) % 120;
        return column < 2 * reach || (y >= reach && y < world.height - reach && row < 2 * reach);
    };
    for (int y = 0; y < world.height; ++y)
        for (int x = 0; x < world.width; ++x) {
            const std::uint8_t* p = cover.Pixel(x, y);
            ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
            if (nearJoin(x, y)) continue;
            const std::uint8_t* source = world.Pixel(x, y);
            ASSERT_EQ(p[3], source[0] * source[3] / 255) << x << "," << y;
        }
    // Across the meridian, well inside both bands, no step is left.
    for (int y = 0; y < world.height; ++y) {
        if (!((y >= 155 && y < 235) || y < 55)) continue;
        const int west = world.Pixel(239, y)[0] * world.Pixel(239, y)[3] / 255;
        const int east = world.Pixel(240, y)[0] * world.Pixel(240, y)[3] / 255;
        ASSERT_GT(std::abs(west - east), 40) << y;
        EXPECT_LE(std::abs(cover.Pixel(239, y)[3] - cover.Pixel(240, y)[3]), 8) << y;
    }
}

TEST(SmallScenes, TheRaysStandRoundTheSunsCorePointingOutwards) {
    const ScenePack::Scene sun = content::BuildSunScene();
    ASSERT_EQ(sun.objects_size(), 13);
    float sum = 0.0f;
    for (int i = 1; i < sun.objects_size(); ++i) {
        const ScenePack::GeomObject& ray = sun.objects(i);
        EXPECT_EQ(ray.properties().parent(), "bb2_Sun01");
        const Ogre::Vector3 offset = Translation(ray);
        EXPECT_EQ(offset.y, 0.0f);
        sum += offset.length();
        // The node's Z axis (the matrix's third row) points away from the centre.
        const auto& m = ray.properties().keys(0).matrix();
        const Ogre::Vector3 z(m.m(8), m.m(9), m.m(10));
        EXPECT_NEAR(z.dotProduct(offset.normalisedCopy()), 1.0f, 1e-5f) << ray.properties().name();
        // The ray runs from its node outwards along that axis.
        float nearest = 1e30f, farthest = -1e30f;
        for (const Ogre::Vector3& p : Positions(ray.frames(0).meshes(0))) {
            nearest = std::min(nearest, p.z);
            farthest = std::max(farthest, p.z);
        }
        EXPECT_EQ(nearest, 0.0f);
        EXPECT_GT(farthest, offset.length());
    }
    // Scaled by the engine's factor of 20, the mean distance is the disc's
    // radius: the core of the glow, three tenths of the billboard's half size.
    EXPECT_NEAR(sum / 12.0f * 20.0f, 6.0e6f, 1.0f);
    float half = 0.0f;
    for (const Ogre::Vector3& p : Positions(sun.objects(0).frames(0).meshes(0))) half = std::max(half, p.x);
    EXPECT_NEAR(sum / 12.0f / half, 0.3f, 1e-5f);
}

TEST(SmallScenes, EmptySceneFilesAreSceneFiles) {
    for (const std::string& name : content::EmptySceneFiles()) {
        EXPECT_EQ(name.substr(name.size() - 4), ".SSS");
        EXPECT_NE(name, "earth.SSS");
    }
    ScenePack::Scene empty;
    EXPECT_TRUE(empty.ParseFromString("")) << "an empty file is an empty scene";
}

}  // namespace
