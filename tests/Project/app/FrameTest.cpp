#include "Project/app/D3DApplication.h"

#include <Ogre.h>
#include <OgreLogManager.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Desktop.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::FakeMonitor;
using testing_support::ScopedLogCapture;
using testing_support::SetFakeMonitors;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1920x1200x24"));

// ---- injected services ------------------------------------------------------

class FakeMonitorPower : public MonitorPower {
public:
    bool Available() override { return available; }
    std::optional<bool> IsOn() override { return available ? std::optional<bool>(on) : std::nullopt; }
    bool available = false;
    bool on = true;
};

class FakeUserIdle : public UserIdle {
public:
    std::optional<std::uint64_t> IdleMilliseconds() override { return idleMs; }
    bool ScreenSaverRunning() override {
        ++runningQueries;
        if (onRunningQuery) onRunningQuery();
        return running;
    }
    std::optional<std::uint64_t> idleMs = 0;
    bool running = false;
    int runningQueries = 0;
    std::function<void()> onRunningQuery;
};

class FakePolicy : public PowerPolicySource {
public:
    bool CurrentPolicy(PowerPolicy* out, int* error) override {
        if (policyError) {
            *error = policyError;
            return false;
        }
        *out = policy;
        return true;
    }
    bool AcLineStatus(unsigned* status, int* error) override {
        if (statusError) {
            *error = statusError;
            return false;
        }
        *status = acLine;
        return true;
    }
    PowerPolicy policy;
    int policyError = 0;
    unsigned acLine = 1;
    int statusError = 0;
};

class FakeSuspender : public Suspender {
public:
    bool Suspend(bool hibernate, int* error) override {
        calls.push_back({hibernate, now()});
        if (hibernate ? hibernateWorks : suspendWorks) return true;
        *error = 5;
        return false;
    }
    struct Call {
        bool hibernate;
        double atSeconds;
    };
    std::vector<Call> calls;
    bool suspendWorks = true, hibernateWorks = true;
    std::function<double()> now;
};

class FakeMonitors : public MonitorSource {
public:
    std::vector<MonitorDevice> Devices() override { return devices; }
    std::vector<MonitorDevice> devices;
};

class FakeAnalytics : public AnalyticsClient {
public:
    void SendScreenView(const std::string& name) override { hits.push_back("view:" + name); }
    void SendEvent(const std::string& name) override { hits.push_back("event:" + name); }
    std::vector<std::string> hits;
};

// ---- the test application ---------------------------------------------------

class TestApp : public CD3DApplication {
public:
    HRESULT InitDeviceObjects() override {
        ++initDevice;
        return onInitDevice ? onInitDevice() : initResult;
    }
    HRESULT RenderFrame() override {
        ++renders;
        return onRender ? onRender() : S_OK;
    }
    HRESULT ReleaseDeviceObjects() override {
        ++released;
        if (onRelease) onRelease();
        return S_OK;
    }
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER) notifications.push_back(wParam);
        seen.push_back(message);
        return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
    }
    void OnMonitorPowerChange(bool on) override { powerChanges.push_back(on); }
    void OnResumeFromSuspend() override { ++resumes; }
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    void ShowErrorMessage(const std::wstring& text, const std::wstring& caption) override {
        errors.push_back(caption + L": " + text);
    }
    void StartUsageReporting() override { ++usageStarts; }

    int initDevice = 0, renders = 0, released = 0, resumes = 0, usageStarts = 0;
    HRESULT initResult = S_OK;
    std::function<HRESULT()> onInitDevice, onRender;
    std::function<void()> onRelease;
    std::vector<WPARAM> notifications;
    std::vector<UINT> seen;
    std::vector<bool> powerChanges;
    std::vector<int> exitCodes;
    std::vector<std::wstring> errors;
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        suspender.now = [this] { return Seconds(); };
    }
    void TearDown() override {
        app.reset();
        SetFakeMonitors({});
    }

    double Seconds() const { return std::chrono::duration<double>(clock.Now()).count(); }

    // The application with the fake services; the real monitors unless a
    // fake list is given.
    TestApp& MakeApp(bool fakeMonitorList = false) {
        app = std::make_unique<TestApp>();
        FrameServices services;
        services.clock = &clock;
        services.sleep = [this](unsigned ms) {
            sleeps.push_back(ms);
            clock.Advance(std::chrono::milliseconds(ms));
            if (onSleep) onSleep();
        };
        if (fakeMonitorList) services.monitors = &monitors;
        services.monitorPower = &monitorPower;
        services.userIdle = &userIdle;
        services.powerPolicy = &policy;
        services.suspender = &suspender;
        app->SetFrameServices(services);
        return *app;
    }

    // Runs the main loop, failing the test instead of hanging.
    int RunWithDeadline() {
        auto* appPointer = app.get();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto previous = app->onRender;
        app->onRender = [appPointer, previous, deadline] {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "main loop did not end";
                appPointer->PostClose(appPointer->m_hWnd);
                return S_OK;
            }
            return previous ? previous() : S_OK;
        };
        return app->Run();
    }

    ManualClock clock;
    std::vector<unsigned> sleeps;
    std::function<void()> onSleep;
    FakeMonitorPower monitorPower;
    FakeUserIdle userIdle;
    FakePolicy policy;
    FakeSuspender suspender;
    FakeMonitors monitors;
    ScopedLogCapture logs{ScopedLogCapture::LogSource::OwnManager};
    std::unique_ptr<TestApp> app;
};

