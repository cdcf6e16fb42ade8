// Stand-in grass drawn with the content's "Grass" material: blades scattered
// over a surface of "grass.SSS" show, and vanish once the fade is below the
// material's alpha test; the field gives "time" only to programs that declare
// it; the patches it leaves out behind the globe change no pixel. Every
// stand-in surface takes blades, and its density keeps them off water and
// its shore.
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/GrassBuilder.h"
#include "platform/Random.h"
#include "tests/Project/population/LitSetFixtures.h"
#include "tests/support/DayPictures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SphereFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>

namespace {

using testing_support::RenderTest;

std::string ContentMaterial(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_SOURCE_DIR) + "/content/materials/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A template of the scene loader with the named units and no programs.
void MakeTemplate(const std::string& name, const std::vector<std::string>& units) {
    if (Ogre::MaterialManager::getSingleton().resourceExists(name, Ogre::RGN_DEFAULT)) return;
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, Ogre::RGN_DEFAULT);
    for (const std::string& unit : units)
        material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName(unit);
}

float ConstantOf(const Ogre::GpuProgramParametersSharedPtr& params, const char* name) {
    const Ogre::GpuConstantDefinition& definition = params->getConstantDefinition(name);
    return *params->getFloatPointer(definition.physicalIndex);
}

class GrassRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"Grass.material", "Grass.vert", "Grass.frag", "Trees.material", "TreeTrunk.vert",
                                 "TreeTrunk.frag", "TreeCrown.vert", "TreeCrown.frag"})
            WriteResource(name, ContentMaterial(name));
        std::string scene;
        ASSERT_TRUE(content::BuildGrassScene().SerializeToString(&scene));
        WriteResource("grass.SSS", scene);
        WriteResource(content::kGrassBladeTexture, content::EncodePng(content::GrassBladeImage()));
        WriteResource(content::kGrassLightTexture, content::EncodePng(content::GrassLightImage()));
        for (const content::GrassRegion& region : content::GrassRegions())
            WriteResource(content::GrassDensityTexture(region),
                          content::EncodePng(content::GrassDensityImage(region, m_Day ? &*m_Day : nullptr)));
        MountResources();
        MakeTemplate("DiffuseAlpha", {"Diffuse"});
        MakeTemplate("Diffuse-Lightmap", {"Diffuse", "Lightmap"});
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("grass.SSS", SceneManager());

        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    }

    // Scatters the blades over the Horn of Africa and looks down at them.
    void ScatterHorn(float count) {
        Ogre::Entity* surface = SceneManager()->getEntity("Grass_surface_AFR_Horn");
        Ogre::Entity* sample = SceneManager()->getEntity("Grass_sample01_01");
        surface->setVisible(false);
        sample->setVisible(false);
        platform::SeedRandom15(7);
        m_Tuning.SetParameter("Grass.Grass_surface_AFR_Horn_Grass_sample01_01.GrassCount", count);
        m_Field = std::make_unique<CEarthGrass>(&m_Tuning, SceneManager());
        m_Field->m_Areas.push_back(new CEarthGrassArea(&m_Tuning, SceneManager(), surface, sample));
        m_pArea = m_Field->m_Areas[0];

        // Above the middle of the patch, looking down at the blades.
        const float a = (m_pArea->m_MinA + m_pArea->m_MaxA) / 2, b = (m_pArea->m_MinB + m_pArea->m_MaxB) / 2;
        Ogre::Vector3 target;
        Ogre::Vector2 uv;
        ASSERT_TRUE(m_pArea->FindSurfacePoint(a, b, target, uv));
        const Ogre::Vector3 up = target.normalisedCopy();
        m_Up = up;
        Camera()->setNearClipDistance(1);
        Camera()->setFarClipDistance(5000);
        Camera()->setAspectRatio(1);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setFixedYawAxis(false);
        node->setPosition(target + up * 250 + up.perpendicular() * 150);
        node->lookAt(target, Ogre::Node::TS_WORLD);
    }
    void TearDown() override {
        m_Field.reset();
        RenderTest::TearDown();
    }

    // Pixels of a frame in the blades' green.
    static int GreenPixels(const Ogre::Image& frame) {
        int count = 0;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            for (size_t x = 0; x < frame.getWidth(); ++x) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                count += c.g > 0.15f && c.g > c.r * 1.3f && c.g > c.b * 1.5f;
            }
        return count;
    }

    // Pixels that differ at all between two frames of one size.
    static int DifferingPixels(const Ogre::Image& a, const Ogre::Image& b) {
        int count = 0;
        for (size_t y = 0; y < a.getHeight(); ++y)
            for (size_t x = 0; x < a.getWidth(); ++x) count += PixelAt(a, x, y) != PixelAt(b, x, y);
        return count;
    }

    int GrassPixels() {
        Ogre::Image frame = RenderFrame();
        // ORBISLE_GRASS_FRAME keeps the first frame drawn, to look at.
        if (const char* out = std::getenv("ORBISLE_GRASS_FRAME"); out && !std::filesystem::exists(out)) frame.save(out);
        return GreenPixels(frame);
    }

    // The day imagery the density textures keep the grass to the land of;
    // none: land everywhere.
    std::optional<content::Image> m_Day;
    TuningControl m_Tuning;
    std::unique_ptr<CEarthGrass> m_Field;
    CEarthGrassArea* m_pArea = nullptr;
    Ogre::Vector3 m_Up = Ogre::Vector3::UNIT_Y;  // the ground's normal under the camera
};

