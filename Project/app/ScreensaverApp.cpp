#include "Project/app/ScreensaverApp.h"

#include <OgreLogManager.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Engine/Log.h"
#include "Project/app/CrashReport.h"
#include "Project/app/OgreLogListener.h"
#include "Project/app/OnScreenMessages.h"
#include "Project/app/SettingWriter.h"
#include "Project/sound/DirectSound.h"
#include "Project/sound/MusicPlayer.h"
#include "desktop/RegistryUtils.h"
#include "desktop/SaverSettings.h"
#include "desktop/Text.h"
#include "platform/Limits.h"
#include "platform/KeptFile.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"
#include "platform/Random.h"
#include "platform/Resources.h"

using namespace platform;

std::string g_strAppTitle;

namespace {

// The maker's notice after the window title.
constexpr const wchar_t* kTitleNotice = L" - (c) Kestrune";

// How long an older instance that was ended may take to be gone. A process
// stopped in the kernel (a dead network file system) may never go: then the
// retries end the wait.
constexpr std::chrono::seconds kEndedInstanceWait{30};
// How long an older instance that was asked to end by a signal has before it
// is killed.
constexpr std::chrono::seconds kAskedInstanceWait{3};
// The most of a crashed run's log that its error report reads.
constexpr std::uint64_t kMostReportedLogBytes = 64u << 20;

// Discards a signal left on a shared event by a run that has ended: the
// events outlive their processes here, unlike the objects they stand for.
void DrainEvent(NamedEvent* event) {
    while (event && event->TryWait()) {
    }
}

}  // namespace

bool IsStartedByLogonShell(const std::vector<ProcessEntry>& processes, int selfPid, const std::string& shellName) {
    int parentPid = 0, shellPid = 0;
    bool parentKnown = false, shellKnown = false;
    for (const ProcessEntry& entry : processes) {
        if (entry.pid == selfPid) {
            parentPid = entry.parentPid;
            parentKnown = true;
        } else if (entry.name == shellName) {
            shellPid = entry.pid;
            shellKnown = true;
        }
        if (parentKnown && shellKnown) return parentPid == shellPid;
    }
    return false;
}