RECT WindowRect(HWND window) {
    RECT rect;
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
}

void ExpectRect(const RECT& rect, int left, int top, int right, int bottom, const std::string& what) {
    EXPECT_EQ(rect.left, left) << what;
    EXPECT_EQ(rect.top, top) << what;
    EXPECT_EQ(rect.right, right) << what;
    EXPECT_EQ(rect.bottom, bottom) << what;
}

// ---- OGRE drawing a colour into every monitor window ------------------------

class ColourWindows {
public:
    void Start() {
        m_Root = std::make_unique<Ogre::Root>("", "", "");
        m_Root->loadPlugin(std::string(ORBISLE_OGRE_PLUGIN_DIR) + "/RenderSystem_GL");
        m_Root->setRenderSystem(m_Root->getRenderSystemByName("OpenGL Rendering Subsystem"));
        m_Root->initialise(false);
        m_Scene = m_Root->createSceneManager();
    }
    void Add(HWND window, const Ogre::ColourValue& colour) {
        RECT rect;
        GetClientRect(window, &rect);
        Ogre::NameValuePairList params;
        params["externalWindowHandle"] = std::to_string(window);
        const std::string name = "window" + std::to_string(m_Windows.size());
        Ogre::RenderWindow* target =
            m_Root->createRenderWindow(name, static_cast<unsigned>(rect.right), static_cast<unsigned>(rect.bottom),
                                       false, &params);
        Ogre::Camera* camera = m_Scene->createCamera(name);
        m_Scene->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
        target->addViewport(camera)->setBackgroundColour(colour);
        m_Windows.push_back(target);
    }
    void Render() { m_Root->renderOneFrame(); }
    // Colour in the middle of a window's last frame, as 0xRRGGBB (the back
    // buffer, which llvmpipe keeps as it was drawn after the swap).
    std::uint32_t CentrePixel(std::size_t index) {
        Ogre::RenderWindow* target = m_Windows.at(index);
        const unsigned w = target->getWidth(), h = target->getHeight();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
        Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGBA, pixels.data());
        target->copyContentsToMemory(Ogre::Box(0, 0, w, h), box, Ogre::RenderTarget::FB_BACK);
        const std::size_t at = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
        return (static_cast<std::uint32_t>(pixels[at]) << 16) | (static_cast<std::uint32_t>(pixels[at + 1]) << 8) |
               pixels[at + 2];
    }
    void Stop() {
        // The first window holds the shared context: it goes last.
        for (auto it = m_Windows.rbegin(); it != m_Windows.rend(); ++it) m_Root->destroyRenderTarget(*it);
        m_Windows.clear();
        m_Root.reset();
    }

private:
    std::unique_ptr<Ogre::Root> m_Root;
    Ogre::SceneManager* m_Scene = nullptr;
    std::vector<Ogre::RenderWindow*> m_Windows;
};

// ---- windows per monitor ----------------------------------------------------

