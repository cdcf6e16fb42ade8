/*
 * Drives CD3DApplication through start-up, message handling, the main loop and shutdown, with
 * window and monitor set-ups on a private X server. The Frame fixture owns a manual clock and the
 * fake services, and MakeApp hands them to a fresh TestApp, which counts and records the callbacks
 * it receives. A test usually fills the fakes and changes settings through Inside(a), calls
 * Create, installs an onRender hook that moves the clock or posts a close, and then enters
 * RunWithDeadline. Time in the application comes from the manual clock, so hours of idling pass in
 * a few frames. The fakes are handed over by address, so they must outlive the application.
 */
#include "Project/app/D3DApplication.h"
#include "tests/Project/app/AppTestAccess.h"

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

// The pointer is not read again; it exists so that the registration runs during static
// initialisation, before the tests start. GoogleTest takes ownership of the environment object, so
// it must not be deleted here.
[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1920x1200x24"));

// ---- injected services ------------------------------------------------------

class FakeMonitorPower : public MonitorPower {
public:
    bool Available() override { return available; }
    // An unavailable device answers with no value, which is different from a monitor that is known
    // to be off.
    std::optional<bool> IsOn() override { return available ? std::optional<bool>(on) : std::nullopt; }
    // Off by default, so a test that wants monitor polling has to switch it on before Create.
    bool available = false;
    bool on = true;
};

class FakeUserIdle : public UserIdle {
public:
    std::optional<std::uint64_t> IdleMilliseconds() override { return idleMs; }
    bool ScreenSaverRunning() override {
        // Counted before the hook runs, so the hook sees the number of the query being answered.
        // The result is read after the hook, so a change the hook makes to running applies to this
        // same answer.
        ++runningQueries;
        if (onRunningQuery) onRunningQuery();
        return running;
    }
    std::optional<std::uint64_t> idleMs = 0;
    bool running = false;
    int runningQueries = 0;
    std::function<void()> onRunningQuery;
};

// Each error field is both the switch and the code: 0 means the query succeeds, and any other
// value is handed back as the error while the output stays untouched. The policy and the line
// status can therefore fail independently.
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
    // 1 selects the mains values of the policy and 0 the battery values, as the power query cases
    // below show.
    unsigned acLine = 1;
    int statusError = 0;
};

