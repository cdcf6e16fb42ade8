#include "platform/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Log.h"
#include "platform/NamedEvent.h"
#include "platform/Window.h"
#include "platform/XConnectionReader.h"

namespace platform {

void ExitForLostDisplay() {
    // Whichever thread or connection sees the end first writes the line; one
    // that comes meanwhile waits for it rather than end the process under it.
    static std::mutex ending;
    static bool written = false;
    std::lock_guard<std::mutex> lock(ending);
    if (!written) {
        written = true;
        const char* name = std::getenv("DISPLAY");
        LogMessage(std::string("X display ") + (name ? name : "") + " went away: the program ends");
    }
    // What other programs would find left behind.
    NamedEvent::RemoveCreatedNames();
    // Nothing that a normal end runs may run now: it would talk to the
    // display again, from this thread and from others at once.
    _exit(1);
}

}  // namespace platform

namespace platform::x11 {
namespace {

std::atomic<unsigned long> g_Errors{0};

// The shared and the event connection once opened, and whether one of them
// has ended.
std::atomic<::Display*> g_Shared{nullptr};
std::atomic<::Display*> g_Events{nullptr};
std::atomic<bool> g_SharedLost{false};
// The event connection's reader: made before the connections are published
// above (so a thread that met one of them sees it) and never destroyed, as
// Xlib may meet a connection's end on any thread up to the process's last
// moment. Its thread is stopped before the process ends (Window.cpp).
ConnectionReader* g_Reader = nullptr;

// The connections whose end the platform layer survives. Guarded by
// g_AdoptedMutex, which is never held around a request.
std::mutex g_AdoptedMutex;
std::vector<::Display*>& Adopted() {
    static std::vector<::Display*> displays;
    return displays;
}

bool IsAdopted(::Display* display) {
    std::lock_guard<std::mutex> lock(g_AdoptedMutex);
    const auto& displays = Adopted();
    return std::find(displays.begin(), displays.end(), display) != displays.end();
}

// Xlib calls this first when a connection ends, on the thread that met the end.
int ConnectionEnded(::Display* display) {
    if (!IsAdopted(display)) ExitForLostDisplay();
    if ((display == g_Shared.load() || display == g_Events.load()) && !g_SharedLost.exchange(true))
        g_Reader->ConnectionEnded();
    return 0;
}

// ... and this next, on an adopted connection: returning keeps the process.
void SurviveEnd(::Display*, void*) {}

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
        ::Display* shared = XOpenDisplay(nullptr);
        if (!shared) return;
        // Both or neither: a window needs the one, its requests the other.
        ::Display* events = XOpenDisplay(DisplayString(shared));
        if (!events) {
            XCloseDisplay(shared);
            return;
        }
        XSetEventQueueOwner(events, XCBOwnsEventQueue);
        XSetErrorHandler(ReportError);
        g_Reader = new ConnectionReader(events, shared, DecodeWindowMessage);
        g_Shared = shared;
        g_Events = events;
        AdoptConnection(shared);
        AdoptConnection(events);
        InstallConnectionEndHandler();
        display = shared;
    });
    return display;
}

::Display* EventConnection() { return Connection() ? g_Events.load() : nullptr; }

bool ConnectionLost() { return g_SharedLost.load(); }

ConnectionReader* Reader() { return Connection() ? g_Reader : nullptr; }

void AdoptConnection(::Display* display) {
    if (!display) return;
    XSetIOErrorExitHandler(display, SurviveEnd, nullptr);
    std::lock_guard<std::mutex> lock(g_AdoptedMutex);
    Adopted().push_back(display);
}

void ForgetConnection(::Display* display) {
    std::lock_guard<std::mutex> lock(g_AdoptedMutex);
    std::erase(Adopted(), display);
}

void InstallConnectionEndHandler() { XSetIOErrorHandler(ConnectionEnded); }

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
