// The application's mouse, clicks and on-screen controls, on the sample
// content on a private virtual X server: the window messages as the window
// procedure hands them over, the click workers on a short double-click time,
// the controls' actions and the settings they write back, and one click on a
// control made with real input through xdotool.
#include <OgreCamera.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreRenderWindow.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "Engine/DeviceInfo.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Engine/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/atmosphere/Currents.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/camera/StarrySkyCamera.h"
#include "Project/ui/InfoPopup.h"
#include "Project/ui/OverlayCompass.h"
#include "Project/earth/EarthMap.h"
#include "Project/grid/EarthGrid.h"
#include "desktop/LiveSettingsProtocol.h"
#include "desktop/RegistryUtils.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/SystemTime.h"
#include "platform/Window.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;


namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1200x24"));

constexpr WPARAM kEnter = 0x0D;
constexpr WPARAM kEscape = 0x1B;

using TestApp = app_tests::WallpaperTestApp;

class WallpaperInput : public app_tests::RunningApp<TestApp> {
protected:
    void SetUp() override {
        // Clicks wait 50 ms here.
        platform::OverrideDoubleClickTime(100);
        RunningApp::SetUp();
    }
    void TearDown() override {
        RunningApp::TearDown();
        platform::OverrideDoubleClickTime(-1);
    }

    TestApp& Start(const std::map<std::wstring, unsigned>& settings) {
        RunningApp::Start(settings);
        // A close request is counted, not carried out.
        m_App->holdCloses = true;
        EXPECT_EQ(m_App->HalfDoubleClickTime(), 50u);
        return *m_App;
    }

    // Into the interactive mode as the screen fader's end makes it, and a
    // frame that shows the controls.
    void EnterInteractiveMode() {
        m_App->Earth().ToggleInteractiveMode();
        Frame();
        ASSERT_TRUE(Inside(m_App->Earth()).InteractiveMode());
    }

    void Frame(std::uint32_t step = 100) {
        m_Milliseconds += step;
        m_App->RenderFrame();
    }
    // Moves the frame clock on without drawing.
    void Wait(float seconds) {
        m_Milliseconds += static_cast<std::uint32_t>(seconds * 1000.0f);
        GetFrameClock()->Step();
    }

    HWND Window() { return Inside(*m_App).Monitors()[Inside(*m_App).CurMonitor()].hWnd; }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
        return m_App->HandleMessage(Window(), message, wParam, lParam);
    }
    void Mouse(UINT message, int x, int y, WPARAM flags = 0) { Send(message, flags, MakeLParam(x, y)); }

    // The centre of a control on the 640 x 480 monitor.
    static std::pair<int, int> Centre(const COverlayButton& control) {
        const float w = 640.0f, h = 480.0f;
        return {static_cast<int>(w * control.m_AnchorX + h * control.m_OffsetX),
                static_cast<int>(h * (control.m_AnchorY + control.m_OffsetY))};
    }
    // Over the control, press, release.
    void ClickOn(const COverlayButton& control) {
        const auto [x, y] = Centre(control);
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }

    // A stored setting, once the write-backs handed over so far are done.
    std::wstring Registry(const wchar_t* name) {
        EXPECT_TRUE(m_App->WaitForSettingWrites(std::chrono::seconds(30)));
        std::wstring value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_App->SettingsKeyPath().c_str(), name, value, Is64BitWindows());
        return value;
    }

    EarthMapType MapType() {
        return Inside(m_App->Earth()).EarthMap() ? Inside(m_App->Earth()).EarthMap()->m_MapType : EarthMapType::None;
    }

    // Waits (at most 30 s) until every click worker has ended.
    bool WorkersDone() {
        return testing_support::WaitUntil([&] { return m_App->ClickWorkersDone(); }, std::chrono::seconds(30));
    }
};

// ---- clicks on the globe ---------------------------------------------------------

