// The placed wallpaper's tray: the menu and its commands, the start-up entry,
// the music switch, the desktop-picture watch and the programs it starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/Autostart.h"
#include "tests/Project/app/AppTestAccess.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/Paths.h"
#include "tests/Project/app/ScreensaverTestApp.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;

namespace {

const wchar_t* const kSettingsKey = L"Software\\Kestrune\\Simple 3D Screensaver";
const std::string kWallpaperTitle = "Simple 3D Animated Wallpaper";

std::vector<std::string> OurCommand() { return {ExecutablePath().string(), "/w"}; }

class Tray : public ::testing::Test {
protected:
    // A wallpaper placed on the desktop and running, with its tray made.
    RecordingApp& PlacedApp() {
        m_Apps.push_back(std::make_unique<RecordingApp>("/w"));
        RecordingApp& app = *m_Apps.back();
        Inside(app).WallpaperTitle() = kWallpaperTitle;
        Inside(app).DesktopAttached() = true;
        Inside(app).CompositionEnabled() = true;
        app.desktopPicture = L"file:///usr/share/backgrounds/first.png";
        app.ReadSettings();
        app.InitDeviceObjects();
        Inside(app).RenderActive() = 1;
        Inside(app).FirstFrameDrawn() = true;
        return app;
    }

    // A menu command, and the settings it writes back once they are written.
    static void Command(RecordingApp& app, unsigned command) {
        EXPECT_EQ(app.HandleMessage(0, WM_COMMAND, command, 0), 0);
        EXPECT_TRUE(app.WaitForSettingWrites(std::chrono::seconds(30)));
    }

    // The main loop has ended already: Run goes straight to what follows it.
    static void RunToExit(RecordingApp& app) {
        PostQuitMessage(0);
        app.Run();
        MSG quit;
        PeekMessage(&quit, PM_REMOVE);  // Run only looked at it
    }

    ScopedRegistry m_Registry;
    TempDir m_Config;
    ScopedEnv m_ConfigEnv{"XDG_CONFIG_HOME", m_Config.Path().string()};

private:
    std::vector<std::unique_ptr<RecordingApp>> m_Apps;
};

// One row of the expected menu.
struct Row {
    const wchar_t* text;
    unsigned command;
    bool grayed, checked;
};

void ExpectMenu(const std::vector<TrayMenuItem>& menu, const std::vector<Row>& rows, const char* what) {
    ASSERT_EQ(menu.size(), rows.size()) << what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const TrayMenuItem expected = row.text ? TrayMenuItem{row.text, row.command, false, row.grayed, row.checked}
                                               : TrayMenuItem{L"", 0, true, false, false};
        EXPECT_EQ(menu[i], expected) << what << ", entry " << i;
    }
}

// ---- the icon and the menu ----------------------------------------------------------

