// The engine's named events against another local user (nobody, forked from
// this test, which runs as root): the events that a wallpaper keeps open are
// gone once it has closed, and where the other user could have put files of
// the events' names first (a runtime folder that others may write, the
// private folder in the temporary folder that the other user made first, a
// runtime folder closed to others only after their files went in), the next
// wallpaper takes none of them: signalled by that user, they neither close
// nor pause it. Separate processes on a private X server.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
    }

    // Starts the wallpaper with this runtime folder (none when empty) and
    // the test's own temporary folder (where its private stand-in for a
    // missing or refused runtime folder goes).
    int StartWallpaper(const std::filesystem::path& runtime) {
        std::vector<std::string> environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(environment, [](const std::string& entry) {
            return entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0;
        });
        if (!runtime.empty()) environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        environment.push_back("TMPDIR=" + m_Temp.Path().string());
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

    TempDir m_Data, m_State, m_Runtime, m_Temp;
    int m_Pid = 0;
};

// The other user makes a file of each of these names in the folder, open to
// everyone, as an event's file is; or makes it in a folder of its own and
// links it into the folder, so that it keeps a way to the file should the
// folder be closed to it later. Answers what failed.
std::string PlantAsOtherUser(const std::filesystem::path& folder, const std::vector<std::string>& names,
                             const std::filesystem::path& own = {}) {
    return testing_support::RunAsUnprivilegedUser([&] {
        umask(0);
        std::string failures;
        for (const std::string& name : names) {
            const std::string file = ((own.empty() ? folder : own) / name).string();
            const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
            if (fd < 0 || ftruncate(fd, 64) != 0) failures += "cannot make " + file + "\n";
            if (fd >= 0) close(fd);
            if (!own.empty() && link(file.c_str(), (folder / name).c_str()) != 0)
                failures += "cannot link " + file + " into " + folder.string() + "\n";
        }
        return failures;
    });
}

// The other user signals each of them (an event's state, its first four
// bytes, set to 1).
std::string SignalAsOtherUser(const std::vector<std::string>& files) {
    return testing_support::RunAsUnprivilegedUser([&] {
        std::string failures;
        for (const std::string& file : files) {
            const int fd = open(file.c_str(), O_RDWR);
            const std::uint32_t signalled = 1;
            if (fd < 0 || pwrite(fd, &signalled, sizeof signalled, 0) != static_cast<ssize_t>(sizeof signalled))
                failures += "cannot signal " + file + "\n";
            if (fd >= 0) close(fd);
        }
        return failures;
    });
}

TEST_F(OtherUserEvents, EventsAreGoneWithTheirWallpaperAndNamesAnotherUserMadeFirstAreNotTaken) {
    if (!testing_support::RunsAsRoot()) GTEST_SKIP() << "another user needs root to become";
    // The system's temporary folder, for this test: shared, as /tmp is.
    ASSERT_EQ(chmod(m_Temp.Path().c_str(), 01777), 0);
    StartWallpaper(m_Runtime.Path());
    platform::HWND window = WaitReady();
    ASSERT_NE(window, 0u);
    // Its close event and its pause event.
    const std::set<std::string> events = MappedFiles(m_Pid, {m_Runtime.Path()});
    ASSERT_GE(events.size(), 2u) << "the wallpaper keeps its events open";
    Close(window);
    std::vector<std::string> names;
    for (const std::string& file : events) {
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(file, ec)) << file << " is left behind";
        names.push_back(std::filesystem::path(file).filename().string());
    }

    // Where the other user may put files of those names before the next
    // wallpaper starts: a runtime folder that others may write (the
    // session's, made carelessly), and the private folder that the program
    // makes in the temporary folder when it refuses a runtime folder, made
    // first by the other user.
    // The third: a runtime folder that was open to others when the other
    // user put its files there, and is the user's own and closed now; the
    // other user reaches the files through links in a folder of its own.
    TempDir shared, closed, theirs;
    ASSERT_EQ(chmod(shared.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(closed.Path().c_str(), 0777), 0);
    testing_support::GiveToUnprivilegedUser(theirs.Path());
    const std::filesystem::path fallback = m_Temp.Path() / ("orbisle3d-" + std::to_string(geteuid()));
    const struct {
        const char* what;
        std::filesystem::path runtime;  // the wallpaper's runtime folder
        std::filesystem::path planted;  // where the other user's files lie
        std::filesystem::path reached;  // where the other user reaches them
    } places[] = {
        {"a runtime folder others may write", shared.Path(), shared.Path(), shared.Path()},
        {"the private folder made first by the other user", {}, fallback, fallback},
        {"a runtime folder closed to others after their files went in", closed.Path(), closed.Path(), theirs.Path()},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        if (place.planted == fallback) {
            std::filesystem::remove_all(fallback);
            ASSERT_EQ(testing_support::RunAsUnprivilegedUser([&] {
                          return mkdir(fallback.c_str(), 0700) == 0 ? std::string() : "cannot make " + fallback.string();
                      }),
                      "");
        }
        const bool linked = place.reached != place.planted;
        ASSERT_EQ(PlantAsOtherUser(place.planted, names, linked ? place.reached : std::filesystem::path()), "");
        if (linked) {
            ASSERT_EQ(chmod(place.planted.c_str(), 0700), 0);
        }
        std::vector<std::string> planted, reached;
        for (const std::string& name : names) {
            planted.push_back((place.planted / name).string());
            reached.push_back((place.reached / name).string());
        }

        std::filesystem::remove(m_State.Path() / "orbisle3d" / "Orbisle.log");
        StartWallpaper(place.runtime);
        window = WaitReady();
        ASSERT_NE(window, 0u);
        EXPECT_EQ(SignalAsOtherUser(reached), "");
        // An instance asked to close ends within one pass of its main loop:
        // frames drawn after the signal show that it was not asked.
        EXPECT_TRUE(testing_support::ScreenChanges(5, 200, 150, 400, 300, 60s, [&] { return !Running(); }) ||
                    !Running())
            << "the wallpaper draws";
        EXPECT_TRUE(Running()) << "the other user's signal closed the wallpaper:\n" << Log();
        EXPECT_EQ(Log().find("FinalCleanup"), std::string::npos);
        if (Running()) Close(window);
        for (const std::string& file : planted) {
            struct stat info {};
            EXPECT_TRUE(lstat(file.c_str(), &info) == 0 && info.st_uid == testing_support::kUnprivilegedId)
                << file << ": the other user's file is left as it was";
        }
    }
}

}  // namespace
