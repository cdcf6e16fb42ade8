// The engine's application object started for real on a private virtual X
// server with fake monitors: the settings it hands to the engine and the
// scene, the per-monitor texts and their masks, the start-up fader and the
// per-frame step, read back from rendered pixels.
#include <OgreLogManager.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreEntity.h>
#include <OgreViewport.h>

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "Engine/DeviceInfo.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Engine/FrameClock.h"
#include "Engine/TextureText.h"
#include "ObjectsDB/ObjectsDB.h"
#include "desktop/RegistryUtils.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/app/SplashScreen.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/Fader.h"
#include "platform/SystemTime.h"
#include "platform/Window.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;


namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

using TestApp = app_tests::WallpaperTestApp;

// A text shows as hundreds of changed pixels; the scene's own motion between
// two frames at one frame-clock time changes a handful at most.
constexpr int kStrayPixels = 20;

// Counts of pixels of a window's last frame, from its back buffer.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    static Picture Of(Ogre::RenderWindow* window) {
        Picture picture;
        picture.width = window->getWidth();
        picture.height = window->getHeight();
        picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        Ogre::PixelBox box(picture.width, picture.height, 1, Ogre::PF_BYTE_RGBA, picture.rgba.data());
        window->copyContentsToMemory(Ogre::Box(0, 0, picture.width, picture.height), box,
                                     Ogre::RenderTarget::FB_BACK);
        return picture;
    }
    const std::uint8_t* At(unsigned x, unsigned y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    // Pixels of the column range [x0, x1) whose colour differs from the other
    // picture's by more than a third of full scale in some channel.
    int Differences(const Picture& other, unsigned x0, unsigned x1) const {
        int count = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(At(x, y)[c]) - int(other.At(x, y)[c])) > 85) {
                        ++count;
                        break;
                    }
        return count;
    }
};

class WallpaperApp : public app_tests::RunningApp<TestApp> {
protected:
    WallpaperApp() : RunningApp({{"*A", "640x480+0+0", "screen"}, {"B", "640x480+640+0"}, {"C", "640x480+0+480"}}) {}

    // Frames 100 ms apart up to that time (the frame clock takes longer
    // steps for stalls).
    void RunTo(std::uint32_t milliseconds) {
        while (m_Milliseconds + 100 <= milliseconds) FrameAt(m_Milliseconds + 100);
    }

    Ogre::RenderWindow* MainWindow() { return m_App->Earth().GetMainRenderWindow(); }
};

// ---- settings handed to the engine and the scene ----------------------------

TEST_F(WallpaperApp, MapTypeNamesTheStartMapAndAnythingElseIsGeographical) {
    const struct {
        std::optional<unsigned> mapType;
        const char* mapId;
    } cases[] = {{4, "Languages"}, {2, "Political"}, {3, "Vegetation"}, {1, "Geographical"},
                 {0, "Geographical"}, {std::nullopt, "Geographical"}, {9, "Geographical"}};
    for (const auto& c : cases) {
        TestApp app("");
        // The settings tree is read at Create: a new object has none.
        if (c.mapType) app.WriteBackSetting(L"MapType", *c.mapType);
        const BaseApplication::Options options = app.BuildEngineOptions();
        EXPECT_EQ(options.at("MapID"), c.mapId) << (c.mapType ? int(*c.mapType) : -1);
        EXPECT_EQ(options.at("values.txt"), "values.txt");
        EXPECT_EQ(options.at("ShaderWaterEnabled"), "True");
        EXPECT_EQ(options.at("Language"), "en");
    }
}

TEST_F(WallpaperApp, StoredTextureQualityIsTheSceneStartQuality) {
    for (const auto& [stored, shrink] : {std::pair{0u, "True"}, std::pair{1u, "False"}}) {
        TestApp app("");
        app.WriteBackSetting(L"HighQualityTextures", stored);
        EXPECT_EQ(app.BuildEngineOptions().at("ShrinkTextures"), shrink) << stored;
    }
}

