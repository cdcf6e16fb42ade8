#include "platform/Window.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Display.h"
#include "platform/Log.h"
#include "platform/Utf8.h"
#include "platform/XConnection.h"
#include "platform/XConnectionReader.h"

namespace platform {
namespace {

struct WindowRecord {
    std::string className;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = 0;  // 0: top-level
    Colormap colormap = 0;
    bool desktopChild = false;
    bool topmost = false;
    bool mapped = false;
    Cursor blankCursor = 0;
    int width = 0, height = 0;
    // Another program's window taken by AdoptWindow.
    bool adopted = false;
};

struct Atoms {
    Atom protocols = 0, deleteWindow = 0, message = 0, netWmName = 0, utf8 = 0, netWmState = 0, stateAbove = 0,
         stateBelow = 0, stateSkipTaskbar = 0, stateSkipPager = 0, windowType = 0, typeDesktop = 0;
};

std::map<std::string, WNDPROC>& Classes() {
    static std::map<std::string, WNDPROC> classes;
    return classes;
}
std::map<HWND, WindowRecord>& Windows() {
    static std::map<HWND, WindowRecord> windows;
    return windows;
}
// Guards changes of the window table against PostMessage from other threads;
// the owning thread itself reads the table without it.
std::mutex g_WindowsMutex;
// The window that holds the pointer grab of SetCapture.
HWND g_CaptureWindow = 0;

// Whether a window is one of ours (made or adopted), from any thread.
bool IsOursLocked(HWND window) {
    std::lock_guard<std::mutex> lock(g_WindowsMutex);
    return Windows().count(window) != 0;
}

// The reader of the connection (platform/XConnectionReader.h): it holds the
// message queue and the inbox, made with the connection, and lives as long
// as the process; its thread runs while this process has windows.
x11::ConnectionReader& Reader();
// Null without a connection.
x11::ConnectionReader* ReaderIfConnected();

bool g_QuitPosted = false;
int g_QuitCode = 0;
std::array<bool, 256> g_KeyDown{};
bool g_AppActive = false;

const Atoms& GetAtoms(::Display* display) {
    // Initialised once, whichever thread asks first.
    static const Atoms atoms = [display] {
        Atoms a;
        a.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        a.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        a.message = XInternAtom(display, "_ORBISLE_WINDOW_MESSAGE", False);
        a.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
        a.utf8 = XInternAtom(display, "UTF8_STRING", False);
        a.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
        a.stateAbove = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
        a.stateBelow = XInternAtom(display, "_NET_WM_STATE_BELOW", False);
        a.stateSkipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        a.stateSkipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);
        a.windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        a.typeDesktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        return a;
    }();
    return atoms;
}

WindowRecord* Find(HWND window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : &it->second;
}

// Windows virtual-key code of a key symbol; 0 when it has none.
int VirtualKeyOf(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z) return static_cast<int>('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z) return static_cast<int>('A' + (symbol - XK_A));
    if (symbol >= XK_0 && symbol <= XK_9) return static_cast<int>('0' + (symbol - XK_0));
    if (symbol >= XK_F1 && symbol <= XK_F24) return static_cast<int>(0x70 + (symbol - XK_F1));
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return static_cast<int>(0x60 + (symbol - XK_KP_0));
    switch (symbol) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior: case XK_KP_Prior: return 0x21;
    case XK_Next: case XK_KP_Next: return 0x22;
    case XK_End: case XK_KP_End: return 0x23;
    case XK_Home: case XK_KP_Home: return 0x24;
    case XK_Left: case XK_KP_Left: return 0x25;
    case XK_Up: case XK_KP_Up: return 0x26;
    case XK_Right: case XK_KP_Right: return 0x27;
    case XK_Down: case XK_KP_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: case XK_KP_Insert: return 0x2D;
    case XK_Delete: case XK_KP_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0;
    }
}

// The side-specific code tracked beside the generic one.
int SideKeyOf(KeySym symbol) {
    switch (symbol) {
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R: case XK_Meta_R: return VK_RMENU;
    default: return 0;
    }
}

WPARAM MouseFlags(unsigned state) {
    WPARAM flags = 0;
    if (state & Button1Mask) flags |= MK_LBUTTON;
    if (state & Button2Mask) flags |= MK_MBUTTON;
    if (state & Button3Mask) flags |= MK_RBUTTON;
    if (state & ShiftMask) flags |= MK_SHIFT;
    if (state & ControlMask) flags |= MK_CONTROL;
    return flags;
}

