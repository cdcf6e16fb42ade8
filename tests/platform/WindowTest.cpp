#include "platform/Window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Log.h"
#include "platform/MessageQueue.h"
#include "platform/Display.h"
#include "platform/Monitors.h"
#include "platform/Process.h"
#include "platform/WindowTree.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/WaitUntil.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace platform;
using testing_support::FakeMonitor;
using testing_support::RunProgramOutput;
using testing_support::SetFakeMonitors;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

std::vector<MSG> g_Dispatched;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_Dispatched.push_back(MSG{window, message, wParam, lParam});
    if (message == WM_CLOSE) return DefWindowProc(window, message, wParam, lParam);
    return 0;
}

// Started again with ORBISLE_OUTLIVE_DISPLAY set, this program opens a window,
// says so on its output, then takes its messages until the display has gone,
// and ends as a program ends normally; it never runs a test. Set to "ask", it
// asks the display about its window meanwhile, so that either its own thread
// or the connection's reader meets the end first; set to "wait", it only
// waits for messages, with no time limit, so that only the reader can meet
// the end and wake it: it says "lost" once it was woken and saw the loss.
const bool g_Outliver = [] {
    const char* mode = std::getenv("ORBISLE_OUTLIVE_DISPLAY");
    if (!mode) return false;
    const bool ask = std::string(mode) == "ask";
    RegisterWindowClass("Outliver", &DefWindowProc);
    const HWND window = CreateWindowEx(0, "Outliver", L"outliver", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0);
    if (!window) std::_Exit(3);
    const auto say = [](const char* text) {
        if (write(STDOUT_FILENO, text, std::strlen(text)) < 0) std::_Exit(3);
    };
    if (!ask) {
        // Settled first: the window shown and painted, nothing more to come,
        // so that it waits when the display goes.
        bool painted = false;
        while (!painted && !DisplayLost()) {
            WaitForMessage(-1);
            MSG message;
            while (PeekMessage(&message, PM_REMOVE)) painted = painted || message.message == WM_PAINT;
        }
    }
    say("up\n");
    testing_support::WaitUntil(
        [&] {
            if (ask) IsWindowViewable(window);
            MSG message;
            while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(message);
            if (!ask && !DisplayLost()) WaitForMessage(-1);
            return DisplayLost();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    if (DisplayLost()) say("lost\n");
    std::exit(DisplayLost() ? 0 : 4);
}();

void EnsureClass() {
    static const bool registered = RegisterWindowClass("Direct3D Window", &RecordingProc);
    ASSERT_TRUE(registered || true);
}

// Takes messages until one matches; gives up after the time-out.
bool WaitFor(UINT message, MSG* found, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessage(&msg, PM_REMOVE)) {
                if (msg.message == message) {
                    if (found) *found = msg;
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(1));
}

// "Absolute upper-left X:  640" and friends from xwininfo.
int WinInfoValue(HWND window, const std::string& label) {
    const std::string text = RunProgramOutput({"xwininfo", "-id", std::to_string(window)});
    const auto at = text.find(label);
    if (at == std::string::npos) return -99999;
    return std::stoi(text.substr(at + label.size()));
}

TEST(Window, TopLevelWindowsUseDesktopCoordinatesAndCarryTheClass) {
    ASSERT_TRUE(DisplayAvailable());
    EnsureClass();
    // The primary monitor is the right one, so the left one has negative coordinates.
    SetFakeMonitors({{"*P", "640x480+640+0", "screen"}, {"L", "640x480+0+0"}});

    EXPECT_FALSE(RegisterWindowClass("Direct3D Window", &RecordingProc)) << "a class name is taken once";
    EXPECT_EQ(CreateWindowEx(0, "No Such Class", L"x", WS_POPUP, 0, 0, 10, 10, 0), 0u);

    HWND window = CreateWindowEx(WS_EX_TOPMOST, "Direct3D Window", L"Orbisle — test", WS_POPUP | WS_VISIBLE, -640, 10,
                                 320, 200, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WinInfoValue(window, "Absolute upper-left X:"), 0);
    EXPECT_EQ(WinInfoValue(window, "Absolute upper-left Y:"), 10);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, -640);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right, -320);
    EXPECT_EQ(rect.bottom, 210);
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 200);
    EXPECT_EQ(GetWindowStyle(window), WS_POPUP | WS_VISIBLE);

    const std::string props = RunProgramOutput({"xprop", "-id", std::to_string(window), "WM_CLASS", "_NET_WM_NAME"});
    EXPECT_NE(props.find("\"Direct3D Window\""), std::string::npos) << props;
    EXPECT_NE(props.find("Orbisle — test"), std::string::npos) << props;
    EXPECT_NE(RunProgramOutput({"xwininfo", "-id", std::to_string(window)}).find("Depth: 24"), std::string::npos);

    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    SetFakeMonitors({});
}

