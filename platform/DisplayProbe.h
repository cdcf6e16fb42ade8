// What the settings program learns of the display hardware: the monitors
// with their modes, the renderer, its depth buffers and memory, and the
// system's release. The real probe asks XRandR, GLX and sysfs; tests install
// a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProbedMode {
    unsigned width = 0, height = 0;
    unsigned refreshHz = 0;  // 0 when unknown
};

// One monitor of the desktop, in the order of the engine's monitor list.
struct ProbedMonitor {
    std::string name;         // the EDID monitor name, else the output's (or monitor's) name
    int left = 0, top = 0, width = 0, height = 0;  // desktop coordinates, the primary at (0, 0)
    int screen = 0;           // the X screen: monitors of one screen form one adapter group
    int colourDepth = 24;     // bits of the screen's default visual
    std::vector<ProbedMode> modes;  // the output's modes; the monitor's own size when it has no output
};

// The renderer that draws on the display.
struct ProbedRenderer {
    std::string description;  // the GL renderer string; empty when no GL context could be made
    unsigned vendorId = 0;    // PCI ids; 0 when unknown
    unsigned deviceId = 0;
    // (depth bits, stencil bits) of the depth buffers the GL configurations offer.
    std::vector<std::pair<int, int>> depthStencil;
    // Sample counts from 2 to 31 that window configurations with 8-bit red,
    // green and blue offer for multisampling, ascending.
    std::vector<int> sampleCounts;
};

class DisplayProbe {
public:
    virtual ~DisplayProbe() = default;
    virtual std::vector<ProbedMonitor> Monitors() = 0;
    virtual ProbedRenderer Renderer() = 0;
    // Total video memory in bytes; 0 when it cannot be told.
    virtual std::uint64_t VideoMemoryBytes() = 0;
    // The system's release ("6.1.0-18-amd64"); empty when unknown.
    virtual std::string SystemRelease() = 0;
};

// The installed probe, else the system's.
DisplayProbe& GetDisplayProbe();
// Installs a probe (nullptr restores the system's). The caller keeps ownership.
void SetDisplayProbe(DisplayProbe* probe);

}  // namespace platform
