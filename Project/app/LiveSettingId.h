// The numbered settings that the settings dialog changes in the running
// engine program: the id travels in wParam of the registered message
// "ChangeWallpaperSettingsOrbisle", the new value in lParam.
#pragma once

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