void Push(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Reader().Push(MSG{window, message, wParam, lParam});
}

bool FocusIsOurs(::Display* display) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return Find(static_cast<HWND>(focus)) != nullptr;
}

// The events a connection asked for of a window (none when it is gone).
long EventMaskOf(::Display* display, ::Window window) {
    XWindowAttributes attributes{};
    const unsigned long errorsBefore = x11::ErrorCount();
    if (!XGetWindowAttributes(display, window, &attributes) || x11::ErrorCount() != errorsBefore) return 0;
    return attributes.your_event_mask;
}

// A ClientMessage that another client (or this one) posted: the id must be a
// message id and not one that only the queue itself may produce or that
// carries an address.
bool AcceptPosted(long id) {
    return id > static_cast<long>(WM_NULL) && id <= static_cast<long>(WM_REGISTERED_LAST) &&
           id != static_cast<long>(WM_QUIT) && id != static_cast<long>(WM_POWERBROADCAST);
}

// Children of ours that keep their parent's size, by parent.
std::multimap<HWND, HWND>& Followers() {
    static std::multimap<HWND, HWND> followers;
    return followers;
}

// A parent that our children follow changed size: so do they.
void ResizeFollowers(::Display* display, HWND parent, int width, int height) {
    auto [first, last] = Followers().equal_range(parent);
    for (auto it = first; it != last; ++it)
        if (Find(it->second) && width > 0 && height > 0)
            XResizeWindow(display, static_cast<::Window>(it->second), static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
}

// The one teardown of a window record: the window leaves the table with its
// followers and its queued messages; the capture, the colour
// map and the blank cursor go with it. The X window itself is destroyed only
// when it is ours and X has not destroyed it already.
void ForgetWindow(::Display* display, HWND window, bool destroyXWindow) {
    WindowRecord* record = Find(window);
    if (!record) return;
    const Colormap colormap = record->colormap;
    const Cursor cursor = record->blankCursor;
    // X ends a grab with its window; the record of it goes too.
    if (g_CaptureWindow == window) g_CaptureWindow = 0;
    bool none = false;
    {
        std::lock_guard<std::mutex> lock(g_WindowsMutex);
        Windows().erase(window);
        none = Windows().empty();
    }
    for (auto it = Followers().begin(); it != Followers().end();)
        it = it->second == window || it->first == window ? Followers().erase(it) : std::next(it);
    Reader().EraseWindow(window);
    if (destroyXWindow) XDestroyWindow(display, static_cast<::Window>(window));
    if (colormap) XFreeColormap(display, colormap);
    if (cursor) XFreeCursor(display, cursor);
    // No window left: nothing to read for.
    if (none) Reader().Stop();
}

// X destroyed a window of ours (its parent went): it gets WM_DESTROY as if
// DestroyWindow had been called, and leaves the table.
void Destroyed(::Display* display, HWND window) {
    WindowRecord* record = Find(window);
    if (!record) return;
    if (record->procedure) record->procedure(window, WM_DESTROY, 0, 0);
    ForgetWindow(display, window, false);
}

// Whether the next event waiting in the inbox is the press that X sends with
// a key's release when the key repeats.
bool RepeatPressFollows(const XEvent& release) {
    XEvent next;
    if (!Reader().PeekEvent(&next)) return false;
    return next.type == KeyPress && next.xkey.time == release.xkey.time && next.xkey.keycode == release.xkey.keycode;
}

// Turns an X event of the inbox into the messages it stands for. Posted
// messages do not come here: they were queued as they were read.
void Translate(::Display* display, XEvent& event) {
    const HWND window = static_cast<HWND>(event.xany.window);
    if (event.type == ConfigureNotify && Followers().count(window))
        ResizeFollowers(display, window, event.xconfigure.width, event.xconfigure.height);
    if (event.type == DestroyNotify) {
        if (event.xdestroywindow.window == event.xdestroywindow.event) Destroyed(display, window);
        return;
    }
    WindowRecord* record = Find(window);
    if (!record) return;
    const Atoms& atoms = GetAtoms(display);
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        const bool down = event.type == KeyPress;
        KeySym symbol = XLookupKeysym(&event.xkey, 0);
        const int key = VirtualKeyOf(symbol);
        if (key == 0) return;
        const bool wasDown = g_KeyDown[key];
        // Auto-repeat shows as release + press with the same time stamp: keep
        // only the press, as a repeat.
        if (!down && RepeatPressFollows(event)) return;
        g_KeyDown[key] = down;
        if (int side = SideKeyOf(symbol)) g_KeyDown[side] = down;
        const bool alt = (event.xkey.state & Mod1Mask) || key == VK_MENU || key == 0x79 /* F10 */;
        const UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        std::uint32_t flags = 1u | ((static_cast<std::uint32_t>(event.xkey.keycode > 8 ? event.xkey.keycode - 8 : 0) &
                                     0xFFu)
                                    << 16);
        if (down && wasDown) flags |= 1u << 30;
        if (!down) flags |= (1u << 30) | (1u << 31);
        Push(window, message, static_cast<WPARAM>(key), static_cast<LPARAM>(static_cast<std::int32_t>(flags)));
        return;
    }
    case ButtonPress:
    case ButtonRelease: {
        const bool down = event.type == ButtonPress;
        const LPARAM position = MakeLParam(event.xbutton.x, event.xbutton.y);
        WPARAM flags = MouseFlags(event.xbutton.state);
        UINT message = 0;
        switch (event.xbutton.button) {
        case Button1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; flags = down ? flags | MK_LBUTTON : flags & ~MK_LBUTTON; break;
        case Button2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; flags = down ? flags | MK_MBUTTON : flags & ~MK_MBUTTON; break;
        case Button3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; flags = down ? flags | MK_RBUTTON : flags & ~MK_RBUTTON; break;
        case Button4:
        case Button5:
            if (!down) return;
            {
                const int delta = event.xbutton.button == Button4 ? 120 : -120;
                Push(window, WM_MOUSEWHEEL,
                     (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | (flags & 0xFFFF),
                     MakeLParam(event.xbutton.x_root, event.xbutton.y_root));
            }
            return;
        default: return;
        }
        Push(window, message, flags, position);
        return;
    }
    case MotionNotify:
        Push(window, WM_MOUSEMOVE, MouseFlags(event.xmotion.state), MakeLParam(event.xmotion.x, event.xmotion.y));
        return;
    case EnterNotify:
        Push(window, WM_SETCURSOR, static_cast<WPARAM>(window), MakeLParam(1 /* client area */, WM_MOUSEMOVE));
        return;
    case Expose:
        if (event.xexpose.count == 0) Push(window, WM_PAINT, 0, 0);
        return;
    case FocusIn:
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
        if (!g_AppActive) {
            g_AppActive = true;
            Push(window, WM_ACTIVATEAPP, 1, 0);
        }
        Push(window, WM_ACTIVATE, WA_ACTIVE, 0);
        Push(window, WM_SETFOCUS, 0, 0);
        return;
    case FocusOut:
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
        Push(window, WM_ACTIVATE, WA_INACTIVE, 0);
        Push(window, WM_KILLFOCUS, 0, 0);
        if (g_AppActive && !FocusIsOurs(display)) {
            g_AppActive = false;
            Push(window, WM_ACTIVATEAPP, 0, 0);
        }
        return;
    case MapNotify:
        record->mapped = true;
        if (record->topmost && !FocusIsOurs(display)) XSetInputFocus(display, event.xmap.window, RevertToParent, CurrentTime);
        return;
    case UnmapNotify:
        record->mapped = false;
        return;
    case ConfigureNotify:
        if (event.xconfigure.width != record->width || event.xconfigure.height != record->height) {
            record->width = event.xconfigure.width;
            record->height = event.xconfigure.height;
            Push(window, WM_SIZE, 0, MakeLParam(record->width, record->height));
        }
        return;
    case ClientMessage:
        if (event.xclient.format == 32 && event.xclient.message_type == atoms.protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms.deleteWindow)
            Push(window, WM_CLOSE, 0, 0);
        return;
    default: return;
    }
}