TEST_F(Tray, OnlyThePlacedWallpaperHasAnIconWithTheTitleAsItsTip) {
    RecordingApp& app = PlacedApp();
    ASSERT_NE(app.tray, nullptr);
    EXPECT_TRUE(app.tray->shown);
    EXPECT_EQ(app.tray->tip, Utf8ToWide(kWallpaperTitle));

    // A long title is cut to the tip's 127 characters.
    RecordingApp longTitle("/w");
    Inside(longTitle).WallpaperTitle() = std::string(200, 'x');
    Inside(longTitle).DesktopAttached() = true;
    longTitle.InitDeviceObjects();
    ASSERT_NE(longTitle.tray, nullptr);
    EXPECT_EQ(longTitle.tray->tip, std::wstring(127, L'x'));

    RecordingApp unplaced("/w");  // the desktop could not take the window
    unplaced.InitDeviceObjects();
    EXPECT_EQ(unplaced.tray, nullptr);
    RecordingApp saver;
    Inside(saver).DesktopAttached() = true;
    saver.InitDeviceObjects();
    EXPECT_EQ(saver.tray, nullptr);

    // An icon that cannot be made leaves no tray: no balloon, no menu.
    RecordingApp noHost("/w");
    noHost.trayWorks = false;
    Inside(noHost).DesktopAttached() = true;
    noHost.InitDeviceObjects();
    EXPECT_EQ(Inside(noHost).TrayIcon(), nullptr);
    noHost.ShowBalloon(3.0f, "Wallpaper has been stopped.");
    noHost.HandleMessage(0, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
}

TEST_F(Tray, MenuFollowsTheRunningStateAndTheSwitches) {
    RecordingApp& app = PlacedApp();
    app.musicPlayer = true;

    // A right click asks for the menu; other clicks do nothing.
    app.HandleMessage(77, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
    EXPECT_EQ(app.tray->menus, 0);
    app.tray->rightClick();
    ASSERT_EQ(app.tray->menus, 1);
    ExpectMenu(app.tray->menu,
               {{L"Start", kTrayStart, true, false},
                {L"Stop", kTrayStop, false, false},
                {nullptr, 0, false, false},
                {L"Restart", kTrayRestart, false, false},
                {nullptr, 0, false, false},
                {L"Enable music", kTrayEnableMusic, false, false},
                {nullptr, 0, false, false},
                {L"Settings...", kTraySettings, false, false},
                {nullptr, 0, false, false},
                {L"Run at startup", kTrayRunAtStartup, false, false},
                {nullptr, 0, false, false},
                {L"Exit", kTrayExit, false, false}},
               "running");

    // Stopped, with music and the start-up entry switched on.
    Command(app, kTrayStop);
    Command(app, kTrayEnableMusic);
    Command(app, kTrayRunAtStartup);
    Inside(app).ShowMusicMenuItem() = false;
    const auto stopped = app.BuildTrayMenu();
    ASSERT_EQ(stopped.size(), 11u);
    EXPECT_FALSE(stopped[0].grayed);  // Start
    EXPECT_TRUE(stopped[1].grayed);   // Stop
    EXPECT_EQ(stopped[8].command, kTrayRunAtStartup);
    EXPECT_TRUE(stopped[8].checked);

    Inside(app).ShowMusicMenuItem() = true;
    EXPECT_TRUE(app.BuildTrayMenu()[5].checked);
}

TEST_F(Tray, StopAndStartMoveBetweenTheStatesAndTheMenuCommandArrivesAsWmCommand) {
    LogLines log;
    RecordingApp& app = PlacedApp();
    Command(app, kTrayStop);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    Command(app, kTrayStart);
    EXPECT_EQ(Inside(app).RenderActive(), 1u);
    EXPECT_EQ(log.CountExact("Start wallpaper: composition Enabled") +
                  log.CountExact("Start wallpaper: composition Disabled"),
              1);

    // Dismissing the menu posts command 0; it, commands the menu does not
    // have and commands with a notification code change nothing.
    for (const WPARAM wParam : {WPARAM{0}, WPARAM{1005}, WPARAM{1008}, WPARAM{0x10000 | kTrayStop}}) {
        EXPECT_EQ(app.HandleMessage(0, WM_COMMAND, wParam, 0), 0);
        EXPECT_EQ(Inside(app).RenderActive(), 1u) << wParam;
    }
    EXPECT_EQ(app.closes, 0);
    EXPECT_TRUE(app.programs.empty());
    EXPECT_FALSE(Inside(app).RunAtStartupChanged());

    // "Exit" closes the window the command came to.
    Command(app, kTrayExit);
    EXPECT_EQ(app.closes, 1);
}

// ---- the start-up entry --------------------------------------------------------------

TEST_F(Tray, RunAtStartupToggledTwiceStillWritesTheFinalStateAtExit) {
    RecordingApp& app = PlacedApp();
    EXPECT_FALSE(Inside(app).RunAtStartup());
    Command(app, kTrayRunAtStartup);
    Command(app, kTrayRunAtStartup);
    // Nothing is written before the end.
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath(kRunValueName)));

    RunToExit(app);
    EXPECT_EQ(Inside(app).TrayIcon(), nullptr);  // the icon is taken down with the program
    const std::string file = testing_support::ReadFile(AutostartEntryPath(kRunValueName));
    EXPECT_NE(file.find("Hidden=true"), std::string::npos) << file;
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), std::nullopt);

    // Switched on and written; the next start shows the check mark.
    RecordingApp& next = PlacedApp();
    Command(next, kTrayRunAtStartup);
    RunToExit(next);
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), OurCommand());
    RecordingApp& third = PlacedApp();
    EXPECT_TRUE(Inside(third).RunAtStartup());
    EXPECT_TRUE(third.BuildTrayMenu()[9].checked);
}