TEST_F(Frame, MultiMonitorModePutsAWindowOnEveryMonitorAndEachShowsItsFrame) {
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}, {"B", "640x360+0+480"}});
    TestApp& a = MakeApp();
    a.m_bMultiMonitorMode = 5;  // any non-zero value
    a.m_nCurMonitor = 2;        // multi-monitor mode starts on the first monitor
    const Ogre::ColourValue colours[] = {Ogre::ColourValue::Red, Ogre::ColourValue::Green, Ogre::ColourValue::Blue};
    const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF};
    ColourWindows ogre;
    std::vector<std::uint32_t> centres;
    a.onInitDevice = [&] {
        ogre.Start();
        for (std::uint32_t i = 0; i < a.m_nMonitorCount; ++i) ogre.Add(a.m_Monitors[i].hWnd, colours[i]);
        return S_OK;
    };
    a.onRender = [&] {
        ogre.Render();
        for (std::size_t i = 0; i < 3; ++i) centres.push_back(ogre.CentrePixel(i));
        a.PostClose(a.m_hWnd);
        return S_OK;
    };
    a.onRelease = [&] { ogre.Stop(); };

    ASSERT_EQ(a.Create(), S_OK);
    EXPECT_EQ(a.m_bMultiMonitorMode, 1u);
    EXPECT_EQ(a.m_nCurMonitor, 0u);
    ASSERT_EQ(a.m_nMonitorCount, 3u);
    EXPECT_EQ(logs.CountExact("Monitor 0 found. l: 0 r: 640 t: 0 b: 480 0 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 1 found. l: -640 r: 0 t: 0 b: 480 0 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 2 found. l: -640 r: 0 t: 480 b: 840 0 Hz"), 1);

    EXPECT_EQ(a.m_hWnd, a.m_Monitors[0].hWnd);
    ExpectRect(WindowRect(a.m_Monitors[0].hWnd), 0, 0, 640, 480, "primary");
    ExpectRect(WindowRect(a.m_Monitors[1].hWnd), -640, 0, 0, 480, "left");
    ExpectRect(WindowRect(a.m_Monitors[2].hWnd), -640, 480, 0, 840, "below");
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(GetWindowExStyle(a.m_Monitors[i].hWnd), WS_EX_TOPMOST) << i;
        EXPECT_EQ(GetWindowStyle(a.m_Monitors[i].hWnd) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE) << i;
        EXPECT_EQ(a.m_Monitors[i].fScale, 1.0f);
    }
    EXPECT_EQ(a.m_nRenderWidth, 0u) << "not windowed: the base frame leaves the render size";
    EXPECT_FLOAT_EQ(a.m_fViewportScaleX, 0.625f);
    EXPECT_FLOAT_EQ(a.m_fViewportScaleY, 0.625f);
    EXPECT_EQ(a.m_bRenderActive, 1u);
    EXPECT_EQ(a.m_bCreated, 1u);
    EXPECT_EQ(a.initDevice, 1);

    EXPECT_EQ(RunWithDeadline(), 0);
    ASSERT_EQ(centres.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(centres[i], expected[i]) << "window " << i;
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(logs.CountExact("FinalCleanup"), 1);
}

TEST_F(Frame, ScreenSaverWithoutBlackScreensCoversOnlyTheCurrentMonitor) {
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}});
    TestApp& a = MakeApp();
    a.m_nCurMonitor = 1;
    ASSERT_EQ(a.Create(), S_OK);
    EXPECT_EQ(a.m_Monitors[0].hWnd, 0u);
    ASSERT_NE(a.m_Monitors[1].hWnd, 0u);
    EXPECT_EQ(a.m_hWnd, a.m_Monitors[1].hWnd);
    ExpectRect(a.m_rcWindow, -640, 0, 0, 480, "main window");
    ExpectRect(a.m_rcClient, 0, 0, 640, 480, "client");
    EXPECT_EQ(a.m_dwWindowStyle, WS_POPUP | WS_VISIBLE);
}

