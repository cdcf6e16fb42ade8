// Live settings: while the program runs, the settings dialog posts
// "ChangeWallpaperSettingsOrbisle" with a setting id and its new value, and
// the running scene shows the change at once. Only the scene and the
// application's kept factors change here; the dialog saves the settings.
// The stored settings read at the start reach the scene the same way.
#include <cstdint>
#include <iterator>
#include <limits>

#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/earth/EarthMap.h"
#include "desktop/SaverSettings.h"
#include "desktop/Text.h"

namespace {

static_assert(kLiveMapTypeFirst == static_cast<int>(EarthMapType::None) &&
                  kLiveMapTypeLast == static_cast<int>(EarthMapType::Languages),
              "the map-type setting carries the map types");

float Percent(int value) { return static_cast<float>(value) * 0.01f; }

// The themes the live setting "theme by index" selects, by their index.
constexpr const auto& kThemesByIndex = kLiveThemeNames;

}  // namespace

LRESULT CEarthWallpaperApplication::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before the scene is ready the message is neither applied nor kept.
    if (m_bSceneReady && m_nSettingsMessage != 0 && message == m_nSettingsMessage) {
        // A posted message carries 32-bit values; a wider one (only from
        // within this program) is no setting at all.
        if (wParam > std::numeric_limits<unsigned>::max() || lParam < std::numeric_limits<int>::min() ||
            lParam > std::numeric_limits<int>::max()) {
            LogRefusedSetting([] { return std::string("Live setting ignored: its id or value does not fit 32 bits"); });
            UpdateGuiToggles();
        } else {
            OnSettingsMessage(static_cast<unsigned>(wParam), static_cast<int>(lParam));
        }
        return 0;
    }
    LRESULT result = 0;
    if (HandleInputMessage(hWnd, message, wParam, lParam, &result)) return result;
    return CScreensaverApp::HandleMessage(hWnd, message, wParam, lParam);
}

void CEarthWallpaperApplication::OnSettingsMessage(unsigned id, int value) {
    if (id == kLiveThemeByIndex) {
        // The dialog never sends it; another program may, to switch the theme
        // through the theme fade. A theme the scene cannot load is refused.
        const bool known = value >= 0 && value < static_cast<int>(std::size(kThemesByIndex)) &&
                           m_Earth.HasThemeLoader(kThemesByIndex[value]);
        if (!known)
            LogRefusedSetting(
                [&] { return FormatString("Live setting %u: value %d is out of range: ignored", id, value); });
        else
            m_Earth.RequestTheme(kThemesByIndex[value],
                                 m_Earth.GetMapType());
    } else if (!IsLiveSettingValueAccepted(id, value)) {
        LogRefusedSetting([&] { return FormatString("Live setting %u: value %d is out of range: ignored", id, value); });
    } else {
        ApplySetting(id, value, SettingSource::Live);
    }
    UpdateGuiToggles();
}

void CEarthWallpaperApplication::LogRefusedSetting(const std::function<std::string()>& line) {
    // Any program on the display can send refused values as fast as it
    // likes: the log takes a few of them a second and the sum of the rest.
    const platform::RepeatedLog::Due due = m_RefusedSettingsLog.Note();
    LogHeldBackRefusals(due.heldBack);
    if (due.writeLine) LogMessage(line());
}

void CEarthWallpaperApplication::FlushRefusedSettings() { LogHeldBackRefusals(m_RefusedSettingsLog.Flush()); }

void CEarthWallpaperApplication::LogHeldBackRefusals(std::uint64_t heldBack) {
    if (heldBack > 0)
        LogMessage(FormatString("Live settings: %llu more refused", static_cast<unsigned long long>(heldBack)));
}

