// Windows, window classes and the message queue of the programs, on X11.
//
// A window is an X window with a GL-capable visual (double-buffered RGBA,
// 24-bit depth) that OGRE can wrap through its external window handle. X
// events are translated into the window messages the handlers expect and
// handed to the window procedure of the window's class. Registered messages
// are X atoms; a posted message travels as a ClientMessage and the receiving
// side checks its id and values before it becomes a message.
//
// Coordinates of top-level windows are desktop coordinates: the primary
// monitor's top-left corner is (0, 0), monitors left of or above it have
// negative coordinates. Child windows are placed in their parent's
// coordinates. Everything here runs on the thread that owns the windows,
// except PostMessage, which any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

using HWND = std::uint64_t;  // 0: no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_WININICHANGE = 0x001A;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DWMCOMPOSITIONCHANGED = 0x031E;
inline constexpr UINT WM_USER = 0x0400;
// Registered messages take ids from this range.
inline constexpr UINT WM_REGISTERED_FIRST = 0xC000;
inline constexpr UINT WM_REGISTERED_LAST = 0xFFFF;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000u;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;  // shown without taking the focus

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

// Button and modifier flags of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// WM_ACTIVATE states.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

// Virtual-key codes that callers name.
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_F1 = 0x70;

// WM_SYSCOMMAND commands.
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;

