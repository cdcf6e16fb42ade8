// The settings dialog's live updates: every change a running engine can take
// is posted to the engine's window at once, so the picture changes before
// the user presses OK; Cancel and Close send the loaded settings back.
#include "Settings/SettingsDlg.h"

#include <cstdint>

namespace {

// The controls whose states go to the engine.
constexpr int kHighQualityGraphicsBox = 1030;
constexpr int kHighQualityTexturesBox = 1031;
constexpr int kEnableMusicBox = 1032;
constexpr int kAnimatedWaterBox = 1033;
constexpr int kMusicVolumeTrackbar = 1044;
constexpr int kDayNightBox = 1058;
constexpr int kFontScalingTrackbar = 1062;
constexpr int kRotationSpeedTrackbar = 1064;
constexpr int kAntialiasingBox = 1068;
constexpr int kAntialiasingList = 1069;
constexpr int kGeoNamesBox = 1071;
constexpr int kCloudsBox = 1072;
constexpr int kEarthGridBox = 1073;
constexpr int kCurrentsBox = 1085;
constexpr int kBrightnessTrackbar = 1088;
constexpr int kLensFlaresBox = 1089;
constexpr int kPhysicalMapRadio = 1094;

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
                                static_cast<platform::WPARAM>(static_cast<std::int32_t>(id)),
                                static_cast<platform::LPARAM>(value));
}

void CSettingsDlg::SendGeoNames() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::GeoNames, CheckValue(*m_pControls, kGeoNamesBox));
}

void CSettingsDlg::SendClouds() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::Clouds, CheckValue(*m_pControls, kCloudsBox));
}

void CSettingsDlg::SendEarthGrid() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::EarthGrid, CheckValue(*m_pControls, kEarthGridBox));
}

void CSettingsDlg::SendCurrents() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::Currents, CheckValue(*m_pControls, kCurrentsBox));
}

void CSettingsDlg::SendLensFlares() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::LensFlares, CheckValue(*m_pControls, kLensFlaresBox));
}

void CSettingsDlg::SendLensFlaresBrightness() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::LensFlaresBrightness, m_pControls->GetTrackbarPos(kBrightnessTrackbar));
}

void CSettingsDlg::SendFontScaling() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::FontScaling, m_pControls->GetTrackbarPos(kFontScalingTrackbar));
}

void CSettingsDlg::SendRotationSpeed() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::RotationSpeed, m_pControls->GetTrackbarPos(kRotationSpeedTrackbar));
}

void CSettingsDlg::SendHighQualityGraphics() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::HighQualityGraphics, CheckValue(*m_pControls, kHighQualityGraphicsBox));
}

void CSettingsDlg::SendMusicVolume() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::MusicVolumePercentage, m_pControls->GetTrackbarPos(kMusicVolumeTrackbar));
}

void CSettingsDlg::SendMusicEnabled() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::MusicEnabled, CheckValue(*m_pControls, kEnableMusicBox));
}

void CSettingsDlg::SendHighQualityTextures() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::HighQualityTextures, CheckValue(*m_pControls, kHighQualityTexturesBox));
}

void CSettingsDlg::SendAnimatedWater() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::AnimatedWater, CheckValue(*m_pControls, kAnimatedWaterBox));
}

void CSettingsDlg::SendAntialiasing() {
    if (!m_pControls) return;
    int samples = 0;
    if (m_pControls->IsChecked(kAntialiasingBox)) {
        // An empty list has no selection to read: the engine gets 0 (off)
        // rather than the list's -1.
        const std::intptr_t data =
            m_pControls->GetListItemData(kAntialiasingList, m_pControls->GetListSelection(kAntialiasingList));
        if (data > 0 && data <= INT32_MAX) samples = static_cast<int>(data);
    }
    PostLiveUpdate(LiveSettingId::Antialiasing, samples);
}

void CSettingsDlg::SendDayNight() {
    if (m_pControls) PostLiveUpdate(LiveSettingId::DayNightEnabled, CheckValue(*m_pControls, kDayNightBox));
}

void CSettingsDlg::SendMapType() {
    if (m_pControls)
        PostLiveUpdate(LiveSettingId::MapType, m_pControls->IsChecked(kPhysicalMapRadio) ? kPhysicalMap : kLanguageMap);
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