TEST_F(GrassRenderTest, BladesShowAndVanishBelowTheAlphaTest) {
    ScatterHorn(12000);
    ASSERT_FALSE(m_pArea->m_Cells.empty());
    Ogre::Pass* pass = m_pArea->m_Material->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), content::kGrassBladeTexture);
    EXPECT_EQ(pass->getTextureUnitState("Lightmap")->getTextureName(), content::kGrassLightTexture);

    m_Field->SetAlpha(1.0f);
    m_Field->Update(0.5f, Camera());
    const int shown = GrassPixels();
    EXPECT_GT(shown, 64 * 64 / 10);
    EXPECT_FLOAT_EQ(ConstantOf(pass->getFragmentProgramParameters(), "alpha"), 1.0f);
    EXPECT_FLOAT_EQ(ConstantOf(pass->getVertexProgramParameters(), "time"), 0.5f);
    EXPECT_FLOAT_EQ(ConstantOf(pass->getVertexProgramParameters(), "waveSpeed"), 0.3f);

    // At 0.6 the blades that stay are fewer: the fade thins them out.
    m_Field->SetAlpha(0.6f);
    m_Field->Update(0.5f, Camera());
    EXPECT_LT(GrassPixels(), shown);
    m_Field->SetAlpha(0.5f);
    m_Field->Update(0.5f, Camera());
    EXPECT_FALSE(m_pArea->m_Visible);
    EXPECT_EQ(GrassPixels(), 0);
}

// The lit sets: the material sets give the cells copies of the lit templates
// with the area's textures, whose blades show by day, darken towards the
// dusk and are gone at night, where they would cover the ground's city
// lights (here the background's glow) with dark strokes.
TEST_F(GrassRenderTest, LitSetsShowTheBladesByDayAndLeaveTheNightToTheLights) {
    using namespace population_fixtures;
    ScatterHorn(12000);
    m_Field->SetAlpha(1.0f);
    Ogre::Light* sun = AddSun(SceneManager());
    // The green of a frame with the Sun towards a direction.
    const auto green = [&](const Ogre::Vector3& towardsSun) {
        PointSun(sun, towardsSun);
        m_Field->Update(0.5f, Camera());
        return GreenOf(RenderFrame());
    };
    const double plain = green(m_Up);
    ASSERT_GT(plain, 0.0);

    LitSets sets(SceneManager(), m_Tuning, "Grass.*");
    const Ogre::Entity* cell = m_pArea->m_Cells.front();
    for (const MaterialMode mode : {MaterialMode::DayNightSimple, MaterialMode::Scattering}) {
        SCOPED_TRACE(static_cast<int>(mode));
        sets.Show(mode);
        EXPECT_NE(cell->getSubEntity(0)->getMaterialName(), m_pArea->m_Material->getName());
        const double day = green(m_Up);
        EXPECT_GT(day, plain * 0.6);
        // Late in the day (the Sun 70 degrees from the zenith) the blades
        // still stand: only the night takes them.
        const Ogre::Vector3 across = m_Up.perpendicular();
        const auto sunAt = [&](float degrees) {
            return m_Up * std::cos(Ogre::Degree(degrees).valueRadians()) +
                   across * std::sin(Ogre::Degree(degrees).valueRadians());
        };
        EXPECT_GT(green(sunAt(70.0f)), day * 0.5);
        // Deep in the night's side the field is bare.
        EXPECT_LT(green(sunAt(120.0f)), day * 0.02);

        // At night over the lights: every pixel is the lights' own colour.
        const Ogre::ColourValue lights(1.0f, 0.85f, 0.55f);
        const Ogre::ColourValue background = Viewport()->getBackgroundColour();
        Viewport()->setBackgroundColour(lights);
        PointSun(sun, -m_Up);
        m_Field->Update(0.5f, Camera());
        const Ogre::Image night = RenderFrame();
        Viewport()->setBackgroundColour(background);
        int darkened = 0;
        for (std::uint32_t y = 0; y < night.getHeight(); ++y)
            for (std::uint32_t x = 0; x < night.getWidth(); ++x)
                darkened += night.getColourAt(x, y, 0).r < lights.r - 0.05f;
        EXPECT_EQ(darkened, 0) << "no blade covers the lights at night";
    }
    sets.Show(MaterialMode::Default);
    EXPECT_EQ(cell->getSubEntity(0)->getMaterialName(), m_pArea->m_Material->getName());
    EXPECT_NEAR(green(-m_Up), plain, plain * 0.02) << "the plain grass takes no light";
}