TEST(ClickPixel, MapsTheWindowPointIntoTheCurrentMonitorsView) {
    const struct {
        int x, y, vw, vh;
        unsigned width, height;
        unsigned px, py;
    } cases[] = {
        {100, 120, 640, 480, 640, 480, 100, 120},  // the monitor's own view
        {50, 60, 320, 240, 640, 480, 100, 120},    // a view half the size
        {400, 100, 800, 480, 640, 480, 320, 100},  // a wider view: its middle is the monitor's middle
        {480, 100, 800, 480, 640, 480, 400, 100},
        {321, 10, 641, 480, 640, 480, 320, 10},    // the middle of an odd width is a whole pixel
    };
    for (const auto& c : cases) {
        const auto [px, py] = CEarthWallpaperApplication::ClickPixel(c.x, c.y, c.vw, c.vh, c.width, c.height);
        EXPECT_EQ(px, c.px) << c.x << "," << c.y << " in " << c.vw << "x" << c.vh;
        EXPECT_EQ(py, c.py) << c.x << "," << c.y << " in " << c.vw << "x" << c.vh;
    }
    // Left of a wide view the pixel wraps and picks nothing.
    EXPECT_EQ(CEarthWallpaperApplication::ClickPixel(0, 0, 800, 480, 640, 480).first, static_cast<unsigned>(-80));
}

TEST_F(WallpaperInput, ClickSeriesPickOnceOrReturnTheZoomOnce) {
    TestApp& app = Start({});
    EnterInteractiveMode();
    CEarth& earth = app.Earth();
    const auto reset = [&] {
        Inside(earth).LastPickX() = Inside(earth).LastPickY() = -1.0f;
        Inside(earth).ScaleReturnState() = 0;
    };
    // The clicks of a series arrive before any worker may look (the test
    // holds the click mutex as a quick user's clicks would).
    const auto series = [&](int clicks) {
        reset();
        {
            std::lock_guard<std::recursive_mutex> lock(app.ClickMutex());
            for (int i = 0; i < clicks; ++i) app.OnClick(Window(), MakeLParam(100, 120));
            EXPECT_EQ(app.ClickCount(), std::min(clicks, 3)) << clicks;
            EXPECT_LE(app.ClickWorkerCount(), 3u);
        }
        EXPECT_TRUE(WorkersDone());
        EXPECT_EQ(app.ClickCount(), 0) << clicks;
    };

    series(1);
    EXPECT_FLOAT_EQ(Inside(earth).LastPickX(), 100.0f) << "a single click picks";
    EXPECT_FLOAT_EQ(Inside(earth).LastPickY(), 120.0f);
    EXPECT_EQ(Inside(earth).ScaleReturnState(), 0);

    for (const int clicks : {2, 3, 4}) {
        series(clicks);
        EXPECT_FLOAT_EQ(Inside(earth).LastPickX(), -1.0f) << clicks << " clicks do not pick";
        EXPECT_EQ(Inside(earth).ScaleReturnState(), 1) << clicks << " clicks return the zoom";
        // Only the last click of the series acted; the earlier ones were cancelled.
        EXPECT_TRUE(app.ClickCancelled(0));
        EXPECT_EQ(app.ClickCancelled(1), clicks == 2 ? false : true);
    }

    // After the action a click starts a new series: a pick.
    series(1);
    EXPECT_FLOAT_EQ(Inside(earth).LastPickX(), 100.0f);
}

TEST_F(WallpaperInput, ClosingWithAWaitingClickRunsNothingAndWaitsForNothing) {
    TestApp& app = Start({});
    EnterInteractiveMode();
    app.SetHalfDoubleClickTime(60000);
    Inside(app.Earth()).LastPickX() = -1.0f;
    app.OnClick(Window(), MakeLParam(100, 120));
    ASSERT_EQ(app.ClickWorkerCount(), 1u);

    const auto start = std::chrono::steady_clock::now();
    app.StopClickWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(app.ClickWorkerCount() == 0);
    EXPECT_FLOAT_EQ(Inside(app.Earth()).LastPickX(), -1.0f);
    // No click after the close starts a worker.
    app.OnClick(Window(), MakeLParam(100, 120));
    EXPECT_TRUE(app.ClickWorkerCount() == 0);

    // The same with the application simply destroyed: nothing outlives it.
    m_App.reset();
    delete CObjectsDB::getSingletonPtr();
    TestApp& again = Start({});
    EnterInteractiveMode();
    again.SetHalfDoubleClickTime(60000);
    again.OnClick(Window(), MakeLParam(100, 120));
    const auto destroyed = std::chrono::steady_clock::now();
    m_App.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroyed, std::chrono::seconds(10));
}

// ---- drags, the wheel and the keys ---------------------------------------------