// Stands in for putting the machine to sleep: a call is noted with its kind and time, and nothing
// is suspended.
class FakeSuspender : public Suspender {
public:
    bool Suspend(bool hibernate, int* error) override {
        // Recorded before the outcome is chosen, so failed attempts appear in the list too. The
        // now function must be set by then, because calling an empty std::function throws; the
        // fixture's SetUp does this.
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

// A device list under full control of the test. Left empty it means a machine with no monitor,
// which makes Create fail.
class FakeMonitors : public MonitorSource {
public:
    std::vector<MonitorDevice> Devices() override { return devices; }
    std::vector<MonitorDevice> devices;
};

// Both kinds of hit go into one list with a prefix, so a test can check their order as well as
// their content.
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
        // A hook takes precedence over initResult, so setting both leaves initResult unused.
        return onInitDevice ? onInitDevice() : initResult;
    }
    HRESULT RenderFrame() override {
        // Raised before the hook runs, so the hook sees 1 during the first frame. Several tests
        // choose their step by this number.
        ++renders;
        return onRender ? onRender() : S_OK;
    }
    HRESULT ReleaseDeviceObjects() override {
        ++released;
        if (onRelease) onRelease();
        return S_OK;
    }
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Both records are made before the base class handles the message, so they hold the order
        // of arrival even when handling one message sends another.
        if (message == WM_USER) notifications.push_back(wParam);
        seen.push_back(message);
        return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
    }
    void OnMonitorPowerChange(bool on) override { powerChanges.push_back(on); }
    void OnResumeFromSuspend() override { ++resumes; }
    // The process must survive this call, otherwise the whole test program would stop at the first
    // failed start.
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
        // Ties the times of suspend calls to the manual clock, so they can be compared with the
        // countdown directly.
        suspender.now = [this] { return Seconds(); };
    }
    void TearDown() override {
        // The application goes first, while its services and the monitor list it was created with
        // are still there. Clearing the list afterwards keeps one test's layout from reaching the
        // next.
        app.reset();
        SetFakeMonitors({});
    }

    double Seconds() const { return std::chrono::duration<double>(clock.Now()).count(); }

    // The application with the fake services; the real monitors unless a
    // fake list is given.
    TestApp& MakeApp(bool fakeMonitorList = false) {
        // Assigning here destroys the previous application only after the new one is constructed.
        // Tests that loop over cases reset app at the end of a pass so that two instances do not
        // overlap.
        app = std::make_unique<TestApp>();
        FrameServices services;
        services.clock = &clock;
        // Sleeping costs no wall-clock time: the duration is noted and the manual clock moves on
        // by the same amount. The hook runs last, so it sees this sleep in the list and the clock
        // already advanced.
        services.sleep = [this](unsigned ms) {
            sleeps.push_back(ms);
            clock.Advance(std::chrono::milliseconds(ms));
            if (onSleep) onSleep();
        };
        // Without this the application lists monitors through the platform, where SetFakeMonitors
        // decides the layout. The two kinds of fake differ: an empty SetFakeMonitors list still
        // lets Create succeed, an empty FakeMonitors list does not.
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
        // Uses the steady clock because the manual clock may stand still or leap ahead by hours
        // within a test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The hook present at this moment is wrapped, so a test must install onRender before
        // calling this method. One assigned later would replace the wrapper and the deadline with
        // it.
        auto previous = app->onRender;
        app->onRender = [appPointer, previous, deadline] {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "main loop did not end";
                // A posted close lets the loop leave by its normal path, with cleanup, and the
                // recorded failure still marks the test as failed.
                appPointer->PostClose(appPointer->GetWindow());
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
    // Declared last and therefore destroyed first, so the fakes, the clock and the log capture
    // above outlive the application that points to them.
    std::unique_ptr<TestApp> app;
};

RECT WindowRect(HWND window) {
    RECT rect;
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
}

// Right and bottom are the edges just past the last pixel: a 640x480 window at the origin is 0, 0,
// 640, 480. The label tells apart the failures of several calls in one test.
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
        // The false keeps OGRE from opening a window of its own; the targets are created one by
        // one in Add. The render system has to be chosen before this call.
        m_Root->initialise(false);
        m_Scene = m_Root->createSceneManager();
    }
    void Add(HWND window, const Ogre::ColourValue& colour) {
        RECT rect;
        GetClientRect(window, &rect);
        Ogre::NameValuePairList params;
        // Makes OGRE draw into the application's existing window instead of opening a new one.
        params["externalWindowHandle"] = std::to_string(window);
        // The number of windows so far keeps names unique, window0, window1 and so on. The same
        // name serves the target and its camera, and the position in m_Windows is the index
        // CentrePixel expects.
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
        // Four bytes per pixel, rows from the top. For 640x480 the centre is row 240, column 320,
        // so the offset is (240 * 640 + 320) * 4 = 615680.
        const std::size_t at = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
        // PF_BYTE_RGBA stores red first in memory whatever the byte order of the machine, so the
        // first byte goes to the top: FF 00 00 becomes 0xFF0000.
        return (static_cast<std::uint32_t>(pixels[at]) << 16) | (static_cast<std::uint32_t>(pixels[at + 1]) << 8) |
               pixels[at + 2];
    }
    void Stop() {
        // The first window holds the shared context: it goes last.
        for (auto it = m_Windows.rbegin(); it != m_Windows.rend(); ++it) m_Root->destroyRenderTarget(*it);
        m_Windows.clear();
        // The root goes after its targets, since destroying them needs it.
        m_Root.reset();
    }

