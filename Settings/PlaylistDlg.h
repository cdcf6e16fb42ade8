// The playlist dialog (template 162): the user's music files, added from the
// open-file dialog or from .m3u lists, removed, and stored as the playlist
// text on OK. The shuffle option goes into the settings dialog's tree.
#pragma once

#include <string>

#include "desktop/Node.h"
#include "desktop/Playlist.h"
#include "platform/Dialog.h"

inline constexpr int IDD_PLAYLIST = 162;
inline constexpr int IDC_PLAYLIST_LIST = 1082;
inline constexpr int IDC_PLAYLIST_ADD = 1080;
inline constexpr int IDC_PLAYLIST_REMOVE = 1081;
inline constexpr int IDC_PLAYLIST_SHUFFLE = 1074;

const platform::DialogTemplate& PlaylistDialogTemplate();

class CPlaylistDlg : public platform::DialogHandler {
public:
    // settings: the settings dialog's tree, not owned; productKeyName: the
    // product's key under "Software\Kestrune\".
    CPlaylistDlg(Node& settings, std::wstring productKeyName);
    CPlaylistDlg(const CPlaylistDlg&) = delete;
    CPlaylistDlg& operator=(const CPlaylistDlg&) = delete;

    // Runs the dialog modally on these controls, owned by that window (0: none).
    int DoModal(platform::DialogControls& controls, platform::HWND owner);

    bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT& result) override;

    platform::LRESULT OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnShuffle();
    void OnOK();
    // An .m3u list adds the files it names, anything else is one entry. Always true.
    bool AddPath(std::wstring path);

    const Playlist& Model() const { return m_Playlist; }

private:
    std::wstring RegistryKey() const { return L"Software\\Kestrune\\" + m_ProductKeyName; }

    Node& m_Settings;
    std::wstring m_ProductKeyName;
    platform::DialogControls* m_pControls = nullptr;
    Playlist m_Playlist;
};

// Opens the playlist dialog over the settings dialog's tree; waits until it closes.
void RunPlaylistDialog(Node& settings, platform::HWND owner);
