// The engine's named events against another local user (nobody, forked from
// this test, which runs as root): the events that a wallpaper keeps open are
// gone once it has closed, and the same names made first by the other user,
// open to everyone, neither close nor pause the next wallpaper when that
// user signals them. Separate processes on a private X server.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("800x600x24"));

const std::filesystem::path kFolder = ORBISLE_BINARY_DIR "/Project/app";
const std::filesystem::path kEngine = kFolder / "orbisle3d";
constexpr const char* kSharedMemory = "/dev/shm/";  // where POSIX semaphores lie

// The files of named objects that a process keeps mapped from these folders,
// by the names they have now (a file made under a temporary name and then
// given its own is mapped under the first).
std::set<std::string> MappedFiles(int pid, const std::vector<std::filesystem::path>& folders) {
    std::set<ino_t> inodes;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, mode, offset, device;
        unsigned long long inode = 0;
        if (!(fields >> range >> mode >> offset >> device >> inode) || inode == 0 || mode.find('s') == std::string::npos)
            continue;
        for (const std::filesystem::path& folder : folders)
            if (line.find(folder.string() + "/") != std::string::npos) inodes.insert(static_cast<ino_t>(inode));
    }
    std::set<std::string> files;
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            struct stat info {};
            if (lstat(entry.path().c_str(), &info) == 0 && inodes.count(info.st_ino)) files.insert(entry.path().string());
        }
    }
    return files;
}

// The POSIX semaphore name of a file in the shared-memory folder
// ("/dev/shm/sem.x" is "/x"); empty for any other file.
std::string SemaphoreName(const std::string& file) {
    const std::string prefix = std::string(kSharedMemory) + "sem.";
    return file.rfind(prefix, 0) == 0 ? "/" + file.substr(prefix.size()) : std::string();
}

class OtherUserEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::DisplayAvailable());
        for (const char* file : {"StartupResources.dat", "Resources.dat"})
            std::filesystem::copy_file(kFolder / file, m_Data.Path() / file);
        // The user's own runtime folder, as the session gives it.
        std::filesystem::permissions(m_Runtime.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        if (m_Pid > 0 && !platform::WaitForProcess(m_Pid, false)) {
            kill(m_Pid, SIGKILL);
            platform::WaitForProcess(m_Pid);
        }
        for (const std::string& file : m_Planted) std::filesystem::remove(file);
    }

    int StartWallpaper() {
        std::vector<std::string> environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(environment, [](const std::string& entry) { return entry.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        environment.push_back("XDG_RUNTIME_DIR=" + m_Runtime.Path().string());
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        m_Pid = platform::StartProcess(kEngine, {"/w"}, options);
        EXPECT_GT(m_Pid, 0);
        return m_Pid;
    }
    std::string Log() const {
        const std::filesystem::path file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        std::error_code ec;
        return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
    }
    bool Running() {
        if (m_Pid <= 0) return false;
        if (platform::WaitForProcess(m_Pid, false)) {
            m_Pid = 0;
            return false;
        }
        return true;
    }
    // Waits for the wallpaper's start; answers its window.
    platform::HWND WaitReady() {
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return Log().find("Sound initialization completed") != std::string::npos || !Running(); },
            testing_support::kEngineStartTimeout, 20ms));
        EXPECT_TRUE(Running()) << Log();
        platform::HWND window = 0;
        testing_support::WaitUntil(
            [&] {
                for (const platform::DesktopWindow& found : platform::ListDesktopWindows())
                    if (found.className == "Direct3D Window") window = found.window;
                return window != 0;
            },
            30s);
        return window;
    }
    // Closes the wallpaper as a second instance's close request would.
    void Close(platform::HWND window) {
        platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
        EXPECT_TRUE(testing_support::WaitUntil([&] { return !Running(); }, 60s, 20ms)) << "the wallpaper closes";
    }

    TempDir m_Data, m_State, m_Runtime;
    int m_Pid = 0;
    std::vector<std::string> m_Planted;
};

TEST_F(OtherUserEvents, EventsAreGoneWithTheirWallpaperAndNamesAnotherUserMadeFirstAreNotTaken) {
    if (!testing_support::RunsAsRoot()) GTEST_SKIP() << "another user needs root to become";
    StartWallpaper();
    platform::HWND window = WaitReady();
    ASSERT_NE(window, 0u);
    // Its close event and its pause event.
    const std::set<std::string> events = MappedFiles(m_Pid, {"/dev/shm", m_Runtime.Path()});
    ASSERT_GE(events.size(), 2u) << "the wallpaper keeps its events open";
    Close(window);
    for (const std::string& file : events) {
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(file, ec)) << file << " is left behind";
    }

    // The other user makes each of those names first, open to everyone (on
    // a machine where the wallpaper never ran: what an earlier run left is
    // taken away).
    for (const std::string& file : events)
        if (!SemaphoreName(file).empty()) std::filesystem::remove(file);
    const std::string made = testing_support::RunAsUnprivilegedUser([&] {
        umask(0);
        std::string failures;
        for (const std::string& file : events) {
            const std::string semaphore = SemaphoreName(file);
            if (!semaphore.empty()) {
                sem_t* planted = sem_open(semaphore.c_str(), O_CREAT | O_EXCL, 0666, 0);
                if (planted == SEM_FAILED) failures += "cannot make " + file + "\n"; else sem_close(planted);
            } else {
                // In the user's private folder nothing can be made.
                const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
                if (fd >= 0) {
                    failures += "made " + file + " in a private folder\n";
                    close(fd);
                }
            }
        }
        return failures;
    });
    EXPECT_EQ(made, "");
    for (const std::string& file : events)
        if (!SemaphoreName(file).empty()) m_Planted.push_back(file);

    StartWallpaper();
    window = WaitReady();
    ASSERT_NE(window, 0u);
    // The other user signals every one of them, as often as it likes.
    const std::string signalled = testing_support::RunAsUnprivilegedUser([&] {
        for (int round = 0; round < 20; ++round) {
            for (const std::string& file : events) {
                const std::string semaphore = SemaphoreName(file);
                if (semaphore.empty()) continue;
                if (sem_t* planted = sem_open(semaphore.c_str(), 0); planted != SEM_FAILED) {
                    sem_post(planted);
                    sem_close(planted);
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::string();
    });
    EXPECT_EQ(signalled, "");
    // An instance asked to close ends within one pass of its main loop; two
    // seconds show that it was not asked.
    testing_support::WaitUntil([&] { return !Running(); }, 2s, 50ms);
    EXPECT_TRUE(Running()) << "the other user's signal closed the wallpaper:\n" << Log();
    EXPECT_EQ(Log().find("FinalCleanup"), std::string::npos);
    if (Running()) Close(window);
}

}  // namespace