private:
    std::unique_ptr<Ogre::Root> m_Root;
    Ogre::SceneManager* m_Scene = nullptr;
    std::vector<Ogre::RenderWindow*> m_Windows;
};

// ---- windows per monitor ----------------------------------------------------

TEST_F(Frame, MultiMonitorModePutsAWindowOnEveryMonitorAndEachShowsItsFrame) {
    // The application's coordinates have the primary monitor at the origin. It sits at x = 640 in
    // this layout, so 640 is taken from each x: the left monitor runs from -640 to 0, and the one
    // below it from 480 to 480 + 360 = 840 vertically.
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}, {"B", "640x360+0+480"}});
    TestApp& a = MakeApp();
    Inside(a).MultiMonitorMode() = 5;  // any non-zero value
    Inside(a).CurMonitor() = 2;        // multi-monitor mode starts on the first monitor
    const Ogre::ColourValue colours[] = {Ogre::ColourValue::Red, Ogre::ColourValue::Green, Ogre::ColourValue::Blue};
    const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF};
    ColourWindows ogre;
    std::vector<std::uint32_t> centres;
    // Create calls this hook after the monitor windows exist, so their handles can be given to
    // OGRE here.
    a.onInitDevice = [&] {
        ogre.Start();
        for (std::uint32_t i = 0; i < Inside(a).MonitorCount(); ++i) ogre.Add(Inside(a).Monitors()[i].hWnd, colours[i]);
        return S_OK;
    };
    // The pixels are read in the same frame that drew them, and the close is posted at once. Three
    // centres in total therefore also show that just one frame was rendered.
    a.onRender = [&] {
        ogre.Render();
        for (std::size_t i = 0; i < 3; ++i) centres.push_back(ogre.CentrePixel(i));
        a.PostClose(a.GetWindow());
        return S_OK;
    };
    a.onRelease = [&] { ogre.Stop(); };

    ASSERT_EQ(a.Create(), S_OK);
    // The 5 set above is reduced to 1, and the current monitor 2 is replaced by 0.
    EXPECT_EQ(Inside(a).MultiMonitorMode(), 1u);
    EXPECT_EQ(Inside(a).CurMonitor(), 0u);
    ASSERT_EQ(Inside(a).MonitorCount(), 3u);
    EXPECT_EQ(logs.CountExact("Monitor 0 found. l: 0 r: 640 t: 0 b: 480 0 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 1 found. l: -640 r: 0 t: 0 b: 480 0 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 2 found. l: -640 r: 0 t: 480 b: 840 0 Hz"), 1);

    EXPECT_EQ(a.GetWindow(), Inside(a).Monitors()[0].hWnd);
    ExpectRect(WindowRect(Inside(a).Monitors()[0].hWnd), 0, 0, 640, 480, "primary");
    ExpectRect(WindowRect(Inside(a).Monitors()[1].hWnd), -640, 0, 0, 480, "left");
    ExpectRect(WindowRect(Inside(a).Monitors()[2].hWnd), -640, 480, 0, 840, "below");
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(GetWindowExStyle(Inside(a).Monitors()[i].hWnd), WS_EX_TOPMOST) << i;
        EXPECT_EQ(GetWindowStyle(Inside(a).Monitors()[i].hWnd) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE) << i;
        EXPECT_EQ(Inside(a).Monitors()[i].fScale, 1.0f);
    }
    EXPECT_EQ(Inside(a).RenderWidth(), 0u) << "not windowed: the base frame leaves the render size";
    // The scales are relative to 1024x768: 640 / 1024 and 480 / 768 both give 0.625.
    EXPECT_FLOAT_EQ(Inside(a).ViewportScaleX(), 0.625f);
    EXPECT_FLOAT_EQ(Inside(a).ViewportScaleY(), 0.625f);
    EXPECT_EQ(Inside(a).RenderActive(), 1u);
    EXPECT_EQ(Inside(a).Created(), 1u);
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
    Inside(a).CurMonitor() = 1;
    ASSERT_EQ(a.Create(), S_OK);
    // With neither multi-monitor mode nor black screens, the primary monitor is still listed but
    // its window handle stays 0.
    EXPECT_EQ(Inside(a).Monitors()[0].hWnd, 0u);
    ASSERT_NE(Inside(a).Monitors()[1].hWnd, 0u);
    EXPECT_EQ(a.GetWindow(), Inside(a).Monitors()[1].hWnd);
    // The window rectangle is in desktop coordinates and so may be negative, while the client
    // rectangle starts at 0, 0.
    ExpectRect(Inside(a).WindowRectangle(), -640, 0, 0, 480, "main window");
    ExpectRect(Inside(a).ClientRectangle(), 0, 0, 640, 480, "client");
    EXPECT_EQ(Inside(a).WindowStyle(), WS_POPUP | WS_VISIBLE);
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
        Inside(a).WallpaperMode() = true;
        Inside(a).CurMonitor() = c.curMonitor;
        Inside(a).MultiMonitorMode() = 1;  // ignored by the wallpaper
        Inside(a).ShowBlackScreens() = 1;
        // A custom mode of 320x200 is requested here, but Create turns the desktop resolution back
        // on for the wallpaper, so the window still covers the full 640x480.
        Inside(a).UseDesktopRes() = false;
        Inside(a).ModeWidth() = 320;
        Inside(a).ModeHeight() = 200;
        ASSERT_EQ(a.Create(), S_OK);
        EXPECT_TRUE(Inside(a).CompositionEnabled());
        EXPECT_TRUE(Inside(a).DesktopAttached());
        EXPECT_EQ(Inside(a).MultiMonitorMode(), 0u);
        EXPECT_EQ(Inside(a).ShowBlackScreens(), 0u);
        EXPECT_TRUE(Inside(a).UseDesktopRes());
        EXPECT_EQ(Inside(a).DesktopParent(), FindDesktopWindow());
        EXPECT_EQ(GetParent(a.GetWindow()), Inside(a).DesktopParent());
        EXPECT_EQ(GetWindowStyle(a.GetWindow()), WS_CHILD | WS_VISIBLE);
        const MonitorInfo& record = Inside(a).Monitors()[c.curMonitor];
        ExpectRect(record.rc, c.record.left, c.record.top, c.record.right, c.record.bottom, "record");
        ExpectRect(WindowRect(a.GetWindow()), c.desktop.left, c.desktop.top, c.desktop.right, c.desktop.bottom, "window");
        // With two monitors, 1 minus the current index is the other one.
        EXPECT_EQ(Inside(a).Monitors()[1 - c.curMonitor].hWnd, 0u) << "no other window for the wallpaper";
        EXPECT_EQ(logs.CountExact("PM: current idle timeout: 0.000000\n"), 0) << "no screen-saver power set-up";

        // The wallpaper window ignores activation and hit tests.
        EXPECT_EQ(SendMessage(a.GetWindow(), WM_NCHITTEST, 0, 0), -1);
        EXPECT_EQ(SendMessage(a.GetWindow(), WM_MOUSEACTIVATE, 0, 0), 3);
        EXPECT_EQ(SendMessage(a.GetWindow(), WM_ERASEBKGND, 0, 0), 1);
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
        Inside(a).UseDesktopRes() = false;
        Inside(a).MultiMonitorMode() = c.multiMonitor;
        Inside(a).ModeWidth() = 1280;
        Inside(a).ModeHeight() = 720;
        ASSERT_EQ(a.Create(), S_OK);
        ExpectRect(WindowRect(a.GetWindow()), 0, 0, c.width, c.height, c.multiMonitor ? "multi" : "single");
        EXPECT_NEAR(Inside(a).Monitors()[0].fScale, c.scale, 1e-4);
        // The viewport follows the window size, not the monitor's: 1280 / 1024 = 1.25 in the first
        // case and 1920 / 1024 = 1.875 in the second.
        EXPECT_FLOAT_EQ(Inside(a).ViewportScaleX(), static_cast<float>(c.width) / 1024.0f);
        app.reset();
    }
}

