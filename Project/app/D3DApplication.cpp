/*
 * Turns a monitor list, a power policy and a stream of window messages into one running
 * full-screen, windowed, wallpaper or hosted renderer. Create comes first: it settles the current
 * monitor, makes or adopts the main window, calls the application's set-up and readies the idle
 * countdown. Run then alternates between dispatching messages and a frame step until the quit
 * message arrives. Messages reach the object through a static window procedure and a global
 * pointer, and they share with the frame step the flags for active, created, closing and monitor
 * on. Closing goes through ClosePath, which releases the device before the window and posts the
 * quit message that ends Run.
 */
#include "Project/app/D3DApplication.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Engine/Log.h"
#include "Project/app/SystemInfoLog.h"
#include "desktop/LiveSettingsProtocol.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/Host.h"
#include "platform/Limits.h"
#include "platform/Prompt.h"
#include "platform/ScreenSaverHost.h"

using namespace platform;

// The window procedure has no other way to the object. A newly constructed application takes the
// pointer over, and a destructor clears it only while it still points to its own object.
CD3DApplication* g_pD3DApp = nullptr;

namespace {

// Two kinds of numbers follow: answers to WM_MOUSEACTIVATE and WM_NCHITTEST, and WM_SYSCOMMAND
// codes. The system uses the low four bits of a command itself, so HandleMessage masks with 0xFFF0
// before comparing: 0xF012 becomes 0xF010 and counts as a move.
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTCLIENT = 1;
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_KEYMENU = 0xF100;

// Where the wallpaper failure message points the user; a setting, so the
// address is not fixed in the program.
constexpr const wchar_t* kSupportAddressKey = L"Software\\Kestrune";
constexpr const wchar_t* kSupportAddressValue = L"SupportEmail";
constexpr const wchar_t* kDefaultSupportAddress = L"support@kestrune.example";

// The most messages, and the longest time, that the message loop spends
// without a pass of its frame step; the time counts from the end of the last
// pass, so a slow frame still leaves the messages their share.
constexpr int kMostMessagesBetweenFrames = 4096;
constexpr auto kLongestBetweenFrames = std::chrono::milliseconds(50);

}  // namespace

FrameServices SystemFrameServices() {
    FrameServices services;
    services.clock = &platform::SystemClock();
    services.sleep = [](unsigned milliseconds) { platform::SleepMs(milliseconds); };
    services.monitors = &platform::SystemMonitors();
    services.monitorPower = &platform::SystemMonitorPower();
    services.userIdle = &platform::SystemUserIdle();
    services.powerPolicy = &platform::SystemPowerPolicy();
    services.suspender = &platform::SystemSuspender();
    return services;
}

// A settings broadcast can be about other power settings too, so OnPowerBroadcast asks this before
// it reads the data as monitor off (0) or on (1).
bool IsMonitorPowerOnGuid(const PowerBroadcastSetting& setting) {
    return setting.powerSetting == GUID_MONITOR_POWER_ON;
}

// Here composition means that a window can be placed at desktop level. Create asks only in
// wallpaper mode and ends the program when the answer is no.
bool IsCompositionEnabled() { return platform::DesktopPlacementAvailable(); }

// The services are set in the initializer list because TimeMs, called at the end of the body,
// reads the clock through them. A named event may be absent, so later code tests each handle
// before using it.
CD3DApplication::CD3DApplication() : m_Services(SystemFrameServices()) {
    g_pD3DApp = this;
    m_hMonitorPowerTimerStopEvent = NamedEvent::Open(kMonitorPowerTimerStopEventName);
    m_hMonitorPowerTimerStartEvent = NamedEvent::Open(kMonitorPowerTimerStartEventName);
    m_hMonitorPowerTimerRestartEvent = NamedEvent::Open(kMonitorPowerTimerRestartEventName);
    m_hMonitorPowerOffEvent = NamedEvent::Open(kMonitorPowerOffEventName);
    m_nStartTime = TimeMs();
}

CD3DApplication::~CD3DApplication() {
    // The object is going: window messages get the default handling from here.
    if (g_pD3DApp == this) g_pD3DApp = nullptr;
    // Windows that the close path did not destroy (those on other monitors).
    for (MonitorInfo& monitor : m_Monitors) {
        if (monitor.hWnd && platform::IsWindow(monitor.hWnd)) platform::DestroyWindow(monitor.hWnd);
        monitor.hWnd = 0;
    }
    // The main window normally stands in a monitor's record as well and is then gone after the
    // loop above, while m_hWnd still holds its number. The IsWindow test keeps it from being
    // destroyed twice.
    if (m_hWnd && platform::IsWindow(m_hWnd)) platform::DestroyWindow(m_hWnd);
    m_pAnalytics.reset();
}

