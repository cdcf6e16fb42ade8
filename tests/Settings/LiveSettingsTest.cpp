// Live updates from the settings dialog to a running engine, on fake controls,
// a fake window tree and a channel that records what is posted.
#include "Settings/LiveSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Settings/LiveCommand.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "desktop/RegistryUtils.h"
#include "tests/Settings/FakeDialogControls.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/Settings/FakeLiveChannel.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DesktopWindow;
using platform::HWND;
using settings_tests::FakeDialogControls;
using settings_tests::FakeDisplayProbe;

// Handles that only have to differ from each other and from 0, because the dialog reports 0 when
// it has no engine window. The fake channel compares handles for equality and opens nothing with
// them.
constexpr HWND kEngine = 0x400005;
constexpr HWND kOtherEngine = 0x600009;

using FakeChannel = settings_tests::FakeLiveChannel;

// Puts a setting in the registry as the dialog will load it, so it has to run before Run(). The
// text carries a prefix: Store(L"MapType", 4) writes "2: 4". A failed ASSERT_EQ leaves only this
// helper; the test is marked as failed but goes on.
void Store(const wchar_t* name, int value) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, L"2: " + std::to_wstring(value), true), S_OK);
}

// The ids that a full update posts, in posting order; the tests compare whole vectors, so a
// changed order fails as well as a missing id. Id 16, the texture quality, is left out on purpose.
// Ids 0, 5, 6, 8 and 11 are absent too: they belong to the command line's theme, planes,
// objecttypes, weather and UseCelsius.
const std::vector<int> kEveryIdButTextures{18, 14, 10, 12, 9, 15, 20, 3, 2, 4, 19, 17, 13, 1, 7};

// Runs the real dialog against fakes for the registry, the display, the controls and the window
// list. A test sets up the stored settings and the windows first, calls Run(), and then reads from
// m_Channel what was posted.
class LiveUpdates : public testing::Test {
protected:
    LiveUpdates() {
        // The dialog sees one monitor and a renderer with four sample counts, which gives the
        // antialiasing list entries such as "8x" for the tests to pick.
        m_Probe.monitors = {FakeDisplayProbe::Monitor("Only", 0)};
        m_Probe.renderer.sampleCounts = {2, 4, 8, 16};
    }

    // Runs the dialog on fake controls over the fake channel; the script
    // plays the user and may call the dialog's senders.
    FakeDialogControls& Run(std::function<void(FakeDialogControls&, CSettingsDlg&)> script) {
        m_Controls = std::make_unique<FakeDialogControls>(SettingsDialogTemplate());
        m_Dialog = std::make_unique<CSettingsDlg>();
        // Has to come before DoModal, because the dialog already searches for an engine while it
        // starts up, and that search must go to the fake.
        m_Dialog->SetLiveUpdateChannel(m_Channel);
        CSettingsDlg& dialog = *m_Dialog;
        // The script is copied into the lambda, but the dialog is held by reference. That is sound
        // because m_Dialog keeps it alive until the next Run() or the end of the test.
        m_Controls->script = [&dialog, script](FakeDialogControls& controls) { script(controls, dialog); };
        // Returns only after the script has run and the dialog has ended. A script that leaves the
        // dialog open has it cancelled by the fake, so m_Channel.posts then also holds what Cancel
        // sent.
        m_Dialog->DoModal(*m_Controls, 0);
        return *m_Controls;
    }

    // Members are destroyed in reverse order, so the dialog goes first, while the controls,
    // channel, probe and registry it was given still exist. Keep m_Dialog last.
    testing_support::ScopedRegistry m_Registry;
    FakeDisplayProbe m_Probe;
    FakeChannel m_Channel;
    std::unique_ptr<FakeDialogControls> m_Controls;
    std::unique_ptr<CSettingsDlg> m_Dialog;
};

