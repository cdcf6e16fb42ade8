// The product's settings dialog on fake controls: defaults, the mapping of
// controls to settings, the enabling rules, the trackbar labels, the
// antialiasing list, the start-up entry and the usage report. The store,
// the display, the processor clock, the network and the browser are the
// test's own.
#include "Settings/SettingsDlg.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <map>

#include "Settings/SettingsDlgTemplate.h"
#include "desktop/Autostart.h"
#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "platform/Display.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/Settings/FakeDialogControls.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/Settings/FakeLiveChannel.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/TestSupport.h"

namespace {

using settings_tests::FakeDialogControls;
using settings_tests::FakeDisplayProbe;
using testing_support::QueryValue;

constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";
constexpr const char* kRunValueName = "KestruneAnimatedWallpaper";

// The status of the read is dropped, so a value that is not stored comes back as an empty string.
// The tests rely on that to show that a setting was never written.
std::wstring Stored(const wchar_t* name) {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true);
    return value;
}
// The text is stored exactly as given, prefix included, as in "2: 7". A failed ASSERT leaves only
// this helper: the failure is recorded, but the calling test goes on.
void Store(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true), S_OK);
}
// Writes to the maker's key, one level above the product's settings in these tests. The analytics
// host, the analytics switch and the website addresses are read from there, while the dialog's own
// settings go through Store.
void StoreMaker(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true), S_OK);
}

// Installs itself for the whole process while it lives and uninstalls itself with nullptr, so only
// one should exist at a time. The registration is by pointer: a height changed after construction
// is what the next query returns.
class FakeDisplay : public platform::DisplayQueries {
public:
    FakeDisplay() { platform::SetDisplayQueries(this); }
    ~FakeDisplay() override { platform::SetDisplayQueries(nullptr); }
    std::uint64_t VideoMemoryBytes() override { return 0; }
    int FullScreenClientHeight() override { return height; }
    int height = 1200;
};

// The dialog with a known processor clock and a browser that only records.
class TestSettingsDlg : public CSettingsDlg {
public:
    // Lies between the two clock limits: above 2000 MHz, so high-quality graphics can default to
    // on, and not above 3000 MHz, so antialiasing defaults to off whatever the memory.
    int clockMHz = 2400;
    // Addresses in the order they were opened. The list belongs to one dialog, and Run makes a new
    // dialog each time, so it starts empty for each run.
    std::vector<std::string> opened;

protected:
    int ProcessorClockMHz() override { return clockMHz; }
    void OpenWebAddress(const std::string& address) override { opened.push_back(address); }
};

// Each Run builds new controls and a new dialog over the same registry, so what one run saves with
// OK is what the next one loads. A test sets up the probe, the display and the stored values
// before it calls Run.
class SettingsControls : public testing::Test {
protected:
    SettingsControls() {
        m_Probe.monitors = {FakeDisplayProbe::Monitor("Left", 0)};
        // 1024 shifted left by 20 is 1 GiB in bytes. That is over the 400 MiB limit and under the
        // 2500 MiB one, so with the default clock and height the computed defaults are textures 1,
        // graphics 1, antialiasing 0.
        m_Probe.videoMemory = 1024ull << 20;
        m_Probe.renderer.sampleCounts = {2, 4, 8, 16};
    }

    // The script acts as the user while DoModal runs and can reach m_Dialog, because both objects
    // are in place before the call. The channel and the clock must also be set first. Controls and
    // dialog stay alive afterwards, so a test can inspect labels, opened addresses or the
    // analytics client, but the returned reference is good only until the next Run.
    FakeDialogControls& Run(std::function<void(FakeDialogControls&)> script) {
        m_Controls = std::make_unique<FakeDialogControls>(SettingsDialogTemplate());
        m_Controls->script = std::move(script);
        m_Dialog = std::make_unique<TestSettingsDlg>();
        m_Dialog->SetLiveUpdateChannel(m_LiveChannel);  // no engine of another test is reached
        m_Dialog->clockMHz = m_nClockMHz;
        m_Dialog->DoModal(*m_Controls, 0);
        return *m_Controls;
    }
    // Every setting of the dialog's table with a value other than its default.
    void StoreNonDefaults() {
        // Each value differs from the one OkOnAFreshStoreWritesEveryDefault expects for the same
        // name, for example FontScaling 9 against 50. A setting added to the dialog's table needs
        // an entry in both lists.
        for (const auto& [name, value] : std::map<std::wstring, std::wstring>{
                 {L"HighQualityTextures", L"2: 0"}, {L"EnableMultiMonitorMode", L"2: 0"}, {L"ShowBlackScreens", L"2: 0"},
                 {L"ShowFPS", L"2: 1"}, {L"DisableOnMouseActivate", L"2: 0"}, {L"MusicVolumePercentage", L"2: 7"},
                 {L"DisableMusic", L"2: 1"}, {L"MonitorAspectRatio", L"2: 2"}, {L"UseDesktopRes", L"2: 0"},
                 {L"UsePlaylist", L"2: 1"}, {L"HighQualityGraphics", L"2: 0"}, {L"AnimatedWater", L"2: 0"},
                 {L"DayNightEnabled", L"2: 0"}, {L"GeoNames", L"2: 0"}, {L"Currents", L"2: 0"}, {L"Clouds", L"2: 0"},
                 {L"EarthGrid", L"2: 0"}, {L"FontScaling", L"2: 9"}, {L"Antialiasing", L"2: 8"},
                 {L"ShufflePlayList", L"2: 0"}, {L"RotationSpeed", L"2: 11"}, {L"LensFlares", L"2: 0"},
                 {L"LensFlaresBrightness", L"2: 13"}, {L"MapType", L"2: 4"}})
            Store(name.c_str(), value);
    }