// A caller may replace just some of the services: a null member falls back to the system's, so the
// rest of the class can use them without null tests. The start time is read again because the new
// clock may count from another origin.
void CD3DApplication::SetFrameServices(const FrameServices& services) {
    const FrameServices system = SystemFrameServices();
    m_Services.clock = services.clock ? services.clock : system.clock;
    m_Services.sleep = services.sleep ? services.sleep : system.sleep;
    m_Services.monitors = services.monitors ? services.monitors : system.monitors;
    m_Services.monitorPower = services.monitorPower ? services.monitorPower : system.monitorPower;
    m_Services.userIdle = services.userIdle ? services.userIdle : system.userIdle;
    m_Services.powerPolicy = services.powerPolicy ? services.powerPolicy : system.powerPolicy;
    m_Services.suspender = services.suspender ? services.suspender : system.suspender;
    m_nStartTime = TimeMs();
}

// The count is cut to 32 bits and wraps after about 49.7 days. Unsigned differences stay right
// across the wrap: with a last tick of 4294967290 and a present value of 5, the subtraction gives
// 11 ms. Compare times by their difference, not by which is larger.
std::uint32_t CD3DApplication::TimeMs() const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(m_Services.clock->Now()).count();
    return static_cast<std::uint32_t>(now);
}

// The timer resolution needs no raising here: sleeps are as fine as the
// kernel's timer already.
void CD3DApplication::SleepMs(unsigned milliseconds) { m_Services.sleep(milliseconds); }

// The log line comes before the box, so the text is kept even when the box cannot be shown or the
// process is ended while it waits.
void CD3DApplication::ShowErrorMessage(const std::wstring& text, const std::wstring& caption) {
    LogMessage(FormatString("%s: %s", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str()));
    platform::GetPrompt().ShowMessage(text, caption);
}

void CD3DApplication::EndProcess(int exitCode) {
    // Not while a video-memory query is still in the GL driver, whose exit
    // handlers run on this thread.
    platform::FinishVideoMemoryQuery();
    LogMessage(FormatString("The program ends (exit code %d)", exitCode));
    // Exit handlers run and static objects are destroyed, but the stack is not unwound: local
    // objects of the callers keep their destructors unrun, and nothing after this call is reached.
    std::exit(exitCode);
}

void CD3DApplication::EndStart(const std::string& reason, bool messageBox) {
    // Also on the error output, for whoever started the program from a terminal.
    std::fprintf(stderr, "orbisle3d: %s\n", reason.c_str());
    // ShowErrorMessage writes to the log itself, so only the branch without a box logs here and
    // the reason appears there once either way.
    if (messageBox)
        ShowErrorMessage(Utf8ToWide(reason), L"Error");
    else
        LogMessage(reason);
    EndProcess(kCannotStartExitCode);
}

std::wstring CD3DApplication::GetSupportAddress() {
    std::wstring address;
    // An empty value counts as a missing one, so the message never ends without an address.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kSupportAddressKey, kSupportAddressValue, address, true) == S_OK &&
        !address.empty())
        return address;
    return kDefaultSupportAddress;
}

// Messages that arrive before an application object exists, or after its destructor has begun, get
// the default handling.
LRESULT CD3DApplication::StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_pD3DApp) return platform::DefWindowProc(hWnd, message, wParam, lParam);
    return g_pD3DApp->HandleMessage(hWnd, message, wParam, lParam);
}

// Drawing stops at once, but the close is only queued: the caller finishes with the device and the
// window still there, and ClosePath runs later from the message loop.
void CD3DApplication::PostClose(HWND hWnd) {
    m_bRenderActive = 0;
    platform::PostMessage(hWnd, platform::WM_CLOSE, 0, 0);
}

std::uint64_t CD3DApplication::GetVideoMemory() { return platform::Display().VideoMemoryBytes(); }

