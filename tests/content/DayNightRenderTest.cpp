// The lit variants of the sample content's materials on a globe made by the
// content builder: in every day/night and scattering set the day side shows
// the map lit by the Sun, and the night side shows the city lights where the
// lights map has them and stays dark where it has none.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "Project/atmosphere/AtmosphereRing.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "tests/Project/materials/MaterialManagerFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreViewport.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <OgreRay.h>
#include <OgrePass.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <filesystem>

namespace {

constexpr float kRadius = 18550.0f;
const char* const kGlobeGroup = "Earth";
// Land everywhere; the lights map is lit north of the equator only, in two
// patches: one across the prime meridian and one across the date line. The
// rest is dark, so that its smallest mipmaps are nearly black.
const Ogre::ColourValue kLand(40 / 255.0f, 160 / 255.0f, 40 / 255.0f);
bool Lit(float latitude, float longitude) {
    return latitude > 10.0f && latitude < 50.0f && (std::abs(longitude) < 40.0f || std::abs(longitude) > 140.0f);
}
// The night side's light.
const Ogre::ColourValue kNight(0.05f, 0.12f, 0.3f);

class DayNightRenderTest : public materials_tests::MaterialManagerFixture<testing_support::RenderTest> {
protected:
    void SetUp() override {
        MaterialManagerFixture::SetUp();
        WriteContent();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();

        // As in the program: the globe's materials live in a group of their
        // own, apart from the archive that holds the templates and textures.
        CSceneLoader loader;
        loader.SetResourceGroup(kGlobeGroup);
        loader.Load("globe.SSS", SceneManager());
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        Camera()->setNearClipDistance(1000.0f);
        Camera()->setFarClipDistance(100000.0f);
        Camera()->setFOVy(Ogre::Degree(20));

        m_pSun = SceneManager()->createLight("Sun");
        m_pSun->setType(Ogre::Light::LT_DIRECTIONAL);
        m_pSunNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_pSunNode->attachObject(m_pSun);

        // The lighting as the sample tuning sets it.
        m_Tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.r", kNight.r);
        m_Tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.g", kNight.g);
        m_Tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.b", kNight.b);
        m_Tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.a", 1.0f);
        m_Tuning.SetParameter("Atmosphere.Lighting.DayAmbientColor.a", 1.0f);

        // What the Earth scene does when it loads the globe.
        m_Tuning.SetParameter("EarthRadius", kRadius);
        m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineStart", 0.1f);
        m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineWidth", 0.2f);
        for (const char* material : {"North 01", "South 01"}) m_pManager->AddNightLightMaterial(material);
        m_pManager->CreateScatteringMaterials("Continent_.*");
        m_pManager->CreateDayNightSimpleMaterials("Continent_.*");
        m_pManager->CreateHeightReduceMaterials("Continent_.*");
    }

    void TearDown() override {
        MaterialManagerFixture::TearDown();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists(kGlobeGroup)) groups.destroyResourceGroup(kGlobeGroup);
    }

