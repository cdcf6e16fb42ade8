/*
 * Turns outline segments and a day picture of the globe into the data of country, language and
 * vegetation maps. Segments are grouped into countries, painted into a raster of ids, spread over
 * unowned land near the coast, and searched for neighbours, from which each country gets a colour
 * number. A country's id is its position in the list plus one, and 0 means no country; the raster,
 * the neighbour pairs and both colour tables count this way, so they must all come from the same
 * unchanged list. The vegetation map stands apart and needs only the picture and a land mask of
 * the same size.
 */
#include "content/tools/MapsBuilder.h"

#include "content/tools/ContentFiles.h"

#include "content/tools/GlobeBuilder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace content {

// Peels the name out of a segment header: "> -Ph Chile Segment 12" loses its leading marks, then
// "-Ph ", then everything from the last " Segment " on, which leaves "Chile". A header of nothing
// but marks and blanks gives an empty string, which CountriesOf takes as no country.
std::string CountryOfHeader(const std::string& header) {
    std::string text = header.substr(header.find_first_not_of("> \t") == std::string::npos
                                         ? header.size()
                                         : header.find_first_not_of("> \t"));
    if (text.rfind("-Ph ", 0) == 0) text = text.substr(4);
    const size_t segment = text.rfind(" Segment ");
    if (segment != std::string::npos) text = text.substr(0, segment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    return text;
}

// Countries stand in the order in which their first usable ring appears, and that order fixes
// their ids. A country whose rings all have fewer than three points after normalising does not
// appear at all.
std::vector<Country> CountriesOf(const std::vector<Segment>& segments) {
    std::vector<Country> countries;
    std::map<std::string, size_t> index;
    for (const Segment& segment : segments) {
        const std::string name = CountryOfHeader(segment.header);
        if (name.empty()) continue;
        Ring ring = NormaliseRing(segment.points);
        if (ring.size() < 3) continue;
        // The value offered is the position a new country is about to take. For a name already
        // known emplace changes nothing and returns the earlier position, so the ring joins that
        // country.
        auto [at, added] = index.emplace(name, countries.size());
        if (added) countries.push_back({name, {}});
        countries[at->second].rings.push_back(std::move(ring));
    }
    return countries;
}

namespace {

// A run of pixels x0 <= x < x1 of one row; x may lie outside the map and wraps.
struct Span {
    int row;
    int x0;
    int x1;
};

// Scanline fill: collects where the edges cross each pixel row, sorts the crossings and fills
// between pairs of them. All rings of the country share the crossings, so a ring inside another
// cuts a hole. Rows are clamped to the map, but x is not, since the painter wraps it.
std::vector<Span> SpansOf(const Country& country, int width, int height) {
    std::vector<std::vector<double>> crossings(static_cast<size_t>(height));
    for (const Ring& ring : country.rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const GeoPoint& p = ring[i];
            // The modulo joins the last point to the first, so a ring need not repeat its start.
            const GeoPoint& q = ring[(i + 1) % ring.size()];
            // Pixel coordinates: the centre of pixel (x, y) lies at (x, y).
            const double px = (p.lon + 180.0) / 360.0 * width - 0.5, py = (90.0 - p.lat) / 180.0 * height - 0.5;
            const double qx = (q.lon + 180.0) / 360.0 * width - 0.5, qy = (90.0 - q.lat) / 180.0 * height - 0.5;
            // A level edge crosses no row, and would divide by zero below.
            if (py == qy) continue;
            const double low = std::min(py, qy), high = std::max(py, qy);
            // An edge covers the rows low <= y < high. One from 2.0 to 5.0 takes rows 2, 3 and 4,
            // and its successor starts at 5, so a shared corner counts once and the crossings of a
            // row stay paired.
            const int first = std::max(0, static_cast<int>(std::ceil(low)));
            const int last = std::min(height - 1, static_cast<int>(std::ceil(high)) - 1);
            for (int y = first; y <= last; ++y) crossings[y].push_back(px + (qx - px) * (y - py) / (qy - py));
        }
    }
    std::vector<Span> spans;
    for (int y = 0; y < height; ++y) {
        std::vector<double>& xs = crossings[y];
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Half-open like the rows: crossings at 2.3 and 5.0 give pixels 3 and 4. Two countries
            // sharing a border therefore do not both claim the pixel on it.
            const int x0 = static_cast<int>(std::ceil(xs[i])), x1 = static_cast<int>(std::ceil(xs[i + 1]));
            // Cut to one full turn, so that no pixel of a span is counted or painted twice after
            // wrapping.
            if (x1 > x0) spans.push_back({y, x0, std::min(x1, x0 + width)});
        }
    }
    return spans;
}

}  // namespace

