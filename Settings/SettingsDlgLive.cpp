// The settings dialog's live updates: every change a running engine can take
// is posted to the engine's window at once, so the picture changes before
// the user presses OK; Cancel and Close send the loaded settings back.
#include "Settings/SettingsDlg.h"

namespace {

// Map types the radio pair chooses between.
constexpr int kPhysicalMap = 1;
constexpr int kLanguageMap = 4;

// 1 for a set box, 0 for a clear one.
int CheckValue(const platform::DialogControls& controls, int id) { return controls.IsChecked(id) ? 1 : 0; }

}  // namespace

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

void CSettingsDlg::OnLiveControlChanged(int controlId) {
    switch (controlId) {
    case IDC_GEO_NAMES: SendGeoNames(); break;
    case IDC_CLOUDS: SendClouds(); break;
    case IDC_EARTH_GRID: SendEarthGrid(); break;
    case IDC_CURRENTS: SendCurrents(); break;
    case IDC_LENS_FLARES: SendLensFlares(); break;
    case IDC_BRIGHTNESS: SendLensFlaresBrightness(); break;
    case IDC_FONT_SCALE: SendFontScaling(); break;
    case IDC_ROTATION_SPEED: SendRotationSpeed(); break;
    case IDC_HIGH_QUALITY_GRAPHICS: SendHighQualityGraphics(); break;
    case IDC_MUSIC_VOLUME: SendMusicVolume(); break;
    case IDC_ENABLE_MUSIC: SendMusicEnabled(); break;
    case IDC_HIGH_RES_TEXTURES: SendHighQualityTextures(); break;
    case IDC_WATER_ANIMATION: SendAnimatedWater(); break;
    case IDC_ANTIALIASING:
    case IDC_ANTIALIASING_LIST: SendAntialiasing(); break;
    case IDC_DAY_NIGHT: SendDayNight(); break;
    case IDC_PHYSICAL_MAP:
    case IDC_LANGUAGE_MAP: SendMapType(); break;
    default: break;
    }
}

void CSettingsDlg::OnAllLiveControlsChanged() { SendAllLiveUpdates(); }

void CSettingsDlg::SendGeoNames() {
    if (m_pControls) PostLiveUpdate(kLiveGeoNames, CheckValue(*m_pControls, IDC_GEO_NAMES));
}

void CSettingsDlg::SendClouds() {
    if (m_pControls) PostLiveUpdate(kLiveClouds, CheckValue(*m_pControls, IDC_CLOUDS));
}

void CSettingsDlg::SendEarthGrid() {
    if (m_pControls) PostLiveUpdate(kLiveEarthGrid, CheckValue(*m_pControls, IDC_EARTH_GRID));
}

void CSettingsDlg::SendCurrents() {
    if (m_pControls) PostLiveUpdate(kLiveCurrents, CheckValue(*m_pControls, IDC_CURRENTS));
}

void CSettingsDlg::SendLensFlares() {
    if (m_pControls) PostLiveUpdate(kLiveLensFlares, CheckValue(*m_pControls, IDC_LENS_FLARES));
}

void CSettingsDlg::SendLensFlaresBrightness() {
    if (m_pControls) PostLiveUpdate(kLiveLensFlaresBrightness, m_pControls->GetTrackbarPos(IDC_BRIGHTNESS));
}

void CSettingsDlg::SendFontScaling() {
    if (m_pControls) PostLiveUpdate(kLiveFontScaling, m_pControls->GetTrackbarPos(IDC_FONT_SCALE));
}

void CSettingsDlg::SendRotationSpeed() {
    if (m_pControls) PostLiveUpdate(kLiveRotationSpeed, m_pControls->GetTrackbarPos(IDC_ROTATION_SPEED));
}

void CSettingsDlg::SendHighQualityGraphics() {
    if (m_pControls)
        PostLiveUpdate(kLiveHighQualityGraphics, CheckValue(*m_pControls, IDC_HIGH_QUALITY_GRAPHICS));
}

void CSettingsDlg::SendMusicVolume() {
    if (m_pControls)
        PostLiveUpdate(kLiveMusicVolume, m_pControls->GetTrackbarPos(IDC_MUSIC_VOLUME));
}

void CSettingsDlg::SendMusicEnabled() {
    if (m_pControls) PostLiveUpdate(kLiveMusicOnOff, CheckValue(*m_pControls, IDC_ENABLE_MUSIC));
}

void CSettingsDlg::SendHighQualityTextures() {
    if (m_pControls)
        PostLiveUpdate(kLiveHighQualityTextures, CheckValue(*m_pControls, IDC_HIGH_RES_TEXTURES));
}

void CSettingsDlg::SendAnimatedWater() {
    if (m_pControls) PostLiveUpdate(kLiveAnimatedWater, CheckValue(*m_pControls, IDC_WATER_ANIMATION));
}

void CSettingsDlg::SendAntialiasing() {
    // The sample count, 0 when the box is clear or the list offers nothing.
    if (m_pControls) PostLiveUpdate(kLiveAntialiasing, SelectedAntialiasing());
}

void CSettingsDlg::SendDayNight() {
    if (m_pControls) PostLiveUpdate(kLiveDayNight, CheckValue(*m_pControls, IDC_DAY_NIGHT));
}

void CSettingsDlg::SendMapType() {
    if (m_pControls)
        PostLiveUpdate(kLiveMapType, m_pControls->IsChecked(IDC_PHYSICAL_MAP) ? kPhysicalMap : kLanguageMap);
}

void CSettingsDlg::SendAllLiveUpdates() {
    SendAntialiasing();
    SendMusicVolume();
    SendFontScaling();
    SendRotationSpeed();
    SendLensFlaresBrightness();
    SendMusicEnabled();
    SendMapType();
    SendEarthGrid();
    SendClouds();
    SendCurrents();
    SendDayNight();
    SendAnimatedWater();
    SendHighQualityGraphics();
    SendGeoNames();
    SendLensFlares();
}

void CSettingsDlg::RevertLiveChanges() {
    // The tree still holds what was loaded (or the defaults after "Restore
    // Defaults"), so the engine goes back to that.
    LoadControls();
    SendAllLiveUpdates();
}