    // The globe's scene and textures as the content builder makes them.
    void WriteContent() {
        content::Image day(64, 32), lights(64, 32);
        for (int y = 0; y < day.height; ++y)
            for (int x = 0; x < day.width; ++x) {
                std::uint8_t* p = day.Pixel(x, y);
                p[0] = 40, p[1] = 160, p[2] = 40, p[3] = 255;
                std::uint8_t* l = lights.Pixel(x, y);
                const float latitude = 90.0f - (y + 0.5f) * 180.0f / lights.height;
                const float longitude = -180.0f + (x + 0.5f) * 360.0f / lights.width;
                l[0] = l[1] = l[2] = Lit(latitude, longitude) ? 128 : 0;
                l[3] = 255;
            }
        const std::vector<content::ContinentSpec> continents = {
            {"North", "North 01", {"Continent_North"}, {{0, 90, -180, 180}}, {0, 90, -180, 180}},
            {"South", "South 01", {"Continent_South"}, {}, {-90, 0, -180, 180}, true},
        };
        const std::string dir = ResourceDir().string();
        for (const content::ContinentSpec& continent : continents) {
            content::SavePng(content::CutTexture(day, continent.texture, 64), dir + "/" + continent.base + "_G.png");
            content::SavePng(content::CutTexture(lights, continent.texture, 64),
                             dir + "/" + continent.base + "_Light.png");
        }
        content::SavePng(content::CutTexture(lights, content::GeoRect{}, 64), dir + "/Continents_GL.png");
        content::GlobeOptions options;
        options.ocean = false;
        options.polarCaps = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(day, 10, 90), continents, options).SerializeToString(&bytes);
        WriteResource("globe.SSS", bytes);
    }

    // The Sun stands above the point of the globe.
    void SunAbove(float latitude, float longitude) {
        Ogre::Vector3 position;
        LatLongToPosition(position, latitude, 1.0f, longitude);
        m_pSunNode->setDirection(-position, Ogre::Node::TS_WORLD);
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

    std::string MaterialShown() {
        return SceneManager()->getEntity("Continent_North")->getSubEntity(0)->getMaterialName();
    }

    Ogre::Light* m_pSun = nullptr;
    Ogre::SceneNode* m_pSunNode = nullptr;
};

// The day colour of the map, without city lights.
::testing::AssertionResult IsDaylitLand(const Ogre::ColourValue& c) {
    if (c.g > 0.4f && c.r < 0.25f && c.b < 0.25f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not daylit land: " << c;
}

TEST_F(DayNightRenderTest, TheNightSideShowsTheCityLightsOfTheLightsMap) {
    const struct {
        MaterialMode mode;
        bool nightLights;
        const char* material;
    } sets[] = {
        // The wallpaper's sets: its night lights are off.
        {MaterialMode::DayNightSimple, false, "North 01_DayNightSimple"},
        {MaterialMode::Scattering, false, "North 01_Scattering"},
        // The night-light sets: the world's lights map, the continent's own.
        {MaterialMode::DayNightSimple, true, "North 01_DayNightSimpleNightLight"},
        {MaterialMode::Scattering, true, "North 01_ScatteringNightLight"},
    };
    // City lights are warm white over the land in the night's light: the
    // lights map's half grey at one and a half times its strength.
    const float strength = 1.5f * 128.0f / 255.0f;
    const Ogre::ColourValue night = kLand * kNight;
    const Ogre::ColourValue lights = Ogre::ColourValue(strength, strength * 0.88f, strength * 0.62f) + night;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.material);
        m_pManager->m_MaterialMode = set.mode;
        m_pManager->m_bNightLights = set.nightLights;
        m_pManager->ApplyMaterialSet();
        ASSERT_EQ(MaterialShown(), set.material);

        SunAbove(0, 0);
        EXPECT_TRUE(IsDaylitLand(CentreFrom(30, 0))) << "the day side, lights map lit";
        EXPECT_TRUE(IsDaylitLand(CentreFrom(-30, 0))) << "the day side, lights map dark";

        SunAbove(0, 180);
        EXPECT_TRUE(ColourNear(CentreFrom(30, 0), lights, 0.05f)) << "the night side under the lights";
        EXPECT_TRUE(ColourNear(CentreFrom(-30, 0), night)) << "the night side without lights";
    }

    // The plain material knows no night: the ambient light shows it all.
    m_pManager->m_MaterialMode = MaterialMode::Default;
    m_pManager->ApplyMaterialSet();
    EXPECT_TRUE(ColourNear(CentreFrom(-30, 0), kLand, 0.05f));
}