// The order of the steps matters: the monitors are listed before the mode flags settle the current
// one, the window exists before InitApplication and the device set-up, and m_bCreated is set last
// because Run draws nothing without it.
HRESULT CD3DApplication::Create() {
    // Without a display there is nothing to draw on, and nobody to show a
    // message box to: the reason goes to the log (and its copy on the error
    // output).
    if (!platform::DisplayAvailable()) {
        // A connection is a descriptor too.
        if (const std::string limit = platform::OpenFileLimitReason(); !limit.empty()) {
            EndStart(limit + ", so the X display cannot be opened.", false);
            return E_FAIL;
        }
        const char* name = std::getenv("DISPLAY");
        std::string shown = name ? std::string(name).substr(0, 64) : std::string();
        // The text comes from the environment and goes to a log and a terminal, so control
        // characters become question marks: an escape byte, 0x1B, could otherwise steer the
        // terminal. The cast matters for UTF-8: as signed values, bytes from 0x80 up would be
        // negative and be replaced too.
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        EndStart(shown.empty() ? std::string("No display: DISPLAY is not set, so there is no X display to draw on.")
                               : FormatString("No display: the X display \"%s\" cannot be opened.", shown.c_str()),
                 false);
        return E_FAIL;
    }

    // Idle time already elapsed.
    if (auto idle = m_Services.userIdle->IdleMilliseconds())
        m_fInitialIdleSeconds = static_cast<float>(static_cast<double>(*idle) * 0.001);
    else
        LogMessage(FormatString("PM: GetLastInputInfo call failed! Error code: %u\n", 0u));

    // Timer resolution.
    unsigned resolution = 0;
    if (GetTimerResolutionMs(&resolution)) {
        m_nTimerResolution = resolution;
        LogMessage(FormatString("Multimedia timer resolution: %u", m_nTimerResolution));
    } else {
        m_nTimerResolution = 0;
    }

    // The machine and its monitors, into the log.
    LogSystemInfo();
    EnumerateMonitors();

    // Mode flags: the wallpaper is one window on one monitor, and so is a
    // screen saver in a host's window (the host starts one per monitor).
    if (m_bWallpaperMode || m_bHosted) {
        m_bMultiMonitorMode = 0;
        m_bShowBlackScreens = 0;
    } else {
        m_bMultiMonitorMode = m_bMultiMonitorMode ? 1 : 0;
        m_bShowBlackScreens = m_bShowBlackScreens ? 1 : 0;
        if (m_bMultiMonitorMode) m_nCurMonitor = 0;
    }
    // These modes keep the monitor's own size. Otherwise the window step below would cut the
    // monitor rectangles to the chosen mode width and height.
    if (m_bWallpaperMode || m_bMultiMonitorMode || m_bHosted) m_bUseDesktopRes = true;
    if (m_nCurMonitor >= m_nMonitorCount) m_nCurMonitor = 0;
    // The current monitor is a display-device number. When no monitor of the
    // desktop has that number (a detached or mirroring device), the first one
    // takes the main window instead of the program giving up without one.
    bool curMonitorFound = false;
    for (std::uint32_t i = 0; i < m_nMonitorCount; ++i)
        if (m_Monitors[i].hMonitor && m_Monitors[i].nDevice == m_nCurMonitor) curMonitorFound = true;
    // With devices 1 and 2 on the desktop and 0 chosen, for example, nothing matches and the
    // choice becomes 1. Later steps look for the record whose nDevice equals this number, so
    // without a match no main window would be made.
    if (!curMonitorFound && m_nMonitorCount > 0 && m_Monitors[0].hMonitor) m_nCurMonitor = m_Monitors[0].nDevice;

    // Window class.
    if (!m_hWnd) platform::RegisterWindowClass(kEngineWindowClassName, &CD3DApplication::StaticWndProc);

    // The wallpaper needs desktop placement.
    if (m_bWallpaperMode) {
        // From here on the flag also makes HandleMessage use its first table, the one for a window
        // that lies behind everything and takes no input.
        m_bCompositionEnabled = IsCompositionEnabled();
        if (!m_bCompositionEnabled) {
            ShowErrorMessage(L"Windows Areo is required for the wallpaper!", L"Error");
            EndProcess(0);
            return E_FAIL;
        }
    }

    // In a host's window: that one is the main window. A host that names no
    // window of the display gets no window of the program's own instead.
    if (m_bHosted && !m_hWnd && !AdoptHostWindow()) {
        // A zero m_hHostWindow means that the text gave no usable id, so the message quotes the
        // text, shortened and cleaned like the display name above. An id that could not be adopted
        // is shown in hexadecimal instead: 4194305 appears as 0x400001.
        std::string text = m_strHostWindowText.substr(0, 64);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        // No box: the host (which may hold the screen) or the terminal that
        // started the program has the log's line.
        EndStart(!m_hHostWindow ? FormatString("No such window: \"%s\" is no window id (a number above 0, decimal "
                                               "or 0x hexadecimal).",
                                               text.c_str())
                                : FormatString("No such window: the display has no window 0x%lx.",
                                               static_cast<unsigned long>(m_hHostWindow)),
                 false);
        return E_FAIL;
    }

    // Main window, on the current monitor.
    if (!m_hWnd && !m_bHosted) {
        DWORD style = WS_POPUP | WS_VISIBLE;
        // The wallpaper's origin is the left and top edge of the whole desktop, and it starts at
        // 0, so it is never positive. With a second monitor at left -1920, originX is -1920 and
        // the primary monitor's span 0 to 1920 becomes 1920 to 3840 inside the desktop window.
        int originX = 0, originY = 0;
        if (m_bWallpaperMode) {
            for (const MonitorInfo& monitor : m_Monitors) {
                if (!monitor.hMonitor) continue;
                originX = std::min(originX, monitor.rc.left);
                originY = std::min(originY, monitor.rc.top);
            }
        }
        for (MonitorInfo& monitor : m_Monitors) {
            if (!monitor.hMonitor) continue;
            if (!m_bUseDesktopRes) {
                // The scale is the mode height over the monitor height, at most 1: mode height 768
                // on a 1080-line monitor gives about 0.71, and 1440 on the same monitor gives 1.
                // This is done for each attached monitor, before the test for the current one,
                // because CreateMonitorWindows takes the other windows' sizes from these
                // rectangles.
                const int monitorHeight = monitor.rc.bottom - monitor.rc.top;
                monitor.fScale = monitorHeight > 0
                                     ? std::min(static_cast<float>(m_nModeHeight) / static_cast<float>(monitorHeight), 1.0f)
                                     : 1.0f;
                monitor.rc.right = monitor.rc.left + static_cast<std::int32_t>(m_nModeWidth);
                monitor.rc.bottom = monitor.rc.top + static_cast<std::int32_t>(m_nModeHeight);
            }
            if (monitor.nDevice != m_nCurMonitor) continue;

            DWORD exStyle = 0;
            HWND parent = 0;
            if (!m_bWindowed && !m_bWallpaperMode) {
                exStyle = WS_EX_TOPMOST;
            } else if (m_bCompositionEnabled) {
                AttachToDesktop();
                if (!m_hDesktopParent) {
                    ShowErrorMessage(Translate(L"Could not initialize wallpaper mode. Please write us at ") +
                                         GetSupportAddress() + L"\n\n" + Translate(L"This screensaver will now exit."),
                                     m_strWindowTitle);
                    if (m_hWnd) PostClose(m_hWnd);
                    return E_FAIL;
                }
                style = WS_CHILD | WS_VISIBLE;
                exStyle = m_bLayeredChild ? WS_EX_LAYERED : 0;
                parent = m_hDesktopParent;
                // A child window is placed relative to its parent, not to the screen. The shift
                // leaves width and height alone, so the viewport scale worked out later is not
                // affected.
                monitor.rc.left -= originX;
                monitor.rc.right -= originX;
                monitor.rc.top -= originY;
                monitor.rc.bottom -= originY;
            }
            monitor.hWnd = platform::CreateWindowEx(exStyle, kEngineWindowClassName, m_strWindowTitle, style,
                                                    monitor.rc.left, monitor.rc.top, monitor.rc.right - monitor.rc.left,
                                                    monitor.rc.bottom - monitor.rc.top, parent);
            m_hWnd = monitor.hWnd;
        }
    }
    // Reached when window creation failed as well as when no attached monitor matched the current
    // device number.
    if (!m_hWnd) {
        LogMessage("Failed to create window.");
        EndProcess(0);
        return E_FAIL;
    }

    // Window geometry, the application's set-up, then the other monitors' windows.
    m_dwWindowStyle = platform::GetWindowStyle(m_hWnd);
    // The sizes are read back from the window, which may be the host's. In windowed mode the
    // client rectangle becomes the render size, so it has to be filled before
    // CreateMonitorWindows.
    platform::GetWindowRect(m_hWnd, &m_rcWindow);
    platform::GetClientRect(m_hWnd, &m_rcClient);
    InitApplication();
    if (FAILED(CreateMonitorWindows())) {
        platform::ShowWindow(m_hWnd, SW_MINIMIZE);
        EndProcess(0);
        return E_FAIL;
    }

    // Usage reporting unless switched off.
    std::wstring disabled;
    // Only the result code counts, not the text: a value that can be read switches reporting off
    // even if it says 0.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"DisableAnalytics", disabled, true) != S_OK)
        StartUsageReporting();

    // Power policy and the idle countdown; in a host's window the host
    // looks after the power.
    SetUpPower();
    // This has to follow SetUpPower, which fills the timeout from the policy. Zero turns off the
    // countdown in Run, and with it the suspend.
    if (m_bHosted) m_nIdleTimeout = 0;

    m_bCreated = 1;
    return S_OK;
}