TEST_F(Frame, WallpaperIsPlacedOnTheDesktopShiftedIntoItsCoordinates) {
    struct Case {
        std::uint32_t curMonitor;
        RECT record;   // in the parent's coordinates
        RECT desktop;  // where it is on the desktop
    } cases[] = {
        {1, {0, 0, 640, 480}, {-640, 0, 0, 480}},    // the monitor left of the primary
        {0, {640, 0, 1280, 480}, {0, 0, 640, 480}},  // the primary itself
    };
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}});
    for (const Case& c : cases) {
        TestApp& a = MakeApp();
        a.m_bWallpaperMode = true;
        a.m_nCurMonitor = c.curMonitor;
        a.m_bMultiMonitorMode = 1;  // ignored by the wallpaper
        a.m_bShowBlackScreens = 1;
        a.m_bUseDesktopRes = false;
        a.m_nModeWidth = 320;
        a.m_nModeHeight = 200;
        ASSERT_EQ(a.Create(), S_OK);
        EXPECT_TRUE(a.m_bCompositionEnabled);
        EXPECT_TRUE(a.m_bDesktopAttached);
        EXPECT_EQ(a.m_bMultiMonitorMode, 0u);
        EXPECT_EQ(a.m_bShowBlackScreens, 0u);
        EXPECT_TRUE(a.m_bUseDesktopRes);
        EXPECT_EQ(a.m_hDesktopParent, FindDesktopWindow());
        EXPECT_EQ(GetParent(a.m_hWnd), a.m_hDesktopParent);
        EXPECT_EQ(GetWindowStyle(a.m_hWnd), WS_CHILD | WS_VISIBLE);
        const MonitorInfo& record = a.m_Monitors[c.curMonitor];
        ExpectRect(record.rc, c.record.left, c.record.top, c.record.right, c.record.bottom, "record");
        ExpectRect(WindowRect(a.m_hWnd), c.desktop.left, c.desktop.top, c.desktop.right, c.desktop.bottom, "window");
        EXPECT_EQ(a.m_Monitors[1 - c.curMonitor].hWnd, 0u) << "no other window for the wallpaper";
        EXPECT_EQ(logs.CountExact("PM: current idle timeout: 0.000000\n"), 0) << "no screen-saver power set-up";

        // The wallpaper window ignores activation and hit tests.
        EXPECT_EQ(SendMessage(a.m_hWnd, WM_NCHITTEST, 0, 0), -1);
        EXPECT_EQ(SendMessage(a.m_hWnd, WM_MOUSEACTIVATE, 0, 0), 3);
        EXPECT_EQ(SendMessage(a.m_hWnd, WM_ERASEBKGND, 0, 0), 1);
        app.reset();
    }
}

TEST_F(Frame, CustomVideoModeShrinksTheWindowUnlessTheDesktopResolutionIsForced) {
    struct Case {
        bool multiMonitor;
        int width, height;
        float scale;
    } cases[] = {
        {false, 1280, 720, 720.0f / 1080.0f},
        {true, 1920, 1080, 1.0f},
    };
    SetFakeMonitors({{"*M", "1920x1080+0+0", "screen"}});
    for (const Case& c : cases) {
        TestApp& a = MakeApp();
        a.m_bUseDesktopRes = false;
        a.m_bMultiMonitorMode = c.multiMonitor;
        a.m_nModeWidth = 1280;
        a.m_nModeHeight = 720;
        ASSERT_EQ(a.Create(), S_OK);
        ExpectRect(WindowRect(a.m_hWnd), 0, 0, c.width, c.height, c.multiMonitor ? "multi" : "single");
        EXPECT_NEAR(a.m_Monitors[0].fScale, c.scale, 1e-4);
        EXPECT_FLOAT_EQ(a.m_fViewportScaleX, static_cast<float>(c.width) / 1024.0f);
        app.reset();
    }
}

TEST_F(Frame, EnumerationSkipsMirrorsAndDetachedDevicesAndStopsAtNine) {
    for (int i = 0; i < 12; ++i) {
        MonitorDevice d;
        d.attached = i != 1;
        d.mirror = i == 3;
        d.primary = i == 0;
        d.left = 100 * i;
        d.width = 100;
        d.height = 80;
        d.refreshHz = 60;
        monitors.devices.push_back(d);
    }
    TestApp& a = MakeApp(true);
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(a.m_nMonitorCount, 9u);
    const std::uint32_t devices[] = {0, 2, 4, 5, 6, 7, 8, 9, 10};
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(a.m_Monitors[i].nDevice, devices[i]) << i;
    EXPECT_EQ(logs.CountExact("Monitor 1 found. l: 200 r: 300 t: 0 b: 80 60 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 8 found. l: 1000 r: 1100 t: 0 b: 80 60 Hz"), 1);
    const std::vector<std::string> lines = logs.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Monitor ", 0) == 0; }),
              9);
}

