// The placed wallpaper's controls: the tray icon with its menu and balloons,
// the start-at-log-in entry, the desktop-picture watch, and the programs the
// application starts (the settings dialog, a new instance of itself).
#include <cerrno>
#include <utility>

#include "Engine/Log.h"
#include "Project/app/ScreensaverApp.h"
#include "desktop/Autostart.h"
#include "desktop/Text.h"
#include "platform/Paths.h"
#include "platform/Resources.h"

using namespace platform;

namespace {

constexpr const char* kWallpaperStoppedText = "Wallpaper has been stopped.";
constexpr float kWallpaperStoppedSeconds = 3.0f;
constexpr WPARAM kSpiSetDeskWallpaper = 20;
constexpr std::chrono::milliseconds kSettingsWait{60000};

// The tray shows this much of each text.
constexpr std::size_t kTipLength = 127;
constexpr std::size_t kBalloonTitleLength = 63;
constexpr std::size_t kBalloonTextLength = 255;

constexpr WPARAM LowWord(WPARAM value) { return value & 0xFFFF; }
constexpr WPARAM HighWord(WPARAM value) { return (value >> 16) & 0xFFFF; }

// A command line as the log shows it: the program in quotes, then the switches.
std::string QuotedCommandLine(const std::filesystem::path& program, const std::string& switches) {
    std::string line = "\"" + program.string() + "\"";
    if (!switches.empty()) line += " " + switches;
    return line;
}

std::string FailedText() { return FormatString("failed (%u)", static_cast<unsigned>(errno)); }

}  // namespace

// ---- start at log-in ------------------------------------------------------------

std::vector<std::string> CScreensaverApp::GetRunAtStartupCommand() { return {ExecutablePath().string(), "/w"}; }

void CScreensaverApp::ReadRunAtStartup() {
    // Only this program's own command counts: an entry of a copy elsewhere
    // leaves the item unchecked.
    const auto command = ReadAutostartEntry(kRunValueName);
    if (command && *command == GetRunAtStartupCommand()) m_bRunAtStartup = true;
}

void CScreensaverApp::WriteRunAtStartup() {
    if (!m_bRunAtStartupChanged) return;
    const std::string error =
        WriteAutostartEntry(kRunValueName, m_bRunAtStartup ? GetRunAtStartupCommand() : std::vector<std::string>());
    if (!error.empty()) LogMessage("Can't write the start-up entry: " + error);
}

// ---- the icon and its menu ----------------------------------------------------------

void CScreensaverApp::InitTray() {
    ReadRunAtStartup();
    m_pTrayIcon = CreateTrayIcon();
    if (!m_pTrayIcon) return;
    const auto picture = FindResourceData(kTrayIconResourceId);
    const std::vector<unsigned char> png(picture.begin(), picture.end());
    const std::wstring tip = Utf8ToWide(m_strWallpaperTitle).substr(0, kTipLength);
    const bool added = m_pTrayIcon->Add(tip, png, [this] {
        HandleMessage(GetWindow(), kTrayCallbackMessage, kTrayIconId, static_cast<LPARAM>(WM_RBUTTONUP));
    });
    // Without an icon there is nothing to show balloons beside either.
    if (!added) m_pTrayIcon.reset();
}

std::vector<TrayMenuItem> CScreensaverApp::BuildTrayMenu() {
    const auto entry = [this](const wchar_t* text, unsigned command, bool grayed = false, bool checked = false) {
        return TrayMenuItem{Translate(text), command, false, grayed, checked};
    };
    const TrayMenuItem separator{L"", 0, true, false, false};

    std::vector<TrayMenuItem> menu;
    menu.push_back(entry(L"Start", kTrayStart, IsRenderActive()));
    menu.push_back(entry(L"Stop", kTrayStop, !IsRenderActive()));
    menu.push_back(separator);
    menu.push_back(entry(L"Restart", kTrayRestart));
    menu.push_back(separator);
    if (m_bShowMusicMenuItem) menu.push_back(entry(L"Enable music", kTrayEnableMusic, false, IsMusicInWallpaper()));
    menu.push_back(separator);
    menu.push_back(entry(L"Settings...", kTraySettings));
    menu.push_back(separator);
    menu.push_back(entry(L"Run at startup", kTrayRunAtStartup, false, m_bRunAtStartup));
    menu.push_back(separator);
    menu.push_back(entry(L"Exit", kTrayExit));
    return menu;
}

