#include "platform/Random.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<std::uint32_t> g_State{1};

constexpr std::uint32_t Step(std::uint32_t state) { return state * 214013u + 2531011u; }

}  // namespace

int Random15() {
    std::uint32_t state = g_State.load(std::memory_order_relaxed);
    while (!g_State.compare_exchange_weak(state, Step(state), std::memory_order_relaxed)) {
    }
    return static_cast<int>((Step(state) >> 16) & 0x7FFF);
}

std::uint64_t RandomBelow(std::uint64_t bound) {
    if (bound <= 1) return 0;
    // Just enough 15-bit draws to cover the bound; a draw in the incomplete
    // last stretch of the range is drawn again, so no value is favoured.
    int draws = 1;
    while (draws < 3 && (std::uint64_t{1} << (15 * draws)) < bound) ++draws;
    const std::uint64_t range = std::uint64_t{1} << (15 * draws);
    if (bound > range) bound = range;
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::uint64_t value = 0;
        for (int i = 0; i < draws; ++i) value = value << 15 | static_cast<std::uint64_t>(Random15());
        if (value < limit) return value % bound;
    }
}

void SeedRandom15(std::uint32_t seed) { g_State.store(seed, std::memory_order_relaxed); }

}  // namespace platform