TEST(Window, PostedMessagesTravelAsCheckedClientMessages) {
    EnsureClass();
    HWND window = CreateWindowEx(0, "Direct3D Window", L"t", WS_POPUP, 0, 0, 50, 50, 0);
    ASSERT_NE(window, 0u);

    const UINT live = RegisterWindowMessage("ChangeWallpaperSettingsOrbisle");
    EXPECT_GE(live, WM_REGISTERED_FIRST);
    EXPECT_LE(live, WM_REGISTERED_LAST);
    EXPECT_EQ(RegisterWindowMessage("ChangeWallpaperSettingsOrbisle"), live);
    EXPECT_NE(RegisterWindowMessage("SomethingElse"), live);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    ASSERT_TRUE(PostMessage(window, live, 0xFFFFFFFFu, -7));
    MSG msg;
    ASSERT_TRUE(WaitFor(live, &msg));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 0xFFFFFFFFu);
    EXPECT_EQ(msg.lParam, -7);

    // Another thread may post too (the tray menu's thread does).
    std::thread poster([window] { EXPECT_TRUE(PostMessage(window, WM_USER + 9, 9, 0)); });
    poster.join();
    ASSERT_TRUE(WaitFor(WM_USER + 9, &msg));
    EXPECT_EQ(msg.wParam, 9u);

    // What a sender may not put on the wire.
    EXPECT_FALSE(PostMessage(window, WM_QUIT, 0, 0));
    EXPECT_FALSE(PostMessage(window, WM_POWERBROADCAST, 0x8013, 0x1234));
    EXPECT_FALSE(PostMessage(window, 0x10000, 0, 0));
    EXPECT_FALSE(PostMessage(window, WM_USER, WPARAM{1} << 32, 0));
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, LPARAM{1} << 40));
    EXPECT_FALSE(PostMessage(0, WM_CLOSE, 0, 0));
    EXPECT_FALSE(PostMessage(0x7FFFFFF0, WM_CLOSE, 0, 0)) << "no such window";

    // What the receiver refuses from any sender.
    struct Case {
        long id, wParam, lParam;
        bool accepted;
    } cases[] = {
        {static_cast<long>(WM_CLOSE), 0, 0, true},
        {static_cast<long>(WM_USER) + 3, -1, -1, true},  // wParam arrives sign-extended: 0xFFFFFFFF
        {0xFFFF, 0, 0, true},
        {0, 0, 0, false},
        {-1, 0, 0, false},
        {0x10000, 0, 0, false},
        {static_cast<long>(WM_QUIT), 0, 0, false},
        {static_cast<long>(WM_POWERBROADCAST), 0x8013, 0x1000, false},
        {static_cast<long>(WM_USER), 1L << 33, 0, false},
        {static_cast<long>(WM_USER), 0, -(1L << 33), false},
    };
    for (const Case& c : cases) {
        MSG decoded;
        EXPECT_EQ(DecodePostedMessage(window, c.id, c.wParam, c.lParam, &decoded), c.accepted) << c.id;
        if (c.accepted && c.id == static_cast<long>(WM_USER) + 3) {
            EXPECT_EQ(decoded.wParam, 0xFFFFFFFFu);
            EXPECT_EQ(decoded.lParam, -1);
        }
    }
    DestroyWindow(window);
}

