// `orbisle3d-scr /c` as a user runs it, on the private X server of this test
// program: the dialog shows, Escape writes nothing, Return saves.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/Autostart.h"
#include "desktop/RegistryUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunProgramOutput;

const fs::path kModule = ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr";
const wchar_t kProductKey[] = L"Software\\Kestrune\\Orbisle 3D Screensaver";
const char kTitle[] = "Orbisle 3D Screensaver 1.0 Configuration";

std::wstring Stored(const wchar_t* name) {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true);
    return value;
}

class SettingsDialogRun : public testing::Test {
protected:
    void SetUp() override {
        // A float stored in a short form (one no control owns): a saved tree writes it in full.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"UnownedFloat", L"1: 0.75", true), S_OK);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"ShowBlackScreens", L"2: 1", true), S_OK);
        // The real dialog never reports.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"DisableAnalytics", L"1", true), S_OK);
    }

    // Starts the module with these environment changes ("NAME=value", or
    // "NAME" to remove) and answers the window id of its dialog (found by that title), empty when none shows.
    std::string Open(const std::vector<std::string>& changes = {}, const std::string& title = kTitle) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
            if (change.find('=') != std::string::npos) environment.push_back(change);
        }
        platform::ProcessOptions options;
        options.environment = environment;
        m_Pid = platform::StartProcess(kModule, {"/c"}, options);
        if (m_Pid <= 0) return std::string();
        return testing_support::FindVisibleWindow(title);
    }

    // Presses a key in the dialog and answers the module's exit code.
    int PressAndWait(const std::string& window, const std::string& key) {
        RunProgram({"xdotool", "windowfocus", "--sync", window});
        RunProgram({"xdotool", "key", key});
        const int code = platform::ExitCodeOf(platform::WaitForProcess(m_Pid));
        m_Pid = 0;
        return code;
    }

    void TearDown() override {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            platform::WaitForProcess(m_Pid);
        }
    }

    testing_support::ScopedRegistry m_Registry;
    int m_Pid = 0;
};

TEST_F(SettingsDialogRun, ShowsTheDialogAndEscapeWritesNothing) {
    const std::string before = ReadFile(platform::RegistryFileName(HKEY_LOCAL_MACHINE));
    const std::string window = Open();
    ASSERT_FALSE(window.empty());
    // Something is drawn: the screen, black around the dialog, shows many
    // colours once the dialog has painted itself.
    std::set<std::uint32_t> colours;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            colours.clear();
            for (int y = 0; y < 1024; y += 16)
                for (int x = 0; x < 1280; x += 16) {
                    std::uint32_t rgb = 0;
                    if (platform::ReadScreenPixel(x, y, &rgb)) colours.insert(rgb);
                }
            return colours.size() >= 4u;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << colours.size() << " colours";
    EXPECT_EQ(PressAndWait(window, "Escape"), 0);
    EXPECT_EQ(ReadFile(platform::RegistryFileName(HKEY_LOCAL_MACHINE)), before);
}

TEST_F(SettingsDialogRun, ReturnSavesAndNumbersStayInTheCLocaleUnderAGermanLocale) {
    // A German locale of the test's own, as GTK takes it from the environment.
    testing_support::TempDir locales;
    ASSERT_EQ(RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", (locales.Path() / "de_DE.UTF-8").string()}), 0)
        << "localedef could not build de_DE.UTF-8 (install the locales package)";
    const std::string window =
        Open({"LC_ALL", "LANG=de_DE.UTF-8", "LOCPATH=" + locales.Path().string()});
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(PressAndWait(window, "Return"), 0);
    EXPECT_EQ(Stored(L"UnownedFloat"), L"1: 0.750000");
    EXPECT_EQ(Stored(L"ShowBlackScreens"), L"2: 1");
}

TEST_F(SettingsDialogRun, EditPlaylistOpensThePlaylistDialogAndCancelClosesIt) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"PlayList", L"/no/such/song.mp3\n", true), S_OK);
    // "Edit Playlist..." is enabled while "Play my music" is set.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"UsePlaylist", L"2: 1", true), S_OK);
    const std::string window = Open();
    ASSERT_FALSE(window.empty());
    // "Edit Playlist..." sits at 286,273 dialog units, 86 x 14 in size: its
    // middle in pixels, at the dialog unit of DejaVu Sans (8/4 px across, 17/8 px down).
    RunProgram({"xdotool", "mousemove", "--window", window, "658", "595", "click", "1"});
    const std::string playlist = testing_support::FindVisibleWindow("^Playlist$");
    ASSERT_FALSE(playlist.empty()) << "the playlist dialog did not show";
    RunProgram({"xdotool", "windowfocus", "--sync", playlist});
    RunProgram({"xdotool", "key", "Escape"});
    // Closed: no visible window of that name is left.
    EXPECT_TRUE(testing_support::WaitUntil([] { return testing_support::NoVisibleWindow("^Playlist$"); },
                                           std::chrono::seconds(30), std::chrono::milliseconds(100)));
    EXPECT_EQ(Stored(L"PlayList"), L"/no/such/song.mp3\n");
    EXPECT_EQ(PressAndWait(window, "Escape"), 0);
}

TEST_F(SettingsDialogRun, VisitOpensTheSiteOfTheDialogsLanguageWithTheOpener) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"Language", L"3: fr", true), S_OK);
    // An opener of the test's own stands first in PATH and notes what it is given.
    testing_support::TempDir bin;
    const fs::path noted = bin.Path() / "opened.txt";
    testing_support::WriteFile(bin.Path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + noted.string() + ".part\"\n" +
                                                            "mv \"" + noted.string() + ".part\" \"" + noted.string() + "\"\n");
    fs::permissions(bin.Path() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string window =
        Open({"PATH=" + bin.Path().string() + ":" + (path ? path : "/usr/bin:/bin")}, "^Configuration de Orbisle 3D Screensaver 1.0$");
    ASSERT_FALSE(window.empty());
    // "Visit..." sits at 286,300 dialog units, 86 x 14 in size: its middle in pixels.
    RunProgram({"xdotool", "mousemove", "--window", window, "658", "652", "click", "1"});
    testing_support::WaitUntil([&] { return fs::exists(noted); }, std::chrono::seconds(30));
    EXPECT_EQ(ReadFile(noted), "https://kestrune.example/fr/?source=orbisle&url=settings_more\n");
    EXPECT_EQ(PressAndWait(window, "Escape"), 0);
}

TEST_F(SettingsDialogRun, RunAtStartupWritesTheEngineCommandBesideTheModule) {
    testing_support::TempDir config;
    const std::string window = Open({"XDG_CONFIG_HOME=" + config.Path().string()});
    ASSERT_FALSE(window.empty());
    // "Run at startup" at 10,230 dialog units: its box in pixels.
    RunProgram({"xdotool", "mousemove", "--window", window, "24", "499", "click", "1"});
    EXPECT_EQ(PressAndWait(window, "Return"), 0);
    // The command the engine's tray recognises as its own.
    testing_support::ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    EXPECT_EQ(ReadAutostartEntry("KestruneAnimatedWallpaper"),
              (std::vector<std::string>{(kModule.parent_path() / "orbisle3d").string(), "/w"}));
}

}  // namespace
