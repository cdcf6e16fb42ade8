// The playlist dialog on fake controls and a fake open-file dialog, with a
// store and files of the test's own.
#include "Settings/PlaylistDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "tests/Settings/FakeDialogControls.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using settings_tests::FakeDialogControls;

const wchar_t kKey[] = L"Software\\Kestrune\\Orbisle 3D Screensaver";

// The stored "PlayList" as it is, an empty text too.
std::wstring StoredPlaylist() {
    // A key that is absent, a value that is absent and a value of another type give the same
    // marker, so a test that expects L"" passes only when an empty text was really stored.
    auto key = platform::RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    platform::RegValue value;
    if (!key || !key->QueryValue(L"PlayList", value) || value.type != REG_SZ) return L"<missing>";
    return value.text;
}

// Each Run builds fresh controls and a fresh dialog, while the store, the folder and the settings
// tree last for the whole test; that is how a second Run sees what the first one saved. Members
// are destroyed from the last to the first, so the dialog goes before the controls and the tree it
// works on.
class PlaylistDialog : public testing::Test {
protected:
    // A music file of the test's folder; answers its full path.
    std::wstring Music(const std::string& name, const std::string& content = "music") {
        // The file has to exist on disk, because the dialog drops paths without a file. The
        // content matters only for playlist files.
        testing_support::WriteFile(m_Dir.Path() / name, content);
        return platform::DecodeUtf8((m_Dir.Path() / name).string());
    }
    // Builds the path as Music does but writes nothing, so it names a file that is not there.
    std::wstring Missing(const std::string& name) const { return platform::DecodeUtf8((m_Dir.Path() / name).string()); }

    // Runs the dialog; the open-file dialog answers these paths, the script plays the user.
    FakeDialogControls& Run(std::function<void(FakeDialogControls&)> script,
                            std::vector<std::wstring> chosen = {}) {
        // Replaces the controls of an earlier Run, so a reference returned by that Run must not be
        // used after this line.
        m_Controls = std::make_unique<FakeDialogControls>(PlaylistDialogTemplate());
        m_Controls->script = std::move(script);
        // The list is captured by value and given again at each opening, so two clicks on Add
        // choose the same files twice.
        m_Controls->chooseFiles = [chosen](const std::vector<platform::FileFilter>&) { return chosen; };
        m_Dialog = std::make_unique<CPlaylistDlg>(m_Settings, L"Orbisle 3D Screensaver");
        // The dialog stays in m_Dialog after it has ended, which lets a test read its model next
        // to the control texts and the stored value.
        m_Dialog->DoModal(*m_Controls, 0);
        return *m_Controls;
    }

    testing_support::ScopedRegistry m_Registry;
    testing_support::TempDir m_Dir;
    Node m_Settings;
    std::unique_ptr<FakeDialogControls> m_Controls;
    std::unique_ptr<CPlaylistDlg> m_Dialog;
};

// One stored entry c and two rounds of {b, a} must give c, b, a, b, a: the choice is neither
// sorted nor freed of duplicates. The upper-case extension of b.OGG is accepted too.
TEST_F(PlaylistDialog, AddingPutsTheChosenFilesAfterTheListInTheirOrder) {
    const std::wstring a = Music("a.mp3"), b = Music("b.OGG"), c = Music("c.wav");
    // The list has to be stored before Run, since the dialog takes its first entries from there.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", c + L"\n", true), S_OK);
    FakeDialogControls& controls = Run(
        [](FakeDialogControls& f) {
            f.Click(IDC_PLAYLIST_ADD);
            f.Click(IDC_PLAYLIST_ADD);  // the same files again are entries again
            f.Click(platform::IDOK);
        },
        {b, a});
    const std::vector<std::wstring> expected = {c, b, a, b, a};
    EXPECT_EQ(controls.ItemTexts(IDC_PLAYLIST_LIST), expected);
    EXPECT_EQ(m_Dialog->Model().m_Paths, expected);
    // A line feed ends each stored path, the last one included.
    EXPECT_EQ(StoredPlaylist(), c + L"\n" + b + L"\n" + a + L"\n" + b + L"\n" + a + L"\n");
}