// Another client floods a window with posted settings and other messages
// while the window takes none: what waits stays bounded, a
// setting ends at the last value sent, an id no setting has is not kept, and
// a setting sent after the flood gets through.
TEST(Window, AFloodOfPostedMessagesFromAnotherClientStaysBounded) {
    EnsureClass();
    HWND window = CreateWindowEx(0, "Direct3D Window", L"t", WS_POPUP, 0, 0, 50, 50, 0);
    ASSERT_NE(window, 0u);
    const UINT live = RegisterWindowMessage("ChangeWallpaperSettingsOrbisle");
    DeclarePostedMessage(live, 20);
    constexpr long kCount = 200000;
    std::thread flooder([window, live] {
        ::Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<::Window>(window);
        event.xclient.message_type = XInternAtom(display, "_ORBISLE_WINDOW_MESSAGE", False);
        event.xclient.format = 32;
        const auto send = [&](long id, long wParam, long lParam) {
            event.xclient.data.l[0] = id;
            event.xclient.data.l[1] = wParam;
            event.xclient.data.l[2] = lParam;
            XSendEvent(display, static_cast<::Window>(window), False, NoEventMask, &event);
        };
        for (long i = 0; i < kCount; ++i) {
            send(static_cast<long>(live), 9, 1000 + i);            // one setting, ever new values
            if (i % 4 == 0) send(static_cast<long>(WM_USER) + 4, i, 0);  // ever new messages
            if (i % 4 == 1) send(static_cast<long>(live), 21 + i, 0);    // ids of no setting
        }
        send(static_cast<long>(live), 10, 1);  // another setting, after it all
        XSync(display, False);
        XCloseDisplay(display);
    });
    flooder.join();
    long settings = 0, others = 0, last = -1, strays = 0;
    bool ended = false;
    const bool done = testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessage(&msg, PM_REMOVE)) {
                if (msg.message == live && msg.wParam == 9) {
                    ++settings;
                    last = static_cast<long>(msg.lParam);
                }
                strays += msg.message == live && msg.wParam > 20;
                others += msg.message == WM_USER + 4;
                ended = ended || (msg.message == live && msg.wParam == 10);
            }
            return ended && last == 1000 + kCount - 1;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(1));
    EXPECT_TRUE(done) << "the last value and the setting after the flood arrive";
    EXPECT_EQ(last, 1000 + kCount - 1);
    // The values of the one setting were merged as they came in.
    EXPECT_LT(settings, kCount / 10);
    EXPECT_LT(others, kCount / 10) << "what waits is bounded: the rest was dropped";
    EXPECT_EQ(strays, 0);
    DestroyWindow(window);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its public interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes this process holds on its heap: what the sanitizer's allocator