// Calls each sender directly and checks that it posts one message holding the control's own state:
// a trackbar position, 0 or 1 for a box, a map number or a sample count, and not the text of a
// label.
TEST_F(LiveUpdates, EachSenderPostsItsControlsRawState) {
    using Sender = void (CSettingsDlg::*)();
    struct Case {
        const char* what;
        std::function<void(FakeDialogControls&)> set;
        Sender sender;
        LiveSettingId id;
        int value;
    };
    // These helpers return functions that capture their arguments by value, since they are called
    // long after the helper has returned.
    const auto check = [](int id, bool on) { return [=](FakeDialogControls& c) { c.SetCheck(id, on); }; };
    const auto track = [](int id, int position) {
        return [=](FakeDialogControls& c) {
            c.SetTrackbarRange(id, 0, 100);
            c.SetTrackbarPos(id, position);
        };
    };
    // The antialiasing list as the display offers it, with one item chosen.
    const auto samples = [](bool on, int chosen) {
        // Rebuilds the list from nothing, so a case does not depend on what the dialog loaded.
        // Each item shows a text such as "8x" and carries the number 8 as its data. Sorted as text
        // the order is 16x, 2x, 4x, 8x, so an index noted while adding could point at another item
        // later.
        return [=](FakeDialogControls& c) {
            c.SetCheck(1068, on);
            c.ResetList(1069);
            for (int count : {2, 4, 8, 16}) c.AddListItem(1069, std::to_wstring(count) + L"x", count);
            // The list sorts by text, so look the item up once all are in.
            for (int i = 0; i < c.GetListCount(1069); ++i)
                if (c.GetListItemData(1069, i) == chosen) c.SetListSelection(1069, i);
        };
    };
    // Each case sets the control it reads, so the cases do not depend on each other. For
    // antialiasing the box decides first: cleared with 8x chosen gives 0, set with 8x chosen gives
    // 8, and set with an empty list gives 0 again.
    const Case cases[] = {
        {"brightness at 0", track(1088, 0), &CSettingsDlg::SendLensFlaresBrightness, kLiveLensFlaresBrightness, 0},
        {"brightness at 100", track(1088, 100), &CSettingsDlg::SendLensFlaresBrightness, kLiveLensFlaresBrightness, 100},
        {"font scale at 50, not the label's 1.0", track(1062, 50), &CSettingsDlg::SendFontScaling, kLiveFontScaling, 50},
        {"camera speed", track(1064, 73), &CSettingsDlg::SendRotationSpeed, kLiveRotationSpeed, 73},
        {"music volume", track(1044, 12), &CSettingsDlg::SendMusicVolume, kLiveMusicVolume, 12},
        {"names set", check(1071, true), &CSettingsDlg::SendGeoNames, kLiveGeoNames, 1},
        {"names clear", check(1071, false), &CSettingsDlg::SendGeoNames, kLiveGeoNames, 0},
        {"clouds set", check(1072, true), &CSettingsDlg::SendClouds, kLiveClouds, 1},
        {"clouds clear", check(1072, false), &CSettingsDlg::SendClouds, kLiveClouds, 0},
        {"grid set", check(1073, true), &CSettingsDlg::SendEarthGrid, kLiveEarthGrid, 1},
        {"currents set", check(1085, true), &CSettingsDlg::SendCurrents, kLiveCurrents, 1},
        {"lens flares set", check(1089, true), &CSettingsDlg::SendLensFlares, kLiveLensFlares, 1},
        {"graphics set", check(1030, true), &CSettingsDlg::SendHighQualityGraphics, kLiveHighQualityGraphics, 1},
        {"textures set", check(1031, true), &CSettingsDlg::SendHighQualityTextures, kLiveHighQualityTextures, 1},
        {"water set", check(1033, true), &CSettingsDlg::SendAnimatedWater, kLiveAnimatedWater, 1},
        {"day and night clear", check(1058, false), &CSettingsDlg::SendDayNight, kLiveDayNight, 0},
        {"music on", check(1032, true), &CSettingsDlg::SendMusicEnabled, kLiveMusicOnOff, 1},
        {"music off", check(1032, false), &CSettingsDlg::SendMusicEnabled, kLiveMusicOnOff, 0},
        {"language map", check(1095, true), &CSettingsDlg::SendMapType, kLiveMapType, 4},
        {"physical map", check(1094, true), &CSettingsDlg::SendMapType, kLiveMapType, 1},
        {"antialiasing cleared, 8x showing", samples(false, 8), &CSettingsDlg::SendAntialiasing, kLiveAntialiasing, 0},
        {"antialiasing set, 8x picked", samples(true, 8), &CSettingsDlg::SendAntialiasing, kLiveAntialiasing, 8},
        {"antialiasing set, 16x at the top", samples(true, 16), &CSettingsDlg::SendAntialiasing, kLiveAntialiasing, 16},
        {"antialiasing set, nothing offered", [](FakeDialogControls& c) { c.SetCheck(1068, true); c.ResetList(1069); },
         &CSettingsDlg::SendAntialiasing, kLiveAntialiasing, 0},
    };

    // Added before Run() so that the start-up search finds it and every sender has a window to
    // post to.
    m_Channel.AddTopLevelEngine(kEngine);
    Run([&](FakeDialogControls& controls, CSettingsDlg& dialog) {
        // The message number is looked up by name at run time, so the test asks for it under the
        // same name instead of expecting a fixed number.
        const platform::UINT message = platform::RegisterWindowMessage(kLiveSettingsMessageName);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            m_Channel.posts.clear();
            c.set(controls);
            (dialog.*c.sender)();
            // Guards the access to posts[0] below. As the list was cleared before the control was
            // set, exactly one post also shows that setting a control from code posts nothing by
            // itself.
            ASSERT_EQ(m_Channel.posts.size(), 1u);
            const FakeChannel::Post& post = m_Channel.posts[0];
            EXPECT_EQ(post.window, kEngine);
            EXPECT_EQ(post.message, message);
            EXPECT_EQ(post.id, static_cast<platform::WPARAM>(c.id));
            EXPECT_EQ(post.value, c.value);
        }
    });
}

