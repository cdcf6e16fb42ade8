#include "platform/XWireEvent.h"

#include <X11/Xlibint.h>

#include <cstring>

namespace platform::x11 {

bool EventFromWire(const xcb_generic_event_t& wire, ::Display* source, ::Display* display, XEvent* event) {
    const int type = wire.response_type & 0x7f;
    if (type == 0) return false;
    std::memset(event, 0, sizeof *event);
    xEvent copy;
    static_assert(sizeof copy == 32, "a core event is 32 bytes on the wire");
    std::memcpy(&copy, &wire, sizeof copy);
    XLockDisplay(source);
    // Xlib hands its converter out only in exchange for another: it is put
    // back at once, under the lock, so no other thread meets the stand-in.
    const auto convert = XESetWireToEvent(source, type, nullptr);
    if (convert) XESetWireToEvent(source, type, convert);
    // The serial Xlib works out from the event's sequence number: the last
    // request the server had handled, which XCB has already told Xlib of.
    copy.u.u.sequenceNumber = static_cast<CARD16>(LastKnownRequestProcessed(source));
    const bool converted = convert && convert(source, event, &copy);
    XUnlockDisplay(source);
    if (!converted) {
        std::memset(event, 0, sizeof *event);
        event->type = type;
    }
    event->xany.serial = wire.full_sequence;
    event->xany.send_event = (wire.response_type & 0x80) != 0;
    event->xany.display = display;
    return true;
}

}  // namespace platform::x11
