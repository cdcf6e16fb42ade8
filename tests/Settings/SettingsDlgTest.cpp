// The settings dialog's framework on fake controls, a store of the test's own
// and a fake display probe.
#include "Settings/SettingsDlg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <optional>

#include "Settings/SettingsDlgTemplate.h"
#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/Settings/FakeDialogControls.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/Settings/FakeLiveChannel.h"
#include "tests/support/TestSupport.h"

namespace {

using settings_tests::FakeDialogControls;
using settings_tests::FakeDisplayProbe;
using testing_support::ReadFile;

std::wstring Stored(const wchar_t* name) {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true);
    return value;
}
void Store(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true), S_OK);
}

class SettingsDialog : public testing::Test {
protected:
    // Two monitors of one screen unless a test says otherwise.
    SettingsDialog() {
        m_Probe.monitors = {FakeDisplayProbe::Monitor("Left", 0), FakeDisplayProbe::Monitor("Right", 1024)};
    }

    // Runs the dialog on fake controls; the script plays the user.
    FakeDialogControls& Run(std::function<void(FakeDialogControls&)> script) {
        m_Controls = std::make_unique<FakeDialogControls>(SettingsDialogTemplate());
        m_Controls->script = std::move(script);
        m_Dialog = std::make_unique<CSettingsDlg>();
        m_Dialog->SetLiveUpdateChannel(m_LiveChannel);  // no engine of another test is reached
        m_Dialog->DoModal(*m_Controls, 0);
        return *m_Controls;
    }
    std::string StoreFile() const { return ReadFile(platform::RegistryFileName(HKEY_LOCAL_MACHINE)); }

    testing_support::ScopedRegistry m_Registry;
    FakeDisplayProbe m_Probe;
    settings_tests::FakeLiveChannel m_LiveChannel;
    std::unique_ptr<FakeDialogControls> m_Controls;
    std::unique_ptr<CSettingsDlg> m_Dialog;
};

TEST_F(SettingsDialog, OneMonitorDisablesTheMonitorChoice) {
    m_Probe.monitors.resize(1);
    FakeDialogControls& controls = Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetListCount(IDC_MONITOR_LIST), 1);
        EXPECT_EQ(c.GetListItemText(IDC_MONITOR_LIST, 0), L"Left");
        EXPECT_EQ(c.GetListSelection(IDC_MONITOR_LIST), 0);
        EXPECT_FALSE(c.IsEnabled(IDC_MONITOR_LIST));
        EXPECT_FALSE(c.IsEnabled(IDC_BLACK_SCREENS));
    });
    EXPECT_TRUE(controls.ended);
    EXPECT_EQ(controls.GetCaption(), L"Orbisle 3D Screensaver 1.0 Configuration");
}

TEST_F(SettingsDialog, MonitorsOfDifferentScreensOfferNoMultiMonitorItem) {
    m_Probe.monitors[1].screen = 1;
    Run([](FakeDialogControls& c) {
        ASSERT_EQ(c.GetListCount(IDC_MONITOR_LIST), 2);
        EXPECT_EQ(c.GetListItemData(IDC_MONITOR_LIST, 1), 1);
        EXPECT_TRUE(c.IsEnabled(IDC_MONITOR_LIST));
        EXPECT_TRUE(c.IsEnabled(IDC_BLACK_SCREENS));
    });
}

TEST_F(SettingsDialog, MultiMonitorItemChoosesAllAndDisablesBlankScreens) {
    Run([](FakeDialogControls& c) {
        ASSERT_EQ(c.GetListCount(IDC_MONITOR_LIST), 3);
        EXPECT_EQ(c.GetListItemText(IDC_MONITOR_LIST, 2), L"Multi-monitor");
        EXPECT_EQ(c.GetListItemData(IDC_MONITOR_LIST, 2), kMultiMonitorItem);
        c.Choose(IDC_MONITOR_LIST, 2);
        EXPECT_FALSE(c.IsEnabled(IDC_BLACK_SCREENS));
        c.Choose(IDC_MONITOR_LIST, 1);
        EXPECT_TRUE(c.IsEnabled(IDC_BLACK_SCREENS));
        c.Choose(IDC_MONITOR_LIST, 2);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"EnableMultiMonitorMode"), L"2: 1");
    EXPECT_EQ(Stored(L"CurMonitor"), L"2: 0");

    Run([](FakeDialogControls& c) {
        // The stored choice shows again; a monitor ends the multi-monitor mode.
        EXPECT_EQ(c.GetListSelection(IDC_MONITOR_LIST), 2);
        c.Choose(IDC_MONITOR_LIST, 1);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"EnableMultiMonitorMode"), L"2: 0");
    EXPECT_EQ(Stored(L"CurMonitor"), L"2: 1");
}