    testing_support::ScopedRegistry m_Registry;
    testing_support::TempDir m_Config;
    // Must be declared after m_Config, whose path it takes: members are built in declaration
    // order. It points the per-user configuration folder at the temporary one, where the start-up
    // entry tests can write without touching the user's own entries.
    testing_support::ScopedEnv m_ConfigHome{"XDG_CONFIG_HOME", m_Config.Path().string()};
    FakeDisplayProbe m_Probe;
    settings_tests::FakeLiveChannel m_LiveChannel;
    FakeDisplay m_Display;
    int m_nClockMHz = 2400;
    std::unique_ptr<FakeDialogControls> m_Controls;
    // Declared after m_Controls and therefore destroyed before it, so the controls the dialog ran
    // on still exist while the dialog is torn down.
    std::unique_ptr<TestSettingsDlg> m_Dialog;
};

// ---- defaults ------------------------------------------------------------------------

TEST(SettingsDefaults, FollowVideoMemoryClockAndScreenHeight) {
    // The rows sit on either side of each limit. Textures need more than 400 MiB and a height
    // above 1000; graphics need more than 400 MiB and a clock above 2000 MHz; antialiasing needs
    // at least 2500 MiB and a clock above 3000 MHz. A zero fails only the rules that use that
    // input: height 0 turns textures off but leaves graphics and antialiasing at 1.
    struct Case {
        std::uint32_t mib;
        int mhz, height;
        int textures, graphics, antialiasing;
    } cases[] = {
        {1024, 2400, 1000, 0, 1, 0},  // a 1 GiB card with 2.4 GHz
        {1024, 2400, 1001, 1, 1, 0},
        {400, 2400, 1200, 0, 0, 0},   // memory must exceed 400 MiB
        {401, 2400, 1200, 1, 1, 0},
        {1024, 2000, 1200, 1, 0, 0},  // the clock must exceed 2 GHz
        {2500, 3001, 1200, 1, 1, 1},  // antialiasing from 2500 MiB and above 3 GHz
        {2499, 3001, 1200, 1, 1, 0},
        {2500, 3000, 1200, 1, 1, 0},
        {0, 4000, 1200, 0, 0, 0},     // unknown memory
        {4096, 0, 1200, 1, 0, 0},     // unknown clock
        {4096, 4000, 0, 0, 1, 1},     // unknown screen
    };
    for (const Case& c : cases) {
        const ComputedDefaults d = ComputeDefaults(c.mib, c.mhz, c.height);
        EXPECT_EQ(d.highQualityTextures, c.textures) << c.mib << " MiB, " << c.mhz << " MHz, " << c.height;
        EXPECT_EQ(d.highQualityGraphics, c.graphics) << c.mib << " MiB, " << c.mhz << " MHz, " << c.height;
        EXPECT_EQ(d.antialiasing, c.antialiasing) << c.mib << " MiB, " << c.mhz << " MHz, " << c.height;
    }
}