// Takes over the window named by the host and ties it to the current monitor's record. The
// object's own members change only after both the adoption and the size query have succeeded, so
// Create can report a failure with the host's id intact.
bool CD3DApplication::AdoptHostWindow() {
    if (!m_hHostWindow) return false;
    const HWND window = platform::AdoptWindow(m_hHostWindow, kEngineWindowClassName);
    RECT client;
    if (!window || !platform::GetClientRect(window, &client)) return false;
    // The host's window stands for the current monitor, whatever its size.
    MonitorInfo* record = nullptr;
    for (MonitorInfo& monitor : m_Monitors)
        if (monitor.hMonitor && monitor.nDevice == m_nCurMonitor) record = &monitor;
    if (!record) {
        // When no record has the current device number, the first one is rebuilt to stand for it.
        // A non-zero hMonitor marks it as in use; with 0, the loops of CreateMonitorWindows would
        // pass over it and the viewport scale would not be set.
        record = &m_Monitors[0];
        *record = MonitorInfo{};
        record->hMonitor = 1;
        record->nDevice = m_nCurMonitor;
        m_nMonitorCount = std::max<std::uint32_t>(m_nMonitorCount, 1);
    }
    record->rc = client;
    record->fScale = 1.0f;
    record->hWnd = window;
    m_hWnd = window;
    return true;
}

