// How the engine program ends, and what it meets that could end it: every
// end says why in the log (a termination signal closes in order, any other
// signal names itself and its sender), a write past the file-size limit or
// into a pipe nobody reads is an error of that write, another program cannot
// grow the window past its monitor, and a limit that stops the start is
// named. Separate processes on a private X server.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "Project/app/ScreensaverApp.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::CountOf;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const fs::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";

// The resident memory of a process in MB; 0 when it cannot be read.
std::uint64_t ResidentMb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) / 1024;
    return 0;
}

// Waits until the 1280x1024 screen's middle has shown `count` new pictures:
// the engine has drawn at least that many frames since the call.
bool FramesDrawn(int count) { return testing_support::ScreenChanges(count, 440, 312, 400, 400, 60s); }

// Where the engine's output goes.
enum class Output {
    Inherited,   // this process's
    Captured,    // a pipe the test reads
    ClosedPipe,  // a pipe whose reading end is closed before the engine writes
};

struct Engine {
    int pid = -1;
    fs::path logFile;
    std::optional<int> status;
    int outputFd = -1;  // the reading end, for Output::Captured
    std::string output;

    ~Engine() {
        if (outputFd >= 0) close(outputFd);
    }
    std::string Log() const {
        std::error_code ec;
        return fs::exists(logFile, ec) ? ReadFile(logFile) : std::string();
    }
    // Reads what the engine wrote so far (Output::Captured).
    const std::string& Output() {
        char buffer[65536];
        for (ssize_t got; outputFd >= 0 && (got = read(outputFd, buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(got));
        return output;
    }
    bool Running() {
        if (!status) status = platform::WaitForProcess(pid, false);
        if (status) Output();
        return !status;
    }
    bool WaitExit(std::chrono::milliseconds timeout) {
        return testing_support::WaitUntil([&] { return !Running(); }, timeout, 20ms);
    }
    // Ready once its windows and device objects are made: the log, or the
    // output when the log cannot be trusted to hold that line.
    bool WaitReady(bool byOutput = false) {
        bool ready = false;
        testing_support::WaitUntil(
            [&] {
                const std::string text = byOutput ? Output() : Log();
                ready = text.find("Sound initialization completed") != std::string::npos;
                return ready || !Running();
            },
            testing_support::kEngineStartTimeout, 20ms);
        return ready;
    }
    bool EndedBy(int signal) const { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal; }
    int ExitCode() const { return platform::ExitCodeOf(status); }
};

class ProcessEnds : public ::testing::Test {
protected:
    void SetUp() override {
        // The locks and events of this test's engines only: another run of
        // the program by this user holds nothing here.
        fs::permissions(m_Runtime.Path(), fs::perms::owner_all);
        m_Environment = std::make_unique<testing_support::ScopedEnv>("XDG_RUNTIME_DIR", m_Runtime.Path().c_str());
        for (const char* file : {"StartupResources.dat", "Resources.dat"})
            fs::copy_file(fs::path(ORBISLE_BINARY_DIR "/Project/app") / file, m_Data.Path() / file);
        RemoveEvents();
    }
    void TearDown() override {
        for (auto& engine : m_Engines) {
            if (!engine->Running()) continue;
            kill(engine->pid, SIGKILL);
            engine->WaitExit(30s);
        }
        RemoveEvents();
    }
    static void RemoveEvents() {
        for (const char* name : {kScreensaverEventName, kWallpaperEventName, kWallpaperPauseEventName})
            platform::NamedEvent::Remove(name);
    }
    static void AskToClose(const char* eventName) {
        auto event = platform::NamedEvent::Open(eventName);
        ASSERT_TRUE(event) << eventName;
        event->Signal();
    }

    // Starts the engine with the arguments; a shell's limit command (such as
    // "ulimit -f 8") runs first when one is given.
    Engine& Start(const std::vector<std::string>& arguments, const std::string& limit = {},
                  Output output = Output::Inherited) {
        auto engine = std::make_unique<Engine>();
        auto state = std::make_unique<TempDir>();
        engine->logFile = state->Path() / "orbisle3d" / "Orbisle.log";
        platform::ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(state->Path(), m_Data.Path());
        int pipeFds[2] = {-1, -1};
        if (output != Output::Inherited) {
            EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            options.standardOutput = pipeFds[1];
            options.standardError = pipeFds[1];
            if (output == Output::ClosedPipe) {
                close(pipeFds[0]);
            } else {
                fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
                engine->outputFd = pipeFds[0];
            }
        }
        fs::path program = kProgram;
        std::vector<std::string> words = arguments;
        if (!limit.empty()) {
            program = "/bin/sh";
            words = {"-c", limit + " && exec \"$0\" \"$@\"", kProgram.string()};
            words.insert(words.end(), arguments.begin(), arguments.end());
        }
        engine->pid = platform::StartProcess(program, words, options);
        if (pipeFds[1] >= 0) close(pipeFds[1]);
        EXPECT_GT(engine->pid, 0);
        if (engine->pid <= 0) engine->status = 0;
        m_States.push_back(std::move(state));
        m_Engines.push_back(std::move(engine));
        return *m_Engines.back();
    }

    TempDir m_Runtime;
    std::unique_ptr<testing_support::ScopedEnv> m_Environment;
    TempDir m_Data;
    std::vector<std::unique_ptr<Engine>> m_Engines;
    std::vector<std::unique_ptr<TempDir>> m_States;
};

// SIGTERM, SIGINT and SIGHUP close either mode in order; the log names the
// signal and the process that sent it (this test).
TEST_F(ProcessEnds, TerminationSignalsCloseInOrderAndTheLogSaysWhoSentThem) {
    const struct {
        std::vector<std::string> arguments;
        int signal;
        const char* name;
    } cases[] = {{{}, SIGTERM, "SIGTERM"}, {{"/w"}, SIGHUP, "SIGHUP"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Engine& engine = Start(each.arguments);
        ASSERT_TRUE(engine.WaitReady()) << engine.Log();
        ASSERT_EQ(kill(engine.pid, each.signal), 0);
        ASSERT_TRUE(engine.WaitExit(60s));
        EXPECT_EQ(engine.ExitCode(), 0) << engine.Log();
        const std::string log = engine.Log();
        EXPECT_NE(log.find(std::string("Signal ") + each.name + " from process " + std::to_string(getpid())),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << log;
        EXPECT_NE(log.find("The program ends (exit code 0)"), std::string::npos) << log;
    }
}

// A signal the program has no use for still ends it as it would, but not
// without a line naming it and its sender.
TEST_F(ProcessEnds, AnyOtherSignalNamesItselfBeforeItEndsTheProgram) {
    Engine& engine = Start({"/w"});
    ASSERT_TRUE(engine.WaitReady()) << engine.Log();
    ASSERT_EQ(kill(engine.pid, SIGUSR1), 0);
    ASSERT_TRUE(engine.WaitExit(60s));
    EXPECT_TRUE(engine.EndedBy(SIGUSR1)) << engine.Log();
    const std::string log = engine.Log();
    EXPECT_NE(log.find("Signal SIGUSR1 from process " + std::to_string(getpid())), std::string::npos) << log;
    EXPECT_NE(log.find(": the program ends."), std::string::npos) << log;
}

// Under a file-size limit the log fills up: the writes past it fail, which is
// said once on the output, and the program goes on until it is asked to
// close. Output into a pipe nobody reads fails the same way.
TEST_F(ProcessEnds, AFileSizeLimitAndAClosedOutputEndNothing) {
    {
        SCOPED_TRACE("ulimit -f 8");
        Engine& engine = Start({}, "ulimit -f 8", Output::Captured);
        ASSERT_TRUE(engine.WaitReady(true)) << engine.Output();
        AskToClose(kScreensaverEventName);
        ASSERT_TRUE(engine.WaitExit(60s));
        EXPECT_EQ(engine.ExitCode(), 0) << engine.Output();
        // The shell's ulimit counts blocks of 512 bytes.
        EXPECT_EQ(fs::file_size(engine.logFile), 8u * 512u);
        EXPECT_EQ(CountOf(engine.Output(), "The log file cannot take more lines (File too large)"), 1u)
            << engine.Output();
    }
    {
        SCOPED_TRACE("output into a closed pipe");
        Engine& engine = Start({"/w"}, {}, Output::ClosedPipe);
        ASSERT_TRUE(engine.WaitReady()) << engine.Log();
        AskToClose(kWallpaperEventName);
        ASSERT_TRUE(engine.WaitExit(60s));
        EXPECT_EQ(engine.ExitCode(), 0) << engine.Log();
    }
}

// Too few descriptors to open the resources (or the display, whichever comes
// first): the start ends with the limit as its reason and status 2, not with
// damaged content and a restart to say the resources are missing.
TEST_F(ProcessEnds, TheDescriptorLimitIsNamedAsTheCauseOfAFailedStart) {
    Engine& engine = Start({}, "ulimit -n 10", Output::Captured);
    ASSERT_TRUE(engine.WaitExit(testing_support::kEngineStartTimeout)) << engine.Output();
    EXPECT_EQ(engine.ExitCode(), 2) << engine.Output();
    const std::string& output = engine.Output();
    EXPECT_NE(output.find("Too many open files: the program has used up its limit of 10 open files (ulimit -n)"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Resource file damaged"), std::string::npos) << output;
}

// Another client resizes the screen saver's window far past its monitor: the
// size is put back with one line, and the render buffers do not follow.
TEST_F(ProcessEnds, AnotherProgramCannotGrowTheWindowPastItsMonitor) {
    Engine& engine = Start({});
    ASSERT_TRUE(engine.WaitReady()) << engine.Log();
    const std::string window = testing_support::FindVisibleWindow("^Orbisle 3D Screensaver");
    ASSERT_FALSE(window.empty());
    // Some frames first: the memory of a running engine.
    ASSERT_TRUE(FramesDrawn(5)) << "the engine draws";
    const std::uint64_t before = ResidentMb(engine.pid);
    const auto size = [&] {
        return testing_support::RunProgramOutput({"xdotool", "getwindowgeometry", "--shell", window});
    };
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "windowsize", window, "16000", "16000"}), 0);
    const bool putBack = testing_support::WaitUntil(
        [&] {
            const std::string geometry = size();
            return geometry.find("WIDTH=1280\n") != std::string::npos &&
                   geometry.find("HEIGHT=1024\n") != std::string::npos &&
                   engine.Log().find("its size is put back") != std::string::npos;
        },
        60s, 100ms);
    EXPECT_TRUE(putBack) << size() << engine.Log();
    // Frames at the size put back, then the memory.
    ASSERT_TRUE(FramesDrawn(5)) << "the engine draws at the size put back";
    ASSERT_TRUE(engine.Running());
    const std::uint64_t after = ResidentMb(engine.pid);
    EXPECT_LT(after, before + 200) << before << " MB before, " << after << " MB after";
    const std::string log = engine.Log();
    EXPECT_EQ(CountOf(log, "Window resized to 16000x16000 by another program, beyond its monitor's 1280x1024: its size "
                         "is put back"),
              1u)
        << log;
    AskToClose(kScreensaverEventName);
    ASSERT_TRUE(engine.WaitExit(60s));
    EXPECT_EQ(engine.ExitCode(), 0) << engine.Log();
}

}  // namespace
