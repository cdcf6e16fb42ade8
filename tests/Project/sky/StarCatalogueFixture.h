// Star catalogues written by the tests, in the layout of "stars.bin".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sky_test {

struct TestStar {
    std::int32_t hd = 0;
    float rightAscension = 0.0f;
    float declination = 0.0f;
    float magnitude = 0.0f;
    std::uint32_t colour = 0x00FFFFFF;  // red in the lowest byte, fourth byte 0
};

inline void PutU32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

inline void PutF32(std::string& bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(bytes, bits);
}

// One 92-byte record; the bytes the sky does not read are filled with 0xA5.
inline std::string StarBytes(const TestStar& star) {
    std::string bytes;
    PutU32(bytes, static_cast<std::uint32_t>(star.hd));
    PutF32(bytes, star.rightAscension);
    PutF32(bytes, star.declination);
    PutF32(bytes, star.magnitude);
    bytes.append(12, '\xA5');
    PutU32(bytes, star.colour);
    bytes.append(60, '\xA5');
    return bytes;
}

inline std::string CatalogueBytes(const std::vector<TestStar>& stars) {
    std::string bytes;
    for (const TestStar& star : stars) bytes += StarBytes(star);
    return bytes;
}

}  // namespace sky_test