TEST_F(SettingsControls, OkOnAFreshStoreWritesEveryDefault) {
    // The lowest height that still gives high-quality textures. With the fixture's 1 GiB and 2400
    // MHz this makes the expected computed values textures 1, graphics 1 and antialiasing 0.
    m_Display.height = 1001;
    FakeDialogControls& controls = Run([](FakeDialogControls& c) { c.Click(platform::IDOK); });
    // Shows that OK really closed the dialog and the script did not merely run to its end.
    EXPECT_TRUE(controls.ended);
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"HighQualityTextures", L"2: 1"}, {L"EnableMultiMonitorMode", L"2: 1"}, {L"ShowBlackScreens", L"2: 1"},
        {L"ShowFPS", L"2: 0"},             {L"DisableOnMouseActivate", L"2: 1"}, {L"MusicVolumePercentage", L"2: 100"},
        {L"DisableMusic", L"2: 0"},        {L"MonitorAspectRatio", L"2: 4"},     {L"UseDesktopRes", L"2: 1"},
        {L"UsePlaylist", L"2: 0"},         {L"HighQualityGraphics", L"2: 1"},    {L"AnimatedWater", L"2: 1"},
        {L"DayNightEnabled", L"2: 1"},     {L"GeoNames", L"2: 1"},               {L"Currents", L"2: 1"},
        {L"Clouds", L"2: 1"},              {L"EarthGrid", L"2: 1"},              {L"FontScaling", L"2: 50"},
        {L"Antialiasing", L"2: 0"},        {L"ShufflePlayList", L"2: 1"},        {L"RotationSpeed", L"2: 50"},
        {L"LensFlares", L"2: 1"},          {L"LensFlaresBrightness", L"2: 50"},  {L"MapType", L"2: 1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(Stored(name), value) << testing::PrintToString(std::wstring(name));
    // No default for these: nothing is invented.
    EXPECT_EQ(Stored(L"UseCelsius"), L"");
    EXPECT_EQ(Stored(L"Language"), L"");
    // Every control shows its default.
    EXPECT_FALSE(controls.IsChecked(IDC_EXIT_ON_MOUSE_MOVE));
    EXPECT_TRUE(controls.IsChecked(IDC_PHYSICAL_MAP));
    EXPECT_FALSE(controls.IsChecked(IDC_LANGUAGE_MAP));
    EXPECT_EQ(controls.GetText(IDC_MUSIC_VOLUME_LABEL), L"Music volume: 100%");
    EXPECT_EQ(controls.GetText(IDC_ROTATION_SPEED_LABEL), L"Camera speed: 1.0");
    EXPECT_EQ(controls.GetText(IDC_BRIGHTNESS_LABEL), L"Brightness: 1.0");
    EXPECT_FALSE(controls.icon.empty()) << "the module's icon 100";
}

TEST_F(SettingsControls, RestoreDefaultsResetsTheTableAndKeepsTheRest) {
    // Starting away from the defaults makes a reset that skips a checked setting visible. The four
    // values stored next lie outside the defaults table and must come through both runs unchanged.
    StoreNonDefaults();
    Store(L"CurMonitor", L"2: 0");
    Store(L"Language", L"3: fr");
    Store(L"UseCelsius", L"2: 0");
    Store(L"PlayList", L"/music/a.ogg\n");
    // Taken after the last Store. Comparing the whole file catches a write to any value, including
    // ones this test does not name.
    const std::string before = testing_support::ReadFile(platform::RegistryFileName(HKEY_LOCAL_MACHINE));

    // Restore Defaults, then Cancel: nothing reaches the store.
    Run([](FakeDialogControls& c) {
        EXPECT_TRUE(c.IsChecked(IDC_LANGUAGE_MAP));
        c.Click(IDC_RESTORE_DEFAULTS);
        EXPECT_TRUE(c.IsChecked(IDC_PHYSICAL_MAP));
        EXPECT_EQ(c.GetTrackbarPos(IDC_FONT_SCALE), 50);
        // GeoNames was stored as 0, which disables the font scale. Restoring sets the names box
        // again, so the enabling rules must be applied anew and not just the positions changed.
        EXPECT_TRUE(c.IsEnabled(IDC_FONT_SCALE));
        c.PressEscape();
    });
    EXPECT_EQ(testing_support::ReadFile(platform::RegistryFileName(HKEY_LOCAL_MACHINE)), before);

    // Cancel kept the non-default values, so this run starts from the same state as the first one.
    // The difference is OK, which writes what the controls show after the reset.
    Run([](FakeDialogControls& c) {
        c.Click(IDC_RESTORE_DEFAULTS);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"MapType"), L"2: 1");
    EXPECT_EQ(Stored(L"FontScaling"), L"2: 50");
    EXPECT_EQ(Stored(L"DisableMusic"), L"2: 0");
    EXPECT_EQ(Stored(L"ShufflePlayList"), L"2: 1");
    EXPECT_EQ(Stored(L"ShowFPS"), L"2: 0");
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 0");
    EXPECT_EQ(Stored(L"CurMonitor"), L"2: 0");
    EXPECT_EQ(Stored(L"Language"), L"3: fr");
    EXPECT_EQ(Stored(L"UseCelsius"), L"2: 0");
    EXPECT_EQ(Stored(L"PlayList"), L"/music/a.ogg\n");
}

// ---- controls and settings -----------------------------------------------------------------

