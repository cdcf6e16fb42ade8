/*
 * Builds the device list afresh on each call to Devices; nothing is kept between calls. With RandR
 * 1.5 or later, the server's monitors are put primary first, shifted so that the primary starts at
 * (0, 0), and given a refresh rate found through output, CRTC and mode. Older servers yield one
 * device for the whole screen, without a rate. No connection, or no monitor list from the server,
 * yields an empty vector.
 */
#include "platform/Monitors.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

#include "platform/XConnection.h"

namespace platform {
namespace {

// Refresh rate of a mode from its timings; 0 when they are not given.
unsigned ModeRate(const XRRModeInfo& mode) {
    // Totals include blanking, so a 148500000 Hz clock over 2200 x 1125 gives 60. Double scan
    // sends each line twice, halving the rate; interlace sends half the lines per field, so the
    // result counts fields.
    double total = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
    if (mode.modeFlags & RR_DoubleScan) total *= 2.0;
    if (mode.modeFlags & RR_Interlace) total /= 2.0;
    if (total <= 0.0 || mode.dotClock == 0) return 0;
    return static_cast<unsigned>(std::lround(static_cast<double>(mode.dotClock) / total));
}

// Gives 0 for an output that drives no CRTC or whose mode is not in the resources, which lets the
// caller fall back to another rate.
unsigned OutputRate(::Display* display, XRRScreenResources* resources, RROutput output) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (!info) return 0;
    unsigned rate = 0;
    if (info->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
            for (int m = 0; m < resources->nmode; ++m)
                if (resources->modes[m].id == crtc->mode) rate = ModeRate(resources->modes[m]);
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return rate;
}

class RandrMonitors final : public MonitorSource {
public:
    std::vector<MonitorDevice> Devices() override {
        std::vector<MonitorDevice> devices;
        ::Display* display = x11::Connection();
        if (!display) return devices;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // 105 stands for version 1.5, the first with XRRGetMonitors; 1.4 gives 104 and takes this
        // branch.
        if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
            major * 100 + minor < 105) {
            // No monitor list: the whole screen is one monitor.
            MonitorDevice screen;
            screen.name = "screen";
            screen.attached = screen.primary = true;
            screen.width = DisplayWidth(display, DefaultScreen(display));
            screen.height = DisplayHeight(display, DefaultScreen(display));
            devices.push_back(screen);
            return devices;
        }
        const ::Window root = DefaultRootWindow(display);
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        if (!monitors) return devices;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);

        int primary = -1;
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary) primary = i;
        // When no monitor is flagged primary, the first one takes the role, so a list that isn't
        // empty has an origin.
        if (primary < 0 && count > 0) primary = 0;
        const int originX = primary >= 0 ? monitors[primary].x : 0;
        const int originY = primary >= 0 ? monitors[primary].y : 0;

        std::vector<int> order;
        if (primary >= 0) order.push_back(primary);
        for (int i = 0; i < count; ++i)
            if (i != primary) order.push_back(i);

        // The first known rate of any output, for monitors whose own output gives none.
        unsigned anyRate = 0;
        if (resources)
            for (int o = 0; o < resources->noutput && anyRate == 0; ++o)
                anyRate = OutputRate(display, resources, resources->outputs[o]);

        for (int i : order) {
            const XRRMonitorInfo& info = monitors[i];
            MonitorDevice device;
            if (char* name = XGetAtomName(display, info.name)) {
                device.name = name;
                XFree(name);
            }
            device.attached = info.width > 0 && info.height > 0;
            device.primary = i == primary;
            // Can be negative: with the primary at x = 1920, a monitor at x = 0 gets left = -1920.
            device.left = info.x - originX;
            device.top = info.y - originY;
            device.width = info.width;
            device.height = info.height;
            if (resources && info.noutput > 0) device.refreshHz = OutputRate(display, resources, info.outputs[0]);
            if (device.refreshHz == 0) device.refreshHz = anyRate;
            // Only devices already added are compared, so the first of several identical
            // rectangles isn't marked as a mirror.
            for (const MonitorDevice& earlier : devices)
                if (earlier.attached && earlier.left == device.left && earlier.top == device.top &&
                    earlier.width == device.width && earlier.height == device.height)
                    device.mirror = true;
            devices.push_back(device);
        }
        // Freed only after the loop, since OutputRate reads the mode table in it.
        if (resources) XRRFreeScreenResources(resources);
        XRRFreeMonitors(monitors);
        return devices;
    }
};

}  // namespace

MonitorSource& SystemMonitors() {
    static RandrMonitors monitors;
    return monitors;
}

}  // namespace platform