// The world's lights map is one even picture at the closest zoom: no pixel
// under a lit patch goes dark, on either side of the prime meridian and
// across the date line, in both sets that read it at the globe's longitude.
TEST_F(DayNightRenderTest, TheWorldLightsMapShowsEvenlyOnBothSidesOfThePrimeMeridianAndTheDateLine) {
    m_pScattering->UpdateParameters();
    // Night on both seams.
    SunAbove(-90, 0);
    for (const MaterialMode mode : {MaterialMode::DayNightSimple, MaterialMode::Scattering}) {
        m_pManager->m_MaterialMode = mode;
        m_pManager->m_bNightLights = false;
        m_pManager->ApplyMaterialSet();
        // Longitudes a little off the seams as well, so that each half of
        // the frame holds some of either side.
        for (const float longitude : {0.0f, -1.0f, 1.0f, 180.0f, 179.0f, -179.0f}) {
            SCOPED_TRACE(::testing::Message() << MaterialShown() << " above 30 N, " << longitude);
            Ogre::Vector3 eye;
            LatLongToPosition(eye, 30.0f, 25000.0f, longitude);
            Ogre::SceneNode* node = Camera()->getParentSceneNode();
            node->setPosition(eye);
            node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
            node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
            const Ogre::Image frame = RenderFrame();
            // Lit, the night's land shows warm lights; a dark pixel has
            // taken the map's smallest mipmap, its average.
            int dark = 0;
            for (size_t y = 0; y < frame.getHeight(); ++y)
                for (size_t x = 0; x < frame.getWidth(); ++x)
                    if (PixelAt(frame, x, y).r < 0.4f) ++dark;
            EXPECT_EQ(dark, 0) << "of " << frame.getWidth() * frame.getHeight() << " pixels; the centre "
                               << PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
        }
    }
}

// With the air's constants as the scene writes them, deep in the night the
// scattering sets still show the city lights, near and far: the air dims the
// lights on their way to the camera only, not by the Sun's path that leaves
// the sunlit colour black there.
TEST_F(DayNightRenderTest, TheScatteringSetsShowTheCityLightsDeepInTheNight) {
    m_pScattering->UpdateParameters();
    m_pManager->m_MaterialMode = MaterialMode::Scattering;
    SunAbove(0, 180);
    for (const bool nightLights : {false, true}) {
        m_pManager->m_bNightLights = nightLights;
        m_pManager->ApplyMaterialSet();
        for (const float distance : {25000.0f, 80000.0f}) {
            SCOPED_TRACE(::testing::Message() << MaterialShown() << " from " << distance);
            Ogre::Vector3 eye;
            LatLongToPosition(eye, 30, distance, 0);
            Ogre::SceneNode* node = Camera()->getParentSceneNode();
            node->setPosition(eye);
            node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
            node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
            const Ogre::Image frame = RenderFrame();
            const Ogre::ColourValue lights = PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
            // Warm city lights, not the black of the sunlit colour at night.
            EXPECT_GT(lights.r, 0.5f) << lights;
            EXPECT_GT(lights.g, 0.4f) << lights;
            EXPECT_GT(lights.r, lights.b) << lights;
        }
    }
}

TEST_F(DayNightRenderTest, TheReliefFactorPullsTheSurfaceTowardsTheRadius) {
    // With the radius tuned to half the globe's, the height factor scales
    // the globe itself: at 1 it fills the view, at 0 it shrinks to that radius.
    m_Tuning.SetParameter("EarthRadius", kRadius / 2);
    m_pManager->m_bHeightReduction = true;
    m_Tuning.SetParameter("HeightReductionFactor", 1.0f);
    m_pManager->ApplyMaterialSet();
    ASSERT_EQ(MaterialShown(), "North 01_HeightReduce");
    SunAbove(30, 0);
    const auto cornerFrom = [this](float latitude, float longitude) {
        CentreFrom(latitude, longitude);
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, 2, 2);
    };
    // The plain lighting adds the Sun to the full ambient light.
    const auto isLand = [](const Ogre::ColourValue& c) { return c.g > 0.5f && c.g > 2.0f * c.r && c.g > 2.0f * c.b; };
    EXPECT_TRUE(isLand(cornerFrom(30, 0)));
    m_Tuning.SetParameter("HeightReductionFactor", 0.0f);
    EXPECT_TRUE(ColourNear(cornerFrom(30, 0), Ogre::ColourValue::Black));
    EXPECT_TRUE(isLand(CentreFrom(30, 0)));
}