CountryRaster RasterCountries(const std::vector<Country>& countries, int width, int height) {
    if (width <= 0 || height <= 0) throw std::runtime_error("the country map needs a size");
    // Ids are stored in 16 bits and start at 1, so the list has to stay below this limit.
    if (countries.size() >= 65535) throw std::runtime_error("too many countries");
    std::vector<std::vector<Span>> spans;
    std::vector<long long> area;
    for (const Country& country : countries) {
        spans.push_back(SpansOf(country, width, height));
        long long pixels = 0;
        // Area in pixels of the flat map, without correction for latitude; it serves only to order
        // the painting.
        for (const Span& span : spans.back()) pixels += span.x1 - span.x0;
        area.push_back(pixels);
    }
    // Larger countries first: an enclave painted later keeps its ground.
    std::vector<size_t> order(countries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so among equal areas the country later in the list is painted later and wins a
    // shared pixel.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });

    CountryRaster raster{width, height, std::vector<std::uint16_t>(static_cast<size_t>(width) * height, 0)};
    for (size_t index : order) {
        // Taken from the place in the list, not from the painting order, so the sorting leaves the
        // ids alone.
        const auto id = static_cast<std::uint16_t>(index + 1);
        for (const Span& span : spans[index]) {
            std::uint16_t* row = &raster.ids[static_cast<size_t>(span.row) * width];
            // The second modulo is for negative x, where % yields a negative rest: with width 360,
            // -1 becomes 359.
            for (int x = span.x0; x < span.x1; ++x) row[((x % width) + width) % width] = id;
        }
    }
    return raster;
}

// Grows all countries at the same pace, one pixel per step, over land without an owner and for at
// most reach steps. The land mask needs one flag per raster pixel. Pixels already owned never
// change hands.
void ClaimCoast(CountryRaster& raster, const std::vector<bool>& land, int reach) {
    const int width = raster.width, height = raster.height;
    std::vector<size_t> frontier;
    for (size_t i = 0; i < raster.ids.size(); ++i)
        if (raster.ids[i] != 0) frontier.push_back(i);
    for (int step = 0; step < reach && !frontier.empty(); ++step) {
        // Pixels won in this step wait here until the next, which keeps the growth to one pixel
        // per step. Where two countries reach a pixel in the same step, the one earlier in the
        // frontier gets it.
        std::vector<size_t> next;
        for (size_t i : frontier) {
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            // Columns wrap round the globe, rows stop at the poles: there the clamped neighbour is
            // the pixel itself, which already has an id and is passed over.
            const size_t around[] = {static_cast<size_t>(y) * width + (x + 1) % width,
                                     static_cast<size_t>(y) * width + (x + width - 1) % width,
                                     static_cast<size_t>(std::max(0, y - 1)) * width + x,
                                     static_cast<size_t>(std::min(height - 1, y + 1)) * width + x};
            for (size_t n : around) {
                if (raster.ids[n] != 0 || !land[n]) continue;
                raster.ids[n] = raster.ids[i];
                next.push_back(n);
            }
        }
        frontier = std::move(next);
    }
}

// Returns the land mask without the pixels that look like water in the day picture, in the form
// ClaimCoast expects for its land. Both inputs must cover the same pixels in the same order.
std::vector<bool> ClaimablePixels(const Image& day, const std::vector<bool>& land) {
    std::vector<bool> claimable = land;
    for (size_t i = 0; i < claimable.size(); ++i) {
        if (!claimable[i]) continue;
        // Traced for the darker bay water: 3 * 22 = 66 is below 2 * 48 = 96, so it is dropped. For
        // the land, 3 * 66 = 198 is not below 132, so it stays.
        const std::uint8_t* p = &day.rgba[i * 4];
        // Bay water (22, 48, 13) to (45, 73, 30): red under two thirds of
        // green; the land round it (66, 66, 38) has as much red as green.
        if (std::max({p[0], p[1], p[2]}) <= 96 && 3 * p[0] < 2 * p[1]) claimable[i] = false;
    }
    return claimable;
}

// Looks only right and down, which is enough because a pair has no direction. Columns wrap at the
// map's edge, rows do not, and countries that touch only at a corner are not paired here.
std::set<std::pair<int, int>> Neighbours(const CountryRaster& raster) {
    std::set<std::pair<int, int>> pairs;
    const int width = raster.width, height = raster.height;
    auto note = [&](int a, int b) {
        // The smaller id goes first, so the set holds a border once however often it is met and
        // from whichever side.
        if (a != 0 && b != 0 && a != b) pairs.insert({std::min(a, b), std::max(a, b)});
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int id = raster.At(x, y);
            if (id == 0) continue;
            note(id, raster.At((x + 1) % width, y));
            // Looks across a gap of a single unowned pixel, so countries parted by such a thin
            // line still count as neighbours.
            if (raster.At((x + 1) % width, y) == 0) note(id, raster.At((x + 2) % width, y));
            if (y + 1 < height) {
                note(id, raster.At(x, y + 1));
                if (y + 2 < height && raster.At(x, y + 1) == 0) note(id, raster.At(x, y + 2));
            }
        }
    }
    return pairs;
}