TEST_F(SettingsDialog, MonitorPastTheListIsShownUnselectedAndKept) {
    Store(L"CurMonitor", L"2: 5");
    Store(L"EnableMultiMonitorMode", L"2: 0");
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetListSelection(IDC_MONITOR_LIST), -1);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"CurMonitor"), L"2: 5");
}

TEST_F(SettingsDialog, CancelAndCloseWriteNothingOkWritesTheTree) {
    Store(L"ShowBlackScreens", L"2: 1");
    // A float of the tree that no control owns goes back as it came.
    Store(L"UnownedFloat", L"1: 0.750000");
    const std::string before = StoreFile();
    for (auto end : {&FakeDialogControls::PressEscape, &FakeDialogControls::CloseBox}) {
        FakeDialogControls& controls = Run([end](FakeDialogControls& c) {
            EXPECT_TRUE(c.IsChecked(IDC_BLACK_SCREENS));
            c.Click(IDC_BLACK_SCREENS);
            (c.*end)();
        });
        EXPECT_TRUE(controls.ended);
        EXPECT_EQ(StoreFile(), before);
    }
    Run([](FakeDialogControls& c) {
        c.Click(IDC_BLACK_SCREENS);
        c.Click(platform::IDOK);
    });
    EXPECT_EQ(Stored(L"ShowBlackScreens"), L"2: 0");
    EXPECT_EQ(Stored(L"UnownedFloat"), L"1: 0.750000");
}

TEST_F(SettingsDialog, FailedSaveShowsTheTranslatedErrorAndStillEnds) {
    Store(L"Language", L"3: de");
    testing_support::TempDir blocked;
    testing_support::WriteFile(blocked.Path() / "file", "");
    FakeDialogControls& controls = Run([&](FakeDialogControls& c) {
        // The store moves below a plain file, where nothing can be written.
        testing_support::ScopedEnv unwritable("ORBISLE_REGISTRY_ROOT", (blocked.Path() / "file" / "store").string());
        c.Click(platform::IDOK);
    });
    EXPECT_TRUE(controls.ended);
    ASSERT_EQ(controls.messageBoxes.size(), 1u);
    EXPECT_EQ(controls.messageBoxes[0].second, L"Fehler!");
    EXPECT_EQ(controls.messageBoxes[0].first.rfind(L"Fehler beim Schreiben", 0), 0u);
    // The dialog's own texts are German too.
    EXPECT_EQ(controls.GetText(1015), L"Monitorauswahl");
    EXPECT_EQ(controls.GetText(platform::IDCANCEL), L"Abbrechen");
    EXPECT_EQ(controls.GetCaption(), L"Orbisle 3D Screensaver 1.0 – Konfiguration");
}

TEST_F(SettingsDialog, LanguageFromTheStore) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"3: de", L"de"}, {L"3: fr", L"fr"}, {L"3: ru", L"ru"}, {L"3: es", L"en"},
        {L"de", L"en"},    {L"3: DE", L"en"}, {nullptr, L"en"},
    };
    for (const auto& [stored, language] : cases) {
        if (stored)
            Store(L"Language", stored);
        else
            DeleteRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, L"Language", true);
        EXPECT_EQ(SelectLanguage(), language) << (stored ? testing::PrintToString(std::wstring(stored)) : "missing");
    }
}

TEST_F(SettingsDialog, AbsentModeControlsStayInert) {
    Store(L"UseDesktopRes", L"2: 0");
    FakeDialogControls& controls = Run([](FakeDialogControls& c) {
        EXPECT_FALSE(c.HasControl(IDC_MODE_LIST));
        EXPECT_EQ(c.GetListCount(IDC_MODE_LIST), 0);
        c.Click(IDC_DESKTOP_RES);
        c.Click(platform::IDOK);
    });
    EXPECT_TRUE(controls.ended);
    EXPECT_EQ(Stored(L"UseDesktopRes"), L"2: 0");
    EXPECT_EQ(Stored(L"ModeWidth"), L"");
}

