#include "Settings/SettingsDlg.h"

#include <memory>

#include "Settings/PlaylistDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "desktop/Localization.h"

namespace {

// The format with each "%s" replaced by the next argument. Translations are
// text, never printf formats, so a table cannot make this read past its arguments.
std::wstring FillPlaceholders(const std::wstring& format, std::initializer_list<std::wstring> arguments) {
    std::wstring out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's' && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

std::wstring SettingsDialogCaption() {
    const CLocalization* localization = CLocalization::GetInstance();
    const std::wstring format = localization ? localization->Translate(L"%s %s Configuration") : L"%s %s Configuration";
    return FillPlaceholders(format, {L"Orbisle 3D Screensaver", L"1.0"});
}

CSettingsDlg::CSettingsDlg() = default;
CSettingsDlg::~CSettingsDlg() = default;

bool CSettingsDlg::ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                        platform::LRESULT& result) {
    if (message == platform::WM_COMMAND && platform::CommandId(wParam) == IDC_EDIT_PLAYLIST &&
        platform::CommandNotification(wParam) == platform::BN_CLICKED) {
        OnEditPlaylist();
        result = 0;
        return true;
    }
    return CSettingsDlgBase::ProcessWindowMessage(message, wParam, lParam, result);
}

void CSettingsDlg::OnEditPlaylist() {
    // Modal over every window of the program; what it answers is not used.
    RunPlaylistDialog(m_Settings, 0);
}

void CSettingsDlg::SaveControls() {}

void CSettingsDlg::SetDefaults() {}

platform::LRESULT CSettingsDlg::OnInitDialog() {
    CSettingsDlgBase::OnInitDialog();
    EnumerateMonitors();
    LoadSettings();
    LoadControls();
    if (m_pControls) m_pControls->SetCaption(SettingsDialogCaption());
    return 1;
}

void CSettingsDlg::LoadControls() {
    if (!m_pControls) return;
    FillMonitorCombo();
    FillModeCombo();
}

void RunSettingsDialog(platform::HWND owner) {
    std::unique_ptr<platform::DialogControls> view = platform::CreateGtkDialog(SettingsDialogTemplate());
    if (!view) return;
    // One dialog object for the life of the process.
    static CSettingsDlg dialog;
    dialog.DoModal(*view, owner);
}
