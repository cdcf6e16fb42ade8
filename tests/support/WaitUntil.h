// Waiting for what another thread, process or window does.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// How often a wait looks again.
inline constexpr std::chrono::milliseconds kPollInterval{10};

// Asks the predicate until it answers true or the time-out has passed: true
// as soon as it holds, false when it still did not at the deadline (asked
// once more there, so a condition that came true during the last interval
// counts). A test waits with this for anything another thread, process or
// window does, never with a fixed sleep that a loaded machine outlasts.
template <typename Predicate>
bool WaitUntil(Predicate&& done, std::chrono::steady_clock::duration timeout,
               std::chrono::steady_clock::duration interval = kPollInterval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace testing_support