TEST_F(Frame, ACurrentMonitorWithoutAMonitorFallsBackToTheFirstOne) {
    // The current monitor setting is a device number: device 0 is detached
    // and device 2 mirrors device 1.
    MonitorDevice detached, first, mirror;
    first.attached = first.primary = true;
    first.width = 200;
    first.height = 100;
    mirror = first;
    mirror.primary = false;
    mirror.mirror = true;
    monitors.devices = {detached, first, mirror};
    for (std::uint32_t setting : {0u, 2u}) {
        TestApp& a = MakeApp(true);
        a.m_nCurMonitor = setting;
        ASSERT_EQ(a.Create(), S_OK) << setting;
        EXPECT_EQ(a.m_nCurMonitor, 1u);
        EXPECT_EQ(a.m_hWnd, a.m_Monitors[0].hWnd);
        EXPECT_NE(a.m_hWnd, 0u);
        EXPECT_TRUE(a.exitCodes.empty());
        app.reset();
    }
}

TEST_F(Frame, StartFailuresEndTheProcessWithExitCodeZero) {
    // No monitor at all.
    {
        TestApp& a = MakeApp(true);
        EXPECT_EQ(a.Create(), E_FAIL);
        EXPECT_EQ(logs.CountExact("Failed to create window."), 1);
        EXPECT_EQ(a.exitCodes, std::vector<int>{0});
        EXPECT_EQ(a.m_hWnd, 0u);
        EXPECT_EQ(a.initDevice, 0);
    }
    // The derived objects refuse to start.
    MonitorDevice attached;
    attached.attached = attached.primary = true;
    attached.width = 200;
    attached.height = 100;
    monitors.devices = {attached};
    {
        TestApp& a = MakeApp(true);
        a.initResult = E_FAIL;
        EXPECT_EQ(a.Create(), E_FAIL);
        EXPECT_EQ(logs.CountExact("Error: InitDeviceObjects FAILED!"), 1);
        EXPECT_EQ(a.exitCodes, std::vector<int>{0});
        EXPECT_FALSE(IsWindowVisible(a.m_hWnd)) << "main window minimised";
        EXPECT_EQ(a.m_bRenderActive, 0u);
        EXPECT_EQ(a.m_bCreated, 0u);
    }
}

// ---- the close path ---------------------------------------------------------

TEST_F(Frame, ClosingABlackScreenWindowEndsTheMainLoop) {
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}});
    TestApp& a = MakeApp();
    a.m_bShowBlackScreens = 1;
    ASSERT_EQ(a.Create(), S_OK);
    const HWND black = a.m_Monitors[1].hWnd;
    ASSERT_NE(black, 0u);
    EXPECT_NE(black, a.m_hWnd);
    EXPECT_EQ(GetWindowExStyle(black), WS_EX_TOPMOST);
    ExpectRect(WindowRect(black), -640, 0, 0, 480, "black screen");
    a.onRender = [&] {
        if (a.renders == 2) PostMessage(black, WM_CLOSE, 0, 0);
        return S_OK;
    };
    const HWND main = a.m_hWnd;
    EXPECT_EQ(RunWithDeadline(), 0);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(a.m_bRenderActive, 0u);
    EXPECT_EQ(a.m_bCreated, 0u);
    EXPECT_FALSE(IsWindow(black));
    EXPECT_FALSE(IsWindowVisible(main)) << "the main window is hidden";
    EXPECT_EQ(logs.CountExact("FinalCleanup"), 1);
}

TEST_F(Frame, AFailingFrameClosesTheProgram) {
    SetFakeMonitors({});
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    a.onRender = [] { return E_FAIL; };
    EXPECT_EQ(RunWithDeadline(), 0);
    EXPECT_EQ(a.renders, 1);
    EXPECT_EQ(a.released, 1);
}

// ---- power set-up, idle countdown and suspend -------------------------------

