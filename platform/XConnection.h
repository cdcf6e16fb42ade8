// The process's X display connection, shared by the platform layer's X code.
// Private to platform/: nothing outside it includes this header.
//
// The end of a connection (the server went away, or it closed this client's
// connection) never ends the process where Xlib meets it. On a connection that
// the platform layer opened (the shared one, a painter's), the request that
// met the end returns without a result, as every later request on it does at
// once, and the connection counts as lost: whoever waits for its events is
// woken (its reader, Reader). Any other connection of the process (the GL
// driver's, the toolkit's) cannot be kept from Xlib's end: the program ends
// there at once, after one log line (ExitForLostDisplay in Window.h).
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace platform::x11 {

class ConnectionReader;

// The connection, opened on first use from $DISPLAY; nullptr when it cannot be
// opened. X protocol errors are reported to stderr and do not end the process.
::Display* Connection();

// The connection that the platform layer's windows belong to: it makes them
// and asks for their events, so that the server sends those here, and only
// the connection reader reads it (XConnectionReader.h), through XCB, an event
// at a time. Xlib keeps no queue of its events. An answer to a request comes
// after every event sent before it and brings all of them into XCB at once,
// so the requests that wait for an answer go on the shared connection, all
// but a few that must be made on this one: making a window and adopting one
// (each waits until the server has done it, and adopting first asks what the
// connection takes of the window), following another program's window's
// size (the same) and taking the pointer (the grab's answer). A flood sent to
// a window meanwhile comes in whole with such an answer. Opened with the
// shared one; nullptr when it cannot be opened.
::Display* EventConnection();

// The reader of the event connection (XConnectionReader.h): made with the
// connections, kept for the life of the process and woken here when either
// connection ends; nullptr when there is no connection. Its thread runs
// between its Start and Stop (the window system's).
ConnectionReader* Reader();

// True once the shared connection or the event connection has ended. Nothing
// may read events from them afterwards (Xlib would wait on a socket that is
// gone).
bool ConnectionLost();

// Makes the end of a connection that the platform layer opened itself
// survivable, as the shared connection's is; ForgetConnection once it is
// closed (its close may meet the end too).
void AdoptConnection(::Display* display);
void ForgetConnection(::Display* display);

// Installs the process's handler of connection ends again: a toolkit that
// starts on its own connection puts its own in place (one that ends the
// process without a word).
void InstallConnectionEndHandler();

// Root-window position of the desktop origin (the primary monitor's top-left
// corner); (0, 0) when there is no monitor information.
void DesktopOrigin(int* x, int* y);

// Number of protocol errors seen so far; lets a caller tell whether a request
// it just made (and synchronised) failed.
unsigned long ErrorCount();

// The items of a 32-bit property of a window (atoms, windows, cardinals), at
// most maxItems; empty when the window has no such property or it cannot be read.
std::vector<unsigned long> ReadProperty(::Display* display, ::Window window, Atom property, Atom type,
                                        long maxItems);

// True when the window's _NET_WM_WINDOW_TYPE lists _NET_WM_WINDOW_TYPE_DESKTOP
// (false also when the window is gone).
bool HasDesktopType(::Display* display, ::Window window);

}  // namespace platform::x11