// The reader's end with the process's: its thread stops before the tables
// that it reads (through DecodeWindowMessage) go. Xlib keeps a connection
// that ended locked for the thread that met the end: the reader may be
// waiting in Xlib for that lock, and the libraries' clean-up at exit (GLX's)
// would wait for it for ever. The process then ends here, as a lost display
// ends it.
void StopReaderAtExit() {
    x11::ConnectionReader* reader = x11::Reader();
    const auto ended = [reader] { return reader->Lost() || x11::ConnectionLost(); };
    if (ended()) ExitForLostDisplay();
    reader->Stop();
    if (ended()) ExitForLostDisplay();
}

x11::ConnectionReader* ReaderIfConnected() {
    x11::ConnectionReader* reader = x11::Reader();
    if (!reader) return nullptr;
    // On the first use: the tables exist from here on, so that the stop,
    // which comes first at exit, finds them.
    static std::once_flag once;
    std::call_once(once, [] {
        Windows();
        std::atexit(StopReaderAtExit);
    });
    return reader;
}

x11::ConnectionReader& Reader() { return *ReaderIfConnected(); }

void EnsureReader(::Display* display) {
    // Initialised here, on the owning thread, before the reader uses them.
    GetAtoms(display);
    Reader().Start();
}

// Writes what was dropped since the last line, once a second at most; every
// drop is counted once.
void LogDropped(x11::ConnectionReader& reader) {
    static std::chrono::steady_clock::time_point lastLine{};
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLine < std::chrono::seconds(1)) return;
    const x11::ConnectionReader::Dropped dropped = reader.TakeDropped();
    if (dropped.posted == 0 && dropped.events == 0 && dropped.forged == 0) return;
    lastLine = now;
    if (dropped.posted > 0)
        LogMessage("Window messages: " + std::to_string(dropped.posted) +
                   " posted messages dropped: the queue was full or no message takes their id");
    if (dropped.events > 0)
        LogMessage("Window messages: " + std::to_string(dropped.events) + " events dropped: " +
                   std::to_string(x11::ConnectionReader::kMostWaitingEvents) + " were waiting");
    if (dropped.forged > 0)
        LogMessage("Window messages: " + std::to_string(dropped.forged) +
                   " events dropped: window changes that another client sent");
}

