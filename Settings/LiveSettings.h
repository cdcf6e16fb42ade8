// The live-settings message: while the settings dialog is open it sends every
// change a running engine program can take at once, one setting per message,
// to the engine's window. The protocol (ids, message, window class, value
// ranges) is desktop/LiveSettingsProtocol.h; the search for the engine's
// window and the channel the dialog posts through are here.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/LiveSettingsProtocol.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"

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
