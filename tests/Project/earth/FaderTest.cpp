// The fade to black and back, stepped by hand with a fixed frame time.
#include "Project/earth/Fader.h"

#include "Engine/FrameClock.h"
#include "Engine/TextureText.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <memory>

// What the fader's tests see inside it: its quad and material, its phase.
class CFaderTestAccess {
public:
    // Keeps a reference, so it must not outlive the fader; the tests make one for a single
    // expression and drop it.
    explicit CFaderTestAccess(const CFader& fader) : m_Fader(fader) {}
    Ogre::Rectangle2D* Rectangle() const { return m_Fader.m_pRectangle; }
    Ogre::TextureUnitState* TextureUnit() const { return m_Fader.m_pTextureUnit; }
    // The running flag is asked first, so a stopped fader does not count as fading in, whatever
    // phase its fade was left in.
    bool FadingIn() const { return m_Fader.m_bRunning && m_Fader.m_Fade.IsFadingIn(); }
    bool CallbackPending() const { return m_Fader.m_bCallbackPending; }

private:
    const CFader& m_Fader;
};

namespace {

CFaderTestAccess Inside(const CFader& fader) { return CFaderTestAccess(fader); }

using testing_support::OgreTest;

// Keeps the queued texts without making any buffers.
class QueuedText : public TextureText {
public:
    void CreateBuffers(int) override {}
};

class FaderTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // A clock may be left from before, and the tests need one of their own. Its time source
        // stands at 0, so the fade moves by the fixed frame time alone: 0.1 s an update, which
        // takes six updates from clear to black.
        DestroyFrameClock();
        CreateFrameClock([] { return 0u; }).SetFrameDelta(0.1f);
    }
    void TearDown() override {
        DestroyFrameClock();
        OgreTest::TearDown();
    }

    void MountFaderMaterial() {
        // The colour operation takes the manual source, black, whatever the texture holds. The
        // alpha operation is left out because the fader sets it itself, as
        // TextureUnitCarriesTheOpacity checks.
        WriteResource("fader.material",
                      "material Materials/Fader\n"
                      "{ technique { pass {\n"
                      "  lighting off\n  depth_check off\n  depth_write off\n  scene_blend alpha_blend\n"
                      "  texture_unit { colour_op_ex source1 src_manual src_current 0 0 0 }\n"
                      "} } }\n");
        MountResources();
    }

    // Runs updates until the callback has run and the fade has ended; the
    // numbers are 1-based update counts.
    struct Timeline {
        // In all three, 0 means that it has not happened, which is why the updates are counted
        // from 1.
        int alphaOne = 0;
        int callback = 0;
        int stopped = 0;
    };
    // The limit of 30 updates ends the loop if the fade should not stop. The callback's number
    // comes in by reference because the callback writes it while the loop runs; it is read after
    // the loop.
    Timeline Run(CFader& fader, int& callbackUpdate) {
        Timeline timeline;
        for (int update = 1; update <= 30 && fader.IsRunning(); ++update) {
            // Set before the update, since the callback runs inside it and records this number.
            m_Update = update;
            fader.Update();
            // Keeps the first update at full alpha; later ones that still show 1 do not overwrite
            // it.
            if (!timeline.alphaOne && fader.GetAlpha() == 1.0f) timeline.alphaOne = update;
            if (!fader.IsRunning()) timeline.stopped = update;
        }
        timeline.callback = callbackUpdate;
        return timeline;
    }

    // The number of the update in progress, shared between Run and the callback of the test.
    int m_Update = 0;
};

TEST_F(FaderTest, FadesToBlackCallsBackAndFadesOut) {
    MountFaderMaterial();
    CFader fader(SceneManager());
    ASSERT_NE(Inside(fader).Rectangle(), nullptr);
    EXPECT_EQ(Inside(fader).Rectangle()->getRenderQueueGroup(), 104);
    EXPECT_TRUE(Inside(fader).Rectangle()->getBoundingBox().isInfinite());
    EXPECT_FALSE(Inside(fader).Rectangle()->isVisible());
    EXPECT_EQ(Inside(fader).Rectangle()->getParentSceneNode(), SceneManager()->getRootSceneNode());
    EXPECT_FALSE(fader.IsChanging());

    int callbackUpdate = 0;
    float alphaAtCallback = -1.0f;
    fader.SetCallback([&] {
        callbackUpdate = m_Update;
        alphaAtCallback = fader.GetAlpha();
    });
    fader.Start();
    EXPECT_TRUE(Inside(fader).Rectangle()->isVisible());
    EXPECT_TRUE(fader.IsChanging());

    const Timeline timeline = Run(fader, callbackUpdate);
    // Six steps of 0.1 s reach black. The callback waits for the seventh update, so a black frame
    // can be drawn before it runs, and the way back ends at update 12, six after black.
    EXPECT_EQ(timeline.alphaOne, 6);
    EXPECT_EQ(timeline.callback, 7);
    // The callback runs while the screen is still black.
    EXPECT_EQ(alphaAtCallback, 1.0f);
    EXPECT_EQ(timeline.stopped, 12);
    EXPECT_EQ(fader.GetAlpha(), 0.0f);
    EXPECT_FALSE(Inside(fader).Rectangle()->isVisible());

    // A stopped fader does nothing.
    fader.Update();
    EXPECT_EQ(callbackUpdate, 7);
}

