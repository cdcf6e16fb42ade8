// The lit variants of the sample content's materials on a globe made by the
// content builder: in every day/night and scattering set the day side shows
// the map lit by the Sun, and the night side shows the city lights where the
// lights map has them and stays dark where it has none.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "tests/Project/earth/MaterialManagerFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <filesystem>

namespace {

constexpr float kRadius = 18550.0f;
const char* const kGlobeGroup = "Earth";
// Land everywhere; the lights map is half lit north of the equator only.
const Ogre::ColourValue kLand(40 / 255.0f, 160 / 255.0f, 40 / 255.0f);

class DayNightRenderTest : public earth_tests::MaterialManagerFixture<testing_support::RenderTest> {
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
                l[0] = l[1] = l[2] = y < 16 ? 128 : 0;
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
    // City lights are warm white over the faint night-side land: the lights
    // map's half grey at one and a half times its strength.
    const float strength = 1.5f * 128.0f / 255.0f;
    const Ogre::ColourValue lights(strength + 0.04f * kLand.r, strength * 0.88f + 0.04f * kLand.g,
                                   strength * 0.62f + 0.04f * kLand.b);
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
        const Ogre::ColourValue dark = CentreFrom(-30, 0);
        EXPECT_LT(std::max({dark.r, dark.g, dark.b}), 0.05f) << "the night side without lights: " << dark;
    }

    // The plain material knows no night: the ambient light shows it all.
    m_pManager->m_MaterialMode = MaterialMode::Default;
    m_pManager->ApplyMaterialSet();
    EXPECT_TRUE(ColourNear(CentreFrom(-30, 0), kLand, 0.05f));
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
}

}  // namespace