TEST_F(WallpaperInput, ReleaseAfterADragEndsThePanWithInertiaOnlyRightAfterAMove) {
    TestApp& app = Start({});
    EnterInteractiveMode();
    auto& queue = Inside(app.Earth()).PanQueue();
    for (const auto& [pause, inertia] : {std::pair{0.2f, false}, std::pair{0.05f, true}, std::pair{0.0f, true}}) {
        queue.clear();
        Mouse(WM_MOUSEMOVE, 300, 200);
        Mouse(WM_LBUTTONDOWN, 300, 200, MK_LBUTTON);
        EXPECT_TRUE(app.LeftButton());
        Mouse(WM_MOUSEMOVE, 320, 210, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, 330, 215, MK_LBUTTON);
        // The drag follows the pointer's latest place only.
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_TRUE(queue.back().atScreenPoint);
        EXPECT_FLOAT_EQ(queue.back().dx, 330.0f / 640.0f);
        EXPECT_FLOAT_EQ(queue.back().dy, 215.0f / 480.0f);
        EXPECT_EQ(GetCapture(), Window());
        // The frame hands the place to the orbit camera, which grabs the globe there.
        Frame();
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(Inside(app.Earth()).OrbitCamera()->IsPanning());
        Mouse(WM_MOUSEMOVE, 332, 216, MK_LBUTTON);
        Wait(pause);
        Mouse(WM_LBUTTONUP, 332, 216);
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_TRUE(queue.back().isEnd);
        EXPECT_EQ(queue.back().keepInertia, inertia) << pause;
        EXPECT_FALSE(app.LeftButton());
        EXPECT_EQ(GetCapture(), 0u);
        Frame();
        EXPECT_FALSE(Inside(app.Earth()).OrbitCamera()->IsPanning());
    }
}

TEST_F(WallpaperInput, TheAutomaticViewIgnoresLeftDragsButRightDragsTurnOrDragByTheLock) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    // Interactive, yet the automatic view still drives the scene.
    Inside(earth).InteractiveMode() = true;
    ASSERT_TRUE(earth.GetCameraInput().IsAutoViewActive());
    Mouse(WM_LBUTTONDOWN, 300, 200, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 340, 220, MK_LBUTTON);
    EXPECT_TRUE(Inside(earth).PanQueue().empty());
    Mouse(WM_LBUTTONUP, 340, 220);
    Inside(earth).InteractiveMode() = false;
    Inside(earth).PanQueue().clear();

    EnterInteractiveMode();
    TuningControl& tuning = earth.GetMainTuning();
    const float turn = tuning.GetParameter("UI.MouseRotationSpeed", 0.01f).m_Value;
    const float drag = tuning.GetParameter("UI.MouseLockedRotationSpeed", 3.5f).m_Value;
    for (const bool locked : {false, true}) {
        earth.SetCameraLocked(locked, false);
        Inside(earth).PanQueue().clear();
        Inside(earth).RotationQueue().clear();
        Mouse(WM_MOUSEMOVE, 300, 200);
        Mouse(WM_RBUTTONDOWN, 300, 200, MK_RBUTTON);
        Mouse(WM_MOUSEMOVE, 290, 204, MK_RBUTTON);
        Mouse(WM_RBUTTONUP, 290, 204);
        if (!locked) {
            ASSERT_EQ(Inside(earth).RotationQueue().size(), 1u);
            EXPECT_FLOAT_EQ(Inside(earth).RotationQueue().back().a, 10.0f * turn);
            EXPECT_FLOAT_EQ(Inside(earth).RotationQueue().back().b, 0.5f);
            EXPECT_TRUE(Inside(earth).PanQueue().empty());
        } else {
            ASSERT_EQ(Inside(earth).PanQueue().size(), 1u);
            const float factor = Inside(earth).PanFactors()[CEarth::kPanFactor];
            EXPECT_FLOAT_EQ(Inside(earth).PanQueue().back().dx, 10.0f * drag * factor);
            EXPECT_FLOAT_EQ(Inside(earth).PanQueue().back().dy, -4.0f * drag * factor);
            EXPECT_TRUE(Inside(earth).RotationQueue().empty());
        }
        EXPECT_FALSE(app.RightButton());
    }
}