TEST_F(Frame, PowerSetUpLogsThePolicyAndArmsTheCountdown) {
    SetFakeMonitors({});
    policy.policy = PowerPolicy{2, 3, 4, 5, 6, 7, 600, 300, 120, 60};
    userIdle.idleMs = 240000;
    monitorPower.available = true;
    const std::string stop = kMonitorPowerTimerStopEventName, restart = kMonitorPowerTimerRestartEventName;
    auto stopEvent = NamedEvent::Create(stop);
    auto restartEvent = NamedEvent::Create(restart);
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    NamedEvent::Remove(stop);
    NamedEvent::Remove(restart);
    const std::vector<std::string> expected = {
        "Get monitor device handle SUCCESSFUL",
        "PM: current idle timeout: 240.000000\n",
        "PM: Found m_hMonitorPowerTimerStopEvent",
        "PM: Found m_hMonitorPowerTimerRestartEvent",
        "PM: IdleAc.Action: 2",
        "PM: IdleDc.Action: 3",
        "PM: IdleAc.Flags: 4",
        "PM: IdleDc.Flags: 5",
        "PM: IdleAc.EventCode: 6",
        "PM: IdleDc.EventCode: 7",
        "PM: IdleTimeoutAc: 600",
        "PM: IdleTimeoutDc: 300",
        "PM: VideoTimeoutAc: 120",
        "PM: VideoTimeoutDc: 60",
        "PM: ACLineStatus: 1\n",
    };
    const std::vector<std::string> lines = logs.Lines();
    auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(a.m_nIdleTimeout, 600u);
    EXPECT_FLOAT_EQ(a.m_fIdleCountdown, 360.0f);
    EXPECT_NE(a.m_hMonitorPowerTimerStopEvent, nullptr);
    EXPECT_EQ(a.m_hMonitorPowerTimerStartEvent, nullptr) << "absent events are no error";
    EXPECT_EQ(a.usageStarts, 1);
}

// Each case a fresh frame: its own fakes, clock and log.
struct PowerQueryCase {
    int policyError, statusError;
    unsigned acLine;
    std::uint32_t timeout;
    const char* line;
};
class FramePowerQueries : public Frame, public ::testing::WithParamInterface<PowerQueryCase> {};

TEST_P(FramePowerQueries, PowerSetUpSurvivesFailingQueries) {
    const PowerQueryCase& c = GetParam();
    SetFakeMonitors({});
    policy.policy.idleTimeoutAc = 600;
    policy.policy.idleTimeoutDc = 300;
    policy.policyError = c.policyError;
    policy.statusError = c.statusError;
    policy.acLine = c.acLine;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    EXPECT_EQ(a.m_nIdleTimeout, c.timeout) << c.line;
    EXPECT_EQ(logs.CountExact(c.line), 1) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Frame, FramePowerQueries,
    ::testing::Values(PowerQueryCase{5, 0, 1, 0, "PM: GetCurrentPowerPolicies call failed! Error code: 5"},
                      PowerQueryCase{0, 13, 1, 600, "PM: GetSystemPowerStatus call failed! Error code: 13\n"},
                      // on battery: the battery column
                      PowerQueryCase{0, 0, 0, 300, "PM: ACLineStatus: 0\n"}));

struct IdleCase {
    const char* label;
    double keyAt;  // < 0: no key
    double suspendAt;
};
class FrameIdleCountdown : public Frame, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(FrameIdleCountdown, SuspendsAfterThePolicyTimeoutAndInputRestartsIt) {
    const IdleCase& c = GetParam();
    SetFakeMonitors({});
    policy.policy.idleTimeoutAc = 600;
    userIdle.idleMs = 240000;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    bool keyPosted = false;
    a.onRender = [&] {
        // Every frame takes a second; time stands still until a posted key arrives.
        if (keyPosted && std::find(a.seen.begin(), a.seen.end(), WM_KEYDOWN) == a.seen.end()) return S_OK;
        if (c.keyAt >= 0 && !keyPosted && Seconds() >= c.keyAt) {
            keyPosted = PostMessage(a.m_hWnd, WM_KEYDOWN, 0x41, 0);
            return S_OK;
        }
        clock.Advance(std::chrono::seconds(1));
        return S_OK;
    };
    EXPECT_EQ(RunWithDeadline(), 0) << c.label;
    ASSERT_EQ(suspender.calls.size(), 1u) << c.label;
    EXPECT_FALSE(suspender.calls[0].hibernate);
    EXPECT_GT(suspender.calls[0].atSeconds, c.suspendAt) << c.label;
    // The countdown's clock starts on the first pass, after its one-second frame.
    EXPECT_LE(suspender.calls[0].atSeconds, c.suspendAt + 2.0) << c.label;
    EXPECT_EQ(logs.CountExact("PM: executing SetSuspendState"), 1);
    EXPECT_EQ(a.released, 1) << "the program closes too";
}