CScreensaverApp::CScreensaverApp(const std::string& commandLine) : m_strCommandLine(commandLine) {
    SelectWallpaperMode(commandLine.find("/w") != std::string::npos);
    m_bAutoStartSwitch = commandLine.find("/a") != std::string::npos;

    m_strScreensaverTitle = m_strProductName + " 3D Screensaver";
    m_strVersion = "1.0";  // the program carries no version resource

    if (IsWallpaperMode() && m_bAutoStartSwitch) {
        m_bRunAtStartup = true;
        m_bRunAtStartupChanged = true;
        WriteRunAtStartup();
        m_bRunAtStartup = false;
        m_bRunAtStartupChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp() {
    // The music stopped with the frame's release; its tracks go before the
    // output device they play on.
    delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
    if (m_bMusicReady) ReleaseDirectSound();
}

std::string CScreensaverApp::LogFilePath(bool makeFolder) const {
    // Only in a private folder of the user's: another user's folder could
    // hold their file, or their link, in the log's place.
    const std::filesystem::path folder = PrivateFolder(StateDir(), "State", makeFolder);
    return folder.empty() ? std::string() : (folder / (m_strProductName + ".log")).string();
}

void CScreensaverApp::OpenLogFile() {
    // The log may hold paths and settings of the user: a private folder and a
    // file only the user can read. A new run starts it afresh unless another
    // instance is still writing it (the listener opens it).
    const std::filesystem::path path = LogFilePath(true);
    if (path.empty()) {
        // No folder of the user's to keep it in: the log stays in memory.
        CreateLogListener(m_strProductName + ".log", true, LogStart::FreshWhenAlone);
        return;
    }

    // The listener owns the log manager and keeps a copy of the log for the
    // error report. An older instance that this run had to end no longer
    // holds the file, but its lines stay.
    CreateLogListener(path.string(), false, m_bReplacedInstance ? LogStart::KeepOldLines : LogStart::FreshWhenAlone);
}

HRESULT CScreensaverApp::Create() {
    // Message boxes carry the screen saver's title.
    g_strAppTitle = m_strScreensaverTitle;
    g_pfnReportConfirmed = WriteLastErrorReportTime;

    // The restart switches.
    const std::string fullCommandLine = GetFullCommandLine();
    if (fullCommandLine.find("/SHOWNORES") != std::string::npos) {
        ShowErrorMessage(Translate(L"Can't find the resource file! Please reinstall screensaver."),
                         Translate(L"Error!"));
        EndProcess(0);
        return E_FAIL;
    }
    if (fullCommandLine.find("/SHOWEXCEPTION") != std::string::npos) {
        // Read only when it is a regular file: never waiting on a pipe.
        const std::string path = LogFilePath();
        const platform::KeptFile log =
            path.empty() ? platform::KeptFile() : platform::ReadKeptFile(path, {kMostReportedLogBytes, 0, {}});
        if (!log.IsRead()) return E_FAIL;
        ShowErrorReport(std::string(log.bytes.begin(), log.bytes.end()));
        EndProcess(0);
        return E_FAIL;
    }

    // One instance per mode. A screen-saver host starts one per monitor,
    // each in its own window, and ends them itself: those take no part.
    const char* mutexName = IsWallpaperMode() ? kWallpaperMutexName : kScreensaverMutexName;
    const char* eventName = IsWallpaperMode() ? kWallpaperEventName : kScreensaverEventName;
    if (!IsHosted()) {
        if (!AcquireInstanceMutex(mutexName, eventName)) {
            // Said in this mode's log, after the lines of whoever writes it.
            m_bReplacedInstance = true;
            OpenLogFile();
            LogMessage("Another program holds this mode's instance lock and was not ended: this instance does not "
                       "start");
            return E_FAIL;
        }

        // A signal already waiting was meant for an instance that has gone.
        m_hCloseEvent = NamedEvent::Create(eventName);
        DrainEvent(m_hCloseEvent.get());
    } else {
        // The first of them holds the lock while it is free, which keeps a
        // running wallpaper paused; the others go on without it.
        bool held = false;
        m_hInstanceMutex = NamedMutex::Create(mutexName, &held);
        if (held) m_hInstanceMutex.reset();
    }

    // A starting screen saver stops a running wallpaper from drawing.
    if (IsWallpaperMode()) {
        m_hPauseEvent = NamedEvent::Create(kWallpaperPauseEventName);
        DrainEvent(m_hPauseEvent.get());
    } else if (auto pause = NamedEvent::Open(kWallpaperPauseEventName)) {
        pause->Signal();
    }

    SeedRandom15(static_cast<unsigned>(std::time(nullptr)));

    SetWindowTitle(Utf8ToWide(IsWallpaperMode() ? m_strWallpaperTitle : m_strScreensaverTitle) + kTitleNotice);

    // The log file and its header.
    OpenLogFile();
    LogMessage(FormatString("%s %s (%s %s)", (IsWallpaperMode() ? m_strWallpaperTitle : m_strScreensaverTitle).c_str(),
                            m_strVersion.c_str(), __DATE__, __TIME__));
    if (!GetBuildHash().empty()) LogMessage(FormatString("Build Hash: %s", m_strBuildHash.c_str()));
    for (int pid : m_EndedInstances)
        LogMessage(FormatString("An older instance of this mode (process %d) did not close when asked: it was ended",
                                pid));

    InstallCrashHandler();

    // Settings, then the monitor and video mode they choose.
    ReadSettings();
    SelectMonitors(static_cast<std::uint32_t>(GetSettingInt(SettingName(SettingId::CurMonitor))), GetSettingInt(SettingName(SettingId::EnableMultiMonitorMode)) != 0,
                   GetSettingInt(SettingName(SettingId::ShowBlackScreens)) != 0);
    LoadVideoMode(GetCurrentMonitorIndex());

    // The wallpaper waits for the log-on to settle.
    if (IsWallpaperMode()) LogOnDelay();

    // Windows, device and power set-up.
    const HRESULT hr = CD3DApplication::Create();
    return hr < 0 ? hr : S_OK;
}

bool CScreensaverApp::AcquireInstanceMutex(const std::string& mutexName, const std::string& eventName) {
    bool exists = false;
    m_hInstanceMutex = NamedMutex::Create(mutexName, &exists);
    if (!exists) return true;
    m_bReplacedInstance = true;

    // Ask the older instance to close and give it a second.
    if (auto close = NamedEvent::Open(eventName)) close->Signal();
    m_hInstanceMutex->Wait(1000);
    m_hInstanceMutex.reset();
    m_hInstanceMutex = NamedMutex::Create(mutexName, &exists);
    if (!exists) return true;
    m_hInstanceMutex.reset();

    // It hangs: end it. Only the holder of this mode's mutex is a candidate,
    // and only when it is this same program of this same user; another
    // program holding the lock, or the other mode's instance, is left alone.
    // The lock is free once the ended process is gone, which on a busy
    // machine can take longer than the retries below: wait for that first.
    // It is asked to end first, so that its log says who ended it.
    for (int pid : NamedMutex::HolderProcesses(mutexName))
        if (pid != CurrentProcessId() && TerminateSameProgramProcess(pid, kEndedInstanceWait, kAskedInstanceWait))
            m_EndedInstances.push_back(pid);
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_hInstanceMutex = NamedMutex::Create(mutexName, &exists);
        if (m_hInstanceMutex && !exists) return true;
        m_hInstanceMutex.reset();
        SleepMs(500);
    }
    return !exists;
}

void CScreensaverApp::LogOnDelay() {
    if (!IsStartedByLogonShell(ListProcesses(), CurrentProcessId(), kLogonShellProcessName)) return;
    LogMessage("Autorun");
    SleepMs(5000);
}

HRESULT CScreensaverApp::InitApplication() {
    ReadSettings();
    if (m_Settings.HasValue(L"GraphicsQuality", Node::TypeInt))
        LogMessage(FormatString("Setting graphics quality: %i", m_Settings.GetValue(L"GraphicsQuality").GetInt()));
    SetWindowed(true);
    return S_OK;
}

std::vector<std::string> CScreensaverApp::ResourcePackCandidates() {
    // Paths stay bytes as the file system has them: a folder whose name is
    // no UTF-8 (a Latin-1 name, say) is found as well. Only the texts of the
    // settings store, which are text, are turned into bytes.
    const std::string fileName = "StartupResources.dat";
    std::vector<std::string> candidates;
    candidates.push_back(DataDir().string() + "/" + fileName);
    std::error_code ec;
    const auto current = std::filesystem::current_path(ec);
    if (!ec) candidates.push_back(current.string() + "/" + fileName);

    const std::wstring title = Utf8ToWide(m_strScreensaverTitle);
    std::wstring appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (L"Software\\Kestrune\\" + title).c_str(), L"AppPath", appPath,
                       Is64BitWindows());
    if (!appPath.empty()) {
        candidates.push_back(WideToUtf8(appPath) + "/" + fileName);
    } else {
        // The installer's records; both reads fill the same text, so a second
        // record without a value repeats the first one's.
        const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        std::wstring location;
        ReadRegistryString(HKEY_LOCAL_MACHINE, (uninstall + title + L"_is1").c_str(), L"InstallLocation", location,
                           false);
        if (!location.empty()) candidates.push_back(WideToUtf8(location) + "/" + fileName);
        ReadRegistryString(HKEY_LOCAL_MACHINE, (uninstall + title + L" and Animated Wallpaper_is1").c_str(),
                           L"InstallLocation", location, false);
        if (!location.empty()) candidates.push_back(WideToUtf8(location) + "/" + fileName);
    }
    candidates.push_back("/opt/" + m_strScreensaverTitle + "/" + fileName);
    return candidates;
}