TEST_F(WallpaperApp, BrightnessAndRotationSettingsGiveTheirFactors) {
    TestApp& app = Start({});
    const struct {
        unsigned brightness;
        float factor, flares;
    } brightness[] = {{0, 0.5f, 1.0f}, {50, 1.0f, 1.3f}, {100, 1.5f, 1.6f}};
    for (const auto& c : brightness) {
        app.WriteBackSetting(L"LensFlaresBrightness", c.brightness);
        app.ApplySettings();
        EXPECT_FLOAT_EQ(app.LensFlaresBrightness(), c.factor) << c.brightness;
        EXPECT_NEAR(CSun::LensFlaresBrightness(app.LensFlaresBrightness()), c.flares, 1e-6f);
    }

    // The globe's automatic view turns at the rotation speed, both clocks.
    CEarthCameraManager* cameras = Inside(app.Earth()).CameraManager().get();
    ASSERT_NE(cameras, nullptr);
    auto* autoview = dynamic_cast<CEarthAutoviewCamera*>(cameras->GetCamera(EarthCameraType::AutoView));
    ASSERT_NE(autoview, nullptr);
    for (const auto& [setting, speed] : {std::pair{0u, 0.15f}, std::pair{100u, 1.2f}, std::pair{50u, 0.675f}}) {
        app.WriteBackSetting(L"RotationSpeed", setting);
        app.ApplySettings();
        EXPECT_NEAR(app.RotationSpeed(), speed, 1e-6f) << setting;
        EXPECT_NEAR(autoview->GetOrbitClock().GetSpeed(), speed, 1e-6f) << setting;
        EXPECT_NEAR(autoview->GetChangeClock().GetSpeed(), speed, 1e-6f) << setting;
    }
}

// Numbers at the ends of the int range in the settings store start the scene
// as the defaults do (they once washed the picture out): the font scale, the
// flare brightness, the rotation speed, the music volume, the antialiasing
// and the map.
TEST_F(WallpaperApp, StoredNumbersAtTheEndsOfTheIntRangeStartLikeTheDefaults) {
    const std::wstring key = TestApp("").SettingsKeyPath();
    const std::pair<const wchar_t*, const wchar_t*> stored[] = {
        {L"FontScaling", L"2: 2147483647"},   {L"LensFlaresBrightness", L"2: -2147483648"},
        {L"RotationSpeed", L"2: 2147483647"}, {L"MusicVolumePercentage", L"2: -2147483648"},
        {L"Antialiasing", L"2: 2147483647"},  {L"MapType", L"2: -2147483648"},
    };
    for (const auto& [name, line] : stored)
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), name, line, true), S_OK);
    TestApp& app = Start({});
    EXPECT_FLOAT_EQ(app.FontScaling(), 0.5f);
    EXPECT_FLOAT_EQ(app.LensFlaresBrightness(), 1.0f);
    EXPECT_NEAR(app.RotationSpeed(), 0.675f, 1e-6f);
    EXPECT_EQ(app.RememberedMusicVolume(), 100);
    EXPECT_EQ(app.Earth().m_nAntialiasing, 0);
    EXPECT_EQ(app.BuildEngineOptions().at("MapID"), "Geographical");
}

TEST_F(WallpaperApp, MaterialModeNeedsShaderModelFour) {
    const struct {
        std::uint32_t featureLevel;
        unsigned highQuality;
        int mode;
    } cases[] = {{DeviceInfo::kFeatureLevel9_3, 1, 1}, {DeviceInfo::kFeatureLevel11_0, 1, 3},
                 {DeviceInfo::kFeatureLevel10_0, 0, 2}};
    for (const auto& c : cases) {
        DeviceInfo::Record device;
        device.featureLevel = c.featureLevel;
        DeviceInfo::ScopedOverride override(device);
        TestApp& app = Start({{L"HighQualityGraphics", c.highQuality}, {L"DayNightEnabled", 1}});
        EXPECT_EQ(app.MaterialMode(), c.mode) << std::hex << c.featureLevel;
        m_App.reset();
    }
}

// ---- monitors, texts and masks -----------------------------------------------

