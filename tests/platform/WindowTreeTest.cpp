// The walk of the display's window tree, on a private virtual X server.
#include "platform/WindowTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/PrivateXServer.h"

using namespace platform;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

TEST(WindowTree, ListsTopLevelWindowsFromTheTopEachFollowedByItsSubtree) {
    ASSERT_TRUE(RegisterWindowClass("Tree Lower", &PlainProc));
    ASSERT_TRUE(RegisterWindowClass("Tree Upper", &PlainProc));
    // Each new window goes on top of its siblings.
    const HWND lower = CreateWindowEx(0, "Tree Lower", L"lower", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0);
    const HWND upper = CreateWindowEx(0, "Tree Upper", L"upper", WS_POPUP, 50, 50, 100, 100, 0);
    const HWND first = CreateWindowEx(0, "Tree Lower", L"first", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, lower);
    const HWND grandchild = CreateWindowEx(0, "Tree Upper", L"grand", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
    const HWND second = CreateWindowEx(0, "Tree Upper", L"second", WS_CHILD, 60, 0, 50, 50, lower);
    ASSERT_TRUE(lower && upper && first && grandchild && second);

    std::vector<DesktopWindow> ours;
    for (const DesktopWindow& window : ListDesktopWindows())
        if (window.window == lower || window.window == upper || window.window == first ||
            window.window == grandchild || window.window == second)
            ours.push_back(window);
    ASSERT_EQ(ours.size(), 5u);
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
    EXPECT_FALSE(WindowExists(first));
    EXPECT_FALSE(WindowExists(lower));
    EXPECT_FALSE(WindowExists(0));
    for (const DesktopWindow& window : ListDesktopWindows()) {
        EXPECT_NE(window.window, lower);
        EXPECT_NE(window.window, grandchild);
    }
}

}  // namespace
