// The start-up fader drawn for real: a black rectangle over the whole frame,
// wherever the camera looks, that fades out on the frame clock.
#include "Project/app/RectFader.h"

#include <OgreCamera.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/FrameClock.h"
#include "tests/support/OgreFixture.h"

namespace {

class RectFaderRender : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();
        CreateFrameClock([this] { return m_Milliseconds; });
        Viewport()->setBackgroundColour(Ogre::ColourValue::Red);
    }
    void TearDown() override {
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // The fader's steps on a frame clock moved 100 ms a frame for that many
    // milliseconds, then one frame rendered; the red of the frame's centre.
    float RunFor(RectFader& fader, std::uint32_t milliseconds) {
        for (std::uint32_t done = 0; done < milliseconds; done += 100) {
            m_Milliseconds += 100;
            GetFrameClock()->Step();
            fader.Update();
        }
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2).r;
    }

    std::uint32_t m_Milliseconds = 1000;
};

TEST_F(RectFaderRender, CoversTheFrameWhereverTheCameraLooksThenFadesOut) {
    // The rectangle sits at the scene's origin: it must not be culled when
    // the origin is out of view, behind the camera or beyond the far plane.
    const struct {
        const char* what;
        Ogre::Vector3 position, lookAt;
    } views[] = {{"towards the origin", {0, 0, 2}, {0, 0, 0}},
                 {"away from the origin", {0, 0, 2}, {0, 0, 10}},
                 {"the origin beyond the far plane", {0, 0, 500}, {0, 0, 0}}};
    for (const auto& view : views) {
        Ogre::SceneNode* cameraNode = Camera()->getParentSceneNode();
        cameraNode->setPosition(view.position);
        cameraNode->lookAt(view.lookAt, Ogre::Node::TS_WORLD);

        RectFader fader(SceneManager(), 0.0f, 2.0f);
        fader.Build();
        ASSERT_TRUE(fader.GetMaterial()) << view.what;
        fader.Restart();
        fader.Update();
        EXPECT_LT(RunFor(fader, 0), 0.1f) << view.what << ": the first frame is dark";
        EXPECT_NEAR(RunFor(fader, 1000), 0.5f, 0.08f) << view.what << ": half way";
        EXPECT_GT(RunFor(fader, 1100), 0.95f) << view.what << ": the fade is over";
        EXPECT_FALSE(fader.IsShown()) << view.what;
    }
}

}  // namespace
