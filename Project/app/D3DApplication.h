// The window and monitor frame at the bottom of the application classes: one
// window per monitor as the mode asks, the message handling, the main loop,
// monitor power and the screen saver's idle countdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Monitors.h"
#include "platform/NamedEvent.h"
#include "platform/Power.h"
#include "platform/Window.h"
#include "platform/WinTypes.h"

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RECT;
using platform::UINT;
using platform::WPARAM;

// One monitor attached to the desktop.
struct MonitorInfo {
    std::uintptr_t hMonitor = 0;  // 0 marks an unused record
    RECT rc;                      // desktop pixels; in wallpaper mode the parent's coordinates
    std::uint32_t nDevice = 0;    // display-device number
    HWND hWnd = 0;                // the window on this monitor
    std::uint32_t nRefreshRate = 0;
    float fScale = 1.0f;  // custom window height / monitor height, at most 1
};

// The usage-analytics client as the main loop drives it.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void SendScreenView(const std::string& screenName) = 0;
    virtual void SendEvent(const std::string& name) = 0;
};

// What the frame asks of the system. Tests put their own clock, sleeps,
// monitors, power state, idle time, policy and suspender in place.
struct FrameServices {
    platform::Clock* clock = nullptr;         // multimedia time
    std::function<void(unsigned)> sleep;      // sleeps that many milliseconds
    platform::MonitorSource* monitors = nullptr;
    platform::MonitorPower* monitorPower = nullptr;
    platform::UserIdle* userIdle = nullptr;
    platform::PowerPolicySource* powerPolicy = nullptr;
    platform::Suspender* suspender = nullptr;
};
FrameServices SystemFrameServices();

