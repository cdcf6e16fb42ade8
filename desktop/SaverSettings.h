// The one table of the saver's settings: one row per setting with its name in
// the settings store, its name for "orbisle3d-scr /live" and its live id, the
// values it takes, its default and the settings dialog's control that holds
// it. The engine program, the settings dialog and the "/live" command all
// take their settings' names, values and defaults from here.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "desktop/LiveSettingsProtocol.h"

// The settings, in the table's order. The first ones, up to MapType, have a
// default and are written in this order.
enum class SettingId : unsigned {
    HighQualityTextures,
    EnableMultiMonitorMode,
    ShowBlackScreens,
    ShowFPS,
    DisableOnMouseActivate,
    MusicVolumePercentage,
    DisableMusic,
    MonitorAspectRatio,
    UseDesktopRes,
    UsePlaylist,
    HighQualityGraphics,
    AnimatedWater,
    DayNightEnabled,
    CameraLockEnabled,
    GeoNames,
    Currents,
    Clouds,
    EarthGrid,
    FontScaling,
    Antialiasing,
    ShufflePlayList,
    RotationSpeed,
    LensFlares,
    LensFlaresBrightness,
    MapType,
    // No default: kept as stored.
    UseCelsius,
    CurMonitor,
    Language,
    PlayList,
    // Only live: a running engine takes them, nothing stores them.
    Theme,
    Planes,
    ObjectTypes,
    Weather,
};

// The values a setting takes.
enum class SettingValues {
    Switch,  // 0 off, anything else on; "/live" takes 0 or 1
    Range,   // first to last; the live message refuses others, and a stored one gives way to the default
    Theme,   // an index into kLiveThemeNames ("/live" also takes the theme's name)
    Any,     // whatever the program that writes it stores
};

// Where a default comes from.
enum class SettingDefault {
    Fixed,              // the row's value, in both programs
    EngineOnly,         // the row's value, in the engine program only (the dialog has no control for it)
    MachineTextures,    // worked out for the machine by each program
    MachineGraphics,
    MachineAntialiasing,
    None,               // no default: kept as stored
};

// How the settings dialog's control holds the setting.
enum class SettingControl {
    None,
    Check,          // set box = 1
    InvertedCheck,  // set box = 0 (stored 1 when the box is clear)
    Trackbar,       // the position, 0..100
    Antialiasing,   // box and list: the selected sample count, or 0
    MapType,        // the radio pair: 1 physical, 4 languages
    MonitorList,    // the monitor list and its box, which the dialog's base keeps
};

// The settings dialog's controls that hold a setting (dialog template 2003).
inline constexpr int IDC_MONITOR_LIST = 1002;
inline constexpr int IDC_BLACK_SCREENS = 1013;
inline constexpr int IDC_EXIT_ON_MOUSE_MOVE = 1023;
inline constexpr int IDC_HIGH_QUALITY_GRAPHICS = 1030;
inline constexpr int IDC_HIGH_RES_TEXTURES = 1031;
inline constexpr int IDC_ENABLE_MUSIC = 1032;
inline constexpr int IDC_WATER_ANIMATION = 1033;
inline constexpr int IDC_MUSIC_VOLUME = 1044;
inline constexpr int IDC_DAY_NIGHT = 1058;
inline constexpr int IDC_FONT_SCALE = 1062;
inline constexpr int IDC_ROTATION_SPEED = 1064;
inline constexpr int IDC_ANTIALIASING = 1068;
inline constexpr int IDC_GEO_NAMES = 1071;
inline constexpr int IDC_CLOUDS = 1072;
inline constexpr int IDC_EARTH_GRID = 1073;
inline constexpr int IDC_PLAY_MY_MUSIC = 1078;
inline constexpr int IDC_CURRENTS = 1085;
inline constexpr int IDC_BRIGHTNESS = 1088;
inline constexpr int IDC_LENS_FLARES = 1089;
inline constexpr int IDC_PHYSICAL_MAP = 1094;

// A setting without a live id.
inline constexpr unsigned kNoLiveId = ~0u;

struct SettingRow {
    SettingId id;
    // The name in the settings store; null for a setting only a running engine takes.
    const wchar_t* stored;
    // The name "orbisle3d-scr /live" takes; null when a running engine does not take it.
    const char* live;
    unsigned liveId;
    SettingValues values;
    int first, last;
    SettingDefault defaultFrom;
    int byDefault;
    SettingControl control;
    int controlId;  // 0: none
};