// has handed out and not had back (its quarantine of freed blocks aside),
// else what malloc has.
std::size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Another client sends the window events of these types in turn, count in
// all, as fast as the server takes them, each marked as sent (XSendEvent).
void SendForged(HWND window, const std::vector<int>& types, long count) {
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window target = static_cast<::Window>(window);
    std::vector<XEvent> events;
    for (const int type : types) {
        XEvent event = {};
        event.type = type;
        event.xany.window = target;  // a configure's event window
        if (type == FocusOut) event.xfocus.mode = NotifyNormal;
        if (type == Expose) event.xexpose.width = 10;
        if (type == ConfigureNotify) {
            event.xconfigure.window = target;
            event.xconfigure.width = 7;
        }
        events.push_back(event);
    }
    for (long i = 0; i < count; ++i) {
        XSendEvent(display, target, False, NoEventMask, &events[static_cast<std::size_t>(i) % events.size()]);
        if (i % 4096 == 0) XFlush(display);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// Lines this program logs, kept for the tests that look for them.
std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(const std::string& line) { LoggedLines().push_back(line); }

// Another client sends events of every kind to a window while the thread
// that owns it is busy elsewhere: the changes of a window that it forges
// (a destroy among them) change nothing, what it sends is read as it comes
// and kept only while few events wait, and a key pressed after it all is
// among the first messages the owner takes when it looks again.
TEST(Window, EventsAnotherClientSendsWhileTheOwnerIsBusyAreReadAsTheyComeAndBounded) {
    EnsureClass();
    SetFakeMonitors({});
    AddLogSink(&KeepLine);
    HWND window = CreateWindowEx(WS_EX_TOPMOST, "Direct3D Window", L"busy", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, 0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitFor(WM_SETFOCUS, nullptr)) << "the keyboard is the window's";
    g_Dispatched.clear();

    // Ten events a round, 60,000 events a second: no faster than a reader
    // slowed by the sanitizers on a busy machine takes them.
    constexpr long kRounds = 36000;
    constexpr long kRoundsPerSecond = 6000;
    std::thread sender([window] {
        ::Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const ::Window target = static_cast<::Window>(window);
        const Atom someAtom = XInternAtom(display, "SOME_OTHER_MESSAGE", False);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < kRounds; ++i) {
            XEvent events[10] = {};
            for (XEvent& event : events) {
                event.xany.window = target;
            }
            // The window's own end, as the server reports it to the
            // window's client (the destroyed window is the event's window).
            events[0].type = DestroyNotify;
            events[0].xdestroywindow.event = target;
            events[0].xdestroywindow.window = target;
            events[1].type = UnmapNotify;
            events[1].xunmap.event = target;
            events[2].type = MapNotify;
            events[2].xmap.event = target;
            events[3].type = ConfigureNotify;
            events[3].xconfigure.event = target;
            events[3].xconfigure.width = 1 + static_cast<int>(i % 7);
            events[3].xconfigure.height = 1;
            events[4].type = FocusOut;
            events[4].xfocus.mode = NotifyNormal;
            events[5].type = FocusIn;
            events[5].xfocus.mode = NotifyNormal;
            events[6].type = Expose;
            events[7].type = MotionNotify;
            events[7].xmotion.x = static_cast<int>(i % 100);
            events[8].type = ButtonRelease;
            events[8].xbutton.button = Button1;
            events[9].type = ClientMessage;
            events[9].xclient.message_type = someAtom;
            events[9].xclient.format = 32;
            // No event mask: to the client that made the window.
            for (XEvent& event : events) XSendEvent(display, target, False, NoEventMask, &event);
            if (i % 64 == 0) {
                XFlush(display);
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kRoundsPerSecond));
            }
        }
        XSync(display, False);
        XCloseDisplay(display);
    });
    // Busy: the owner takes no message until the other client is done, but
    // goes on asking the server things, as a program that draws does (each
    // answer comes after the events sent before it).
    const std::size_t before = HeapBytes();
    std::atomic<bool> sent{false};
    std::thread joiner([&] {
        sender.join();
        sent = true;
    });
    while (!sent) {
        RECT area;
        GetClientRect(window, &area);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joiner.join();
    RECT area;
    GetClientRect(window, &area);
    // Kept, once the reader has caught up (the owner still takes nothing):
    // what waits, a few thousand events at most. Not kept, as it came,
    // everything else the other client sent: left in Xlib (whose every answer
    // to a request reads the events sent before it), the events would take
    // some 75 MB.
    long grown = 0;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            grown = static_cast<long>((static_cast<long long>(HeapBytes()) - static_cast<long long>(before)) / 1024);
            return grown < 25 * 1024;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << grown << " kB of heap grown while the owner was busy";
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "Escape"}), 0);

    long taken = 0;
    bool pressed = false, destroyed = false;
    const bool answered = testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (!pressed && PeekMessage(&msg, PM_REMOVE)) {
                DispatchMessage(msg);
                if (msg.message == WM_KEYDOWN && msg.wParam == 0x1B)
                    pressed = true;
                else
                    ++taken;
            }
            // A window taken for destroyed takes no key.
            return pressed || !IsWindow(window);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    for (const MSG& each : g_Dispatched) destroyed = destroyed || each.message == WM_DESTROY;
    EXPECT_FALSE(destroyed) << "a destroy that another client sent is no destroy";
    ASSERT_TRUE(IsWindow(window));
    ASSERT_TRUE(answered);
    EXPECT_LT(taken, 40000) << "messages taken before the key, of " << 10 * kRounds << " events sent";
    RECT rect;
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 200);
    ASSERT_TRUE(PostMessage(window, WM_USER + 7, 0, 0));
    EXPECT_TRUE(WaitFor(WM_USER + 7, nullptr)) << "the window still takes messages";
    EXPECT_TRUE(std::any_of(LoggedLines().begin(), LoggedLines().end(), [](const std::string& line) {
        return line.find("events dropped") != std::string::npos;
    }));
    RemoveLogSink(&KeepLine);
    DestroyWindow(window);
}

