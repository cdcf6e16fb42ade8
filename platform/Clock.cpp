/*
 * Takes each time reading from std::chrono::steady_clock, so the tick counts, the counter and the
 * clock object share one epoch and setting the wall clock does not move them.
 */
#include "platform/Clock.h"

#include <thread>

namespace platform {
namespace {

class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds Now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

}  // namespace

std::uint64_t GetTickCount64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

std::int64_t PerformanceCounter() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::int64_t PerformanceFrequency() {
    using period = std::chrono::steady_clock::period;
    // Turns the tick length into ticks per second: a period of 1/1000000000 gives 1000000000.
    return period::den / period::num;
}

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace platform