// Returns a colour number for each id; entry 0 belongs to no country and stays -1. The choice is
// greedy and no step is taken back, so it throws as soon as the picked country finds every colour
// in use around it.
std::vector<int> ColourCountries(int count, const std::set<std::pair<int, int>>& neighbours, int paletteSize) {
    std::vector<std::vector<int>> around(static_cast<size_t>(count) + 1);
    for (const auto& [a, b] : neighbours) {
        if (a < 1 || b < 1 || a > count || b > count) throw std::runtime_error("neighbour id out of range");
        around[a].push_back(b);
        around[b].push_back(a);
    }
    std::vector<int> colour(static_cast<size_t>(count) + 1, -1);
    // Each step colours the uncoloured country whose neighbours already use
    // the most colours (ties: the most neighbours, then the lowest id).
    for (int done = 0; done < count; ++done) {
        int pick = -1, pickSaturation = -1, pickDegree = -1;
        for (int id = 1; id <= count; ++id) {
            if (colour[id] >= 0) continue;
            // A set, because only different colours narrow the choice: neighbours coloured 0, 0
            // and 2 give a saturation of 2.
            std::set<int> used;
            for (int n : around[id])
                if (colour[n] >= 0) used.insert(colour[n]);
            const int saturation = static_cast<int>(used.size()), degree = static_cast<int>(around[id].size());
            if (saturation > pickSaturation || (saturation == pickSaturation && degree > pickDegree)) {
                pick = id;
                pickSaturation = saturation;
                pickDegree = degree;
            }
        }
        std::vector<bool> taken(static_cast<size_t>(paletteSize), false);
        for (int n : around[pick])
            if (colour[n] >= 0) taken[colour[n]] = true;
        // Spread the colours: the least used free one.
        int best = -1;
        std::vector<int> uses(static_cast<size_t>(paletteSize), 0);
        for (int id = 1; id <= count; ++id)
            if (colour[id] >= 0) ++uses[colour[id]];
        // With uses of 3, 1 and 1 and colour 1 taken by a neighbour, colour 2 wins. Equal uses go
        // to the lower number, so the same input gives the same map.
        for (int c = 0; c < paletteSize; ++c)
            if (!taken[c] && (best < 0 || uses[c] < uses[best])) best = c;
        if (best < 0) throw std::runtime_error("the palette has too few colours for the neighbours");
        colour[pick] = best;
    }
    return colour;
}

