// The project's random generator: a 15-bit linear congruential generator with
// the classic C runtime's constants, giving 0..32767. Formulas written for that
// range use it instead of the C library's rand().
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kRandomMax = 32767;

// Next value, 0..kRandomMax. Safe to call from several threads.
int Random15();

// A value in 0..bound-1, every one as likely, made of as many draws of the
// generator as the bound needs (up to three, so bounds up to 2^45); 0 for a
// bound of 0 or 1.
std::uint64_t RandomBelow(std::uint64_t bound);

// Restarts the sequence; the initial seed is 1.
void SeedRandom15(std::uint32_t seed);

}  // namespace platform