void CScreensaverApp::ShowTrayMenu() {
    if (!m_pTrayIcon) return;
    // The menu is built here, on the main thread, from the state of this
    // moment; the choice comes back as a posted command, or 0 when dismissed.
    m_pTrayIcon->ShowMenu(BuildTrayMenu(), [this](unsigned command) {
        platform::PostMessage(m_hTrayCommandWnd, WM_COMMAND, command, 0);
    });
}

void CScreensaverApp::OnTrayCommand(HWND hWnd, unsigned command) {
    switch (command) {
    case kTrayExit: RequestClose(hWnd); break;
    case kTrayStart: StartWallpaper(); break;
    case kTrayStop: StopWallpaper(); break;
    case kTraySettings: LaunchSettings(); break;
    case kTrayRunAtStartup:
        m_bRunAtStartupChanged = true;
        m_bRunAtStartup = !m_bRunAtStartup;
        break;
    case kTrayRestart: Restart(); break;
    case kTrayEnableMusic: ToggleMusicInWallpaper(); break;
    default: break;  // 0: the menu was dismissed
    }
}

void CScreensaverApp::ShowBalloon(float seconds, const std::string& text) {
    if (!m_pTrayIcon) return;
    const std::wstring title = Utf8ToWide(m_strWallpaperTitle).substr(0, kBalloonTitleLength);
    const std::wstring body = Translate(Utf8ToWide(text)).substr(0, kBalloonTextLength);
    m_pTrayIcon->ShowBalloon(title, body, static_cast<unsigned>(seconds * 1000.0f));
}

// ---- running and stopped -----------------------------------------------------------

void CScreensaverApp::StartWallpaper() {
    LogMessage(FormatString("Start wallpaper: composition %s", IsCompositionEnabled() ? "Enabled" : "Disabled"));
    SetRenderActive(true);
    if (UsesComposition()) platform::ShowWindow(GetWindow(), SW_SHOWNA);
    if (HasMusicPlayer() && IsMusicInWallpaper() && m_bMusicPausedByStop) {
        ToggleMusicPause();
        m_bMusicPausedByStop = false;
    }
}

void CScreensaverApp::StopWallpaper() {
    SetRenderActive(false);
    if (UsesComposition()) platform::ShowWindow(GetWindow(), SW_HIDE);
    // Music already silenced by an earlier stop stays silent: a second
    // toggle would start it again while the wallpaper is stopped.
    if (HasMusicPlayer() && IsMusicInWallpaper() && !m_bMusicPausedByStop) {
        ToggleMusicPause();
        m_bMusicPausedByStop = true;
    }
}

void CScreensaverApp::ToggleMusicInWallpaper() {
    if (!HasMusicPlayer()) return;
    const bool switchOn = GetSettingInt(L"MusicInWallpaper") <= 0;
    // A running wallpaper changes the music at once; a stopped one only
    // decides whether it comes back with "Start".
    if (IsRenderActive())
        ToggleMusicPause();
    else
        m_bMusicPausedByStop = switchOn;
    WriteBackSettingLater(L"MusicInWallpaper", switchOn ? 1u : 0u);
}

// ---- the desktop picture -------------------------------------------------------------

bool CScreensaverApp::IsDesktopWallpaperChanged() {
    if (!m_pWallpaperWatch || !m_pWallpaperWatch->TakeChangeNotice()) return false;
    // A write that leaves the picture as it was consumes the notice only.
    std::wstring picture = m_pWallpaperWatch->Picture();
    const bool changed = picture != m_strDesktopWallpaper;
    m_strDesktopWallpaper = std::move(picture);
    return changed;
}