TEST_F(SettingsControls, InvertedAndMappedControls) {
    struct Case {
        const wchar_t* setting;
        const wchar_t* stored;
        int control;
        bool shownChecked;
        const wchar_t* saved;
    } cases[] = {
        {L"DisableOnMouseActivate", L"2: 0", IDC_EXIT_ON_MOUSE_MOVE, true, L"2: 0"},
        {L"DisableOnMouseActivate", L"2: 1", IDC_EXIT_ON_MOUSE_MOVE, false, L"2: 1"},
        {L"DisableMusic", L"2: 0", IDC_ENABLE_MUSIC, true, L"2: 0"},
        {L"DisableMusic", L"2: 1", IDC_ENABLE_MUSIC, false, L"2: 1"},
        {L"MapType", L"2: 1", IDC_PHYSICAL_MAP, true, L"2: 1"},
        {L"MapType", L"2: 2", IDC_PHYSICAL_MAP, true, L"2: 1"},  // hand-made values show as the physical map
        {L"MapType", L"2: 3", IDC_PHYSICAL_MAP, true, L"2: 1"},
        {L"MapType", L"2: 4", IDC_PHYSICAL_MAP, false, L"2: 4"},
    };
    for (const Case& c : cases) {
        // The rows share one registry, so the last row for each setting decides what the run after
        // the loop finds: DisableOnMouseActivate 1, DisableMusic 1 and MapType 4.
        Store(c.setting, c.stored);
        Run([&](FakeDialogControls& controls) {
            EXPECT_EQ(controls.IsChecked(c.control), c.shownChecked);
            if (c.control == IDC_PHYSICAL_MAP) {
                EXPECT_EQ(controls.IsChecked(IDC_LANGUAGE_MAP), !c.shownChecked);
            }
            controls.Click(platform::IDOK);
        });
        EXPECT_EQ(Stored(c.setting), c.saved) << testing::PrintToString(std::wstring(c.setting)) << " stored as "
                                              << testing::PrintToString(std::wstring(c.stored));
    }
    // The user's choice goes back inverted and mapped the same way.
    Run([](FakeDialogControls& c) {
        c.Click(IDC_EXIT_ON_MOUSE_MOVE);  // was clear: now set
        c.Click(IDC_ENABLE_MUSIC);        // was clear: now set
        // The stored 4 had the language map selected, so this click changes the choice and the
        // saved value goes from 4 to 1.
        c.Click(IDC_PHYSICAL_MAP);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"DisableOnMouseActivate"), L"2: 0");
    EXPECT_EQ(Stored(L"DisableMusic"), L"2: 0");
    EXPECT_EQ(Stored(L"MapType"), L"2: 1");
}

