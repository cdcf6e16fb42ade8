// The thematic maps of the globe: political (each country one flat colour,
// neighbours never alike, borders drawn), languages (the countries coloured by
// their main language family) and vegetation (zones classified from the day
// imagery's colours). Each is a whole-world image like the day imagery: the
// sea keeps the imagery's colours, the land shows the map.
#pragma once

#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PickShapes.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace content {

using Rgb = std::array<std::uint8_t, 3>;

// One country of the outline dumps: its name and every ring of it (islands
// and holes alike; they are filled even-odd).
struct Country {
    std::string name;
    std::vector<Ring> rings;
};

// The country a dump segment's header names: "> Name Segment 3", with a hole
// marked "> -Ph Name Segment 3"; empty when the header names none.
std::string CountryOfHeader(const std::string& header);

// The segments grouped by country, in the order each country first appears.
std::vector<Country> CountriesOf(const std::vector<Segment>& segments);

// Which country covers each pixel of a world map of that size (row 0 at the
// north, column 0 at 180 degrees west): 1 + its index in the list, 0 for none.
// A pixel belongs to a country when its centre lies inside an odd number of
// the country's rings; where two countries overlap the smaller one wins, so
// that an enclave keeps its ground.
struct CountryRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> ids;
    std::uint16_t At(int x, int y) const { return ids[static_cast<size_t>(y) * width + x]; }
};
CountryRaster RasterCountries(const std::vector<Country>& countries, int width, int height);

// Land pixels that no country covers take the nearest country's id within
// reach pixels (coastlines of the imagery and of the outlines differ a little).
// land[i] tells whether pixel i is land.
void ClaimCoast(CountryRaster& raster, const std::vector<bool>& land, int reach);

// The land pixels of the day imagery that ClaimCoast may give to a country:
// not of the darker green that the turbid water of bays and lagoons shows
// (the Taganrog Bay, the Sivash), which the water test leaves to the land
// because the darkest forest shares it. Outside every country's outline
// such a pixel is water.
std::vector<bool> ClaimablePixels(const Image& day, const std::vector<bool>& land);

// Pairs of ids (smaller first) of countries that touch or lie at most two
// pixels apart across no other country.
std::set<std::pair<int, int>> Neighbours(const CountryRaster& raster);

// A palette index for each id 1..count (index 0 unused) such that no two
// neighbours share one; the most constrained country is coloured first.
// Throws std::runtime_error when the palette is too small.
std::vector<int> ColourCountries(int count, const std::set<std::pair<int, int>>& neighbours, int paletteSize);

// The content's table of main language families: "family|<name>|<r> <g> <b>"
// lines give each family's colour, "country|<name as the outlines spell it>|<family>"
// lines each country's family; '#' starts a comment line.
struct LanguageTable {
    std::map<std::string, Rgb> familyColours;
    std::map<std::string, std::string> familyOfCountry;
};
// Throws std::runtime_error naming the line on a malformed line, an unknown
// family, a repeated country or a colour out of 0..255.
LanguageTable ParseLanguageTable(const std::string& text);

// The colour of each id 1..count by its country's family. Throws naming
// every country of the list that the table lacks.
std::vector<Rgb> LanguageColours(const std::vector<Country>& countries, const LanguageTable& table);

// The map: the day imagery where land is false or no country lies (sea ice
// and the like), else the id's colour (colours[id]); a border line where a
// pixel's right or lower neighbour is land of another country and
// border(a, b) says so.
template <typename BorderRule>
Image PaintCountries(const Image& day, const std::vector<bool>& land, const CountryRaster& raster,
                     const std::vector<Rgb>& colours, const Rgb& borderColour, BorderRule border);

// The political palette: light flat colours, none near the imagery's.
const std::vector<Rgb>& PoliticalPalette();
constexpr Rgb kBorderColour = {70, 60, 60};

// Vegetation zones, classified from the day imagery's colour and the place
// (degrees): the kind of forest and the tundra follow the latitude, along
// limits that wave a little with the longitude as the real ones do.
enum class Zone : std::uint8_t { Ice, Tundra, BorealForest, Forest, RainForest, Grassland, Shrubland, Desert };
Zone ClassifyVegetation(const std::uint8_t* rgb, double latitude, double longitude);
Rgb ZoneColour(Zone zone);

// The vegetation map: the day imagery averaged over blocks of about a third of
// a degree, each block classified, lone blocks taken into their surroundings'
// zone, then each land pixel painted with its block's zone colour.
Image VegetationMap(const Image& day, const std::vector<bool>& land);

// ---------------------------------------------------------------------------

template <typename BorderRule>
Image PaintCountries(const Image& day, const std::vector<bool>& land, const CountryRaster& raster,
                     const std::vector<Rgb>& colours, const Rgb& borderColour, BorderRule border) {
    Image map = day;
    for (int y = 0; y < day.height; ++y) {
        for (int x = 0; x < day.width; ++x) {
            const size_t i = static_cast<size_t>(y) * day.width + x;
            const int id = raster.At(x, y);
            if (!land[i] || id == 0) continue;
            Rgb colour = colours[id];
            const int right = (x + 1) % day.width;
            for (const auto& [nx, ny] : {std::pair{right, y}, std::pair{x, std::min(y + 1, day.height - 1)}}) {
                const int other = raster.At(nx, ny);
                if (other != 0 && other != id && land[static_cast<size_t>(ny) * day.width + nx] &&
                    border(id, other))
                    colour = borderColour;
            }
            std::uint8_t* pixel = map.Pixel(x, y);
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    }
    return map;
}

}  // namespace content
