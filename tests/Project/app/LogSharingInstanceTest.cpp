// Two wallpapers in turn on one log file, as separate processes on a private
// virtual X server: the second replaces the first while the first still
// writes its last lines, and the log holds both whole, without NUL bytes.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
    std::string Log() const {
        std::error_code ec;
        const auto file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        return std::filesystem::exists(file, ec) ? testing_support::ReadFile(file) : std::string();
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
    bool WaitFor(const std::string& what, std::size_t times, std::chrono::seconds timeout = testing_support::kEngineStartTimeout) {
        return testing_support::WaitUntil([&] { return Count(Log(), what) >= times; }, timeout, 20ms);
    }
    static bool Ends(int pid, std::chrono::seconds timeout = 30s) {
        return testing_support::WaitUntil([&] { return platform::WaitForProcess(pid, false).has_value(); }, timeout, 20ms);
    }

    testing_support::TempDir m_Data;
    testing_support::TempDir m_State;
    std::vector<int> m_Pids;
};

TEST_F(LogSharing, ASecondWallpaperAppendsToTheLogOfTheOneItReplaces) {
    const int first = StartWallpaper();
    ASSERT_TRUE(WaitFor("Sound initialization completed", 1)) << Log();
    const int second = StartWallpaper();
    ASSERT_TRUE(Ends(first));
    ASSERT_TRUE(WaitFor("Sound initialization completed", 2)) << Log();

    const std::string both = Log();
    EXPECT_EQ(both.find('\0'), std::string::npos) << "no NUL bytes where one wrote over the other";
    EXPECT_EQ(Count(both, "Deleting resources completed"), 1u) << "the first one's last lines are kept";
    EXPECT_EQ(Count(both, "Orbisle 3D Animated Wallpaper 1.0"), 2u) << "both headers";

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
    close->Signal();
    EXPECT_TRUE(Ends(third));
}

}  // namespace
