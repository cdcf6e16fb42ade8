/*
 * Gives the time in 100 ns units from the installed source if there is one, else from the system
 * clock moved to the 1601 epoch.
 */
#include "platform/SystemTime.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<SystemTimeSource*> g_Installed{nullptr};

}  // namespace

std::uint64_t GetSystemTimeAsFileTime() {
    if (SystemTimeSource* installed = g_Installed.load()) return installed->FileTimeNow();
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto sinceUnixEpoch =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One second after the Unix epoch gives 116444736000000000 + 10000000 = 116444736010000000.
    return kFileTimeUnixEpoch + static_cast<std::uint64_t>(sinceUnixEpoch);
}

void SetSystemTimeSource(SystemTimeSource* source) { g_Installed.store(source); }

}  // namespace platform