bool CScreensaverApp::HandleWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT* result) {
    *result = 0;
    switch (message) {
    case kTrayCallbackMessage:
        if (lParam == static_cast<LPARAM>(WM_RBUTTONUP)) {
            m_hTrayCommandWnd = hWnd;
            ShowTrayMenu();
        }
        return true;
    case WM_COMMAND:
        if (HighWord(wParam) != 0) return false;
        OnTrayCommand(hWnd, static_cast<unsigned>(LowWord(wParam)));
        return true;
    case WM_WININICHANGE:
        if (wParam != kSpiSetDeskWallpaper) return false;
        if (IsRenderActive() && IsDesktopWallpaperChanged()) {
            StopWallpaper();
            ShowBalloon(kWallpaperStoppedSeconds, kWallpaperStoppedText);
        }
        return true;
    case WM_DWMCOMPOSITIONCHANGED:
        // Any change of the desktop's composition stops the wallpaper, even a
        // stopped one; the message goes on to the other handling.
        LogMessage("WM_DWMCOMPOSITIONCHANGED");
        ShowBalloon(kWallpaperStoppedSeconds, kWallpaperStoppedText);
        SetRenderActive(false);
        platform::ShowWindow(GetWindow(), SW_HIDE);
        StopWallpaper();
        return false;
    default: return false;
    }
}

// ---- programs started from here -------------------------------------------------------

int CScreensaverApp::StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  bool searchPath) {
    ProcessOptions options;
    options.searchPath = searchPath;
    return StartProcess(program, arguments, options);
}

std::filesystem::path CScreensaverApp::FindScreensaverModule() { return ExecutableDir() / kScreensaverModuleName; }

void CScreensaverApp::LaunchSettings() {
    // One dialog at a time: while the one started from here is open, the
    // command (which any program on the display can post) starts no other.
    ReapStartedPrograms();
    if (!m_StartedPrograms.empty()) {
        if (!std::exchange(m_bSettingsRefusalLogged, true))
            LogMessage("Settings: the dialog started before is still open");
        return;
    }
    m_bSettingsRefusalLogged = false;
    const std::filesystem::path module = FindScreensaverModule();
    LogMessage(QuotedCommandLine(module, "/c"));
    const int pid = StartProgram(module, {"/c"}, false);
    if (pid <= 0) {
        LogMessage(FailedText());
        return;
    }
    LogMessage("succeeded");
    // Not waited for: the wallpaper runs on while the dialog is open.
    m_StartedPrograms.push_back(pid);
}

void CScreensaverApp::ReapStartedPrograms() {
    std::erase_if(m_StartedPrograms, [](int pid) {
        errno = 0;
        return WaitForProcess(pid, false).has_value() || errno != 0;
    });
}

void CScreensaverApp::Restart() {
    // One new instance: once it is started this one only closes.
    if (m_bRestarting) {
        if (!std::exchange(m_bRestartRefusalLogged, true)) LogMessage("Restart: already restarting");
        return;
    }
    m_bRestarting = true;
    const std::filesystem::path program = ExecutablePath();
    LogMessage(FormatString("Restarting %s ... ", QuotedCommandLine(program, "/w").c_str()));
    if (StartProgram(program, {"/w"}, false) > 0)
        LogMessage("succeeded");
    else
        LogMessage(FailedText());
    // The new instance asks this one to close too; it is already closing.
    RequestClose(GetWindow());
}

void CScreensaverApp::OpenSettingsAfterClose() {
    const std::filesystem::path module = FindScreensaverModule();
    LogMessage(FormatString("Opening settings window: %s ... ", module.c_str()));
    const int pid = StartProgram(module, {}, false);
    if (pid <= 0) {
        LogMessage(FailedText());
        // The local help page tells where the settings are.
        const std::filesystem::path help = DataDir() / (m_strScreensaverTitle + ".html");
        StartProgram("xdg-open", {help.string()}, true);
        return;
    }
    LogMessage("succeeded");
    WaitForProcess(pid, kSettingsWait, *Services().clock, Services().sleep);
}
