/*
 * Lets the user edit a list of music files and a shuffle option in a modal dialog. The paths live
 * twice, in the list control and in m_Playlist, and each change must be made to both in the same
 * order. The list is read from the registry when the dialog opens and written back only on OK, so
 * Cancel drops the changes to it. The shuffle option goes into the settings tree at each click
 * instead, and Cancel here does not take it back.
 */
#include "Settings/PlaylistDlg.h"

#include <memory>
#include <vector>

#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "desktop/SaverSettings.h"

using platform::ControlKind;
using platform::ControlTemplate;

namespace {

// Without a localization instance the text comes back as it was, so the dialog also works
// untranslated.
std::wstring TranslateText(const std::wstring& text) {
    const CLocalization* localization = CLocalization::GetInstance();
    return localization ? localization->Translate(text) : text;
}

// What the open-file dialog offers, the first filter chosen.
std::vector<platform::FileFilter> MusicFilters() {
    // The first entry's patterns are the sum of all the others; a new format has to be added there
    // as well as in a line of its own. Only the first two labels go through the translation.
    return {
        {TranslateText(L"All supported files") + L" (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid)",
         L"*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid"},
        {TranslateText(L"Playlist Files") + L" (*.m3u,*.pls)", L"*.m3u;*.pls"},
        {L"MP3 (*.mp3)", L"*.mp3"},
        {L"Windows Media Audio (*.wma)", L"*.wma"},
        {L"Advanced Audio Coding (*.aac)", L"*.aac"},
        {L"Ogg Vorbis (*.ogg)", L"*.ogg"},
        {L"FLAC (*.flac)", L"*.flac"},
        {L"Windows Audio File (*.wav)", L"*.wav"},
        {L"MIDI File (*.mid)", L"*.mid"},
    };
}

}  // namespace

const platform::DialogTemplate& PlaylistDialogTemplate() {
    static const platform::DialogTemplate dialog = [] {
        platform::DialogTemplate t;
        t.caption = L"Playlist";
        t.width = 246;
        t.height = 216;
        // The group box spans 7 to 239 across and 7 to 189 down, so it frames the list, its
        // buttons and the check box, while OK and Cancel start below it at 195. It has the id -1
        // because no code addresses it.
        t.controls = {
            ControlTemplate{IDC_PLAYLIST_LIST, ControlKind::ListView, L"", 14, 16, 218, 148},
            ControlTemplate{IDC_PLAYLIST_ADD, ControlKind::PushButton, L"Add...", 14, 170, 54, 12},
            ControlTemplate{IDC_PLAYLIST_REMOVE, ControlKind::PushButton, L"Remove", 72, 170, 54, 12},
            ControlTemplate{IDC_PLAYLIST_SHUFFLE, ControlKind::CheckBox, L"Shuffle", 150, 171, 80, 10},
            ControlTemplate{-1, ControlKind::GroupBox, L"", 7, 7, 232, 182},
            ControlTemplate{platform::IDOK, ControlKind::DefaultPushButton, L"OK", 68, 195, 50, 14},
            ControlTemplate{platform::IDCANCEL, ControlKind::PushButton, L"Cancel", 127, 195, 50, 14},
        };
        return t;
    }();
    return dialog;
}

CPlaylistDlg::CPlaylistDlg(Node& settings, std::wstring productKeyName)
    : m_Settings(settings), m_ProductKeyName(std::move(productKeyName)) {}

// The handlers use m_pControls without a test, so they, and AddPath too, may run only while this
// call is in progress.
int CPlaylistDlg::DoModal(platform::DialogControls& controls, platform::HWND owner) {
    m_pControls = &controls;
    const int result = controls.RunModal(owner, *this);
    m_pControls = nullptr;
    return result;
}

// The return value tells whether the message was handled, and result carries the answer to it.
// Commands leave the first switch to be sorted by control id in the second.
bool CPlaylistDlg::ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM,
                                        platform::LRESULT& result) {
    result = 0;
    switch (message) {
    case platform::WM_INITDIALOG: result = OnInitDialog(); return true;
    case platform::WM_CLOSE: m_pControls->EndDialog(0); return true;
    case platform::WM_COMMAND: break;
    default: return false;
    }
    // Notifications other than a click are reported as not handled, even from the controls listed
    // below.
    if (platform::CommandNotification(wParam) != platform::BN_CLICKED) return false;
    switch (platform::CommandId(wParam)) {
    case platform::IDOK: OnOK(); return true;
    case platform::IDCANCEL: m_pControls->EndDialog(0); return true;
    case IDC_PLAYLIST_SHUFFLE: OnShuffle(); return true;
    case IDC_PLAYLIST_ADD: OnAdd(); return true;
    case IDC_PLAYLIST_REMOVE: OnRemove(); return true;
    default: return false;
    }
}