// A zero result means that no desktop window was found; Create tests for it before using it as a
// parent.
void CD3DApplication::AttachToDesktop() { m_hDesktopParent = platform::FindDesktopWindow(kEngineWindowClassName); }

// Needs the main window, its style and its client rectangle. A failing InitDeviceObjects is handed
// back to Create, and m_bRenderActive is set only after it has succeeded, so no frame is drawn
// without a device.
HRESULT CD3DApplication::CreateMonitorWindows() {
    if (m_bWindowed) {
        m_nRenderWidth = static_cast<std::uint32_t>(m_rcClient.right - m_rcClient.left);
        m_nRenderHeight = static_cast<std::uint32_t>(m_rcClient.bottom - m_rcClient.top);
    }
    if (m_bShowBlackScreens || m_bMultiMonitorMode) {
        for (MonitorInfo& monitor : m_Monitors) {
            if (!monitor.hMonitor || monitor.nDevice == m_nCurMonitor) continue;
            monitor.hWnd = platform::CreateWindowEx(WS_EX_TOPMOST, kEngineWindowClassName, m_strWindowTitle,
                                                    m_dwWindowStyle, monitor.rc.left, monitor.rc.top,
                                                    monitor.rc.right - monitor.rc.left,
                                                    monitor.rc.bottom - monitor.rc.top, 0);
        }
        // A window that could not be created on another monitor is passed over here and is no
        // error: the main window can still run alone.
        for (MonitorInfo& monitor : m_Monitors)
            if (monitor.hMonitor && monitor.nDevice != m_nCurMonitor && monitor.hWnd)
                platform::ShowWindow(monitor.hWnd, SW_SHOWMAXIMIZED);
    }
    for (const MonitorInfo& monitor : m_Monitors) {
        if (!monitor.hMonitor || monitor.nDevice != m_nCurMonitor) continue;
        // The scales are relative to a 1024 by 768 layout: a 1920 by 1080 monitor gives 1.875
        // across and 1.40625 down.
        m_fViewportScaleX = static_cast<float>(monitor.rc.right - monitor.rc.left) / 1024.0f;
        m_fViewportScaleY = static_cast<float>(monitor.rc.bottom - monitor.rc.top) / 768.0f;
        break;
    }
    if (m_bWallpaperMode && m_bCompositionEnabled) m_bDesktopAttached = true;
    const HRESULT hr = InitDeviceObjects();
    if (FAILED(hr)) {
        LogMessage("Error: InitDeviceObjects FAILED!");
        return hr;
    }
    m_bRenderActive = 1;
    return S_OK;
}

void CD3DApplication::EnumerateMonitors() {
    m_nMonitorCount = 0;
    const std::vector<MonitorDevice> devices = m_Services.monitors->Devices();
    for (std::size_t device = 0; device < devices.size(); ++device) {
        const MonitorDevice& found = devices[device];
        if (found.mirror) continue;
        // Two numberings meet here: the index in m_Monitors counts attached monitors, while
        // nDevice counts all devices. If device 1 of three is a mirror, records 0 and 1 hold
        // devices 0 and 2. Code that wants the current monitor must therefore compare nDevice, not
        // the index.
        MonitorInfo& record = m_Monitors[m_nMonitorCount];
        record = MonitorInfo{};
        record.fScale = 1.0f;
        record.nDevice = static_cast<std::uint32_t>(device);
        // The count does not advance for a detached device, so the next one reuses its record. If
        // none follows, the record keeps a zero hMonitor, which other loops take as unused.
        if (!found.attached) continue;
        record.rc.left = found.primary ? 0 : found.left;
        record.rc.top = found.primary ? 0 : found.top;
        record.rc.right = record.rc.left + found.width;
        record.rc.bottom = record.rc.top + found.height;
        record.nRefreshRate = found.refreshHz;
        // One is added because zero means no monitor; device 0 would otherwise look unused.
        record.hMonitor = device + 1;
        LogMessage(FormatString("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz", m_nMonitorCount, record.rc.left,
                                record.rc.right, record.rc.top, record.rc.bottom, record.nRefreshRate));
        // Stopping at nine keeps the index used above from going past 8.
        if (++m_nMonitorCount == 9) break;
    }
}

