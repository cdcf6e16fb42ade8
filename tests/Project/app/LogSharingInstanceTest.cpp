// Two wallpapers in turn on one log file, as separate processes on a private
// virtual X server: the second replaces the first while the first still
// writes its last lines (or after ending a first that does not answer), and
// the log holds both whole, without NUL bytes.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Project/app/ScreensaverApp.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const std::filesystem::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";

class LogSharing : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat",
                                   m_Data.Path() / "StartupResources.dat");
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/Resources.dat", m_Data.Path() / "Resources.dat");
        platform::NamedEvent::Remove(kWallpaperEventName);
    }
    void TearDown() override {
        for (int pid : m_Pids) {
            if (platform::WaitForProcess(pid, false)) continue;
            kill(pid, SIGKILL);
            platform::WaitForProcess(pid);
        }
        platform::NamedEvent::Remove(kWallpaperEventName);
    }

    // A wallpaper on the test's one state folder, so on its one log file.
    int StartWallpaper() {
        platform::ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        const int pid = platform::StartProcess(kProgram, {"/w"}, options);
        EXPECT_GT(pid, 0);
        if (pid > 0) m_Pids.push_back(pid);
        return pid;
    }
    // The log as it stands. A run that starts the log afresh empties it, and
    // a read across that moment holds the old lines' beginning (two headers
    // and one start, say): reads until two agree.
    std::string Log() const {
        const auto read = [this] {
            std::error_code ec;
            const auto file = m_State.Path() / "orbisle3d" / "Orbisle.log";
            return std::filesystem::exists(file, ec) ? testing_support::ReadFile(file) : std::string();
        };
        std::string last = read();
        for (int reads = 0; reads < 20; ++reads) {
            std::string next = read();
            if (next == last) break;
            last = std::move(next);
        }
        return last;
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
    bool WaitFor(const std::string& what, std::size_t times, std::chrono::seconds timeout = testing_support::kEngineStartTimeout) {
        return testing_support::WaitUntil([&] { return Count(Log(), what) >= times; }, timeout, 20ms);
    }
    // The process's wait status once it has ended, nullopt when it still runs
    // after the time-out.
    static std::optional<int> Ends(int pid, std::chrono::seconds timeout = 60s) {
        std::optional<int> status;
        testing_support::WaitUntil([&] { return (status = platform::WaitForProcess(pid, false)).has_value(); }, timeout,
                                   20ms);
        return status;
    }

    testing_support::TempDir m_Data;
    testing_support::TempDir m_State;
    std::vector<int> m_Pids;
};

TEST_F(LogSharing, ASecondWallpaperAppendsToTheLogOfTheOneItReplaces) {
    const int first = StartWallpaper();
    ASSERT_TRUE(WaitFor("Sound initialization completed", 1)) << Log();
    const int second = StartWallpaper();
    const auto firstEnd = Ends(first);
    ASSERT_TRUE(firstEnd);
    ASSERT_TRUE(WaitFor("Sound initialization completed", 2)) << Log();

    const std::string both = Log();
    EXPECT_EQ(both.find('\0'), std::string::npos) << "no NUL bytes where one wrote over the other";
    EXPECT_EQ(Count(both, "Orbisle 3D Animated Wallpaper 1.0"), 2u) << "both headers";
    // The first gets a second to close. On a busy machine its close takes
    // longer and the second one ends it: then it has no last lines to keep.
    if (WIFSIGNALED(*firstEnd))
        EXPECT_EQ(WTERMSIG(*firstEnd), SIGKILL);
    else
        EXPECT_EQ(Count(both, "Deleting resources completed"), 1u) << "the first one's last lines are kept";

    auto close = platform::NamedEvent::Open(kWallpaperEventName);
    ASSERT_TRUE(close);
    close->Signal();
    ASSERT_TRUE(Ends(second));

    // With nobody writing it, the next run starts the log afresh: the lines
    // of the two before are gone once it is ready.
    const int third = StartWallpaper();
    std::string fresh;
    testing_support::WaitUntil(
        [&] {
            fresh = Log();
            return Count(fresh, "Sound initialization completed") == 1 && Count(fresh, "Deleting resources completed") == 0;
        },
        testing_support::kEngineStartTimeout, 20ms);
    EXPECT_EQ(Count(fresh, "Sound initialization completed"), 1u) << fresh;
    EXPECT_EQ(Count(fresh, "Deleting resources completed"), 0u);
    EXPECT_EQ(Count(fresh, "Orbisle 3D Animated Wallpaper 1.0"), 1u);
    // The second one's event went with it; the third made its own.
    close = platform::NamedEvent::Open(kWallpaperEventName);
    ASSERT_TRUE(close);
    close->Signal();
    EXPECT_TRUE(Ends(third));
}

// An older wallpaper that answers nothing is ended; the log still holds its
// lines (they tell why it had to be ended), then the new one's.
TEST_F(LogSharing, TheLinesOfAWallpaperThatHadToBeEndedAreKept) {
    const int first = StartWallpaper();
    ASSERT_TRUE(WaitFor("Sound initialization completed", 1)) << Log();
    ASSERT_TRUE(testing_support::StopOutsideServerGrab(first)) << "the X server stayed grabbed";
    const int second = StartWallpaper();
    const auto firstEnd = Ends(first);
    ASSERT_TRUE(firstEnd);
    EXPECT_TRUE(WIFSIGNALED(*firstEnd) && WTERMSIG(*firstEnd) == SIGKILL);
    ASSERT_TRUE(WaitFor("Sound initialization completed", 2)) << Log();

    const std::string both = Log();
    EXPECT_EQ(Count(both, "Orbisle 3D Animated Wallpaper 1.0"), 2u) << both;
    EXPECT_LT(both.find("Sound initialization completed"), both.rfind("Orbisle 3D Animated Wallpaper 1.0"))
        << "the ended one's lines first";
    EXPECT_EQ(both.find('\0'), std::string::npos);

    auto close = platform::NamedEvent::Open(kWallpaperEventName);
    ASSERT_TRUE(close);
    close->Signal();
    EXPECT_TRUE(Ends(second));
}

}  // namespace