TEST_F(WallpaperInput, TheWheelZoomsOutsideTheInteractiveModeToo) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    // The orbit camera takes zoom steps; the mode stays off.
    Inside(earth).CameraManager()->SetCamera(EarthCameraType::Orbital);
    ASSERT_FALSE(Inside(earth).InteractiveMode());
    const float scale = Inside(earth).ZoomScale().load();
    for (const auto& [delta, step] : {std::pair{120, 0.096f}, std::pair{-120, -0.096f}}) {
        Inside(earth).ZoomQueue().clear();
        Send(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16, MakeLParam(10, 10));
        ASSERT_EQ(Inside(earth).ZoomQueue().size(), 1u);
        EXPECT_NEAR(Inside(earth).ZoomQueue().back() - scale, step, 1e-5f) << delta;
    }
}

TEST_F(WallpaperInput, EscapeClosesOnlyOutsideTheInteractiveModeAndEnterAsksForTheSwitch) {
    TestApp& app = Start({});
    Send(WM_KEYUP, kEscape);
    EXPECT_EQ(app.closes, 1) << "Escape ends the screen saver";

    EnterInteractiveMode();
    Send(WM_KEYDOWN, kEscape);
    Send(WM_KEYUP, kEscape);
    EXPECT_EQ(app.closes, 1) << "Escape leaves the interactive mode instead";
    EXPECT_TRUE(app.Earth().IsInteractiveSwitchPending());
    while (app.Earth().IsInteractiveSwitchPending()) Frame();
    EXPECT_FALSE(Inside(app.Earth()).InteractiveMode());

    // Enter asks for the switch once the program has run a moment.
    Send(WM_KEYDOWN, kEnter);
    Send(WM_KEYUP, kEnter);
    EXPECT_TRUE(Inside(app.Earth()).InteractiveSwitchRequest());
}

// ---- the on-screen controls ------------------------------------------------------

TEST_F(WallpaperInput, TheMapButtonSwitchesToTheLanguagesMapAndBackAndWritesItDown) {
    TestApp& app = Start({{L"MapType", 1}});
    EnterInteractiveMode();
    ASSERT_EQ(MapType(), EarthMapType::Geographical);
    ClickOn(app.MapButton());
    EXPECT_EQ(MapType(), EarthMapType::Languages);
    EXPECT_EQ(Registry(L"MapType"), L"2: 4");
    EXPECT_EQ(app.MapButton().m_Toggled, 1);
    ClickOn(app.MapButton());
    EXPECT_EQ(MapType(), EarthMapType::Geographical);
    EXPECT_EQ(Registry(L"MapType"), L"2: 1");
    EXPECT_EQ(app.GetSettingInt(L"MapType"), 1);

    for (const EarthMapType from : {EarthMapType::Political, EarthMapType::Vegetation}) {
        app.Earth().SetMapType(from);
        app.OnMapAction();
        EXPECT_EQ(MapType(), EarthMapType::Languages) << static_cast<int>(from);
        EXPECT_EQ(Registry(L"MapType"), L"2: 4");
    }
}

TEST_F(WallpaperInput, HoldingGridHidesWhatShowsAndReleasingRestoresExactlyThat) {
    TestApp& app = Start({});
    EnterInteractiveMode();
    CEarth& earth = app.Earth();
    ASSERT_NE(Inside(earth).EarthGrid(), nullptr);
    ASSERT_NE(Inside(earth).InfoPopup(), nullptr);
    struct Shown {
        bool names, grid, clouds, currents;
    };
    for (const auto& [names, grid, clouds, currents] :
         {Shown{true, true, true, false}, Shown{false, true, false, true}, Shown{true, false, true, true}}) {
        earth.SetGeoNames(names);
        earth.SetEarthGrid(grid, false);
        earth.SetClouds(clouds, false);
        earth.SetCurrents(currents);
        ASSERT_EQ(Inside(earth).Clouds() != nullptr, clouds);
        ASSERT_EQ(Inside(earth).Currents() != nullptr, currents);
        Inside(earth).InfoPopup()->ShowText(L"Nowhere", Ogre::ColourValue::Red, false, Ogre::Vector3(0, 0, 6000));
        ASSERT_TRUE(Inside(earth).InfoPopup()->IsVisible());

        const auto [x, y] = Centre(app.GridButton());
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        EXPECT_FALSE(Inside(earth).PlaceNames());
        EXPECT_FALSE(Inside(earth).EarthGrid()->IsVisible());
        EXPECT_FALSE(Inside(earth).InfoPopup()->IsVisible());
        EXPECT_EQ(Inside(earth).Clouds().get(), nullptr);
        EXPECT_EQ(Inside(earth).Currents().get(), nullptr);
        Mouse(WM_LBUTTONUP, x, y);
        EXPECT_EQ(Inside(earth).PlaceNames(), names);
        EXPECT_EQ(Inside(earth).EarthGrid()->IsVisible(), grid);
        EXPECT_EQ(Inside(earth).Clouds() != nullptr, clouds);
        EXPECT_EQ(Inside(earth).Currents() != nullptr, currents);
        if (currents) EXPECT_EQ(Inside(earth).Currents()->AreCaptionsVisible(), names);
        EXPECT_TRUE(Inside(earth).InfoPopup()->IsVisible());
    }
    // Without a balloon before, none after.
    Inside(earth).InfoPopup()->Hide();
    app.OnHideAction();
    app.OnRestoreAction();
    EXPECT_FALSE(Inside(earth).InfoPopup()->IsVisible());
}