TEST_F(DayNightRenderTest, EveryLitTemplateCompilesOnTheRenderSystem) {
    for (const char* name :
         {"DiffuseDayNight", "DiffuseScattering", "DiffuseDayNightSimpleNightLight", "SimpleDiffuseLightDayNight",
          "SimpleDiffuseLightScattering", "DiffuseHeightReduction", "DiffuseAlphaDayNight", "DiffuseAlphaScattering",
          "DiffuseAlphaLightDayNight", "DiffuseAlphaLightScattering", "DiffuseAlphaHeightReduction"}) {
        const Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, kGroup);
        ASSERT_TRUE(material) << name;
        material->load();
        EXPECT_EQ(material->getNumSupportedTechniques(), 1u) << name << ": " << material->getUnsupportedTechniquesExplanation();
        EXPECT_EQ(material->getTechnique(0)->getName(), name);
    }
    // The day and night shell of the air beside them.
    const Ogre::MaterialPtr shell = Ogre::MaterialManager::getSingleton().getByName("DayNightAtmosphere", kGroup);
    ASSERT_TRUE(shell);
    shell->load();
    EXPECT_EQ(shell->getNumSupportedTechniques(), 1u) << shell->getUnsupportedTechniquesExplanation();
}

const Ogre::ColourValue kSurface(128 / 255.0f, 128 / 255.0f, 128 / 255.0f);

// One sphere with the plain day/night template lit by the Sun from +X and
// seen from +Z: the right half by day, the left half by night, the terminator
// down the middle.
class DayNightSphereTest : public materials_tests::MaterialManagerFixture<testing_support::RenderTest> {
protected:
    static constexpr float kSphereRadius = 50.0f;  // OGRE's prefab sphere

    void SetUp() override {
        MaterialManagerFixture::SetUp();
        content::Image surface(4, 4);
        for (int y = 0; y < surface.height; ++y)
            for (int x = 0; x < surface.width; ++x) {
                std::uint8_t* p = surface.Pixel(x, y);
                p[0] = p[1] = p[2] = 128;
                p[3] = 255;
            }
        content::SavePng(surface, (ResourceDir() / "Surface.png").string());
        content::Image dark(4, 4);
        content::SavePng(dark, (ResourceDir() / "NoLights.png").string());
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();

        m_Tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.a", 1.0f);
        m_Tuning.SetParameter("Atmosphere.Lighting.DayAmbientColor.a", 1.0f);

        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton()
                                         .getByName("DiffuseDayNight", kGroup)
                                         ->clone("Test/DayNightSphere");
        material->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->setTextureName("Surface.png");
        material->getTechnique(0)->getPass(0)->getTextureUnitState("Night")->setTextureName("NoLights.png");
        m_pLighting->AddMaterial(material);

        Ogre::Entity* sphere = SceneManager()->createEntity(Ogre::SceneManager::PT_SPHERE);
        sphere->setMaterial(material);
        SceneManager()->getRootSceneNode()->attachObject(sphere);
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);

        Ogre::Light* sun = SceneManager()->createLight("Sun");
        sun->setType(Ogre::Light::LT_DIRECTIONAL);
        Ogre::SceneNode* sunNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        sunNode->attachObject(sun);
        sunNode->setDirection(Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Node::TS_WORLD);

