#include "platform/XWireEvent.h"

#include <cstdint>
#include <cstring>

namespace platform::x11 {
namespace {

// The two flags of a crossing event's last byte.
constexpr std::uint8_t kCrossingFocus = 1 << 0;
constexpr std::uint8_t kCrossingSameScreen = 1 << 1;

// The pointer and key events share one layout on the wire and in Xlib.
template <typename Wire, typename Out>
void FillInput(const Wire& wire, Out* out) {
    out->time = wire.time;
    out->root = wire.root;
    out->window = wire.event;
    out->subwindow = wire.child;
    out->x_root = wire.root_x;
    out->y_root = wire.root_y;
    out->x = wire.event_x;
    out->y = wire.event_y;
    out->state = wire.state;
    out->same_screen = wire.same_screen != 0;
}

template <typename Wire>
const Wire& As(const xcb_generic_event_t& wire) {
    return reinterpret_cast<const Wire&>(wire);
}

}  // namespace

bool EventFromWire(const xcb_generic_event_t& wire, ::Display* display, XEvent* event) {
    const int type = wire.response_type & 0x7f;
    if (type == 0) return false;
    std::memset(event, 0, sizeof *event);
    event->type = type;
    event->xany.serial = wire.full_sequence;
    event->xany.send_event = (wire.response_type & 0x80) != 0;
    event->xany.display = display;
    switch (type) {
    case KeyPress:
    case KeyRelease: {
        const auto& key = As<xcb_key_press_event_t>(wire);
        FillInput(key, &event->xkey);
        event->xkey.keycode = key.detail;
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const auto& button = As<xcb_button_press_event_t>(wire);
        FillInput(button, &event->xbutton);
        event->xbutton.button = button.detail;
        break;
    }
    case MotionNotify: {
        const auto& motion = As<xcb_motion_notify_event_t>(wire);
        FillInput(motion, &event->xmotion);
        event->xmotion.is_hint = static_cast<char>(motion.detail);
        break;
    }
    case EnterNotify:
    case LeaveNotify: {
        const auto& crossing = As<xcb_enter_notify_event_t>(wire);
        XCrossingEvent& out = event->xcrossing;
        out.time = crossing.time;
        out.root = crossing.root;
        out.window = crossing.event;
        out.subwindow = crossing.child;
        out.x_root = crossing.root_x;
        out.y_root = crossing.root_y;
        out.x = crossing.event_x;
        out.y = crossing.event_y;
        out.state = crossing.state;
        out.mode = crossing.mode;
        out.detail = crossing.detail;
        out.focus = (crossing.same_screen_focus & kCrossingFocus) != 0;
        out.same_screen = (crossing.same_screen_focus & kCrossingSameScreen) != 0;
        break;
    }
    case FocusIn:
    case FocusOut: {
        const auto& focus = As<xcb_focus_in_event_t>(wire);
        event->xfocus.window = focus.event;
        event->xfocus.mode = focus.mode;
        event->xfocus.detail = focus.detail;
        break;
    }
    case Expose: {
        const auto& expose = As<xcb_expose_event_t>(wire);
        event->xexpose.window = expose.window;
        event->xexpose.x = expose.x;
        event->xexpose.y = expose.y;
        event->xexpose.width = expose.width;
        event->xexpose.height = expose.height;
        event->xexpose.count = expose.count;
        break;
    }
    case DestroyNotify: {
        const auto& destroy = As<xcb_destroy_notify_event_t>(wire);
        event->xdestroywindow.event = destroy.event;
        event->xdestroywindow.window = destroy.window;
        break;
    }
    case UnmapNotify: {
        const auto& unmap = As<xcb_unmap_notify_event_t>(wire);
        event->xunmap.event = unmap.event;
        event->xunmap.window = unmap.window;
        event->xunmap.from_configure = unmap.from_configure != 0;
        break;
    }
    case MapNotify: {
        const auto& map = As<xcb_map_notify_event_t>(wire);
        event->xmap.event = map.event;
        event->xmap.window = map.window;
        event->xmap.override_redirect = map.override_redirect != 0;
        break;
    }
    case ConfigureNotify: {
        const auto& configure = As<xcb_configure_notify_event_t>(wire);
        XConfigureEvent& out = event->xconfigure;
        out.event = configure.event;
        out.window = configure.window;
        out.above = configure.above_sibling;
        out.x = configure.x;
        out.y = configure.y;
        out.width = configure.width;
        out.height = configure.height;
        out.border_width = configure.border_width;
        out.override_redirect = configure.override_redirect != 0;
        break;
    }
    case ReparentNotify: {
        const auto& reparent = As<xcb_reparent_notify_event_t>(wire);
        event->xreparent.event = reparent.event;
        event->xreparent.window = reparent.window;
        event->xreparent.parent = reparent.parent;
        event->xreparent.x = reparent.x;
        event->xreparent.y = reparent.y;
        event->xreparent.override_redirect = reparent.override_redirect != 0;
        break;
    }
    case GravityNotify: {
        const auto& gravity = As<xcb_gravity_notify_event_t>(wire);
        event->xgravity.event = gravity.event;
        event->xgravity.window = gravity.window;
        event->xgravity.x = gravity.x;
        event->xgravity.y = gravity.y;
        break;
    }
    case CirculateNotify: {
        const auto& circulate = As<xcb_circulate_notify_event_t>(wire);
        event->xcirculate.event = circulate.event;
        event->xcirculate.window = circulate.window;
        event->xcirculate.place = circulate.place;
        break;
    }
    case ClientMessage: {
        const auto& client = As<xcb_client_message_event_t>(wire);
        XClientMessageEvent& out = event->xclient;
        out.window = client.window;
        out.message_type = client.type;
        out.format = client.format;
        switch (client.format) {
        case 8: std::memcpy(out.data.b, client.data.data8, sizeof client.data.data8); break;
        case 16:
            for (int i = 0; i < 10; ++i) out.data.s[i] = static_cast<short>(client.data.data16[i]);
            break;
        default:
            // Xlib hands 32-bit items over as longs, sign-extended.
            for (int i = 0; i < 5; ++i) out.data.l[i] = static_cast<std::int32_t>(client.data.data32[i]);
            break;
        }
        break;
    }
    default: break;
    }
    return true;
}

}  // namespace platform::x11