// The Horn's grass on the globe's outline, the far part of it behind an
// opaque globe: the patches the field leaves out there change no pixel.
TEST_F(GrassRenderTest, PatchesLeftOutBehindTheGlobeChangeNoPixel) {
    ScatterHorn(12000);
    constexpr int kRings = 64;
    const float radius = content::kEarthRadius - 1.0f;
    MakeTemplate("GrassTestGlobe", {});
    testing_support::CreateSphereEntity(SceneManager(), "GrassTestGlobe", "GrassTestGlobe", Ogre::RGN_DEFAULT, radius,
                                        kRings);
    const float inner = std::cos(Ogre::Math::PI / (2 * kRings));
    m_Field->m_fGlobeRadius = radius * inner * inner;

    // From three radii out, the outline 5 degrees short of the middle of
    // the patch, whose far half lies well behind it (the field thins out
    // over a good share of its width towards its sides: the patches wholly
    // behind the outline are those of its thick middle and beyond). The
    // blades are specks there: sampled without mipmaps, they keep the alpha
    // of their texels.
    const float a = (m_pArea->m_MinA + m_pArea->m_MaxA) / 2, b = (m_pArea->m_MinB + m_pArea->m_MaxB) / 2;
    const Ogre::Vector3 up = CEarthGrassArea::DirectionOf(a, b), side = up.perpendicular();
    const float horizon = std::acos(1.0f / 3.0f), short5 = Ogre::Degree(5).valueRadians();
    const Ogre::Vector3 outline = (up * std::cos(short5) + side * std::sin(short5)) * content::kEarthRadius;
    Camera()->setNearClipDistance(100);
    Camera()->setFarClipDistance(200000);
    Camera()->setFOVy(Ogre::Degree(4));
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition((up * std::cos(horizon + short5) + side * std::sin(horizon + short5)) * 3.0f *
                      content::kEarthRadius);
    node->lookAt(outline, Ogre::Node::TS_WORLD);
    m_pArea->m_Material->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->setTextureFiltering(
        Ogre::TFO_NONE);

    m_Field->SetAlpha(1.0f);
    m_Field->Update(0.5f, Camera());
    // Patches in view but behind the globe are left out.
    int cells = 0, behind = 0;
    for (std::size_t c = 0; c < m_pArea->m_Cells.size(); ++c) {
        Ogre::Entity* cell = m_pArea->m_Cells[c];
        if (!cell || !cell->getVisible()) continue;
        ++cells;
        for (unsigned i = 0; i < cell->getNumSubEntities(); ++i)
            behind += !cell->getSubEntity(i)->isVisible() && Camera()->isVisible(m_pArea->m_CellPatches[c][i].box);
    }
    ASSERT_GT(cells, 0);
    ASSERT_GT(behind, 0);
    const Ogre::Image culled = RenderFrame();

    for (Ogre::Entity* cell : m_pArea->m_Cells) {
        if (!cell || !cell->getVisible()) continue;
        for (unsigned i = 0; i < cell->getNumSubEntities(); ++i) cell->getSubEntity(i)->setVisible(true);
    }
    const Ogre::Image whole = RenderFrame();
    EXPECT_GT(GreenPixels(whole), 20);
    EXPECT_EQ(DifferingPixels(whole, culled), 0);
}

