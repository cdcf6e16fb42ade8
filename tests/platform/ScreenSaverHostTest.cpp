// The screen-saver hosts' switches and environment, and the end passed on
// from a host to a child.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "platform/ScreenSaverHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;

namespace {

// Accepted ids run from 1 to 4294967295 (0xffffffff). One more, 4294967296, is refused rather than
// wrapped round to 0, and 0 itself is refused in spite of its valid digits. The whole text has to
// be the number: a sign, a leading blank, a bare "0x" or a trailing letter each spoil it.
TEST(ScreenSaverHost, WindowIdsAreDecimalOrHexAndNothingElse) {
    struct Case {
        const char* text;
        bool valid;
        HWND window;
    } cases[] = {
        {"4194311", true, 4194311},    {"0x400007", true, 0x400007}, {"0X1f", true, 0x1F},
        {"4294967295", true, 0xFFFFFFFFu}, {"0xffffffff", true, 0xFFFFFFFFu},
        {"4294967296", false, 0},      {"0x100000000", false, 0},    {"0", false, 0},
        {"0x", false, 0},              {"", false, 0},               {"-5", false, 0},
        {"12ab", false, 0},            {"0x12g", false, 0},          {" 12", false, 0},
    };
    for (const Case& c : cases) {
        HWND window = 0;
        EXPECT_EQ(ParseWindowId(c.text, &window), c.valid) << c.text;
        // What a refused text leaves in the output is not compared, so the zeros in those rows are
        // fillers.
        if (c.valid) EXPECT_EQ(window, c.window) << c.text;
    }
}

// With 0x99 in the environment, "-window-id 7 -root" gives 7 while "-root" alone gives 0x99. An
// empty environment value counts as unset, but "junk" still selects the environment, with window
// 0.
TEST(ScreenSaverHost, TheSwitchWinsOverTheEnvironmentWhichWinsOverRoot) {
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
        HostWindowSource source;
        HWND window;
    } cases[] = {
        {{}, nullptr, HostWindowSource::None, 0},
        {{}, "", HostWindowSource::None, 0},
        {{"/s"}, nullptr, HostWindowSource::None, 0},
        {{"-window-id", "0x2a"}, nullptr, HostWindowSource::WindowId, 42},
        {{"--window-id", "42"}, nullptr, HostWindowSource::WindowId, 42},
        {{"-window-id=0x2a"}, nullptr, HostWindowSource::WindowId, 42},
        {{"-window-id", "7", "-root"}, "0x99", HostWindowSource::WindowId, 7},
        {{"-root"}, "0x99", HostWindowSource::Environment, 0x99},
        {{}, "153", HostWindowSource::Environment, 153},
        // A value that names no window is kept as such: no window, not another one.
        {{"-window-id"}, "0x99", HostWindowSource::WindowId, 0},
        {{"-window-id", "junk"}, nullptr, HostWindowSource::WindowId, 0},
        {{"-root"}, "junk", HostWindowSource::Environment, 0},
    };
    for (const Case& c : cases) {
        const HostWindow host = ChooseHostWindow(c.arguments, c.environment);
        std::string line;
        for (const std::string& a : c.arguments) line += a + " ";
        EXPECT_EQ(host.source, c.source) << line << (c.environment ? c.environment : "(unset)");
        EXPECT_EQ(host.window, c.window) << line;
    }
    EXPECT_TRUE(HasHostSwitch({"-root"}));
    EXPECT_TRUE(HasHostSwitch({"-x", "--window-id", "1"}));
    // "-rooted" begins with a switch's name, so a match has to cover the whole argument.
    EXPECT_FALSE(HasHostSwitch({"/s", "-rooted"}));
}

TEST(ScreenSaverHost, RootWithoutAHostWindowIsTheDisplaysRoot) {
    // The environment must be null here, because a value there would win over -root.
    const HostWindow host = ChooseHostWindow({"-root"}, nullptr);
    EXPECT_EQ(host.source, HostWindowSource::Root);
    EXPECT_EQ(host.window, RootWindowHandle());
}

TEST(ScreenSaverHost, ATerminationSignalIsPassedOnAndTheChildIsWaitedFor) {
    // The child sleeps well past the 10 s limit checked below, so an earlier return means that it
    // was ended.
    const int child = testing_support::StartProgram({"sleep", "30"});
    ASSERT_GT(child, 0);
    // The host signals once the wait has taken the signal over: before that it
    // would end the test program.
    std::thread host([] {
        testing_support::WaitUntil(
            [] {
                // With a null new action, sigaction only reads the current handler, so polling
                // does not disturb it.
                struct sigaction action {};
                return sigaction(SIGTERM, nullptr, &action) == 0 && action.sa_handler != SIG_DFL;
            },
            std::chrono::seconds(30));
        // Only this process is signalled, so the child's death by SIGTERM shows that the signal
        // was passed on.
        kill(getpid(), SIGTERM);
    });
    const auto started = std::chrono::steady_clock::now();
    const int status = WaitForChildPassingTermination(child);
    // Joined before any further ASSERT, which may return early: destroying a joinable thread ends
    // the program.
    host.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(TerminationRequested());
}

}  // namespace
