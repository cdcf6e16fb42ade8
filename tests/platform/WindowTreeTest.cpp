// The walk of the display's window tree, on a private virtual X server.
#include "platform/WindowTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Built during static initialisation, so the environment is known to googletest before main runs
// the tests; googletest owns and deletes it. The variable exists to make the call at namespace
// scope, and nothing reads it.
[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// Started again as a second process with ORBISLE_CHURN_WINDOWS set, this
// program opens and closes windows as fast as it can until its input closes,
// and never runs a test.
const bool g_Churner = [] {
    // In an ordinary run the variable is unset, so this returns before any window is touched and
    // the tests go on.
    if (!std::getenv("ORBISLE_CHURN_WINDOWS")) return false;
    RegisterWindowClass("Churn", &PlainProc);
    // Without O_NONBLOCK the first read would wait and no window would open. With it, read gives
    // -1 while the pipe is open but empty, which keeps the loop going, and 0 once the write end is
    // closed, which ends it.
    fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) < 0) {
        std::vector<HWND> windows;
        for (int i = 0; i < 20; ++i)
            windows.push_back(CreateWindowEx(0, "Churn", L"churn", WS_POPUP | WS_VISIBLE, i, i, 30, 30, 0));
        for (HWND window : windows) DestroyWindow(window);
    }
    // Leaves before main is reached, so no test runs here, and skips static destructors. The
    // parent test expects this status of 0.
    std::_Exit(0);
}();

TEST(WindowTree, ListsTopLevelWindowsFromTheTopEachFollowedByItsSubtree) {
    ASSERT_TRUE(RegisterWindowClass("Tree Lower", &PlainProc));
    ASSERT_TRUE(RegisterWindowClass("Tree Upper", &PlainProc));
    // Each new window goes on top of its siblings.
    const HWND lower = CreateWindowEx(0, "Tree Lower", L"lower", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0);
    // Created without WS_VISIBLE, as is the child "second": the walk must list hidden windows too.
    const HWND upper = CreateWindowEx(0, "Tree Upper", L"upper", WS_POPUP, 50, 50, 100, 100, 0);
    const HWND first = CreateWindowEx(0, "Tree Lower", L"first", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, lower);
    const HWND grandchild = CreateWindowEx(0, "Tree Upper", L"grand", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
    const HWND second = CreateWindowEx(0, "Tree Upper", L"second", WS_CHILD, 60, 0, 50, 50, lower);
    ASSERT_TRUE(lower && upper && first && grandchild && second);

    // The walk may also return windows this test did not create, so its own five are picked out
    // with their order kept.
    std::vector<DesktopWindow> ours;
    for (const DesktopWindow& window : ListDesktopWindows())
        if (window.window == lower || window.window == upper || window.window == first ||
            window.window == grandchild || window.window == second)
            ours.push_back(window);
    // An assertion that stops the test, because the loop below indexes five-element vectors by
    // this size.
    ASSERT_EQ(ours.size(), 5u);
    // Depth first, topmost sibling first: upper was created after lower, and second after first,
    // so each precedes its older sibling. The grandchild comes straight after its parent, first.
    const std::vector<HWND> order{upper, lower, second, first, grandchild};
    const std::vector<HWND> parents{0, 0, lower, lower, first};
    const std::vector<std::string> classes{"Tree Upper", "Tree Lower", "Tree Upper", "Tree Lower", "Tree Upper"};
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].window, order[i]);
        EXPECT_EQ(ours[i].parent, parents[i]);
        EXPECT_EQ(ours[i].className, classes[i]);
    }

    EXPECT_TRUE(WindowExists(first));
    DestroyWindow(lower);  // its subtree goes with it
    DestroyWindow(upper);
    // Never destroyed by name; it went with its parent, lower.
    EXPECT_FALSE(WindowExists(first));
    EXPECT_FALSE(WindowExists(lower));
    EXPECT_FALSE(WindowExists(0));
    for (const DesktopWindow& window : ListDesktopWindows()) {
        EXPECT_NE(window.window, lower);
        EXPECT_NE(window.window, grandchild);
    }
}

