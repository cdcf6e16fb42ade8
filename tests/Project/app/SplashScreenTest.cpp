// The start-up splash: its layout and dots, its pictures from a file or the
// start-up archive, and the drawing task on a window of a private X server.
#include <OgreArchive.h>
#include <OgreLogManager.h>
#include <OgreZip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "Project/app/SplashScreen.h"
#include "platform/Window.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Registered while static objects are built, before main runs, so the server is up before the
// first test. GoogleTest owns the environment; the variable exists just to make the call happen.
// The last test of the window fixture relies on the 1024 × 768 given here.
[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1024x768x24"));

const std::string kStartupArchive = ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat";
// Red is 0xD0, green 0xB2 and blue 0x24; the smoothed edge of a dot is later measured against that
// red.
constexpr std::uint32_t kDotColour = 0xFFD0B224;

// Gives back an archive that is already loaded. The factory is a temporary that is gone before
// load runs, so the caller's pointer alone owns the archive.
std::unique_ptr<Ogre::Archive> OpenStartupArchive() {
    std::unique_ptr<Ogre::Archive> archive(Ogre::ZipArchiveFactory().createInstance(kStartupArchive, true));
    archive->load();
    return archive;
}

// Gives the largest difference among red, green and blue and ignores the top byte: 0x102030
// against 0x122833 differs by 2, 8 and 3, so the answer is 8. The bytes become int before the
// subtraction, as an unsigned difference would wrap below zero.
int Difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {16, 8, 0})
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return most;
}

std::uint32_t ScreenPixel(int x, int y) {
    // The start value is not black, so a read that fails and leaves it alone cannot pass for a
    // cleared pixel. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    std::uint32_t rgb = 0xFFFFFFFF;
    EXPECT_TRUE(ReadScreenPixel(x, y, &rgb)) << x << "," << y;
    return rgb;
}

}  // namespace

TEST(SplashLayout, ScalesToTheWindowHeight) {
    // The rows follow one rule. The scale is the height over 1200, at most 1, and the logo, the
    // help picture and the dots are centred at 0.4, 0.8 and 0.6 of the height. For 1920 × 1080
    // that is 0.9: the logo is 576 × 324 with its top at 432 - 162 = 270, the help picture is 142
    // high from 864 - 71 = 793, and the dots take 54 pixels round y 648.
    const struct {
        int width, height;
        double scale;
        int logoX, logoY, logoWidth, logoHeight, helpY, helpHeight, dotsX, dotsY, dots;
    } cases[] = {
        {1920, 1080, 0.9, 672, 270, 576, 324, 793, 142, 960, 648, 54},
        {3840, 2160, 1.0, 1600, 684, 640, 360, 1649, 158, 1920, 1296, 60},  // never enlarged
        {1280, 1200, 1.0, 320, 300, 640, 360, 881, 158, 640, 720, 60},
        {800, 600, 0.5, 240, 150, 320, 180, 441, 79, 400, 360, 30},
    };
    for (const auto& c : cases) {
        // 640 × 360 is the logo's unscaled size and 158 the unscaled height of the help picture,
        // as the rows with scale 1 show.
        const SplashLayout layout = ComputeSplashLayout(c.width, c.height, 640, 360, 158);
        const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_DOUBLE_EQ(layout.scale, c.scale) << at;
        EXPECT_EQ(layout.logoX, c.logoX) << at;
        EXPECT_EQ(layout.logoY, c.logoY) << at;
        EXPECT_EQ(layout.logoWidth, c.logoWidth) << at;
        EXPECT_EQ(layout.logoHeight, c.logoHeight) << at;
        EXPECT_EQ(layout.helpY, c.helpY) << at;
        EXPECT_EQ(layout.helpHeight, c.helpHeight) << at;
        EXPECT_EQ(layout.dotsCentreX, c.dotsX) << at;
        EXPECT_EQ(layout.dotsCentreY, c.dotsY) << at;
        EXPECT_EQ(layout.dotsSize, c.dots) << at;
    }
}