// Window changes that another client makes up (a focus lost, a new size),
// sent as fast as the server takes them while the owner asks the server
// things: none reaches the window's procedure, also once so many wait that
// the changes of a window are only marked and its state is read afresh; an
// expose among them is a paint, and the drops are logged. (How much of the
// flood this process holds meanwhile: AFloodNeverReadsIntoThisProcessFaster
// ThanItIsTaken.)
TEST(Window, AFloodOfForgedChangesLeavesNoMemoryTakenOnceRead) {
    EnsureClass();
    SetFakeMonitors({});
    LoggedLines().clear();
    AddLogSink(&KeepLine);
    HWND window = CreateWindowEx(0, "Direct3D Window", L"forged", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, 0);
    ASSERT_NE(window, 0u);
    RECT area;
    ASSERT_TRUE(GetClientRect(window, &area));
    // What the window was told of itself as it was shown.
    ASSERT_TRUE(WaitFor(WM_PAINT, nullptr));
    g_Dispatched.clear();

    constexpr long kEvents = 600000;
    std::thread sender([window] { SendForged(window, {FocusOut, Expose, ConfigureNotify}, kEvents); });
    sender.join();
    ASSERT_TRUE(GetClientRect(window, &area));
    const bool logged = testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(msg);
            return std::any_of(LoggedLines().begin(), LoggedLines().end(), [](const std::string& line) {
                return line.find("window changes that another client sent") != std::string::npos;
            });
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    EXPECT_TRUE(logged) << "the forged changes are dropped and counted";
    // Everything sent is read and taken once a message that the other
    // client sends after it all comes: every message waits to be dispatched.
    std::thread marker([window] {
        ::Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<::Window>(window);
        event.xclient.message_type = XInternAtom(display, "_ORBISLE_WINDOW_MESSAGE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(WM_USER) + 9;
        XSendEvent(display, static_cast<::Window>(window), False, NoEventMask, &event);
        XSync(display, False);
        XCloseDisplay(display);
    });
    marker.join();
    bool marked = false;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessage(&msg, PM_REMOVE)) {
                DispatchMessage(msg);
                marked = marked || msg.message == WM_USER + 9;
            }
            return marked;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1)))
        << "the message sent after the flood arrives";
    long sized = 0, unfocused = 0, painted = 0;
    for (const MSG& each : g_Dispatched) {
        sized += each.message == WM_SIZE;
        unfocused += each.message == WM_KILLFOCUS || (each.message == WM_ACTIVATE && each.wParam == WA_INACTIVE);
        painted += each.message == WM_PAINT;
    }
    EXPECT_EQ(sized, 0) << "a forged new size is no new size";
    EXPECT_EQ(unfocused, 0) << "a forged loss of focus is none";
    EXPECT_GT(painted, 0) << "an expose another client sends is a paint";
    ASSERT_TRUE(GetClientRect(window, &area));
    EXPECT_EQ(area.right, 120);
    RemoveLogSink(&KeepLine);
    DestroyWindow(window);
}

// Another client floods a window as fast as the server takes its events while
// the owner goes on asking the server things (each answer comes after every
// event sent before it): this process reads the flood a few events at a time
// whatever it asks, so its heap never holds more than a few thousand of them.
TEST(Window, AFloodNeverReadsIntoThisProcessFasterThanItIsTaken) {
    EnsureClass();
    SetFakeMonitors({});
    HWND window = CreateWindowEx(0, "Direct3D Window", L"flooded", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, 0);
    ASSERT_NE(window, 0u);
    RECT area;
    ASSERT_TRUE(GetClientRect(window, &area));
    const std::size_t before = HeapBytes();
    std::size_t most = before;

    constexpr long kEvents = 600000;
    std::thread sender([window] { SendForged(window, {FocusOut, Expose, MotionNotify}, kEvents); });
    std::atomic<bool> sent{false};
    std::thread joiner([&] {
        sender.join();
        sent = true;
    });
    // The owner asks, and takes what waits now and then, as a program that
    // draws does. An answer is where Xlib would read in all that came before
    // it: the heap is measured after each.
    int asked = 0;
    while (!sent) {
        ASSERT_TRUE(GetClientRect(window, &area));
        most = std::max(most, HeapBytes());
        if (++asked % 50 == 0) {
            MSG msg;
            while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(msg);
        }
    }
    joiner.join();
    ASSERT_TRUE(GetClientRect(window, &area));
    MSG msg;
    while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(msg);
    const long grown = static_cast<long>((static_cast<long long>(most) - static_cast<long long>(before)) / 1024);
    // Read whole into Xlib by the owner's requests, the flood took some
    // 100 MB at its height.
    EXPECT_LT(grown, 16 * 1024) << "kB of heap at most while " << kEvents << " events came";
    EXPECT_EQ(area.right, 120);
    DestroyWindow(window);
}

