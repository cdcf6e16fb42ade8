// The engine program's application in its two modes: the screen saver (no
// switch; topmost windows that close on user input) and the animated
// wallpaper ("/w"; a window behind the desktop icons). Owns what does not
// depend on the scene: the command line, the single-instance protocol over
// named objects, the log file, the settings tree, the key bindings and the
// close rules. The scene comes from the derived application through
// InitScene, OnFrame and ReleaseScene.
#pragma once

#include <OISKeyboard.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/FrameClock.h"
#include "Project/app/D3DApplication.h"
#include "desktop/Node.h"
#include "platform/NamedEvent.h"
#include "platform/DesktopPicture.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Tray.h"

class CMusicPlayer;
class CSettingWriter;
class TextureText;

// Names of the objects shared between instances.
inline constexpr const char* kScreensaverMutexName = "Kestrune Screensaver mutex";
inline constexpr const char* kScreensaverEventName = "Kestrune Screensaver event";
inline constexpr const char* kWallpaperMutexName = "Kestrune Animated Wallpaper mutex";
inline constexpr const char* kWallpaperEventName = "Kestrune Animated Wallpaper event";
inline constexpr const char* kWallpaperPauseEventName = "Kestrune Animated Wallpaper pause event";

// Data built into the program: the languages XML and the build hash.
inline constexpr int kLanguagesResourceId = 104;
inline constexpr int kBuildHashResourceId = 105;

// The name of the wallpaper's start-at-log-in entry.
inline constexpr const char* kRunValueName = "KestruneAnimatedWallpaper";

// The tray icon: the message its clicks arrive as, its picture, and the
// commands of its menu.
inline constexpr UINT kTrayCallbackMessage = 2024;
inline constexpr WPARAM kTrayIconId = 15;
inline constexpr int kTrayIconResourceId = 100;
enum TrayCommand : unsigned {
    kTrayExit = 1001,
    kTrayStart = 1002,
    kTrayStop = 1003,
    kTraySettings = 1004,
    kTrayRunAtStartup = 1006,
    kTrayRestart = 1007,
    kTrayEnableMusic = 1009,
};

// The screen-saver module beside the engine program.
inline constexpr const char* kScreensaverModuleName = "orbisle3d-scr";

// The program that starts the Run entries at log-on; a wallpaper that it
// started waits for the desktop to settle.
inline constexpr const char* kLogonShellProcessName = "explorer.exe";

// One key binding of the application.
struct KeyBinding {
    int code = 0;     // virtual-key code (or mouse-button flags) compared with wParam
    int message = 0;  // window message compared with the message number
    std::function<bool(int)> action;  // true: the input is taken
    std::wstring label;               // the key's name in the help panel
    std::wstring description;         // the text beside it
    int value = 0;                    // handed to the action
};

// OIS key code of a virtual-key code; OIS::KC_UNASSIGNED (0) when it has none.
OIS::KeyCode VirtualKeyToKeyCode(unsigned virtualKey);

// Whether the walk over the process list finds this process started by the
// log-on shell: this process's parent is the last shell process listed before
// both ids are known.
bool IsStartedByLogonShell(const std::vector<platform::ProcessEntry>& processes, int selfPid,
                           const std::string& shellName);

// Copy of the screen-saver title for the crash hooks.
extern std::string g_strAppTitle;

class CScreensaverApp : public CD3DApplication {
public:
    // commandLine: the arguments without the program path, joined by blanks.
    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

protected:
    HRESULT InitApplication() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RenderFrame() override;
    HRESULT ReleaseDeviceObjects() override;
    void CheckInstanceEvents() override;

public:
    void LoadVideoMode(unsigned monitor) override;
    HRESULT Create() override;
    int Run() override;
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::wstring Translate(const std::wstring& text) override;
    std::string GetAppName() override { return m_strProductName; }
    std::string GetAppVersion() override { return m_strVersion; }
    std::string GetBuildHash() override;