std::string CScreensaverApp::FindResourcePack() {
    // A folder counts when both archives are there as regular files: a pipe
    // or a device in their place would block the start that opens it, and a
    // missing main archive would end it later without this message.
    const auto regular = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    };
    for (const std::string& candidate : ResourcePackCandidates()) {
        const std::string folder = candidate.substr(0, candidate.rfind('/'));
        if (regular(candidate) && regular(folder + "/Resources.dat")) return folder;
    }
    LogMessage("Can't find SSS file");
    if (StartSelf({"/SHOWNORES"})) EndProcess(1);
    return {};
}

void CScreensaverApp::ReportDamagedContent(const std::string& reason) {
    // A file that could not be opened for want of a descriptor is not
    // damaged, and reinstalling would not help: the limit is the cause.
    if (const std::string limit = platform::OpenFileLimitReason(); !limit.empty()) {
        LogMessage(FormatString("Resource file not opened: %s", reason.c_str()));
        EndStart(limit + " and cannot open its resources.", false);
        return;
    }
    LogMessage(FormatString("Resource file damaged: %s", reason.c_str()));
    if (StartSelf({"/SHOWNORES"})) EndProcess(1);
}

bool CScreensaverApp::StartSelf(const std::vector<std::string>& arguments) {
    return StartProcess(ExecutablePath(), arguments) > 0;
}

std::string CScreensaverApp::GetBuildHash() {
    if (m_strBuildHash.empty()) {
        const auto data = FindResourceData(kBuildHashResourceId);
        std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        m_strBuildHash = text.substr(0, text.find('\0'));
    }
    return m_strBuildHash;
}

HRESULT CScreensaverApp::InitDeviceObjects() {
    if (!IsWallpaperMode() && !ShowsCursor() && !IsWindowed() && GetWindow()) SetCursorHidden(GetWindow(), true);

    const auto bound = [this](int value) { return OnBoundKey(value); };
    AddKeyBinding(0x30, 0, WM_KEYDOWN, L"Enter", L"- " + Translate(L"Interactive mode"), bound, 0x30);
    AddKeyBinding(0x4D, 0, WM_KEYDOWN, L"M", Translate(L"- Mute"), bound, 0x4D);
    if (!IsWallpaperMode()) AddKeyBinding(0x53, 0, WM_KEYDOWN, L"S", Translate(L"- Open settings"), bound, 0x53);

    // The placed wallpaper is controlled from its tray icon, and stops when
    // the user sets a new desktop picture.
    if (IsWallpaperPlaced()) {
        InitTray();
        m_pWallpaperWatch = OpenDesktopPictureWatch();
        if (m_pWallpaperWatch) m_strDesktopWallpaper = m_pWallpaperWatch->Picture();
    }
    InitScene();
    if (m_bSoundEnabled) {
        LogMessage("Sound initialization...");
        InitSound();
        LogMessage("Sound initialization completed");
    }
    if (IsWallpaperMode() && m_bMusicReady && !IsMusicInWallpaper()) ToggleMusicPause();
    return S_OK;
}