TEST_F(WallpaperApp, EveryMonitorWindowGetsItsTextsWhileOnlyTheCurrentOneRenders) {
    TestApp& app = Start({{L"ShowBlackScreens", 1}, {L"EnableMultiMonitorMode", 0}});

    // Three monitor windows, one render window.
    ASSERT_EQ(app.Earth().m_WindowRecords.size(), 1u);
    EXPECT_EQ(app.Earth().m_WindowRecords[0].hWnd, Inside(app).Monitors()[Inside(app).CurMonitor()].hWnd);
    ASSERT_EQ(app.MonitorTexts().size(), 3u);
    ASSERT_NE(Inside(app.Earth()).ThemeFader(), nullptr);
    ASSERT_EQ(Inside(app.Earth()).ThemeFader()->GetCaptions().size(), 3u);
    EXPECT_EQ(Inside(app.Earth()).ThemeFader()->GetCaptionText(), L"Loading...");
    // "Loading..." from the centre of every monitor, seen on that monitor only.
    std::uint32_t mask = 2;
    for (const CFader::Caption& caption : Inside(app.Earth()).ThemeFader()->GetCaptions()) {
        EXPECT_FLOAT_EQ(caption.x, 320.0f);
        EXPECT_FLOAT_EQ(caption.y, 240.0f);
        EXPECT_FLOAT_EQ(caption.scale, 2.0f);  // the content's "LoadingText.scale"
        caption.text->AddText(0.0f, 0.0f, L"x", Ogre::ColourValue::White);
        caption.text->Update();
        ASSERT_NE(caption.text->GetEntity(), nullptr);
        EXPECT_EQ(caption.text->GetEntity()->getVisibilityFlags(), mask);
        EXPECT_EQ(caption.text->GetEntity()->getRenderQueueGroup(), 105);
        caption.text->Clear();
        mask <<= 1;
    }
    // The screen saver hides the pointer; the splash ended with the start-up.
    EXPECT_TRUE(app.CursorHidden());
    EXPECT_EQ(app.Splash()->m_strHelpName, "SplashScreen_help_en.png");
    EXPECT_EQ(MainWindow()->getVSyncInterval(), 3u);

    // The fader is over; a frame without texts, then one with a text for
    // every monitor, each in its own third of the picture.
    RunTo(4000);
    FrameAt(4100);
    const Picture plain = Picture::Of(MainWindow());
    const float thirds[] = {107.0f, 320.0f, 533.0f};
    int monitor = 0;
    app.AddTextToAllMonitors(0.5f, 0.5f, L"MMMM", Ogre::ColourValue(1, 0, 1, 1), 3.0f, [&](float w, float h) {
        EXPECT_FLOAT_EQ(w, 640.0f);
        EXPECT_FLOAT_EQ(h, 480.0f);
        return Ogre::Vector2(thirds[monitor++], 240.0f);
    });
    EXPECT_EQ(monitor, 3);
    FrameAt(4100);
    const Picture texts = Picture::Of(MainWindow());
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(app.MonitorTexts()[i]->GetEntity(), nullptr);
        EXPECT_EQ(app.MonitorTexts()[i]->GetEntity()->getVisibilityFlags(), 2u << i);
    }
    EXPECT_GT(texts.Differences(plain, 0, 213), 100) << "mask 2 shows on the main viewport";
    EXPECT_LT(texts.Differences(plain, 213, 426), kStrayPixels) << "mask 4 belongs to the other viewports";
    EXPECT_LT(texts.Differences(plain, 426, 640), kStrayPixels) << "mask 8 shows on no viewport";

    // The frame's texts are gone in the next frame.
    FrameAt(4100);
    EXPECT_LT(Picture::Of(MainWindow()).Differences(plain, 0, 640), kStrayPixels);
}