// Checks the full update on three routes: called directly, sent by Cancel, and sent by the close
// box.
TEST_F(LiveUpdates, AllUpdatesGoInTheirOrderWithoutTheTextureQuality) {
    m_Channel.AddTopLevelEngine(kEngine);
    const std::vector<int>& everyIdButTextures = kEveryIdButTextures;
    Run([&](FakeDialogControls&, CSettingsDlg& dialog) {
        m_Channel.posts.clear();
        dialog.SendAllLiveUpdates();
        EXPECT_EQ(m_Channel.PostedIds(), everyIdButTextures);
        // Emptied as the script's last step, so what is found after Run() can only come from the
        // dialog being cancelled.
        m_Channel.posts.clear();
    });
    // Cancel (the fake ends an open dialog with Escape) sends the same.
    EXPECT_EQ(m_Channel.PostedIds(), everyIdButTextures);

    m_Channel.posts.clear();
    Run([](FakeDialogControls& c, CSettingsDlg&) { c.CloseBox(); });
    EXPECT_EQ(m_Channel.PostedIds(), everyIdButTextures);
}

// Counts the searches to pin down when the dialog looks at the window list: once at start-up, then
// once per update as long as it holds no living engine window.
TEST_F(LiveUpdates, TheDialogLooksForTheEngineOnlyWhenItHasNoLiveWindow) {
    bool ran = false;
    Run([&](FakeDialogControls&, CSettingsDlg& dialog) {
        // The start-up search found nothing; every update searches once more
        // and is dropped.
        EXPECT_EQ(m_Channel.searches, 1);
        // Two updates without an engine cost one search each, which takes the count from 1 to 3.
        // Neither is kept for later: the posts checked further down hold only the updates made
        // after the engine appeared.
        dialog.SendClouds();
        dialog.SendGeoNames();
        EXPECT_EQ(m_Channel.searches, 3);
        EXPECT_TRUE(m_Channel.posts.empty());
        EXPECT_EQ(dialog.EngineWindow(), 0u);

        // An engine started while the dialog is open gets the next update,
        // and while it lives nobody searches again.
        m_Channel.AddDesktopWithEngine(0x200001, kEngine);
        // Only this first update searches, taking the count to 4, and it is posted to the window
        // just found. The next two see that the window still exists and post straight to it.
        dialog.SendClouds();
        dialog.SendGeoNames();
        dialog.SendMapType();
        EXPECT_EQ(m_Channel.searches, 4);
        EXPECT_EQ(m_Channel.PostedIds(), (std::vector<int>{2, 1, 20}));
        EXPECT_EQ(dialog.EngineWindow(), kEngine);

        // One that exited is forgotten at the next update.
        m_Channel.posts.clear();
        // Only the engine's entry goes; the desktop window around it stays. The next update finds
        // its window gone, searches once more, the fifth time, and is dropped.
        m_Channel.Remove(kEngine);
        dialog.SendClouds();
        EXPECT_EQ(m_Channel.searches, 5);
        EXPECT_TRUE(m_Channel.posts.empty());
        EXPECT_EQ(dialog.EngineWindow(), 0u);
        // The expectations sit inside the script, so a script that was not run would let the test
        // pass. The flag rules that out.
        ran = true;
    });
    EXPECT_TRUE(ran);
}