// A window whose changes came faster than they were taken: its state is read
// afresh, and what the handlers would have heard of it is told again.
void Refresh(::Display* display, HWND window) {
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) ||
        x11::ErrorCount() != errorsBefore)
        return;
    if (Followers().count(window)) ResizeFollowers(display, window, attributes.width, attributes.height);
    WindowRecord* record = Find(window);
    if (!record) return;
    record->mapped = attributes.map_state != IsUnmapped;
    if (attributes.width != record->width || attributes.height != record->height) {
        record->width = attributes.width;
        record->height = attributes.height;
        Push(window, WM_SIZE, 0, MakeLParam(record->width, record->height));
    }
    Push(window, WM_PAINT, 0, 0);
    if (record->adopted) return;
    const bool active = FocusIsOurs(display);
    if (active != g_AppActive) {
        g_AppActive = active;
        Push(window, WM_ACTIVATEAPP, active ? 1 : 0, 0);
    }
}

// Brings the queue up to date: reads what the connection holds (so that a
// message this thread just posted to its own window is there) and
// translates what waits in the inbox, while the queue has room for input.
void Pump() {
    ::Display* display = x11::Connection();
    if (!display) return;
    if (!x11::ConnectionLost()) {
        // What this thread asked of the server goes, as it looks for what
        // came (a window's focus given as the window was shown).
        XFlush(display);
        // What the server sends the shared connection unasked (a keyboard's
        // new map) waits in Xlib, read there with the answers to its
        // requests: nothing of ours, but it goes.
        for (int queued = XEventsQueued(display, QueuedAlready); queued > 0; --queued) {
            XEvent unasked;
            XNextEvent(display, &unasked);
        }
    }
    x11::ConnectionReader& reader = Reader();
    reader.Read();
    LogDropped(reader);
    XEvent event;
    while (reader.TakeEvent(&event)) Translate(display, event);
    if (reader.EventsWaiting() || reader.Lost()) return;
    for (::Window window : reader.TakeChangedWindows()) Refresh(display, static_cast<HWND>(window));
}

XVisualInfo* ChooseVisual(::Display* display, int screen) {
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_DEPTH_SIZE, 24, None};
    // Not beside a video-memory query started ahead, in the same driver.
    FinishVideoMemoryQuery();
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) return nullptr;
    return glXChooseVisual(display, screen, attributes);
}

}  // namespace

namespace x11 {

// What a ClientMessage read from the connection is: a message posted to one
// of our windows (checked here), or none at all. Called on the reading thread.
ConnectionReader::Posted DecodeWindowMessage(const XEvent& event, MSG* message) {
    using Posted = ConnectionReader::Posted;
    if (event.type != ClientMessage || event.xclient.message_type != GetAtoms(Connection()).message)
        return Posted::NotPosted;
    if (event.xclient.format != 32) return Posted::Refused;
    const HWND window = static_cast<HWND>(event.xany.window);
    if (!IsOursLocked(window)) return Posted::Refused;
    if (!DecodePostedMessage(window, event.xclient.data.l[0], event.xclient.data.l[1], event.xclient.data.l[2],
                             message))
        return Posted::Refused;
    return Posted::Message;
}

}  // namespace x11