TEST_F(Tray, AnEntryOfAnotherCopyIsNotOursAndTogglingWritesOurs) {
    ASSERT_EQ(WriteAutostartEntry(kRunValueName, {"/opt/other copy/orbisle3d", "/w"}), "");
    RecordingApp& app = PlacedApp();
    EXPECT_FALSE(Inside(app).RunAtStartup());

    // Paths are case-sensitive here: the same path in other case is another file.
    std::string upper = ExecutablePath().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(WriteAutostartEntry(kRunValueName, {upper, "/w"}), "");
    EXPECT_FALSE(Inside(PlacedApp()).RunAtStartup());

    Command(app, kTrayRunAtStartup);
    RunToExit(app);
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), OurCommand());
}

// ---- music in the wallpaper ----------------------------------------------------------

TEST_F(Tray, EnableMusicWritesTheSettingAndFollowsTheRunningState) {
    RecordingApp& app = PlacedApp();
    app.musicPlayer = true;
    EXPECT_FALSE(app.BuildTrayMenu()[5].checked);

    // Running: the music comes at once.
    Command(app, kTrayEnableMusic);
    std::wstring data;
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"MusicInWallpaper", data, true), S_OK);
    EXPECT_EQ(data, L"2: 1");
    EXPECT_EQ(app.musicToggles, 1);
    EXPECT_TRUE(app.BuildTrayMenu()[5].checked);

    // Stop silences it; a second stop (composition changed) keeps it silent.
    Command(app, kTrayStop);
    EXPECT_EQ(app.musicToggles, 2);
    app.HandleMessage(0, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_EQ(app.musicToggles, 2);
    Command(app, kTrayStart);
    EXPECT_EQ(app.musicToggles, 3);

    // Switched off while running: silent at once, "2: 0".
    Command(app, kTrayEnableMusic);
    EXPECT_EQ(app.musicToggles, 4);
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"MusicInWallpaper", data, true), S_OK);
    EXPECT_EQ(data, L"2: 0");
}

TEST_F(Tray, MusicSwitchedOnWhileStoppedStaysSilentUntilStart) {
    RecordingApp& app = PlacedApp();
    app.musicPlayer = true;
    Command(app, kTrayStop);
    Command(app, kTrayEnableMusic);
    EXPECT_EQ(app.musicToggles, 0);
    EXPECT_EQ(app.GetSettingInt(L"MusicInWallpaper"), 1);
    Command(app, kTrayStart);
    EXPECT_EQ(app.musicToggles, 1);
    EXPECT_FALSE(Inside(app).MusicPausedByStop());

    // On and off again while stopped: nothing comes back with "Start".
    Command(app, kTrayStop);
    EXPECT_EQ(app.musicToggles, 2);
    Command(app, kTrayEnableMusic);
    Command(app, kTrayStart);
    EXPECT_EQ(app.musicToggles, 2);

    // Without a player the item does nothing.
    RecordingApp& silent = PlacedApp();
    Command(silent, kTrayEnableMusic);
    EXPECT_EQ(silent.GetSettingInt(L"MusicInWallpaper"), 0);
}

// A config folder that cannot be written: the tray's write-backs fail, each
// with a line in the log that says why.
TEST_F(Tray, WriteBacksToAnUnwritableConfigFolderAreLogged) {
    testing_support::WriteFile(m_Config.Path() / "plain", "");
    ScopedEnv config("XDG_CONFIG_HOME", (m_Config.Path() / "plain").string());
    ScopedEnv store("ORBISLE_REGISTRY_ROOT", (m_Config.Path() / "plain" / "kestrune").string());
    LogLines log;
    RecordingApp& app = PlacedApp();
    app.musicPlayer = true;
    Command(app, kTrayEnableMusic);
    EXPECT_EQ(log.Count("Settings store not written: its lock file"), 1);
    EXPECT_EQ(app.GetSettingInt(L"MusicInWallpaper"), 1) << "the running program follows the item all the same";
    Command(app, kTrayRunAtStartup);
    RunToExit(app);
    EXPECT_EQ(log.Count("Can't write the start-up entry: the folder"), 1);
}