void CScreensaverApp::InitSound() {
    if (!m_bSoundEnabled) return;
    m_bSoundEnabled = false;
    m_pMusicPlayer = new CMusicPlayer;
    if (GetSettingInt(SettingName(SettingId::DisableMusic)) != 0) return;
    if (SUCCEEDED(InitDirectSound(GetWindow()))) {
        m_bMusicReady = true;
        return;
    }
    LogMessage("Warning: DirectSound init failed!");
    // For this run only: the user's setting stays as it is.
    m_Settings.GetValue(SettingName(SettingId::DisableMusic)) = Node::Value(1);
}

void CScreensaverApp::ToggleMusicPause() {
    if (m_pMusicPlayer) m_pMusicPlayer->TogglePause();
}

void CScreensaverApp::SetMusicVolume(int volume) {
    if (m_pMusicPlayer) m_pMusicPlayer->SetVolume(volume);
}

void CScreensaverApp::StopMusic() {
    if (m_pMusicPlayer) m_pMusicPlayer->Stop();
}

HRESULT CScreensaverApp::RenderFrame() {
    m_bFirstFrameDrawn = true;
    if (m_pScreenText) OnScreenMessages::Instance().Update(*m_pScreenText);
    OnFrame();
    if (IsWallpaperMode() && IsDesktopWallpaperChanged() && IsRenderActive()) {
        StopWallpaper();
        ShowBalloon(3.0f, "Wallpaper has been stopped.");
    }
    return S_OK;
}

HRESULT CScreensaverApp::ReleaseDeviceObjects() {
    if (HasMusicPlayer()) StopMusic();
    LogMessage("Deleting resources...");
    ReleaseScene();
    LogMessage("Deleting resources completed");
    ReleaseInstanceObjects();
    m_pWallpaperWatch.reset();
    return S_OK;
}

void CScreensaverApp::ReleaseInstanceObjects() {
    // The events first: they go with their names, which the next instance of
    // this mode makes anew once it holds the mutex.
    m_hCloseEvent.reset();
    m_hPauseEvent.reset();
    // From here a new instance of this mode can take over.
    if (m_hInstanceMutex) m_hInstanceMutex->Release();
    m_hInstanceMutex.reset();
}

void CScreensaverApp::CheckInstanceEvents() {
    // The tray's icon and menu are served here, on the main thread, between frames.
    if (m_pTrayIcon) m_pTrayIcon->Pump();
    ReapStartedPrograms();

    // Another instance of this mode asked this one to close.
    if (m_hCloseEvent && m_hCloseEvent->TryWait()) {
        LogMessage("Another instance of this mode asked this one to close");
        PostClose(GetWindow());
    }
    if (!IsWallpaperMode()) return;

    const std::uint32_t now = TimeMs();
    if (!m_bInstanceCheckStarted) {
        m_bInstanceCheckStarted = true;
        m_nLastInstanceCheck = now;
        return;
    }
    if (now - m_nLastInstanceCheck < 1000) return;

    // Paused by a screen saver: draw again once it has gone.
    if (m_bPausedByScreensaver && !IsRenderActive() && !NamedMutex::IsHeld(kScreensaverMutexName)) {
        SetRenderActive(true);
        if (HasMusicPlayer() && IsMusicInWallpaper() && m_bMusicPausedByStop) {
            ToggleMusicPause();
            m_bMusicPausedByStop = false;
        }
        m_bPausedByScreensaver = 0;
    }
    // A screen saver has started. A signal while stopped changes nothing.
    if (m_hPauseEvent && m_hPauseEvent->TryWait() && IsRenderActive()) {
        SetRenderActive(false);
        if (HasMusicPlayer() && IsMusicInWallpaper()) {
            ToggleMusicPause();
            m_bMusicPausedByStop = true;
        }
        m_bPausedByScreensaver = 1;
    }
    m_nLastInstanceCheck = now;
}

int CScreensaverApp::Run() {
    const int result = CD3DApplication::Run();
    if (IsWallpaperPlaced()) {
        WriteRunAtStartup();
        m_pTrayIcon.reset();
    }
    if (m_bOpenSettingsOnExit) OpenSettingsAfterClose();
    return result;
}