// The cache record of the Horn's grass read back: its cells split into
// patches anew as they are read, it draws the same frame as the scattered
// grass, pixel for pixel.
TEST_F(GrassRenderTest, GrassReadBackFromItsCacheRecordDrawsTheSameFrame) {
    ScatterHorn(12000);
    m_Field->SetAlpha(1.0f);
    m_Field->Update(0.5f, Camera());
    const Ogre::Image scattered = RenderFrame();

    std::ostringstream out;
    ASSERT_TRUE(m_pArea->Save(out));
    const std::string record = out.str();
    GrassCacheCursor cursor{reinterpret_cast<const std::uint8_t*>(record.data()),
                            reinterpret_cast<const std::uint8_t*>(record.data()) + record.size()};
    m_Field->m_Areas.push_back(new CEarthGrassArea(&m_Tuning, SceneManager(), cursor));
    ASSERT_FALSE(m_Field->m_Areas[1]->IsRefused());
    m_Field->SetAlpha(1.0f);
    m_pArea->m_Visible = false;
    m_Field->Update(0.5f, Camera());
    for (Ogre::Entity* cell : m_pArea->m_Cells) EXPECT_TRUE(!cell || !cell->getVisible());
    const Ogre::Image cached = RenderFrame();

    EXPECT_GT(GreenPixels(scattered), 64 * 64 / 10);
    EXPECT_EQ(DifferingPixels(scattered, cached), 0);
}

TEST_F(GrassRenderTest, TimeGoesOnlyToProgramsThatDeclareIt) {
    ScatterHorn(500);
    // The bark's program has no "time"; the frame goes on without it.
    for (Ogre::Entity* cell : m_pArea->m_Cells)
        if (cell) cell->setMaterialName("TreeTrunk", kGroup);
    m_Field->SetAlpha(1.0f);
    EXPECT_NO_THROW(m_Field->Update(2.0f, Camera()));
    EXPECT_NO_THROW(RenderFrame());
    Ogre::Pass* grass = m_pArea->m_Material->getTechnique(0)->getPass(0);
    EXPECT_FLOAT_EQ(ConstantOf(grass->getVertexProgramParameters(), "time"), 0.0f);
}

TEST_F(GrassRenderTest, EveryStandInSurfaceTakesBlades) {
    Ogre::Entity* sample = SceneManager()->getEntity("Grass_sample01_01");
    for (const content::GrassRegion& region : content::GrassRegions()) {
        const std::string surface = std::string("Grass_surface_") + region.code;
        m_Tuning.SetParameter("Grass." + surface + "_Grass_sample01_01.GrassCount", 200.0f);
        CEarthGrassArea area(&m_Tuning, SceneManager(), SceneManager()->getEntity(surface), sample);
        size_t vertices = 0;
        for (Ogre::Entity* cell : area.m_Cells)
            if (cell)
                for (unsigned i = 0; i < cell->getMesh()->getNumSubMeshes(); ++i)
                    vertices += cell->getMesh()->getSubMesh(i)->vertexData->vertexCount;
        EXPECT_EQ(vertices, 200u * 8) << region.code;
        EXPECT_EQ(area.m_LightmapTexture->getName(), content::kGrassLightTexture) << region.code;
    }
}

// A day picture of the world, two pixels a degree: the deep blue of the sea
// south of a coast that winds between 6 and 10 N and in a lake about 11 N,
// 20 E; land in dull green elsewhere.
content::Image CoastDay() {
    return test_support::DayPicture([](double latitude, double longitude) {
        const bool lake = std::hypot(latitude - 11.0, (longitude - 20.0) / 1.5) < 1.0;
        return latitude < 8.0 + 2.0 * std::sin(longitude * 0.35) || lake;
    });
}

bool IsLandAt(const content::Image& day, double latitude, double longitude) {
    return !test_support::IsWaterAt(day, latitude, longitude);
}