TEST_F(FaderTest, OpacityIsSlowAtTheStartOfTheFade) {
    const struct {
        float alpha;
        float opacity;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 1.0f - std::cos(Ogre::Math::PI / 4.0f)}, {1.0f, 1.0f}};
    // The curve is 1 - cos(alpha * pi / 2). Half way through, the opacity is 1 - cos(pi / 4),
    // about 0.29 and not 0.5.
    for (const auto& c : cases) EXPECT_NEAR(CFader::VisibleOpacity(c.alpha), c.opacity, 1e-6f) << c.alpha;
}

TEST_F(FaderTest, TextureUnitCarriesTheOpacity) {
    MountFaderMaterial();
    CFader fader(SceneManager());
    ASSERT_NE(Inside(fader).TextureUnit(), nullptr);
    fader.Start();
    fader.Update();
    fader.Update();
    fader.Update();  // alpha 0.5
    // The opacity is the manual alpha, multiplied by the alpha of the texture. At alpha 0.5 it is
    // again about 0.29.
    const Ogre::LayerBlendModeEx& blend = Inside(fader).TextureUnit()->getAlphaBlendMode();
    EXPECT_EQ(blend.operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(blend.source1, Ogre::LBS_MANUAL);
    EXPECT_EQ(blend.source2, Ogre::LBS_TEXTURE);
    EXPECT_NEAR(blend.alphaArg1, CFader::VisibleOpacity(0.5f), 1e-5f);
}

TEST_F(FaderTest, StartingAgainRestartsTheFadeAndKeepsAPendingCallback) {
    MountFaderMaterial();
    CFader fader(SceneManager());
    int calls = 0;
    fader.SetCallback([&] { ++calls; });

    // Restarted half way: the fade begins again from transparent.
    fader.Start();
    for (int i = 0; i < 3; ++i) fader.Update();
    fader.Start();
    EXPECT_EQ(fader.GetAlpha(), 0.0f);
    EXPECT_TRUE(Inside(fader).FadingIn());
    // Five of the six steps after the restart, so the screen is not black yet. Had the three
    // updates before the restart counted, black would have come at the third of these.
    for (int i = 0; i < 5; ++i) fader.Update();
    EXPECT_EQ(calls, 0);
    fader.Update();
    // The sixth step reaches black and leaves the callback waiting for the next update.
    EXPECT_TRUE(Inside(fader).CallbackPending());

    // Restarted while black: the pending callback still runs, once.
    fader.Start();
    // This one update does two things: it runs the waiting callback and takes the first step of
    // the new fade, so the alpha is already above 0.
    fader.Update();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Inside(fader).FadingIn());
    EXPECT_GT(fader.GetAlpha(), 0.0f);
}

TEST_F(FaderTest, WithoutTheMaterialTheFadeStillCallsBack) {
    // No material is mounted here, so the constructor logs the lack and makes no quad. The timing
    // does not depend on the quad.
    CFader fader(SceneManager());
    EXPECT_TRUE(Log().Contains("Material Materials/Fader not found."));
    EXPECT_EQ(Inside(fader).Rectangle(), nullptr);

    int calls = 0;
    fader.SetCallback([&] { ++calls; });
    fader.Start();
    // Twelve updates are the length of a whole run, as the first test measures it.
    for (int i = 0; i < 12; ++i) fader.Update();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fader.IsRunning());
}

TEST_F(FaderTest, CaptionsShowOnlyWhileTheScreenIsDark) {
    // The material is left out here too: captions go to their own text object and need no quad.
    CFader fader(SceneManager());
    auto text = std::make_shared<QueuedText>();
    fader.SetCaptionText(L"Loading...");
    fader.AddCaption({text, 320.0f, 240.0f, Ogre::ColourValue(1.0f, 0.5f, 0.0f, 1.0f), 2.0f});

    // A frame time that keeps the opacity under 0.001 for the first step.
    GetFrameClock()->SetFrameDelta(0.01f);
    fader.Start();
    fader.Update();
    ASSERT_LE(CFader::VisibleOpacity(fader.GetAlpha()), 0.001f);
    EXPECT_TRUE(text->GetItems().empty());

    // Brings the alpha to about 0.52 and the opacity to about 0.31, well above the limit.
    GetFrameClock()->SetFrameDelta(0.3f);
    fader.Update();
    const float f = CFader::VisibleOpacity(fader.GetAlpha());
    ASSERT_GT(f, 0.001f);
    ASSERT_EQ(text->GetItems().size(), 1u);
    const TextureText::Item& item = text->GetItems().front();
    EXPECT_EQ(item.text, L"Loading...");
    EXPECT_FLOAT_EQ(item.x, 320.0f);
    EXPECT_FLOAT_EQ(item.y, 240.0f);
    EXPECT_FLOAT_EQ(item.scale, 2.0f);
    // The opacity goes into the alpha of the caption's colour, 1.0 times f here; the green of 0.5
    // is passed on unchanged.
    EXPECT_FLOAT_EQ(item.colour.a, f);
    EXPECT_FLOAT_EQ(item.colour.g, 0.5f);

    // Each update replaces the caption of the previous one.
    fader.Update();
    EXPECT_EQ(text->GetItems().size(), 1u);
}

}  // namespace
