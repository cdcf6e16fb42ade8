// The engine program on a display it cannot draw on: an 8-bit X screen, where
// OGRE's GL render system finds no configuration for the window. Both modes
// say so and end with a status that is no success, without a crash, an error
// report or a restart. Separate processes on a private X server.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("640x480x8"));

const std::filesystem::path kFolder = ORBISLE_BINARY_DIR "/Project/app";

TEST(UnusableDisplay, BothModesSayTheDisplayCannotBeUsedAndEnd) {
    testing_support::TempDir data;
    for (const char* file : {"StartupResources.dat", "Resources.dat"})
        std::filesystem::copy_file(kFolder / file, data.Path() / file);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"/w"}}) {
        SCOPED_TRACE(arguments.empty() ? "screen saver" : "wallpaper");
        testing_support::TempDir state;
        platform::ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(state.Path(), data.Path());
        const int pid = platform::StartProcess(kFolder / "orbisle3d", arguments, options);
        ASSERT_GT(pid, 0);
        std::optional<int> status;
        const bool ended = testing_support::WaitUntil(
            [&] { return (status = platform::WaitForProcess(pid, false)).has_value(); }, 120s, 50ms);
        if (!ended) {
            kill(pid, SIGKILL);
            platform::WaitForProcess(pid, true);
        }
        ASSERT_TRUE(ended) << "still running";
        EXPECT_EQ(platform::ExitCodeOf(status), 2);
        const std::string log = testing_support::ReadFile(state.Path() / "orbisle3d" / "Orbisle.log");
        EXPECT_NE(log.find("The display cannot be used: "), std::string::npos) << log;
        // No crash, so no error report and no restart to offer one.
        EXPECT_EQ(log.find("Exception Address"), std::string::npos) << log;
    }
}

}  // namespace
