// The engine program run by the real xscreensaver, configured with this
// program only, on a private X server: xscreensaver-command starts it drawing
// into xscreensaver's window and ends it again. xscreensaver started by root
// launches no display mode ("running as root: not launching hacks"): as root
// the test runs it as the user nobody. Its programs then run as nobody too,
// who may not reach the build folder (a clone in a folder only its owner can
// enter): the test installs the program, its engine module and its data into
// a folder of its own that anyone may enter and read, as an install does,
// and the host starts it from there.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("640x480x24"));

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Pixels of the screen that are not black, sampled on a grid, and those in
// the splash's dot colour.
struct Picture {
    int lit = 0;
    int splash = 0;
};

Picture SampleScreen() {
    Picture picture;
    for (int y = 6; y < kScreenHeight; y += 12)
        for (int x = 6; x < kScreenWidth; x += 12) {
            std::uint32_t rgb = 0;
            if (!ReadScreenPixel(x, y, &rgb)) continue;
            const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            if (r + g + b > 24) ++picture.lit;
            if (std::abs(r - 0xD0) < 24 && std::abs(g - 0xB2) < 24 && std::abs(b - 0x24) < 40) ++picture.splash;
        }
    return picture;
}

int EngineWindows() {
    int count = 0;
    for (const DesktopWindow& each : ListDesktopWindows())
        if (each.className == "Direct3D Window") ++count;
    return count;
}

// The processes below one process (its children, theirs ...).
std::vector<ProcessEntry> Descendants(int pid) {
    const std::vector<ProcessEntry> all = ListProcesses();
    std::vector<ProcessEntry> found;
    std::vector<int> parents{pid};
    for (std::size_t i = 0; i < parents.size(); ++i)
        for (const ProcessEntry& entry : all)
            if (entry.parentPid == parents[i]) {
                found.push_back(entry);
                parents.push_back(entry.pid);
            }
    return found;
}

std::optional<int> EngineBelow(int pid) {
    for (const ProcessEntry& entry : Descendants(pid))
        if (entry.name == "orbisle3d") return entry.pid;
    return std::nullopt;
}

// The first folder on the way to a path (the path itself included) that a
// user who is neither its owner nor in its group cannot enter.
std::optional<std::filesystem::path> ClosedToOthers(const std::filesystem::path& path) {
    for (std::filesystem::path folder = path;; folder = folder.parent_path()) {
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) return folder;
        if (folder.parent_path() == folder) return std::nullopt;
    }
}

class XScreenSaverHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            m_RunAs = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                       "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
            m_Uid = nobody->pw_uid;
            m_Gid = nobody->pw_gid;
        }
        ASSERT_NO_FATAL_FAILURE(Install());
        if (m_Uid >= 0)
            if (const auto closed = ClosedToOthers(m_Installed.Path()))
                GTEST_SKIP() << "xscreensaver runs its programs as the user nobody when started by root, and "
                             << "nobody cannot enter " << closed->string() << " on the way to the temporary folder "
                             << m_Installed.Path().string() << ": set TMPDIR to a folder anyone may enter";
        // Only this program, started at once, no fade, no lock, no power saving.
        // xscreensaver lowers its programs' priority (nice 10 unless told):
        // on a busy machine the engine would then get a sliver of a
        // processor and take minutes to draw and to end. The test runs it
        // at its own priority.
        WriteFile(m_Home.Path() / ".xscreensaver",
                  "timeout: 0:30:00\ncycle: 0\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
                  "dpmsEnabled: False\nmode: one\nselected: 0\ngrabDesktopImages: False\nnice: 0\n"
                  "programs: \\\n  \"Orbisle 3D\" " + Engine().string() + " -root \\n\n");
        std::filesystem::create_directories(m_Home.Path() / "state");
        std::filesystem::create_directories(m_Home.Path() / "registry");
        if (m_Uid >= 0)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Home.Path()))
                ASSERT_EQ(lchown(entry.path().c_str(), m_Uid, m_Gid), 0) << entry.path();
        if (m_Uid >= 0) ASSERT_EQ(chown(m_Home.Path().c_str(), m_Uid, m_Gid), 0);
    }
    void TearDown() override {
        if (m_Daemon > 0 && !WaitForProcess(m_Daemon, false)) {
            Command({"-exit"});
            if (!testing_support::WaitUntil([&] { return WaitForProcess(m_Daemon, false).has_value(); }, 5s, 50ms)) {
                for (const ProcessEntry& each : Descendants(m_Daemon)) kill(each.pid, SIGKILL);
                kill(m_Daemon, SIGKILL);
                WaitForProcess(m_Daemon);
            }
        }
    }

    // The programs, the engine module and their data installed by cmake
    // --install into a prefix that anyone may enter and read.
    void Install() {
        const std::filesystem::path& prefix = m_Installed.Path();
        ASSERT_EQ(testing_support::RunProgram({CMAKE_COMMAND, "--install", ORBISLE_BINARY_DIR, "--prefix",
                                               prefix.string()}),
                  0);
        std::filesystem::permissions(prefix, std::filesystem::perms(0755));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
            if (entry.is_directory()) std::filesystem::permissions(entry.path(), std::filesystem::perms(0755));
    }
    std::filesystem::path Folder() const { return m_Installed.Path() / "libexec" / "orbisle3d"; }
    std::filesystem::path Engine() const { return Folder() / "orbisle3d"; }

    std::vector<std::string> Environment() const {
        std::vector<std::string> environment =
            testing_support::EngineProcessEnvironment(m_Home.Path() / "state", Folder());
        std::erase_if(environment, [](const std::string& entry) {
            for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                                     "ORBISLE_REGISTRY_ROOT=", "XSCREENSAVER_WINDOW="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        });
        environment.push_back("HOME=" + m_Home.Path().string());
        environment.push_back("ORBISLE_REGISTRY_ROOT=" + (m_Home.Path() / "registry").string());
        return environment;
    }

    int Run(const std::vector<std::string>& command, bool wait) {
        std::vector<std::string> line = m_RunAs;
        line.insert(line.end(), command.begin(), command.end());
        ProcessOptions options;
        options.environment = Environment();
        options.workingDir = m_Home.Path();
        const int pid = testing_support::StartProgram(line, options);
        if (pid <= 0 || !wait) return pid;
        return ExitCodeOf(WaitForProcess(pid));
    }
    int Command(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"xscreensaver-command"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Run(command, true);
    }

    std::string Log() const {
        const std::filesystem::path file = m_Home.Path() / "state" / "orbisle3d" / "Orbisle.log";
        std::error_code ec;
        return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
    }

    TempDir m_Installed;
    TempDir m_Home;
    std::vector<std::string> m_RunAs;
    int m_Uid = -1, m_Gid = -1;
    int m_Daemon = -1;
};

