// The live-settings message: while the settings dialog is open it sends every
// change a running engine program can take at once, one setting per message,
// to the engine's window. This header is what both sides share; the search
// for the engine's window and the channel the dialog posts through are here too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Window.h"
#include "platform/WindowTree.h"

// The registered message's name; the same in both programs.
inline constexpr char kLiveSettingsMessageName[] = "ChangeWallpaperSettingsOrbisle";

// The class of the engine program's windows.
inline constexpr char kEngineWindowClassName[] = "Direct3D Window";

// The setting a live-settings message carries (its wParam); the value (lParam)
// is a 32-bit integer, the raw state of the dialog's control.
enum class LiveSettingId : std::int32_t {
    Theme = 0,                 // never sent by the dialog
    GeoNames = 1,              // 1 set, 0 clear
    Clouds = 2,
    EarthGrid = 3,
    Currents = 4,
    Planes = 5,                // never sent by the dialog
    ObjectTypes = 6,           // never sent by the dialog
    LensFlares = 7,
    Weather = 8,               // never sent by the dialog
    LensFlaresBrightness = 9,  // trackbar position 0-100
    FontScaling = 10,          // trackbar position 0-100
    UseCelsius = 11,           // never sent by the dialog
    RotationSpeed = 12,        // trackbar position 0-100
    HighQualityGraphics = 13,
    MusicVolumePercentage = 14,  // trackbar position 0-100
    MusicEnabled = 15,           // the inverse of "DisableMusic"
    HighQualityTextures = 16,
    AnimatedWater = 17,
    Antialiasing = 18,  // the sample count, 0 when off
    DayNightEnabled = 19,
    MapType = 20,  // 1 physical, 4 languages
};

// How the dialog reaches a running engine: the display's windows, whether a
// window still exists, and the post of one message. Tests hand in their own.
class LiveUpdateChannel {
public:
    virtual ~LiveUpdateChannel() = default;
    // The display's windows in the order of platform::ListDesktopWindows.
    virtual std::vector<platform::DesktopWindow> ListWindows() = 0;
    virtual bool IsWindow(platform::HWND window) = 0;
    // Queues the message for the window and returns at once.
    virtual bool PostMessage(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam) = 0;
};

// The channel over the X display.
LiveUpdateChannel& DisplayLiveUpdateChannel();

// Searches the desktop's windows for the engine's window. The first three
// values are the program manager, the desktop view and its icon list, which
// only steer the search; such windows never occur on X, so they stay 0 there.
// The engine window is set to the last engine window the search met, and
// kept as it came when none was met.
void FindEngineWindow(const std::vector<platform::DesktopWindow>& windows, platform::HWND& programManager,
                      platform::HWND& desktopView, platform::HWND& iconList, platform::HWND& engineWindow);
// The same over the display's windows as they are now.
void FindEngineWindow(platform::HWND& programManager, platform::HWND& desktopView, platform::HWND& iconList,
                      platform::HWND& engineWindow);