TEST_F(LiveUpdates, AnEngineRunningAtStartIsFoundOnceAndKept) {
    m_Channel.AddTopLevelEngine(kEngine);
    Run([&](FakeDialogControls&, CSettingsDlg& dialog) {
        EXPECT_EQ(m_Channel.searches, 1);
        EXPECT_EQ(dialog.EngineWindow(), kEngine);
        // Twenty updates in a row must not walk the window list again. The exact count of 20
        // posts, with no clearing before it, also shows that starting the dialog posts nothing.
        for (int i = 0; i < 20; ++i) dialog.SendLensFlaresBrightness();  // a trackbar drag
        EXPECT_EQ(m_Channel.searches, 1);
        EXPECT_EQ(m_Channel.posts.size(), 20u);
    });
}

TEST_F(LiveUpdates, WithTwoEnginesTheLastOneMetGetsTheUpdates) {
    // One engine window per monitor: both at the top level, the upper first.
    m_Channel.AddTopLevelEngine(kOtherEngine);
    // Added second and therefore met last, so it replaces the engine found before it. The dialog
    // posts to this one window, unlike PostLiveSettings, which posts to every engine.
    m_Channel.AddTopLevelEngine(kEngine);
    Run([&](FakeDialogControls&, CSettingsDlg& dialog) {
        m_Channel.posts.clear();
        dialog.SendClouds();
        ASSERT_EQ(m_Channel.posts.size(), 1u);
        EXPECT_EQ(m_Channel.posts[0].window, kEngine);
    });
}