TEST_F(PlaylistDialog, TheOpenFileDialogOffersTheNineFiltersAllSupportedFirst) {
    // Run is given no chosen files here, so the open-file dialog answers an empty list, as if the
    // user had cancelled it.
    FakeDialogControls& controls = Run([](FakeDialogControls& f) { f.Click(IDC_PLAYLIST_ADD); });
    ASSERT_EQ(controls.chooserFilters.size(), 1u);
    const auto& filters = controls.chooserFilters[0];
    ASSERT_EQ(filters.size(), 9u);
    // Label and patterns are separate texts: the label has a comma after *.m3u, while the patterns
    // are parted by semicolons alone.
    EXPECT_EQ(filters[0].label, L"All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid)");
    EXPECT_EQ(filters[0].patterns, L"*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid");
    EXPECT_EQ(filters[1].label, L"Playlist Files (*.m3u,*.pls)");
    EXPECT_EQ(filters[8].label, L"MIDI File (*.mid)");
    EXPECT_EQ(filters[8].patterns, L"*.mid");
    // Nothing chosen changes nothing.
    EXPECT_EQ(controls.GetListCount(IDC_PLAYLIST_LIST), 0);
}

TEST_F(PlaylistDialog, AnM3uListAddsItsExistingFilesOnlyAnUpperCaseM3uIsOneEntry) {
    const std::wstring a = Music("a.mp3"), b = Music("b.flac");
    // Four kinds of line in one list: a comment that is skipped, a name relative to the list's own
    // folder, a file that is gone, and a full path. Only a and b come through, and the CR before
    // each line feed must not stick to the names.
    const std::wstring list = Music("list.m3u", "#EXTM3U\r\na.mp3\r\ngone.mp3\r\n" +
                                                    platform::EncodeUtf8(b) + "\r\n");
    // This name differs from list.m3u in case only, so the test needs a file system that tells the
    // two apart.
    const std::wstring upper = Music("LIST.M3U", "a.mp3\n");
    const std::wstring pls = Music("radio.pls", "[playlist]\nFile1=a.mp3\n");
    FakeDialogControls& controls = Run(
        [](FakeDialogControls& f) {
            f.Click(IDC_PLAYLIST_ADD);
            f.Click(platform::IDOK);
        },
        {list, upper, pls});
    // Only list.m3u is replaced by its contents. LIST.M3U and radio.pls stay as entries
    // themselves, although both name the existing a.mp3.
    const std::vector<std::wstring> expected = {a, b, upper, pls};
    EXPECT_EQ(controls.ItemTexts(IDC_PLAYLIST_LIST), expected);
    EXPECT_EQ(m_Dialog->Model().m_Paths, expected);
}

TEST_F(PlaylistDialog, RemoveTakesExactlyTheSelectedEntriesAndKeepsTheOrder) {
    const std::wstring a = Music("a.mp3"), b = Music("b.mp3"), c = Music("c.mp3"), d = Music("d.mp3");
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", a + L"\n" + b + L"\n" + c + L"\n" + d + L"\n",
                                  true),
              S_OK);
    struct Case {
        std::vector<int> selected;
        std::vector<std::wstring> left;
    };
    // Indexes refer to the list before anything is removed. With {1, 2}, taking out b first moves
    // c to 1 and d to 2, so a removal that went upwards by the old numbers would leave a, c
    // instead of a, d.
    const std::vector<Case> cases = {
        {{}, {a, b, c, d}},          // nothing selected: no change
        {{1, 2}, {a, d}},            // neighbours
        {{0, 2, 3}, {b}},            // first, and the last two
        {{0, 1, 2, 3}, {}},          // all
    };
    // No script here clicks OK, so the stored list keeps its four entries and each case starts
    // from the full list again.
    for (const Case& c : cases) {
        FakeDialogControls& controls = Run([&](FakeDialogControls& f) {
            f.SelectItems(IDC_PLAYLIST_LIST, c.selected);
            f.Click(IDC_PLAYLIST_REMOVE);
        });
        EXPECT_EQ(controls.ItemTexts(IDC_PLAYLIST_LIST), c.left) << c.selected.size() << " selected";
        EXPECT_EQ(m_Dialog->Model().m_Paths, c.left) << c.selected.size() << " selected";
    }
}