bool DisplayAvailable() { return x11::Connection() != nullptr; }

bool RegisterWindowClass(const std::string& className, WNDPROC procedure) {
    if (className.empty() || !procedure) return false;
    return Classes().emplace(className, procedure).second;
}

HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::wstring& title, DWORD style, int x,
                    int y, int width, int height, HWND parent) {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    auto cls = Classes().find(className);
    if (cls == Classes().end()) return 0;
    if (width <= 0 || height <= 0) return 0;
    const Atoms& atoms = GetAtoms(display);
    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);

    ::Window parentWindow = root;
    if (parent != 0) {
        parentWindow = static_cast<::Window>(parent);
    } else {
        int originX = 0, originY = 0;
        x11::DesktopOrigin(&originX, &originY);
        x += originX;
        y += originY;
    }
    const bool desktopChild =
        (style & WS_CHILD) && (parentWindow == root || x11::HasDesktopType(display, parentWindow));
    const bool topmost = (exStyle & WS_EX_TOPMOST) && parent == 0;

    XVisualInfo* visual = ChooseVisual(display, screen);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWColormap;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
    if (topmost) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    const unsigned long errorsBefore = x11::ErrorCount();
    Colormap colormap = 0;
    ::Window window = 0;
    // Made by the event connection, which its events then go to.
    ::Display* events = x11::EventConnection();
    if (visual) {
        colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        XSync(display, False);
        attributes.colormap = colormap;
        window = XCreateWindow(events, parentWindow, x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual, mask,
                               &attributes);
        XFree(visual);
    } else {
        attributes.colormap = DefaultColormap(display, screen);
        window = XCreateWindow(events, parentWindow, x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, mask,
                               &attributes);
    }
    // Made before the shared connection's requests name it.
    XSync(events, False);
    if (!window || x11::ErrorCount() != errorsBefore) {
        if (window) XDestroyWindow(events, window);
        XFlush(events);
        if (colormap) XFreeColormap(display, colormap);
        return 0;
    }

    XClassHint hint;
    std::string instanceName = program_invocation_short_name;
    hint.res_name = instanceName.data();
    std::string classCopy = className;
    hint.res_class = classCopy.data();
    XSetClassHint(display, window, &hint);
    std::string utf8Title = EncodeUtf8(title);
    XStoreName(display, window, utf8Title.c_str());
    XChangeProperty(display, window, atoms.netWmName, atoms.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));
    Atom protocols[] = {atoms.deleteWindow};
    XSetWMProtocols(display, window, protocols, 1);
    if (topmost) {
        Atom state[] = {atoms.stateAbove};
        XChangeProperty(display, window, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 1);
    }
    if (desktopChild && parentWindow == root) {
        Atom type[] = {atoms.typeDesktop};
        XChangeProperty(display, window, atoms.windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(type), 1);
        Atom state[] = {atoms.stateBelow, atoms.stateSkipTaskbar, atoms.stateSkipPager};
        XChangeProperty(display, window, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 3);
    }

    const HWND handle = static_cast<HWND>(window);
    WindowRecord record;
    record.className = className;
    record.procedure = cls->second;
    record.style = style;
    record.exStyle = exStyle;
    record.parent = parent;
    record.colormap = colormap;
    record.desktopChild = desktopChild;
    record.topmost = topmost;
    record.width = width;
    record.height = height;
    {
        std::lock_guard<std::mutex> lock(g_WindowsMutex);
        Windows()[handle] = record;
    }

    EnsureReader(display);
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    XFlush(display);
    return handle;
}

HWND AdoptWindow(HWND window, const std::string& className) {
    ::Display* display = x11::Connection();
    if (!display || window == 0) return 0;
    auto cls = Classes().find(className);
    if (cls == Classes().end()) return 0;
    if (Find(window)) return window;
    const ::Window x = static_cast<::Window>(window);
    // Its size changes and its end, kept beside whatever the event
    // connection asked of it before; never its input, which is the host's.
    ::Display* events = x11::EventConnection();
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, x, &attributes) || x11::ErrorCount() != errorsBefore) return 0;
    XSelectInput(events, x, EventMaskOf(events, x) | StructureNotifyMask);
    XSync(events, False);
    if (x11::ErrorCount() != errorsBefore) return 0;
    WindowRecord record;
    record.className = className;
    record.procedure = cls->second;
    record.style = WS_CHILD | (attributes.map_state != IsUnmapped ? WS_VISIBLE : 0);
    record.mapped = attributes.map_state != IsUnmapped;
    record.width = attributes.width;
    record.height = attributes.height;
    record.adopted = true;
    {
        std::lock_guard<std::mutex> lock(g_WindowsMutex);
        Windows()[window] = record;
    }
    EnsureReader(display);
    return window;
}