TEST_F(Frame, EnumerationSkipsMirrorsAndDetachedDevicesAndStopsAtNine) {
    for (int i = 0; i < 12; ++i) {
        MonitorDevice d;
        // Device 1 is detached and device 3 is a mirror, so ten of the twelve are usable. The
        // limit of nine then drops the last, device 11.
        d.attached = i != 1;
        d.mirror = i == 3;
        d.primary = i == 0;
        // The position encodes the device number, so the log lines below show which device a
        // monitor came from.
        d.left = 100 * i;
        d.width = 100;
        d.height = 80;
        d.refreshHz = 60;
        monitors.devices.push_back(d);
    }
    TestApp& a = MakeApp(true);
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(Inside(a).MonitorCount(), 9u);
    const std::uint32_t devices[] = {0, 2, 4, 5, 6, 7, 8, 9, 10};
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Inside(a).Monitors()[i].nDevice, devices[i]) << i;
    // The log counts monitors, not devices: monitor 1 is device 2 at x = 200, and monitor 8 is
    // device 10 at x = 1000.
    EXPECT_EQ(logs.CountExact("Monitor 1 found. l: 200 r: 300 t: 0 b: 80 60 Hz"), 1);
    EXPECT_EQ(logs.CountExact("Monitor 8 found. l: 1000 r: 1100 t: 0 b: 80 60 Hz"), 1);
    const std::vector<std::string> lines = logs.Lines();
    // Nine lines in all, so neither the skipped devices nor the one beyond the limit are reported
    // as found.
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
    // Copied so that the mirror is attached and has a valid size; the mirror flag is then the
    // reason it is passed over.
    mirror = first;
    mirror.primary = false;
    mirror.mirror = true;
    monitors.devices = {detached, first, mirror};
    for (std::uint32_t setting : {0u, 2u}) {
        TestApp& a = MakeApp(true);
        Inside(a).CurMonitor() = setting;
        ASSERT_EQ(a.Create(), S_OK) << setting;
        // The setting is corrected to device number 1, while the matching record sits at index 0
        // because the detached device has no record. The two numbers must not be mixed up.
        EXPECT_EQ(Inside(a).CurMonitor(), 1u);
        EXPECT_EQ(a.GetWindow(), Inside(a).Monitors()[0].hWnd);
        EXPECT_NE(a.GetWindow(), 0u);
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
        EXPECT_EQ(a.GetWindow(), 0u);
        // Window creation fails first, so the derived class is not asked to set anything up.
        EXPECT_EQ(a.initDevice, 0);
    }
    // The derived objects refuse to start.
    MonitorDevice attached;
    attached.attached = attached.primary = true;
    attached.width = 200;
    attached.height = 100;
    // The services hold the address of the fake list, so it can be filled between applications.
    // With one usable monitor the window is created and the failure moves on to InitDeviceObjects.
    monitors.devices = {attached};
    {
        TestApp& a = MakeApp(true);
        a.initResult = E_FAIL;
        EXPECT_EQ(a.Create(), E_FAIL);
        EXPECT_EQ(logs.CountExact("Error: InitDeviceObjects FAILED!"), 1);
        EXPECT_EQ(a.exitCodes, std::vector<int>{0});
        EXPECT_FALSE(IsWindowVisible(a.GetWindow())) << "main window minimised";
        EXPECT_EQ(Inside(a).RenderActive(), 0u);
        EXPECT_EQ(Inside(a).Created(), 0u);
    }
}