TEST_F(PlaylistDialog, CancelKeepsTheStoredListButShuffleStaysInTheTree) {
    const std::wstring a = Music("a.mp3"), b = Music("b.mp3");
    const std::wstring stored = a + L"\n";
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", stored, true), S_OK);
    // The first round leaves by Escape, the second by the close box; both must act as Cancel.
    for (const bool closeBox : {false, true}) {
        // The round before has left a 1 in the tree, so the value is set back for the box to start
        // unchecked.
        m_Settings.GetValue(L"ShufflePlayList") = Node::Value(0);
        FakeDialogControls& controls = Run(
            [&](FakeDialogControls& f) {
                EXPECT_FALSE(f.IsChecked(IDC_PLAYLIST_SHUFFLE));
                f.Click(IDC_PLAYLIST_ADD);
                f.Click(IDC_PLAYLIST_SHUFFLE);
                closeBox ? f.CloseBox() : f.PressEscape();
            },
            {b});
        EXPECT_TRUE(controls.ended);
        // The added b is in the dialog's model but not in the store: only OK writes the list,
        // whereas the shuffle value in the tree has changed without it.
        EXPECT_EQ(StoredPlaylist(), stored);
        EXPECT_EQ(m_Settings.GetValue(L"ShufflePlayList").GetInt(), 1);
        // The dialog's own list is not shuffled.
        EXPECT_EQ(m_Dialog->Model().m_Paths, (std::vector<std::wstring>{a, b}));
    }
    // The tree's value shows at the next opening.
    Run([](FakeDialogControls& f) { EXPECT_TRUE(f.IsChecked(IDC_PLAYLIST_SHUFFLE)); });
}

TEST_F(PlaylistDialog, FilesGoneSinceTheLastSaveDropOutAndOkOnNothingStoresEmpty) {
    const std::wstring a = Music("a.mp3");
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", Missing("gone.mp3") + L"\n" + a + L"\n", true),
              S_OK);
    // Opening the dialog filters out the missing file, and OK then writes the shortened list back,
    // so the entry is gone from the store as well.
    FakeDialogControls& controls = Run([](FakeDialogControls& f) { f.Click(platform::IDOK); });
    EXPECT_EQ(controls.ItemTexts(IDC_PLAYLIST_LIST), std::vector<std::wstring>{a});
    EXPECT_EQ(StoredPlaylist(), a + L"\n");

    // Starts from the list the first Run saved, in which a is now entry 0.
    Run([](FakeDialogControls& f) {
        f.SelectItems(IDC_PLAYLIST_LIST, {0});
        f.Click(IDC_PLAYLIST_REMOVE);
        f.Click(platform::IDOK);
    });
    // The value is still there with an empty text; had it been deleted, the marker of
    // StoredPlaylist would show up here.
    EXPECT_EQ(StoredPlaylist(), L"");
}

// A line with a NUL (as an .m3u file can bring in) is no path: the dialog
// drops it and keeps the lines after it, as the engine does when it reads
// the same text, and an OK stores the list without it.
TEST_F(PlaylistDialog, ALineWithANulIsDroppedAndTheLinesAfterItKept) {
    const std::wstring a = Music("a.mp3"), b = Music("b.mp3"), c = Music("c.mp3");
    // The length 5 is needed, since a literal without it would end at its leading NUL. Cut at the
    // NUL, the line would name the existing b.mp3, so a reader that merely shortened it would show
    // an extra entry.
    const std::wstring hidden = b + std::wstring(L"\0.wav", 5);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", a + L"\n" + hidden + L"\n" + c + L"\n", true),
              S_OK);
    FakeDialogControls& controls = Run([](FakeDialogControls& f) { f.Click(platform::IDOK); });
    EXPECT_EQ(controls.ItemTexts(IDC_PLAYLIST_LIST), (std::vector<std::wstring>{a, c}));
    EXPECT_EQ(StoredPlaylist(), a + L"\n" + c + L"\n");

    // From an .m3u file the same.
    testing_support::WriteFile(m_Dir.Path() / "list.m3u", "#EXTM3U\na.mp3\nb.mp3" + std::string(1, '\0') + "x\nc.mp3\n");
    // The store holds a and c from the first OK, and the .m3u file adds the same two after them.
    Run([](FakeDialogControls& f) {
        f.Click(IDC_PLAYLIST_ADD);
        f.Click(platform::IDOK);
    }, {platform::DecodeUtf8((m_Dir.Path() / "list.m3u").string())});
    EXPECT_EQ(StoredPlaylist(), a + L"\n" + c + L"\n" + a + L"\n" + c + L"\n");
}