// ---- the desktop picture -------------------------------------------------------------

TEST_F(Tray, ANewDesktopPictureStopsTheWallpaperOnceWithOneBalloon) {
    RecordingApp& app = PlacedApp();
    ASSERT_NE(app.watch, nullptr);
    EXPECT_EQ(Inside(app).DesktopWallpaper(), L"file:///usr/share/backgrounds/first.png");

    app.RenderFrame();
    EXPECT_EQ(Inside(app).RenderActive(), 1u);

    app.watch->Write(L"file:///home/user/new.jpg");
    app.RenderFrame();
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    ASSERT_EQ(app.tray->balloons.size(), 1u);
    EXPECT_EQ(app.tray->balloons[0].title, Utf8ToWide(kWallpaperTitle));
    EXPECT_EQ(app.tray->balloons[0].text, L"Wallpaper has been stopped.");
    EXPECT_EQ(app.tray->balloons[0].milliseconds, 3000u);

    // The same change seen again by the settings message changes nothing more.
    app.HandleMessage(0, WM_WININICHANGE, 20, 0);
    app.RenderFrame();
    EXPECT_EQ(app.tray->balloons.size(), 1u);

    // Started again, another picture reaches it through the settings message.
    Command(app, kTrayStart);
    app.watch->Write(L"file:///home/user/third.jpg");
    app.HandleMessage(0, WM_WININICHANGE, 21, 0);  // another system setting
    EXPECT_EQ(Inside(app).RenderActive(), 1u);
    EXPECT_EQ(app.HandleMessage(0, WM_WININICHANGE, 20, 0), 0);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    EXPECT_EQ(app.tray->balloons.size(), 2u);
}

TEST_F(Tray, AWriteThatKeepsThePictureIsConsumedAndReportsNothing) {
    RecordingApp& app = PlacedApp();
    app.watch->Write(L"file:///usr/share/backgrounds/first.png");
    EXPECT_FALSE(app.IsDesktopWallpaperChanged());
    EXPECT_FALSE(app.watch->written);
    app.RenderFrame();
    EXPECT_EQ(Inside(app).RenderActive(), 1u);

    // A change noticed while stopped is taken as seen: "Start" does not stop again.
    Command(app, kTrayStop);
    app.watch->Write(L"file:///b.png");
    app.RenderFrame();
    Command(app, kTrayStart);
    app.RenderFrame();
    EXPECT_EQ(Inside(app).RenderActive(), 1u);
    EXPECT_TRUE(app.tray->balloons.empty());

    // Without a watch (no desktop setting) nothing ever changes; closing
    // drops the watch.
    RecordingApp none("/w");
    Inside(none).DesktopAttached() = true;
    none.InitDeviceObjects();
    EXPECT_FALSE(none.IsDesktopWallpaperChanged());
    app.ReleaseDeviceObjects();
    EXPECT_EQ(Inside(app).WallpaperWatch(), nullptr);
}