platform::LRESULT CPlaylistDlg::OnInitDialog() {
    // The stored list, without the files that are gone since.
    std::wstring text;
    ReadRegistryText(HKEY_LOCAL_MACHINE, RegistryKey().c_str(), SettingName(SettingId::PlayList), text);
    m_Playlist.LoadFromText(L"", text);
    for (const std::wstring& path : m_Playlist.m_Paths) m_pControls->AddListItem(IDC_PLAYLIST_LIST, path, 0);

    if (CLocalization* localization = CLocalization::GetInstance()) {
        localization->SetTextBlock(L"Screensaver Settings Dialog");
        localization->TranslateDialog(m_pControls->TextRoot());
    }
    // Any number but 0 shows as checked; OnShuffle writes back just 0 or 1.
    m_pControls->SetCheck(IDC_PLAYLIST_SHUFFLE, m_Settings.GetValue(SettingName(SettingId::ShufflePlayList)).GetInt() != 0);
    return 1;
}

void CPlaylistDlg::OnAdd() {
    for (const std::wstring& path : m_pControls->ChooseFilesToOpen(MusicFilters())) AddPath(path);
}

bool CPlaylistDlg::AddPath(std::wstring path) {
    // Only a lower-case "m3u" ending is read as a list; "x.M3U" is one entry.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, L"m3u") == 0) {
        Playlist list;
        list.LoadFromFile(path);
        // The entries of the list are added one by one, without the list's own path. They do not
        // pass through AddPath again, so a list named inside a list stays a single entry.
        for (const std::wstring& item : list.m_Paths) {
            m_pControls->AddListItem(IDC_PLAYLIST_LIST, item, 0);
            m_Playlist.Add(item);
        }
        return true;
    }
    // The control gets the path first, since the move in the next statement gives its text away.
    m_pControls->AddListItem(IDC_PLAYLIST_LIST, path, 0);
    m_Playlist.Add(std::move(path));
    return true;
}

void CPlaylistDlg::OnRemove() {
    // List and model keep the same order, so one index walks both.
    int index = 0;
    // The count is asked anew each round because deleting shrinks it. After a deletion the next
    // row slides into the same index, so the index stays: with A and B selected out of A, B, C,
    // both go at index 0, then C moves it to 1 and the loop ends.
    while (index < m_pControls->GetListCount(IDC_PLAYLIST_LIST)) {
        if (m_pControls->IsListItemSelected(IDC_PLAYLIST_LIST, index)) {
            m_pControls->DeleteListItem(IDC_PLAYLIST_LIST, index);
            m_Playlist.RemoveAt(static_cast<std::uint32_t>(index));
        } else {
            ++index;
        }
    }
}

void CPlaylistDlg::OnShuffle() {
    // Stored with the other settings by the settings dialog's OK; the engine
    // shuffles when it loads the list.
    m_Settings.GetValue(SettingName(SettingId::ShufflePlayList)) = Node::Value(m_pControls->IsChecked(IDC_PLAYLIST_SHUFFLE) ? 1 : 0);
}

// This is the one place that stores the list; closing the dialog in another way leaves the
// registry text as it was.
void CPlaylistDlg::OnOK() {
    std::wstring text;
    m_Playlist.ToText(text);
    // Stored at once, whatever the settings dialog does; a failure is not reported.
    WriteRegistryString(HKEY_LOCAL_MACHINE, RegistryKey().c_str(), SettingName(SettingId::PlayList), text, true);
    m_pControls->EndDialog(0);
}

void RunPlaylistDialog(Node& settings, platform::HWND owner) {
    std::unique_ptr<platform::DialogControls> view = platform::CreateGtkDialog(PlaylistDialogTemplate());
    if (!view) return;
    // The name becomes the last part of the registry key, which loading and storing share; with
    // another name the dialog would read and write a different list.
    CPlaylistDlg dialog(settings, L"Orbisle 3D Screensaver");
    dialog.DoModal(*view, owner);
}