inline constexpr SettingRow kSettings[] = {
    // clang-format off
    // id                                 stored                    live                    live id                    values                 range                    default                              control
    {SettingId::HighQualityTextures,    L"HighQualityTextures",    "HighQualityTextures",  kLiveHighQualityTextures,  SettingValues::Switch, 0, 1,                    SettingDefault::MachineTextures, 0,     SettingControl::Check,         IDC_HIGH_RES_TEXTURES},
    {SettingId::EnableMultiMonitorMode, L"EnableMultiMonitorMode", nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::MonitorList,   IDC_MONITOR_LIST},
    {SettingId::ShowBlackScreens,       L"ShowBlackScreens",       nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::MonitorList,   IDC_BLACK_SCREENS},
    {SettingId::ShowFPS,                L"ShowFPS",                nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 0,               SettingControl::None,          0},
    {SettingId::DisableOnMouseActivate, L"DisableOnMouseActivate", nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::InvertedCheck, IDC_EXIT_ON_MOUSE_MOVE},
    {SettingId::MusicVolumePercentage,  L"MusicVolumePercentage",  "MusicVolumePercentage", kLiveMusicVolume,         SettingValues::Range,  0, 100,                  SettingDefault::Fixed, 100,             SettingControl::Trackbar,      IDC_MUSIC_VOLUME},
    // Live, the box's state: music on.
    {SettingId::DisableMusic,           L"DisableMusic",           "music",                kLiveMusicOnOff,           SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 0,               SettingControl::InvertedCheck, IDC_ENABLE_MUSIC},
    {SettingId::MonitorAspectRatio,     L"MonitorAspectRatio",     nullptr,                kNoLiveId,                 SettingValues::Any,    0, 4,                    SettingDefault::Fixed, 4,               SettingControl::None,          0},
    // Also per monitor: the name followed by the monitor's number.
    {SettingId::UseDesktopRes,          L"UseDesktopRes",          nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::MonitorList,   0},
    {SettingId::UsePlaylist,            L"UsePlaylist",            nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 0,               SettingControl::Check,         IDC_PLAY_MY_MUSIC},
    {SettingId::HighQualityGraphics,    L"HighQualityGraphics",    "HighQualityGraphics",  kLiveHighQualityGraphics,  SettingValues::Switch, 0, 1,                    SettingDefault::MachineGraphics, 0,     SettingControl::Check,         IDC_HIGH_QUALITY_GRAPHICS},
    {SettingId::AnimatedWater,          L"AnimatedWater",          "AnimatedWater",        kLiveAnimatedWater,        SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_WATER_ANIMATION},
    {SettingId::DayNightEnabled,        L"DayNightEnabled",        "DayNightEnabled",      kLiveDayNight,             SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_DAY_NIGHT},
    {SettingId::CameraLockEnabled,      L"CameraLockEnabled",      nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::EngineOnly, 1,          SettingControl::None,          0},
    {SettingId::GeoNames,               L"GeoNames",               "GeoNames",             kLiveGeoNames,             SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_GEO_NAMES},
    {SettingId::Currents,               L"Currents",               "Currents",             kLiveCurrents,             SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_CURRENTS},
    {SettingId::Clouds,                 L"Clouds",                 "Clouds",               kLiveClouds,               SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_CLOUDS},
    {SettingId::EarthGrid,              L"EarthGrid",              "EarthGrid",            kLiveEarthGrid,            SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_EARTH_GRID},
    {SettingId::FontScaling,            L"FontScaling",            "FontScaling",          kLiveFontScaling,          SettingValues::Range,  0, 100,                  SettingDefault::Fixed, 50,              SettingControl::Trackbar,      IDC_FONT_SCALE},
    {SettingId::Antialiasing,           L"Antialiasing",           "Antialiasing",         kLiveAntialiasing,         SettingValues::Range,  0, 16,                   SettingDefault::MachineAntialiasing, 0, SettingControl::Antialiasing,  IDC_ANTIALIASING},
    // The playlist dialog's "Shuffle".
    {SettingId::ShufflePlayList,        L"ShufflePlayList",        nullptr,                kNoLiveId,                 SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::None,          0},
    {SettingId::RotationSpeed,          L"RotationSpeed",          "RotationSpeed",        kLiveRotationSpeed,        SettingValues::Range,  0, 100,                  SettingDefault::Fixed, 50,              SettingControl::Trackbar,      IDC_ROTATION_SPEED},
    {SettingId::LensFlares,             L"LensFlares",             "LensFlares",           kLiveLensFlares,           SettingValues::Switch, 0, 1,                    SettingDefault::Fixed, 1,               SettingControl::Check,         IDC_LENS_FLARES},
    {SettingId::LensFlaresBrightness,   L"LensFlaresBrightness",   "LensFlaresBrightness", kLiveLensFlaresBrightness, SettingValues::Range,  0, 100,                  SettingDefault::Fixed, 50,              SettingControl::Trackbar,      IDC_BRIGHTNESS},
    {SettingId::MapType,                L"MapType",                "MapType",              kLiveMapType,              SettingValues::Range,  kLiveMapTypeFirst, kLiveMapTypeLast, SettingDefault::Fixed, 1,      SettingControl::MapType,       IDC_PHYSICAL_MAP},
    // Stored: Celsius whenever not 0; live, only 1 is Celsius.
    {SettingId::UseCelsius,             L"UseCelsius",             "UseCelsius",           kLiveUseCelsius,           SettingValues::Switch, 0, 1,                    SettingDefault::None, 0,                SettingControl::None,          0},
    {SettingId::CurMonitor,             L"CurMonitor",             nullptr,                kNoLiveId,                 SettingValues::Any,    0, 0,                    SettingDefault::None, 0,                SettingControl::MonitorList,   IDC_MONITOR_LIST},
    // Text values of the settings key: the interface language ("de", "fr",
    // "ru"; any other is English) and the playlist the playlist dialog writes.
    {SettingId::Language,               L"Language",               nullptr,                kNoLiveId,                 SettingValues::Any,    0, 0,                    SettingDefault::None, 0,                SettingControl::None,          0},
    {SettingId::PlayList,               L"PlayList",               nullptr,                kNoLiveId,                 SettingValues::Any,    0, 0,                    SettingDefault::None, 0,                SettingControl::None,          0},
    {SettingId::Theme,                  nullptr,                   "theme",                kLiveThemeByIndex,         SettingValues::Theme,  0, static_cast<int>(std::size(kLiveThemeNames)) - 1, SettingDefault::None, 0, SettingControl::None, 0},
    {SettingId::Planes,                 nullptr,                   "planes",               kLivePlanes,               SettingValues::Switch, 0, 1,                    SettingDefault::None, 0,                SettingControl::None,          0},
    {SettingId::ObjectTypes,            nullptr,                   "objecttypes",          kLiveObjectTypes,          SettingValues::Switch, 0, 1,                    SettingDefault::None, 0,                SettingControl::None,          0},
    {SettingId::Weather,                nullptr,                   "weather",              kLiveWeather,              SettingValues::Switch, 0, 1,                    SettingDefault::None, 0,                SettingControl::None,          0},
    // clang-format on
};