    // F1: shows the key bindings as fading lines, or hides a panel that is
    // fully shown.
    virtual void ShowHelp();
    // Folder holding "StartupResources.dat" (no trailing separator); empty
    // when none is found and the restart with "/SHOWNORES" failed.
    virtual std::string FindResourcePack();
    // Content that is there but cannot be used (an archive that cannot be
    // read, a tuning file or database damaged inside it): the reason is
    // logged, and the program ends as for a missing pack, the restarted one
    // telling the user. Returns only when that restart could not be made.
    void ReportDamagedContent(const std::string& reason);
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorPower(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void InitScene() = 0;
    virtual HRESULT ReadSettings();
    virtual HRESULT SetDefaultSettings();
    virtual void ReleaseScene() = 0;
    virtual void OnFrame() = 0;
    virtual bool OnBoundKey(int value);
    virtual void AddKeyBinding(int code, int unused, int message, const std::wstring& label,
                               const std::wstring& description, const std::function<bool(int)>& action, int value);
    virtual std::wstring GetLanguage();
    virtual void InitSound();

    // The files searched for the resource pack, in order.
    std::vector<std::string> ResourcePackCandidates();
    // The settings key below HKEY_LOCAL_MACHINE.
    std::wstring SettingsKeyPath() const;
    // Integer of a setting; 0 when it is absent or of another type.
    int GetSettingInt(const std::wstring& name);
    // Writes one integer setting back to the registry ("2: %u") and into the tree.
    HRESULT WriteBackSetting(const std::wstring& name, unsigned value);
    // The same, but the registry is written by a thread of its own: the
    // caller (the frame loop) never waits for a store that another program
    // keeps busy. A write that fails is logged and given up.
    void WriteBackSettingLater(const std::wstring& name, unsigned value);
    // Waits until the settings handed to WriteBackSettingLater are written
    // or given up; false when the time ran out first.
    bool WaitForSettingWrites(std::chrono::milliseconds timeout);
    bool IsMusicInWallpaper() { return GetSettingInt(L"MusicInWallpaper") > 0; }
    // The wallpaper window sits on the desktop.
    bool IsWallpaperPlaced() const { return IsWallpaperMode() && IsDesktopAttached(); }
    // The start-up entry's command: this program with "/w".
    static std::vector<std::string> GetRunAtStartupCommand();
    void ReadRunAtStartup();
    void WriteRunAtStartup();

    // The placed wallpaper's tray: the icon, its menu and what its commands do.
    void InitTray();
    std::vector<platform::TrayMenuItem> BuildTrayMenu();
    void ShowTrayMenu();
    void OnTrayCommand(HWND hWnd, unsigned command);
    void ShowBalloon(float seconds, const std::string& text);
    void StartWallpaper();
    void StopWallpaper();
    void ToggleMusicInWallpaper();
    // Whether the desktop picture changed since it was last looked at.
    bool IsDesktopWallpaperChanged();
    // The screen-saver module, beside this program.
    std::filesystem::path FindScreensaverModule();
    // Tray "Settings...": the module's settings dialog, the wallpaper running on.
    void LaunchSettings();
    // Tray "Restart": a new wallpaper instance, and this one closes.
    void Restart();
    // The log file of this program in the per-user state folder; empty when
    // that folder is refused (logged once), or missing and not made.
    std::string LogFilePath(bool makeFolder = false) const;

protected:
    // Ends the screen saver: render flag cleared, WM_CLOSE posted.
    virtual void RequestClose(HWND hWnd) { PostClose(hWnd); }
    virtual bool IsCtrlKeyDown();
    // The whole command line, the program path included.
    virtual std::string GetFullCommandLine() { return platform::ProcessCommandLine(); }
    // Opens the log file through OGRE's log manager (made when there is none).
    virtual void OpenLogFile();
    // Starts this program again with the arguments; false when it could not be started.
    virtual bool StartSelf(const std::vector<std::string>& arguments);

    // The music player's mute, volume and stop; nothing without a player.
    virtual bool HasMusicPlayer() const { return m_pMusicPlayer != nullptr; }
    virtual void ToggleMusicPause();
    virtual void SetMusicVolume(int volume);
    virtual void StopMusic();

    // Installs the crash handler with its restart, prepared from the settings.
    virtual void InstallCrashHandler();
    // Asks whether to send the error report of a crashed run, hands it to the
    // mail composer when the user agrees, and ends the process with exit code 1.
    virtual void ShowErrorReport(const std::string& logText);
    // Opens the settings after the close ("S" in the screen saver).
    virtual void OpenSettingsAfterClose();
    // The wallpaper's rows of the message handling; true when it answered.
    bool HandleWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // The system parts of the tray and the desktop-picture watch; tests put
    // their own in place.
    virtual std::unique_ptr<platform::TrayIcon> CreateTrayIcon() { return platform::CreateTrayIcon(); }
    virtual std::unique_ptr<platform::DesktopPictureWatch> OpenDesktopPictureWatch() {
        return platform::OpenDesktopPictureWatch();
    }
    // Starts a program with the arguments (a bare name is looked up in PATH
    // when asked); its process id, or -1 with errno telling why.
    virtual int StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             bool searchPath);

protected:
    // The product's name and version, and the window titles of its two modes.
    void SetProduct(const std::string& name, const std::string& version, const std::string& screensaverTitle,
                    const std::string& wallpaperTitle) {
        m_strProductName = name;
        m_strVersion = version;
        m_strScreensaverTitle = screensaverTitle;
        m_strWallpaperTitle = wallpaperTitle;
    }
    const std::string& GetScreensaverTitle() const { return m_strScreensaverTitle; }
    const std::string& GetWallpaperTitle() const { return m_strWallpaperTitle; }
    // The application's own clock (the music's fade-in, the key repeat).
    AnimationClock& AppClock() { return m_AppClock; }
    // The help panel's and the caption's text style, from the tuning.
    void SetHelpTextScale(float scale) { m_fHelpTextScale = scale; }
    void SetHelpTextColour(float r, float g, float b, float a) {
        m_HelpTextColour[0] = r;
        m_HelpTextColour[1] = g;
        m_HelpTextColour[2] = b;
        m_HelpTextColour[3] = a;
    }
    const float (&GetHelpTextColour() const)[4] { return m_HelpTextColour; }
    // The music player (made by InitSound) and whether its output started.
    CMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer; }
    bool IsMusicReady() const { return m_bMusicReady; }
    // The text object the timed screen texts are drawn into; the derived
    // class makes it with the scene.
    TextureText* GetScreenText() const { return m_pScreenText; }
    void SetScreenText(TextureText* text) { m_pScreenText = text; }

    // The settings tree, read at start and written by the live settings.
    Node m_Settings;