void CD3DApplication::SetUpPower() {
    // Monitor power: there are no power-setting notifications here; the DPMS
    // state is polled when the display reports one.
    m_hPowerNotify = false;
    if (m_Services.monitorPower->Available()) {
        // PollMonitorPower does nothing unless this is set, so a display that reports no power
        // state leaves the monitor counted as it was.
        m_hMonitorDevice = true;
        LogMessage("Get monitor device handle SUCCESSFUL");
    }
    // The wallpaper takes no idle timeout from the policy, so no suspend countdown is started for
    // it here.
    if (m_bWallpaperMode) return;

    LogMessage(FormatString("PM: current idle timeout: %f\n", static_cast<double>(m_fInitialIdleSeconds)));
    if (m_hMonitorPowerTimerStopEvent) LogMessage("PM: Found m_hMonitorPowerTimerStopEvent");
    if (m_hMonitorPowerTimerStartEvent) LogMessage("PM: Found m_hMonitorPowerTimerStartEvent");
    if (m_hMonitorPowerTimerRestartEvent) LogMessage("PM: Found m_hMonitorPowerTimerRestartEvent");
    if (m_hMonitorPowerOffEvent) LogMessage("PM: Found m_hMonitorPowerOffEvent");

    PowerPolicy policy;
    int error = 0;
    if (!m_Services.powerPolicy->CurrentPolicy(&policy, &error)) {
        LogMessage(FormatString("PM: GetCurrentPowerPolicies call failed! Error code: %u", static_cast<unsigned>(error)));
        return;
    }
    LogMessage(FormatString("PM: IdleAc.Action: %u", policy.idleAcAction));
    LogMessage(FormatString("PM: IdleDc.Action: %u", policy.idleDcAction));
    LogMessage(FormatString("PM: IdleAc.Flags: %u", policy.idleAcFlags));
    LogMessage(FormatString("PM: IdleDc.Flags: %u", policy.idleDcFlags));
    LogMessage(FormatString("PM: IdleAc.EventCode: %u", policy.idleAcEventCode));
    LogMessage(FormatString("PM: IdleDc.EventCode: %u", policy.idleDcEventCode));
    LogMessage(FormatString("PM: IdleTimeoutAc: %u", policy.idleTimeoutAc));
    LogMessage(FormatString("PM: IdleTimeoutDc: %u", policy.idleTimeoutDc));
    LogMessage(FormatString("PM: VideoTimeoutAc: %u", policy.videoTimeoutAc));
    LogMessage(FormatString("PM: VideoTimeoutDc: %u", policy.videoTimeoutDc));
    // Mains power is assumed first. Only a line status of exactly 0 selects the battery timeout;
    // another value, or a failed query, keeps this one.
    m_nIdleTimeout = policy.idleTimeoutAc;
    unsigned acLine = 0;
    if (m_Services.powerPolicy->AcLineStatus(&acLine, &error)) {
        LogMessage(FormatString("PM: ACLineStatus: %u\n", acLine));
        if (acLine == 0) m_nIdleTimeout = policy.idleTimeoutDc;
    } else {
        LogMessage(FormatString("PM: GetSystemPowerStatus call failed! Error code: %u\n", static_cast<unsigned>(error)));
    }
    m_fIdleCountdown = static_cast<float>(m_nIdleTimeout);
    // Time the user was already idle before the start counts: a timeout of 900 s after 120 idle
    // seconds leaves 780. When the idle time is the longer one, the countdown is negative and the
    // first frame step of Run suspends, unless user input has reset it by then.
    if (m_nIdleTimeout != 0) m_fIdleCountdown -= m_fInitialIdleSeconds;
}

bool CD3DApplication::IsMonitorOn() { return m_bMonitorOn; }

// Only the wallpaper can be refused here. In the other modes a dark monitor stops the drawing
// through m_bRenderActive instead.
bool CD3DApplication::CanRender() {
    if (!m_bWallpaperMode) return true;
    if (!m_bMonitorOn) return false;
    return !m_Services.userIdle->ScreenSaverRunning();
}

// Acts only when the state changes. Setting m_bRenderActive on each poll would restart drawing
// that a failed frame or a close request had stopped. An unknown state changes nothing.
void CD3DApplication::PollMonitorPower() {
    if (m_hPowerNotify || !m_hMonitorDevice) return;
    const std::optional<bool> on = m_Services.monitorPower->IsOn();
    if (!on) return;
    if (*on && !m_bMonitorOn) {
        m_bMonitorOn = true;
        m_bRenderActive = 1;
    } else if (!*on && m_bMonitorOn) {
        m_bMonitorOn = false;
        m_bRenderActive = 0;
    }
}

