// The grid's relief height cache: any bytes are read without harm; what is
// taken is one whole map that writes back to the same bytes (but for the
// padding) and answers every lookup with a finite radius of at least 0, and,
// with the globe's radius known, with 0 or a radius within the relief band.
#include "Project/grid/GridHeightMap.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    GridHeightMap map;
    std::string why;
    if (!map.Parse(data, size, why)) {
        fuzz::Check(!why.empty(), "a refused file has a reason");
        fuzz::Check(map.GetValues().empty(), "a refused file leaves the map as it was");
        return 0;
    }
    std::string written = map.Serialise();
    fuzz::Check(written.size() == size, "the map writes back to its own length");
    for (size_t i = 0; i < size; ++i)
        if ((i < 20 || i >= 24) && static_cast<std::uint8_t>(written[i]) != data[i])
            fuzz::Check(false, "the map writes back to the bytes it was read from");
    const float probes[][2] = {{-95.0f, -400.0f}, {-90.0f, 0.0f}, {0.0f, 359.99f}, {45.5f, 181.0f}, {90.0f, 720.0f}};
    for (const auto& probe : probes) {
        const float radius = map.GetRadius(probe[0], probe[1]);
        fuzz::Check(std::isfinite(radius) && radius >= 0.0f, "a lookup gives a finite radius of at least 0");
    }

    constexpr float kEarth = 18550.0f;
    GridHeightMap banded;
    banded.SetEarthRadius(kEarth);
    if (banded.Parse(data, size, why)) {
        for (const auto& probe : probes) {
            const float radius = banded.GetRadius(probe[0], probe[1]);
            fuzz::Check(radius == 0.0f || std::fabs(radius - kEarth) <= kEarth * GridHeightMap::kReliefBand * 1.001f,
                        "a lookup gives 0 or a radius within the band");
        }
    }
    return 0;
}
