// Monotonic time: tick counts, a high-resolution counter, sleeps, and a clock
// interface that tests replace with a manual one.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; wraps at 2^32 like a 32-bit tick count.
std::uint32_t GetTickCount();
// 64-bit milliseconds since an arbitrary start.
std::uint64_t GetTickCount64();

// High-resolution counter and its ticks per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

void SleepMs(unsigned milliseconds);

// A source of monotonic time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds Now() const = 0;
};

// steady_clock.
Clock& SystemClock();

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    std::chrono::nanoseconds Now() const override { return m_Now; }
    void Advance(std::chrono::nanoseconds by) { m_Now += by; }
    void Set(std::chrono::nanoseconds to) { m_Now = to; }

private:
    std::chrono::nanoseconds m_Now{0};
};

}  // namespace platform
