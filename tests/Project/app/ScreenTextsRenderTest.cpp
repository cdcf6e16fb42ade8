// The application's screen texts as a 1920 x 1080 monitor shows them: the
// caption of the interactive mode, the loading text and the information
// balloon's text, read back from the pixels of the program's own frames.
#include <OgreEntity.h>
#include <OgreOverlayContainer.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>
#include <OgreRay.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Engine/TuningControl.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/sky/StarrySky.h"
#include "Project/ui/InfoPopup.h"
#include "Project/ui/OverlayButton.h"
#include "platform/Window.h"
#include "tests/support/WaitUntil.h"
#include "tests/Project/app/AppTestAccess.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/PrivateXServer.h"

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1920x1080x24"));

constexpr WPARAM kEnter = 0x0D;
constexpr int kWidth = 1920, kHeight = 1080;

// A window's last frame, from its back buffer.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    static Picture Of(Ogre::RenderWindow* window) {
        Picture picture;
        picture.width = static_cast<int>(window->getWidth());
        picture.height = static_cast<int>(window->getHeight());
        picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        Ogre::PixelBox box(picture.width, picture.height, 1, Ogre::PF_BYTE_RGBA, picture.rgba.data());
        window->copyContentsToMemory(Ogre::Box(0, 0, picture.width, picture.height), box,
                                     Ogre::RenderTarget::FB_BACK);
        return picture;
    }
    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    float Luminance(int x, int y) const {
        const std::uint8_t* p = At(x, y);
        return (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f;
    }
};

// The box of the pixels of a region where two frames differ by more than a
// fifth of full scale in some channel. The scene's own motion between two
// frames at one frame-clock time (the stars' twinkling) changes a few pixels
// elsewhere.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    int count = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool Overlaps(const Ogre::Vector4& box) const {
        return count > 0 && right >= box.x && left < box.x + box.z && bottom >= box.y && top < box.y + box.w;
    }
};

Ink Difference(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])) <= 51) continue;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
                break;
            }
    return ink;
}

std::string Describe(const Ink& ink) {
    return std::to_string(ink.Width()) + " x " + std::to_string(ink.Height()) + " at (" + std::to_string(ink.left) +
           ", " + std::to_string(ink.top) + "), " + std::to_string(ink.count) + " pixels";
}

class ScreenTexts : public app_tests::RunningApp<app_tests::WallpaperTestApp> {
protected:
    ScreenTexts() : RunningApp({{"*A", "1920x1080+0+0", "screen"}}) {}

