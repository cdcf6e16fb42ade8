// The real engine program started as separate processes on a private X
// server: modes, the single-instance protocol, the pause event, the restart
// switches and the log file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "platform/Clock.h"
#include "tests/Project/app/AppTestAccess.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/Project/app/ScreensaverTestApp.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

using namespace platform;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const std::filesystem::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";

// One started instance of the program with its own state folder (so its own
// log file); everything else (settings store, runtime folder, display) is
// shared with the other instances of the test.
struct Instance {
    pid_t pid = -1;
    std::filesystem::path logFile;
    std::optional<int> status;  // wait status once it has ended

    std::string Log() const {
        std::error_code ec;
        return std::filesystem::exists(logFile, ec) ? ReadFile(logFile) : std::string();
    }
    bool Running() {
        if (!status) status = WaitForProcess(pid, false);
        return !status;
    }
    // Waits for the end; false when it is still running after the timeout.
    bool WaitExit(std::chrono::milliseconds timeout) {
        return testing_support::WaitUntil([&] { return !Running(); }, timeout, 20ms);
    }
    int ExitCode() const { return ExitCodeOf(status); }
    bool Killed() const { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL; }
};

// How an instance is started: the program (or another one), its data folder
// (the test's, holding the resource pack, by default) and working folder.
struct Options {
    std::filesystem::path program = kProgram;
    std::filesystem::path dataDir;
    std::filesystem::path workingDir;

    static Options Program(const std::filesystem::path& program) {
        Options options;
        options.program = program;
        return options;
    }
    static Options Folders(const std::filesystem::path& data, const std::filesystem::path& working) {
        Options options;
        options.dataDir = data;
        options.workingDir = working;
        return options;
    }
};

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        // The locks and events of this test's instances only: another run of
        // the program by this user (another test at the same time) holds
        // nothing here.
        std::filesystem::permissions(m_Runtime.Path(), std::filesystem::perms::owner_all);
        m_RuntimeEnvironment = std::make_unique<testing_support::ScopedEnv>("XDG_RUNTIME_DIR", m_Runtime.Path().string());
        // The program opens the start-up archive: the built one.
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat",
                                   m_Data.Path() / "StartupResources.dat");
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/Resources.dat", m_Data.Path() / "Resources.dat");
        // Events left by an earlier run of this program.
        for (const char* name : {kScreensaverEventName, kWallpaperEventName, kWallpaperPauseEventName})
            NamedEvent::Remove(name);
    }
    void TearDown() override {
        // Instances still running are ours: end them.
        for (auto& instance : m_Started) {
            if (!instance->Running()) continue;
            kill(instance->pid, SIGKILL);
            instance->WaitExit(10s);
        }
        for (const char* name : {kScreensaverEventName, kWallpaperEventName, kWallpaperPauseEventName})
            NamedEvent::Remove(name);
    }

    Instance& Start(const std::vector<std::string>& arguments, Options options = Options()) {
        auto instance = std::make_unique<Instance>();
        auto state = std::make_unique<TempDir>();
        instance->logFile = state->Path() / "orbisle3d" / "Orbisle.log";
        if (options.dataDir.empty()) options.dataDir = m_Data.Path();

        std::vector<std::string> environment =
            testing_support::EngineProcessEnvironment(state->Path(), options.dataDir);
        ProcessOptions process;
        process.workingDir = options.workingDir;
        process.environment = std::move(environment);
        const int pid = StartProcess(options.program, arguments, process);
        EXPECT_GT(pid, 0) << options.program;
        instance->pid = pid > 0 ? pid : -1;
        if (pid <= 0) instance->status = 0;
        m_States.push_back(std::move(state));
        m_Started.push_back(std::move(instance));
        return *m_Started.back();
    }

    // Waits until the instance has made its windows and device objects.
    static bool WaitReady(Instance& instance, std::chrono::seconds timeout = testing_support::kEngineStartTimeout) {
        bool ready = false;
        testing_support::WaitUntil(
            [&] {
                ready = instance.Log().find("Sound initialization completed") != std::string::npos;
                return ready || !instance.Running();
            },
            timeout, 20ms);
        return ready;
    }

    static void StopOutsideServerGrab(Instance& instance) {
        if (!testing_support::StopOutsideServerGrab(instance.pid)) FAIL() << "the X server stayed grabbed";
    }

    // Answers the message box "Error!" with Return; false when none appears.
    static bool DismissErrorMessage() {
        const std::string window = testing_support::FindVisibleWindow("^Error!$");
        return !window.empty() && testing_support::RunProgram({"xdotool", "windowfocus", "--sync", window}) == 0 &&
               testing_support::RunProgram({"xdotool", "key", "Return"}) == 0;
    }

    static void AskToClose(const char* eventName) {
        auto event = NamedEvent::Open(eventName);
        ASSERT_TRUE(event) << eventName;
        event->Signal();
    }

    TempDir m_Runtime;
    std::unique_ptr<testing_support::ScopedEnv> m_RuntimeEnvironment;
    TempDir m_Data;
    std::vector<std::unique_ptr<Instance>> m_Started;
    std::vector<std::unique_ptr<TempDir>> m_States;
};