TEST_F(WallpaperApp, InTheMultiMonitorModeTheThirdMonitorsMaskShowsNowhere) {
    TestApp& app = Start({{L"EnableMultiMonitorMode", 1}});
    ASSERT_EQ(app.Earth().m_WindowRecords.size(), 3u);
    ASSERT_EQ(app.MonitorTexts().size(), 3u);
    RunTo(4000);
    std::vector<Picture> plain;
    for (const RenderWindowRecord& record : app.Earth().m_WindowRecords)
        plain.push_back(Picture::Of(record.pRenderWindow));
    const float thirds[] = {107.0f, 320.0f, 533.0f};
    int monitor = 0;
    app.AddTextToAllMonitors(0.5f, 0.5f, L"MMMM", Ogre::ColourValue(1, 0, 1, 1), 3.0f,
                             [&](float, float) { return Ogre::Vector2(thirds[monitor++], 240.0f); });
    FrameAt(4000);
    for (std::size_t w = 0; w < 3; ++w) {
        const Picture texts = Picture::Of(app.Earth().m_WindowRecords[w].pRenderWindow);
        const bool main = w == 0;
        EXPECT_EQ(texts.Differences(plain[w], 0, 213) > 100, main) << "window " << w;
        EXPECT_EQ(texts.Differences(plain[w], 213, 426) > 100, !main) << "window " << w;
        EXPECT_LT(texts.Differences(plain[w], 426, 640), kStrayPixels) << "window " << w;
    }
}

TEST_F(WallpaperApp, TheWallpaperKeepsItsPointerAndShowsNoHelpPicture) {
    TestApp& app = Start({}, "/w");
    ASSERT_TRUE(Inside(app).WallpaperMode());
    EXPECT_EQ(app.Splash()->m_strHelpName, "");
    EXPECT_EQ(app.Splash()->m_strLogoName, "SplashScreen.png");
    // Entering and leaving the interactive mode touches no pointer.
    Inside(app.Earth()).InteractiveMode() = true;
    FrameAt(1100);
    Inside(app.Earth()).InteractiveMode() = false;
    FrameAt(1200);
    EXPECT_TRUE(app.CursorHidden());
}

// ---- the start-up fader and the frame step -------------------------------------