INSTANTIATE_TEST_SUITE_P(Frame, FrameIdleCountdown,
                         ::testing::Values(IdleCase{"240 s idle at start, 600 s timeout", -1, 360},
                                           IdleCase{"a key at 200 s restarts the full 600 s", 200, 800}));

TEST_F(Frame, WithoutAnIdleTimeoutNothingIsSuspended) {
    SetFakeMonitors({});
    policy.policy.idleTimeoutAc = 0;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    a.onRender = [&] {
        clock.Advance(std::chrono::seconds(100));
        if (a.renders == 100) a.PostClose(a.m_hWnd);
        return S_OK;
    };
    RunWithDeadline();
    EXPECT_TRUE(suspender.calls.empty());
}

TEST_F(Frame, WhenBothSuspendCallsFailTheCountdownIsSwitchedOff) {
    SetFakeMonitors({});
    policy.policy.idleTimeoutAc = 10;
    suspender.suspendWorks = false;
    suspender.hibernateWorks = false;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    a.onRender = [&] {
        clock.Advance(std::chrono::seconds(4));
        return S_OK;
    };
    RunWithDeadline();
    ASSERT_EQ(suspender.calls.size(), 2u);
    EXPECT_FALSE(suspender.calls[0].hibernate);
    EXPECT_TRUE(suspender.calls[1].hibernate);
    EXPECT_EQ(logs.CountExact("PM: SetSuspendState call failed! Error code: 5"), 1);
    EXPECT_EQ(logs.CountExact("PM: SetSystemPowerState call failed! Error code: 5"), 1);
    EXPECT_EQ(a.m_nIdleTimeout, 0u);
}