// Returns the quit message's wParam, which is 0 when ClosePath posted it. The quit message ends
// the loop and is not dispatched to a window.
int CD3DApplication::Run() {
    platform::MSG msg;
    platform::PeekMessage(&msg, PM_NOREMOVE);
    // Messages handled in a row since the last pass of the frame step.
    int handled = 0;
    auto lastFrameStep = std::chrono::steady_clock::now();
    while (msg.message != WM_QUIT) {
        // However many messages come (any program on the display can post
        // them), the frames and what they check go on between them.
        const bool frameDue =
            handled >= kMostMessagesBetweenFrames ||
            (handled > 0 && std::chrono::steady_clock::now() - lastFrameStep > kLongestBetweenFrames);
        // When a frame is due the queue is not touched at all, so the waiting message stays there
        // for a later turn and is not lost.
        if (!frameDue && platform::PeekMessage(&msg, PM_REMOVE)) {
            ++handled;
            if (msg.message != WM_QUIT) platform::DispatchMessage(msg);
        } else {
            handled = 0;
            // The display went away: no close path, which would talk to it.
            if (platform::DisplayLost()) platform::ExitForLostDisplay();
            CheckInstanceEvents();
            // A termination signal (its line is in the log already): the
            // close path, as for a close request.
            if (platform::TerminationRequested() && !m_bClosing) RequestLoopClose();
            if (m_bLoopCloseRequested) {
                // Nothing can be posted to a window that has gone: the close
                // path runs from here.
                m_bLoopCloseRequested = false;
                ClosePath(m_hWnd);
                // The device objects are released and the window is gone, so the rest of the step
                // must not run. The loop goes back to fetch the quit message that ClosePath has
                // posted.
                continue;
            }
            PollMonitorPower();

            // Analytics heartbeat.
            const float t = static_cast<float>(static_cast<double>(TimeMs()) * 0.001);
            // A gap above 300 s sends one hit and starts the next interval: 301 s sends the event,
            // 2000 s the screen view. With passes coming regularly the event is the usual case; a
            // gap above 1800 s means that none got here for a long time.
            if (m_pAnalytics && t - m_fLastAnalyticsHit > 300.0f) {
                if (t - m_fLastAnalyticsHit > 1800.0f)
                    m_pAnalytics->SendScreenView("");
                else
                    m_pAnalytics->SendEvent("supportSession");
                m_fLastAnalyticsHit = t;
            }

            if (m_bRenderActive && m_bCreated) {
                if (m_bRenderPermission) {
                    // A failed frame does not end the loop directly: drawing stops and the queued
                    // close lets ClosePath release everything in its usual order.
                    if (FAILED(RenderFrame())) {
                        m_bRenderActive = 0;
                        platform::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
                    }
                }
                // Asked after the frame, so the answer holds for the next pass.
                m_bRenderPermission = CanRender();
            } else {
                // With nothing to draw, this pause keeps the loop from taking a whole processor
                // core while it still checks for events.
                SleepMs(100);
            }

            if (m_nIdleTimeout != 0) {
                if (!m_bMonitorOn) SleepMs(500);
                const std::uint32_t now = TimeMs();
                // The first pass only notes the time, so that a long start is not charged to the
                // countdown. After that the real time between passes is taken off, whatever the
                // frame rate.
                if (!m_bCountdownStarted) {
                    m_bCountdownStarted = true;
                    m_nLastCountdownTick = now;
                }
                m_fIdleCountdown -= static_cast<float>(static_cast<double>(now - m_nLastCountdownTick) * 0.001);
                m_nLastCountdownTick = now;
                if (m_fIdleCountdown < 0.0f) IdleSuspend();
            }
            lastFrameStep = std::chrono::steady_clock::now();
        }
        if (!m_bMonitorOn) SleepMs(500);
    }
    return static_cast<int>(msg.wParam);
}

void CD3DApplication::IdleSuspend() {
    m_bRenderActive = 0;
    // The close is only queued, so it is handled after this method has returned and thus after the
    // attempts to suspend. A suspend that works therefore still ends the program once the loop
    // goes on.
    platform::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    LogMessage("PM: executing SetSuspendState");
    int error = 0;
    if (m_Services.suspender->Suspend(false, &error)) return;
    LogMessage(FormatString("PM: SetSuspendState call failed! Error code: %u", static_cast<unsigned>(error)));
    error = 0;
    if (m_Services.suspender->Suspend(true, &error)) return;
    LogMessage(FormatString("PM: SetSystemPowerState call failed! Error code: %u", static_cast<unsigned>(error)));
    // Both attempts failed. Without this the countdown would stay below zero and each further
    // frame step would try again.
    m_nIdleTimeout = 0;
}

// Input gives the countdown its full timeout back, without the initial idle time. The WM_USER
// message with wParam 0 tells the window that the monitor is on, as in OnPowerBroadcast. The start
// event is signalled when the monitor counted as off, the restart event otherwise.
void CD3DApplication::OnUserInput(HWND hWnd) {
    m_fIdleCountdown = static_cast<float>(m_nIdleTimeout);
    if (!m_bMonitorOn) {
        m_bMonitorOn = true;
        LogMessage("PM: monitor power on");
        m_bRenderActive = 1;
        platform::SendMessage(hWnd, WM_USER, 0, 0);
        if (m_hMonitorPowerTimerStartEvent) m_hMonitorPowerTimerStartEvent->Signal();
    } else if (m_hMonitorPowerTimerRestartEvent) {
        m_hMonitorPowerTimerRestartEvent->Signal();
    }
}