protected:
    std::string m_strCommandLine;
    bool m_bAutoStartSwitch = false;  // "/a" was on the command line

private:
    friend class CScreensaverAppTestAccess;

    std::string m_strProductName = "Simple";
    std::string m_strScreensaverTitle;
    std::string m_strWallpaperTitle;
    std::string m_strVersion = "1.0";
    std::string m_strBuildHash;
    std::unique_ptr<platform::NamedMutex> m_hInstanceMutex;
    std::uint32_t m_bPausedByScreensaver = 0;
    std::unique_ptr<platform::NamedEvent> m_hCloseEvent;
    std::unique_ptr<platform::NamedEvent> m_hPauseEvent;
    CMusicPlayer* m_pMusicPlayer = nullptr;
    // Made by the first WriteBackSettingLater; writes what waits when the
    // application ends.
    std::unique_ptr<CSettingWriter> m_pSettingWriter;
    bool m_bSoundEnabled = true;
    bool m_bMusicReady = false;
    bool m_bMusicPausedByStop = false;
    bool m_bShowMusicMenuItem = true;
    TextureText* m_pScreenText = nullptr;
    bool m_bFirstFrameDrawn = false;
    bool m_bOpenSettingsOnExit = false;
    std::int32_t m_nFirstMouseX = -1;
    std::int32_t m_nFirstMouseY = -1;
    std::vector<KeyBinding> m_KeyBindings;
    bool m_bRunAtStartup = false;
    bool m_bRunAtStartupChanged = false;
    std::unique_ptr<platform::TrayIcon> m_pTrayIcon;
    HWND m_hTrayCommandWnd = 0;  // the window the tray's menu command goes to
    // The desktop picture last seen, and the watch on its setting.
    std::wstring m_strDesktopWallpaper;
    std::unique_ptr<platform::DesktopPictureWatch> m_pWallpaperWatch;
    float m_HelpTextColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fHelpTextScale = 1.0f;
    AnimationClock m_AppClock;
    // The help panel: not shown yet, its clock since it was last shown, and
    // the delay and duration that a line after the last one would have had.
    bool m_bHelpFirstTime = true;
    AnimationClock m_HelpClock;
    float m_fHelpClockShift = 0.0f;
    float m_fHelpNextDelay = 0.0f;
    float m_fHelpNextDuration = 0.0f;


    bool AcquireInstanceMutex(const std::string& mutexName, const std::string& eventName);
    // Lets go of the instance mutex and the events this instance made.
    void ReleaseInstanceObjects();
    void LogOnDelay();

    // Reaps the settings dialogs started from the tray that have ended.
    void ReapStartedPrograms();

    std::vector<int> m_StartedPrograms;
    // A further "Settings..." or "Restart" was refused and logged.
    bool m_bSettingsRefusalLogged = false;
    bool m_bRestarting = false;  // "Restart" started the new instance
    bool m_bRestartRefusalLogged = false;
    bool m_bReplacedInstance = false;  // an older instance of the mode ran at the start
    // Older instances of the mode that had to be ended, for the log once it is open.
    std::vector<int> m_EndedInstances;
    bool m_bInstanceCheckStarted = false;
    std::uint32_t m_nLastInstanceCheck = 0;
};