bool DestroyWindow(HWND window) {
    ::Display* display = x11::Connection();
    WindowRecord* record = Find(window);
    if (!display || !record) return false;
    // An adopted window is not ours to destroy: we only let go of it.
    const bool adopted = record->adopted;
    if (!adopted && record->procedure) record->procedure(window, WM_DESTROY, 0, 0);
    ForgetWindow(display, window, !adopted);  // nothing when the procedure destroyed it itself
    XFlush(display);
    return true;
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }

bool GetAnyClientRect(HWND window, RECT* rect) {
    ::Display* display = x11::Connection();
    if (!display || !rect || window == 0) return false;
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) ||
        x11::ErrorCount() != errorsBefore)
        return false;
    *rect = RECT{0, 0, attributes.width, attributes.height};
    return true;
}

bool FollowParentSize(HWND child) {
    ::Display* display = x11::Connection();
    WindowRecord* record = Find(child);
    if (!display || !record || record->parent == 0) return false;
    const HWND parent = record->parent;
    RECT area;
    if (!GetAnyClientRect(parent, &area)) return false;
    if (!Find(parent)) {
        // Another program's window: ask for its size changes too, keeping
        // whatever the event connection asked of it before.
        ::Display* events = x11::EventConnection();
        const unsigned long errorsBefore = x11::ErrorCount();
        const ::Window x = static_cast<::Window>(parent);
        XSelectInput(events, x, EventMaskOf(events, x) | StructureNotifyMask);
        XSync(events, False);
        if (x11::ErrorCount() != errorsBefore) return false;
    }
    Followers().emplace(parent, child);
    ResizeFollowers(display, parent, area.right, area.bottom);
    XFlush(display);
    return true;
}

void WaitForMessage(int timeoutMs) {
    ::Display* display = x11::Connection();
    if (!display) return;
    Pump();
    Reader().Wait(timeoutMs, [] { return g_QuitPosted; });
}

bool DisplayLost() {
    if (x11::ConnectionLost()) return true;
    const x11::ConnectionReader* reader = ReaderIfConnected();
    return reader && reader->Lost();
}

bool IsWindowVisible(HWND window) {
    ::Display* display = x11::Connection();
    if (!display || !Find(window)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes)) return false;
    return attributes.map_state != IsUnmapped;
}

bool ShowWindow(HWND window, int command) {
    ::Display* display = x11::Connection();
    WindowRecord* record = Find(window);
    if (!display || !record) return false;
    if (record->adopted) return true;  // the host shows and hides it
    const ::Window x = static_cast<::Window>(window);
    switch (command) {
    case SW_HIDE:
        XUnmapWindow(display, x);
        record->style &= ~WS_VISIBLE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (record->parent == 0 && !record->topmost)
            XIconifyWindow(display, x, DefaultScreen(display));
        else
            XUnmapWindow(display, x);
        record->style &= ~WS_VISIBLE;
        break;
    default:
        if (record->topmost)
            XMapRaised(display, x);
        else
            XMapWindow(display, x);
        if (record->desktopChild) XLowerWindow(display, x);
        record->style |= WS_VISIBLE;
        break;
    }
    XFlush(display);
    return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
    ::Display* display = x11::Connection();
    if (!display || !rect || !Find(window)) return false;
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, static_cast<::Window>(window), &root, &x, &y, &width, &height, &border, &depth))
        return false;
    int rootX = 0, rootY = 0;
    if (!XTranslateCoordinates(display, static_cast<::Window>(window), root, 0, 0, &rootX, &rootY, &child))
        return false;
    int originX = 0, originY = 0;
    x11::DesktopOrigin(&originX, &originY);
    rect->left = rootX - originX;
    rect->top = rootY - originY;
    rect->right = rect->left + static_cast<int>(width);
    rect->bottom = rect->top + static_cast<int>(height);
    return true;
}

