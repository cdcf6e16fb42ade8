// The windows of the whole display, also those of other programs: a walk of
// the window tree that a search for another program's window reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

// One window met by the walk.
struct DesktopWindow {
    HWND window = 0;
    HWND parent = 0;        // 0 for a top-level window (a child of the root)
    std::string className;  // the class part of its WM_CLASS; empty when it has none
};

// Every window of the display: the top-level windows from the top of the
// stacking order down, each followed at once by all its descendants (its
// children from the top down, each again followed by its own). Windows that
// vanish during the walk are left out. Empty without a display.
std::vector<DesktopWindow> ListDesktopWindows();

// True while the window exists on the display, whichever program made it.
bool WindowExists(HWND window);

// The window's title as UTF-8 (its _NET_WM_NAME, else its WM_NAME; empty
// when it has none); nullopt when the window is gone.
std::optional<std::string> WindowTitle(HWND window);

// True while the window is shown: it and all its ancestors are mapped.
bool IsWindowViewable(HWND window);

}  // namespace platform