// The sky theme takes the layers away and the theme after it brings them
// back, after the live setting that asked for it: the hide control follows
// the scene, not the setting.
TEST_F(WallpaperInput, AfterTheSkyThemeTheHideControlHidesAgain) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    const auto themeBecomes = [&](const char* theme) {
        for (int frame = 0; frame < 200 && Inside(earth).ThemeName() != theme; ++frame) Frame();
        Frame();
        return Inside(earth).ThemeName() == theme;
    };
    app.Send(kLiveThemeByIndex, 2);
    ASSERT_TRUE(themeBecomes("Lumbrae"));
    EXPECT_FALSE(app.GridButton().IsEnabled()) << "nothing to hide in the sky";
    app.Send(kLiveThemeByIndex, 0);
    ASSERT_TRUE(themeBecomes("Orbisle"));
    ASSERT_TRUE(Inside(earth).PlaceNames());
    EXPECT_TRUE(app.GridButton().IsEnabled());
    EXPECT_EQ(app.GridButton().GetElement()->getMaterialName(), "Grid");

    EnterInteractiveMode();
    const auto [x, y] = Centre(app.GridButton());
    Mouse(WM_MOUSEMOVE, x, y);
    Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    EXPECT_FALSE(Inside(earth).PlaceNames()) << "holding it hides the names";
    Mouse(WM_LBUTTONUP, x, y);
    EXPECT_TRUE(Inside(earth).PlaceNames());
}

