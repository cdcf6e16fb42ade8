// The particle clouds drawn with the content's material and cloud atlas: a
// fed overcast grid covers a dark globe with white cloud.
#include "Engine/FrameClock.h"
#include "Project/atmosphere/GeneratedClouds.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/Weather.h"
#include "content/tools/CloudPuffs.h"
#include "platform/Random.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using testing_support::RenderTest;

// Sets up a scene in which cloud and globe can be told apart by colour alone, then renders it
// before a feed, after an overcast feed and with the layer faded out. SetUp prepares the material,
// atlas, globe, camera and tuning; the test body makes the layer itself, so the tuning is in place
// before its Init. Count turns each rendered frame into two pixel totals, and the later totals are
// judged against the first frame's globe, not against fixed numbers.
class GeneratedCloudsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        // The atlas is drawn in code and written as a file, which has to happen before
        // MountResources.
        WriteResource("CloudPuffs.png", content::EncodePng(content::CloudPuffsImage()));
        MountResources();
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        CreateFrameClock([] { return 0u; });
        // A fixed seed makes the random parts of the cloud field the same in every run, so the
        // pixel counts repeat.
        platform::SeedRandom15(3);

        // A dark globe of radius 1 seen from 4 units over latitude 0, longitude 0.
        Ogre::MaterialPtr dark = Ogre::MaterialManager::getSingleton().create("DarkGlobe", kGroup);
        Ogre::Pass* pass = dark->getTechnique(0)->getPass(0);
        // With ambient and diffuse black, the white ambient light adds nothing to the globe; what
        // shows is the self-illumination, the dark blue that Count looks for.
        pass->setAmbient(Ogre::ColourValue::Black);
        pass->setDiffuse(Ogre::ColourValue::Black);
        pass->setSelfIllumination(Ogre::ColourValue(0.05f, 0.05f, 0.2f));
        Ogre::Entity* globe = SceneManager()->createEntity("Globe", Ogre::SceneManager::PT_SPHERE);
        globe->setMaterial(dark);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
        // 50 x 0.02 = 1, which has to agree with the EarthRadius of 1 set below, or the clouds
        // would float off the globe or sink into it.
        node->setScale(0.02f, 0.02f, 0.02f);  // the prefab's radius is 50
        node->attachObject(globe);
        // At the globe's distance of 4 the half height of the view is 4 x tan 20 degrees, about
        // 1.46, so the globe of radius 1 fits with a margin of empty space around it.
        Camera()->setFOVy(Ogre::Degree(40));
        Ogre::SceneNode* eye = Camera()->getParentSceneNode();
        eye->setPosition(0.0f, -4.0f, 0.0f);
        eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);

        m_Tuning.SetParameter("EarthRadius", 1.0f);
        m_Tuning.SetParameter("Clouds.Altitude", 0.1f);
        m_Tuning.SetParameter("Clouds.CloudAltVariation", 0.01f);
        m_Tuning.SetParameter("Clouds.Particles.SizeX", 0.2f);
        m_Tuning.SetParameter("Clouds.Particles.SizeY", 0.2f);
        m_Tuning.SetParameter("Clouds.Particles.Alpha", 0.3f);
        for (const char* channel : {"Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b"})
            m_Tuning.SetParameter(channel, 1.0f);
    }
    void TearDown() override {
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Counts the pixels of the frame that are cloud white, and those that are
    // the globe's dark blue.
    void Count(const Ogre::Image& frame, int& white, int& dark) {
        // Every second pixel in both directions is sampled, a quarter of the frame. The two ranges
        // exclude each other, and black space falls in neither because its blue is below 0.12.
        white = dark = 0;
        for (std::uint32_t y = 0; y < frame.getHeight(); y += 2)
            for (std::uint32_t x = 0; x < frame.getWidth(); x += 2) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                if (c.r > 0.6f && c.g > 0.6f && c.b > 0.6f) ++white;
                if (c.r < 0.1f && c.b > 0.12f && c.b < 0.3f) ++dark;
            }
    }

    TuningControl m_Tuning;
};

TEST_F(GeneratedCloudsRenderTest, AnOvercastFeedCoversTheDarkGlobeWithCloud) {
    // Declared before the clouds, which hold a pointer to it, so it is destroyed after them.
    CLightingEffect lighting(&m_Tuning);
    CGeneratedClouds clouds(SceneManager(), &lighting);
    clouds.Init(&m_Tuning);
    // The default scale limits are 1 and 0, so a scale of -1 lies beyond the full end and the
    // layer is drawn at full strength.
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);

    int white = 0, dark = 0;
    const Ogre::Image before = RenderFrame();
    Count(before, white, dark);
    EXPECT_EQ(white, 0) << "no clouds before a feed";
    EXPECT_GT(dark, 200) << "the globe shows";
    const int globe = dark;

    std::string text = "2019-07-01 12.00.00\n";
    for (int latitude = -90; latitude <= 90; latitude += 15)
        for (int longitude = -165; longitude <= 180; longitude += 15)
            text += std::to_string(latitude) + "\t" + std::to_string(longitude) + "\t0\t100\t0\t0\n";
    WeatherDownload* request = clouds.GetRequest();
    ASSERT_NE(request, nullptr);
    std::free(request->data);
    request->data = static_cast<std::uint8_t*>(std::malloc(text.size() + 1));
    std::memcpy(request->data, text.c_str(), text.size() + 1);
    request->size = static_cast<std::uint32_t>(text.size());
    // The status is set last, once data and size describe the whole feed, because the next Update
    // acts on it.
    request->status.store(1);
    clouds.Update(0.0f);
    ASSERT_NE(clouds.GetMeshEntity(), nullptr);

    const Ogre::Image after = RenderFrame();
    Count(after, white, dark);
    EXPECT_GT(white, globe / 2) << "cloud covers most of the globe";
    EXPECT_LT(dark, globe / 4);
    const Ogre::ColourValue corner = PixelAt(after, 2, 2);
    EXPECT_TRUE(ColourNear(corner, Ogre::ColourValue::Black, 0.05f)) << "space stays clear";

    // Faded out by the camera scale: the globe shows again.
    clouds.SetZoom(1.0f);
    // The scale of 1 is the faded end of the limits. No Update runs in between, so SetZoom by
    // itself has to reach the drawn material.
    Count(RenderFrame(), white, dark);
    EXPECT_EQ(white, 0);
    EXPECT_GT(dark, globe * 9 / 10);
}

}  // namespace
