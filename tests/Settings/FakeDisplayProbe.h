// A display probe that answers what a test sets.
#pragma once

#include "platform/DisplayProbe.h"

namespace settings_tests {

class FakeDisplayProbe : public platform::DisplayProbe {
public:
    FakeDisplayProbe() { platform::SetDisplayProbe(this); }
    ~FakeDisplayProbe() override { platform::SetDisplayProbe(nullptr); }

    std::vector<platform::ProbedMonitor> Monitors() override { return monitors; }
    platform::ProbedRenderer Renderer() override { return renderer; }
    std::uint64_t VideoMemoryBytes() override { return videoMemory; }
    std::string SystemRelease() override { return release; }

    // A 24-bit monitor at x of that size, with its own size as its mode.
    static platform::ProbedMonitor Monitor(const std::string& name, int x, unsigned width = 1024,
                                           unsigned height = 768) {
        platform::ProbedMonitor monitor;
        monitor.name = name;
        monitor.left = x;
        monitor.width = static_cast<int>(width);
        monitor.height = static_cast<int>(height);
        monitor.modes = {{width, height, 60}};
        return monitor;
    }

    std::vector<platform::ProbedMonitor> monitors;
    platform::ProbedRenderer renderer{"Fake Renderer", 0x10DE, 0x1C82, {{24, 8}, {16, 0}}, {}};
    std::uint64_t videoMemory = 512ull << 20;
    std::string release = "6.1.0-18-amd64";
};

}  // namespace settings_tests