TEST(SplashDots, RunClockwiseFromTheTopAndRest) {
    // One period is 1.5: a round in the first 1.0, then a rest of 0.5. In a square of 60 a dot of
    // radius 3.7 keeps its centre 30 - 3.7 = 26.3 from the middle, so it touches the border
    // without crossing it and y runs from 3.7 to 56.3. The speed is uneven: at 0.25 the dot has
    // turned only about 30 degrees, not 90.
    const struct {
        double phase, x, y;
    } cases[] = {
        {0.0, 30.0, 3.7},   {0.5, 30.0, 56.3},  // half way: the bottom
        {0.25, 43.12, 7.21},                    // early on the right: clockwise
        {1.0, 30.0, 3.7},   {1.2, 30.0, 3.7},   {1.49, 30.0, 3.7},  // resting at the top
        {1.5, 30.0, 3.7},   {2.0, 30.0, 56.3},  // the next period
    };
    for (const auto& c : cases) {
        double x = 0, y = 0;
        SplashDotCentre(c.phase, 60.0, 3.7, &x, &y);
        EXPECT_NEAR(x, c.x, 0.02) << c.phase;
        EXPECT_NEAR(y, c.y, 0.02) << c.phase;
    }

    SplashImage target(60, 60, SplashScreen::kClearColour);
    // At phase 0 the dot's centre is (30, 3.7). The colour is compared without its top byte, but
    // pixels outside the dot must keep the whole clear value.
    SplashScreen::DrawDot(target, kDotColour, 0.0, 60.0, 3.7);
    EXPECT_EQ(target.At(30, 3) & 0xFFFFFF, kDotColour & 0xFFFFFF) << "the dot's middle";
    EXPECT_EQ(target.At(29, 3) & 0xFFFFFF, kDotColour & 0xFFFFFF);
    EXPECT_EQ(target.At(30, 10), SplashScreen::kClearColour) << "outside the radius";
    EXPECT_EQ(target.At(30, 56), SplashScreen::kClearColour);
    // The edge is smoothed: a pixel part inside is between the two colours.
    const std::uint32_t edge = target.At(33, 3);
    // Pixel column 33 reaches from 33 to 34 while the circle ends at 33.7, so the pixel is partly
    // covered and its red must lie strictly between 0 and the dot's 0xD0.
    EXPECT_GT(edge >> 16 & 0xFF, 0u);
    EXPECT_LT(edge >> 16 & 0xFF, 0xD0u);
}

TEST(SplashImages, FromTheArchiveOrAFile) {
    Ogre::LogManager logs;
    // Ogre logs through a single LogManager, so one is made before the archive is opened. The last
    // argument keeps the log from being written to a file.
    logs.createLog("splash.log", true, false, true);
    auto archive = OpenStartupArchive();
    std::mutex mutex;
    // The splash gets plain pointers to the archive and the mutex. Both are declared before it, so
    // they outlive it.
    SplashScreen splash(kDotColour, "SplashScreen.png", "SplashScreen_help_ru.png", {}, archive.get(), &mutex);
    const auto logo = splash.LoadImage("SplashScreen.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 640);
    EXPECT_EQ(logo->height, 360);
    const auto help = splash.LoadImage("SplashScreen_help_ru.png");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->width, 640);
    EXPECT_FALSE(splash.LoadImage("SplashScreen_help_xx.png"));
    EXPECT_FALSE(splash.LoadImage(""));

    // Without an archive the names are files; an empty or broken file is no image.
    TempDir dir;
    WriteFile(dir.Path() / "empty.png", "");
    WriteFile(dir.Path() / "broken.png", "not a picture");
    SplashScreen files(kDotColour, "", "", {});
    EXPECT_FALSE(files.LoadImage((dir.Path() / "empty.png").string()));
    EXPECT_FALSE(files.LoadImage((dir.Path() / "broken.png").string()));
    EXPECT_FALSE(files.LoadImage((dir.Path() / "missing.png").string()));
    const auto copy = files.LoadImage(ORBISLE_BINARY_DIR "/content/startup/SplashScreen.png");
    ASSERT_TRUE(copy);
    // The file and the archive entry must decode to the same pixels, so where a picture comes from
    // makes no difference to the result.
    EXPECT_EQ(copy->pixels, logo->pixels);
}