// ---- the close path ---------------------------------------------------------

TEST_F(Frame, ClosingABlackScreenWindowEndsTheMainLoop) {
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}});
    TestApp& a = MakeApp();
    Inside(a).ShowBlackScreens() = 1;
    ASSERT_EQ(a.Create(), S_OK);
    const HWND black = Inside(a).Monitors()[1].hWnd;
    ASSERT_NE(black, 0u);
    EXPECT_NE(black, a.GetWindow());
    EXPECT_EQ(GetWindowExStyle(black), WS_EX_TOPMOST);
    ExpectRect(WindowRect(black), -640, 0, 0, 480, "black screen");
    a.onRender = [&] {
        // Posted during the second frame, so the message reaches a loop that is already running.
        // It goes to the black window, not the main one, and has to end the whole program.
        if (a.renders == 2) PostMessage(black, WM_CLOSE, 0, 0);
        return S_OK;
    };
    // Kept from before the run, so the visibility check below does not depend on what GetWindow
    // returns after cleanup.
    const HWND main = a.GetWindow();
    EXPECT_EQ(RunWithDeadline(), 0);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(Inside(a).RenderActive(), 0u);
    EXPECT_EQ(Inside(a).Created(), 0u);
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
    // One failing frame is enough: no second one is tried, cleanup still runs once, and the exit
    // code remains 0.
    EXPECT_EQ(a.renders, 1);
    EXPECT_EQ(a.released, 1);
}