bool GetClientRect(HWND window, RECT* rect) {
    ::Display* display = x11::Connection();
    if (!display || !rect || !Find(window)) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, static_cast<::Window>(window), &root, &x, &y, &width, &height, &border, &depth))
        return false;
    *rect = RECT{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    return true;
}

bool SetClientSize(HWND window, int width, int height) {
    ::Display* display = x11::Connection();
    if (!display || !Find(window) || width <= 0 || height <= 0) return false;
    XResizeWindow(display, static_cast<::Window>(window), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
    return true;
}

DWORD GetWindowStyle(HWND window) {
    WindowRecord* record = Find(window);
    return record ? record->style : 0;
}

DWORD GetWindowExStyle(HWND window) {
    WindowRecord* record = Find(window);
    return record ? record->exStyle : 0;
}

HWND GetParent(HWND window) {
    WindowRecord* record = Find(window);
    return record ? record->parent : 0;
}

void SetCursorHidden(HWND window, bool hidden) {
    ::Display* display = x11::Connection();
    WindowRecord* record = Find(window);
    if (!display || !record || record->adopted) return;
    const ::Window x = static_cast<::Window>(window);
    if (!hidden) {
        XUndefineCursor(display, x);
    } else {
        if (!record->blankCursor) {
            static const char empty[1] = {0};
            Pixmap pixmap = XCreateBitmapFromData(display, x, empty, 1, 1);
            XColor black{};
            record->blankCursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(display, pixmap);
        }
        XDefineCursor(display, x, record->blankCursor);
    }
    XFlush(display);
}

unsigned long LoadDragCursor() {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    // Made once a process, like a cursor resource of the program.
    static const ::Cursor cursor = XCreateFontCursor(display, XC_fleur);
    return cursor;
}

void SetCapture(HWND window) {
    ::Display* display = x11::Connection();
    const WindowRecord* record = Find(window);
    if (!display || !record || record->adopted) return;
    // Grabbed by the event connection: the pointer's events go to the grab's
    // client. What this connection asked before (the window shown) is done
    // first, as a grab needs a window that shows.
    XSync(display, False);
    ::Display* events = x11::EventConnection();
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(events, static_cast<::Window>(window), False, mask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) == GrabSuccess)
        g_CaptureWindow = window;
    XFlush(events);
}

void ReleaseCapture() {
    ::Display* events = x11::EventConnection();
    if (!events) return;
    XUngrabPointer(events, CurrentTime);
    XFlush(events);
    g_CaptureWindow = 0;
}

HWND GetCapture() { return g_CaptureWindow; }

void SetCursor(HWND window, unsigned long cursor) {
    ::Display* display = x11::Connection();
    const WindowRecord* record = Find(window);
    if (!display || !record || record->adopted) return;
    // The standard arrow, made once a process like a system cursor.
    static const ::Cursor arrow = XCreateFontCursor(display, XC_left_ptr);
    XDefineCursor(display, static_cast<::Window>(window), cursor ? static_cast<::Cursor>(cursor) : arrow);
    XFlush(display);
}

bool PeekMessage(MSG* message, UINT remove) {
    Pump();
    if (x11::ConnectionReader* reader = ReaderIfConnected())
        if (reader->TakeMessage(message, (remove & PM_REMOVE) != 0)) return true;
    if (g_QuitPosted) {
        if (message) *message = MSG{0, WM_QUIT, static_cast<WPARAM>(g_QuitCode), 0};
        if (remove & PM_REMOVE) g_QuitPosted = false;
        return true;
    }
    return false;
}

LRESULT DispatchMessage(const MSG& message) {
    WindowRecord* record = Find(message.hwnd);
    if (!record || !record->procedure) return 0;
    return record->procedure(message.hwnd, message.message, message.wParam, message.lParam);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ::Display* display = x11::Connection();
    if (!display || window == 0) return false;
    if (!AcceptPosted(static_cast<long>(message))) return false;
    if (wParam > 0xFFFFFFFFu) return false;
    if (lParam < INT32_MIN || lParam > INT32_MAX) return false;
    // To a window of this process: straight into the queue, for the next
    // PeekMessage.
    if (IsOursLocked(window)) return Reader().Post(MSG{window, message, wParam, lParam});
    // Another client's window: make sure it exists before sending.
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) ||
        x11::ErrorCount() != errorsBefore)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = GetAtoms(display).message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(message);
    event.xclient.data.l[1] = static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam)));
    event.xclient.data.l[2] = static_cast<long>(lParam);
    const Status sent = XSendEvent(display, static_cast<::Window>(window), False, NoEventMask, &event);
    XFlush(display);
    return sent != 0;
}