// Pictures whose header claims more than their data holds are refused before
// the decoder sizes anything by them; a sound small picture still decodes.
TEST(SplashImages, DamagedPicturesAreRefusedAtOnce) {
    Ogre::LogManager logs;
    logs.createLog("splash.log", true, false, true);
    // Builds a TGA file: an 18-byte header with sizes stored low byte first, then filler. A width
    // of 2080 is 0x0820 and is stored as 0x20, 0x08. The header says 24 bits a pixel, and
    // dataBytes is independent of the size claimed, which is how the damaged cases are made.
    const auto tga = [](std::uint8_t idLength, std::uint8_t type, int width, int height, std::size_t dataBytes) {
        std::string bytes(18, '\0');
        bytes[0] = static_cast<char>(idLength);
        bytes[2] = static_cast<char>(type);
        bytes[12] = static_cast<char>(width & 0xFF);
        bytes[13] = static_cast<char>(width >> 8);
        bytes[14] = static_cast<char>(height & 0xFF);
        bytes[15] = static_cast<char>(height >> 8);
        bytes[16] = 24;
        bytes[17] = 0x20;
        return bytes + std::string(dataBytes, '\x40');
    };
    TempDir dir;
    // The sound picture has exactly its 4 × 2 × 3 = 24 bytes. The others claim too much: an ID of
    // 200 bytes in a file of 48, or 400 × 400 × 3 = 480000 bytes where 1000 follow. A run-length
    // packet takes 4 bytes for at most 128 pixels, so 64 bytes give at most 2048 of the 16 million
    // claimed.
    const struct {
        const char* what;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"a sound 4 x 2 picture", tga(0, 2, 4, 2, 4 * 2 * 3), true},
        {"an ID field running past the picture", tga(200, 2, 4, 2, 30), false},
        {"50 bytes claiming 2080 x 65315", tga(0, 10, 2080, 65315, 32), false},
        {"run-length pixels that cannot fit the data", tga(0, 10, 4000, 4000, 64), false},
        {"uncompressed pixels cut short", tga(0, 2, 400, 400, 1000), false},
    };
    SplashScreen files(kDotColour, "", "", {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.Path() / "picture.tga";
        WriteFile(path, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        const auto image = files.LoadImage(path.string());
        // The result alone would not tell an early refusal from one that comes after long work on
        // the claimed size, so the time is checked too.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(static_cast<bool>(image), c.decodes);
        if (image) {
            EXPECT_EQ(image->width, 4);
            EXPECT_EQ(image->height, 2);
        }
    }
}

// ---- drawing into a window ----------------------------------------------------------

namespace {

// Leaves every message to the default handling and draws nothing itself, so the pictures and dots
// found in the window come from the splash.
LRESULT SplashTestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

class SplashWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DisplayAvailable());
        // A function-local static registers the class once for the process; the fixture is set up
        // anew for each test and reuses the first answer.
        static const bool registered = RegisterWindowClass("Splash Test Window", &SplashTestProc);
        ASSERT_TRUE(registered);
        m_Window = CreateWindowEx(0, "Splash Test Window", L"splash", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0);
        ASSERT_NE(m_Window, 0u);
        FlushDisplay();
        m_Logs.createLog("splash.log", true, false, true);
        m_pArchive = OpenStartupArchive();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no window yet.
        if (m_Window) DestroyWindow(m_Window);
    }

    // Waits until the splash has drawn the logo (the share of its rectangle
    // that a whole logo lights) and whatever else the condition asks.
    template <typename Condition>
    static bool WaitForDrawing(Condition more) {
        // The rectangle is the logo's place in an 800 × 600 window, so this suits only tests that
        // keep the fixture's window and have a logo. The extra condition is asked only once the
        // logo is there.
        return testing_support::WaitUntil([&] { return LitShare(240, 150, 320, 180) > 0.9 && more(); }, 30s, 20ms);
    }

    // The share of sampled pixels of a rectangle that are not black.
    static double LitShare(int left, int top, int width, int height) {
        // Every second pixel in both directions is read, 14400 for the logo's rectangle, as each
        // read is a separate call. The sides must be positive, since the count is the divisor.
        int lit = 0, count = 0;
        for (int y = top; y < top + height; y += 2)
            for (int x = left; x < left + width; x += 2, ++count)
                if (ScreenPixel(x, y) != 0) ++lit;
        return static_cast<double>(lit) / count;
    }

    HWND m_Window = 0;
    // Members are destroyed in reverse order, so the archive goes before the log manager. A splash
    // made in a test body is gone before either, and before the mutex it points to.
    Ogre::LogManager m_Logs;
    std::unique_ptr<Ogre::Archive> m_pArchive;
    std::mutex m_Mutex;
};

}  // namespace

