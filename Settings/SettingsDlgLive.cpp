// The settings dialog's live updates: every change a running engine can take
// is posted to the engine's window at once, so the picture changes before
// the user presses OK; Cancel and Close send the loaded settings back.
#include "Settings/SettingsDlg.h"

namespace {

// 1 for a set box, 0 for a clear one.
int CheckValue(const platform::DialogControls& controls, int id) { return controls.IsChecked(id) ? 1 : 0; }

}  // namespace

const std::vector<ControlSetting>& ControlSettings() {
    using K = ControlKind;
    static const std::vector<ControlSetting> table = {
        {IDC_ANTIALIASING, L"Antialiasing", K::Antialiasing, true, kLiveAntialiasing, true},
        {IDC_MUSIC_VOLUME, L"MusicVolumePercentage", K::Trackbar, true, kLiveMusicVolume, true},
        {IDC_FONT_SCALE, L"FontScaling", K::Trackbar, true, kLiveFontScaling, true},
        {IDC_ROTATION_SPEED, L"RotationSpeed", K::Trackbar, true, kLiveRotationSpeed, true},
        {IDC_BRIGHTNESS, L"LensFlaresBrightness", K::Trackbar, true, kLiveLensFlaresBrightness, true},
        {IDC_ENABLE_MUSIC, L"DisableMusic", K::MusicSwitch, true, kLiveMusicOnOff, true},
        {IDC_PHYSICAL_MAP, L"MapType", K::MapType, true, kLiveMapType, true},
        {IDC_EARTH_GRID, L"EarthGrid", K::Check, true, kLiveEarthGrid, true},
        {IDC_CLOUDS, L"Clouds", K::Check, true, kLiveClouds, true},
        {IDC_CURRENTS, L"Currents", K::Check, true, kLiveCurrents, true},
        {IDC_DAY_NIGHT, L"DayNightEnabled", K::Check, true, kLiveDayNight, true},
        {IDC_WATER_ANIMATION, L"AnimatedWater", K::Check, true, kLiveAnimatedWater, true},
        {IDC_HIGH_QUALITY_GRAPHICS, L"HighQualityGraphics", K::Check, true, kLiveHighQualityGraphics, true},
        {IDC_GEO_NAMES, L"GeoNames", K::Check, true, kLiveGeoNames, true},
        {IDC_LENS_FLARES, L"LensFlares", K::Check, true, kLiveLensFlares, true},
        // Cancel leaves the texture quality as the engine has it.
        {IDC_HIGH_RES_TEXTURES, L"HighQualityTextures", K::Check, true, kLiveHighQualityTextures, false},
        {IDC_PLAY_MY_MUSIC, L"UsePlaylist", K::Check, false, kLiveThemeByIndex, false},
    };
    return table;
}

const ControlSetting* FindControlSetting(int controlId) {
    if (controlId == IDC_ANTIALIASING_LIST) controlId = IDC_ANTIALIASING;
    if (controlId == IDC_LANGUAGE_MAP) controlId = IDC_PHYSICAL_MAP;
    for (const ControlSetting& row : ControlSettings())
        if (row.controlId == controlId) return &row;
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

void CSettingsDlg::SendControlSetting(const ControlSetting& row) {
    if (!m_pControls || !row.live) return;
    // Each sends its control's raw state.
    int value = 0;
    switch (row.kind) {
    case ControlKind::Check:
    case ControlKind::MusicSwitch: value = CheckValue(*m_pControls, row.controlId); break;
    case ControlKind::Trackbar: value = m_pControls->GetTrackbarPos(row.controlId); break;
    // The sample count, 0 when the box is clear or the list offers nothing.
    case ControlKind::Antialiasing: value = SelectedAntialiasing(); break;
    case ControlKind::MapType: value = m_pControls->IsChecked(IDC_PHYSICAL_MAP) ? 1 : 4; break;
    }
    PostLiveUpdate(row.liveId, value);
}

void CSettingsDlg::SendControlSetting(int controlId) {
    if (const ControlSetting* row = FindControlSetting(controlId)) SendControlSetting(*row);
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
    for (const ControlSetting& row : ControlSettings())
        if (row.inAllUpdates) SendControlSetting(row);
}

void CSettingsDlg::RevertLiveChanges() {
    // The tree still holds what was loaded (or the defaults after "Restore
    // Defaults"), so the engine goes back to that.
    LoadControls();
    SendAllLiveUpdates();
}
