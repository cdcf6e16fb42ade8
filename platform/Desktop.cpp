#include "platform/Desktop.h"

#include <X11/Xatom.h>

#include "platform/XConnection.h"

namespace platform {
namespace {

// Our own wallpaper windows carry the desktop type too; they are not the
// desktop.
bool IsOurs(HWND window) { return IsWindow(window); }

}  // namespace

HWND FindDesktopWindow() {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    const ::Window root = DefaultRootWindow(display);

    // The window manager's client list names the managed windows.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    HWND found = 0;
    for (unsigned long window : x11::ReadProperty(display, root, clientList, XA_WINDOW, 4096)) {
        if (!IsOurs(window) && x11::HasDesktopType(display, window)) {
            found = window;
            break;
        }
    }
    if (found) return found;

    // A desktop window that no window manager manages sits directly on the root.
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parentReturn, &children, &childCount)) {
        for (unsigned i = 0; i < childCount && !found; ++i)
            if (!IsOurs(children[i]) && x11::HasDesktopType(display, children[i])) found = children[i];
        if (children) XFree(children);
    }
    return found ? found : static_cast<HWND>(root);
}

bool DesktopPlacementAvailable() { return x11::Connection() != nullptr; }

}  // namespace platform
