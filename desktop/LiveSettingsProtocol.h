// The live-settings protocol between the settings dialog and a running engine
// program: while the dialog is open it posts the registered message
// "ChangeWallpaperSettingsOrbisle" to the engine's window (class
// "Direct3D Window"), one setting per message: the id in wParam, the new
// value in lParam. Both programs include this header.
#pragma once

// The registered message's name.
inline constexpr char kLiveSettingsMessageName[] = "ChangeWallpaperSettingsOrbisle";

// The class of the engine program's windows.
inline constexpr char kEngineWindowClassName[] = "Direct3D Window";

enum LiveSettingId : unsigned {
    kLiveThemeByIndex = 0,
    kLiveGeoNames = 1,
    kLiveClouds = 2,
    kLiveEarthGrid = 3,
    kLiveCurrents = 4,
    kLivePlanes = 5,
    kLiveObjectTypes = 6,
    kLiveLensFlares = 7,
    kLiveWeather = 8,
    kLiveLensFlaresBrightness = 9,
    kLiveFontScaling = 10,
    kLiveUseCelsius = 11,
    kLiveRotationSpeed = 12,
    kLiveHighQualityGraphics = 13,
    kLiveMusicVolume = 14,
    kLiveMusicOnOff = 15,
    kLiveHighQualityTextures = 16,
    kLiveAnimatedWater = 17,
    kLiveAntialiasing = 18,
    kLiveDayNight = 19,
    kLiveMapType = 20,
    kLiveLastSetting = kLiveMapType,
};

// The themes the theme setting selects, by their index.
inline constexpr const char* kLiveThemeNames[] = {"Orbisle", "Calvane", "Lumbrae", "Tovrin", "Quessa", "Harrowin"};

// The map types the map-type setting carries: none (0) to languages (4).
inline constexpr int kLiveMapTypeFirst = 0;
inline constexpr int kLiveMapTypeLast = 4;

// What each id is, its name for "/live", its values and the stored setting
// behind it: the table of desktop/SaverSettings.h.