TEST_F(SplashWindow, LogoHelpAndMovingDotsWhereTheLayoutPutsThem) {
    SplashScreen splash(kDotColour, "SplashScreen.png", "SplashScreen_help_en.png", {m_Window}, m_pArchive.get(),
                        &m_Mutex);
    // The picture is loaded before the drawing starts and serves as the reference for the colours
    // on the screen.
    const auto logo = splash.LoadImage("SplashScreen.png");
    ASSERT_TRUE(logo);
    splash.Start();
    ASSERT_TRUE(WaitForDrawing([] { return LitShare(240, 441, 320, 79) > 0.02 && LitShare(385, 345, 30, 30) > 0.0; }));

    // 800 × 600: scale 0.5, the logo 320 × 180 at (240, 150), the help picture
    // from y 441, the dots 30 × 30 round (400, 360).
    for (const auto& [x, y] : {std::pair{320, 200}, {400, 240}, {500, 300}}) {
        // Takes a window point back to the unscaled logo: (320, 200) becomes (80 × 2, 50 × 2) =
        // (160, 100). Halving the picture blends neighbouring pixels, hence the tolerance of 8 a
        // channel.
        const std::uint32_t expected = logo->At((x - 240) * 2, (y - 150) * 2) & 0xFFFFFF;
        EXPECT_LE(Difference(ScreenPixel(x, y), expected), 8) << x << "," << y << std::hex << " " << expected << " " << ScreenPixel(x, y);
    }
    EXPECT_EQ(ScreenPixel(100, 100), 0u) << "cleared to black";
    EXPECT_EQ(ScreenPixel(239, 200), 0u) << "left of the logo";
    EXPECT_GT(LitShare(240, 441, 320, 79), 0.02) << "the help text";
    // The dots' square ends at y 375 and the help picture starts at 441, so the rows from 400 to
    // 429 must stay black.
    EXPECT_EQ(LitShare(240, 400, 320, 30), 0.0) << "between the dots and the help picture";

    // Two captures of the dots a little apart differ.
    const auto capture = [] {
        std::vector<std::uint32_t> pixels;
        for (int y = 345; y < 375; ++y)
            for (int x = 385; x < 415; ++x) pixels.push_back(ScreenPixel(x, y));
        return pixels;
    };
    const auto first = capture();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return capture() != first; }, 30s, 20ms));
    // Not all pixels of the first capture may be black; otherwise the change seen above could be
    // the dots merely appearing.
    EXPECT_NE(std::count(first.begin(), first.end(), 0u), static_cast<long>(first.size())) << "dots drawn";

    // Cleared flag: the task ends after its current pass and its pause.
    const auto stopping = std::chrono::steady_clock::now();
    // The bound covers the whole call. The captures that follow it must be equal, which holds only
    // if no drawing goes on after Stop has returned.
    splash.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 250ms);
    const auto after = capture();
    // Nothing comes for a while: the time is the thing tested here.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(capture(), after) << "nothing drawn after the stop";
}