// ---- power set-up, idle countdown and suspend -------------------------------

TEST_F(Frame, PowerSetUpLogsThePolicyAndArmsTheCountdown) {
    SetFakeMonitors({});
    // The values differ from one another, so a swapped field or a mixed-up mains and battery
    // column shows in the log lines below.
    policy.policy = PowerPolicy{2, 3, 4, 5, 6, 7, 600, 300, 120, 60};
    userIdle.idleMs = 240000;
    monitorPower.available = true;
    const std::string stop = kMonitorPowerTimerStopEventName, restart = kMonitorPowerTimerRestartEventName;
    // Created before Create so that the names exist when the power set-up looks for them. The
    // start event is left out on purpose of the check below, which expects a null handle for it.
    auto stopEvent = NamedEvent::Create(stop);
    auto restartEvent = NamedEvent::Create(restart);
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    // The names are removed once the application has looked them up, so they do not stay behind
    // for later tests.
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
    // Finds the first expected line and compares the whole run from there, so an extra line in
    // between or a change of order fails the test. Lines logged earlier in start-up do not matter.
    auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Inside(a).IdleTimeout(), 600u);
    // The user was already idle for 240 s at start, and that time counts: 600 - 240 = 360 s
    // remain.
    EXPECT_FLOAT_EQ(Inside(a).IdleCountdown(), 360.0f);
    EXPECT_NE(Inside(a).MonitorPowerTimerStopEvent(), nullptr);
    EXPECT_EQ(Inside(a).MonitorPowerTimerStartEvent(), nullptr) << "absent events are no error";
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
    // Both columns are set and differ, so the resulting timeout tells which one was used.
    policy.policy.idleTimeoutAc = 600;
    policy.policy.idleTimeoutDc = 300;
    policy.policyError = c.policyError;
    policy.statusError = c.statusError;
    policy.acLine = c.acLine;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    EXPECT_EQ(Inside(a).IdleTimeout(), c.timeout) << c.line;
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
    // Seconds on the manual clock after which the suspend is due: 600 - 240 = 360 without a key,
    // and 200 + 600 = 800 with a key at 200.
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
            // Takes the result of the post, so a failed one is tried again on the next frame.
            keyPosted = PostMessage(a.GetWindow(), WM_KEYDOWN, 0x41, 0);
            return S_OK;
        }
        clock.Advance(std::chrono::seconds(1));
        return S_OK;
    };
    EXPECT_EQ(RunWithDeadline(), 0) << c.label;
    ASSERT_EQ(suspender.calls.size(), 1u) << c.label;
    // The first attempt is a plain suspend, and since it works no hibernate attempt follows.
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
        // One hundred frames of 100 s make 10000 s without input, yet a timeout of 0 means no
        // countdown and not one that has already run out.
        clock.Advance(std::chrono::seconds(100));
        if (a.renders == 100) a.PostClose(a.GetWindow());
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
        // Steps of 4 s pass the 10 s timeout within a few frames. No frame posts a close, so the
        // loop ends only because the application closes after the attempt, even though both calls
        // failed.
        clock.Advance(std::chrono::seconds(4));
        return S_OK;
    };
    RunWithDeadline();
    // Hibernate is tried as the fallback after the plain suspend. The timeout then becomes 0, and
    // the count of two shows that no further attempt was made while closing.
    ASSERT_EQ(suspender.calls.size(), 2u);
    EXPECT_FALSE(suspender.calls[0].hibernate);
    EXPECT_TRUE(suspender.calls[1].hibernate);
    EXPECT_EQ(logs.CountExact("PM: SetSuspendState call failed! Error code: 5"), 1);
    EXPECT_EQ(logs.CountExact("PM: SetSystemPowerState call failed! Error code: 5"), 1);
    EXPECT_EQ(Inside(a).IdleTimeout(), 0u);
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
        // A low value set before each step makes a restart visible: it jumps to the full 600, or
        // stays at 1.
        Inside(a).IdleCountdown() = 1.0f;
        SendMessage(a.GetWindow(), WM_MOUSEMOVE, 0, MakeLParam(s.x, s.y));
        EXPECT_EQ(Inside(a).IdleCountdown(), s.restarts ? 600.0f : 1.0f) << s.x << "," << s.y;
        EXPECT_EQ(restartEvent->TryWait(), s.restarts) << "the manager's restart event";
    }
    Inside(a).IdleCountdown() = 1.0f;
    SendMessage(a.GetWindow(), WM_RBUTTONDOWN, 0, 0);
    // A mouse button counts as input without any change of position.
    EXPECT_EQ(Inside(a).IdleCountdown(), 600.0f);
}

