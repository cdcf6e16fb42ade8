// The globe built from the synthetic world, loaded by the scene loader and
// drawn: looking down at a point of each quadrant shows that quadrant's
// colour, so latitude, longitude, texture coordinates and winding all agree;
// the same with the textures as DDS, also with their top level dropped, and
// with the PNGs taken on a device without S3TC. Along a coast, the patch's sea
// lets the ocean show, also the glint of the animated water, with no dark rim
// between land and glint; the water's ripples run on across the date line.
#include "content/tools/ContentFiles.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/Sprites.h"
#include "Project/atmosphere/Water.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "tests/content/WorldFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

enum class Textures { Png, Dds, DdsTopLevelDropped, DdsOnDeviceWithoutS3tc };

class GlobeRenderTest : public testing_support::RenderTest, public ::testing::WithParamInterface<Textures> {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        const Textures textures = GetParam();
        CSceneLoader::UseCompressedTextures(textures != Textures::DdsOnDeviceWithoutS3tc);
        const content::Image world = content_fixtures::World();
        const auto continents = content_fixtures::TwoContinents();
        for (const content::ContinentSpec& continent : continents) {
            const content::Image texture = content::CutTexture(world, continent.texture, 64);
            const std::string base = (ResourceDir() / (continent.base + "_G")).string();
            if (textures == Textures::Png) {
                content::SavePng(texture, base + ".png");
                continue;
            }
            // On a device without S3TC the PNG beside the DDS is taken; the
            // DDS of the others is all there is.
            content::Image other = texture;
            for (size_t i = 0; i < other.rgba.size(); i += 4) other.rgba[i] = other.rgba[i + 1] = other.rgba[i + 2] = 255;
            content::SavePng(textures == Textures::DdsOnDeviceWithoutS3tc ? texture : other, base + ".png");
            content::SaveDdsAtomically(textures == Textures::DdsOnDeviceWithoutS3tc ? other : texture, base + ".dds",
                                       content::BlockFormat::Bc1);
        }
        content::GlobeOptions options;
        options.ocean = false;
        options.polarCaps = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(world, 10, 90), continents, options).SerializeToString(&bytes);
        WriteResource("globe.SSS", bytes);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();

        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        if (textures == Textures::DdsTopLevelDropped) loader.m_MaxTextureSize = 32;
        loader.Load("globe.SSS", SceneManager());
        // Unlit: the texture's own colour.
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        Camera()->setNearClipDistance(1000.0f);
        Camera()->setFarClipDistance(100000.0f);
        Camera()->setFOVy(Ogre::Degree(20));
    }

    // The colour at the frame centre seen from above a point of the globe.
    Ogre::ColourValue CentreFrom(float latitude, float longitude) {
        Ogre::Vector3 eye;
        LatLongToPosition(eye, latitude, 60000.0f, longitude);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(eye);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    void TearDown() override {
        CSceneLoader::UseCompressedTextures(true);
        RenderTest::TearDown();
    }

    static Ogre::ColourValue Colour(const std::array<std::uint8_t, 3>& rgb) {
        return Ogre::ColourValue(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    }
};

TEST_P(GlobeRenderTest, EachQuadrantShowsItsOwnColour) {
    // A part a sector of 30 degrees square over each hemisphere.
    ASSERT_EQ(SceneManager()->getEntity("Continent_North")->getNumSubEntities(), 36u);
    ASSERT_EQ(SceneManager()->getEntity("Continent_South")->getNumSubEntities(), 36u);
    const Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(
        GetParam() == Textures::Png || GetParam() == Textures::DdsOnDeviceWithoutS3tc ? "North_G.png" : "North_G.dds",
        kGroup);
    ASSERT_TRUE(texture) << "the texture of the form under test is loaded";
    if (GetParam() == Textures::Dds || GetParam() == Textures::DdsTopLevelDropped) {
        EXPECT_EQ(texture->getFormat(), Ogre::PF_DXT1) << "uploaded compressed as it is";
        EXPECT_EQ(texture->getWidth(), GetParam() == Textures::Dds ? 64u : 32u);
        EXPECT_EQ(texture->getNumMipmaps(), GetParam() == Textures::Dds ? 6u : 5u) << "the chain comes from the file";
    }
    using content_fixtures::kQuadrants;
    const struct {
        float latitude, longitude;
        Ogre::ColourValue expected;
    } views[] = {
        {75, 90, Colour(kQuadrants[1])},     // north-east
        {45, -90, Colour(kQuadrants[0])},    // north-west
        {-45, 90, Colour(kQuadrants[3])},    // south-east
        {-75, -90, Colour(kQuadrants[2])},   // south-west
        {0, 0, Ogre::ColourValue::Black},    // ocean cells are left out; the far side faces away
    };
    for (const auto& view : views)
        EXPECT_TRUE(ColourNear(CentreFrom(view.latitude, view.longitude), view.expected, 0.05f))
            << view.latitude << " " << view.longitude;
}

std::string FormName(const ::testing::TestParamInfo<Textures>& info) {
    static const char* const kNames[] = {"Png", "Dds", "DdsTopLevelDropped", "DdsOnDeviceWithoutS3tc"};
    return kNames[static_cast<int>(info.param)];
}

// A coast that runs through the middle of patch cells: the patch's sea must
// let the ocean under it show, as it shows in the open sea beside, not draw
// the texture's own water over it (squares of another shade along coasts).
// Loads the coast's globe and frames it with a narrow camera, lit by the
// ambient light alone.
void LoadCoastScene(const char* group, Ogre::SceneManager* sceneManager, Ogre::Camera* camera) {
    CSceneLoader loader;
    loader.SetResourceGroup(group);
    loader.Load("coast.SSS", sceneManager);
    sceneManager->setAmbientLight(Ogre::ColourValue::White);
    camera->setNearClipDistance(1000.0f);
    camera->setFarClipDistance(100000.0f);
    camera->setFOVy(Ogre::Degree(20));
}

class CoastRenderTest : public testing_support::RenderTest {
protected:
    static constexpr std::array<std::uint8_t, 3> kLand = {40, 200, 40};
    static constexpr std::array<std::uint8_t, 3> kWater = {10, 30, 160};
    static constexpr std::array<std::uint8_t, 3> kOceanSphere = {220, 40, 40};

    void SetUp() override {
        RenderTest::SetUp();
        // One pixel a degree; land from the equator and the prime meridian to
        // 15 degrees north and east, so 10-degree cells cut the coast in half.
        content::Image world(360, 180);
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) {
                const int latitude = 89 - y, longitude = x - 180;
                const bool land = latitude >= 0 && latitude < 15 && longitude >= 0 && longitude < 15;
                const auto& rgb = land ? kLand : kWater;
                std::uint8_t* pixel = world.Pixel(x, y);
                pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 255;
            }
        const std::vector<content::ContinentSpec> continents = {
            {"Land", "Land 01", {"Continent_Land"}, {}, content::GeoRect{}, true}};
        content::SaveDdsAtomically(content::CutTexture(content::WithLandAlpha(world), content::GeoRect{}, 512),
                                   (ResourceDir() / "Land_G.dds").string(), content::BlockFormat::Bc3);
        content::Image ocean(64, 32);
        for (size_t i = 0; i < ocean.rgba.size(); i += 4) {
            ocean.rgba[i] = kOceanSphere[0], ocean.rgba[i + 1] = kOceanSphere[1], ocean.rgba[i + 2] = kOceanSphere[2];
            ocean.rgba[i + 3] = 255;
        }
        content::SavePng(ocean, (ResourceDir() / "Ocean_Poles_G.png").string());

        content::GlobeOptions options;
        // The ocean's grid follows the cells, as in the real globe: a finer
        // one would bulge through the flat cells between their corners.
        options.oceanDegrees = 10;
        options.polarCaps = false;
        options.poles = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(world, 10, 90), continents, options).SerializeToString(&bytes);
        WriteResource("coast.SSS", bytes);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();

        LoadCoastScene(kGroup, SceneManager(), Camera());
    }

    Ogre::ColourValue CentreFrom(float latitude, float longitude) {
        Ogre::Vector3 eye;
        LatLongToPosition(eye, latitude, 60000.0f, longitude);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(eye);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    static Ogre::ColourValue Colour(const std::array<std::uint8_t, 3>& rgb) {
        return Ogre::ColourValue(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    }
};

TEST_F(CoastRenderTest, TheOceanShowsThroughThePatchesAtSea) {
    ASSERT_TRUE(SceneManager()->hasEntity("Continent_Land"));
    ASSERT_TRUE(SceneManager()->hasEntity("Ocean01"));
    const struct {
        float latitude, longitude;
        Ogre::ColourValue expected;
        const char* what;
    } views[] = {
        {5, 5, Colour(kLand), "land in a cell of land only"},
        {5, 12, Colour(kLand), "land in a coastal cell"},
        {17.5f, 17.5f, Colour(kOceanSphere), "sea in a coastal cell"},
        {5, 18, Colour(kOceanSphere), "sea in a coastal cell, east of the coast"},
        {5, 45, Colour(kOceanSphere), "open sea"},
    };
    for (const auto& view : views)
        EXPECT_TRUE(ColourNear(CentreFrom(view.latitude, view.longitude), view.expected, 0.06f)) << view.what;
}

// The coasts of the 8K imagery: the last pixel of land mixes the land with
// the sea, a nearly black line follows, then the sea, darker along many
// coasts than the open ocean and hardly blue at all. Where the Sun's glint
// lights the ocean, the coast must pass from the bright land into the
// bright water: the line, the sea's dark colours blended into the edge of
// the land by the texture's filtering, or the mixed pixel drawn opaque, made
// a dark rim between them.
class CoastGlintRenderTest : public testing_support::RenderTest {
protected:
    static constexpr std::array<std::uint8_t, 3> kSand = {200, 170, 110};
    static constexpr std::array<std::uint8_t, 3> kMixed = {101, 88, 60};  // half sand, half the sea's line
    static constexpr std::array<std::uint8_t, 3> kOpenSea = {2, 5, 20};
    // Texels of the dark water along the imagery's coasts, and of the nearly
    // black line it draws right at the coast.
    static constexpr std::array<std::array<std::uint8_t, 3>, 4> kCoastalSea = {
        {{0, 11, 10}, {0, 15, 20}, {0, 10, 5}, {0, 13, 8}}};
    static constexpr std::array<std::array<std::uint8_t, 3>, 3> kCoastLine = {{{0, 9, 4}, {1, 6, 0}, {9, 8, 8}}};
    static constexpr int kPixelsPerDegree = 4;

    void SetUp() override {
        RenderTest::SetUp();
        // Land west of the prime meridian between 10 degrees south and north,
        // its last pixel mixed with the sea; the coast's line and a degree of
        // dark coastal sea east of it, the open sea beyond.
        content::Image world(360 * kPixelsPerDegree, 180 * kPixelsPerDegree);
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) {
                const double latitude = 90.0 - (y + 0.5) / kPixelsPerDegree;
                const double longitude = -180.0 + (x + 0.5) / kPixelsPerDegree;
                const bool beside = latitude > -10.0 && latitude < 10.0;
                const auto& rgb = beside && longitude > -10.0 && longitude < -0.25 ? kSand
                                  : beside && longitude > -0.25 && longitude < 0.0 ? kMixed
                                  : beside && longitude > 0.0 && longitude < 0.25 ? kCoastLine[(x + y) % 3]
                                  : beside && longitude > 0.25 && longitude < 1.0 ? kCoastalSea[(x + y) % 4]
                                                                                  : kOpenSea;
                std::uint8_t* pixel = world.Pixel(x, y);
                pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 255;
            }
        // As the content builder writes the globe: the continent's day map with
        // its land alpha in BC3, the ocean's in BC1. Near the coast the camera
        // sees a few pixels a texel of the continent, as the program's
        // closest zooms do.
        const std::vector<content::ContinentSpec> continents = {
            {"Land", "Land 01", {"Continent_Land"}, {}, content::GeoRect{-20, 20, -20, 20}, true}};
        content::SaveDdsAtomically(content::CutTexture(content::WithLandAlpha(world), continents[0].texture, 128),
                                   (ResourceDir() / "Land_G.dds").string(), content::BlockFormat::Bc3);
        content::SaveDdsAtomically(content::CutTexture(world, content::GeoRect{}, 512),
                                   (ResourceDir() / "Ocean_Poles_G.dds").string(), content::BlockFormat::Bc1);
        for (int i = 1; i <= 3; ++i)
            std::ofstream(ResourceDir() / BumpName(i), std::ios::binary)
                << content::EncodeUncompressedDds(content::SeaBumpImage(i, 64));
        content::GlobeOptions options;
        options.polarCaps = false;
        options.poles = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(world, 1, 90), continents, options).SerializeToString(&bytes);
        WriteResource("coast.SSS", bytes);
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation((std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(),
                                   "FileSystem", kGroup);
        MountResources();
        // The water loads its bump maps from the general group.
        groups.addResourceLocation(ResourceDir().string(), "FileSystem", Ogre::RGN_DEFAULT);

        LoadCoastScene(kGroup, SceneManager(), Camera());
    }

    void TearDown() override {
        Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(ResourceDir().string(), Ogre::RGN_DEFAULT);
        auto& materials = Ogre::MaterialManager::getSingleton();
        if (auto material = materials.getByName("Simple Water", Ogre::RGN_AUTODETECT)) materials.remove(material);
        for (int i = 1; i <= 3; ++i) Ogre::TextureManager::getSingleton().remove(BumpName(i), Ogre::RGN_DEFAULT);
        RenderTest::TearDown();
    }

    static std::string BumpName(int i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Sea_bump%02i.dds", i);
        return name;
    }
    static float Brightness(const Ogre::ColourValue& c) { return (c.r + c.g + c.b) / 3.0f; }

    TuningControl m_Tuning;
};