// The row of a setting.
constexpr const SettingRow& Setting(SettingId id) { return kSettings[static_cast<std::size_t>(id)]; }
// Its name in the settings store.
constexpr const wchar_t* SettingName(SettingId id) { return Setting(id).stored; }

constexpr bool RowsFollowTheIds() {
    for (std::size_t i = 0; i < std::size(kSettings); ++i)
        if (static_cast<std::size_t>(kSettings[i].id) != i) return false;
    return true;
}
static_assert(RowsFollowTheIds(), "one row per setting, in the order of SettingId");

// The row of a live id; null for an id no setting has.
constexpr const SettingRow* FindLiveSetting(unsigned liveId) {
    for (const SettingRow& row : kSettings)
        if (row.live && row.liveId == liveId) return &row;
    return nullptr;
}

constexpr bool EveryLiveIdHasOneRow() {
    for (unsigned id = 0; id <= kLiveLastSetting; ++id) {
        int rows = 0;
        for (const SettingRow& row : kSettings) rows += row.live && row.liveId == id ? 1 : 0;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(EveryLiveIdHasOneRow(), "every live id is one setting's");

// The values a live setting takes. Switches take any integer (0 is off); the
// others are refused outside their range, since the message can come from
// any program on the display.
constexpr bool IsLiveSettingValueAccepted(unsigned id, int value) {
    const SettingRow* row = FindLiveSetting(id);
    if (!row || row->values != SettingValues::Range) return true;
    return value >= row->first && value <= row->last;
}