// ---- monitor power ----------------------------------------------------------

TEST_F(Frame, WhileTheMonitorIsOffNothingIsRenderedAndEachPassSleeps) {
    SetFakeMonitors({});
    monitorPower.available = true;
    // Long enough not to interfere: the twelve sleeps below add up to 4 * 1.1 s = 4.4 s on the
    // manual clock.
    policy.policy.idleTimeoutAc = 3600;
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    a.onRender = [&] {
        clock.Advance(std::chrono::milliseconds(16));
        if (a.renders == 1) monitorPower.on = false;
        if (a.renders == 2) a.PostClose(a.GetWindow());
        return S_OK;
    };
    int passesOff = 0;
    onSleep = [&] {
        // A pass with the monitor off makes three sleeps, so every third one completes a pass.
        // After the fourth, at twelve sleeps, the monitor comes back and the second frame can be
        // rendered.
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
        // The message carries the address of a local variable, which is valid because SendMessage
        // returns only after the message has been handled. A posted message would outlive it.
        SendMessage(a.GetWindow(), WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    };
    send(0);
    send(0);
    EXPECT_FALSE(a.IsMonitorOn());
    EXPECT_EQ(Inside(a).RenderActive(), 0u);
    send(2);  // dimmed: no change
    EXPECT_FALSE(a.IsMonitorOn());
    send(1);
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(Inside(a).RenderActive(), 1u);
    EXPECT_EQ(logs.CountExact("PBT_POWERSETTINGCHANGE received: Monitor Off"), 1);
    EXPECT_EQ(logs.CountExact("PBT_POWERSETTINGCHANGE received: Monitor On"), 1);
    // A notification follows each of the four broadcasts, with 1 while the monitor is off and 0
    // once it is on. The repeated off and the dimmed value thus send 1 again, whereas the log and
    // powerChanges record real changes only.
    EXPECT_EQ(a.notifications, (std::vector<WPARAM>{1, 1, 1, 0}));
    EXPECT_EQ(a.powerChanges, (std::vector<bool>{false, true}));

    // Another setting changes nothing.
    PowerBroadcastSetting other;
    // A 0 would mean off for the monitor setting, so an application that did not compare the
    // setting's identifier would go dark here.
    other.data = 0;
    SendMessage(a.GetWindow(), WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&other));
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(a.notifications.size(), 4u);

    EXPECT_EQ(SendMessage(a.GetWindow(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_EQ(SendMessage(a.GetWindow(), WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 1);
    EXPECT_EQ(a.resumes, 1);

    // Input while the monitor is off turns it on again.
    send(0);
    // Emptied after the off broadcast, so the list holds only what the key press causes.
    a.notifications.clear();
    SendMessage(a.GetWindow(), WM_KEYDOWN, 0x20, 0);
    EXPECT_TRUE(a.IsMonitorOn());
    EXPECT_EQ(Inside(a).RenderActive(), 1u);
    EXPECT_EQ(logs.CountExact("PM: monitor power on"), 1);
    EXPECT_EQ(a.notifications, std::vector<WPARAM>{0});
}

TEST_F(Frame, TheWallpaperPausesWhileAnotherScreenSaverRuns) {
    SetFakeMonitors({});
    userIdle.running = true;
    TestApp& a = MakeApp();
    Inside(a).WallpaperMode() = true;
    ASSERT_EQ(a.Create(), S_OK);
    // A value no check expects, so the test fails if the hook does not reach the 50th query.
    std::size_t sleepsBeforeClose = 99;
    userIdle.onRunningQuery = [&] {
        // Rendering stops after the first frame, so onRender cannot end this run; the repeated
        // screen saver query is the place that still gets called on each pass.
        if (userIdle.runningQueries == 50) {
            sleepsBeforeClose = sleeps.size();
            a.PostClose(a.GetWindow());
        }
    };
    RunWithDeadline();
    EXPECT_EQ(a.renders, 1) << "the first pass renders, then the running screen saver stops it";
    EXPECT_EQ(sleepsBeforeClose, 0u) << "the passes take no sleep while the monitor is on";
    EXPECT_FALSE(a.CanRender());
    userIdle.running = false;
    EXPECT_TRUE(a.CanRender());
    // With the other screen saver gone, the monitor state alone blocks the wallpaper. Outside
    // wallpaper mode the same off state no longer makes CanRender false.
    Inside(a).MonitorOn() = false;
    EXPECT_FALSE(a.CanRender());
    Inside(a).WallpaperMode() = false;
    EXPECT_TRUE(a.CanRender());
}

TEST_F(Frame, AnalyticsHeartbeatSendsAnEventOrAScreenViewAfterLongGaps) {
    SetFakeMonitors({});
    TestApp& a = MakeApp();
    ASSERT_EQ(a.Create(), S_OK);
    auto analytics = std::make_shared<FakeAnalytics>();
    Inside(a).Analytics() = analytics;
    // Set after Create, with the last hit at the same moment, so the gaps below start from zero.
    clock.Set(std::chrono::seconds(1000));
    Inside(a).LastAnalyticsHit() = 1000.0f;
    // The gaps since the last hit are 299 s, too short; 301 s, which sends the event; 1801 s,
    // which sends a screen view instead; and 100 s, too short again. The last two hold only if
    // each hit moves the time of the last hit forward.
    const int jumps[] = {299, 2, 1801, 100};  // seconds added before each frame
    a.onRender = [&] {
        const int index = a.renders - 1;
        // The guard keeps the index inside the table, since the fifth frame and any frame after
        // the posted close have no jump of their own.
        if (index < 4) clock.Advance(std::chrono::seconds(jumps[index]));
        if (index == 4) a.PostClose(a.GetWindow());
        return S_OK;
    };
    RunWithDeadline();
    EXPECT_EQ(analytics->hits, (std::vector<std::string>{"event:supportSession", "view:"}));
}

}  // namespace
