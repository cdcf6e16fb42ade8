#include "platform/Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/XConnection.h"

namespace platform {
namespace {

// Our own wallpaper windows carry the desktop type too, and so do those of
// another instance of the program (one that is closing as this one starts):
// neither is the desktop.
bool IsOurs(::Display* display, HWND window, const std::string& ownClass) {
    if (IsWindow(window)) return true;
    if (ownClass.empty()) return false;
    XClassHint hint{};
    if (!XGetClassHint(display, static_cast<::Window>(window), &hint)) return false;
    const bool same = hint.res_class && ownClass == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return same;
}

}  // namespace

HWND FindDesktopWindow(const std::string& ownClass) {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    const ::Window root = DefaultRootWindow(display);

    // The window manager's client list names the managed windows.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    HWND found = 0;
    for (unsigned long window : x11::ReadProperty(display, root, clientList, XA_WINDOW, 4096)) {
        if (!IsOurs(display, window, ownClass) && x11::HasDesktopType(display, window)) {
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
            if (!IsOurs(display, children[i], ownClass) && x11::HasDesktopType(display, children[i])) found = children[i];
        if (children) XFree(children);
    }
    return found ? found : static_cast<HWND>(root);
}

bool DesktopPlacementAvailable() { return x11::Connection() != nullptr; }

}  // namespace platform