TEST(Window, CloseDestroyAndQuitFollowTheMessageRules) {
    EnsureClass();
    g_Dispatched.clear();
    HWND window = CreateWindowEx(0, "Direct3D Window", L"t", WS_POPUP, 0, 0, 50, 50, 0);
    ASSERT_NE(window, 0u);

    // SendMessage calls the procedure at once; other windows answer 0.
    SendMessage(window, WM_USER, 1, 2);
    ASSERT_EQ(g_Dispatched.size(), 1u);
    EXPECT_EQ(g_Dispatched[0].message, WM_USER);
    EXPECT_EQ(SendMessage(0x7FFFFFF0, WM_USER, 0, 0), 0);

    // WM_CLOSE dispatched to the default handling destroys the window
    // (WM_DESTROY first); nothing queued for it is delivered afterwards.
    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    MSG msg;
    ASSERT_TRUE(WaitFor(WM_CLOSE, &msg));
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    g_Dispatched.clear();
    DispatchMessage(msg);
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(g_Dispatched.size(), 2u);
    EXPECT_EQ(g_Dispatched[0].message, WM_CLOSE);
    EXPECT_EQ(g_Dispatched[1].message, WM_DESTROY);
    EXPECT_FALSE(WaitFor(WM_USER + 1, nullptr, std::chrono::milliseconds(50)));

    // The quit message comes after what waits, once.
    HWND other = CreateWindowEx(0, "Direct3D Window", L"t", WS_POPUP, 0, 0, 50, 50, 0);
    ASSERT_TRUE(PostMessage(other, WM_USER + 2, 0, 0));
    testing_support::WaitUntil([&] { return PeekMessage(&msg, PM_NOREMOVE); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(1));
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessage(&msg, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE));
    DestroyWindow(other);
}

// A window goes the same way whether we destroy it or X does (with its
// parent): WM_DESTROY, out of the table, and a pointer grab of it forgotten.
TEST(Window, ACapturingWindowLetsGoOfTheCaptureHoweverItIsDestroyed) {
    EnsureClass();
    for (const bool byParent : {false, true}) {
        SCOPED_TRACE(byParent ? "destroyed by X with its parent" : "destroyed by DestroyWindow");
        HWND parent = CreateWindowEx(0, "Direct3D Window", L"p", WS_POPUP | WS_VISIBLE, 0, 0, 80, 80, 0);
        ASSERT_NE(parent, 0u);
        HWND child = CreateWindowEx(0, "Direct3D Window", L"c", WS_CHILD | WS_VISIBLE, 5, 5, 40, 40, parent);
        ASSERT_NE(child, 0u);
        SetCapture(child);
        ASSERT_EQ(GetCapture(), child);

        g_Dispatched.clear();
        if (byParent) {
            DestroyWindow(parent);
            // The child's DestroyNotify arrives with the next look at the queue.
            MSG msg;
            testing_support::WaitUntil(
                [&] {
                    PeekMessage(&msg, PM_REMOVE);
                    return !IsWindow(child);
                },
                std::chrono::seconds(20), std::chrono::milliseconds(1));
        } else {
            DestroyWindow(child);
        }
        EXPECT_FALSE(IsWindow(child));
        EXPECT_EQ(GetCapture(), 0u);
        EXPECT_TRUE(std::any_of(g_Dispatched.begin(), g_Dispatched.end(), [&](const MSG& m) {
            return m.hwnd == child && m.message == WM_DESTROY;
        }));
        ReleaseCapture();
        DestroyWindow(parent);
    }
}

