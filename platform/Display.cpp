#include "platform/Display.h"

#include <atomic>

namespace platform {
namespace {

// Placeholder until the X11 display layer answers: nothing is known.
class SystemDisplayQueries final : public DisplayQueries {
public:
    std::uint64_t VideoMemoryBytes() override { return 0; }
    int FullScreenClientHeight() override { return 0; }
};

std::atomic<DisplayQueries*> g_Installed{nullptr};

}  // namespace

DisplayQueries& Display() {
    static SystemDisplayQueries system;
    DisplayQueries* installed = g_Installed.load();
    return installed ? *installed : system;
}

void SetDisplayQueries(DisplayQueries* queries) { g_Installed.store(queries); }

}  // namespace platform