TEST_F(SettingsControls, AntialiasingList) {
    // A stored 1 (a computed default) is offered by no item: the item that
    // sorts to the top is selected and OK stores its count.
    Store(L"Antialiasing", L"2: 1");
    Run([](FakeDialogControls& c) {
        // The items are sorted as text, not as numbers: "16x" comes before "2x" because '1' sorts
        // before '2'. A list index therefore says nothing about the count, which has to be taken
        // from the item itself.
        EXPECT_EQ(c.ItemTexts(IDC_ANTIALIASING_LIST), (std::vector<std::wstring>{L"16x", L"2x", L"4x", L"8x"}));
        EXPECT_TRUE(c.IsChecked(IDC_ANTIALIASING));
        EXPECT_TRUE(c.IsEnabled(IDC_ANTIALIASING_LIST));
        EXPECT_EQ(c.GetListSelection(IDC_ANTIALIASING_LIST), 0);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 16");

    // A stored count that is offered stays selected, also when a count sorts
    // above it ("16x" before "4x"): OK keeps it untouched.
    Store(L"Antialiasing", L"2: 4");
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetListItemText(IDC_ANTIALIASING_LIST, c.GetListSelection(IDC_ANTIALIASING_LIST)), L"4x");
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 4");

    // The user's choice is stored.
    m_Probe.renderer.sampleCounts = {2, 4, 8};
    // The 4 saved by the previous run carries over. Without 16 the list reads 2x, 4x, 8x, so index
    // 2 is now 8x, while in the longer list above it was 4x.
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetListItemText(IDC_ANTIALIASING_LIST, c.GetListSelection(IDC_ANTIALIASING_LIST)), L"4x");
        c.Choose(IDC_ANTIALIASING_LIST, 2);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 8");

    // Switched off: the list is disabled and 0 is stored.
    Run([](FakeDialogControls& c) {
        // The stored 8 opened the dialog with the box set, so one click clears it.
        c.Click(IDC_ANTIALIASING);
        EXPECT_FALSE(c.IsEnabled(IDC_ANTIALIASING_LIST));
        EXPECT_FALSE(c.IsEnabled(IDC_ANTIALIASING_LABEL));
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 0");

    // Nothing offered (no multisampling): switching it on stores 0, never -1.
    m_Probe.renderer.sampleCounts = {1, 32};
    // Neither 1 nor 32 becomes an item, so the list is empty. The script captures this to question
    // the running dialog, which Run has already put in m_Dialog.
    Run([this](FakeDialogControls& c) {
        EXPECT_EQ(c.GetListCount(IDC_ANTIALIASING_LIST), 0);
        c.Click(IDC_ANTIALIASING);
        EXPECT_TRUE(c.IsChecked(IDC_ANTIALIASING));
        // The box is set but there is no selected item to take a count from. The result must be 0,
        // as a negative selection index would otherwise end up in the store.
        EXPECT_EQ(m_Dialog->SelectedAntialiasing(), 0);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"Antialiasing"), L"2: 0");
}

TEST_F(SettingsControls, EnablingRules) {
    Run([](FakeDialogControls& c) {
        // Returns the states in the order of the ids, so a single comparison covers a group and a
        // failure shows which control differs.
        const auto enabled = [&](std::initializer_list<int> ids) {
            std::vector<bool> states;
            for (int id : ids) states.push_back(c.IsEnabled(id));
            return states;
        };
        using Flags = std::vector<bool>;
        // With auto this is a std::initializer_list, whose backing array lives as long as the
        // variable, so it can be passed to the lambda again and again.
        const auto music = {IDC_MUSIC_VOLUME, IDC_MUSIC_VOLUME_LABEL, IDC_PLAY_MY_MUSIC, IDC_EDIT_PLAYLIST};
        // Music on, own music off: everything but the playlist button.
        EXPECT_EQ(enabled(music), (Flags{true, true, true, false}));
        c.Click(IDC_PLAY_MY_MUSIC);
        EXPECT_EQ(enabled(music), (Flags{true, true, true, true}));
        // Switching music off also disables the own-music box, although that box keeps its tick.
        c.Click(IDC_ENABLE_MUSIC);
        EXPECT_EQ(enabled(music), (Flags{false, false, false, false}));
        // The fake lets a disabled box be clicked, and the click changes its tick. Once music is
        // back on, the playlist button follows that new state and stays disabled.
        c.Click(IDC_PLAY_MY_MUSIC);  // own music off while music is off
        c.Click(IDC_ENABLE_MUSIC);
        EXPECT_EQ(enabled(music), (Flags{true, true, true, false}));

        // Lens flares need high-quality graphics; their brightness needs both.
        const auto flares = {IDC_LENS_FLARES, IDC_BRIGHTNESS, IDC_BRIGHTNESS_LABEL};
        EXPECT_EQ(enabled(flares), (Flags{true, true, true}));
        c.Click(IDC_LENS_FLARES);
        EXPECT_EQ(enabled(flares), (Flags{true, false, false}));
        c.Click(IDC_HIGH_QUALITY_GRAPHICS);
        EXPECT_EQ(enabled(flares), (Flags{false, false, false}));
        // Sets the flares box that was cleared above, while graphics are still off. Only the next
        // click, which turns graphics on, enables all three controls.
        c.Click(IDC_LENS_FLARES);  // not clickable on screen, but the rule holds
        c.Click(IDC_HIGH_QUALITY_GRAPHICS);
        EXPECT_EQ(enabled(flares), (Flags{true, true, true}));
        // The flares box is still set here, so this shows that the brightness goes off with
        // graphics alone, not only when the flares are cleared.
        c.Click(IDC_HIGH_QUALITY_GRAPHICS);
        EXPECT_EQ(enabled(flares), (Flags{false, false, false}));

        // Font scale follows geographic names.
        const auto names = {IDC_FONT_SCALE, IDC_FONT_SCALE_LABEL};
        EXPECT_EQ(enabled(names), (Flags{true, true}));
        c.Click(IDC_GEO_NAMES);
        EXPECT_EQ(enabled(names), (Flags{false, false}));
        c.Click(IDC_GEO_NAMES);
        EXPECT_EQ(enabled(names), (Flags{true, true}));
    });

    // The same rules from stored settings.
    Store(L"DisableMusic", L"2: 1");
    Store(L"UsePlaylist", L"2: 1");
    Store(L"HighQualityGraphics", L"2: 1");
    Store(L"LensFlares", L"2: 0");
    Store(L"GeoNames", L"2: 0");
    Run([](FakeDialogControls& c) {
        // Checked before any click: the rules have to run once when the dialog fills its controls,
        // not only in the click handlers.
        for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_VOLUME_LABEL, IDC_PLAY_MY_MUSIC, IDC_EDIT_PLAYLIST, IDC_BRIGHTNESS,
                       IDC_BRIGHTNESS_LABEL, IDC_FONT_SCALE, IDC_FONT_SCALE_LABEL})
            EXPECT_FALSE(c.IsEnabled(id)) << id;
        // Graphics are on, so the flares box itself stays usable. Its cleared tick disables only
        // the brightness trackbar and label.
        EXPECT_TRUE(c.IsEnabled(IDC_LENS_FLARES));
        c.Click(IDC_ENABLE_MUSIC);
        // UsePlaylist 1 was loaded even though music was off, so one click on the music box is
        // enough to enable the button.
        EXPECT_TRUE(c.IsEnabled(IDC_EDIT_PLAYLIST)) << "own music was set";
    });
}

// ---- trackbars ---------------------------------------------------------------------------