TEST_F(Instances, SecondWallpaperAsksTheFirstToCloseAndTakesOver) {
    Instance& first = Start({"/w"});
    ASSERT_TRUE(WaitReady(first)) << first.Log();

    const auto started = std::chrono::steady_clock::now();
    Instance& second = Start({"/w"});
    ASSERT_TRUE(first.WaitExit(30s));
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_NE(first.Log().find("Deleting resources completed"), std::string::npos);
    ASSERT_TRUE(WaitReady(second)) << second.Log();
    EXPECT_TRUE(second.Running());
    // Handed over by the close request, not by the termination path (which
    // starts after a wait of a second and retries every half second).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    AskToClose(kWallpaperEventName);
    ASSERT_TRUE(second.WaitExit(30s));
    EXPECT_EQ(second.ExitCode(), 0);
}

TEST_F(Instances, HungInstanceOfTheModeIsEndedAndTheOtherModeIsLeftAlone) {
    Instance& wallpaper = Start({"/w"});
    ASSERT_TRUE(WaitReady(wallpaper)) << wallpaper.Log();
    Instance& hung = Start({});
    ASSERT_TRUE(WaitReady(hung)) << hung.Log();
    StopOutsideServerGrab(hung);  // holds its mutex, answers nothing
    if (HasFatalFailure()) return;

    Instance& next = Start({});
    ASSERT_TRUE(hung.WaitExit(30s));
    EXPECT_TRUE(hung.Killed());
    ASSERT_TRUE(WaitReady(next)) << next.Log();
    // The one that ended it says so: the hung one could not.
    EXPECT_NE(next.Log().find("An older instance of this mode (process " + std::to_string(hung.pid) +
                              ") did not close when asked: it was ended"),
              std::string::npos)
        << next.Log();
    // The close request the hung one never took is not taken by the new one:
    // nothing ends it for a while, the time is the thing tested here.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(next.Running());
    EXPECT_TRUE(wallpaper.Running());

    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(next.WaitExit(30s));
    EXPECT_EQ(next.ExitCode(), 0);
    EXPECT_TRUE(wallpaper.Running());
}

TEST_F(Instances, ForeignHolderOfTheMutexIsNeverEnded) {
    // Another program of the same user (this test program) holds the screen
    // saver's mutex and does not answer the close request.
    bool exists = true;
    auto held = NamedMutex::Create(kScreensaverMutexName, &exists);
    ASSERT_FALSE(exists);
    EXPECT_EQ(NamedMutex::HolderProcesses(kScreensaverMutexName), std::vector<int>{getpid()});

    Instance& saver = Start({});
    // The close request, the wait and ten retries, then it gives up without a
    // window (and this test program is still here to see it).
    ASSERT_TRUE(saver.WaitExit(60s));
    EXPECT_EQ(saver.ExitCode(), 0);
    // Its log says why it did not start.
    EXPECT_NE(saver.Log().find("Another program holds this mode's instance lock and was not ended: this instance "
                               "does not start"),
              std::string::npos)
        << saver.Log();
    EXPECT_TRUE(held->Owned());
}