// OK writes the whole tree in one change of the store, however large the
// playlist beside it: no freeze, and a kill cannot leave half of it saved.
TEST_F(SettingsDialog, OkWritesEveryValueInOneChangeOfTheStore) {
    const std::wstring playlist = L"3: " + std::wstring(256u << 10, L'p');
    Store(L"PlayList", playlist);
    Store(L"UnownedFloat", L"1: 0.750000");
    const int replaced = testing_support::CountReplacements(
        m_Registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE), [&] {
            Run([](FakeDialogControls& c) {
                c.Slide(IDC_ROTATION_SPEED, 70);
                c.Click(IDC_CLOUDS);
                c.Click(platform::IDOK);
            });
        });
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(Stored(L"RotationSpeed"), L"2: 70");
    EXPECT_EQ(Stored(L"Clouds"), L"2: 0");
    EXPECT_EQ(Stored(L"MapType"), L"2: 1");
    EXPECT_EQ(Stored(L"PlayList"), playlist);
    EXPECT_EQ(Stored(L"UnownedFloat"), L"1: 0.750000");
}

// A stored value the dialog cannot use shows the default, as the engine
// uses it, logged once; OK leaves it as stored unless the user changed it.
TEST_F(SettingsDialog, UnusableStoredValuesShowTheDefaultAndStayStoredUnlessChanged) {
    const std::pair<const wchar_t*, const wchar_t*> unusable[] = {
        {L"FontScaling", L"2: 500"}, {L"RotationSpeed", L"1: 1e30"}, {L"LensFlaresBrightness", L"2: abc"},
        {L"Clouds", L"3: text"},     {L"MusicVolumePercentage", L"2: -1"},
    };
    for (const auto& [name, value] : unusable) Store(name, value);
    std::vector<std::string> logged;
    static std::vector<std::string>* s_Logged = nullptr;
    s_Logged = &logged;
    const platform::LogSink sink = [](const std::string& line) { s_Logged->push_back(line); };
    platform::AddLogSink(sink);
    Run([](FakeDialogControls& c) {
        EXPECT_EQ(c.GetTrackbarPos(IDC_FONT_SCALE), 50);
        EXPECT_EQ(c.GetTrackbarPos(IDC_ROTATION_SPEED), 50);
        EXPECT_EQ(c.GetTrackbarPos(IDC_BRIGHTNESS), 50);
        EXPECT_EQ(c.GetTrackbarPos(IDC_MUSIC_VOLUME), 100);
        EXPECT_TRUE(c.IsChecked(IDC_CLOUDS));
        c.Slide(IDC_ROTATION_SPEED, 60);  // the user changes this one only
        c.Click(platform::IDOK);
    });
    platform::RemoveLogSink(sink);
    EXPECT_EQ(Stored(L"FontScaling"), L"2: 500");
    EXPECT_EQ(Stored(L"RotationSpeed"), L"2: 60");
    EXPECT_EQ(Stored(L"LensFlaresBrightness"), L"2: abc");
    EXPECT_EQ(Stored(L"Clouds"), L"3: text");
    EXPECT_EQ(Stored(L"MusicVolumePercentage"), L"2: -1");
    const auto count = [&](const std::string& text) {
        return std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("Setting FontScaling: value 500 is out of range: 50 is used"), 1);
    EXPECT_EQ(count("Setting Clouds: stored value \"3: text\" is not a whole number: 1 is used"), 1);
    EXPECT_EQ(count("Setting RotationSpeed: stored value"), 1);
}

