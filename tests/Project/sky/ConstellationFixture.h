// Constellation catalogues written by the tests, in the layout of
// "constellations.bin", and a fixture that mounts them with the star
// catalogue and the sky's materials.
#pragma once

#include "tests/Project/sky/StarCatalogueFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>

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

// The templates of the sky's materials without programs or pictures (there
// is no texture manager here), and "TestSpace" for the sky boxes.
inline constexpr const char* kSkyMaterials = R"(
material Space { technique { pass { lighting off } } }
material StarrySkyEarth { technique { pass { lighting off } } }
material StarrySkySS { technique { pass { lighting off } } }
material StarrySkyBB { technique { pass { lighting off } } }
material StarrySkyLines { technique { pass { lighting off } } }
material TestSpace { technique { pass { } } }
)";

class SkyOgreTest : public testing_support::OgreTest {
protected:
    // Writes "stars.bin", "constellations.bin" and "sky.material" (the sky's
    // templates and the test's own materials), mounts them and makes the
    // sky boxes "Space01" to "Space03".
    void MountSky(const std::vector<TestStar>& stars, const std::string& constellations,
                  const std::string& ownMaterials = "") {
        WriteResource("stars.bin", CatalogueBytes(stars));
        WriteResource("constellations.bin", constellations);
        WriteResource("sky.material", std::string(kSkyMaterials) + ownMaterials);
        MountResources();
        for (const char* name : {"Space01", "Space02", "Space03"}) CreateEntity(name)->setMaterialName("TestSpace");
    }
};

}  // namespace sky_test
