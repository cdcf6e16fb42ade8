// The monitors of the desktop, as the display server reports them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One display device. Rectangles are in desktop coordinates: the primary
// monitor starts at (0, 0).
struct MonitorDevice {
    std::string name;
    bool attached = false;  // part of the desktop
    bool mirror = false;    // shows the same picture as an earlier device
    bool primary = false;
    int left = 0, top = 0, width = 0, height = 0;
    unsigned refreshHz = 0;  // 0 when unknown
};

class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // Devices in display-device order (the primary first).
    virtual std::vector<MonitorDevice> Devices() = 0;
};

// XRandR's monitor list (RandR 1.5 monitors, so a monitor set up with
// `xrandr --setmonitor` counts as one).
MonitorSource& SystemMonitors();

}  // namespace platform