// As a user meets it: the sky theme sent live, Enter for the interactive
// mode, the view unlocked with the lock control and twisted a quarter turn
// by a right drag, a balloon open on a body; then the globe's theme sent live. The
// balloon goes with the sky, and the hide control does not bring it back;
// the globe comes back over the place the sky was seen from, north up.
TEST_F(WallpaperInput, LeavingTheSkyClosesItsBalloonAndBringsTheGlobeBackNorthUp) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    CInfoPopup& popup = *Inside(earth).InfoPopup();
    const auto themeBecomes = [&](const char* theme) {
        for (int frame = 0; frame < 200 && Inside(earth).ThemeName() != theme; ++frame) Frame();
        Frame();
        return Inside(earth).ThemeName() == theme;
    };
    app.Send(kLiveThemeByIndex, 2);
    ASSERT_TRUE(themeBecomes("Lumbrae"));
    Send(WM_KEYDOWN, kEnter);
    Send(WM_KEYUP, kEnter);
    for (int frame = 0; frame < 200 && earth.IsInteractiveSwitchPending(); ++frame) Frame();
    ASSERT_TRUE(Inside(earth).InteractiveMode());
    Frame();
    if (earth.IsCameraLocked()) ClickOn(app.LockButton());
    Frame();
    ASSERT_FALSE(earth.IsCameraLocked());

    // A right drag twists the unlocked view about its middle.
    Ogre::Camera* camera = Inside(earth).StarrySkyCamera()->GetCamera();
    ASSERT_NE(camera, nullptr);
    const Ogre::Vector3 up = camera->getDerivedUp();
    Mouse(WM_MOUSEMOVE, 400, 240);
    Mouse(WM_RBUTTONDOWN, 400, 240, MK_RBUTTON);
    Mouse(WM_MOUSEMOVE, 240, 240, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, 240, 240);
    for (int frame = 0; frame < 20; ++frame) Frame();
    ASSERT_LT(camera->getDerivedUp().dotProduct(up), 0.5f) << "the drag twists the view";

    // The balloon of a body in the middle of the view, as a click on one
    // opens it (the test content's sky has no bodies to click).
    popup.ShowText(L"Saturn", Ogre::ColourValue(0.9f, 0.8f, 0.5f), false,
                   camera->getDerivedPosition() + camera->getDerivedDirection() * 3.0e8f);
    Frame();
    ASSERT_TRUE(popup.IsVisible());
    const Ogre::Vector3 observer = camera->getDerivedPosition();

    app.Send(kLiveThemeByIndex, 0);
    ASSERT_TRUE(themeBecomes("Orbisle"));
    EXPECT_FALSE(popup.IsVisible()) << "the balloon of a body of the sky stays on the globe";
    const auto [gx, gy] = Centre(app.GridButton());
    Mouse(WM_MOUSEMOVE, gx, gy);
    Mouse(WM_LBUTTONDOWN, gx, gy, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, gx, gy);
    Frame();
    EXPECT_FALSE(popup.IsVisible()) << "the hide control brings it back";

    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::Orbital);
    Frame();
    // The place under the middle of the view is the one under the sky's
    // observer, wherever the tour had taken it.
    const Ogre::Ray middle = camera->getCameraToViewportRay(0.5f, 0.5f);
    const float radius = Inside(earth).StarrySkyCamera()->GetEarthRadius();
    const auto hit = Ogre::Math::intersects(middle, Ogre::Sphere(Ogre::Vector3::ZERO, radius), true);
    ASSERT_TRUE(hit.first) << "the globe under the middle of the view";
    const Ogre::Vector3 place = middle.getPoint(hit.second).normalisedCopy();
    EXPECT_GT(place.dotProduct(observer.normalisedCopy()), 0.9998f)
        << "over the place the sky was seen from: " << place << " against " << observer.normalisedCopy();
    const Ogre::Vector3 eye = camera->getDerivedPosition().normalisedCopy();
    // North, along the globe under the view, as the screen shows it.
    const Ogre::Vector3 ahead = camera->getDerivedDirection();
    Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - eye * eye.z;
    north -= ahead * north.dotProduct(ahead);
    ASSERT_GT(north.squaredLength(), 1e-6f);
    north.normalise();
    EXPECT_GT(north.dotProduct(camera->getDerivedUp()), 0.95f)
        << "north points " << north.dotProduct(camera->getDerivedRight()) << " right, "
        << north.dotProduct(camera->getDerivedUp()) << " up";
}

TEST_F(WallpaperInput, DayNightNeedsShaderModelFour) {
    for (const std::uint32_t level : {DeviceInfo::kFeatureLevel9_3, DeviceInfo::kFeatureLevel10_0}) {
        DeviceInfo::Record device;
        device.featureLevel = level;
        DeviceInfo::ScopedOverride override(device);
        TestApp& app = Start({{L"DayNightEnabled", 1}});
        const bool available = level >= DeviceInfo::kFeatureLevel10_0;
        EXPECT_EQ(app.DayNightButton().IsEnabled(), available);
        EXPECT_EQ(app.DayNightButton().GetElement()->getMaterialName(),
                  available ? "DayNight_toggled" : "DayNight_disabled");
        // The toggles' refresh keeps the disabled look.
        app.UpdateGuiToggles();
        EXPECT_EQ(app.DayNightButton().GetElement()->getMaterialName(),
                  available ? "DayNight_toggled" : "DayNight_disabled");
        if (available) {
            app.OnDayNightAction();
            EXPECT_EQ(Inside(app.Earth()).MaterialMode(), 1);
            EXPECT_EQ(Registry(L"DayNightEnabled"), L"2: 0");
            app.OnDayNightAction();
            EXPECT_EQ(Inside(app.Earth()).MaterialMode(), app.MaterialMode());
            EXPECT_EQ(Registry(L"DayNightEnabled"), L"2: 1");
        }
        m_App.reset();
        delete CObjectsDB::getSingletonPtr();
    }
}