void CEarthWallpaperApplication::ApplySetting(unsigned id, int value, SettingSource source) {
    const bool live = source == SettingSource::Live;
    switch (id) {
        case kLiveGeoNames: m_Earth.SetGeoNames(value != 0); break;
        case kLiveClouds: m_Earth.SetClouds(value != 0, false); break;
        // Live, the grid fades in or out.
        case kLiveEarthGrid: m_Earth.SetEarthGrid(value != 0, live); break;
        case kLiveCurrents: m_Earth.SetCurrents(value != 0); break;
        case kLivePlanes: m_Earth.SetPlanes(value != 0); break;
        case kLiveObjectTypes: m_Earth.SetShipsVisible(value != 0); break;
        case kLiveLensFlares: m_Earth.SetLensFlares(value != 0); break;
        case kLiveWeather: m_Earth.SetWeatherVisible(value != 0); break;
        case kLiveLensFlaresBrightness: SetLensFlaresBrightness(Percent(value) + 0.5f); break;
        case kLiveFontScaling:
            m_fFontScaling = Percent(value);
            m_Earth.GetTextSettings().SetFontScaling(m_fFontScaling);
            break;
        // A stored setting is Celsius whenever it is not 0; live, only 1 is
        // Celsius and any other value Fahrenheit.
        case kLiveUseCelsius: m_Earth.SetUseCelsius(live ? value == 1 : value != 0); break;
        case kLiveRotationSpeed: SetRotationSpeed(static_cast<float>(value) * 1.05f * 0.01f + 0.15f); break;
        case kLiveHighQualityGraphics:
            // With day/night off the new mode is only remembered for id 19.
            ApplyGraphicsQuality(value != 0, m_Earth.GetMaterialMode() != 1);
            break;
        case kLiveMusicVolume:
            // The volume sent is the one the music is switched back on to,
            // so the dialog's volume followed by its music switch (as it
            // sends all its settings) ends at the volume it sent. While
            // the music is off it stays silent.
            if (!HasMusicPlayer()) break;
            m_nMusicVolume = value;
            if (m_bMusicOn) m_Settings.GetValue(SettingName(SettingId::MusicVolumePercentage)) = Node::Value(value);
            break;
        case kLiveMusicOnOff:
            if (!HasMusicPlayer()) break;
            m_bMusicOn = value != 0;
            m_Settings.GetValue(SettingName(SettingId::MusicVolumePercentage)) =
                Node::Value(m_bMusicOn ? m_nMusicVolume : 0);
            break;
        case kLiveHighQualityTextures:
            m_Earth.SetTexturesQuality(value != 0);
            // A reload while the scene runs is no animation time.
            if (FrameClock* clock = GetFrameClock(); clock && live) clock->Resynchronise();
            break;
        case kLiveAnimatedWater: m_Earth.SetAnimatedWater(value != 0); break;
        // Before the engine starts, the windows' sample count; later, OpenGL
        // windows keep the count they were made with and the stored setting
        // applies at the next start.
        case kLiveAntialiasing: m_Earth.SetAntialiasing(value); break;
        case kLiveDayNight: m_Earth.SetMaterialMode(value != 0 ? m_MaterialMode : 1); break;
        case kLiveMapType: m_Earth.SetMapType(static_cast<EarthMapType>(value)); break;
        default: break;  // ids above the table only refresh the toggles
    }
}

void CEarthWallpaperApplication::ApplyGraphicsQuality(bool highQuality, bool dayNight) {
    m_MaterialMode = m_bShaderModel4 ? (highQuality ? 3 : 2) : 1;
    m_Earth.SetGraphicsQuality(highQuality, dayNight ? m_MaterialMode : 1);
}

void CEarthWallpaperApplication::SetLensFlaresBrightness(float factor) {
    m_fLensFlaresBrightness = factor;
    m_Earth.SetLensFlaresBrightness(factor);
}

void CEarthWallpaperApplication::SetRotationSpeed(float speed) {
    m_fRotationSpeed = speed;
    m_Earth.SetRotationSpeed(speed);
}

int CEarthWallpaperApplication::StoredSetting(SettingId setting) { return GetSettingInt(SettingName(setting)); }

void CEarthWallpaperApplication::ApplyStoredSetting(SettingId setting) {
    ApplySetting(Setting(setting).liveId, StoredSetting(setting), SettingSource::Stored);
}