TEST_F(Frame, OnlyARealMouseMoveCountsAsInput) {
    SetFakeMonitors({});
    policy.policy.idleTimeoutAc = 600;
    const std::string restart = kMonitorPowerTimerRestartEventName;
    auto restartEvent = NamedEvent::Create(restart);
    TestApp& a = MakeApp();
    NamedEvent::Remove(restart);
    ASSERT_EQ(a.Create(), S_OK);
    struct Step {
        int x, y;
        bool restarts;
    } steps[] = {{10, 10, false}, {10, 10, false}, {11, 10, true}, {11, 10, false}, {-5, 3, true}};
    for (const Step& s : steps) {
        a.m_fIdleCountdown = 1.0f;
        SendMessage(a.m_hWnd, WM_MOUSEMOVE, 0, MakeLParam(s.x, s.y));
        EXPECT_EQ(a.m_fIdleCountdown, s.restarts ? 600.0f : 1.0f) << s.x << "," << s.y;
        EXPECT_EQ(restartEvent->TryWait(), s.restarts) << "the manager's restart event";
    }
    a.m_fIdleCountdown = 1.0f;
    SendMessage(a.m_hWnd, WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(a.m_fIdleCountdown, 600.0f);
}

// ---- monitor power ----------------------------------------------------------

TEST_F(Frame, WhileTheMonitorIsOffNothingIsRenderedAndEachPassSleeps) {
    SetFakeMonitors({});
    monitorPower.available = true;
    policy.policy.idleTimeoutAc = 3600;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    a.onRender = [&] {
        clock.Advance(std::chrono::milliseconds(16));
        if (a.renders == 1) monitorPower.on = false;
        if (a.renders == 2) a.PostClose(a.m_hWnd);
        return S_OK;
    };
    int passesOff = 0;
    onSleep = [&] {
        if (sleeps.size() % 3 == 0 && ++passesOff == 4) monitorPower.on = true;
    };
    EXPECT_EQ(RunWithDeadline(), 0);
    EXPECT_EQ(a.renders, 2) << "one frame before the monitor went off, one after it came back";
    // Every pass while off: the 100 ms wait for rendering, 500 ms for the
    // countdown and 500 ms at the end of the pass.
    ASSERT_GE(sleeps.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(sleeps[i], i % 3 == 0 ? 100u : 500u) << i;
}

TEST_F(Frame, PowerBroadcastsFollowTheMonitorState) {
    SetFakeMonitors({});
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    auto send = [&](std::uint32_t data) {
        PowerBroadcastSetting setting;
        setting.powerSetting = GUID_MONITOR_POWER_ON;
        setting.dataLength = 4;
        setting.data = data;
        SendMessage(a.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    };
    send(0);
    send(0);
    EXPECT_FALSE(a.IsMonitorOn());
    EXPECT_EQ(a.m_bRenderActive, 0u);
    send(2);  // dimmed: no change
    EXPECT_FALSE(a.IsMonitorOn());
    send(1);
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(a.m_bRenderActive, 1u);
    EXPECT_EQ(logs.CountExact("PBT_POWERSETTINGCHANGE received: Monitor Off"), 1);
    EXPECT_EQ(logs.CountExact("PBT_POWERSETTINGCHANGE received: Monitor On"), 1);
    EXPECT_EQ(a.notifications, (std::vector<WPARAM>{1, 1, 1, 0}));
    EXPECT_EQ(a.powerChanges, (std::vector<bool>{false, true}));

    // Another setting changes nothing.
    PowerBroadcastSetting other;
    other.data = 0;
    SendMessage(a.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&other));
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(a.notifications.size(), 4u);

    EXPECT_EQ(SendMessage(a.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_EQ(SendMessage(a.m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 1);
    EXPECT_EQ(a.resumes, 1);

    // Input while the monitor is off turns it on again.
    send(0);
    a.notifications.clear();
    SendMessage(a.m_hWnd, WM_KEYDOWN, 0x20, 0);
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(a.m_bRenderActive, 1u);
    EXPECT_EQ(logs.CountExact("PM: monitor power on"), 1);
    EXPECT_EQ(a.notifications, std::vector<WPARAM>{0});
}

TEST_F(Frame, TheWallpaperPausesWhileAnotherScreenSaverRuns) {
    SetFakeMonitors({});
    userIdle.running = true;
    TestApp& a = MakeApp();
    a.m_bWallpaperMode = true;
    ASSERT_EQ(a.Create(), S_OK);
    std::size_t sleepsBeforeClose = 99;
    userIdle.onRunningQuery = [&] {
        if (userIdle.runningQueries == 50) {
            sleepsBeforeClose = sleeps.size();
            a.PostClose(a.m_hWnd);
        }
    };
    RunWithDeadline();
    EXPECT_EQ(a.renders, 1) << "the first pass renders, then the running screen saver stops it";
    EXPECT_EQ(sleepsBeforeClose, 0u) << "the passes take no sleep while the monitor is on";
    EXPECT_FALSE(a.CanRender());
    userIdle.running = false;
    EXPECT_TRUE(a.CanRender());
    a.m_bMonitorOn = false;
    EXPECT_FALSE(a.CanRender());
    a.m_bWallpaperMode = false;
    EXPECT_TRUE(a.CanRender());
}

TEST_F(Frame, AnalyticsHeartbeatSendsAnEventOrAScreenViewAfterLongGaps) {
    SetFakeMonitors({});
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    auto analytics = std::make_shared<FakeAnalytics>();
    a.m_pAnalytics = analytics;
    clock.Set(std::chrono::seconds(1000));
    a.m_fLastAnalyticsHit = 1000.0f;
    const int jumps[] = {299, 2, 1801, 100};  // seconds added before each frame
    a.onRender = [&] {
        const int index = a.renders - 1;
        if (index < 4) clock.Advance(std::chrono::seconds(jumps[index]));
        if (index == 4) a.PostClose(a.m_hWnd);
        return S_OK;
    };
    RunWithDeadline();
    EXPECT_EQ(analytics->hits, (std::vector<std::string>{"event:supportSession", "view:"}));
}

}  // namespace