// Goes through the controls' own events instead of calling the senders, which checks that each
// control is wired to the right update and that one action posts no more than once.
TEST_F(LiveUpdates, EveryChangeTheEngineCanTakeIsPostedAsTheUserMakesIt) {
    // Every box set, the trackbars at 50, 4x antialiasing, the physical map.
    for (const wchar_t* name : {L"GeoNames", L"Clouds", L"EarthGrid", L"Currents", L"LensFlares",
                                L"HighQualityGraphics", L"HighQualityTextures", L"AnimatedWater", L"DayNightEnabled"})
        Store(name, 1);
    for (const wchar_t* name : {L"LensFlaresBrightness", L"FontScaling", L"RotationSpeed", L"MusicVolumePercentage"})
        Store(name, 50);
    // The stored setting is the reverse of the box: 0 here means that music is on, so the first
    // click on the music box posts 0 and the second posts 1.
    Store(L"DisableMusic", 0);
    Store(L"Antialiasing", 4);
    Store(L"MapType", 1);
    Store(L"UsePlaylist", 0);

    // Ids start at 0, so a negative number cannot be mistaken for one.
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        std::function<void(FakeDialogControls&)> act;
        int id;  // kNone: nothing is posted
        int value;
    };
    const auto click = [](int id) { return [=](FakeDialogControls& c) { c.Click(id); }; };
    const auto slide = [](int id, int position) { return [=](FakeDialogControls& c) { c.Slide(id, position); }; };
    // Picks by text because the index depends on how the list sorts. If no item has that text
    // nothing is chosen, and the check for exactly one post fails.
    const auto choose = [](int id, const std::wstring& text) {
        return [=](FakeDialogControls& c) {
            for (int i = 0; i < c.GetListCount(id); ++i)
                if (c.GetListItemText(id, i) == text) c.Choose(id, i);
        };
    };
    // In order: each case starts from the state the ones before left.
    const Case cases[] = {
        {"names", click(1071), 1, 0},
        {"clouds", click(1072), 2, 0},
        {"grid", click(1073), 3, 0},
        {"currents", click(1085), 4, 0},
        {"lens flares", click(1089), 7, 0},
        {"brightness to 0", slide(1088, 0), 9, 0},
        {"brightness to 100", slide(1088, 100), 9, 100},
        {"font scale", slide(1062, 30), 10, 30},
        {"camera speed", slide(1064, 70), 12, 70},
        {"graphics quality", click(1030), 13, 0},
        {"music volume", slide(1044, 25), 14, 25},
        {"music off", click(1032), 15, 0},
        {"music on", click(1032), 15, 1},
        {"texture quality", click(1031), 16, 0},
        {"water", click(1033), 17, 0},
        {"8x picked while antialiasing is set", choose(1069, L"8x"), 18, 8},
        {"antialiasing cleared with 8x showing", click(1068), 18, 0},
        {"day and night", click(1058), 19, 0},
        {"language map", click(1095), 20, 4},
        {"physical map", click(1094), 20, 1},
        {"play my music", click(1078), kNone, 0},
        {"run at start-up", click(1079), kNone, 0},
        {"blank screens", click(1013), kNone, 0},
    };
    bool ran = false;
    m_Channel.AddTopLevelEngine(kEngine);
    Run([&](FakeDialogControls& controls, CSettingsDlg&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            m_Channel.posts.clear();
            c.act(controls);
            if (c.id == kNone) {
                EXPECT_TRUE(m_Channel.posts.empty());
                continue;
            }
            ASSERT_EQ(m_Channel.posts.size(), 1u);
            EXPECT_EQ(m_Channel.posts[0].id, static_cast<platform::WPARAM>(c.id));
            EXPECT_EQ(m_Channel.posts[0].value, c.value);
        }
        ran = true;
        // Ends the dialog with OK, so this run does not go through the Cancel that the fake would
        // otherwise supply.
        controls.Click(platform::IDOK);
    });
    EXPECT_TRUE(ran);
}

// The user's changes have already reached the engine when the dialog is cancelled, so Cancel must
// post the loaded values again. The texture quality was changed as well, yet id 16 is not among
// what is sent back.
TEST_F(LiveUpdates, CancelSendsTheLoadedSettingsBackButNotTheTextureQuality) {
    Store(L"Clouds", 1);
    Store(L"HighQualityTextures", 0);
    Store(L"MapType", 4);
    m_Channel.AddTopLevelEngine(kEngine);
    // The second pass loads the registry anew and expects the same values, so it also shows that
    // the first Cancel saved none of the changes.
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "Close" : "Cancel");
        Run([&](FakeDialogControls& c, CSettingsDlg&) {
            c.Click(1072);
            c.Click(1031);
            c.Click(1094);
            // Clouds, texture quality and map type, in the order of the clicks. Clearing them next
            // keeps the user's posts apart from those of the cancel.
            EXPECT_EQ(m_Channel.PostedIds(), (std::vector<int>{2, 16, 20}));
            m_Channel.posts.clear();
            closeBox ? c.CloseBox() : c.PressEscape();
        });
        EXPECT_EQ(m_Channel.PostedIds(), kEveryIdButTextures);
        EXPECT_EQ(m_Channel.LastValue(kLiveClouds), 1);
        EXPECT_EQ(m_Channel.LastValue(kLiveMapType), 4);
        // Without this the second pass would still hold the first one's posts, and its comparison
        // with three ids would fail.
        m_Channel.posts.clear();
    }
}