// The density is bare over water and near it, and mostly enough for a blade
// on land.
TEST(GrassContentTest, DensityKeepsOffTheWaterAndItsShore) {
    const content::GrassRegion& region = content::GrassRegions().front();  // South America, 65 W to 45 W
    // Land west of 50 W.
    content::Image day(720, 360);
    for (int y = 0; y < day.height; ++y)
        for (int x = 0; x < day.width; ++x) {
            std::uint8_t* p = day.Pixel(x, y);
            const bool land = x < (180 - 50) * 2;
            p[0] = land ? 90 : 10;
            p[1] = land ? 110 : 30;
            p[2] = land ? 50 : 120;
            p[3] = 255;
        }
    const content::Image image = content::GrassDensityImage(region, &day);
    int land = 0, landGrass = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float longitude = region.west + (region.east - region.west) * (x + 0.5f) / image.width;
            const float latitude = region.north + (region.south - region.north) * (y + 0.5f) / image.height;
            const int red = image.Pixel(x, y)[0];
            if (longitude >= -50.2f) EXPECT_EQ(red, 0) << x << ", " << y;
            // Inland, away from the region's fading edges, which thin the
            // grass out over up to twice a band of 0.45 of half the width.
            if (longitude < -53.5f && longitude > -56.5f && latitude < -7.0f && latitude > -23.0f) {
                ++land;
                landGrass += red >= 128;
            }
        }
    EXPECT_GT(landGrass, land / 2);
}

// The grass follows the imagery's green (none on desert) and thins out
// towards every edge of its region along a line that wanders, so that no
// field ends in a straight line along a parallel or a meridian.
TEST(GrassContentTest, FieldsFollowTheGreenAndFadeOutTowardsTheRegionEdges) {
    // Green land north of 40 S, desert south of it.
    content::Image day(720, 360);
    for (int y = 0; y < day.height; ++y)
        for (int x = 0; x < day.width; ++x) {
            std::uint8_t* p = day.Pixel(x, y);
            const bool green = 90.0f - (y + 0.5f) / 2 > -40.0f;
            p[0] = green ? 40 : 210;
            p[1] = green ? 90 : 170;
            p[2] = green ? 30 : 120;
            p[3] = 255;
        }
    // Where a blade grows at all: its density times at most 1.15 reaches the lowest scale, 0.5.
    constexpr int kGrows = 112;
    for (const content::GrassRegion& region : content::GrassRegions()) {
        SCOPED_TRACE(region.code);
        const content::Image image = content::GrassDensityImage(region, &day);
        const auto latitudeOf = [&](int y) { return region.north + (region.south - region.north) * (y + 0.5f) / image.height; };
        const auto density = [&](int x, int y) { return static_cast<int>(image.Pixel(x, y)[0]); };
        // No blade on the desert; the edge rows and columns almost bare.
        int grown = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (latitudeOf(y) < -40.5f) EXPECT_LT(density(x, y), kGrows) << x << ", " << y;
                if (x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1)
                    EXPECT_LT(density(x, y), kGrows / 4) << x << ", " << y;
                grown += density(x, y) >= kGrows;
            }
        EXPECT_GT(grown, image.width * image.height / 20);
        // From each edge inwards, the first texel where blades grow lies at a
        // distance that varies along the edge by a good part of the band.
        const auto spread = [&](bool alongRows, bool fromStart) {
            const int lines = alongRows ? image.width : image.height, depth = alongRows ? image.height : image.width;
            int nearest = depth, farthest = 0;
            for (int line = 0; line < lines; line += 4) {
                for (int step = 0; step < depth / 2; ++step) {
                    const int at = fromStart ? step : depth - 1 - step;
                    const int x = alongRows ? line : at, y = alongRows ? at : line;
                    if (latitudeOf(y) < -40.5f) break;  // the desert, not the edge, ends the field there
                    if (density(x, y) < kGrows) continue;
                    nearest = std::min(nearest, step);
                    farthest = std::max(farthest, step);
                    break;
                }
            }
            return farthest >= nearest ? farthest - nearest : 0;
        };
        const int rowsBand = image.height / 20, columnsBand = image.width / 20;
        EXPECT_GE(spread(true, true), rowsBand) << "north edge";
        EXPECT_GE(spread(false, true), columnsBand) << "west edge";
        EXPECT_GE(spread(false, false), columnsBand) << "east edge";
        if (region.south > -40.0f) EXPECT_GE(spread(true, false), rowsBand) << "south edge";
        // Towards its west and east sides, where the rectangle cuts across
        // land, the field thins out over a good share of its width rather
        // than ending within a degree or two of the side in a line along the
        // meridian: in the median row, the first blades from the side stand
        // a sixth of the width in.
        const float across = (region.east - region.west) *
                             std::cos((region.north + region.south) / 2 * std::numbers::pi_v<float> / 180.0f);
        for (const bool west : {true, false}) {
            std::vector<int> first;
            for (int y = 0; y < image.height; ++y) {
                if (latitudeOf(y) < -40.5f) continue;
                for (int step = 0; step < image.width / 2; ++step)
                    if (density(west ? step : image.width - 1 - step, y) >= kGrows) {
                        first.push_back(step);
                        break;
                    }
            }
            ASSERT_FALSE(first.empty());
            std::nth_element(first.begin(), first.begin() + first.size() / 2, first.end());
            EXPECT_GE(first[first.size() / 2] * across / image.width, across / 6) << (west ? "west" : "east") << " side";
        }
    }
}

