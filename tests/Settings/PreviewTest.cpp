// The preview painted by the module into a window of this test program, on a
// private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Settings/PreviewWnd.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::RunProgram;

// The initializer runs before main, which registers the X server with GoogleTest ahead of the
// first test. GoogleTest owns and deletes the object; the variable exists only to have an
// initializer.
[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

// Both paths lie in the build tree, so the module and the picture must have been built before
// these tests run.
const std::filesystem::path kModule = ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr";
const std::filesystem::path kPicture = ORBISLE_BINARY_DIR "/Settings/Preview.jpg";

// The host has no painting code of its own, so the picture seen on it has to come from the module.
LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// Keeps this program's window events flowing while waiting.
void Pump() {
    // PeekMessage does not wait: the loop ends as soon as the queue is empty, which lets the
    // callers poll.
    MSG message;
    while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(message);
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Compares the three low bytes one by one and ignores the top byte. With a tolerance of 24,
    // byte values 200 and 224 are near and 200 and 225 are not. The casts to int keep a negative
    // difference from wrapping around.
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

class PreviewHost : public testing::Test {
protected:
    void SetUp() override {
        // A static local, so the window class is registered once for the whole program and not
        // again for each test.
        static const bool registered = RegisterWindowClass("PreviewHost", &HostProc);
        (void)registered;
        const std::string bytes = ReadFile(kPicture);
        ASSERT_TRUE(DecodePreviewPicture(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                         m_Picture));
        // The window has no frame and sits at (0, 0), so its own coordinates are also the screen
        // coordinates that ReadScreenPixel takes.
        m_Host = CreateWindowEx(0, "PreviewHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, 0);
        ASSERT_NE(m_Host, 0u);
    }
    void TearDown() override {
        // The window goes first, because the preview ends with its parent; waiting first would
        // block on a module that is still showing.
        if (IsWindow(m_Host)) DestroyWindow(m_Host);
        if (m_Pid > 0) platform::WaitForProcess(m_Pid);
    }

    void StartPreview(const std::string& window) {
        m_Pid = StartProcess(kModule, {"/p", window});
        ASSERT_GT(m_Pid, 0);
    }

    // What the picture, stretched to width × height, shows at (x, y).
    std::uint32_t Expected(int x, int y, int width, int height) const {
        // Whole-number division picks the source pixel: in a host 200 wide, x = 100 reads column
        // 200 of a picture 400 wide. As x is below width, the column stays inside the picture.
        const int sx = x * m_Picture.width / width, sy = y * m_Picture.height / height;
        return m_Picture.pixels[static_cast<size_t>(sy) * m_Picture.width + sx] & 0xFFFFFF;
    }

    // Waits until the screen shows the stretched picture at a few points of
    // the host (the Sun, the sky, the ocean, a continent).
    bool ShowsPicture(int width, int height) {
        // Points are percentages of the host, so they fit both sizes: {20, 20} is (40, 30) at 200
        // × 150.
        const int points[][2] = {{20, 20}, {50, 50}, {50, 20}, {80, 10}, {50, 90}, {38, 72}, {66, 85}, {90, 95}};
        return testing_support::WaitUntil(
            [&] {
                Pump();
                for (const auto& point : points) {
                    const int x = point[0] * width / 100, y = point[1] * height / 100;
                    std::uint32_t shown = 0;
                    // One wrong point fails this round only; WaitUntil tries again until the
                    // module has painted or 30 seconds are over.
                    if (!ReadScreenPixel(x, y, &shown) || !Near(shown, Expected(x, y, width, height), 24)) return false;
                }
                return true;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20));
    }

    // The module's exit code once it has ended, -1 when it runs on past the time-out.
    int ExitCodeWithin(std::chrono::seconds timeout) {
        int code = -1;
        testing_support::WaitUntil(
            [&] {
                Pump();
                const auto status = WaitForProcess(m_Pid, false);
                if (!status) return false;
                // The process has been collected, so its number is cleared to keep TearDown from
                // waiting for it again.
                m_Pid = 0;
                code = ExitCodeOf(status);
                return true;
            },
            timeout);
        return code;
    }

    PreviewPicture m_Picture;
    HWND m_Host = 0;
    int m_Pid = 0;
};

TEST_F(PreviewHost, StretchesThePictureUprightOverTheParentAndFollowsItsSize) {
    StartPreview(std::to_string(m_Host));
    EXPECT_TRUE(ShowsPicture(200, 150));
    // The Sun is high on the left: an upside-down picture fails here.
    std::uint32_t sun = 0;
    ASSERT_TRUE(ReadScreenPixel(40, 30, &sun));
    EXPECT_GT(sun >> 16 & 0xFF, 200u);

    // The new size changes the proportions from 4:3 to 3:1, so a picture that kept its old size or
    // shape would miss the points. The resize comes from outside the program and needs xdotool on
    // the path.
    ASSERT_EQ(RunProgram({"xdotool", "windowsize", std::to_string(m_Host), "360", "120"}), 0);
    EXPECT_TRUE(ShowsPicture(360, 120));

    DestroyWindow(m_Host);
    EXPECT_EQ(ExitCodeWithin(std::chrono::seconds(20)), 0);
}

// A parent far larger than the screen: the picture is stretched over all of
// it and painted as far as the screen shows it.
TEST_F(PreviewHost, AParentLargerThanTheScreenShowsItsPartOfThePicture) {
    // The small host from SetUp is replaced; TearDown then looks after the new one.
    DestroyWindow(m_Host);
    m_Host = CreateWindowEx(0, "PreviewHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 30000, 30000, 0);
    ASSERT_NE(m_Host, 0u);
    StartPreview(std::to_string(m_Host));
    // These are screen pixels, not percentages. At a width of 30000, x = 1270 falls about 4
    // percent into the picture, so a picture fitted to the screen instead of the parent would show
    // other colours.
    const int points[][2] = {{10, 10}, {400, 300}, {1000, 700}, {1270, 1010}};
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            Pump();
            for (const auto& point : points) {
                std::uint32_t shown = 0;
                if (!ReadScreenPixel(point[0], point[1], &shown) ||
                    !Near(shown, Expected(point[0], point[1], 30000, 30000), 24))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)));
    DestroyWindow(m_Host);
    EXPECT_EQ(ExitCodeWithin(std::chrono::seconds(20)), 0) << "the preview ends with its parent, not by a crash";
}

TEST(PreviewPicture, APartOfTheStretchedPictureIsItsTopLeftCorner) {
    PreviewPicture picture;
    picture.width = 5;
    picture.height = 3;
    // Each pixel holds its own index, y * 5 + x, so a pixel taken from the wrong place cannot pass
    // for the right one.
    for (std::uint32_t i = 0; i < 15; ++i) picture.pixels.push_back(i);
    const struct {
        int width, height, partWidth, partHeight;
    } cases[] = {{7, 4, 7, 4}, {7, 4, 3, 2}, {40, 30, 11, 29}, {7, 4, 100, 100}, {7, 4, 0, 3}};
    for (const auto& c : cases) {
        const auto whole = StretchPicture(picture, c.width, c.height);
        const auto part = StretchPicture(picture, c.width, c.height, c.partWidth, c.partHeight);
        // The part is cut to the size of the whole: 100 × 100 of 7 × 4 gives 7 × 4, and a width of
        // 0 gives an empty result. Rows of the part are w apart, those of the whole c.width.
        const int w = std::max(0, std::min(c.partWidth, c.width)), h = std::max(0, std::min(c.partHeight, c.height));
        ASSERT_EQ(part.size(), static_cast<std::size_t>(w) * h) << c.partWidth << "x" << c.partHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(part[static_cast<std::size_t>(y) * w + x], whole[static_cast<std::size_t>(y) * c.width + x])
                    << x << "," << y;
    }
}

TEST_F(PreviewHost, NoOrUnknownParentEndsAtOnce) {
    // The fixture's host exists but is not passed on, so the module has to end by itself and not
    // because a parent went away.
    for (const std::string window : {"0", "123456789"}) {
        StartPreview(window);
        EXPECT_EQ(ExitCodeWithin(std::chrono::seconds(20)), 0) << window;
    }
}

}  // namespace