// A store the user cannot read is never written over: OK says so in the
// error box and the log, and every value, line and playlist in it stays.
TEST_F(SettingsDialog, AStoreThatCannotBeReadIsNotWrittenOverAndOkSaysSo) {
    Store(L"PlayList", L"3: /music/a.ogg");
    Store(L"FontScaling", L"2: 80");
    const auto file = m_Registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    testing_support::WriteFile(file, testing_support::ReadFile(file) + "a line written by hand\n");
    const std::string before = testing_support::ReadFile(file);
    testing_support::GiveToUnprivilegedUser(m_Registry.Root());
    testing_support::GiveToUnprivilegedUser(file);
    testing_support::GiveToUnprivilegedUser(m_Registry.Root() / "HKLM.reg.lock");
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const std::string failures = testing_support::RunAsUnprivilegedUser([&] {
        static std::vector<std::string> s_Lines;
        s_Lines.clear();
        const platform::LogSink sink = [](const std::string& line) { s_Lines.push_back(line); };
        platform::AddLogSink(sink);
        FakeDialogControls& controls = Run([](FakeDialogControls& c) {
            c.Slide(IDC_FONT_SCALE, 20);
            c.Click(platform::IDOK);
        });
        platform::RemoveLogSink(sink);
        std::string out;
        if (!controls.ended) out += "the dialog did not end; ";
        if (controls.messageBoxes.size() != 1) out += "no error box; ";
        if (std::find(s_Lines.begin(), s_Lines.end(), "Settings not saved: the settings store could not be written") ==
            s_Lines.end())
            out += "not logged; ";
        return out;
    });
    EXPECT_EQ(failures, "");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(testing_support::ReadFile(file), before);
}

// OK on a store that cannot be written tells the cause the store met, and
// the store keeps every value it held: another program holding the store's
// lock past the few seconds a write waits (the dialog goes on, and ends), and
// a full disk (a small disk of its own, which needs root to mount). Neither
// is a matter of administrative rights.
struct SaveFailure {
    const char* cause;
    const wchar_t* text;
};

class SettingsDialogSave : public SettingsDialog, public testing::WithParamInterface<SaveFailure> {};

TEST_P(SettingsDialogSave, AFailedSaveNamesItsCauseAndLeavesTheStoreWhole) {
    using namespace std::chrono;
    const SaveFailure& c = GetParam();
    const bool full = std::string(c.cause) == "full";
    std::optional<testing_support::SmallDisk> disk;
    if (full) {
        disk.emplace(256 << 10);
        if (!disk->Mounted()) GTEST_SKIP() << "a small disk to fill needs root to mount";
    }
    std::optional<testing_support::ScopedEnv> root;
    if (full) root.emplace("ORBISLE_REGISTRY_ROOT", disk->Path().string());
    const auto store = platform::RegistryRoot() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    Store(L"PlayList", L"3: " + std::wstring(20000, L'p'));
    Store(L"RotationSpeed", L"2: 30");
    const std::string before = ReadFile(store);
    std::optional<testing_support::ForeignLock> holder;
    if (full)
        disk->Fill();
    else
        holder.emplace(store.string() + ".lock");

    // Should OK wait for the lock without end, the holder lets go after a while.
    std::promise<void> finished;
    std::thread watchdog([lock = holder ? &*holder : nullptr, done = finished.get_future()] {
        if (done.wait_for(platform::kStoreLockWait + seconds(20)) == std::future_status::timeout && lock)
            lock->Release();
    });
    const auto start = steady_clock::now();
    FakeDialogControls& controls = Run([](FakeDialogControls& c) {
        c.Slide(IDC_ROTATION_SPEED, 70);
        c.Click(platform::IDOK);
    });
    finished.set_value();
    watchdog.join();
    if (holder) holder->Release();
    if (!full) {
        EXPECT_LT(steady_clock::now() - start, platform::kStoreLockWait + seconds(10));
    }
    EXPECT_TRUE(controls.ended);
    ASSERT_EQ(controls.messageBoxes.size(), 1u);
    EXPECT_EQ(controls.messageBoxes[0].first, c.text);
    EXPECT_EQ(controls.messageBoxes[0].second, L"Error!");
    EXPECT_EQ(ReadFile(store), before) << "the store keeps every value";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SettingsDialogSave,
    testing::Values(
        SaveFailure{"busy",
                    L"The settings were not saved: another program kept the settings store busy. Please try again."},
        SaveFailure{"full", L"The settings were not saved: the disk is full. Please free some space and try again."}),
    [](const testing::TestParamInfo<SaveFailure>& info) { return std::string(info.param.cause); });