void DeclarePostedMessage(UINT message, WPARAM last) {
    x11::ConnectionReader* reader = ReaderIfConnected();
    if (message < WM_REGISTERED_FIRST || !reader) return;
    reader->Declare(message, last);
}

bool DecodePostedMessage(HWND window, long id, long wParam, long lParam, MSG* message) {
    if (!AcceptPosted(id)) return false;
    // Format-32 values arrive sign-extended from 32 bits; anything else is not
    // what a sender could have put there.
    if (wParam < INT32_MIN || wParam > INT32_MAX || lParam < INT32_MIN || lParam > INT32_MAX) return false;
    message->hwnd = window;
    message->message = static_cast<UINT>(id);
    message->wParam = static_cast<WPARAM>(static_cast<std::uint32_t>(static_cast<std::int32_t>(wParam)));
    message->lParam = static_cast<LPARAM>(static_cast<std::int32_t>(lParam));
    return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = Find(window);
    if (!record || !record->procedure) return 0;
    return record->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    g_QuitPosted = true;
    g_QuitCode = exitCode;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

UINT RegisterWindowMessage(const std::string& name) {
    ::Display* display = x11::Connection();
    if (!display || name.empty()) return 0;
    const Atom atom = XInternAtom(display, name.c_str(), False);
    if (atom == 0 || atom > WM_REGISTERED_LAST - WM_REGISTERED_FIRST) return 0;
    return static_cast<UINT>(WM_REGISTERED_FIRST + atom);
}

int VirtualKeyFromKeySym(unsigned long keySym) { return VirtualKeyOf(static_cast<KeySym>(keySym)); }

std::int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(g_KeyDown.size())) return 0;
    return g_KeyDown[static_cast<std::size_t>(virtualKey)] ? static_cast<std::int16_t>(0x8000) : 0;
}

void FlushDisplay() {
    if (::Display* display = x11::Connection()) XFlush(display);
}

void SyncDisplay() {
    if (DisplayLost()) return;
    if (::Display* display = x11::Connection()) XSync(display, False);
}

std::vector<std::uint8_t> ReadScreenImage(int x, int y, int width, int height) {
    std::vector<std::uint8_t> rgb;
    ::Display* display = x11::Connection();
    if (!display || width <= 0 || height <= 0) return rgb;
    const int screen = DefaultScreen(display);
    if (x < 0 || y < 0 || width > DisplayWidth(display, screen) - x || height > DisplayHeight(display, screen) - y)
        return rgb;
    XImage* image = XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return rgb;
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::size_t at = 0;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
        image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        // The usual 24-bit visual: blue, green, red and a pad byte a pixel,
        // read straight from the rows (XGetPixel a pixel at a time is far slower).
        for (int row = 0; row < height; ++row) {
            const auto* pixel = reinterpret_cast<const std::uint8_t*>(image->data) +
                                static_cast<std::size_t>(row) * static_cast<std::size_t>(image->bytes_per_line);
            for (int column = 0; column < width; ++column, pixel += 4) {
                rgb[at++] = pixel[2];
                rgb[at++] = pixel[1];
                rgb[at++] = pixel[0];
            }
        }
    } else {
        // Each channel's mask: its shift and its largest value.
        struct Channel {
            int shift = 0;
            unsigned long max = 0;
        };
        const auto channelOf = [](unsigned long mask) {
            Channel channel;
            if (!mask) return channel;
            while (!(mask & 1)) {
                mask >>= 1;
                ++channel.shift;
            }
            channel.max = mask;
            return channel;
        };
        const Channel channels[3] = {channelOf(image->red_mask), channelOf(image->green_mask),
                                     channelOf(image->blue_mask)};
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                for (const Channel& channel : channels)
                    rgb[at++] = channel.max ? static_cast<std::uint8_t>(((pixel >> channel.shift) & channel.max) *
                                                                        255 / channel.max)
                                            : 0;
            }
    }
    XDestroyImage(image);
    return rgb;
}

bool ReadScreenPixel(int x, int y, std::uint32_t* rgb) {
    if (!rgb) return false;
    const std::vector<std::uint8_t> pixel = ReadScreenImage(x, y, 1, 1);
    if (pixel.size() != 3) return false;
    *rgb = static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
    return true;
}

}  // namespace platform