TEST_F(Tray, CompositionChangeStopsWithABalloonEvenWhenStopped) {
    LogLines log;
    RecordingApp& app = PlacedApp();
    app.HandleMessage(0, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    app.HandleMessage(0, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    EXPECT_EQ(app.tray->balloons.size(), 2u);
    EXPECT_EQ(log.CountExact("WM_DWMCOMPOSITIONCHANGED"), 2);
}

// ---- programs started ---------------------------------------------------------------

TEST_F(Tray, SettingsAfterCloseStartsTheModuleAndWaitsAtMostAMinute) {
    LogLines log;
    const std::string module = (ExecutableDir() / "orbisle3d-scr").string();

    // A module that keeps running: the wait ends after 60 s of the frame's clock.
    const int child = StartProcess("/bin/sleep", {"30"});
    ASSERT_GT(child, 0);
    ManualClock clock;
    RecordingApp app;
    FrameServices services;
    services.clock = &clock;
    services.sleep = [&clock](unsigned ms) { clock.Advance(std::chrono::milliseconds(ms)); };
    app.SetFrameServices(services);
    app.startPid = child;
    Inside(app).OpenSettingsOnExit() = true;
    RunToExit(app);
    EXPECT_EQ(app.programs, (std::vector<std::vector<std::string>>{{module}}));
    EXPECT_GE(clock.Now(), std::chrono::milliseconds(60000));
    EXPECT_LT(clock.Now(), std::chrono::milliseconds(60100));
    EXPECT_EQ(log.CountExact("Opening settings window: " + module + " ... "), 1);
    EXPECT_EQ(log.CountExact("succeeded"), 1);
    kill(child, SIGKILL);
    WaitForProcess(child);

    // A module that cannot start: the local help page instead, no wait.
    RecordingApp failing;
    failing.startPid = -1;
    failing.startErrno = ENOENT;
    failing.OpenSettingsAfterClose();
    const std::string help = (DataDir() / "Simple 3D Screensaver.html").string();
    EXPECT_EQ(failing.programs, (std::vector<std::vector<std::string>>{{module}, {"xdg-open", help}}));
    EXPECT_EQ(failing.searchedPath, (std::vector<bool>{false, true}));
    EXPECT_EQ(log.CountExact("failed (2)"), 1);
}

TEST_F(Tray, SettingsAndRestartFromTheMenu) {
    LogLines log;
    RecordingApp& app = PlacedApp();
    const std::string module = (ExecutableDir() / "orbisle3d-scr").string();
    const std::string program = ExecutablePath().string();

    Command(app, kTraySettings);
    EXPECT_EQ(app.programs, (std::vector<std::vector<std::string>>{{module, "/c"}}));
    EXPECT_EQ(log.CountExact("\"" + module + "\" /c"), 1);
    EXPECT_EQ(log.CountExact("succeeded"), 1);
    EXPECT_EQ(Inside(app).RenderActive(), 1u);  // the wallpaper runs on
    EXPECT_EQ(app.closes, 0);

    app.startPid = -1;
    app.startErrno = EACCES;
    Command(app, kTraySettings);
    EXPECT_EQ(log.CountExact("failed (13)"), 1);
    EXPECT_EQ(app.programs.size(), 2u);  // no help page from the tray

    // Restart: a new wallpaper, and this one closes even when the start failed.
    for (const int pid : {4242, -1}) {
        RecordingApp& restarting = PlacedApp();
        restarting.startPid = pid;
        restarting.startErrno = EACCES;
        Command(restarting, kTrayRestart);
        EXPECT_EQ(restarting.programs, (std::vector<std::vector<std::string>>{{program, "/w"}}));
        EXPECT_EQ(restarting.closes, 1);
        EXPECT_EQ(Inside(restarting).RenderActive(), 0u);
    }
    EXPECT_EQ(log.CountExact("Restarting \"" + program + "\" /w ... "), 2);
    EXPECT_EQ(log.CountExact("failed (13)"), 2);
    EXPECT_EQ(log.CountExact("succeeded"), 2);
}

// Any program on the display can post the commands, again and again: one
// dialog while the one started is open, one new instance however often
// "Restart" comes; each refusal logged once.
TEST_F(Tray, RepeatedSettingsAndRestartStartOneDialogAndOneInstance) {
    LogLines log;
    RecordingApp& app = PlacedApp();
    // The dialog: a real process of this test, open until it is ended.
    const int dialog = testing_support::StartProgram({"sleep", "60"});
    ASSERT_GT(dialog, 0);
    app.startPid = dialog;
    for (int i = 0; i < 20; ++i) Command(app, kTraySettings);
    EXPECT_EQ(app.programs.size(), 1u);
    EXPECT_EQ(log.CountExact("Settings: the dialog started before is still open"), 1);
    // Once it is closed, the next command opens one again.
    kill(dialog, SIGKILL);
    testing_support::WaitUntil([&] {
        app.CheckInstanceEvents();
        return kill(dialog, 0) != 0;
    }, std::chrono::seconds(20));
    app.startPid = 4343;
    Command(app, kTraySettings);
    EXPECT_EQ(app.programs.size(), 2u);

    RecordingApp& restarting = PlacedApp();
    for (int i = 0; i < 5; ++i) Command(restarting, kTrayRestart);
    EXPECT_EQ(restarting.programs.size(), 1u) << "one new instance";
    EXPECT_EQ(log.CountExact("Restart: already restarting"), 1);
}

}  // namespace
