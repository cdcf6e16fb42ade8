// Constellation catalogues written by the tests, in the layout of
// "constellations.bin".
#pragma once

#include "tests/Project/sky/StarCatalogueFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace sky_test {

struct TestConstellation {
    std::string name;
    std::vector<std::vector<int>> figures;
    std::vector<std::vector<int>> altFigures;
    std::vector<std::pair<float, float>> boundary;  // right ascension, declination
};

inline void PutI32(std::string& bytes, std::int32_t value) { PutU32(bytes, static_cast<std::uint32_t>(value)); }

inline std::string ConstellationBytes(const TestConstellation& c) {
    std::string bytes;
    PutI32(bytes, static_cast<std::int32_t>(c.name.size()));
    bytes += c.name;
    for (const auto* set : {&c.figures, &c.altFigures}) {
        PutI32(bytes, static_cast<std::int32_t>(set->size()));
        for (const std::vector<int>& polyline : *set) {
            PutI32(bytes, static_cast<std::int32_t>(polyline.size()));
            for (int index : polyline) PutI32(bytes, index);
        }
    }
    PutI32(bytes, static_cast<std::int32_t>(c.boundary.size()));
    for (const auto& [ra, dec] : c.boundary) {
        PutF32(bytes, ra);
        PutF32(bytes, dec);
    }
    return bytes;
}

inline std::string ConstellationsBytes(const std::vector<TestConstellation>& constellations) {
    std::string bytes;
    PutI32(bytes, static_cast<std::int32_t>(constellations.size()));
    for (const TestConstellation& c : constellations) bytes += ConstellationBytes(c);
    return bytes;
}

}  // namespace sky_test