TEST_F(SettingsControls, TrackbarsAreSavedRawWithTheirLabels) {
    // The scale, speed and brightness labels show 0.5 + position / 100: 0 gives 0.5, 50 gives 1.0
    // and 100 gives 1.5. The volume label shows the position itself as a percentage. The store
    // keeps the raw position in all cases.
    Store(L"FontScaling", L"2: 0");
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetText(IDC_FONT_SCALE_LABEL), L"Font scale: 0.5");
        c.Slide(IDC_FONT_SCALE, 100);
        EXPECT_EQ(c.GetText(IDC_FONT_SCALE_LABEL), L"Font scale: 1.5");
        c.Slide(IDC_FONT_SCALE, 50);
        EXPECT_EQ(c.GetText(IDC_FONT_SCALE_LABEL), L"Font scale: 1.0");
        c.Slide(IDC_ROTATION_SPEED, 0);
        EXPECT_EQ(c.GetText(IDC_ROTATION_SPEED_LABEL), L"Camera speed: 0.5");
        // Position 75 gives 1.25, which binary floating point holds exactly. Rounding such a tie
        // to one decimal goes to the even digit, hence 1.2 and not 1.3.
        c.Slide(IDC_BRIGHTNESS, 75);
        EXPECT_EQ(c.GetText(IDC_BRIGHTNESS_LABEL), L"Brightness: 1.2");
        c.Slide(IDC_MUSIC_VOLUME, 7);
        EXPECT_EQ(c.GetText(IDC_MUSIC_VOLUME_LABEL), L"Music volume: 7%");
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"FontScaling"), L"2: 50");
    EXPECT_EQ(Stored(L"RotationSpeed"), L"2: 0");
    EXPECT_EQ(Stored(L"LensFlaresBrightness"), L"2: 75");
    EXPECT_EQ(Stored(L"MusicVolumePercentage"), L"2: 7");
}

// In a German locale printf writes a decimal comma, "1,0". The labels must keep the point whatever
// the process locale is, while their words follow the Language setting.
TEST_F(SettingsControls, LabelsReadTheSameUnderAGermanLocale) {
    // A German locale of the test's own, for the process as the toolkit sets it.
    testing_support::TempDir locales;
    ASSERT_EQ(testing_support::RunProgram(
                  {"localedef", "-i", "de_DE", "-f", "UTF-8", (locales.Path() / "de_DE.UTF-8").string()}),
              0)
        << "localedef could not build de_DE.UTF-8 (install the locales package)";
    // LOCPATH tells glibc where to look for compiled locales, so it has to be set before
    // setlocale, and the folder has to outlive the locale's use.
    testing_support::ScopedEnv path("LOCPATH", locales.Path().string());
    // setlocale returns nullptr and changes nothing when the locale cannot be loaded. Without this
    // check the labels would be formatted in the old locale and the test would pass without
    // proving anything.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    Store(L"Language", L"3: de");
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetText(IDC_FONT_SCALE_LABEL), L"Schriftgröße: 1.0");
        EXPECT_EQ(c.GetText(IDC_BRIGHTNESS_LABEL), L"Helligkeit: 1.0");
        c.Slide(IDC_ROTATION_SPEED, 100);
        EXPECT_EQ(c.GetText(IDC_ROTATION_SPEED_LABEL), L"Kamerageschwindigkeit: 1.5");
        EXPECT_EQ(c.GetText(IDC_MUSIC_VOLUME_LABEL), L"Musiklautstärke: 100%");
        c.Click(platform::IDOK);
    });
    // The locale belongs to the whole process, so it is set back for the tests that follow. The
    // EXPECT checks in the script do not return early, so a wrong label does not skip this step.
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(Stored(L"FontScaling"), L"2: 50");
}

TEST(SettingsLabels, ATranslationIsAFormatOnlyWithTheKeysConversions) {
    testing_support::TempDir folder;
    const std::filesystem::path table = folder.Path() / "Languages.xml";
    testing_support::WriteFile(table, R"(<Root><Languages><Language Tag="en"/><Language Tag="xx"/></Languages>
<TextBlock Tag="Screensaver Settings Dialog">
  <Var Tag="Font scale: %.01f"><String Lang="xx" Text="Scale %s %n"/></Var>
  <Var Tag="Brightness: %.01f"><String Lang="xx" Text="Glow %%: %.01f"/></Var>
  <Var Tag="Camera speed: %.01f"><String Lang="xx" Text="Speed: %d"/></Var>
  <Var Tag="Music volume: %.01i%%"><String Lang="xx" Text="Volume %"/></Var>
</TextBlock></Root>)");
    // Constructing the object makes it the table that FormatTrackbarLabel looks in, which is why
    // it is not passed below. The language and the text block must both be chosen before the first
    // lookup.
    auto* localization = new CLocalization(table.string(), 0);
    ASSERT_TRUE(localization->SetLanguage(L"xx"));
    ASSERT_TRUE(localization->SetTextBlock(L"Screensaver Settings Dialog"));
    EXPECT_EQ(FormatTrackbarLabel(L"Font scale: %.01f", 1.0), L"Font scale: 1.0");
    EXPECT_EQ(FormatTrackbarLabel(L"Brightness: %.01f", 1.5), L"Glow %: 1.5");
    EXPECT_EQ(FormatTrackbarLabel(L"Camera speed: %.01f", 0.5), L"Camera speed: 0.5");
    EXPECT_EQ(FormatTrackbarLabel(L"Music volume: %.01i%%", 42), L"Music volume: 42%");
    // Without this, later tests in the process would take their labels from the test's table.
    new CLocalization("", 11);  // the module's own table again
}