TEST_F(XScreenSaverHost, ActivateRunsTheEngineInTheHostsWindowAndDeactivateEndsIt) {
    m_Daemon = Run({"xscreensaver", "--no-splash"}, false);
    ASSERT_GT(m_Daemon, 0);
    // The daemon answers once it is up.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return Command({"-activate"}) == 0; }, 30s, 100ms));

    std::optional<int> engine;
    bool drawn = false;
    Picture picture;
    drawn = testing_support::WaitUntil(
        [&] {
            if (!engine) engine = EngineBelow(m_Daemon);
            if (!engine || Log().find("Sound initialization completed") == std::string::npos) return false;
            picture = SampleScreen();
            return picture.splash == 0 && picture.lit > 40;
        },
        testing_support::kEngineStartTimeout, 100ms);
    ASSERT_TRUE(engine) << "xscreensaver started no engine";
    ASSERT_TRUE(drawn) << "lit " << picture.lit << " splash " << picture.splash << "\n" << Log();
    EXPECT_EQ(EngineWindows(), 0) << "the engine made a window of its own";
    EXPECT_NE(Log().find("Resources path: " + Folder().string()), std::string::npos) << Log();

    // xscreensaver's drawing process goes at once; the engine, left
    // without a parent then, is watched by its id.
    const auto running = [pid = *engine] {
        for (const ProcessEntry& entry : ListProcesses())
            if (entry.pid == pid && entry.name == "orbisle3d") return true;
        return false;
    };
    ASSERT_EQ(Command({"-deactivate"}), 0);
    // Under the sanitizers on a loaded machine the orderly end (scene,
    // textures, sound) can take many seconds.
    // What the engine is doing when it does not end: its signals, and each
    // thread's name, state and where it waits.
    const auto status = [pid = *engine] {
        const std::filesystem::path process = "/proc/" + std::to_string(pid);
        std::string text, line;
        std::ifstream file(process / "status");
        while (std::getline(file, line))
            for (const char* field : {"State:", "PPid:", "SigPnd:", "ShdPnd:", "SigBlk:", "SigCgt:"})
                if (line.rfind(field, 0) == 0) text += line + "\n";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
            std::string name, wchan, stat;
            std::getline(std::ifstream(task.path() / "comm"), name);
            std::getline(std::ifstream(task.path() / "wchan"), wchan);
            std::getline(std::ifstream(task.path() / "stat"), stat);
            const size_t state = stat.rfind(')');
            text += name + " " + (state == std::string::npos ? "?" : stat.substr(state + 2, 1)) + " " + wchan + "\n";
        }
        return text;
    };
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !running(); }, testing_support::kEngineStartTimeout, 50ms))
        << "the engine outlived the screen saver\n" << status();
    // Ended in order, not killed.
    EXPECT_NE(Log().find("FinalCleanup"), std::string::npos) << Log();
}

}  // namespace