    // Frames 100 ms apart until the start-up fader is over.
    void PastTheFader() {
        while (m_Milliseconds < 3500) FrameAt(m_Milliseconds + 100);
    }
    Ogre::RenderWindow* Window() { return m_App->Earth().GetMainRenderWindow(); }
    // A text is told by the difference it makes to a still picture. What
    // changes between two frames at one frame-clock time goes: the stars
    // twinkle from frame to frame, and the names and grid captions fade in
    // and out on the wall clock, which runs on between two frames of a busy
    // machine. Whatever else fades there has faded once two frames in a row
    // are alike in the region.
    void HoldStill(int x0, int y0, int x1, int y1) {
        if (const auto& sky = Inside(m_App->Earth()).StarrySky())
            if (Ogre::Entity* stars = sky->GetEarthModeStars()) stars->setVisible(false);
        m_App->Earth().SetGeoNames(false);
        m_App->Earth().SetEarthGrid(false, false);
        FrameAt(m_Milliseconds);
        Picture last = Picture::Of(Window());
        ASSERT_TRUE(testing_support::WaitUntil(
            [&] {
                FrameAt(m_Milliseconds);
                Picture next = Picture::Of(Window());
                const bool still = Difference(next, last, x0, y0, x1, y1).count == 0;
                last = std::move(next);
                return still;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(0)))
            << "the picture comes to rest";
    }
    LRESULT Send(UINT message, WPARAM wParam) {
        const HWND window = Inside(*m_App).Monitors()[Inside(*m_App).CurMonitor()].hWnd;
        return m_App->HandleMessage(window, message, wParam, 0);
    }
};

// Enter, as the user presses it: the caption shows whole, in the top right
// corner, beside the close button rather than under it, and as tall as the
// font draws it.
TEST_F(ScreenTexts, TheInteractiveModeCaptionShowsWholeBesideTheCloseButton) {
    app_tests::WallpaperTestApp& app = Start({});
    PastTheFader();
    Send(platform::WM_KEYDOWN, kEnter);
    Send(platform::WM_KEYUP, kEnter);
    for (int i = 0; i < 20 && !Inside(app.Earth()).InteractiveMode(); ++i) FrameAt(m_Milliseconds + 100);
    ASSERT_TRUE(Inside(app.Earth()).InteractiveMode());

    // The same frame with and without the caption (a transparent caption is
    // not drawn): the difference is the caption.
    FrameAt(m_Milliseconds + 100);
    HoldStill(kWidth / 2, 0, kWidth, kHeight / 4);
    if (HasFatalFailure()) return;
    TuningControl& tuning = app.Earth().GetMainTuning();
    const float alpha = tuning.GetParameter("Help.Text.Color.a", 1.0f).m_Value;
    const Picture with = Picture::Of(Window());
    tuning.SetParameter("Help.Text.Color.a", 0.0f);
    FrameAt(m_Milliseconds);
    const Picture without = Picture::Of(Window());
    tuning.SetParameter("Help.Text.Color.a", alpha);

    const Ink caption = Difference(with, without, kWidth / 2, 0, kWidth, kHeight / 4);
    SCOPED_TRACE(Describe(caption));
    ASSERT_GT(caption.count, 100);
    // Whole: clear of every edge, in the top right corner.
    EXPECT_GT(caption.top, 0);
    EXPECT_LT(caption.right, kWidth - 1);
    EXPECT_GT(caption.left, kWidth / 2);
    EXPECT_LT(caption.bottom, kHeight / 4 - 1);
    // "Interactive mode" has no descenders: the ink is the height of a capital
    // with its outline, at least as tall as the font's capitals at scale 1.
    const TextureFont::Glyph& capital = app.MonitorTexts().front()->GetFont()->GetGlyph(L'I');
    EXPECT_GE(caption.Height(), static_cast<int>(capital.height) - 2);
    EXPECT_FALSE(caption.Overlaps(app.CloseButton().Bounds(kWidth, kHeight)));
}

// Over a bright ground (a desert by day, the ice) the caption of the
// interactive mode still reads: its letters are set in a dark shade wider
// than their strokes, and the places' names keep out of it.
TEST_F(ScreenTexts, TheInteractiveModeCaptionReadsOverABrightGroundAndNamesKeepOutOfIt) {
    app_tests::WallpaperTestApp& app = Start({});
    PastTheFader();
    Send(platform::WM_KEYDOWN, kEnter);
    Send(platform::WM_KEYUP, kEnter);
    for (int i = 0; i < 20 && !Inside(app.Earth()).InteractiveMode(); ++i) FrameAt(m_Milliseconds + 100);
    ASSERT_TRUE(Inside(app.Earth()).InteractiveMode());

    // A sandy ground all over the view: the main view draws only the first
    // monitor's screen texts, over a background of the sand's colour. (The
    // globe itself reaches into the top right corner of a 16:9 view, lit or
    // dark with the time of day the test runs at.)
    Ogre::Viewport* viewport = Window()->getViewport(0);
    const std::uint32_t sceneMask = viewport->getVisibilityMask();
    viewport->setVisibilityMask(2u);
    const Ogre::ColourValue sand(0.86f, 0.76f, 0.56f);
    viewport->setBackgroundColour(sand);
    FrameAt(m_Milliseconds + 100);
    HoldStill(kWidth / 2, 0, kWidth, kHeight / 4);
    if (HasFatalFailure()) return;

    // The caption measured in a still picture: what grew lighter than the
    // sand is its letters; right round them, within two pixels, the sand is
    // darkened: on the mean to less than two fifths of its brightness, where
    // the letters' own thin outline alone leaves much of it as it was.
    TuningControl& tuning = app.Earth().GetMainTuning();
    const float alpha = tuning.GetParameter("Help.Text.Color.a", 1.0f).m_Value;
    const Picture with = Picture::Of(Window());
    tuning.SetParameter("Help.Text.Color.a", 0.0f);
    FrameAt(m_Milliseconds);
    const Picture without = Picture::Of(Window());
    tuning.SetParameter("Help.Text.Color.a", alpha);
    viewport->setVisibilityMask(sceneMask);
    FrameAt(m_Milliseconds);

    const Ink caption = Difference(with, without, kWidth / 2, 0, kWidth, kHeight / 4);
    const auto isLetter = [&](int x, int y) { return with.Luminance(x, y) > without.Luminance(x, y) + 0.08f; };
    int letters = 0, around = 0;
    double darkened = 0.0;
    for (int y = std::max(2, caption.top); y <= std::min(kHeight - 3, caption.bottom); ++y)
        for (int x = std::max(2, caption.left); x <= std::min(kWidth - 3, caption.right); ++x) {
            if (isLetter(x, y)) {
                ++letters;
                continue;
            }
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) near = isLetter(x + dx, y + dy);
            const float ground = without.Luminance(x, y);
            if (!near || ground <= 0.0f) continue;
            ++around;
            darkened += with.Luminance(x, y) / ground;
        }
    SCOPED_TRACE(Describe(caption));
    ASSERT_GT(caption.count, 100);
    EXPECT_GT(letters, 100);
    ASSERT_GT(around, 0);
    EXPECT_LT(darkened / around, 0.4) << letters << " pixels of letters; right round them the sand keeps "
                                      << darkened / around << " of its brightness on the mean";

