#include "platform/Desktop.h"

#include <X11/Xatom.h>

#include "platform/XConnection.h"

namespace platform {
namespace {

bool IsDesktopType(::Display* display, ::Window window) {
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktopAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool desktop = false;
    const unsigned long errorsBefore = x11::ErrorCount();
    if (XGetWindowProperty(display, window, typeAtom, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (format == 32) {
            auto* values = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (values[i] == desktopAtom) desktop = true;
        }
        XFree(data);
    }
    return desktop && x11::ErrorCount() == errorsBefore;
}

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
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    HWND found = 0;
    if (XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 32) {
            auto* windows = reinterpret_cast<::Window*>(data);
            for (unsigned long i = 0; i < count && !found; ++i)
                if (!IsOurs(windows[i]) && IsDesktopType(display, windows[i])) found = windows[i];
        }
        XFree(data);
    }
    if (found) return found;

    // A desktop window that no window manager manages sits directly on the root.
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parentReturn, &children, &childCount)) {
        for (unsigned i = 0; i < childCount && !found; ++i)
            if (!IsOurs(children[i]) && IsDesktopType(display, children[i])) found = children[i];
        if (children) XFree(children);
    }
    return found ? found : static_cast<HWND>(root);
}

bool DesktopPlacementAvailable() { return x11::Connection() != nullptr; }

}  // namespace platform