TEST(WindowTree, TitlesAndWhetherWindowsAreShown) {
    ASSERT_TRUE(RegisterWindowClass("Tree Titled", &PlainProc));
    const HWND shown = CreateWindowEx(0, "Tree Titled", L"Größe: shown", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, 0);
    const HWND hidden = CreateWindowEx(0, "Tree Titled", L"hidden", WS_POPUP, 0, 0, 40, 40, 0);
    const HWND inside = CreateWindowEx(0, "Tree Titled", L"inside", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hidden);
    ASSERT_TRUE(shown && hidden && inside);
    FlushDisplay();
    EXPECT_EQ(WindowTitle(shown), "Größe: shown");
    EXPECT_TRUE(IsWindowViewable(shown));
    EXPECT_FALSE(IsWindowViewable(hidden));
    EXPECT_FALSE(IsWindowViewable(inside)) << "mapped, inside a window that is not";
    // The pattern differs from the title in case, so the match must ignore case. The answer is the
    // window's handle as decimal text.
    EXPECT_EQ(testing_support::FindVisibleWindow("^größe: SHOWN$", std::chrono::seconds(5)), std::to_string(shown));
    EXPECT_EQ(testing_support::FindVisibleWindow("^hidden$", std::chrono::milliseconds(0)), "");
    EXPECT_FALSE(testing_support::NoVisibleWindow("shown"));
    DestroyWindow(shown);
    DestroyWindow(hidden);
    // A destroyed window has no title at all, which is told apart from an empty one.
    EXPECT_EQ(WindowTitle(shown), std::nullopt);
    EXPECT_FALSE(IsWindowViewable(shown));
    EXPECT_TRUE(testing_support::NoVisibleWindow("shown"));
}

TEST(WindowTree, WindowsThatCloseDuringTheWalkAreLeftOut) {
    // Another program opens and closes windows all the while.
    int input[2];
    // Close-on-exec keeps the write end out of the churner. If it inherited that end, its input
    // would stay open after this test closed its own copy, and its loop would not end.
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    // Added to a copy, so this process's own environment stays without the variable.
    environment.push_back("ORBISLE_CHURN_WINDOWS=1");
    platform::ProcessOptions options;
    options.environment = environment;
    options.standardInput = input[0];
    const int churner = testing_support::StartProgram({platform::ExecutablePath().string()}, options);
    close(input[0]);
    ASSERT_GT(churner, 0);

    int walks = 0, churnSeen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Walks for at least three seconds, and longer if no churn window has been met yet. The break
    // below caps this at about 23 seconds, so a churner that shows nothing fails the count check
    // instead of hanging the test.
    while (std::chrono::steady_clock::now() < end || churnSeen == 0) {
        for (const DesktopWindow& window : ListDesktopWindows()) churnSeen += window.className == "Churn";
        // A title that matches nothing makes the search go past windows that may vanish while it
        // looks.
        EXPECT_EQ(testing_support::FindVisibleWindow("^no window has this title$", std::chrono::milliseconds(0)), "");
        ++walks;
        if (std::chrono::steady_clock::now() > end + std::chrono::seconds(20)) break;
    }
    // Must come before the wait: the closed pipe is what ends the churner's loop.
    close(input[1]);
    const int status = platform::ExitCodeOf(platform::WaitForProcess(churner));
    EXPECT_EQ(status, 0);
    EXPECT_GT(churnSeen, 0) << "the walks met the other program's windows (" << walks << " walks)";
    // The churner destroys each batch before it reads its input again, so none of its windows
    // outlast it.
    for (const DesktopWindow& window : ListDesktopWindows()) EXPECT_NE(window.className, "Churn");
}

}  // namespace