// A power-setting change as WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE carries
// it in lParam (only ever sent within the process).
struct PowerSettingGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0, data3 = 0;
    std::uint8_t data4[8] = {};
    bool operator==(const PowerSettingGuid&) const = default;
};
struct PowerBroadcastSetting {
    PowerSettingGuid powerSetting;
    std::uint32_t dataLength = 0;
    std::uint32_t data = 0;
};
inline constexpr PowerSettingGuid GUID_MONITOR_POWER_ON = {
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_POWERSETTINGCHANGE = 0x8013;

bool IsMonitorPowerOnGuid(const PowerBroadcastSetting& setting);

// True when the wallpaper window can be placed on the desktop.
bool IsCompositionEnabled();

class CD3DApplication {
public:
    CD3DApplication();
    virtual ~CD3DApplication();
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // Replaces the system services; call before Create.
    void SetFrameServices(const FrameServices& services);

protected:
    virtual HRESULT InitApplication() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }

public:
    virtual bool IsMonitorOn();
    virtual bool CanRender();
    virtual void PollMonitorPower();

protected:
    virtual void CheckInstanceEvents() {}
    virtual void LoadVideoMode(unsigned /*monitor*/) {}

public:
    virtual HRESULT Create();
    virtual int Run();
    virtual LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual std::wstring Translate(const std::wstring& text) { return text; }
    virtual void OnMonitorPowerChange(bool /*on*/) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetAppName() { return "Undefined"; }
    virtual std::string GetAppVersion() { return "1.0.0"; }
    virtual std::string GetLanguageCode() { return "en"; }
    virtual std::string GetBuildHash() { return {}; }

    // The exit code of a start that cannot go on because of what the program
    // was given (no display, no such window, a display it cannot draw on);
    // the user is told why.
    static constexpr int kCannotStartExitCode = 2;

    // Clears the render flag and posts WM_CLOSE to the window.
    void PostClose(HWND hWnd);
    // Ends a start that cannot go on, or a run that cannot (exit code
    // kCannotStartExitCode): the reason goes to the log and the error output,
    // and in a message box when asked.
    void EndStart(const std::string& reason, bool messageBox);
    // Draws into a screen-saver host's window instead of windows of its own
    // (0: what the host gave, idText, is no window id); call before Create.
    void UseHostWindow(HWND window, const std::string& idText = {}) {
        m_bHosted = true;
        m_hHostWindow = window;
        m_strHostWindowText = idText;
    }
    // A window of the program went without the close path (the host's
    // window, or one that another program destroyed), or the host asked the
    // program to end: nothing can be posted to a window that has gone, so
    // the close path runs on the next pass of the main loop.
    void RequestLoopClose() {
        m_bRenderActive = 0;
        m_bLoopCloseRequested = true;
    }
    // The close path has begun: the windows it destroys are its own doing.
    bool IsClosing() const { return m_bClosing; }
    // Total video memory in bytes; 0 when it cannot be told.
    std::uint64_t GetVideoMemory();

    static LRESULT StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void EnumerateMonitors();
    HRESULT CreateMonitorWindows();
    void AttachToDesktop();
    void LogSystemInfo();

    // Creates the usage-analytics client and reports what is running: the
    // application, its screens and locale, a start-up timing and the first
    // screen view. Nothing is made without a client identity or an analytics
    // host.
    virtual void StartUsageReporting();
    // Logs an error message and shows it to the user in a message box.
    virtual void ShowErrorMessage(const std::wstring& text, const std::wstring& caption);
    // Ends the process with the exit code. Tests override it.
    virtual void EndProcess(int exitCode);
    // The maker's support address used in the wallpaper failure message.
    virtual std::wstring GetSupportAddress();

    // Multimedia time in milliseconds from the frame's clock.
    std::uint32_t TimeMs() const;
    void SleepMs(unsigned milliseconds);

private:
    void SetUpPower();
    // The host's window as the main window, on the current monitor's record.
    bool AdoptHostWindow();
    void OnUserInput(HWND hWnd);
    LRESULT OnPowerBroadcast(HWND hWnd, WPARAM wParam, LPARAM lParam);
    LRESULT ClosePath(HWND hWnd);
    void IdleSuspend();

public:
    // The animated wallpaper ("/w") rather than the screen saver.
    bool IsWallpaperMode() const { return m_bWallpaperMode; }
    // The wallpaper's window sits behind the desktop icons.
    bool IsDesktopAttached() const { return m_bDesktopAttached; }
    // Frames are drawn (cleared while stopped, paused or closing).
    bool IsRenderActive() const { return m_bRenderActive != 0; }
    bool IsHosted() const { return m_bHosted; }
    // The main window: the current monitor's.
    HWND GetWindow() const { return m_hWnd; }

    // The monitors found at Create, the one the settings chose and how the
    // others are used.
    static constexpr std::uint32_t kMaxMonitors = 9;
    std::uint32_t GetMonitorCount() const { return m_nMonitorCount; }
    const MonitorInfo& GetMonitor(std::uint32_t index) const { return m_Monitors[index]; }
    // Every record, the unused ones included.
    const MonitorInfo (&GetMonitors() const)[kMaxMonitors] { return m_Monitors; }
    std::uint32_t GetCurrentMonitorIndex() const { return m_nCurMonitor; }
    // The chosen monitor's record; the first one for a choice out of range.
    const MonitorInfo& GetCurrentMonitor() const { return m_Monitors[m_nCurMonitor < kMaxMonitors ? m_nCurMonitor : 0]; }
    bool IsMultiMonitorMode() const { return m_bMultiMonitorMode != 0; }
    bool ShowsBlackScreens() const { return m_bShowBlackScreens != 0; }
    // Window size / reference size of the current monitor.
    float GetViewportScaleX() const { return m_fViewportScaleX; }
    float GetViewportScaleY() const { return m_fViewportScaleY; }

protected:
    // The mode the command line chose; call before Create.
    void SelectWallpaperMode(bool wallpaper) { m_bWallpaperMode = wallpaper; }
    // The monitor the settings chose and how the others are used; call
    // before Create.
    void SelectMonitors(std::uint32_t current, bool multiMonitor, bool showBlackScreens) {
        m_nCurMonitor = current;
        m_bMultiMonitorMode = multiMonitor ? 1 : 0;
        m_bShowBlackScreens = showBlackScreens ? 1 : 0;
    }
    // The window size of the screen saver on the current monitor; the
    // desktop's own when useDesktopRes is set.
    void SelectVideoMode(std::uint32_t width, std::uint32_t height, std::uint32_t format, bool useDesktopRes) {
        m_nModeWidth = width;
        m_nModeHeight = height;
        m_nModeFormat = format;
        m_bUseDesktopRes = useDesktopRes;
    }
    void SetWindowed(bool windowed) { m_bWindowed = windowed ? 1 : 0; }
    bool IsWindowed() const { return m_bWindowed != 0; }
    bool ShowsCursor() const { return m_bShowCursor != 0; }
    void SetWindowTitle(const std::wstring& title) { m_strWindowTitle = title; }
    // Whether desktop composition was on when the windows were made.
    bool UsesComposition() const { return m_bCompositionEnabled; }
    // Starts or stops drawing frames (the tray's Start and Stop, the pause
    // while the screen saver runs).
    void SetRenderActive(bool active) { m_bRenderActive = active ? 1 : 0; }
    HWND GetHostWindow() const { return m_hHostWindow; }
    const FrameServices& Services() const { return m_Services; }

private:
    friend class CD3DApplicationTestAccess;

    bool m_bWallpaperMode = false;
    bool m_bDesktopAttached = false;
    bool m_bCompositionEnabled = false;
    bool m_bLayeredChild = false;
    HWND m_hDesktopParent = 0;
    std::uint32_t m_bRenderActive = 0;
    std::uint32_t m_bCreated = 0;
    std::uint32_t m_bWindowed = 0;
    MonitorInfo m_Monitors[kMaxMonitors];
    std::uint32_t m_nMonitorCount = 0;
    std::uint32_t m_nCurMonitor = 0;
    std::uint32_t m_bShowBlackScreens = 0;
    std::uint32_t m_bMultiMonitorMode = 0;
    std::unique_ptr<platform::NamedEvent> m_hMonitorPowerTimerStopEvent;
    std::unique_ptr<platform::NamedEvent> m_hMonitorPowerTimerStartEvent;
    std::unique_ptr<platform::NamedEvent> m_hMonitorPowerTimerRestartEvent;
    std::unique_ptr<platform::NamedEvent> m_hMonitorPowerOffEvent;
    bool m_hPowerNotify = false;    // no power-setting notifications on this platform
    bool m_hMonitorDevice = false;  // monitor power is polled
    bool m_bMonitorOn = true;
    std::uint32_t m_nIdleTimeout = 0;
    float m_fIdleCountdown = 0.0f;
    std::uint32_t m_nTimerResolution = 0;
    std::uint32_t m_nRenderWidth = 0;
    std::uint32_t m_nRenderHeight = 0;
    HWND m_hWnd = 0;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindow;
    RECT m_rcClient;
    float m_fViewportScaleX = 0.0f;
    float m_fViewportScaleY = 0.0f;
    std::wstring m_strWindowTitle = L"D3D9 Application";
    std::uint32_t m_bShowCursor = 0;
    std::uint32_t m_nModeWidth = 0;
    std::uint32_t m_nModeHeight = 0;
    std::uint32_t m_nModeFormat = 0;
    bool m_bUseDesktopRes = true;
    std::shared_ptr<AnalyticsClient> m_pAnalytics;
    float m_fLastAnalyticsHit = 0.0f;
    std::uint32_t m_nStartTime = 0;
    // Drawing into a screen-saver host's window: no window of its own, no
    // input, no power handling; the host ends the program.
    bool m_bHosted = false;
    HWND m_hHostWindow = 0;
    std::string m_strHostWindowText;  // the host's window id as given

    FrameServices m_Services;
    bool m_bLoopCloseRequested = false;
    bool m_bClosing = false;
    // Idle seconds already elapsed when Create ran.
    float m_fInitialIdleSeconds = 0.0f;

    bool m_bRenderPermission = true;
    bool m_bCountdownStarted = false;
    std::uint32_t m_nLastCountdownTick = 0;
    bool m_bMouseSeen = false;
    std::int16_t m_nLastMouseX = 0;
    std::int16_t m_nLastMouseY = 0;
};

// The one application object (set by its constructor).
extern CD3DApplication* g_pD3DApp;

// Event names of the maker's separate screen-saver manager.
inline constexpr const char* kMonitorPowerTimerStopEventName = "Kestrune screensaver manager event stop timer";
inline constexpr const char* kMonitorPowerTimerStartEventName = "Kestrune screensaver manager event start timer";
inline constexpr const char* kMonitorPowerTimerRestartEventName = "Kestrune screensaver manager event restart timer";
inline constexpr const char* kMonitorPowerOffEventName = "Kestrune screensaver manager event monitor power off";