// OK on a store that is refused names the refusal's cause, and what lies in
// the store's place is left as it is: a named pipe or a folder in HKLM.reg's
// place, a store larger than a store can be, a store folder others may
// change or that belongs to another user, and (for a user without a home
// folder) a private folder in the temporary folder that another user made
// first. None of them is a matter of administrative rights.
TEST_F(SettingsDialog, OkOnARefusedStoreNamesTheCause) {
    const std::wstring notAFile = L"The settings were not saved: %s is not a file of settings but a folder, a device or "
                                  L"a pipe, so it was left as it is.";
    const std::wstring tooLarge = L"The settings were not saved: %s is larger than a settings store can be, so it was "
                                  L"neither read nor written over.";
    const std::wstring notPrivate = L"The settings were not saved: %s belongs to another user, or other users may "
                                    L"change it or the way to it, so nothing was written there.";
    const std::wstring noFolder = L"The settings were not saved: there is no private folder of yours to keep them in "
                                  L"(the one in the temporary folder was made by another user, or others may change "
                                  L"it).";
    const bool root = testing_support::RunsAsRoot();
    const struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& store)> make;
        const std::wstring& text;
        bool namesFolder;  // the text names the folder, not the store
    } cases[] = {
        {"a named pipe in its place", false,
         [](const auto&, const auto& store) { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); }, notAFile, false},
        {"a folder in its place", false,
         [](const auto&, const auto& store) { ASSERT_EQ(mkdir(store.c_str(), 0700), 0); }, notAFile, false},
        {"a store of 2 GB", false,
         [](const auto&, const auto& store) {
             testing_support::WriteFile(store, "; Kestrune settings store\n");
             ASSERT_EQ(truncate(store.c_str(), 2'000'000'000), 0);
         },
         tooLarge, false},
        {"a store folder open to others", false,
         [](const auto& folder, const auto&) { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); }, notPrivate, true},
        {"a store folder of another user", true,
         [](const auto& folder, const auto&) { testing_support::GiveToUnprivilegedUser(folder); }, notPrivate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;  // said at the end
        testing_support::TempDir base;
        const std::filesystem::path folder = base.Path() / "kestrune", store = folder / "HKLM.reg";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        testing_support::ScopedEnv storeRoot("ORBISLE_REGISTRY_ROOT", folder.string());
        c.make(folder, store);
        struct stat before {};
        lstat(store.c_str(), &before);
        FakeDialogControls& controls = Run([](FakeDialogControls& dialog) {
            dialog.Slide(IDC_ROTATION_SPEED, 70);
            dialog.Click(platform::IDOK);
        });
        EXPECT_TRUE(controls.ended);
        ASSERT_EQ(controls.messageBoxes.size(), 1u);
        std::wstring expected = c.text;
        expected.replace(expected.find(L"%s"), 2, Utf8ToWide((c.namesFolder ? folder : store).string()));
        EXPECT_EQ(controls.messageBoxes[0].first, expected);
        struct stat after {};
        lstat(store.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left as it is";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    if (!root) GTEST_SKIP() << "not tried here: a store folder of another user and a private folder made by another "
                               "user (only the superuser gives a folder away and becomes another user)";

    // A user without a home folder or an account keeps the settings in a
    // private folder in the temporary folder: another user made it first.
    constexpr unsigned kServiceUser = 54321;
    testing_support::TempDir temp;
    ASSERT_EQ(chmod(temp.Path().c_str(), 01777), 0);
    const std::filesystem::path planted = temp.Path() / ("orbisle3d-" + std::to_string(kServiceUser));
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
    testing_support::GiveToUnprivilegedUser(planted);
    const std::string failures = testing_support::RunAsUser(kServiceUser, [&] {
        clearenv();
        setenv("TMPDIR", temp.Path().c_str(), 1);
        FakeDialogControls& controls = Run([](FakeDialogControls& dialog) { dialog.Click(platform::IDOK); });
        if (controls.messageBoxes.size() != 1) return std::string("no single box");
        if (controls.messageBoxes[0].first != noFolder) return WideToUtf8(controls.messageBoxes[0].first);
        return std::string();
    });
    EXPECT_EQ(failures, "");
    EXPECT_TRUE(std::filesystem::is_empty(planted)) << "nothing is written into the other user's folder";
}

}  // namespace
