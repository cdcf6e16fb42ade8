// A small synthetic world map for the content builder's tests: 64x32 pixels,
// four land quadrants of distinct colours and an ocean band along the equator.
#pragma once

#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace content_fixtures {

// Quadrant colours: north-west, north-east, south-west, south-east.
constexpr std::array<std::array<std::uint8_t, 3>, 4> kQuadrants = {
    {{220, 40, 40}, {40, 200, 40}, {230, 200, 40}, {200, 60, 200}}};
constexpr std::array<std::uint8_t, 3> kOcean = {10, 30, 160};

// Pixel rows 12..19 (22.5 degrees either side of the equator) are ocean.
content::Image World();

// Two continents: "Continent_North" claims the northern hemisphere, and
// "Continent_South" takes the rest.
std::vector<content::ContinentSpec> TwoContinents();

}  // namespace content_fixtures