TEST_F(WallpaperInput, TheCompassTurnsNorthExceptForTheFreeSkyView) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    ASSERT_EQ(Inside(earth).Compass().get(), app.Compass()) << "the scene uses the on-screen compass";
    const std::string theme = Inside(earth).ThemeName();
    const struct {
        const char* theme;
        bool locked, north;
    } cases[] = {{"Lumbrae", false, false}, {"Lumbrae", true, true}, {"Orbisle", false, true}};
    for (const auto& c : cases) {
        Inside(earth).ThemeName() = c.theme;
        earth.SetCameraLocked(c.locked, false);
        Inside(earth).NorthRequest() = false;
        app.OnNorthAction();
        EXPECT_EQ(Inside(earth).NorthRequest(), c.north) << c.theme << " locked " << c.locked;
    }
    Inside(earth).ThemeName() = theme;
}

TEST_F(WallpaperInput, ControlsScaleWithTheMonitorHeight) {
    testing_support::SetFakeMonitors({{"*A", "400x1080+0+0", "screen"}});
    TestApp& app = Start({});
    for (COverlayButton* control : app.PlacedControls()) {
        ASSERT_NE(control->GetElement(), nullptr);
        EXPECT_NEAR(control->GetElement()->getHeight() / 0.9f, control == &app.CloseButton() ? 48.0f : 64.0f,
                    1e-3f);
        // Hidden until the interactive mode starts.
        EXPECT_FALSE(control->GetOverlay()->isVisible());
    }
    ASSERT_NE(app.Compass()->GetArrow(), nullptr);
    EXPECT_NEAR(app.Compass()->GetArrow()->getHeight(), 64.0f * 0.9f, 1e-3f);
}

TEST_F(WallpaperInput, ALockClickKeepsItsValueWhenTheRegistryCannotBeWritten) {
    TestApp& app = Start({{L"CameraLockEnabled", 1}});
    EnterInteractiveMode();
    ASSERT_TRUE(app.Earth().IsCameraLocked());
    {
        // A registry root below a plain file cannot be written.
        const std::filesystem::path file = m_Data.Path() / "file";
        testing_support::WriteFile(file, "x");
        ScopedEnv unwritable("ORBISLE_REGISTRY_ROOT", (file / "registry").string());
        ClickOn(app.LockButton());
        EXPECT_TRUE(app.WaitForSettingWrites(std::chrono::seconds(30)));
    }
    EXPECT_FALSE(app.Earth().IsCameraLocked());
    EXPECT_EQ(app.GetSettingInt(L"CameraLockEnabled"), 0);
    EXPECT_EQ(Registry(L"CameraLockEnabled"), L"2: 1") << "the stored value stays as it was";
}

// Another program holds the settings store's lock (a dialog stopped in its
// write, say): a control's write-back waits for it behind the frames, which
// go on at their pace, and gives up after a few seconds with the reason and
// the setting in the log. The running program keeps the new value; the store
// keeps the old one, whole. Once the lock is free, write-backs land again.
TEST_F(WallpaperInput, AWriteBackToAStoreAnotherProgramHoldsNeverHoldsUpTheFrames) {
    using namespace std::chrono;
    TestApp& app = Start({{L"CameraLockEnabled", 1}, {L"MapType", 1}});
    EnterInteractiveMode();
    const std::filesystem::path store = platform::RegistryRoot() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const std::string before = testing_support::ReadFile(store);
    testing_support::ScopedLogCapture log;
    auto holder = std::make_unique<testing_support::ForeignLock>(store.string() + ".lock");
    ASSERT_TRUE(holder->Held());
    // Should a write-back wait on the frame loop, this lets it go on after a while.
    std::promise<void> finished;
    std::thread watchdog([lock = holder.get(), done = finished.get_future()] {
        if (done.wait_for(platform::kStoreLockWait + seconds(8)) == std::future_status::timeout) lock->Release();
    });

    // A write on the frame loop would hold the click up for the whole wait
    // for the lock; handed over, the click is done at once, and frames go on
    // while the writer waits.
    const auto start = steady_clock::now();
    ClickOn(app.LockButton());
    const auto click = steady_clock::now() - start;
    EXPECT_FALSE(app.Earth().IsCameraLocked());
    while (steady_clock::now() - start < platform::kStoreLockWait + seconds(1)) Frame();
    EXPECT_LT(click, platform::kStoreLockWait) << "the click waited for the store";
    EXPECT_TRUE(app.WaitForSettingWrites(seconds(30)));
    EXPECT_EQ(log.Count("Settings store not written: another program has held its lock file"), 1);
    EXPECT_EQ(log.Count("Settings not saved: CameraLockEnabled"), 1);
    EXPECT_EQ(app.GetSettingInt(L"CameraLockEnabled"), 0);
    EXPECT_EQ(testing_support::ReadFile(store), before) << "the store stays whole, as it was";

    finished.set_value();
    watchdog.join();
    holder->Release();
    ClickOn(app.MapButton());
    EXPECT_EQ(Registry(L"MapType"), L"2: 4");
    EXPECT_EQ(Registry(L"CameraLockEnabled"), L"2: 1") << "the value given up stays unwritten";
}