    // The places' names keep out of the caption with its shade.
    const Ogre::Vector4 keepOut = Inside(app.Earth()).CaptionKeepOut();
    EXPECT_LE(keepOut.x, caption.left);
    EXPECT_LE(keepOut.y, caption.top);
    EXPECT_GE(keepOut.x + keepOut.z, caption.right + 1);
    EXPECT_GE(keepOut.y + keepOut.w, caption.bottom + 1);
    // And the area is free again once the mode ends.
    app.Earth().ToggleInteractiveMode();
    FrameAt(m_Milliseconds + 100);
    ASSERT_FALSE(Inside(app.Earth()).InteractiveMode());
    EXPECT_EQ(Inside(app.Earth()).CaptionKeepOut(), Ogre::Vector4::ZERO);
}

// "Loading..." before a map switch: at the monitor's centre, and as tall as
// the letters of a text one reads from across the room.
TEST_F(ScreenTexts, TheLoadingTextIsReadableAtTheMonitorsCentre) {
    app_tests::WallpaperTestApp& app = Start({});
    PastTheFader();
    const int x0 = kWidth / 2 - 40, y0 = kHeight / 2 - 40, x1 = kWidth / 2 + 400, y1 = kHeight / 2 + 120;
    HoldStill(x0, y0, x1, y1);
    if (HasFatalFailure()) return;
    const Picture without = Picture::Of(Window());
    app.ShowLoadingText();
    FrameAt(m_Milliseconds);
    const Picture with = Picture::Of(Window());

    const Ink text = Difference(with, without, x0, y0, x1, y1);
    SCOPED_TRACE(Describe(text));
    ASSERT_GT(text.count, 100);
    EXPECT_NEAR(text.left, kWidth / 2, 8);
    EXPECT_NEAR(text.top, kHeight / 2, 12);
    // From the top of the "L" to the bottom of the "g".
    EXPECT_GE(text.Height(), 24);
    EXPECT_LT(text.Height(), 80);
}

// The balloon's black text on its light body: thin strokes of the font's
// own weight, not thickened or smeared by a halo around them.
TEST_F(ScreenTexts, TheBalloonsTextIsDrawnInTheFontsOwnStrokes) {
    app_tests::WallpaperTestApp& app = Start({});
    PastTheFader();
    CInfoPopup* popup = app.Earth().GetInfoPopup();
    ASSERT_NE(popup, nullptr);
    Ogre::Camera* camera = app.Earth().GetMainCamera();
    ASSERT_NE(camera, nullptr);
    // A point in front of the camera, below the middle of the view, so that
    // the balloon above it lies whole on the screen.
    const Ogre::Ray ray = camera->getCameraToViewportRay(0.5f, 0.6f);
    const Ogre::Vector3 point = ray.getPoint(100.0f);
    popup->ShowText(L"lll lll", Ogre::ColourValue(1.0f, 0.82f, 0.25f), false, point);
    FrameAt(m_Milliseconds + 100);
    FrameAt(m_Milliseconds + 100);
    const Picture frame = Picture::Of(Window());

    // The text's band inside the body: its lines start 15 pixels right of
    // the body's left edge and 12 below its top.
    const Ogre::OverlayContainer* body = popup->GetBody();
    const int left = static_cast<int>(std::lround(body->getLeft())), top = static_cast<int>(std::lround(body->getTop()));
    const int lineHeight = popup->GetText()->GetFont()->GetLineHeight();
    const int textWidth = static_cast<int>(popup->GetText()->GetTextWidth(1.0f, L"lll lll"));
    ASSERT_GT(left, 0);
    ASSERT_GT(top, 0);
    const float paper = frame.Luminance(left + 6, top + 12 + lineHeight / 2);
    ASSERT_GT(paper, 0.4f) << "the body is light";

    // Along every row of the band: the dark runs are the strokes.
    int longestRun = 0, inkPixels = 0;
    for (int y = top + 12; y < top + 12 + lineHeight; ++y) {
        int run = 0;
        for (int x = left + 10; x < left + 20 + textWidth; ++x) {
            if (frame.Luminance(x, y) < paper * 0.5f) {
                ++run;
                ++inkPixels;
                longestRun = std::max(longestRun, run);
            } else {
                run = 0;
            }
        }
    }
    EXPECT_GT(inkPixels, 20) << "the text shows";
    // An "l" of the font is under two pixels wide.
    EXPECT_LE(longestRun, 3);
}

}  // namespace
