// The process's X display connection, shared by the platform layer's X code.
// Private to platform/: nothing outside it includes this header.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace platform::x11 {

// The connection, opened on first use from $DISPLAY; nullptr when it cannot be
// opened. X protocol errors are reported to stderr and do not end the process.
::Display* Connection();

// Root-window position of the desktop origin (the primary monitor's top-left
// corner); (0, 0) when there is no monitor information.
void DesktopOrigin(int* x, int* y);

// Number of protocol errors seen so far; lets a caller tell whether a request
// it just made (and synchronised) failed.
unsigned long ErrorCount();

// The items of a 32-bit property of a window (atoms, windows, cardinals), at
// most maxItems; empty when the window has no such property or it cannot be read.
std::vector<unsigned long> ReadProperty(::Display* display, ::Window window, Atom property, Atom type,
                                        long maxItems);

// True when the window's _NET_WM_WINDOW_TYPE lists _NET_WM_WINDOW_TYPE_DESKTOP
// (false also when the window is gone).
bool HasDesktopType(::Display* display, ::Window window);

}  // namespace platform::x11