TEST(RectFaderAlpha, FadesOutOverTwoSecondsAfterAnEmptyFadeIn) {
    EXPECT_FLOAT_EQ(RectFader::AlphaAt(0.0f, 0.0f, 2.0f), 1.0f);
    EXPECT_NEAR(RectFader::AlphaAt(1.0f, 0.0f, 2.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(RectFader::AlphaAt(1.999f, 0.0f, 2.0f), 0.0f, 1e-5f);
    EXPECT_LT(RectFader::AlphaAt(2.0f, 0.0f, 2.0f), 0.0f);
    // With a fade-in the alpha rises first.
    EXPECT_FLOAT_EQ(RectFader::AlphaAt(0.0f, 1.0f, 2.0f), 0.0f);
    EXPECT_NEAR(RectFader::AlphaAt(0.5f, 1.0f, 2.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(RectFader::AlphaAt(1.0f, 1.0f, 2.0f), 1.0f, 1e-6f);
}

TEST_F(WallpaperApp, TheFirstFrameIsDarkAndTheSceneShowsAfterTwoSeconds) {
    TestApp& app = Start({});
    ASSERT_NE(app.StartupFader(), nullptr);
    ASSERT_TRUE(app.StartupFader()->GetMaterial());
    // A red background where the scene has nothing to draw. The globe, its
    // clouds and names cover different parts of the picture from one start to
    // the next, so the brightest red across a grid of the picture is measured:
    // it is the background's (or a white cloud's) as the fader lets it through.
    app.Earth().GetMainViewport()->setBackgroundColour(Ogre::ColourValue::Red);
    // The sky boxes behind the globe would hide the background.
    Ogre::SceneManager* scene = app.Earth().GetSceneManager();
    for (const char* box : {"Space01", "Space02", "Space03", "Space_low01"})
        if (scene->hasEntity(box)) scene->getEntity(box)->setVisible(false);
    const auto brightestRed = [this] {
        const Picture picture = Picture::Of(MainWindow());
        int red = 0;
        for (int y = 1; y < 8; ++y)
            for (int x = 1; x < 8; ++x)
                red = std::max(red, int(picture.At(picture.width * x / 8, picture.height * y / 8)[0]));
        return red;
    };

    // The fader steps before the frame clock does: it sees the time of the
    // frame before.
    FrameAt(1000);
    EXPECT_FLOAT_EQ(app.StartupFader()->GetAlpha(), 1.0f);
    EXPECT_LT(brightestRed(), 30) << "the first frame is dark";
    RunTo(2000);
    FrameAt(2000);
    EXPECT_NEAR(app.StartupFader()->GetAlpha(), 0.5f, 1e-3f);
    EXPECT_NEAR(brightestRed(), 128, 20) << "half way";
    RunTo(3000);
    FrameAt(3000);
    EXPECT_FALSE(app.StartupFader()->IsShown());
    EXPECT_GT(brightestRed(), 200) << "after 2 s the scene shows";
}

TEST_F(WallpaperApp, InteractiveModeChangesSetTheFirstWindowsPresentationInterval) {
    TestApp& app = Start({{L"CameraLockEnabled", 1}});
    for (int round = 0; round < 3; ++round) {
        Inside(app.Earth()).InteractiveMode() = true;
        FrameAt(1000 + round * 200);
        EXPECT_EQ(MainWindow()->getVSyncInterval(), 1u) << round;
        EXPECT_FALSE(app.CursorHidden()) << round;
        Inside(app.Earth()).InteractiveMode() = false;
        FrameAt(1100 + round * 200);
        EXPECT_EQ(MainWindow()->getVSyncInterval(), 3u) << round;
        EXPECT_TRUE(app.CursorHidden()) << round;
    }
}

}  // namespace

// ---- the built program ----------------------------------------------------------

// The program's monitor on the private X server as RGB bytes; empty on failure.
std::vector<std::uint8_t> Screenshot() { return platform::ReadScreenImage(0, 0, 480, 360); }

// Pixels in the splash's dot colour, and the mean brightness of the screen.
struct ScreenState {
    int splashPixels = 0;
    double brightness = 0.0;
};

ScreenState Classify(const std::vector<std::uint8_t>& rgb) {
    ScreenState state;
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (std::abs(rgb[i] - 0xD0) < 24 && std::abs(rgb[i + 1] - 0xB2) < 24 && std::abs(rgb[i + 2] - 0x24) < 40)
            ++state.splashPixels;
        sum += rgb[i] + rgb[i + 1] + rgb[i + 2];
    }
    if (!rgb.empty()) state.brightness = sum / static_cast<double>(rgb.size());
    return state;
}

TEST_F(WallpaperApp, TheProgramShowsItsSplashThenTheScene) {
    // A small monitor: quick frames and quick screenshots.
    testing_support::SetFakeMonitors({{"*A", "480x360+0+0", "screen"}});
    TempDir state;
    ScopedEnv stateEnv("XDG_STATE_HOME", state.Path().string());
    // The GL driver's exit-time allocations are no leaks of the program.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ScopedEnv asanEnv("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");

    const std::string program = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";
    const pid_t pid = testing_support::StartProgram({program});
    ASSERT_GT(pid, 0);

    std::vector<ScreenState> states;
    bool splashSeen = false, unreadable = false;
    int status = 0;
    testing_support::WaitUntil(
        [&] {
            if (waitpid(pid, &status, WNOHANG) != 0) return true;
            const std::vector<std::uint8_t> screen = Screenshot();
            unreadable = screen.empty();
            if (unreadable) return true;
            const ScreenState now = Classify(screen);
            states.push_back(now);
            splashSeen = splashSeen || now.splashPixels > 5;
            // Well after the splash the picture holds: the scene has faded in.
            return splashSeen && now.splashPixels == 0 && states.size() > 8 &&
                   std::abs(states[states.size() - 2].brightness - now.brightness) < 0.05 && now.brightness > 1.0;
        },
        testing_support::kEngineStartTimeout, std::chrono::milliseconds(0));
    ASSERT_FALSE(unreadable) << "the screen could not be read";
    const bool running = waitpid(pid, &status, WNOHANG) == 0;
    EXPECT_TRUE(running) << "the program ended early";
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);

    std::string sequence;
    for (const ScreenState& each : states)
        sequence += std::to_string(each.splashPixels) + "/" + std::to_string(each.brightness) + " ";
    ASSERT_TRUE(splashSeen) << "no splash: " << sequence;
    // Then the scene in place of the splash. (Screenshots of a busy virtual
    // server come too far apart to time the 2 s fade; the fade is checked
    // frame by frame on the frame clock above.)
    EXPECT_EQ(states.back().splashPixels, 0) << sequence;
    EXPECT_GT(states.back().brightness, 1.0) << "no scene: " << sequence;
}
