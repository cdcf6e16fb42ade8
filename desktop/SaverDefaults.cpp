#include "desktop/SaverDefaults.h"

#include <string>

void SetSaverDefaults(Node& settings, const SaverMachineDefaults& machine, SaverDefaultsFor program) {
    const bool engine = program == SaverDefaultsFor::EngineProgram;
    const struct {
        const wchar_t* name;
        int value;
        bool written;
    } defaults[] = {
        {L"HighQualityTextures", machine.highQualityTextures, true},
        {L"EnableMultiMonitorMode", 1, true},
        {L"ShowBlackScreens", 1, true},
        {L"ShowFPS", 0, true},
        {L"DisableOnMouseActivate", 1, true},
        {L"MusicVolumePercentage", 100, true},
        {L"DisableMusic", 0, true},
        {L"MonitorAspectRatio", 4, true},
        {L"UseDesktopRes", 1, true},
        {L"UsePlaylist", 0, true},
        {L"HighQualityGraphics", machine.highQualityGraphics, true},
        {L"AnimatedWater", 1, true},
        {L"DayNightEnabled", 1, true},
        {L"CameraLockEnabled", 1, engine},
        {L"GeoNames", 1, true},
        {L"Currents", 1, true},
        {L"Clouds", 1, true},
        {L"EarthGrid", 1, true},
        {L"FontScaling", 50, true},
        {L"Antialiasing", machine.antialiasing, true},
        {L"ShufflePlayList", 1, true},
        {L"RotationSpeed", 50, true},
        {L"LensFlares", 1, true},
        {L"LensFlaresBrightness", 50, true},
        {L"MapType", 1, true},
    };
    for (const auto& setting : defaults)
        if (setting.written) settings.GetValue(std::wstring(setting.name)) = Node::Value(setting.value);
}
