#include "platform/XConnection.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::x11 {
namespace {

std::atomic<unsigned long> g_Errors{0};

int ReportError(::Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %u.%u, resource 0x%lx)\n", text, event->request_code,
                 event->minor_code, event->resourceid);
    ++g_Errors;
    return 0;
}

}  // namespace

::Display* Connection() {
    static std::once_flag once;
    static ::Display* display = nullptr;
    std::call_once(once, [] {
        XInitThreads();
        display = XOpenDisplay(nullptr);
        if (display) XSetErrorHandler(ReportError);
    });
    return display;
}

unsigned long ErrorCount() { return g_Errors.load(); }

std::vector<unsigned long> ReadProperty(::Display* display, ::Window window, Atom property, Atom type,
                                        long maxItems) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs.
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

bool HasDesktopType(::Display* display, ::Window window) {
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktopAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    const unsigned long errorsBefore = ErrorCount();
    bool desktop = false;
    for (unsigned long item : ReadProperty(display, window, typeAtom, XA_ATOM, 16))
        if (item == desktopAtom) desktop = true;
    return desktop && ErrorCount() == errorsBefore;
}

void DesktopOrigin(int* x, int* y) {
    *x = 0;
    *y = 0;
    ::Display* display = Connection();
    if (!display) return;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (!monitors) return;
    int chosen = -1;
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary) chosen = i;
    if (chosen < 0 && count > 0) chosen = 0;
    if (chosen >= 0) {
        *x = monitors[chosen].x;
        *y = monitors[chosen].y;
    }
    XRRFreeMonitors(monitors);
}

}  // namespace platform::x11
