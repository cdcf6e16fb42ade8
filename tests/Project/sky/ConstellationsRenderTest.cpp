// The constellations drawn on the GL render system with the sample content's
// materials: in the starry-sky view a figure line between two stars lights
// the pixels between them, in the view round the globe and without figures
// it does not.
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/sky/StarrySky.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using sky_test::CatalogueBytes;
using sky_test::ConstellationsBytes;
using testing_support::RenderTest;

const Ogre::ColourValue kDeepSpace(0.0f, 0.0f, 90 / 255.0f);
const Ogre::ColourValue kRed(1.0f, 0.0f, 0.0f);

class ConstellationsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        platform::SeedRandom15(5);
        // Two faint stars 10 degrees apart on the celestial equator, joined
        // by a figure line.
        WriteResource("stars.bin", CatalogueBytes({{1, 100.0f, 0.0f, 5.0f, 0x00FFFFFF}, {2, 110.0f, 0.0f, 5.0f, 0x00FFFFFF}}));
        WriteResource("constellations.bin",
                      ConstellationsBytes({{"Test", {{0, 1}}, {}, {{95, -5}, {115, -5}, {115, 5}, {95, 5}}}}));
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        content::SavePng(content::StarSprite(2), (ResourceDir() / "Star02.png").string(), true);
        content::Image space(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                std::uint8_t* p = space.Pixel(x, y);
                p[0] = p[1] = 0;
                p[2] = 90;
                p[3] = 255;
            }
        const auto scene = content::BuildSpaceScene(space, "TestSpace");
        for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
        WriteResource("space.SSS", scene.scene.SerializeAsString());
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("space.SSS", SceneManager());

        // Thick red figure lines; the outline has no colour of its own.
        m_Tuning.SetParameter("StarrySky.Constellations.LinesWidth", 5.0f);
        m_Tuning.SetParameter("StarrySky.Constellations.Color.g", 0.0f);
        m_Tuning.SetParameter("StarrySky.Constellations.Color.b", 0.0f);
        Camera()->setNearClipDistance(1.0e4f);
        Camera()->setFarClipDistance(1.0e9f);
        Camera()->setFOVy(Ogre::Degree(30));
        Camera()->getParentSceneNode()->setPosition(Ogre::Vector3::ZERO);
        Camera()->getParentSceneNode()->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    }

    void TearDown() override {
        m_Sky.reset();
        RenderTest::TearDown();
    }

    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
};

TEST_F(ConstellationsRenderTest, AFigureLineLightsThePixelsBetweenItsStarsInTheStarrySkyOnly) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
    StarrySkyTestAccess(*m_Sky).LowQuality() = false;
    m_Sky->InitStars(SceneManager());
    m_Sky->InitConstellations(SceneManager());
    RenderFrame();  // the scene's viewport becomes current
    m_Sky->Update(true, nullptr, 0.0f, 0.0f);

    // Look at the middle of the segment, turned with the sky.
    const Ogre::Vector3 a = CStarrySky::SkyPoint(100.0f, 0.0f), b = CStarrySky::SkyPoint(110.0f, 0.0f);
    const Ogre::Quaternion turn = m_Sky->GetSkyNode()->getOrientation();
    Camera()->getParentSceneNode()->setDirection((turn * (a + b)).normalisedCopy(), Ogre::Node::TS_WORLD);
    const size_t cx = Window()->getWidth() / 2, cy = Window()->getHeight() / 2;
    // A quarter of the way from the middle to a star, across the picture.
    const size_t qx = cx + Window()->getWidth() / 24;

    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), kRed, 0.1f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, qx, cy), kRed, 0.1f)) << qx;
    // Off the line: deep space.
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy + 20), kDeepSpace, 0.05f));

    // The view round the globe fades the lines out.
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), cx, cy), kDeepSpace, 0.05f));

    // Without figures there is nothing to draw.
    m_Sky->Update(true, nullptr, 0.0f, 0.0f);
    m_Sky->SetConstellationsMode(0);
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), cx, cy), kDeepSpace, 0.05f));
}

}  // namespace