        Camera()->setNearClipDistance(1.0f);
        Camera()->setFarClipDistance(1000.0f);
        Camera()->setFOVy(Ogre::Degree(20));
        Ogre::SceneNode* eye = Camera()->getParentSceneNode();
        eye->setPosition(0, 0, 400);
        eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    }

    // Where the point of the sphere with this normal lies on the frame, in pixels.
    Ogre::Vector2 ScreenOf(const Ogre::Vector3& normal, const Ogre::Image& frame) {
        const Ogre::Vector3 clip =
            Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * (normal * kSphereRadius));
        return {(clip.x * 0.5f + 0.5f) * frame.getWidth(), (0.5f - clip.y * 0.5f) * frame.getHeight()};
    }
    // The normal seen at the centre of a pixel; false off the sphere.
    bool NormalAt(size_t x, size_t y, const Ogre::Image& frame, Ogre::Vector3& normal) {
        const Ogre::Ray ray = Camera()->getCameraToViewportRay((x + 0.5f) / frame.getWidth(),
                                                               (y + 0.5f) / frame.getHeight());
        const auto [hit, distance] = ray.intersects(Ogre::Sphere(Ogre::Vector3::ZERO, kSphereRadius));
        if (!hit) return false;
        normal = ray.getPoint(distance).normalisedCopy();
        return true;
    }
    // The first column of the middle row, from the left, whose red is past
    // half way from the night colour to the day colour on the terminator.
    static size_t TerminatorColumn(const Ogre::Image& frame) {
        const float night = kSurface.r * 0.2f;
        const float day = kSurface.r * 0.9f * 0.35f;
        const size_t y = frame.getHeight() / 2;
        for (size_t x = 0; x < frame.getWidth(); ++x)
            if (PixelAt(frame, x, y).r > (night + day) / 2) return x;
        return frame.getWidth();
    }
};

TEST_F(DayNightSphereTest, TheSunLightsTheRightHalfAndTheTerminatorFollowsItsOffset) {
    const Ogre::Image frame = RenderFrame();
    const Ogre::ColourValue night = kSurface * Ogre::ColourValue(0.2f, 0.5f, 0.9f);
    int dayPixels = 0, nightPixels = 0;
    for (size_t y = 0; y < frame.getHeight(); y += 3)
        for (size_t x = 0; x < frame.getWidth(); x += 3) {
            Ogre::Vector3 n;
            if (!NormalAt(x, y, frame, n) || std::abs(n.x) < 0.3f || n.z < 0.3f) continue;
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y << ", normal " << n);
            if (n.x > 0) {
                // The day colour by the Sun's height, 0.9 of the day light at its zenith.
                EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), kSurface * (0.9f * (0.35f + 0.65f * n.x)), 0.05f));
                ++dayPixels;
            } else {
                EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), night, 0.03f));
                ++nightPixels;
            }
        }
    EXPECT_GT(dayPixels, 10);
    EXPECT_GT(nightPixels, 10);

    const float centre = ScreenOf(Ogre::Vector3::UNIT_Z, frame).x;
    EXPECT_NEAR(static_cast<float>(TerminatorColumn(frame)), centre, 2.0f);

    // An offset of 0.5 moves the terminator to where the Sun stands 30
    // degrees below the horizon.
    m_Tuning.SetParameter("Atmosphere.Lighting.TerminatorOffset", 0.5f);
    const Ogre::Image moved = RenderFrame();
    const float expected = ScreenOf(Ogre::Vector3(-0.5f, 0.0f, std::sqrt(0.75f)), moved).x;
    EXPECT_LT(expected, centre - 8.0f);
    EXPECT_NEAR(static_cast<float>(TerminatorColumn(moved)), expected, 2.0f);
}

}  // namespace