// ---- start-up entry ----------------------------------------------------------------------

TEST_F(SettingsControls, RunAtStartupEntry) {
    // The command is a list of separate arguments, so a path with a space, such as the other
    // copy's below, stays one element and needs no quoting.
    const std::vector<std::string> ours = {(platform::ExecutableDir() / "orbisle3d").string(), "/w"};
    EXPECT_EQ(ExpectedStartupCommand(), ours);

    // No entry: the box is clear and OK writes a switched-off entry, not none.
    Run([](FakeDialogControls& c) {
        EXPECT_FALSE(c.IsChecked(IDC_RUN_AT_STARTUP));
        c.Click(platform::IDOK);
    });
    // Two checks are needed to tell the states apart: the file shows that an entry exists, and
    // nullopt shows that it holds no command in force.
    ASSERT_TRUE(std::filesystem::exists(AutostartEntryPath(kRunValueName)));
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), std::nullopt);

    Run([](FakeDialogControls& c) {
        c.Click(IDC_RUN_AT_STARTUP);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), ours);
    Run([](FakeDialogControls& c) {
        EXPECT_TRUE(c.IsChecked(IDC_RUN_AT_STARTUP));
        c.Click(IDC_RUN_AT_STARTUP);
        c.Click(platform::IDOK);
    });
    ASSERT_TRUE(std::filesystem::exists(AutostartEntryPath(kRunValueName)));
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), std::nullopt);

    // Another copy's command is not ours; Cancel leaves it alone.
    ASSERT_EQ(WriteAutostartEntry(kRunValueName, {"/opt/other copy/orbisle3d", "/w"}), "");
    Run([](FakeDialogControls& c) {
        // The whole command is compared. The same program name and the same "/w" in another folder
        // do not count as this copy's entry.
        EXPECT_FALSE(c.IsChecked(IDC_RUN_AT_STARTUP));
        c.PressEscape();
    });
    EXPECT_EQ(ReadAutostartEntry(kRunValueName), (std::vector<std::string>{"/opt/other copy/orbisle3d", "/w"}));
}

// ---- usage report ------------------------------------------------------------------------

class SettingsReport : public SettingsControls {
protected:
    // A report needs a host, an existing product key and no DisableAnalytics value. Storing any
    // one product setting creates the key; the tests below take these conditions away one at a
    // time.
    SettingsReport() {
        StoreMaker(L"AnalyticsHost", L"collect.analytics.test");
        Store(L"ShowFPS", L"2: 0");  // the product key exists
    }
    // The dialog's client sends its last event while the recording transport is still there.
    ~SettingsReport() override { m_Dialog.reset(); }
    // Request targets in the order they were sent, from all runs of the test so far. The vector is
    // a copy, so it does not grow with later requests.
    std::vector<std::string> Hits() const {
        std::vector<std::string> hits;
        for (const auto& request : m_Transport.requests) hits.push_back(request.object);
        return hits;
    }
    testing_support::RecordingHttpTransport m_Transport;
    // Source of the expected country CA and system language fr. The dialog's own language comes
    // from the Language setting, which is why one hit can carry both de and fr.
    testing_support::ScopedEnv m_Locale{"LC_ALL", "fr_CA.UTF-8"};
};