TEST_F(Instances, ScreensaverAndWallpaperRunSideBySideAndThePauseReachesTheWallpaper) {
    Instance& wallpaper = Start({"/w"});
    ASSERT_TRUE(WaitReady(wallpaper)) << wallpaper.Log();

    // While the wallpaper is held, the signal of the starting screen saver waits for it.
    StopOutsideServerGrab(wallpaper);
    if (HasFatalFailure()) return;
    Instance& saver = Start({});
    ASSERT_TRUE(WaitReady(saver)) << saver.Log();
    // The event's file holds its state: 1 while signalled.
    const std::filesystem::path pause = NamedEventPath(kWallpaperPauseEventName);
    const auto signalled = [&] {
        std::uint32_t state = 0;
        std::ifstream in(pause, std::ios::binary);
        in.read(reinterpret_cast<char*>(&state), sizeof state);
        return in ? state : ~0u;
    };
    EXPECT_EQ(signalled(), 1u);

    // Let go, the wallpaper takes it within its one-second check.
    ASSERT_EQ(kill(wallpaper.pid, SIGCONT), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return signalled() == 0; }, 30s, 50ms));
    EXPECT_TRUE(wallpaper.Running());
    EXPECT_TRUE(saver.Running());

    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(saver.WaitExit(30s));
    EXPECT_TRUE(wallpaper.Running());
    AskToClose(kWallpaperEventName);
    ASSERT_TRUE(wallpaper.WaitExit(30s));
    EXPECT_EQ(wallpaper.ExitCode(), 0);
}

TEST_F(Instances, ShowNoResAnywhereOnTheLineEndsAtOnce) {
    TempDir links;
    std::filesystem::create_directory(links.Path() / "SHOWNORES");
    std::filesystem::create_symlink(kProgram, links.Path() / "SHOWNORES" / "orbisle3d");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::filesystem::path program;
    } cases[] = {
        {"switch", {"/SHOWNORES"}, kProgram},
        {"inside another argument", {"/w", "x/SHOWNORESx"}, kProgram},
        {"inside the program path", {}, links.Path() / "SHOWNORES" / "orbisle3d"},
    };
    for (const auto& c : cases) {
        Instance& instance = Start(c.arguments, Options::Program(c.program));
        EXPECT_TRUE(DismissErrorMessage()) << c.what;
        ASSERT_TRUE(instance.WaitExit(30s)) << c.what;
        EXPECT_EQ(instance.ExitCode(), 0) << c.what;
        EXPECT_EQ(instance.Log(), "") << c.what;  // ended before the log file
    }

    // Lower case is no switch: the program starts.
    Instance& lower = Start({"/shownores"});
    ASSERT_TRUE(WaitReady(lower)) << lower.Log();
    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(lower.WaitExit(30s));
}

TEST_F(Instances, MissingResourcePackRestartsWithShowNoRes) {
    TempDir emptyData, emptyCurrent;
    Instance& instance = Start({"/w"}, Options::Folders(emptyData.Path(), emptyCurrent.Path()));
    ASSERT_TRUE(instance.WaitExit(30s));
    EXPECT_EQ(instance.ExitCode(), 1);
    EXPECT_NE(instance.Log().find("Can't find SSS file"), std::string::npos);
    // The restarted program tells the user.
    EXPECT_TRUE(DismissErrorMessage());
}