class GrassOnTheCoastTest : public GrassRenderTest {
protected:
    GrassOnTheCoastTest() { m_Day = CoastDay(); }
};

// Scattered over the stand-in surface of West Africa with the density of a
// coast, every blade stands with both feet of each of its quads on land:
// none on the sea or the lake, and still many near the shore.
TEST_F(GrassOnTheCoastTest, BladesStandOnlyOnLand) {
    Ogre::Entity* surface = SceneManager()->getEntity("Grass_surface_AFR");
    Ogre::Entity* sample = SceneManager()->getEntity("Grass_sample01_01");
    platform::SeedRandom15(3);
    constexpr unsigned kBlades = 4000;
    m_Tuning.SetParameter("Grass.Grass_surface_AFR_Grass_sample01_01.GrassCount", static_cast<float>(kBlades));
    CEarthGrassArea area(&m_Tuning, SceneManager(), surface, sample);
    std::ostringstream out;
    ASSERT_TRUE(area.Save(out));

    // The record: three strings, then the cells' vertices (seven floats each).
    const std::string record = out.str();
    std::size_t at = 0;
    const auto word = [&] {
        std::uint32_t value = 0;
        if (at + 4 <= record.size()) std::memcpy(&value, record.data() + at, 4);
        at += 4;
        return value;
    };
    for (int text = 0; text < 3; ++text) at += (word() + 3) / 4 * 4;
    std::vector<Ogre::Vector3> feet;
    const std::uint32_t cells = word();
    for (std::uint32_t c = 0; c < cells && at < record.size(); ++c) {
        const std::uint32_t vertices = word();
        if (vertices == 0) continue;
        const std::uint32_t indices = word();
        ASSERT_EQ(word(), 4u);
        ASSERT_LE(at + vertices * 28ull + indices * 4ull, record.size());
        for (std::uint32_t v = 0; v < vertices; ++v) {
            // The sample's vertices 0, 1, 4 and 5 are the feet of its two quads.
            if (v % 8 != 0 && v % 8 != 1 && v % 8 != 4 && v % 8 != 5) continue;
            float position[3];
            std::memcpy(position, record.data() + at + v * 28ull, 12);
            feet.emplace_back(position[0], position[1], position[2]);
        }
        at += vertices * 28ull + indices * 4ull;
    }
    ASSERT_EQ(feet.size(), kBlades * 4u);

    int nearShore = 0;
    for (const Ogre::Vector3& foot : feet) {
        float a = 0, b = 0;
        CEarthGrassArea::AnglesOf(foot, a, b);
        const double longitude = Ogre::Radian(a).valueDegrees(), latitude = Ogre::Radian(b).valueDegrees();
        ASSERT_TRUE(IsLandAt(*m_Day, latitude, longitude)) << latitude << " N, " << longitude << " E";
        nearShore += latitude < 8.0 + 2.0 * std::sin(longitude * 0.35) + 1.0;
    }
    EXPECT_GT(nearShore, 100) << "the grass reaches to within a degree of the shore";
}

}  // namespace