TEST_F(LiveUpdates, RestoreDefaultsSendsEveryDefaultAndCancelKeepsThem) {
    // Each stored value differs from the default expected below (clouds 1, map type 1, brightness
    // 50, music on), so a button that only sent the loaded settings would fail.
    Store(L"Clouds", 0);
    Store(L"MapType", 4);
    Store(L"LensFlaresBrightness", 13);
    Store(L"DisableMusic", 1);
    m_Channel.AddTopLevelEngine(kEngine);
    Run([&](FakeDialogControls& c, CSettingsDlg&) {
        m_Channel.posts.clear();
        c.Click(3);
        EXPECT_EQ(m_Channel.PostedIds(), kEveryIdButTextures);
        EXPECT_EQ(m_Channel.LastValue(kLiveClouds), 1);
        EXPECT_EQ(m_Channel.LastValue(kLiveMapType), 1);
        EXPECT_EQ(m_Channel.LastValue(kLiveLensFlaresBrightness), 50);
        EXPECT_EQ(m_Channel.LastValue(kLiveMusicOnOff), 1);
        // Separates the posts of the button from those of the cancel that follows. The stored
        // clouds 0 and map type 4 must not come back with the latter.
        m_Channel.posts.clear();
    });
    // Cancel after "Restore Defaults": the engine keeps the defaults.
    EXPECT_EQ(m_Channel.PostedIds(), kEveryIdButTextures);
    EXPECT_EQ(m_Channel.LastValue(kLiveClouds), 1);
    EXPECT_EQ(m_Channel.LastValue(kLiveMapType), 1);
}

