// Keeps a log line that anyone can make repeat (a refusal of what another
// program sends) from filling the log: the first few lines of an interval
// are written whole, the further ones within it are only counted and then
// summed up in one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace platform {

class RepeatedLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RepeatedLog(std::chrono::milliseconds interval = std::chrono::seconds(1), unsigned linesAnInterval = 1,
                         Clock clock = [] { return std::chrono::steady_clock::now(); })
        : m_Interval(interval), m_Lines(linesAnInterval > 0 ? linesAnInterval : 1), m_Clock(std::move(clock)) {}

    struct Due {
        bool writeLine = false;       // write this event's own line
        std::uint64_t heldBack = 0;   // first sum up this many held back before it
    };

    // One more event. Its line is due while the interval that the first line
    // began has lines left; past them it is only counted. The first event
    // after the interval begins the next one, its line after the sum of those
    // counted.
    Due Note() {
        const auto now = m_Clock();
        if (m_Open && now - m_Start < m_Interval) {
            if (m_Written < m_Lines) {
                ++m_Written;
                return {true, 0};
            }
            ++m_HeldBack;
            return {};
        }
        Due due{true, m_HeldBack};
        m_HeldBack = 0;
        m_Open = true;
        m_Start = now;
        m_Written = 1;
        return due;
    }

    // The events held back once their interval is over (0 when none or not
    // yet): called regularly, so that a run that stops is summed up too.
    std::uint64_t Flush() {
        if (!m_Open || m_Clock() - m_Start < m_Interval) return 0;
        m_Open = false;
        return std::exchange(m_HeldBack, 0);
    }

private:
    std::chrono::milliseconds m_Interval;
    unsigned m_Lines;
    Clock m_Clock;
    unsigned m_Written = 0;
    bool m_Open = false;
    std::chrono::steady_clock::time_point m_Start{};
    std::uint64_t m_HeldBack = 0;
};

}  // namespace platform
