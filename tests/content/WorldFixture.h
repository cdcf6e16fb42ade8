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

// A world map cut into 4 x 2 tiles (row by row from the north-west) the way
// the 8K imagery's are: each repeats `border` pixels of its neighbours along
// every side, round the map from east to west, the map's edge rows repeated
// beyond the poles.
std::vector<content::Image> BorderedTiles(const content::Image& world, int border);

// Two continents: "Continent_North" claims the northern hemisphere, and
// "Continent_South" takes the rest.
std::vector<content::ContinentSpec> TwoContinents();

}  // namespace content_fixtures
