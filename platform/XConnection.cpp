#include "platform/XConnection.h"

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