// Reads lines of the forms family|name|r g b and country|name|family. Any malformed or repeated
// entry throws with its line number, so a returned table has a colour for every family its
// countries name.
LanguageTable ParseLanguageTable(const std::string& text) {
    LanguageTable table;
    std::vector<std::pair<std::string, int>> countries;  // family, line
    ForEachDataLine(text, [&](const std::string& line, int number) {
        const std::string where = "language table line " + std::to_string(number);
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // getline yields no field after a final '|', so a line that ends with an empty third field
        // has only two and is refused by the count.
        for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
        if (fields.size() != 3 || fields[1].empty() || fields[2].empty())
            throw std::runtime_error(where + ": expected three fields separated by '|'");
        if (fields[0] == "family") {
            std::istringstream numbers(fields[2]);
            int r = -1, g = -1, b = -1;
            std::string rest;
            // Reading rest succeeds only if something follows the third number, so "10 20 30 40"
            // is refused.
            if (!(numbers >> r >> g >> b) || (numbers >> rest) || r < 0 || g < 0 || b < 0 || r > 255 || g > 255 ||
                b > 255)
                throw std::runtime_error(where + ": a family's colour is three numbers 0..255");
            if (!table.familyColours
                     .emplace(fields[1], Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                             static_cast<std::uint8_t>(b)})
                     .second)
                throw std::runtime_error(where + ": family " + fields[1] + " again");
        } else if (fields[0] == "country") {
            if (!table.familyOfCountry.emplace(fields[1], fields[2]).second)
                throw std::runtime_error(where + ": country " + fields[1] + " again");
            countries.push_back({fields[2], number});
        } else {
            throw std::runtime_error(where + ": a line starts with family or country");
        }
    });
    // Checked only after the last line, so a country may stand before its family in the table.
    for (const auto& [family, at] : countries)
        if (!table.familyColours.count(family))
            throw std::runtime_error("language table line " + std::to_string(at) + ": unknown family " + family);
    return table;
}

// Entry i + 1 belongs to countries[i], matching the raster's ids, and entry 0 is black for no
// country.
std::vector<Rgb> LanguageColours(const std::vector<Country>& countries, const LanguageTable& table) {
    std::vector<Rgb> colours(countries.size() + 1, Rgb{0, 0, 0});
    std::string missing;
    for (size_t i = 0; i < countries.size(); ++i) {
        auto family = table.familyOfCountry.find(countries[i].name);
        if (family == table.familyOfCountry.end()) {
            // Gathers every name without a family, so one run reports them all together.
            missing += (missing.empty() ? "" : ", ") + countries[i].name;
            continue;
        }
        colours[i + 1] = table.familyColours.at(family->second);
    }
    if (!missing.empty()) throw std::runtime_error("the language table has no family for " + missing);
    return colours;
}

const std::vector<Rgb>& PoliticalPalette() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Rgb> palette = {
        {{240, 200, 110}}, {{232, 140, 130}}, {{170, 200, 120}}, {{190, 160, 220}},
        {{245, 170, 70}},  {{230, 230, 130}}, {{140, 200, 200}}, {{225, 160, 200}},
    };
    return palette;
}

// The first rule that matches wins, so their order is part of the result. Dark green such as (40,
// 60, 30) is rain forest at latitude 5 and boreal forest at latitude 60.
Zone ClassifyVegetation(const std::uint8_t* rgb, double latitude, double longitude) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    const double absLatitude = std::fabs(latitude);
    constexpr double kRadians = 3.14159265358979 / 180.0;
    // Shifts the zone limits by at most 5 degrees, so they do not run straight along a parallel.
    // The whole factors 5 and 13 make the wave meet itself at longitude 180.
    const double wave = 3.0 * std::sin(longitude * 5.0 * kRadians) + 2.0 * std::sin(longitude * 13.0 * kRadians + 1.0);
    if (latitude < -60) return Zone::Ice;
    if (low > 165 && high - low < 45) return Zone::Ice;  // snow and ice: bright in every channel
    // Allows red to lead by up to 4, so (70, 67, 40) still counts as green.
    const bool green = g >= r - 4;
    if (green && high < 95) {
        if (absLatitude < 13 + wave) return Zone::RainForest;
        return absLatitude > 52 + wave ? Zone::BorealForest : Zone::Forest;
    }
    if (absLatitude > 60 + wave) return Zone::Tundra;
    // Has to precede the green test: (200, 198, 140) passes both and is meant to be desert by this
    // order.
    if (r > g && g >= b && r - b > 45 && high > 135) return Zone::Desert;
    if (green) return Zone::Grassland;
    return Zone::Shrubland;
}

