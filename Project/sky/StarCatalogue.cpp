/*
 * The star records are cut out of the raw catalogue image, and the sky's tuning values and
 * magnitudes are turned into sizes, alphas, angles and modes. Reading goes from bytes through
 * ReadU32 and ReadF32 into StarRecord, and unusable records are kept, so a star's place in the
 * vector is its place in the file. The functions of namespace sky hold no state and can be called
 * in any order.
 */
#include "Project/sky/StarCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float ReadF32(const std::uint8_t* p) {
    const std::uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

bool StarRecord::IsUsable() const {
    return std::isfinite(rightAscension) && std::isfinite(declination) && std::isfinite(magnitude);
}

std::vector<StarRecord> ReadStarRecords(const std::uint8_t* data, std::size_t size) {
    std::vector<StarRecord> records;
    if (!data) return records;
    const std::size_t count = size / StarRecord::kSize;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + i * StarRecord::kSize;
        StarRecord record;
        record.hd = static_cast<std::int32_t>(ReadU32(p));
        record.rightAscension = ReadF32(p + 4);
        record.declination = ReadF32(p + 8);
        record.magnitude = ReadF32(p + 12);
        record.colour = ReadU32(p + 28);
        records.push_back(record);
    }
    return records;
}

namespace sky {

float EarthStarSide(float m, float limit, float brightestSelected, float minScale, float maxScale) {
    const float range = limit - brightestSelected;
    // Written as a negated comparison so that a NaN range also takes this exit instead of reaching
    // the division.
    if (!(range > 0.0f)) return maxScale * kStarQuadUnit;
    // With limit 6, brightest -1 and scales 1 to 3, magnitude 2.5 gives 3.5 / 7 * 2 + 1 = 2 units,
    // a side of 1000000.
    return ((limit - m) / range * (maxScale - minScale) + minScale) * kStarQuadUnit;
}

std::uint8_t EarthStarAlphaByte(float m, float faintest, float brightest, float alphaBegin, float alphaEnd) {
    const float q = (faintest - m) / (faintest - brightest);
    float a;
    if (q <= alphaBegin)
        a = alphaBegin;
    else if (q >= alphaEnd)
        a = alphaEnd;
    else
        a = (q - alphaBegin) / (alphaEnd - alphaBegin);
    return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f);
}

float SiderealTurnAngle(double daysSinceJ2000) {
    const double turns = daysSinceJ2000 * kSiderealTurnsPerDay;
    // floor keeps the fraction in [0, 1) before the epoch too: -0.25 turns leave 0.75.
    const double fraction = turns - std::floor(turns);
    return static_cast<float>(-2.0 * std::numbers::pi * fraction);
}

int ConstellationsModeOf(float value) {
    if (!std::isfinite(value)) return 0;
    // Clamped first, since converting a float beyond the integer's range is undefined. 4 gives 1,
    // while 5 and -1 give 2.
    const auto n = static_cast<long long>(std::clamp(value, -1.0e15f, 1.0e15f));
    const long long m = n % 3;
    return m == 0 ? 0 : m == 1 ? 1 : 2;
}

bool BoundariesVisibleOf(float value) {
    if (!std::isfinite(value)) return false;
    const auto n = static_cast<long long>(std::clamp(value, -1.0e15f, 1.0e15f));
    return (n & 1) != 0;
}

std::uint32_t PackImageColour(float alpha, float red, float green, float blue) {
    const auto channel = [](float c) {
        // With 0 as the first argument of max, a NaN channel becomes 0.
        return static_cast<std::uint32_t>(std::min(255.0f, std::max(0.0f, 255.0f * c)));
    };
    return channel(alpha) << 24 | channel(blue) << 16 | channel(green) << 8 | channel(red);
}

void ClampScales(float minScale, float maxScale, float& outMin, float& outMax) {
    outMin = std::max(0.0f, minScale);
    outMax = std::max(0.0f, maxScale);
    // The maximum wins: 3 and 2 become 2 and 2.
    if (outMin > outMax) outMin = outMax;
}

}  // namespace sky