// A pack whose main archive is missing or no regular file, or whose start-up
// archive is a pipe, is no pack: the program ends at once and the restarted
// one tells the user, as for a missing pack (no crash report, no hang).
TEST_F(Instances, IncompleteResourcePackRestartsWithShowNoRes) {
    const struct {
        const char* what;
        const char* file;
        bool pipe;  // else a folder; neither when the file is only removed
        bool removeOnly;
    } cases[] = {
        {"main archive missing", "Resources.dat", false, true},
        {"main archive a folder", "Resources.dat", false, false},
        {"start-up archive a pipe", "StartupResources.dat", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data, current;
        for (const char* file : {"StartupResources.dat", "Resources.dat"})
            std::filesystem::copy_file(m_Data.Path() / file, data.Path() / file);
        const std::filesystem::path target = data.Path() / c.file;
        std::filesystem::remove(target);
        if (!c.removeOnly) {
            if (c.pipe) {
                ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            } else {
                std::filesystem::create_directory(target);
            }
        }
        Instance& instance = Start({"/w"}, Options::Folders(data.Path(), current.Path()));
        ASSERT_TRUE(instance.WaitExit(30s)) << instance.Log();
        EXPECT_EQ(instance.ExitCode(), 1);
        EXPECT_NE(instance.Log().find("Can't find SSS file"), std::string::npos);
        EXPECT_TRUE(DismissErrorMessage());
    }
}

TEST_F(Instances, ScreensaverDrawsTheEngineFrameUntilItIsAskedToClose) {
    Instance& saver = Start({});
    ASSERT_TRUE(WaitReady(saver)) << saver.Log();

    // Deep space behind the globe: the sample content's sky box, dark and
    // bluish (about (3, 4, 10) with a brighter band of the Milky Way), or
    // the background colour its values.txt tunes, (5, 8, 23). An empty
    // window is black.
    const auto near = [](std::uint32_t rgb) {
        const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        return r <= 40 && g <= 40 && b >= 8 && b <= 60 && b >= r && b >= g;
    };
    // The automatic view keeps space beyond the globe's limb in the picture,
    // but where depends on its flight: look across a grid of the screen.
    const auto showsSpace = [&](std::uint32_t& centre) {
        bool found = false;
        for (int y = 64; y < 1024; y += 128)
            for (int x = 80; x < 1280; x += 160) {
                std::uint32_t rgb = 0;
                if (ReadScreenPixel(x, y, &rgb) && near(rgb)) found = true;
            }
        ReadScreenPixel(640, 512, &centre);
        return found;
    };
    std::uint32_t rgb = 0;
    const bool drawn = testing_support::WaitUntil([&] { return showsSpace(rgb); }, 30s, 50ms);
    EXPECT_TRUE(drawn) << std::hex << "no background pixel; centre pixel " << rgb;
    EXPECT_NE(saver.Log().find("Resources path: "), std::string::npos);

    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(saver.WaitExit(30s));
    EXPECT_EQ(saver.ExitCode(), 0);
    EXPECT_NE(saver.Log().find("FinalCleanup"), std::string::npos) << "OGRE shut down in order";
}

// A pack whose main archive is no archive ends with its reason in the log
// and, like a missing pack, the message to reinstall (no crash report).
TEST_F(Instances, DamagedResourcePackEndsWithAFailureAndItsReason) {
    std::string random(4096, '\0');
    unsigned state = 12345;
    for (char& c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    testing_support::WriteFile(m_Data.Path() / "Resources.dat", random);
    Instance& saver = Start({});
    ASSERT_TRUE(saver.WaitExit(60s)) << saver.Log();
    EXPECT_EQ(saver.ExitCode(), 1);
    EXPECT_NE(saver.Log().find("Resource file damaged: Resource archive "), std::string::npos) << saver.Log();
    EXPECT_EQ(saver.Log().find("Exception Address:"), std::string::npos) << saver.Log();
    EXPECT_TRUE(testing_support::WaitUntil([] { return DismissErrorMessage(); }, 30s, 200ms));
}

TEST_F(Instances, OddSettingsKeysStartAndCloseNormally) {
    const std::string root = "Software\\Kestrune\\Orbisle 3D Screensaver";
    std::string nested;
    for (int i = 0; i < 2000; ++i) nested += "\\a";
    const struct {
        const char* what;
        std::string store;
    } cases[] = {
        {"slash in a subkey name", "[" + root + "\\a/b]\n\"Name\"=sz:\"2: 1\"\n"},
        {"2,000 nested keys", "[" + root + nested + "]\n\"Name\"=sz:\"2: 1\"\n"},
    };
    for (const auto& c : cases) {
        testing_support::ScopedRegistry registry;
        testing_support::WriteFile(registry.Root() / "HKLM.reg", c.store);
        const auto started = std::chrono::steady_clock::now();
        Instance& saver = Start({});
        ASSERT_TRUE(WaitReady(saver)) << c.what << "\n" << saver.Log();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.what;
        AskToClose(kScreensaverEventName);
        ASSERT_TRUE(saver.WaitExit(30s)) << c.what;
        EXPECT_EQ(saver.ExitCode(), 0) << c.what << "\n" << saver.Log();
    }
}

TEST_F(Instances, LogFileIsPrivateAndStartsWithTheHeader) {
    Instance& saver = Start({});
    ASSERT_TRUE(WaitReady(saver)) << saver.Log();
    struct stat info {};
    ASSERT_EQ(stat(saver.logFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(saver.logFile.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    const std::string log = saver.Log();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d\d:\d\d:\d\d: Orbisle 3D Screensaver 1\.0 \(\w{3} [ \d]\d \d{4} \d\d:\d\d:\d\d\)\n)")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\d\d:\d\d:\d\d: Build Hash: ([0-9a-f]{40}|no-git-hash)\n)")))
        << log;
    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(saver.WaitExit(30s));
}

// ---- the wallpaper's instance checks, in this process ------------------------------

TEST_F(Instances, WallpaperPausesWhileAScreensaverRunsAndResumesAfterIt) {
    testing_support::ScopedRegistry registry;
    LogLines log;
    ManualClock clock;
    RecordingApp app("/w");
    FrameServices services;
    services.clock = &clock;
    app.SetFrameServices(services);
    app.ReadSettings();
    Inside(app).Settings().GetValue(L"MusicInWallpaper") = Node::Value(1);
    app.musicPlayer = true;
    Inside(app).PauseEvent() = NamedEvent::Create(kWallpaperPauseEventName);
    Inside(app).RenderActive() = 1;
    const auto step = [&](std::chrono::milliseconds ms) {
        clock.Advance(ms);
        app.CheckInstanceEvents();
    };
    app.CheckInstanceEvents();  // the first reference time

    // A screen saver starts: it holds its mutex and signals the pause.
    bool exists = true;
    auto saverMutex = NamedMutex::Create(kScreensaverMutexName, &exists);
    ASSERT_FALSE(exists);
    NamedEvent::Open(kWallpaperPauseEventName)->Signal();
    step(500ms);
    EXPECT_EQ(Inside(app).RenderActive(), 1u);  // checked once a second only
    step(500ms);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    EXPECT_EQ(Inside(app).PausedByScreensaver(), 1u);
    EXPECT_EQ(app.musicToggles, 1);
    EXPECT_TRUE(Inside(app).MusicPausedByStop());

    step(1000ms);  // still running
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    saverMutex.reset();
    step(1000ms);
    EXPECT_EQ(Inside(app).RenderActive(), 1u);
    EXPECT_EQ(Inside(app).PausedByScreensaver(), 0u);
    EXPECT_EQ(app.musicToggles, 2);
    EXPECT_FALSE(Inside(app).MusicPausedByStop());

    // A wallpaper stopped by the user takes the signal and stays stopped.
    Inside(app).RenderActive() = 0;
    NamedEvent::Open(kWallpaperPauseEventName)->Signal();
    step(1000ms);
    step(1000ms);
    EXPECT_EQ(Inside(app).RenderActive(), 0u);
    EXPECT_EQ(Inside(app).PausedByScreensaver(), 0u);
    EXPECT_FALSE(Inside(app).PauseEvent()->TryWait());
}

}  // namespace