TEST_F(SplashWindow, WallpaperShowsNoHelpPicture) {
    SplashScreen splash(kDotColour, "SplashScreen.png", "", {m_Window}, m_pArchive.get(), &m_Mutex);
    splash.Start();
    ASSERT_TRUE(WaitForDrawing([] { return true; }));
    // Stopped before measuring, so the shares are taken from a picture that no longer changes.
    splash.Stop();
    EXPECT_GT(LitShare(240, 150, 320, 180), 0.9) << "the logo";
    EXPECT_EQ(LitShare(240, 441, 320, 79), 0.0) << "no help picture";
}

TEST_F(SplashWindow, WithoutALogoTheDotsStillRun) {
    SplashScreen splash(kDotColour, "NoSuchLogo.png", "", {m_Window}, m_pArchive.get(), &m_Mutex);
    splash.Start();
    // WaitForDrawing would never succeed here, as it asks for a lit logo, so the dots' square is
    // watched by itself.
    EXPECT_TRUE(testing_support::WaitUntil([] { return LitShare(385, 345, 30, 30) > 0.0; }, 30s, 20ms));
    EXPECT_EQ(LitShare(240, 150, 320, 180), 0.0);
    splash.Stop();
}

// A window far larger than the screen (a preview parent of 30000 × 30000, or
// a stored mode beyond the display): the splash paints the part a screen can
// show, with the pictures placed in it, and keeps its dots moving.
TEST_F(SplashWindow, AWindowLargerThanTheScreenIsPaintedAsFarAsTheScreenShows) {
    DestroyWindow(m_Window);
    // The new handle replaces the fixture's own, so TearDown destroys this window and not the one
    // already gone.
    m_Window = CreateWindowEx(0, "Splash Test Window", L"splash", WS_POPUP | WS_VISIBLE, 0, 0, 30000, 30000, 0);
    ASSERT_NE(m_Window, 0u);
    FlushDisplay();
    SplashScreen splash(kDotColour, "SplashScreen.png", "", {m_Window}, m_pArchive.get(), &m_Mutex);
    const auto logo = splash.LoadImage("SplashScreen.png");
    ASSERT_TRUE(logo);
    // The screen of this test is 1024 × 768.
    const SplashLayout layout = ComputeSplashLayout(1024, 768, logo->width, logo->height, 0);
    splash.Start();
    const auto logoLit = [&] {
        // Four pixels are left out on each side, so rounding at the logo's border does not count.
        return LitShare(layout.logoX + 4, layout.logoY + 4, layout.logoWidth - 8, layout.logoHeight - 8) > 0.9;
    };
    EXPECT_TRUE(testing_support::WaitUntil(logoLit, 30s, 20ms));
    const int n = layout.dotsSize;
    // With a size of 0 the captures would be empty and always equal, and the wait below would run
    // to its limit.
    ASSERT_GT(n, 0);
    const auto capture = [&] {
        std::vector<std::uint32_t> pixels;
        for (int y = layout.dotsCentreY - n / 2; y < layout.dotsCentreY + n / 2; ++y)
            for (int x = layout.dotsCentreX - n / 2; x < layout.dotsCentreX + n / 2; ++x)
                pixels.push_back(ScreenPixel(x, y));
        return pixels;
    };
    const auto first = capture();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return capture() != first; }, 30s, 20ms)) << "the dots move";
    EXPECT_EQ(ScreenPixel(5, 5), 0u) << "cleared to black";
    splash.Stop();
}