LRESULT CD3DApplication::OnPowerBroadcast(HWND hWnd, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    // Answering 1 agrees to the suspend.
    case PBT_APMQUERYSUSPEND: return 1;
    case PBT_APMRESUMESUSPEND: OnResumeFromSuspend(); return 1;
    case PBT_POWERSETTINGCHANGE: {
        const auto* setting = reinterpret_cast<const PowerBroadcastSetting*>(lParam);
        if (setting && IsMonitorPowerOnGuid(*setting)) {
            // Only a real change switches drawing and calls OnMonitorPowerChange; a repeated
            // notice or a value other than 0 and 1 does neither. The WM_USER message below goes
            // out in each case, with wParam 1 for off and 0 for on.
            if (setting->data == 0 && m_bMonitorOn) {
                LogMessage("PBT_POWERSETTINGCHANGE received: Monitor Off");
                m_bMonitorOn = false;
                m_bRenderActive = 0;
                OnMonitorPowerChange(false);
            } else if (setting->data == 1 && !m_bMonitorOn) {
                LogMessage("PBT_POWERSETTINGCHANGE received: Monitor On");
                m_bMonitorOn = true;
                m_bRenderActive = 1;
                OnMonitorPowerChange(true);
            }
            platform::SendMessage(hWnd, WM_USER, m_bMonitorOn ? 0 : 1, 0);
        }
        return platform::DefWindowProc(hWnd, WM_POWERBROADCAST, wParam, lParam);
    }
    default: return platform::DefWindowProc(hWnd, WM_POWERBROADCAST, wParam, lParam);
    }
}

// The flags come first, so that a termination signal starts no second close and no frame is drawn
// on released objects. The device objects go while their window still exists, and the quit message
// comes last.
LRESULT CD3DApplication::ClosePath(HWND hWnd) {
    m_bClosing = true;
    m_bRenderActive = 0;
    m_bCreated = 0;
    ReleaseDeviceObjects();
    if (m_hWnd) platform::ShowWindow(m_hWnd, SW_HIDE);
    platform::FlushDisplay();
    LogMessage("FinalCleanup");
    FinalCleanup();
    platform::DestroyWindow(hWnd);
    // Clearing the handle keeps the destructor from touching this window again. Windows on other
    // monitors keep theirs and are destroyed there.
    for (MonitorInfo& monitor : m_Monitors)
        if (monitor.hWnd == hWnd) monitor.hWnd = 0;
    if (m_hWnd == hWnd) m_hWnd = 0;
    platform::PostQuitMessage(0);
    return 0;
}

LRESULT CD3DApplication::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The wallpaper must not take focus, come to the front or be erased by the system, so these
    // messages are answered here instead of by the default handling. Mouse and key messages are
    // not treated as user input in this table.
    if (m_bCompositionEnabled) {
        switch (message) {
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_NCPAINT: return 0;
        case WM_PAINT: return 0;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_WINDOWPOSCHANGING: return 0;
        // Reporting the window as transparent lets clicks pass to what lies under the pointer.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_POWERBROADCAST: return OnPowerBroadcast(hWnd, wParam, lParam);
        case WM_CLOSE: return ClosePath(hWnd);
        default: return platform::DefWindowProc(hWnd, message, wParam, lParam);
        }
    }
    switch (message) {
    case WM_SETCURSOR:
        // Answering 1 ends the handling of the message; the default would set the class cursor and
        // bring a hidden pointer back.
        if (m_bRenderActive && m_bCreated && !m_bWindowed) {
            if (!m_bWallpaperMode && !m_bShowCursor) platform::SetCursorHidden(hWnd, true);
            return 1;
        }
        break;
    case WM_NCHITTEST:
        // The whole surface counts as client area, so there is no border or caption to drag.
        if (!m_bWindowed) return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        if (!m_bWindowed && ((wParam & 0xFFF0) == SC_SIZE || (wParam & 0xFFF0) == SC_MOVE ||
                             (wParam & 0xFFF0) == SC_KEYMENU))
            return 1;
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: OnUserInput(hWnd); break;
    case WM_MOUSEMOVE: {
        const std::int16_t x = LowWordSigned(lParam), y = HighWordSigned(lParam);
        // The first move only records a position, since a window that appears under a resting
        // pointer can get one without the mouse being touched. After that, a message with
        // unchanged coordinates is ignored too. The coordinates are signed: a low word of 0xFFFB
        // is -5.
        if (!m_bMouseSeen) {
            m_bMouseSeen = true;
        } else if (x != m_nLastMouseX || y != m_nLastMouseY) {
            OnUserInput(hWnd);
        }
        m_nLastMouseX = x;
        m_nLastMouseY = y;
        break;
    }
    case WM_POWERBROADCAST: return OnPowerBroadcast(hWnd, wParam, lParam);
    case WM_CLOSE: return ClosePath(hWnd);
    default: break;
    }
    // Input messages arrive here as well after OnUserInput, so they still get the default
    // handling.
    return platform::DefWindowProc(hWnd, message, wParam, lParam);
}

void CD3DApplication::LogSystemInfo() { WriteSystemInfoLog(); }