Rgb ZoneColour(Zone zone) {
    switch (zone) {
        case Zone::Ice: return {236, 244, 252};
        case Zone::Tundra: return {176, 150, 196};
        case Zone::BorealForest: return {24, 112, 96};
        case Zone::Forest: return {64, 160, 40};
        case Zone::RainForest: return {0, 84, 20};
        case Zone::Grassland: return {196, 226, 80};
        case Zone::Shrubland: return {206, 150, 86};
        case Zone::Desert: return {252, 226, 150};
    }
    return {0, 0, 0};
}

// Classifies the mean land colour of square blocks, smooths the zones among neighbouring blocks
// and paints each land pixel in its block's colour. The mask needs one flag per pixel of the
// picture.
Image VegetationMap(const Image& day, const std::vector<bool>& land) {
    // A picture 8192 wide gets blocks of 8 pixels, one below 2048 blocks of 1. The counts below
    // round up, so a partial block at the right or bottom edge is still covered.
    const int block = std::max(1, day.width / 1024);
    const int columns = (day.width + block - 1) / block, rows = (day.height + block - 1) / block;
    constexpr int kNone = -1;
    std::vector<int> zones(static_cast<size_t>(columns) * rows, kNone);
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            long long sum[3] = {0, 0, 0}, pixels = 0;
            for (int y = by * block; y < std::min(day.height, (by + 1) * block); ++y)
                for (int x = bx * block; x < std::min(day.width, (bx + 1) * block); ++x) {
                    // Sea pixels stay out of the mean, so water does not tint the blocks along a
                    // coast.
                    if (!land[static_cast<size_t>(y) * day.width + x]) continue;
                    const std::uint8_t* p = day.Pixel(x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++pixels;
                }
            if (pixels == 0) continue;
            const std::uint8_t mean[3] = {static_cast<std::uint8_t>(sum[0] / pixels),
                                          static_cast<std::uint8_t>(sum[1] / pixels),
                                          static_cast<std::uint8_t>(sum[2] / pixels)};
            // Taken at the block's centre: with blocks of 8 in a picture 4096 high, row 0 lies at
            // 90 - 4 * 180 / 4096, about 89.8 degrees.
            const double latitude = 90.0 - (by + 0.5) * block * 180.0 / day.height;
            const double longitude = (bx + 0.5) * block * 360.0 / day.width - 180.0;
            zones[static_cast<size_t>(by) * columns + bx] =
                static_cast<int>(ClassifyVegetation(mean, latitude, longitude));
        }
    }
    // A block whose zone most of its land neighbours do not share takes theirs.
    std::vector<int> settled = zones;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            const int own = zones[static_cast<size_t>(by) * columns + bx];
            if (own == kNone) continue;
            // Indexed by the zone's number, so the size must grow if Zone gains values beyond 7.
            int votes[8] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ny = by + dy;
                    if (ny < 0 || ny >= rows) continue;
                    const int zone = zones[static_cast<size_t>(ny) * columns + (bx + dx + columns) % columns];
                    if (zone != kNone) ++votes[zone];
                }
            const int best = static_cast<int>(std::max_element(std::begin(votes), std::end(votes)) - votes);
            // The block votes too, and another zone must lead its own by at least two votes: 3
            // against 1 changes it, 2 against 1 does not. Votes come from zones while changes go
            // to settled, so the order of the blocks has no influence.
            if (votes[best] > votes[own] + 1) settled[static_cast<size_t>(by) * columns + bx] = best;
        }
    }
    // Starts as a copy, so the sea keeps the day picture's colours and land keeps its alpha.
    Image map = day;
    for (int y = 0; y < day.height; ++y)
        for (int x = 0; x < day.width; ++x) {
            if (!land[static_cast<size_t>(y) * day.width + x]) continue;
            // Never kNone here: a land pixel gives its block at least one counted pixel, and so a
            // zone.
            const int zone = settled[static_cast<size_t>(y / block) * columns + x / block];
            const Rgb colour = ZoneColour(static_cast<Zone>(zone));
            std::uint8_t* pixel = map.Pixel(x, y);
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    return map;
}

}  // namespace content