// Real input through the X server's test extension (xdotool).
TEST(Window, UserInputArrivesAsTheMessagesTheHandlersExpect) {
    EnsureClass();
    SetFakeMonitors({});
    HWND window = CreateWindowEx(WS_EX_TOPMOST, "Direct3D Window", L"input", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0);
    ASSERT_NE(window, 0u);
    MSG msg;
    ASSERT_TRUE(WaitFor(WM_SETFOCUS, &msg)) << "a topmost window takes the keyboard when shown";
    EXPECT_EQ(msg.hwnd, window);

    auto run = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        ASSERT_EQ(testing_support::RunProgram(arguments), 0);
    };
    auto next = [&](UINT message) {
        MSG found;
        EXPECT_TRUE(WaitFor(message, &found)) << std::hex << message;
        return found;
    };

    run({"key", "a"});
    MSG key = next(WM_KEYDOWN);
    EXPECT_EQ(key.wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(key.lParam & 0xFFFF, 1) << "repeat count";
    EXPECT_EQ(next(WM_KEYUP).wParam, static_cast<WPARAM>('A'));

    run({"keydown", "Control_L"});
    EXPECT_EQ(next(WM_KEYDOWN).wParam, static_cast<WPARAM>(VK_CONTROL));
    EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_RCONTROL), 0);
    run({"keyup", "Control_L"});
    next(WM_KEYUP);
    EXPECT_EQ(GetKeyState(VK_LCONTROL), 0);

    run({"key", "alt+F4"});
    EXPECT_EQ(next(WM_SYSKEYDOWN).wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(next(WM_SYSKEYDOWN).wParam, 0x73u) << "F4 with Alt held";

    run({"mousemove", "--sync", "120", "45"});
    MSG move = next(WM_MOUSEMOVE);
    EXPECT_EQ(LowWordSigned(move.lParam), 120);
    EXPECT_EQ(HighWordSigned(move.lParam), 45);

    run({"click", "1"});
    MSG down = next(WM_LBUTTONDOWN);
    EXPECT_EQ(down.wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(LowWordSigned(down.lParam), 120);
    EXPECT_EQ(next(WM_LBUTTONUP).wParam & MK_LBUTTON, 0u);
    run({"click", "3"});
    EXPECT_EQ(next(WM_RBUTTONDOWN).wParam & MK_RBUTTON, MK_RBUTTON);
    run({"click", "4"});
    EXPECT_EQ(HighWordSigned(static_cast<LPARAM>(next(WM_MOUSEWHEEL).wParam)), 120);
    run({"click", "5"});
    EXPECT_EQ(HighWordSigned(static_cast<LPARAM>(next(WM_MOUSEWHEEL).wParam)), -120);

    // The keyboard going to a window of another program deactivates this one.
    run({"windowfocus", std::to_string(FindDesktopWindow())});
    EXPECT_EQ(next(WM_ACTIVATEAPP).wParam, 0u);

    DestroyWindow(window);
}

TEST(Monitors, RandrMonitorsComePrimaryFirstInDesktopCoordinates) {
    SetFakeMonitors({{"A", "640x480+0+0", "screen"}, {"*B", "320x240+640+100"}, {"C", "640x480+0+0"}});
    const std::vector<MonitorDevice> devices = SystemMonitors().Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "B");
    EXPECT_TRUE(devices[0].primary);
    EXPECT_EQ(devices[0].left, 0);
    EXPECT_EQ(devices[0].top, 0);
    EXPECT_EQ(devices[0].width, 320);
    EXPECT_EQ(devices[1].name, "A");
    EXPECT_EQ(devices[1].left, -640);
    EXPECT_EQ(devices[1].top, -100);
    EXPECT_FALSE(devices[1].mirror);
    EXPECT_EQ(devices[2].name, "C");
    EXPECT_TRUE(devices[2].mirror) << "same picture as A";
    for (const auto& device : devices) EXPECT_TRUE(device.attached);
    SetFakeMonitors({});
    EXPECT_EQ(SystemMonitors().Devices().size(), 1u);
}

TEST(Display, FullScreenHeightLeavesOutThePanelsOfThePrimaryMonitor) {
    SetFakeMonitors({});
    testing_support::RunProgram({"xprop", "-root", "-remove", "_NET_WORKAREA"});
    EXPECT_EQ(platform::Display().FullScreenClientHeight(), 1024);
    testing_support::RunProgram(
        {"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 24, 1280, 960"});
    EXPECT_EQ(platform::Display().FullScreenClientHeight(), 960);
    // A primary monitor below the panel's reach keeps its full height.
    SetFakeMonitors({{"*Low", "640x480+0+500", "screen"}, {"Up", "640x480+640+0"}});
    testing_support::RunProgram(
        {"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 30, 1280, 994"});
    EXPECT_EQ(platform::Display().FullScreenClientHeight(), 480);
    testing_support::RunProgram({"xprop", "-root", "-remove", "_NET_WORKAREA"});
    SetFakeMonitors({});
}

TEST(Display, VideoMemoryComesFromTheRenderer) {
    // llvmpipe reports the memory it may use.
    const std::uint64_t asked = platform::Display().VideoMemoryBytes();
    EXPECT_GT(asked, 0u);
    // Asked ahead on a thread of its own, the answer is the same.
    platform::StartVideoMemoryQuery();
    EXPECT_EQ(platform::Display().VideoMemoryBytes(), asked);
}

TEST(Screen, AnImageOfTheScreenHoldsEachPixelsColourInReadingOrder) {
    // Three bands straight onto the root window, each channel distinct.
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    const unsigned long colours[3] = {0x123456, 0xA0B0C0, 0xFF0801};
    for (int band = 0; band < 3; ++band) {
        XSetForeground(display, gc, colours[band]);
        XFillRectangle(display, root, gc, 100 + band * 7, 200, 7, 5);
    }
    XSync(display, False);

    const std::vector<std::uint8_t> rgb = ReadScreenImage(100, 201, 21, 3);
    ASSERT_EQ(rgb.size(), 21u * 3u * 3u);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 21; ++column) {
            const unsigned long colour = colours[column / 7];
            const std::size_t at = (static_cast<std::size_t>(row) * 21 + column) * 3;
            EXPECT_EQ(rgb[at], (colour >> 16) & 0xFF) << row << "," << column;
            EXPECT_EQ(rgb[at + 1], (colour >> 8) & 0xFF) << row << "," << column;
            EXPECT_EQ(rgb[at + 2], colour & 0xFF) << row << "," << column;
        }
    // Outside the screen: nothing.
    EXPECT_TRUE(ReadScreenImage(-1, 0, 4, 4).empty());
    // The root's own background again, for the tests after this one.
    XClearArea(display, root, 100, 200, 21, 5, False);
    XFreeGC(display, gc);
    XCloseDisplay(display);
}

