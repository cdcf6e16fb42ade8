// An event as the X server sent it, read through XCB, in Xlib's form.
// Private to platform/.
//
// The window events are read below Xlib, one at a time (XConnectionReader.h),
// so that Xlib never holds more of them than are taken: its own reading takes
// every event the socket holds at once. The rest of the platform layer knows
// them as Xlib's XEvent, which Xlib's own converter makes here.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace platform::x11 {

// Fills `event` from the wire form read on `source` (the connection it came
// from) through the converter Xlib has for its type there, with `display` as
// the event's display: its type, whether another client sent it (send_event)
// and its fields. An event Xlib has no converter for keeps its type and the
// sent flag only, with no window. Answers false for an error, which is no
// event at all.
bool EventFromWire(const xcb_generic_event_t& wire, ::Display* source, ::Display* display, XEvent* event);

}  // namespace platform::x11