// Each window is given as handle, parent and class name, with parents ahead of their children. A
// later engine replaces an earlier one, except that the children of a top-level engine are passed
// over.
TEST(FindEngineWindow, FindsTheLastEngineWindowOfTheWholeTree) {
    const std::string engine = kEngineWindowClassName;
    struct Case {
        const char* what;
        std::vector<DesktopWindow> windows;
        HWND found;
    };
    // With a screen saver 1 above a wallpaper 3 inside desktop 2, the search first takes 1 and
    // then 3, so 3 is the answer. For {1, 0, engine} with a child 2 of the same class it stays at
    // 1.
    const Case cases[] = {
        {"no windows", {}, 0},
        {"a screen saver at the top level", {{1, 0, "Other"}, {2, 0, engine}, {3, 0, "Other"}}, 2},
        {"a wallpaper deep inside the desktop",
         {{1, 0, "Desktop"}, {2, 1, "Frame"}, {3, 2, engine}, {4, 0, "Other"}}, 3},
        {"two monitors' screen savers", {{1, 0, engine}, {2, 0, engine}}, 2},
        {"a screen saver above a wallpaper", {{1, 0, engine}, {2, 0, "Desktop"}, {3, 2, engine}}, 3},
        {"a top-level engine's own children are not searched", {{1, 0, engine}, {2, 1, engine}}, 1},
        {"class names compare exactly",
         {{1, 0, "direct3d window"}, {2, 0, engine + " "}, {3, 0, "Direct3D"}, {4, 3, ""}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The search hands back its results through these four references; 0 means that no such
        // window was found.
        HWND programManager = 0, desktopView = 0, iconList = 0, found = 0;
        FindEngineWindow(c.windows, programManager, desktopView, iconList, found);
        EXPECT_EQ(found, c.found);
        // None of the desktop's own windows exist here.
        EXPECT_EQ(programManager, 0u);
        EXPECT_EQ(desktopView, 0u);
        EXPECT_EQ(iconList, 0u);
    }
}

TEST(FindEngineWindow, StopsOnceTheDesktopsIconListAndAnEngineAreKnown) {
    // A desktop whose icon list sits in a desktop view; the wallpaper behind
    // the icons is met first, so the engine below is never reached.
    const std::vector<DesktopWindow> windows = {
        {10, 0, "Progman"}, {11, 10, kEngineWindowClassName}, {12, 10, "SHELLDLL_DefView"},
        {13, 12, "SysListView32"}, {14, 10, kEngineWindowClassName}, {20, 0, kEngineWindowClassName},
    };
    // The walk takes 10 as the program manager, 11 as the engine, 12 as the desktop view and 13 as
    // the icon list. It ends there, so neither 14 nor 20 replaces 11.
    HWND programManager = 0, desktopView = 0, iconList = 0, found = 0;
    FindEngineWindow(windows, programManager, desktopView, iconList, found);
    EXPECT_EQ(programManager, 10u);
    EXPECT_EQ(desktopView, 12u);
    EXPECT_EQ(iconList, 13u);
    EXPECT_EQ(found, 11u);

    // A list outside a desktop view is no icon list, and the search runs on.
    const std::vector<DesktopWindow> plain = {
        {10, 0, "Frame"}, {11, 10, kEngineWindowClassName}, {12, 10, "SysListView32"}, {20, 0, kEngineWindowClassName},
    };
    // Cleared so that nothing left over from the first search can pass for a result of the second.
    programManager = desktopView = iconList = found = 0;
    FindEngineWindow(plain, programManager, desktopView, iconList, found);
    EXPECT_EQ(iconList, 0u);
    EXPECT_EQ(found, 20u);
}

}  // namespace

namespace {

// Turns the parsed settings into plain pairs of int, which compare with == and are printed
// readably when a test fails.
std::vector<std::pair<int, int>> Pairs(const std::vector<LiveSettingPair>& pairs) {
    std::vector<std::pair<int, int>> out;
    for (const LiveSettingPair& pair : pairs) out.emplace_back(static_cast<int>(pair.id), pair.value);
    return out;
}

}  // namespace

TEST(LiveCommand, ReadsEveryNameOfTheProtocolWithItsValues) {
    // One name per id, in id order.
    const auto& names = LiveSettingNames();
    // Ids count from 0, so the table holds one entry more than the last id. With the loop below
    // this proves that an id can be used as an index into the table.
    ASSERT_EQ(names.size(), static_cast<size_t>(kLiveLastSetting) + 1);
    for (size_t id = 0; id < names.size(); ++id) EXPECT_EQ(names[id].id, id) << names[id].name;

    struct Case {
        std::vector<std::string> words;
        std::vector<std::pair<int, int>> pairs;
    };
    // The pairs keep the order of the words, and a repeated name is kept each time: "MapType=0"
    // and "MapType=4" give {20, 0} and {20, 4}. Names match in any case, and a theme may be given
    // by number or by name, so "theme=5" and "theme=harrowin" both give {0, 5}.
    const Case cases[] = {
        {{"theme=Quessa", "planes=1", "objecttypes=1"}, {{0, 4}, {5, 1}, {6, 1}}},
        {{"theme=0", "theme=5", "THEME=lumbrae", "theme=harrowin"}, {{0, 0}, {0, 5}, {0, 2}, {0, 5}}},
        {{"weather=1", "UseCelsius=0", "geonames=0", "Clouds=1", "EarthGrid=0", "Currents=1"},
         {{8, 1}, {11, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}}},
        {{"LensFlaresBrightness=0", "FontScaling=100", "RotationSpeed=55", "MusicVolumePercentage=7"},
         {{9, 0}, {10, 100}, {12, 55}, {14, 7}}},
        {{"music=0", "HighQualityGraphics=1", "HighQualityTextures=0", "AnimatedWater=1", "LensFlares=0"},
         {{15, 0}, {13, 1}, {16, 0}, {17, 1}, {7, 0}}},
        {{"Antialiasing=16", "DayNightEnabled=1", "MapType=0", "MapType=4"}, {{18, 16}, {19, 1}, {20, 0}, {20, 4}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto pairs = ParseLiveSettings(c.words, error);
        // Stops before the result is dereferenced below, and shows the parser's message if it
        // refused the line.
        ASSERT_TRUE(pairs) << c.words[0] << ": " << error;
        EXPECT_EQ(Pairs(*pairs), c.pairs) << c.words[0];
    }
}

TEST(LiveCommand, RefusesTheWholeLineForAnUnknownNameOrAValueOutOfRange) {
    struct Case {
        std::vector<std::string> words;
        const char* error;  // a part of the message
    };
    // A good word does not save the line: "planes=1" before "ships=1" is refused with it. A value
    // must be a number from start to end, so "5x" and an empty value fail, and 99999999999, too
    // large for 32 bits, is refused instead of being cut down to fit.
    const Case cases[] = {
        {{}, "no setting"},
        {{"planes=1", "ships=1"}, "unknown setting \"ships\""},
        {{"planes"}, "not name=value"},
        {{"=1"}, "unknown setting"},
        {{"theme=6"}, "out of range"},
        {{"theme=-1"}, "out of range"},
        {{"theme=Atlantis"}, "out of range"},
        {{"planes=2"}, "0 or 1"},
        {{"planes="}, "out of range"},
        {{"planes=on"}, "out of range"},
        {{"FontScaling=101"}, "0 to 100"},
        {{"RotationSpeed=5x"}, "out of range"},
        {{"Antialiasing=17"}, "0 to 16"},
        {{"MapType=5"}, "0 to 4"},
        {{"MusicVolumePercentage=99999999999"}, "out of range"},
    };
    for (const Case& c : cases) {
        std::string error;
        // back() must not be called on an empty vector, and the first case has no words.
        EXPECT_FALSE(ParseLiveSettings(c.words, error)) << (c.words.empty() ? "" : c.words.back());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(LiveCommand, PostsEveryPairInOrderToEveryEngineWindow) {
    FakeChannel channel;
    const std::vector<LiveSettingPair> pairs = {{kLiveThemeByIndex, 4}, {kLivePlanes, 1}};
    // The result is the number of engine windows reached, so 0 tells the caller that nobody was
    // there. The 77 is an arbitrary message number that has to arrive unchanged.
    EXPECT_EQ(PostLiveSettings(channel, 77, pairs), 0);
    EXPECT_TRUE(channel.posts.empty());

    // Two monitors' screen savers, a wallpaper inside the desktop, and a
    // child of an engine window of the engine's class (not a second engine).
    channel.AddTopLevelEngine(kEngine);
    channel.AddTopLevelEngine(kOtherEngine);
    channel.windows.push_back({0x600010, kOtherEngine, kEngineWindowClassName});
    channel.AddDesktopWithEngine(0x700001, 0x700002);
    // Three of the five windows count: the two top-level engines and the one inside the desktop.
    // The desktop itself has another class, and the child of kOtherEngine lies inside an engine
    // already counted.
    EXPECT_EQ(PostLiveSettings(channel, 77, pairs), 3);
    std::vector<std::tuple<HWND, int, int>> posts;
    for (const auto& post : channel.posts) {
        EXPECT_EQ(post.message, 77u);
        posts.emplace_back(post.window, static_cast<int>(post.id), static_cast<int>(post.value));
    }
    // Each window gets all its pairs before the next window gets any, and the windows follow the
    // order of the list.
    EXPECT_EQ(posts, (std::vector<std::tuple<HWND, int, int>>{{kEngine, 0, 4},
                                                                {kEngine, 5, 1},
                                                                {kOtherEngine, 0, 4},
                                                                {kOtherEngine, 5, 1},
                                                                {0x700002, 0, 4},
                                                                {0x700002, 5, 1}}));
}

// The whole word has to match, with one slash or one dash in front and letters in any case; a
// longer word such as "/lives" or a second dash is not the switch.
TEST(LiveCommand, TheSwitchIsSlashOrDashLive) {
    for (const char* word : {"/live", "-live", "/LIVE", "-Live"}) EXPECT_TRUE(IsLiveSwitch(word)) << word;
    for (const char* word : {"/l", "live", "--live", "/lives", "/c"}) EXPECT_FALSE(IsLiveSwitch(word)) << word;
}
