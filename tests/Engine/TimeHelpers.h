// File times of civil UTC dates for the astronomy tests.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/SystemTime.h"

namespace astronomy_test {

// File time of a UTC date and time of day (seconds may carry a fraction down to 100 ns).
inline std::uint64_t FileTimeOf(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                                double second = 0.0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    const std::int64_t seconds = date.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL;
    const auto ticks = seconds * 10'000'000LL + static_cast<std::int64_t>(second * 1e7 + 0.5);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(platform::kFileTimeUnixEpoch) + ticks);
}

// Installs a fixed wall clock for one test.
class ScopedSystemTime {
public:
    explicit ScopedSystemTime(std::uint64_t fileTime) : m_Time(fileTime) { platform::SetSystemTimeSource(&m_Time); }
    ~ScopedSystemTime() { platform::SetSystemTimeSource(nullptr); }
    ScopedSystemTime(const ScopedSystemTime&) = delete;
    ScopedSystemTime& operator=(const ScopedSystemTime&) = delete;
    void Set(std::uint64_t fileTime) { m_Time.Set(fileTime); }

private:
    platform::FixedSystemTime m_Time;
};

}  // namespace astronomy_test