TEST_F(WallpaperInput, TogglesFollowTheScene) {
    TestApp& app = Start({});
    CEarth& earth = app.Earth();
    const struct {
        EarthMapType map;
        bool locked;
        int materialMode;
        bool names, grid;
        int mapToggled, lockToggled, dayNightToggled;
        bool gridEnabled;
    } cases[] = {
        {EarthMapType::Languages, true, 2, true, true, 1, 1, 1, true},
        {EarthMapType::Geographical, false, 1, false, true, 0, 0, 0, true},
        {EarthMapType::Political, true, 1, true, false, 0, 1, 0, true},
        {EarthMapType::Languages, false, 3, false, false, 1, 0, 1, false},
    };
    // Clouds and currents keep the grid button on too; these rows have none.
    earth.SetClouds(false, false);
    earth.SetCurrents(false);
    for (const auto& c : cases) {
        earth.SetMapType(c.map);
        earth.SetCameraLocked(c.locked, false);
        earth.SetMaterialMode(c.materialMode);
        earth.SetGeoNames(c.names);
        earth.SetEarthGrid(c.grid, false);
        app.UpdateGuiToggles();
        const std::string row = std::to_string(&c - cases);
        EXPECT_EQ(app.MapButton().m_Toggled, c.mapToggled) << row;
        EXPECT_EQ(app.LockButton().m_Toggled, c.lockToggled) << row;
        EXPECT_EQ(app.DayNightButton().m_Toggled, c.dayNightToggled) << row;
        EXPECT_EQ(app.GridButton().IsEnabled(), c.gridEnabled) << row;
        EXPECT_EQ(app.LockButton().GetElement()->getMaterialName(), c.lockToggled ? "Lock_toggled" : "Lock") << row;
        EXPECT_EQ(app.GridButton().GetElement()->getMaterialName(), c.gridEnabled ? "Grid" : "Grid_disabled") << row;
    }
}

TEST_F(WallpaperInput, TheCloseButtonAndTheBalloonPanelTakeTheirClicks) {
    TestApp& app = Start({});
    EnterInteractiveMode();
    ClickOn(app.CloseButton());
    EXPECT_TRUE(Inside(app.Earth()).InteractiveSwitchRequest());
    EXPECT_TRUE(app.ClickWorkerCount() == 0) << "the click stayed with the button";

    // A balloon placed off the monitor brings the view back to it.
    Inside(app.Earth()).PendingLookAt() = false;
    app.OnPopupPlaced(Ogre::Vector2(700.0f, 100.0f));
    EXPECT_TRUE(Inside(app.Earth()).PendingLookAt());
    Inside(app.Earth()).PendingLookAt() = false;
    app.OnPopupPlaced(Ogre::Vector2(600.0f, 100.0f));
    EXPECT_FALSE(Inside(app.Earth()).PendingLookAt());
}

// ---- real input --------------------------------------------------------------------

TEST_F(WallpaperInput, ARealClickOnLockTogglesItAndWritesItDown) {
    TestApp& app = Start({{L"CameraLockEnabled", 1}});
    EnterInteractiveMode();
    Frame();
    ASSERT_TRUE(app.Earth().IsCameraLocked());
    ASSERT_TRUE(app.LockButton().GetOverlay()->isVisible());
    const auto [x, y] = Centre(app.LockButton());
    // The window is at the desktop's origin.
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep",
                                           "0.2", "click", "1"}),
              0);
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            MSG message;
            while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(message);
            return !app.Earth().IsCameraLocked();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(app.LockButton().m_Toggled, 0);
    EXPECT_EQ(Registry(L"CameraLockEnabled"), L"2: 0");
    EXPECT_TRUE(app.ClickWorkerCount() == 0);
}

}  // namespace
