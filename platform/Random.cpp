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

void SeedRandom15(std::uint32_t seed) { g_State.store(seed, std::memory_order_relaxed); }

}  // namespace platform
