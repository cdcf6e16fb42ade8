// An event as the X server sent it, read through XCB, in Xlib's form.
// Private to platform/.
//
// The window events are read below Xlib, one at a time (XConnectionReader.h),
// so that Xlib never holds more of them than are taken: its own reading takes
// every event the socket holds at once. The rest of the platform layer knows
// them as Xlib's XEvent, made here for the core events it handles.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace platform::x11 {

// Fills `event` from the wire form: its type, whether another client sent it
// (send_event) and, for the core events, their fields, as Xlib would have
// made them on `display`. Other events (an extension's) keep their type and
// the sent flag only, with no window. Answers false for an error, which is no
// event at all.
bool EventFromWire(const xcb_generic_event_t& wire, ::Display* display, XEvent* event);

}  // namespace platform::x11
