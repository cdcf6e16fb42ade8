/*
 * Drives the screensaver application through its command line, settings, resource lookup, keys,
 * mouse and window messages, and checks what it recorded, logged or stored. A typical test puts
 * text into a scoped registry, sets up a fake display where memory or screen size matters, builds
 * a RecordingApp, has it read its settings and then sends it messages. Results come from the
 * counters and lists on that object, from LogLines, and from the inner state that Inside opens up.
 * The order counts: settings are written before ReadSettings, and key bindings exist once
 * InitDeviceObjects has run. The display hook and the working folder belong to the whole process,
 * so helpers and fixtures put them back at the end of a scope or test.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "desktop/Autostart.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "desktop/SaverSettings.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/Display.h"
#include "platform/Registry.h"
#include "tests/Project/app/ScreensaverTestApp.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;

namespace {

// Has to match the key the application reads, since the tests plant values here and expect them
// back from its settings. Two of the resource pack tests spell the same key out as a literal, so a
// change here has to be made there as well.
const wchar_t* const kSettingsKey = L"Software\\Kestrune\\Simple 3D Screensaver";

// Stores the text as it is, type prefix included: "2: 3" is later read as the integer 3, "3: de"
// as the language de. The helper can be handed malformed text on purpose, because it checks
// nothing but the write itself. A failed ASSERT leaves this function only; the calling test is
// marked as failed but runs on.
void WriteSetting(const wchar_t* name, const std::wstring& data) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, data, true), S_OK);
}

// Answers the display questions from plain fields, so that limits can be tried which the machine
// running the tests does not have. With the fields left at 0 it describes a display about which
// nothing is known.
class FakeDisplay : public DisplayQueries {
public:
    std::uint64_t VideoMemoryBytes() override {
        // Counted because the question is costly in the real program; one test checks that it is
        // not asked when the screen height has already decided the answer.
        ++memoryAsked;
        return videoMemory;
    }
    int FullScreenClientHeight() override { return height; }
    bool LargestScreenSize(int* width, int* height) override {
        // Only the width decides whether a size is known. On false the two outputs are left
        // untouched, so a caller may not use them without looking at the result.
        if (largestWidth <= 0) return false;
        *width = largestWidth;
        *height = largestHeight;
        return true;
    }
    std::uint64_t videoMemory = 0;
    int height = 0;
    int memoryAsked = 0;
    int largestWidth = 0, largestHeight = 0;  // 0: not known
};

// Puts a FakeDisplay in place for its own lifetime. The hook holds a pointer to the member, so
// this object has to outlive each application that may still ask. The destructor sets the hook to
// null and not to what was there before: with two of these nested, the end of the inner one would
// also take away the outer one.
class ScopedDisplay {
public:
    ScopedDisplay(std::uint64_t memory, int height, int largestWidth = 0, int largestHeight = 0) {
        m_Display.videoMemory = memory;
        m_Display.height = height;
        m_Display.largestWidth = largestWidth;
        m_Display.largestHeight = largestHeight;
        // Comes last, so that the fake already holds its values when the application can first
        // reach it.
        SetDisplayQueries(&m_Display);
    }
    ~ScopedDisplay() { SetDisplayQueries(nullptr); }
    int MemoryAsked() const { return m_Display.memoryAsked; }

private:
    FakeDisplay m_Display;
};

// The type is what matters: 8192 * MiB is 8589934592, more than 32 bits can hold, and multiplying
// by a 64-bit constant keeps the product whole.
constexpr std::uint64_t MiB = 1024 * 1024;

// ---- the shared set-up: an empty settings store and applications made in it --

class ScreensaverAppTest : public ::testing::Test {
protected:
    // An application for the command line that has read its settings (the
    // values written before this call) and, when asked, drawn its first frame.
    RecordingApp& ReadyApp(const std::string& commandLine = "", bool firstFrameDrawn = true) {
        // Held by pointer, so that the reference handed out stays valid when a later call makes
        // the vector grow. The mouse tests depend on this: they ask for a second application
        // within the same test.
        m_Apps.push_back(std::make_unique<RecordingApp>(commandLine));
        RecordingApp& app = *m_Apps.back();
        app.ReadSettings();
        // Set by hand because no frame is drawn here. Key presses, clicks and mouse moves are
        // judged differently before the first frame, so the tests choose the side they need.
        Inside(app).FirstFrameDrawn() = firstFrameDrawn;
        return app;
    }

    // Stands before the list of applications on purpose: members are destroyed in reverse order,
    // so the applications go first, while the scoped registry is still in place.
    ScopedRegistry m_Registry;

private:
    std::vector<std::unique_ptr<RecordingApp>> m_Apps;
};

using ScreensaverCommandLine = ScreensaverAppTest;
using ScreensaverKeys = ScreensaverAppTest;
using ScreensaverMessages = ScreensaverAppTest;
using ScreensaverMouse = ScreensaverAppTest;
using ScreensaverSettings = ScreensaverAppTest;

// ---- command line --------------------------------------------------------------

TEST_F(ScreensaverCommandLine, ModeIsAPlainCaseSensitiveSubstringSearch) {
    // The text "/w" counts wherever it occurs: "/wallpaper" contains it and so does "x /w y",
    // while "/W" differs in case and is not taken.
    const struct {
        const char* line;
        bool wallpaper;
    } cases[] = {{"", false}, {"/w", true}, {"/wallpaper", true}, {"x /w y", true}, {"/W", false}, {"/c", false}};
    for (const auto& c : cases) {
        RecordingApp app(c.line);
        EXPECT_EQ(Inside(app).WallpaperMode(), c.wallpaper) << c.line;
    }
}

TEST_F(ScreensaverCommandLine, AutoStartSwitchWritesTheRunEntryOnlyForTheWallpaper) {
    TempDir config;
    // Autostart entries live below XDG_CONFIG_HOME, so pointing it at a temporary folder keeps the
    // user's real entry out of the test. It has to be set before an application is built, since
    // the construction with "/a" is what may write the entry.
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.Path().string());
    { RecordingApp app("/a"); }
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath(kRunValueName)));

    RecordingApp app("/w /a");
    // The entry holds the program path and "/w" but not "/a", so a start at login goes straight to
    // the wallpaper and does not ask for the entry to be written again.
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), (std::vector<std::string>{ExecutablePath().string(), "/w"}));
    // The flags are cleared again: what the tray writes later is not changed.
    EXPECT_FALSE(Inside(app).RunAtStartup());
    EXPECT_FALSE(Inside(app).RunAtStartupChanged());
}

TEST_F(ScreensaverCommandLine, ShowNoResEndsBeforeAnythingElse) {
    struct App : RecordingApp {
        std::string line;
        // Create looks for the word in this full line and not in the text given to the
        // constructor, so the line has to be replaced here. That is how a match inside the program
        // path can be tried.
        std::string GetFullCommandLine() override { return line; }
    };
    // Anywhere in the whole line, even inside the program path; the lower-case
    // word is no switch (a real start: see the process tests).
    const char* lines[] = {"/usr/bin/orbisle3d /SHOWNORES", "/tmp/a/SHOWNORES/orbisle3d",
                           "/usr/bin/orbisle3d x/SHOWNORESx"};
    for (const char* line : lines) {
        App app;
        app.line = line;
        // Three things show how early the start ends: Create fails, the exit code asked for is 0,
        // as for an orderly end, and the instance mutex has not been taken. A message-only start
        // can therefore run beside another instance without being mistaken for it.
        EXPECT_EQ(app.Create(), E_FAIL) << line;
        EXPECT_EQ(app.exitCodes, std::vector<int>{0}) << line;
        EXPECT_FALSE(Inside(app).InstanceMutex()) << line;
    }
}

// ---- settings ------------------------------------------------------------------

TEST_F(ScreensaverSettings, FreshStoreGivesEveryDefault) {
    // Fixes the one default that depends on the machine: with no known memory and no known height,
    // HighQualityTextures comes out as 0 wherever the test runs.
    ScopedDisplay display(0, 0);
    LogLines log;
    RecordingApp app;
    EXPECT_EQ(app.ReadSettings(), S_OK);
    const std::map<std::wstring, int> expected = {
        {L"HighQualityTextures", 0}, {L"EnableMultiMonitorMode", 1}, {L"ShowBlackScreens", 1},
        {L"ShowFPS", 0},             {L"DisableOnMouseActivate", 1}, {L"MusicVolumePercentage", 100},
        {L"DisableMusic", 0},        {L"MonitorAspectRatio", 4},     {L"UseDesktopRes", 1},
        {L"UsePlaylist", 0},         {L"HighQualityGraphics", 0},    {L"AnimatedWater", 1},
        {L"DayNightEnabled", 1},     {L"CameraLockEnabled", 1},      {L"GeoNames", 1},
        {L"Currents", 1},            {L"Clouds", 1},                 {L"EarthGrid", 1},
        {L"FontScaling", 50},        {L"Antialiasing", 0},           {L"ShufflePlayList", 1},
        {L"RotationSpeed", 50},      {L"LensFlares", 1},             {L"LensFlaresBrightness", 50},
        {L"MapType", 1}};
    for (const auto& [name, value] : expected) {
        // The type is checked as well as the value because a missing setting also reads as 0.
        // Without this line a lost default of 0, such as that of ShowFPS, would go unnoticed.
        EXPECT_TRUE(Inside(app).Settings().HasValue(name, Node::TypeInt)) << WideToUtf8(name);
        EXPECT_EQ(app.GetSettingInt(name), value) << WideToUtf8(name);
    }
    EXPECT_EQ(log.CountExact("Reading m_Settings"), 1);
    // The warning belongs to an empty store. The next test stores values and expects the same line
    // not to appear.
    EXPECT_EQ(log.CountExact("Warning: Can't load m_Settings!"), 1);
    // Settings without a default read as 0.
    EXPECT_EQ(app.GetSettingInt(L"CurMonitor"), 0);
}

TEST_F(ScreensaverSettings, RegistryOverridesDefaultsAndSecondReadKeepsEntriesWithoutDefault) {
    LogLines log;
    WriteSetting(L"MapType", L"2: 3");
    WriteSetting(L"CurMonitor", L"2: 1");
    WriteSetting(L"GraphicsQuality", L"2: 2");
    WriteSetting(L"DisableOnMouseActivate", L"3: text");  // another type gives the default
    RecordingApp app;
    app.ReadSettings();
    EXPECT_EQ(app.GetSettingInt(L"MapType"), 3);
    EXPECT_EQ(app.GetSettingInt(L"CurMonitor"), 1);
    EXPECT_EQ(app.GetSettingInt(L"DisableOnMouseActivate"), 1);
    EXPECT_EQ(log.CountExact("Warning: Can't load m_Settings!"), 0);
    EXPECT_EQ(log.CountExact("Autodetected graphics quality: 2"), 0);

    // The second read (InitApplication) reports the value the first loaded,
    // then logs the quality again and makes the frame windowed.
    app.InitApplication();
    EXPECT_EQ(log.CountExact("Autodetected graphics quality: 2"), 1);
    EXPECT_EQ(log.CountExact("Setting graphics quality: 2"), 1);
    EXPECT_EQ(Inside(app).Windowed(), 1u);
    EXPECT_EQ(app.GetSettingInt(L"CurMonitor"), 1);
}

// The numeric settings take at start what the live message takes: a stored
// value it would refuse leaves the default in place, logged; the ends of the
// range are kept.
TEST_F(ScreensaverSettings, StoredNumbersOutsideTheLiveRangesGiveTheDefault) {
    ScopedDisplay display(0, 0);
    // Each row gives the accepted range, both ends included, and the value to expect after a
    // refusal. The id ties the stored name to the live message that changes the same setting.
    const struct {
        const wchar_t* name;
        LiveSettingId id;
        int first, last, byDefault;
    } settings[] = {
        {L"LensFlaresBrightness", kLiveLensFlaresBrightness, 0, 100, 50},
        {L"FontScaling", kLiveFontScaling, 0, 100, 50},
        {L"RotationSpeed", kLiveRotationSpeed, 0, 100, 50},
        {L"MusicVolumePercentage", kLiveMusicVolume, 0, 100, 100},
        {L"Antialiasing", kLiveAntialiasing, 0, 16, 0},
        {L"MapType", kLiveMapType, 0, 4, 1},
    };
    for (const auto& setting : settings) {
        const std::string name = WideToUtf8(setting.name);
        // Built anew for each setting, because four rows sit right at its limits. For MapType,
        // with the range 0 to 4, "2: 5" and "2: -1" give the default 1, while "2: 0" and "2: 4"
        // are kept. The field value is the number the text is read as, before its range is judged,
        // so hexadecimal 0x7fffffff stands there as INT_MAX.
        const struct {
            std::wstring stored;
            int value;
            bool refused;
        } cases[] = {
            {L"2: 2147483647", INT_MAX, true},
            {L"2: -2147483648", INT_MIN, true},
            {L"2: 0x7fffffff", INT_MAX, true},
            {L"2: 99999999999", INT_MAX, true},  // held at the end of the int range
            {L"2: " + std::to_wstring(setting.last + 1), setting.last + 1, true},
            {L"2: " + std::to_wstring(setting.first - 1), setting.first - 1, true},
            {L"2: " + std::to_wstring(setting.first), setting.first, false},
            {L"2: " + std::to_wstring(setting.last), setting.last, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " " + WideToUtf8(c.stored));
            // Puts the same number to the check behind the live message. If one of the two ranges
            // is changed alone, either this line or the reading below fails.
            EXPECT_EQ(IsLiveSettingValueAccepted(setting.id, c.value), !c.refused) << "the live message";
            WriteSetting(setting.name, c.stored);
            LogLines log;
            RecordingApp app;
            app.ReadSettings();
            EXPECT_EQ(app.GetSettingInt(setting.name), c.refused ? setting.byDefault : c.value);
            // The log names the number after reading, not the stored text: "2: 99999999999" is
            // reported as 2147483647. For an accepted value the line must not appear at all, hence
            // the count of 0.
            EXPECT_EQ(log.CountExact("Setting " + name + ": value " + std::to_string(c.value) +
                                     " is out of range: " + std::to_string(setting.byDefault) + " is used"),
                      c.refused ? 1 : 0);
        }
        // Takes the last stored value away, so that the next setting is tried on its own against
        // an otherwise empty store.
        ASSERT_EQ(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, setting.name, true), S_OK);
    }
}

// A stored value of another type, or one that is not wholly a number, is no
// more usable than one out of range: the default, logged once, and the store
// keeps what it held.
TEST_F(ScreensaverSettings, StoredValuesThatAreNotWholeNumbersGiveTheDefault) {
    ScopedDisplay display(0, 0);
    // The whole text after the prefix has to be an integer. "2: 12abc" is not cut down to 12, and
    // "2: 1e2" gives neither 1 nor 100 but the default 100 of the music volume together with a log
    // line, so there it is the log that shows the refusal. Blanks around the number do no harm:
    // "2:  0x1e\t" is read as 30. A prefix other than 2 is refused even when digits follow, as in
    // "3: 2".
    const struct {
        const wchar_t* name;
        std::wstring stored;
        int expected;
        bool refused;
    } cases[] = {
        {L"Clouds", L"3: text", 1, true},
        {L"Clouds", L"2: abc", 1, true},
        {L"Clouds", L"2: 0", 0, false},
        {L"Clouds", L"2: 7", 7, false},  // a switch: anything but 0 is on
        {L"FontScaling", L"1: 1e30", 50, true},
        {L"FontScaling", L"1: 30.0", 50, true},
        {L"FontScaling", L"2: 12abc", 50, true},
        {L"FontScaling", L"2:  0x1e\t", 30, false},
        {L"MapType", L"3: 2", 1, true},
        {L"MapType", L"2: ", 1, true},
        {L"MusicVolumePercentage", L"2: 1e2", 100, true},
        {L"UseCelsius", L"3: yes", 0, true},  // no default: as if not stored
    };
    for (const auto& c : cases) {
        const std::string name = WideToUtf8(c.name);
        SCOPED_TRACE(name + " " + WideToUtf8(c.stored));
        WriteSetting(c.name, c.stored);
        LogLines log;
        RecordingApp app;
        app.ReadSettings();
        EXPECT_EQ(app.GetSettingInt(c.name), c.expected);
        // The message quotes the stored text with its prefix, so a user can find the faulty value
        // in the store. One line per value is expected, and none for a value that was taken.
        EXPECT_EQ(log.Count("Setting " + name + ": stored value \"" + WideToUtf8(c.stored) + "\" is not a whole number"),
                  c.refused ? 1 : 0);
        std::wstring stored;
        ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, c.name, stored, true), S_OK);
        // Reading must not repair the store: a refused text stays there unchanged, and only the
        // value in use is the default.
        EXPECT_EQ(stored, c.stored) << "nothing written back";
        ASSERT_EQ(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, c.name, true), S_OK);
    }
}

TEST_F(ScreensaverSettings, HighQualityTexturesNeedsMoreThan400MiBAndATallScreen) {
    // Both limits are exclusive. Memory is compared in whole MiB: one byte less than 401 MiB
    // shifts down to 400, which is not more than 400, while exactly 401 MiB passes. A height of
    // 1001 passes and 1000 does not. An unknown quantity arrives as 0 and so falls below its limit
    // without a case of its own.
    const struct {
        std::uint64_t memory;
        int height;
        int expected;
    } cases[] = {
        {512 * MiB, 1001, 1}, {512 * MiB, 1000, 0}, {400 * MiB, 2000, 0},     {401 * MiB, 1001, 1},
        {401 * MiB - 1, 2000, 0},  // still 400 once shifted
        {0, 2000, 0},              // memory unknown
        {8192 * MiB, 0, 0},        // screen unknown
    };
    for (const auto& c : cases) {
        ScopedDisplay display(c.memory, c.height);
        RecordingApp app;
        // Called directly, without ReadSettings, so that nothing stored can cover the computed
        // default.
        app.SetDefaultSettings();
        EXPECT_EQ(app.GetSettingInt(L"HighQualityTextures"), c.expected) << c.memory << " bytes, " << c.height;
        // Asking the memory waits for the GL driver: not for a screen too small anyway.
        EXPECT_EQ(display.MemoryAsked() > 0, c.height > 1000) << c.memory << " bytes, " << c.height;
    }
}

// A stored mode the display cannot show (a window larger than any screen,
// or smaller than the smallest mode: a picture of a pixel or a line) gives
// way to the desktop's size, with one log line.
TEST_F(ScreensaverSettings, AVideoModeTheDisplayCannotShowGivesWayToTheDesktopSize) {
    struct Case {
        const wchar_t* width;
        const wchar_t* height;
        const wchar_t* perMonitorWidth;  // "ModeWidth0", when given
        int largest;                     // both sides; 0: the display cannot tell
        bool desktop;
        const char* logged;
    };
    // The smallest mode accepted is 320 x 200, and the largest is the display's own size, so 2560
    // passes where 2561 fails. When the display cannot tell, 16384 still passes and 100000 does
    // not. With both sides out of range only the width is named. In the last row the common width
    // of 30000 does no harm, because monitor 0 has its own width of 1024 and that is the one
    // checked.
    const Case cases[] = {
        {L"2: 1920", L"2: 1080", nullptr, 2560, false, nullptr},
        {L"2: 2560", L"2: 1600", nullptr, 2560, false, nullptr},
        {L"2: 2561", L"2: 1080", nullptr, 2560, true, "Setting ModeWidth: value 2561 is out of range"},
        {L"2: 1920", L"2: 100000", nullptr, 2560, true, "Setting ModeHeight: value 100000 is out of range"},
        {L"2: 100000", L"2: 100000", nullptr, 0, true, "Setting ModeWidth: value 100000 is out of range"},
        {L"2: 16384", L"2: 16384", nullptr, 0, false, nullptr},
        {L"2: 0", L"2: 768", nullptr, 2560, true, "Setting ModeWidth: value 0 is out of range"},
        {L"2: -5", L"2: 768", nullptr, 2560, true, "Setting ModeWidth: value -5 is out of range"},
        {L"2: 1", L"2: 1", nullptr, 2560, true, "Setting ModeWidth: value 1 is out of range"},
        {L"2: 1920", L"2: 1", nullptr, 2560, true, "Setting ModeHeight: value 1 is out of range"},
        {L"2: 1", L"2: 1080", nullptr, 2560, true, "Setting ModeWidth: value 1 is out of range"},
        {L"2: 319", L"2: 768", nullptr, 2560, true, "Setting ModeWidth: value 319 is out of range"},
        {L"2: 1024", L"2: 199", nullptr, 0, true, "Setting ModeHeight: value 199 is out of range"},
        {L"2: 320", L"2: 200", nullptr, 2560, false, nullptr},
        {L"2: 1024", L"2: 768", L"2: 2", 2560, true, "Setting ModeWidth0: value 2 is out of range"},
        {L"2: 1024", L"2: 768", L"2: 30000", 2560, true, "Setting ModeWidth0: value 30000 is out of range"},
        {L"2: 30000", L"2: 768", L"2: 1024", 2560, false, nullptr},
    };
    for (const Case& c : cases) {
        // A store for each row: without it the ModeWidth0 of one row would still be there in the
        // next and would win over that row's ModeWidth.
        ScopedRegistry registry;
        ScopedDisplay display(0, 0, c.largest, c.largest);
        LogLines log;
        // The default is 1, which would make UseDesktopRes true in every row. Starting from 0, a
        // true value afterwards can only come from the refused mode.
        WriteSetting(L"UseDesktopRes", L"2: 0");
        WriteSetting(L"ModeWidth", c.width);
        WriteSetting(L"ModeHeight", c.height);
        if (c.perMonitorWidth) WriteSetting(L"ModeWidth0", c.perMonitorWidth);
        RecordingApp app;
        app.ReadSettings();
        // Works on the settings already read, so ReadSettings has to come first. The argument is
        // the monitor whose number is appended to the names, here giving ModeWidth0.
        app.LoadVideoMode(0);
        const std::string what = WideToUtf8(c.width) + " x " + WideToUtf8(c.height);
        EXPECT_EQ(Inside(app).UseDesktopRes(), c.desktop) << what;
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1) << what;
            EXPECT_EQ(log.Count("is out of range: the desktop's size is used"), 1) << what << ": one line";
        } else {
            EXPECT_EQ(log.Count("is out of range: the desktop's size is used"), 0) << what;
        }
    }
}

TEST_F(ScreensaverSettings, VideoModePerMonitorWinsOverTheCommonValue) {
    // A known screen of 2560 x 1600 keeps the stored sizes within range on whatever machine the
    // test runs; otherwise the range check could turn UseDesktopRes on and hide what is tested
    // here.
    ScopedDisplay display(0, 0, 2560, 1600);
    WriteSetting(L"ModeWidth", L"2: 1920");
    WriteSetting(L"ModeWidth1", L"2: 1280");
    WriteSetting(L"ModeHeight", L"2: 1080");
    WriteSetting(L"UseDesktopRes1", L"2: 0");
    WriteSetting(L"ModeFormat0", L"3: x");  // present, of another type: wins and reads 0
    WriteSetting(L"ModeFormat", L"2: 22");
    RecordingApp app;
    app.ReadSettings();

    // Each value is looked up separately: first the name with the monitor number, then the plain
    // name. Monitor 0 has no width of its own and gets 1920, but it has a ModeFormat0, and the
    // mere presence of that entry keeps the common 22 from being used.
    app.LoadVideoMode(0);
    EXPECT_EQ(Inside(app).ModeWidth(), 1920u);
    EXPECT_EQ(Inside(app).ModeHeight(), 1080u);
    EXPECT_EQ(Inside(app).ModeFormat(), 0u);
    EXPECT_TRUE(Inside(app).UseDesktopRes());

    // The same object is loaded again, so values of the previous monitor must not linger. The
    // format goes from 0 to 22, the width becomes 1280 and the height still comes from the common
    // entry.
    app.LoadVideoMode(1);
    EXPECT_EQ(Inside(app).ModeWidth(), 1280u);
    EXPECT_EQ(Inside(app).ModeHeight(), 1080u);
    EXPECT_EQ(Inside(app).ModeFormat(), 22u);
    EXPECT_FALSE(Inside(app).UseDesktopRes());

    // Nothing is stored for monitor 2: it gets the common width, and UseDesktopRes returns to its
    // default of 1 after monitor 1 had switched it off.
    app.LoadVideoMode(2);
    EXPECT_EQ(Inside(app).ModeWidth(), 1920u);
    EXPECT_TRUE(Inside(app).UseDesktopRes());
}

TEST_F(ScreensaverSettings, LanguageIsAnExactMatchOfTheRawValue) {
    // The text is compared with its prefix and to the last character: a trailing blank, capital
    // letters or a missing "3: " each lead to en, as does a language that is not supported.
    const struct {
        const wchar_t* value;  // nullptr: absent
        const wchar_t* expected;
    } cases[] = {{L"3: de", L"de"}, {L"3: fr", L"fr"}, {L"3: ru", L"ru"},  {L"3: en", L"en"}, {L"3: de ", L"en"},
                 {L"de", L"en"},    {L"3: DE", L"en"}, {L"3: es", L"en"},  {nullptr, L"en"}};
    for (const auto& c : cases) {
        ScopedRegistry registry;
        if (c.value) WriteSetting(L"Language", c.value);
        RecordingApp app;
        // Asked without ReadSettings: the language is taken from the store directly and not from
        // the settings tree.
        EXPECT_EQ(app.GetLanguage(), c.expected) << (c.value ? WideToUtf8(c.value) : "absent");
    }
}

TEST_F(ScreensaverSettings, WriteBackUsesTheIntegerLineAndUpdatesTheTree) {
    RecordingApp app;
    app.ReadSettings();
    ASSERT_EQ(app.WriteBackSetting(L"MapType", 4), S_OK);
    ASSERT_EQ(app.WriteBackSetting(L"DayNightEnabled", 0), S_OK);
    std::wstring data;
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"MapType", data, true), S_OK);
    EXPECT_EQ(data, L"2: 4");
    // The running application sees the new value at once, with no second read of the store.
    EXPECT_EQ(app.GetSettingInt(L"MapType"), 4);

    // A second application knows only what was stored, so it shows that the change outlives the
    // first one. Both values differ from their defaults, which are 1, so a default cannot pass for
    // a stored value.
    RecordingApp reloaded;
    reloaded.ReadSettings();
    EXPECT_EQ(reloaded.GetSettingInt(L"MapType"), 4);
    EXPECT_EQ(reloaded.GetSettingInt(L"DayNightEnabled"), 0);
}

// ---- resource pack ---------------------------------------------------------------

class ResourcePack : public ::testing::Test {
protected:
    // The working folder is one of the places searched, so the tests change it for the whole
    // process. It is put back in TearDown, before the fixture's temporary folders are destroyed,
    // so the process does not stand in a folder being removed.
    void SetUp() override { m_PreviousDir = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(m_PreviousDir); }

    // Writes both archives, since a folder with only one of them is not accepted as a pack. The
    // content does not matter for the search.
    static void Touch(const std::filesystem::path& dir) {
        testing_support::WriteFile(dir / "StartupResources.dat", "pack");
        testing_support::WriteFile(dir / "Resources.dat", "pack");
    }
    // Uninstalls nothing: it writes the record an installer leaves behind, whose InstallLocation
    // is one of the places searched. The last argument is false here, unlike the true used for the
    // application's own key.
    static void Uninstall(const std::wstring& record, const std::filesystem::path& dir) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                      (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + record).c_str(),
                                      L"InstallLocation", Utf8ToWide(dir.string()), false),
                  S_OK);
    }

    ScopedRegistry m_Registry;
    // One folder for each source, so that a path in the answer tells where it came from.
    TempDir m_Data, m_Current, m_AppPath, m_Install1, m_Install2;
    // Declared after m_Data because its initializer uses that folder's path, and members are built
    // in the order of declaration.
    ScopedEnv m_DataEnv{"ORBISLE_DATA_DIR", m_Data.Path().string()};
    std::filesystem::path m_PreviousDir;
};

TEST_F(ResourcePack, CandidatesComeInTheirOrder) {
    std::filesystem::current_path(m_Current.Path());
    RecordingApp app;
    const std::string file = "/StartupResources.dat";
    // The fixed last resort. It closes the list in each state of the registry tried below.
    const std::string opt = "/opt/Simple 3D Screensaver" + file;

    // Nothing in the registry.
    EXPECT_EQ(app.ResourcePackCandidates(),
              (std::vector<std::string>{m_Data.Path().string() + file, m_Current.Path().string() + file, opt}));

    // The first installer record alone is listed twice: both reads share one text.
    Uninstall(L"Simple 3D Screensaver_is1", m_Install1.Path());
    // The list grows from three entries to five although only one record exists: the second read
    // finds nothing and leaves the text of the first in place.
    EXPECT_EQ(app.ResourcePackCandidates(),
              (std::vector<std::string>{m_Data.Path().string() + file, m_Current.Path().string() + file,
                                        m_Install1.Path().string() + file, m_Install1.Path().string() + file, opt}));

    // With both records present the fourth entry, index 3, is the second folder and no longer a
    // copy of the first.
    Uninstall(L"Simple 3D Screensaver and Animated Wallpaper_is1", m_Install2.Path());
    EXPECT_EQ(app.ResourcePackCandidates()[3], m_Install2.Path().string() + file);

    // "AppPath" replaces the installer records.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Simple 3D Screensaver", L"AppPath",
                                  Utf8ToWide(m_AppPath.Path().string()), true),
              S_OK);
    // Both installer records are still stored at this point, yet neither is listed: AppPath takes
    // the place of the two entries, which leaves four in all.
    EXPECT_EQ(app.ResourcePackCandidates(),
              (std::vector<std::string>{m_Data.Path().string() + file, m_Current.Path().string() + file,
                                        m_AppPath.Path().string() + file, opt}));
}

TEST_F(ResourcePack, FirstExistingCandidateWins) {
    std::filesystem::current_path(m_Current.Path());
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Simple 3D Screensaver", L"AppPath",
                                  Utf8ToWide(m_AppPath.Path().string()), true),
              S_OK);
    RecordingApp app;
    // The packs are added from the lowest rank to the highest, so each new one has to win over a
    // folder that was a valid answer a moment before. Adding them the other way round would show
    // nothing after the first step.
    Touch(m_AppPath.Path());
    EXPECT_EQ(app.FindResourcePack(), m_AppPath.Path().string());
    Touch(m_Current.Path());
    EXPECT_EQ(app.FindResourcePack(), m_Current.Path().string());
    Touch(m_Data.Path());
    EXPECT_EQ(app.FindResourcePack(), m_Data.Path().string());
    EXPECT_TRUE(app.started.empty());
}

// Folder names are bytes: a data folder or a working folder whose name is no
// UTF-8 (a Latin-1 name, as an older system or a copied disk has them) is
// found and named as it is.
TEST_F(ResourcePack, FoldersWhoseNamesAreNoUtf8AreFound) {
    const std::string latin1 = "Caf\xe9 Donn\xe9es";
    for (const bool dataFolder : {true, false}) {
        SCOPED_TRACE(dataFolder ? "data folder" : "working folder");
        const std::filesystem::path folder = (dataFolder ? m_Data : m_Current).Path() / latin1;
        std::filesystem::create_directories(folder);
        Touch(folder);
        // Optional, so that the variable is changed only in the first pass and given back at its
        // end. In the second pass it names the plain data folder again, which holds no pack
        // itself, only a subfolder, and so the working folder is the one found.
        std::optional<ScopedEnv> data;
        if (dataFolder) data.emplace("ORBISLE_DATA_DIR", folder.string());
        std::filesystem::current_path(dataFolder ? m_Current.Path() : folder);
        RecordingApp app;
        EXPECT_EQ(app.FindResourcePack(), folder.string());
        EXPECT_TRUE(app.started.empty()) << "the reinstall message was asked for";
        std::filesystem::current_path(m_Current.Path());
    }
}

// A folder counts only when both archives are regular files there: a pipe in
// their place would block the start that opens it, a missing main archive
// would end it later. Such a folder is passed over at once.
TEST_F(ResourcePack, FolderCountsOnlyWithBothArchivesAsRegularFiles) {
    std::filesystem::current_path(m_Current.Path());
    // A whole pack in the second place of the search. In each case below the data folder comes
    // first but is defective, so the right answer is this one.
    Touch(m_Current.Path());
    const auto pipe = [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
    const auto folder = [](const std::filesystem::path& path) { std::filesystem::create_directory(path); };
    const auto file = [](const std::filesystem::path& path) { testing_support::WriteFile(path, "pack"); };
    // Makes nothing, so that a missing archive can stand in the table like the other kinds.
    const auto none = [](const std::filesystem::path&) {};
    using Make = std::function<void(const std::filesystem::path&)>;
    const struct {
        const char* what;
        Make startup, main;
    } cases[] = {
        {"main archive missing", file, none},
        {"main archive a folder", file, folder},
        {"main archive a pipe", file, pipe},
        {"start-up archive a pipe", pipe, file},
        {"start-up archive a folder", folder, file},
        {"start-up archive missing", none, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left: a pipe or folder under the same name would make the
        // next creation fail or change its meaning.
        for (const auto& entry : std::filesystem::directory_iterator(m_Data.Path())) std::filesystem::remove_all(entry);
        c.startup(m_Data.Path() / "StartupResources.dat");
        c.main(m_Data.Path() / "Resources.dat");
        RecordingApp app;
        EXPECT_EQ(app.FindResourcePack(), m_Current.Path().string());
        EXPECT_TRUE(app.started.empty());
    }
    // With no whole pack anywhere the program restarts to tell the user.
    std::filesystem::remove(m_Current.Path() / "Resources.dat");
    // The data folder still holds the main archive of the last case, and the working folder has
    // just lost its own, keeping the start-up archive. Two halves in different folders do not add
    // up to a pack.
    RecordingApp app;
    EXPECT_EQ(app.FindResourcePack(), "");
    EXPECT_EQ(app.started, (std::vector<std::vector<std::string>>{{"/SHOWNORES"}}));
}

TEST_F(ResourcePack, NoneFoundRestartsWithShowNoRes) {
    std::filesystem::current_path(m_Current.Path());
    LogLines log;
    RecordingApp app;
    EXPECT_EQ(app.FindResourcePack(), "");
    EXPECT_EQ(log.CountExact("Can't find SSS file"), 1);
    // The new process gets only the switch that ends a start early with a message, while this one
    // asks to end with code 1. The codes differ: the start that shows the message ends with 0.
    EXPECT_EQ(app.started, (std::vector<std::vector<std::string>>{{"/SHOWNORES"}}));
    EXPECT_EQ(app.exitCodes, std::vector<int>{1});

    // A restart that fails leaves this instance running with an empty answer.
    RecordingApp failing;
    failing.startWorks = false;
    EXPECT_EQ(failing.FindResourcePack(), "");
    EXPECT_TRUE(failing.exitCodes.empty());
}

// ---- keys and mouse ---------------------------------------------------------------

TEST_F(ScreensaverKeys, VirtualKeysConvertToOisCodes) {
    // Pairs of a Windows virtual key and the OIS code, which follows the keyboard's scan codes and
    // not the alphabet. The generic and the left-hand key share a code: 17 and 162 both give 29. A
    // key without a row gives 0. The value 0x10030 would become 0x30, the 0 key with code 11, if
    // it were cut to 16 bits, so the expected 0 shows that it is refused instead.
    const std::pair<unsigned, int> cases[] = {
        {27, 1},    {'1', 2},   {'9', 10},  {'0', 11},  {'Q', 16},  {'P', 25},  {'A', 30},  {'S', 31},
        {'L', 38},  {'Z', 44},  {'M', 50},  {112, 59},  {121, 68},  {122, 87},  {123, 88},  {124, 100},
        {126, 102}, {8, 14},    {9, 15},    {13, 28},   {162, 29},  {160, 42},  {161, 54},  {32, 57},
        {16, 42},   {17, 29},   {36, 199},  {38, 200},  {33, 201},  {37, 203},  {39, 205},  {35, 207},
        {40, 208},  {34, 209},  {45, 210},  {46, 211},
        {0x2C, 0},  {163, 0},   {0, 0},     {0x10030, 0},  // no row; out of the 16-bit range
    };
    for (const auto& [virtualKey, oisCode] : cases)
        EXPECT_EQ(static_cast<int>(VirtualKeyToKeyCode(virtualKey)), oisCode) << virtualKey;
    // Ties the bare numbers of the table to the names of the OIS library, so that a change of its
    // codes would be noticed.
    EXPECT_EQ(VirtualKeyToKeyCode('1'), OIS::KC_1);
    EXPECT_EQ(VirtualKeyToKeyCode(46), OIS::KC_DELETE);
}

TEST_F(ScreensaverKeys, BindingsDependOnTheMode) {
    RecordingApp saver;
    saver.InitDeviceObjects();
    // An ASSERT and not an EXPECT, because the lines below index into the list and would read past
    // its end if it were shorter.
    ASSERT_EQ(Inside(saver).KeyBindings().size(), 3u);
    EXPECT_EQ(Inside(saver).KeyBindings()[0].code, 0x30);
    EXPECT_EQ(Inside(saver).KeyBindings()[0].label, L"Enter");
    EXPECT_EQ(Inside(saver).KeyBindings()[0].description, L"- Interactive mode");
    EXPECT_EQ(Inside(saver).KeyBindings()[1].label, L"M");
    EXPECT_EQ(Inside(saver).KeyBindings()[1].description, L"- Mute");
    EXPECT_EQ(Inside(saver).KeyBindings()[2].code, 0x53);
    EXPECT_EQ(Inside(saver).KeyBindings()[2].description, L"- Open settings");
    for (const KeyBinding& binding : Inside(saver).KeyBindings()) {
        EXPECT_EQ(binding.message, static_cast<int>(WM_KEYDOWN));
        EXPECT_EQ(binding.value, binding.code);
    }
    EXPECT_EQ(saver.scenes, 1);

    RecordingApp wallpaper("/w");
    wallpaper.InitDeviceObjects();
    // The wallpaper has no row for opening the settings, which leaves two. The second is M, code
    // 0x4D, as it is for the screensaver.
    ASSERT_EQ(Inside(wallpaper).KeyBindings().size(), 2u);
    EXPECT_EQ(Inside(wallpaper).KeyBindings()[1].code, 0x4D);
}

// One row: the state of the application, one message, and what must follow.
struct InputCase {
    const char* what;
    bool wallpaper;     // placed on the desktop
    bool firstFrame;
    bool ctrl;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Expected results in the order used by the rows: closed, help shown, music switched, settings
    // to be opened on exit. The first three are compared with counters as 0 or 1, so an action
    // done twice fails too.
    bool closes, helps, mutes, opensSettings;
};

TEST_F(ScreensaverKeys, CloseRulesForKeysAndButtons) {
    // The bound actions come before the general rule that a key closes. M is used up by the mute,
    // even before the first frame; S closes and leaves a note to open the settings. With Ctrl held
    // the bindings do not apply and both keys fall through to plain closing. F1 and Print Screen
    // are exempt from closing, while F9, 0x78, is a key like others.
    const InputCase cases[] = {
        {"key before the first frame", false, false, false, WM_KEYDOWN, 'A', 0, false, false, false, false},
        {"same key after it", false, true, false, WM_KEYDOWN, 'A', 0, true, false, false, false},
        {"M mutes and stays", false, true, false, WM_KEYDOWN, 'M', 0, false, false, true, false},
        {"M before the first frame mutes", false, false, false, WM_KEYDOWN, 'M', 0, false, false, true, false},
        {"Ctrl+M closes without muting", false, true, true, WM_KEYDOWN, 'M', 0, true, false, false, false},
        {"S closes and opens the settings", false, true, false, WM_KEYDOWN, 'S', 0, true, false, false, true},
        {"Ctrl+S closes only", false, true, true, WM_KEYDOWN, 'S', 0, true, false, false, false},
        {"0 (the listed Enter row) closes", false, true, false, WM_KEYDOWN, '0', 0, true, false, false, false},
        {"Print Screen never closes", false, true, false, WM_KEYDOWN, VK_SNAPSHOT, 0, false, false, false, false},
        {"F1 shows help", false, true, false, WM_KEYDOWN, VK_F1, 0, false, true, false, false},
        {"F1 with Ctrl shows help", false, true, true, WM_KEYDOWN, VK_F1, 0, false, true, false, false},
        {"F9 closes", false, true, false, WM_KEYDOWN, 0x78, 0, true, false, false, false},
        {"left click closes", false, true, false, WM_LBUTTONDOWN, MK_LBUTTON, 0, true, false, false, false},
        {"right click closes", false, true, false, WM_RBUTTONDOWN, MK_RBUTTON, 0, true, false, false, false},
        {"middle click closes", false, true, false, WM_MBUTTONDOWN, MK_MBUTTON, 0, true, false, false, false},
        {"click before the first frame", false, false, false, WM_LBUTTONDOWN, MK_LBUTTON, 0, false, false, false,
         false},
        {"key up is ignored", false, true, false, WM_KEYUP, 'A', 0, false, false, false, false},
        {"wallpaper ignores keys", true, true, false, WM_KEYDOWN, 'A', 0, false, false, false, false},
        {"wallpaper ignores S", true, true, false, WM_KEYDOWN, 'S', 0, false, false, false, false},
        {"wallpaper ignores clicks", true, true, false, WM_LBUTTONDOWN, MK_LBUTTON, 0, false, false, false, false},
    };
    for (const InputCase& c : cases) {
        RecordingApp app(c.wallpaper ? "/w" : "");
        // Set apart from the "/w" switch: the switch chooses the mode, this flag says that the
        // window really sits on the desktop.
        Inside(app).DesktopAttached() = c.wallpaper;
        // Without a player M would be taken but no toggle counted, as the next test shows, and the
        // mute rows could not pass.
        app.musicPlayer = true;
        // Builds the key bindings that M and S are matched against, so it has to run before the
        // message is sent.
        app.InitDeviceObjects();
        Inside(app).FirstFrameDrawn() = c.firstFrame;
        app.ctrlDown = c.ctrl;
        app.HandleMessage(0, c.message, c.wParam, c.lParam);
        EXPECT_EQ(app.closes, c.closes ? 1 : 0) << c.what;
        EXPECT_EQ(app.helps, c.helps ? 1 : 0) << c.what;
        EXPECT_EQ(app.musicToggles, c.mutes ? 1 : 0) << c.what;
        EXPECT_EQ(Inside(app).OpenSettingsOnExit(), c.opensSettings) << c.what;
    }
}

TEST_F(ScreensaverKeys, MuteWithoutAPlayerIsStillTaken) {
    RecordingApp app;
    app.InitDeviceObjects();
    Inside(app).FirstFrameDrawn() = true;
    // Called directly to see the return value: true means the key was dealt with. If it were
    // passed on for want of a player, the general rule would close the screensaver.
    EXPECT_TRUE(app.OnKeyDown(0, WM_KEYDOWN, 'M', 0));
    EXPECT_EQ(app.closes, 0);
    EXPECT_EQ(app.musicToggles, 0);
}

TEST_F(ScreensaverMouse, FirstPositionIsRecordedAndAnyMoveAfterItCloses) {
    // The value 0 lets a mouse move close the screensaver. The default is 1, with which moves are
    // ignored.
    WriteSetting(L"DisableOnMouseActivate", L"2: 0");
    RecordingApp& app = ReadyApp("", false);

    // Before the first frame nothing is recorded.
    app.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(5, 5));
    // The value -1 stands for no position recorded yet. A position taken before the first frame
    // would make the first real move afterwards look like a movement away from it.
    EXPECT_EQ(Inside(app).FirstMouseX(), -1);
    Inside(app).FirstFrameDrawn() = true;

    app.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(100, 200));
    EXPECT_EQ(app.closes, 0);
    EXPECT_EQ(Inside(app).FirstMouseX(), 100);
    EXPECT_EQ(Inside(app).FirstMouseY(), 200);
    // A message with an unchanged position is no movement. Windows can send such messages without
    // the mouse being touched, so the position is compared and not just the arrival of a message.
    app.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(100, 200));
    EXPECT_EQ(app.closes, 0);
    app.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(100, 201));  // one pixel
    EXPECT_EQ(app.closes, 1);

    // Negative coordinates are signed 16-bit values.
    RecordingApp& left = ReadyApp();
    Inside(left).Settings().GetValue(L"DisableOnMouseActivate") = Node::Value(0);
    // Each coordinate travels in 16 bits, so -20 is packed as 0xFFEC. Read without its sign it
    // would be recorded as 65516. Such positions occur on a monitor to the left of the main one.
    left.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(-20, 3));
    EXPECT_EQ(Inside(left).FirstMouseX(), -20);
    EXPECT_EQ(left.closes, 0);
}

TEST_F(ScreensaverMouse, MovesDoNotCloseWhenDisabledOrPlaced) {
    RecordingApp& disabled = ReadyApp();  // the default: "DisableOnMouseActivate" 1
    disabled.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(1, 1));
    disabled.HandleMessage(0, WM_MOUSEMOVE, 0, MakeLParam(50, 50));
    EXPECT_EQ(disabled.closes, 0);

    RecordingApp& placed = ReadyApp("/w");
    // Moves are allowed to close by this setting, so that the placement on the desktop is the only
    // thing left to prevent it.
    Inside(placed).Settings().GetValue(L"DisableOnMouseActivate") = Node::Value(0);
    Inside(placed).DesktopAttached() = true;
    EXPECT_FALSE(placed.OnMouseMove(0, WM_MOUSEMOVE, 0, MakeLParam(1, 1)));
    EXPECT_FALSE(placed.OnMouseMove(0, WM_MOUSEMOVE, 0, MakeLParam(9, 9)));
    EXPECT_EQ(placed.closes, 0);
}

TEST_F(ScreensaverMessages, FocusLossClosesWithoutNamingTheOtherWindow) {
    LogLines log;
    RecordingApp app;
    // The first parameter is 1 when the application gains the focus and 0 when it loses it; only
    // the loss may close.
    app.HandleMessage(0, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(app.closes, 0);
    app.HandleMessage(0, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(app.closes, 1);
    EXPECT_EQ(log.CountExact("WM_ACTIVATE received. Focus lost to another window"), 1);

    RecordingApp placed("/w");
    // A wallpaper lies behind the windows the user works with, so losing the focus is its normal
    // state and must not end it.
    Inside(placed).DesktopAttached() = true;
    placed.HandleMessage(0, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(placed.closes, 0);
}

TEST_F(ScreensaverMessages, SystemCommandsAndMonitorPower) {
    WriteSetting(L"MusicVolumePercentage", L"2: 70");
    RecordingApp& app = ReadyApp("", false);
    // The result 0 says that the command has been dealt with, so neither closing nor a further
    // screensaver start is left to the default handling.
    EXPECT_EQ(app.HandleMessage(0, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(app.HandleMessage(0, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);

    // No player: nothing to set.
    app.HandleMessage(0, WM_USER, 1, 0);
    EXPECT_TRUE(app.volumes.empty());
    app.musicPlayer = true;
    app.HandleMessage(0, WM_USER, 1, 0);  // off
    app.HandleMessage(0, WM_USER, 0, 0);  // on
    app.HandleMessage(0, WM_USER, 7, 0);  // not a power state
    // Exactly two entries: the message sent before there was a player and the one with 7 add
    // nothing. Power off sets the volume to 0, and power on brings back the stored 70, which
    // differs from the default of 100 and so must come from the setting.
    EXPECT_EQ(app.volumes, (std::vector<int>{0, 70}));
}

TEST(ScreensaverApp, BuildHashIsEmptyWithoutTheBuiltInText) {
    RecordingApp app;
    EXPECT_EQ(app.GetBuildHash(), "");
    EXPECT_EQ(app.GetAppName(), "Simple");
    EXPECT_EQ(app.GetAppVersion(), "1.0");
}

TEST(ScreensaverApp, LogOnShellIsTheParentFoundByTheWalk) {
    using E = ProcessEntry;
    // Each entry is a process id, its parent's id and its name; the process asked about is 60. The
    // walk remembers the last shell it meets and compares it with the parent of 60 at the end, so
    // the order of the list does not matter. With shells 50 and 51 the later 51 is kept, the
    // parent is 50, and the answer is false.
    const struct {
        const char* what;
        std::vector<ProcessEntry> list;
        bool expected;
    } cases[] = {
        {"parent is the shell", {E{1, 0, "init"}, E{50, 1, "explorer.exe"}, E{60, 50, "orbisle3d"}}, true},
        {"shell after this process", {E{60, 50, "orbisle3d"}, E{50, 1, "explorer.exe"}}, true},
        {"parent is another program", {E{50, 1, "explorer.exe"}, E{60, 40, "orbisle3d"}}, false},
        {"a later shell replaces an earlier one", {E{50, 1, "explorer.exe"}, E{51, 1, "explorer.exe"},
                                                   E{60, 50, "orbisle3d"}}, false},
        {"name compared exactly", {E{50, 1, "Explorer.exe"}, E{60, 50, "orbisle3d"}}, false},
        {"no shell", {E{60, 50, "orbisle3d"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsStartedByLogonShell(c.list, 60, "explorer.exe"), c.expected) << c.what;
}

// A display the render system cannot use is blamed on memory only when too
// little address space is left under its limit for a GL driver to be mapped.
TEST(UnusableDisplay, TheReasonIsMemoryWhenTheAddressSpaceLimitLeavesNoRoomForTheDriver) {
    const std::string description = "no GLX FBConfig";
    // No value for the space left means that no limit is set, so memory cannot be the reason and
    // the limit of 0 is not mentioned.
    EXPECT_EQ(UnusableDisplayReason(description, std::nullopt, 0), "The display cannot be used: no GLX FBConfig");
    // With 6 GiB left of 8 GiB a limit exists but leaves ample room, so the display itself is
    // blamed. The shifts are done on 64-bit values because 6 << 30 does not fit into an int.
    EXPECT_EQ(UnusableDisplayReason(description, std::uint64_t{6} << 30, std::uint64_t{8} << 30),
              "The display cannot be used: no GLX FBConfig");
    // The arguments are bytes and the message speaks of kB: 100 << 20 is 104857600 bytes, divided
    // by 1024 gives the 102400 kB left, and 500000 * 1024 bytes give back 500000, the unit in
    // which ulimit -v is set. The original description is kept in brackets.
    EXPECT_EQ(UnusableDisplayReason(description, std::uint64_t{100} << 20, 500000ull * 1024),
              "Not enough memory to start: the graphics driver cannot be loaded within the limit of 500000 kB of "
              "address space (ulimit -v), of which 102400 kB are left (no GLX FBConfig)");
}

}  // namespace