TEST_F(CoastGlintRenderTest, TheCoastalSeaGlintsLikeTheOpenSea) {
    // The animated water with its highlight's light at the camera: the glint
    // is brightest straight below it. Smooth water keeps the glint whole.
    CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
    water.m_bAnimated = true;
    water.SetMaterialMode(1);
    m_Tuning.SetParameter("Water.Scale_Mid.Bump.Strength", 0.0f);

    // Above the coastal sea, so the glint lies across the coast; about ten
    // pixels a degree, east to the right.
    Ogre::Vector3 eye;
    LatLongToPosition(eye, 0.0f, content::kEarthRadius + 6000.0f, 0.5f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(eye);
    node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
    const Ogre::Image frame = RenderFrame();
    const size_t width = frame.getWidth(), cy = frame.getHeight() / 2;

    // Both sides of the coast are bright: the sand in the west, the glint in the east.
    const Ogre::ColourValue land = PixelAt(frame, width / 6, cy);
    const Ogre::ColourValue sea = PixelAt(frame, width * 5 / 6, cy);
    ASSERT_TRUE(ColourNear(land, Ogre::ColourValue(kSand[0] / 255.0f, kSand[1] / 255.0f, kSand[2] / 255.0f), 0.08f))
        << "the land west of the coast";
    ASSERT_GT(Brightness(sea), 0.4f) << "the glint on the open sea east of the coast";

    // Between them, across the glint's rows, the picture passes from the one
    // into the other: no pixel is much darker than the darker of the two.
    const float threshold = 0.8f * std::min(Brightness(land), Brightness(sea));
    size_t dark = 0, darkest = 0;
    float darkestBrightness = 1.0f;
    for (size_t y = cy - 4; y <= cy + 4; ++y)
        for (size_t x = width / 6; x <= width * 5 / 6; ++x) {
            const Ogre::ColourValue c = PixelAt(frame, x, y);
            if (Brightness(c) < threshold) ++dark;
            if (Brightness(c) < darkestBrightness) darkestBrightness = Brightness(c), darkest = x;
        }
    EXPECT_EQ(dark, 0u) << "pixels darker than " << threshold << " along the coast; the darkest, " << darkestBrightness
                        << ", in column " << darkest << " of " << width;
}

// The open sea under the animated water, an ocean built by the content tools
// with the content's water material and bump maps.
class OpenSeaRenderTest : public testing_support::RenderTest {
protected:
    static constexpr std::array<std::uint8_t, 3> kOpenSea = {2, 5, 20};

    void SetUp() override {
        RenderTest::SetUp();
        content::Image world(360, 180);
        for (size_t i = 0; i < world.rgba.size(); i += 4) {
            std::copy(kOpenSea.begin(), kOpenSea.end(), &world.rgba[i]);
            world.rgba[i + 3] = 255;
        }
        content::SaveDdsAtomically(content::CutTexture(world, content::GeoRect{}, 512),
                                   (ResourceDir() / "Ocean_Poles_G.dds").string(), content::BlockFormat::Bc1);
        for (int i = 1; i <= 3; ++i)
            std::ofstream(ResourceDir() / BumpName(i), std::ios::binary)
                << content::EncodeUncompressedDds(content::SeaBumpImage(i, 64));
        content::GlobeOptions options;
        options.oceanDegrees = 2;
        options.polarCaps = false;
        options.poles = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(world, 10, 90), {}, options).SerializeToString(&bytes);
        WriteResource("sea.SSS", bytes);
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation((std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(),
                                   "FileSystem", kGroup);
        MountResources();
        groups.addResourceLocation(ResourceDir().string(), "FileSystem", Ogre::RGN_DEFAULT);
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("sea.SSS", SceneManager());
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        Camera()->setNearClipDistance(100.0f);
        Camera()->setFarClipDistance(100000.0f);
        Camera()->setFOVy(Ogre::Degree(20));
    }

    void TearDown() override {
        Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(ResourceDir().string(), Ogre::RGN_DEFAULT);
        auto& materials = Ogre::MaterialManager::getSingleton();
        if (auto material = materials.getByName("Simple Water", Ogre::RGN_AUTODETECT)) materials.remove(material);
        for (int i = 1; i <= 3; ++i) Ogre::TextureManager::getSingleton().remove(BumpName(i), Ogre::RGN_DEFAULT);
        RenderTest::TearDown();
    }

    static std::string BumpName(int i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Sea_bump%02i.dds", i);
        return name;
    }
    static float Brightness(const Ogre::ColourValue& c) { return (c.r + c.g + c.b) / 3.0f; }

    // The camera at that height above a point, looking straight down with
    // north up.
    void LookDownFrom(float latitude, float longitude, float height) {
        Ogre::Vector3 eye;
        LatLongToPosition(eye, latitude, content::kEarthRadius + height, longitude);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(eye);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    }

    // How much two frames differ in brightness across their middle: on
    // average, and at the pixel where they differ most.
    struct Difference {
        float mean = 0.0f;
        float largest = 0.0f;
    };
    static Difference Compare(const Ogre::Image& a, const Ogre::Image& b) {
        const size_t width = a.getWidth(), height = a.getHeight();
        Difference difference;
        size_t count = 0;
        for (size_t y = height / 4; y < height * 3 / 4; ++y)
            for (size_t x = width / 4; x < width * 3 / 4; ++x, ++count) {
                const float d = std::fabs(Brightness(PixelAt(a, x, y)) - Brightness(PixelAt(b, x, y)));
                difference.mean += d;
                difference.largest = std::max(difference.largest, d);
            }
        if (count) difference.mean /= count;
        return difference;
    }

    // Heights above the sea at which the 64-pixel frame sees about as many
    // pixels a degree as the program's closest zoom on a full-screen picture,
    // and as its orbit view; the content's ripples, a degree a repeat.
    static constexpr float kCloseHeight = 500.0f;
    static constexpr float kOrbitHeight = 50000.0f;
    static constexpr float kContentBumpTile = 360.0f;

    TuningControl m_Tuning;
};

TEST_F(OpenSeaRenderTest, TheGlintIsRippledUpCloseAndSmoothFromAfar) {
    // Seen from afar a pixel spans many ripples: sampled that sparsely their
    // normals broke the glint into streaks and specks. There the glint must
    // be that of smooth water; up close the ripples show in it.
    CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
    water.m_bAnimated = true;
    water.SetMaterialMode(1);
    m_Tuning.SetParameter("Water.Bump.Tile", kContentBumpTile);
    m_Tuning.SetParameter("Water.Scale_Mid.Specular.Power", 8.0f);
    const struct {
        float height;
        bool rippled;
        const char* what;
    } views[] = {
        {kCloseHeight, true, "the closest zoom"},
        {kOrbitHeight, false, "from orbit"},
    };
    for (const auto& view : views) {
        LookDownFrom(20.0f, -150.0f, view.height);
        water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
        m_Tuning.SetParameter("Water.Scale_Mid.Bump.Strength", 1.0f);
        water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
        const Ogre::Image rippled = RenderFrame();
        m_Tuning.SetParameter("Water.Scale_Mid.Bump.Strength", 0.0f);
        water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
        const Ogre::Image smooth = RenderFrame();
        const size_t width = smooth.getWidth(), height = smooth.getHeight();
        ASSERT_GT(Brightness(PixelAt(smooth, width / 2, height / 2)), 0.3f)
            << "the glint below the camera, " << view.what;
        const Difference difference = Compare(rippled, smooth);
        if (view.rippled) {
            EXPECT_GT(difference.mean, 0.02f) << "ripples in the glint, " << view.what;
        } else {
            EXPECT_LT(difference.mean, 0.002f) << "the glint of smooth water, " << view.what;
            EXPECT_LT(difference.largest, 0.01f) << "no streak or speck in the glint, " << view.what;
        }
    }
}

TEST_F(OpenSeaRenderTest, TheRipplesRunOnAcrossTheDateLine) {
    // The glint straight below the camera, on the date line: every bump layer
    // must meet itself there, or the highlight breaks along the line. Low
    // enough that the small frame shows the ripples as the program's closest
    // zoom shows them on a full screen.
    CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
    water.m_bAnimated = true;
    water.SetMaterialMode(1);
    m_Tuning.SetParameter("Water.Bump.Tile", kContentBumpTile);
    m_Tuning.SetParameter("Water.Scale_Mid.Specular.Power", 8.0f);
    LookDownFrom(20.0f, 180.0f, kCloseHeight);
    water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
    const Ogre::Image frame = RenderFrame();
    const size_t width = frame.getWidth(), height = frame.getHeight();
    ASSERT_GT(Brightness(PixelAt(frame, width / 2, height / 2)), 0.3f) << "the glint lies on the date line";

    // How much each column differs from the next, summed down the picture:
    // the step across the date line (in the middle) is no larger than the
    // steps the ripples make elsewhere.
    std::vector<float> steps(width - 1, 0.0f);
    for (size_t x = 0; x + 1 < width; ++x)
        for (size_t y = 0; y < height; ++y)
            steps[x] += std::fabs(Brightness(PixelAt(frame, x + 1, y)) - Brightness(PixelAt(frame, x, y)));
    float elsewhere = 0.0f, across = 0.0f;
    for (size_t x = 0; x + 1 < width; ++x) {
        const bool middle = x + 3 >= width / 2 && x <= width / 2 + 1;
        (middle ? across : elsewhere) = std::max(middle ? across : elsewhere, steps[x]);
    }
    EXPECT_LE(across, 1.5f * elsewhere) << "the step across the date line, " << across << ", against at most "
                                        << elsewhere << " elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Forms, GlobeRenderTest,
                         ::testing::Values(Textures::Png, Textures::Dds, Textures::DdsTopLevelDropped,
                                           Textures::DdsOnDeviceWithoutS3tc),
                         FormName);

}  // namespace
