// The settings dialog's live updates: every change a running engine can take
// is posted to the engine's window at once, so the picture changes before
// the user presses OK; Cancel and Close send the loaded settings back.
#include "Settings/SettingsDlg.h"

namespace {

// 1 for a set box, 0 for a clear one.
int CheckValue(const platform::DialogControls& controls, int id) { return controls.IsChecked(id) ? 1 : 0; }

// What "Restore Defaults" and Cancel send, in this order: every setting the
// engine takes live but the texture quality, which Cancel leaves as the
// engine has it.
constexpr SettingId kAllUpdates[] = {
    SettingId::Antialiasing, SettingId::MusicVolumePercentage, SettingId::FontScaling,
    SettingId::RotationSpeed, SettingId::LensFlaresBrightness, SettingId::DisableMusic,
    SettingId::MapType, SettingId::EarthGrid, SettingId::Clouds,
    SettingId::Currents, SettingId::DayNightEnabled, SettingId::AnimatedWater,
    SettingId::HighQualityGraphics, SettingId::GeoNames, SettingId::LensFlares,
};

}  // namespace

const SettingRow* FindControlSetting(int controlId) {
    if (controlId == IDC_ANTIALIASING_LIST) controlId = IDC_ANTIALIASING;
    if (controlId == IDC_LANGUAGE_MAP) controlId = IDC_PHYSICAL_MAP;
    for (const SettingRow& row : kSettings)
        if (row.controlId == controlId && row.control != SettingControl::MonitorList) return &row;
    return nullptr;
}

void CSettingsDlg::PostLiveUpdate(LiveSettingId id, int value) {
    // An engine that exited is forgotten and one started since is found;
    // while the kept window lives there is no search.
    if (m_hEngineWnd == 0 || !m_pLiveChannel->IsWindow(m_hEngineWnd)) SearchEngineWindow();
    if (m_hEngineWnd == 0) return;
    // Posted, never sent: the engine applies it in its own time. A failed
    // post loses only this one update.
    m_pLiveChannel->PostMessage(m_hEngineWnd, m_uLiveSettingsMessage,
                                static_cast<platform::WPARAM>(id),
                                static_cast<platform::LPARAM>(value));
}

void CSettingsDlg::SendControlSetting(const SettingRow& row) {
    if (!m_pControls || !row.live) return;
    // Each sends its control's raw state ("Enable music" set: music on).
    int value = 0;
    switch (row.control) {
    case SettingControl::Check:
    case SettingControl::InvertedCheck: value = CheckValue(*m_pControls, row.controlId); break;
    case SettingControl::Trackbar: value = m_pControls->GetTrackbarPos(row.controlId); break;
    // The sample count, 0 when the box is clear or the list offers nothing.
    case SettingControl::Antialiasing: value = SelectedAntialiasing(); break;
    case SettingControl::MapType: value = m_pControls->IsChecked(IDC_PHYSICAL_MAP) ? 1 : 4; break;
    case SettingControl::None:
    case SettingControl::MonitorList: return;
    }
    PostLiveUpdate(static_cast<LiveSettingId>(row.liveId), value);
}

void CSettingsDlg::SendControlSetting(int controlId) {
    if (const SettingRow* row = FindControlSetting(controlId)) SendControlSetting(*row);
}

void CSettingsDlg::OnLiveControlChanged(int controlId) { SendControlSetting(controlId); }

void CSettingsDlg::OnAllLiveControlsChanged() { SendAllLiveUpdates(); }

void CSettingsDlg::SendGeoNames() { SendControlSetting(IDC_GEO_NAMES); }
void CSettingsDlg::SendClouds() { SendControlSetting(IDC_CLOUDS); }
void CSettingsDlg::SendEarthGrid() { SendControlSetting(IDC_EARTH_GRID); }
void CSettingsDlg::SendCurrents() { SendControlSetting(IDC_CURRENTS); }
void CSettingsDlg::SendLensFlares() { SendControlSetting(IDC_LENS_FLARES); }
void CSettingsDlg::SendLensFlaresBrightness() { SendControlSetting(IDC_BRIGHTNESS); }
void CSettingsDlg::SendFontScaling() { SendControlSetting(IDC_FONT_SCALE); }
void CSettingsDlg::SendRotationSpeed() { SendControlSetting(IDC_ROTATION_SPEED); }
void CSettingsDlg::SendHighQualityGraphics() { SendControlSetting(IDC_HIGH_QUALITY_GRAPHICS); }
void CSettingsDlg::SendMusicVolume() { SendControlSetting(IDC_MUSIC_VOLUME); }
void CSettingsDlg::SendMusicEnabled() { SendControlSetting(IDC_ENABLE_MUSIC); }
void CSettingsDlg::SendHighQualityTextures() { SendControlSetting(IDC_HIGH_RES_TEXTURES); }
void CSettingsDlg::SendAnimatedWater() { SendControlSetting(IDC_WATER_ANIMATION); }
void CSettingsDlg::SendAntialiasing() { SendControlSetting(IDC_ANTIALIASING); }
void CSettingsDlg::SendDayNight() { SendControlSetting(IDC_DAY_NIGHT); }
void CSettingsDlg::SendMapType() { SendControlSetting(IDC_PHYSICAL_MAP); }

void CSettingsDlg::SendAllLiveUpdates() {
    for (const SettingId setting : kAllUpdates) SendControlSetting(Setting(setting));
}

void CSettingsDlg::RevertLiveChanges() {
    // The tree still holds what was loaded (or the defaults after "Restore
    // Defaults"), so the engine goes back to that.
    LoadControls();
    SendAllLiveUpdates();
}