namespace {

// The globe in the scattering set seen from three radii with the Sun behind
// the camera: the air brightens and blues the rim, and the scattering shell
// draws the sky beside the outline where the background showed.
TEST_F(DayNightRenderTest, TheScatteringSetBluesTheRimAndTheShellDrawsTheSky) {
    // Constants as the scene writes them once the radius is known.
    m_pScattering->UpdateParameters();
    m_pManager->m_MaterialMode = MaterialMode::Scattering;
    m_pManager->m_bNightLights = false;
    m_pManager->ApplyMaterialSet();
    ASSERT_EQ(MaterialShown(), "North 01_Scattering");
    Viewport()->setBackgroundColour(Ogre::ColourValue::Black);

    const float distance = 3.0f * kRadius;
    const Ogre::Vector3 eye(0.0f, -distance, 0.0f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(eye);
    node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    Camera()->setFOVy(Ogre::Degree(60));
    Camera()->setAspectRatio(1.0f);
    m_pSunNode->setDirection(Ogre::Vector3(0.3f, 1.0f, 0.2f).normalisedCopy(), Ogre::Node::TS_WORLD);

    // The shell: the ring in its node's XZ plane, the node's Y axis from the
    // camera towards the centre.
    const AtmosphereRing ring = BuildAtmosphereRing(20, 64, 1.025f, kRadius);
    Ogre::ManualObject* shell = SceneManager()->createManualObject("Shell");
    shell->begin("ScatteringAtmosphere", Ogre::RenderOperation::OT_TRIANGLE_STRIP, kGroup);
    for (const Ogre::Vector3& v : ring.vertices) shell->position(v);
    for (std::uint16_t i : ring.indices) shell->index(i);
    shell->end();
    shell->setRenderQueueGroup(Ogre::RENDER_QUEUE_9);
    Ogre::SceneNode* shellNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
    shellNode->attachObject(shell);
    shellNode->setOrientation(Ogre::Quaternion(Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_Z));
    const Ogre::MaterialPtr shellMaterial =
        Ogre::MaterialManager::getSingleton().getByName("ScatteringAtmosphere", kGroup);
    ASSERT_TRUE(shellMaterial);
    shellMaterial->load();
    m_pScattering->AddAtmosphereMaterial(shellMaterial);
    const Ogre::Vector3 contortion = AtmosphereAngleContortion(kRadius, distance);
    shellMaterial->getTechnique(0)->getPass(0)->getVertexProgramParameters()->setNamedConstant(
        "v3AngleContortion", Ogre::Vector4(contortion.x, contortion.y, contortion.z, 0.0f));

    const Ogre::Image frame = RenderFrame();
    const auto pixelOf = [&](const Ogre::Vector3& world) {
        const Ogre::Vector3 ndc = Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * world);
        return PixelAt(frame, static_cast<std::uint32_t>((ndc.x * 0.5f + 0.5f) * (frame.getWidth() - 1)),
                       static_cast<std::uint32_t>((0.5f - ndc.y * 0.5f) * (frame.getHeight() - 1)));
    };
    // The outline seen from the camera lies at sin a = R / distance of the
    // view axis; just inside it is the rim, just outside it the sky.
    const float sinA = kRadius / distance;
    const auto along = [&](float angleShare) {
        const float a = std::asin(sinA) * angleShare;
        return eye + Ogre::Vector3(std::sin(a), std::cos(a), 0.0f) * distance;
    };
    const Ogre::ColourValue centre = pixelOf(Ogre::Vector3::ZERO);
    const Ogre::ColourValue rim = pixelOf(along(0.97f));
    const Ogre::ColourValue sky = pixelOf(along(1.01f));
    const Ogre::ColourValue space = pixelOf(along(1.3f));

    // The land shows through the haze in the middle.
    EXPECT_GT(centre.g, centre.r) << centre;
    EXPECT_GT(centre.g, centre.b) << centre;
    EXPECT_GT(rim.b - rim.g, centre.b - centre.g) << "rim " << rim << " centre " << centre;
    EXPECT_GT(sky.b, 0.05f) << sky;
    EXPECT_GT(sky.b, sky.r) << sky;
    EXPECT_TRUE(ColourNear(space, Ogre::ColourValue::Black, 0.02f)) << space;

    SceneManager()->destroyManualObject(shell);
}

}  // namespace
