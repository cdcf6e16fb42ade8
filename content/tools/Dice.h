// A small generator of the content builder's own, so that generated content
// is the same on every build whatever else uses the process-wide one.
#pragma once

#include <cstdint>

namespace content {

class Dice {
public:
    explicit Dice(std::uint32_t seed) : m_State(seed) {}
    // 0 to 1.
    float Next() {
        m_State = m_State * 1103515245u + 12345u;
        return static_cast<float>((m_State >> 16) & 0x7FFF) / 32767.0f;
    }
    float Between(float low, float high) { return low + (high - low) * Next(); }

private:
    std::uint32_t m_State;
};

}  // namespace content