// Xlib keeps a connection that ended locked for the thread that met the end;
// a program whose display went away must not wait for that lock, neither in
// its message loop nor on its way out. Which thread meets the end first
// differs from run to run while the program asks the display things; a
// program that only waits for messages hears of the end from the reader of
// its window's connection, which wakes it, and it ends the program itself
// (the reader would end it only after a grace of seconds, without a word).
TEST(Window, AProgramStillEndsWhenItsDisplayWentAway) {
    const std::string display = std::getenv("DISPLAY");
    for (int run = 0; run < 8; ++run) {
        const bool asks = run % 2 == 0;
        SCOPED_TRACE(std::string(asks ? "asks the display, run " : "only waits, run ") + std::to_string(run));
        auto server = std::make_unique<testing_support::PrivateXServer>("640x480x24");
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*entry);
        environment.push_back("DISPLAY=" + server->Display());
        environment.push_back(std::string("ORBISLE_OUTLIVE_DISPLAY=") + (asks ? "ask" : "wait"));
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        ProcessOptions options;
        options.environment = environment;
        options.standardOutput = output[1];
        const int pid = testing_support::StartProgram({ExecutablePath().string()}, options);
        close(output[1]);
        ASSERT_GT(pid, 0);
        char said[3] = {};
        const bool up = read(output[0], said, 2) == 2;
        if (!up) close(output[0]);
        ASSERT_TRUE(up) << "the program did not open its window";

        server->Stop();
        std::optional<int> status;
        testing_support::WaitUntil([&] { return (status = WaitForProcess(pid, false)).has_value(); },
                                   std::chrono::seconds(30));
        if (!status) {
            kill(pid, SIGKILL);
            WaitForProcess(pid);
        }
        // The rest of what it said, up to its end.
        std::string rest;
        char buffer[64];
        for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(got));
        close(output[0]);
        ASSERT_TRUE(status) << "the program still runs 30 s after its display went away";
        EXPECT_EQ(ExitCodeOf(status), 1) << "a program whose display went away ends as such";
        if (!asks) {
            EXPECT_EQ(rest, "\nlost\n") << "the program waiting for messages was not woken by the end";
        }
    }
}

TEST(Desktop, WithoutADesktopWindowTheWallpaperGoesOnTheRoot) {
    EXPECT_TRUE(DesktopPlacementAvailable());
    const std::string root = RunProgramOutput({"xwininfo", "-root"});
    const auto at = root.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(FindDesktopWindow(), std::stoul(root.substr(at + 11), nullptr, 16));
}

// Another instance's wallpaper window carries the desktop type too; a
// wallpaper that starts while it is still there (the older instance closing)
// must not become its child, or it goes with it. A real desktop window of
// another program is still the parent.
TEST(Desktop, AnotherInstancesWallpaperIsNotTheDesktop) {
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const ::Window root = DefaultRootWindow(other);
    const auto desktopWindow = [&](const char* className) {
        const ::Window window = XCreateSimpleWindow(other, root, 0, 0, 50, 50, 0, 0, 0);
        const Atom type = XInternAtom(other, "_NET_WM_WINDOW_TYPE", False);
        const Atom desktop = XInternAtom(other, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(other, window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        std::string name = "other", cls = className;
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(other, window, &hint);
        return window;
    };
    const ::Window olderWallpaper = desktopWindow("Direct3D Window");
    XSync(other, False);
    EXPECT_EQ(FindDesktopWindow("Direct3D Window"), root) << "the older instance's window taken for the desktop";
    EXPECT_EQ(FindDesktopWindow(), olderWallpaper);
    const ::Window desktop = desktopWindow("Desktop");
    XSync(other, False);
    EXPECT_EQ(FindDesktopWindow("Direct3D Window"), desktop);
    XDestroyWindow(other, desktop);
    XDestroyWindow(other, olderWallpaper);
    XCloseDisplay(other);
}

}  // namespace