TEST_F(PlaylistDialog, ShowsInTheSettingsLanguage) {
    // The settings dialog made the table; the playlist dialog uses it.
    CLocalization* localization = new CLocalization("", 11);
    // The dialog is not handed the table, so the language set here reaches it through state shared
    // within the process.
    ASSERT_TRUE(localization->SetLanguage(L"de"));
    FakeDialogControls& controls = Run([](FakeDialogControls& f) { f.Click(IDC_PLAYLIST_ADD); });
    EXPECT_EQ(controls.GetCaption(), L"Wiedergabeliste");
    EXPECT_EQ(controls.GetText(IDC_PLAYLIST_ADD), L"Hinzufügen...");
    EXPECT_EQ(controls.GetText(IDC_PLAYLIST_REMOVE), L"Entfernen");
    EXPECT_EQ(controls.GetText(platform::IDCANCEL), L"Abbrechen");
    ASSERT_EQ(controls.chooserFilters.size(), 1u);
    EXPECT_EQ(controls.chooserFilters[0][0].label,
              L"Alle unterstützten Dateien (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid)");
    EXPECT_EQ(controls.chooserFilters[0][1].label, L"Wiedergabelisten (*.m3u,*.pls)");
    EXPECT_EQ(controls.chooserFilters[0][2].label, L"MP3 (*.mp3)");
    // Back to English, because other tests in this program compare the English texts.
    localization->SetLanguage(L"en");
}

TEST(PlaylistDialogTemplate, HoldsTheControlsOfTheDialog) {
    const platform::DialogTemplate& t = PlaylistDialogTemplate();
    EXPECT_EQ(t.caption, L"Playlist");
    std::vector<int> ids;
    for (const auto& c : t.controls) ids.push_back(c.id);
    // The comparison is by order as well as by number, so moving a control in the template fails
    // here too.
    EXPECT_EQ(ids, (std::vector<int>{1082, 1080, 1081, 1074, -1, 1, 2}));
    EXPECT_EQ(t.controls[0].kind, platform::ControlKind::ListView);
}

TEST(FileFilters, MatchWithoutRegardToCase) {
    struct Case {
        const wchar_t* name;
        const wchar_t* patterns;
        bool matches;
    };
    // A pattern has to cover the whole name: song.mp3.txt fails at its end and mp3 lacks the dot.
    // An empty pattern between two semicolons is passed over, an empty list matches nothing, and ?
    // stands for one character.
    const std::vector<Case> cases = {
        {L"song.mp3", L"*.mp3", true},
        {L"SONG.MP3", L"*.mp3", true},
        {L"Song.Flac", L"*.m3u;*.pls;*.flac", true},
        {L"song.mp3.txt", L"*.mp3", false},
        {L"song.mp", L"*.mp3", false},
        {L"mp3", L"*.mp3", false},
        {L"ПЕСНЯ.OGG", L"*.ogg", true},
        {L"a.mid", L"*.m3u;;*.mid", true},
        {L"a.wav", L"", false},
        {L"x1.wav", L"x?.wav", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::MatchesFilter(c.name, c.patterns), c.matches) << platform::EncodeUtf8(c.name);
}

}  // namespace
