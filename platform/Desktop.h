// Placement of a window on the desktop, below everything else.
#pragma once

#include <string>

#include "platform/Window.h"

namespace platform {

// The window a wallpaper window becomes a child of: the desktop window (one
// with the type _NET_WM_WINDOW_TYPE_DESKTOP) where the desktop has one, else
// the root window. 0 without a display connection. Windows of the class
// ownClass are passed over: they are another instance's wallpaper, which
// carries the desktop type too and goes when that instance ends.
HWND FindDesktopWindow(const std::string& ownClass = {});

// True when a window can be placed on the desktop this way, which holds
// whenever the display is open: X needs no compositing manager for it.
bool DesktopPlacementAvailable();

}  // namespace platform