inline constexpr LPARAM MakeLParam(int low, int high) {
    return static_cast<LPARAM>(static_cast<std::int32_t>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                                                         static_cast<std::uint32_t>(low & 0xFFFF)));
}
inline constexpr std::int16_t LowWordSigned(LPARAM value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline constexpr std::int16_t HighWordSigned(LPARAM value) {
    return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

// True when the X display can be opened ($DISPLAY). The connection is opened
// on first use and kept for the life of the process.
bool DisplayAvailable();

// Registers a window class; false when the name is taken or empty.
bool RegisterWindowClass(const std::string& className, WNDPROC procedure);

// Creates a window of a registered class. The rectangle is in desktop
// coordinates for a top-level window (no parent) and in the parent's
// coordinates for a child. WS_EX_TOPMOST windows stay above other windows and
// take the keyboard focus when shown; a child of the root window or of the
// desktop window stays below everything. Answers 0 on failure.
HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::wstring& title, DWORD style, int x,
                    int y, int width, int height, HWND parent);
// Takes another program's window (a screen-saver host's) as a window of the
// class, to be drawn into: its procedure gets WM_SIZE when it changes size,
// WM_DESTROY when its owner destroys it, and the messages posted to it. No
// input is asked of it, and it is never mapped, unmapped, given a cursor,
// grabbed or destroyed here: DestroyWindow only lets go of it. Answers the
// window, or 0 when it does not exist or the class is unknown.
HWND AdoptWindow(HWND window, const std::string& className);
// Sends WM_DESTROY to the window, then destroys it. Messages still queued for
// it are dropped.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
bool IsWindowVisible(HWND window);
bool ShowWindow(HWND window, int command);
// Window rectangle in desktop coordinates; client rectangle from (0, 0).
bool GetWindowRect(HWND window, RECT* rect);
bool GetClientRect(HWND window, RECT* rect);
// Asks the X server to give one of our windows (made or adopted) that client
// size; the change comes back as WM_SIZE. False for no such window.
bool SetClientSize(HWND window, int width, int height);
DWORD GetWindowStyle(HWND window);
DWORD GetWindowExStyle(HWND window);
HWND GetParent(HWND window);
// Hides the pointer while it is over the window (or shows it again).
void SetCursorHidden(HWND window, bool hidden);
// The pointer of a drag of the globe (a four-way arrow), made once a
// process; 0 without a display.
unsigned long LoadDragCursor();

// Sends every pointer event to the window, wherever the pointer is, until
// ReleaseCapture (an active pointer grab). Nothing for a window that is not ours.
void SetCapture(HWND window);
void ReleaseCapture();
// The window that has the pointer captured; 0 when none has.
HWND GetCapture();
// Shows the cursor over the window: one of LoadDragCursor, or the standard
// arrow for 0.
void SetCursor(HWND window, unsigned long cursor);
// The desktop's double-click time in milliseconds: GTK's setting
// "gtk-double-click-time", 400 when GTK cannot be started.
unsigned GetDoubleClickTime();
// Makes GetDoubleClickTime answer this value (tests); a negative value
// returns to the desktop's setting.
void OverrideDoubleClickTime(int milliseconds);

// Takes the next message for this thread's windows. Answers false when none
// waits; never blocks. WM_QUIT comes once PostQuitMessage was called and no
// other message waits.
bool PeekMessage(MSG* message, UINT remove);
// Calls the procedure of the message's window; 0 when it has none.
LRESULT DispatchMessage(const MSG& message);
// Queues a message for a window: a ClientMessage through the X server, so a
// window of another process can be reached the same way. wParam and lParam
// must fit in 32 bits (unsigned and signed); false otherwise or when the
// window does not exist.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Declares the values that posts of a registered message carry in wParam (0
// to last), as a setting's ids: one posted with another value is dropped as
// it arrives, and one with such a value is never dropped, however many other
// posted messages wait (it waits once a window and value at most, holding
// the latest lParam).
void DeclarePostedMessage(UINT message, WPARAM last);
// The receiving side of PostMessage: turns the three values of a posted
// ClientMessage into a message, or refuses it (false) when the id is not a
// message id, is one that may not come from outside (WM_NULL, WM_QUIT,
// WM_POWERBROADCAST, whose lParam is an address), or a value does not fit its
// 32 bits.
bool DecodePostedMessage(HWND window, long id, long wParam, long lParam, MSG* message);
// Calls the procedure of one of our windows directly; 0 for other windows.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Id of a message registered by name (the same in every process on the same
// display), in WM_REGISTERED_FIRST..WM_REGISTERED_LAST; 0 on failure.
UINT RegisterWindowMessage(const std::string& name);

// Virtual-key code of an X key symbol (the unshifted symbol of the key that
// was pressed); 0 for keys that have none.
int VirtualKeyFromKeySym(unsigned long keySym);

// Key state as the last translated key events left it: bit 15 set while the
// key (a virtual-key code) is down.
std::int16_t GetKeyState(int virtualKey);

// Blocks until a message may be waiting for this thread's windows (an X event
// arrived, or one is already queued), the display went away (DisplayLost) or
// timeoutMs passed (-1: no limit).
void WaitForMessage(int timeoutMs);

// True once the connection to the X display has ended: the server went away
// or closed this program's connection. No message comes any more, and
// WaitForMessage returns at once; the program ends (ExitForLostDisplay).
bool DisplayLost();
// Ends the program because its display went away: one line to the log ("X
// display <name> went away: the program ends"), then the process ends at once
// with status 1, without what a normal end runs (it would talk to the display
// again). Also how the program ends when a connection the platform layer
// does not own (the GL driver's, the toolkit's) meets the end first.
[[noreturn]] void ExitForLostDisplay();

// Client rectangle of any window of the display, also one of another program;
// false when there is no such window.
bool GetAnyClientRect(HWND window, RECT* rect);
// Keeps one of our child windows the size of its parent's client area, also
// when the parent belongs to another program (a preview host): the child is
// resized with it and gets WM_SIZE and WM_PAINT. False when either is gone.
// When X destroys a window of ours because its parent went away, its
// procedure gets WM_DESTROY as with DestroyWindow.
bool FollowParentSize(HWND child);

// Sends what is queued for the X server.
void FlushDisplay();
// Sends what is queued and waits until the X server has handled it: an end
// of the display already on its way is found (DisplayLost) when it returns.
void SyncDisplay();

// The colour (0xRRGGBB) of one pixel of the screen, as shown; false when the
// point is off the screen or the display cannot be read.
bool ReadScreenPixel(int x, int y, std::uint32_t* rgb);

// The pixels of a rectangle of the screen, as shown: 3 bytes (red, green,
// blue) a pixel, row by row from the top. Empty when the rectangle does not
// lie wholly on the screen or the display cannot be read.
std::vector<std::uint8_t> ReadScreenImage(int x, int y, int width, int height);

}  // namespace platform