TEST_F(SettingsReport, OpeningTheDialogReportsTheMachine) {
    // Three monitors side by side: the second starts at 1920 and is 1280 wide, so the third starts
    // at 3200.
    m_Probe.monitors = {FakeDisplayProbe::Monitor("A", 0, 1920, 1080), FakeDisplayProbe::Monitor("B", 1920, 1280, 1024),
                        FakeDisplayProbe::Monitor("C", 3200, 800, 600)};
    Store(L"Language", L"3: de");
    Run([](FakeDialogControls& c) { c.Click(IDC_VISIT); });
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(QueryValue(hits[0], "en"), "page_view");
    // QueryValue returns the value still percent-encoded, so the slash appears as %2F.
    EXPECT_EQ(QueryValue(hits[0], "dl"), "Orbisle%2FSettings");
    EXPECT_EQ(QueryValue(hits[1], "en"), "ScreenView");
    EXPECT_EQ(QueryValue(hits[2], "en"), "VisitWebsiteClicked");
    // The machine's properties are checked on the last hit, which shows that they go out with
    // later events and not only with the page view.
    const std::string& hit = hits[2];
    EXPECT_EQ(QueryValue(hit, "sr"), "1920x1080");
    EXPECT_EQ(QueryValue(hit, "ul"), "de");
    EXPECT_EQ(QueryValue(hit, "up.app_name"), "Orbisle");
    EXPECT_EQ(QueryValue(hit, "up.app_version"), "1.0.3");
    EXPECT_EQ(QueryValue(hit, "up.language"), "de");
    EXPECT_EQ(QueryValue(hit, "up.os_version"), "6.1.0");
    EXPECT_EQ(QueryValue(hit, "upn.screen_count"), "3");
    EXPECT_EQ(QueryValue(hit, "up.screen_size"), "1920x1080");
    EXPECT_EQ(QueryValue(hit, "up.screen_size2"), "1280x1024");
    EXPECT_EQ(QueryValue(hit, "up.screen_size3"), "800x600");
    // The first screen's property has no number and the second's ends in 2, so a property ending
    // in 1 must not appear.
    EXPECT_FALSE(QueryValue(hit, "up.screen_size1"));
    EXPECT_EQ(QueryValue(hit, "up.country"), "CA");
    EXPECT_EQ(QueryValue(hit, "up.os_language"), "fr");
    EXPECT_EQ(QueryValue(hit, "sct"), "1");
    ASSERT_EQ(m_Dialog->opened.size(), 1u);
    EXPECT_EQ(m_Dialog->opened[0], "https://kestrune.example/de/?source=orbisle&url=settings_more");
}

TEST_F(SettingsReport, CLocaleAndUnknownSystemLeaveTheirPropertiesOut) {
    // Takes the place of the fixture's fr_CA for this test only. As a local it is destroyed before
    // m_Locale, so the two settings are undone in reverse order.
    testing_support::ScopedEnv locale("LC_ALL", "C");
    m_Probe.release = "";
    Run([](FakeDialogControls& c) { c.Click(platform::IDOK); });
    ASSERT_FALSE(Hits().empty());
    // A copy, because the vector returned by Hits is gone at the end of the statement.
    const std::string hit = Hits()[0];
    EXPECT_EQ(QueryValue(hit, "upn.screen_count"), "1");
    EXPECT_FALSE(QueryValue(hit, "up.country"));
    EXPECT_FALSE(QueryValue(hit, "up.os_language"));
    EXPECT_FALSE(QueryValue(hit, "up.os_version"));
}

TEST_F(SettingsReport, NoReportAndNoEventWhenSwitchedOffOrOnAFirstStart) {
    // Even "0" switches the report off, so this value cannot be used to switch it on. The test has
    // to delete it further down.
    StoreMaker(L"DisableAnalytics", L"0");
    Run([](FakeDialogControls& c) { c.Click(IDC_VISIT); });
    EXPECT_TRUE(Hits().empty());
    EXPECT_EQ(m_Dialog->Analytics(), nullptr);
    EXPECT_EQ(m_Dialog->opened.size(), 1u) << "the site opens all the same";

    // No product key yet: the defaults show, nothing is reported.
    ASSERT_EQ(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kMakerKey, L"DisableAnalytics", true), S_OK);
    // An empty registry takes the place of the fixture's, and with it goes the product key that
    // the fixture's constructor made. The host is stored again, so the absent product key is what
    // holds the report back.
    testing_support::ScopedRegistry fresh;
    StoreMaker(L"AnalyticsHost", L"collect.analytics.test");
    Run([](FakeDialogControls& c) { c.Click(IDC_VISIT); });
    EXPECT_TRUE(Hits().empty());
    EXPECT_EQ(m_Dialog->Analytics(), nullptr);
    std::wstring guid;
    // The read must fail: a client identity is to be created only when a report is going out, not
    // merely because the dialog was opened.
    EXPECT_NE(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, L"ClientGuid", guid, true), S_OK)
        << "no identity is made for a report that is not sent";
}

TEST_F(SettingsReport, TheLanguagePicksTheSite) {
    StoreMaker(L"WebsiteAddressRu", L"https://ru.kestrune.example/");
    StoreMaker(L"WebsiteAddressFr", L"file:///etc/passwd");  // not a web address: the default stays
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"3: en", "https://kestrune.example/"},
        {L"3: de", "https://kestrune.example/de/"},
        {L"3: fr", "https://kestrune.example/fr/"},
        {L"3: ru", "https://ru.kestrune.example/"},
        {L"3: es", "https://kestrune.example/"},
    };
    // Russian takes the stored address. French has a stored address that is refused, so it keeps
    // its built-in one, and Spanish has no site of its own and falls back to the plain address.
    for (const auto& [language, site] : cases) {
        Store(L"Language", language);
        Run([](FakeDialogControls& c) { c.Click(IDC_VISIT); });
        // Each pass has a new dialog, so exactly one address is expected every time. ASSERT also
        // protects the index on the next line from an empty list.
        ASSERT_EQ(m_Dialog->opened.size(), 1u);
        EXPECT_EQ(m_Dialog->opened[0], std::string(site) + "?source=orbisle&url=settings_more");
    }
}

}  // namespace
