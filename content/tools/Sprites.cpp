/*
 * Paints small pictures in memory: dashes, marks for places, weather icons and a tiling map of sea
 * normals. The round and straight shapes are measured as signed distances, turned into soft
 * coverage by Cover and laid on the picture by Blend, so what is drawn later covers what was drawn
 * earlier. The weather picture can come about in two ways: drawn from those shapes, or assembled
 * by WeatherAtlas from ready pictures named in a table that ReadWeatherIconTable has parsed. No
 * state is kept from one call to the next, and the pictures are returned to the caller.
 */
#include "content/tools/Sprites.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

// Coverage of a pixel by a shape of the given signed distance (negative
// inside), smoothed over one pixel.
float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Lays colour with coverage a over the pixel (straight alpha).
void Blend(Image& image, int x, int y, const float rgb[3], float a) {
    // Shapes walk boxes that may reach past the picture, so pixels outside it are dropped here and
    // the callers need no clipping of their own.
    if (a <= 0.0f || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* p = image.Pixel(x, y);
    const float below = p[3] / 255.0f;
    // What is underneath counts only as far as the new colour leaves it visible: 0.5 laid over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    const float out = a + below * (1.0f - a);
    for (int c = 0; c < 3; ++c) {
        // Dividing by the joint alpha keeps the stored colour unmultiplied. White at half coverage
        // over opaque black gives 0.5, stored as 128; over a fully transparent pixel it gives back
        // plain white, so soft edges do not darken.
        const float mixed = out > 0.0f ? (rgb[c] * a + p[c] / 255.0f * below * (1.0f - a)) / out : 0.0f;
        p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(mixed, 0.0f, 1.0f) * 255.0f));
    }
    p[3] = static_cast<std::uint8_t>(std::lround(std::clamp(out, 0.0f, 1.0f) * 255.0f));
}

// A filled disc with a darker rim, inside the square cell at (x0, y0).
void Disc(Image& image, int x0, int y0, int size, const float fill[3]) {
    // The disc leaves a margin in its cell: a cell of 64 gives a radius of 19.2 and a rim of 3.84
    // pixels. The rim never gets thinner than one pixel, so it still shows in small cells.
    const float c = size * 0.5f, radius = size * 0.3f, rim = std::max(1.0f, size * 0.06f);
    const float dark[3] = {fill[0] * 0.35f, fill[1] * 0.35f, fill[2] * 0.35f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c) - radius;
            // The dark disc is laid at full size and the fill over it, smaller by the rim's width;
            // in the other order the dark would hide the fill.
            Blend(image, x0 + x, y0 + y, dark, Cover(d));
            Blend(image, x0 + x, y0 + y, fill, Cover(d + rim));
        }
}

// Centres are in pixel edge coordinates, so the pixel (x, y) is measured at its middle, half a
// pixel further on. The alpha scales the coverage, for see-through discs.
void Circle(Image& image, float cx, float cy, float radius, const float rgb[3], float alpha = 1.0f) {
    // The box is two pixels wider than the circle on each side, which leaves room for the soft
    // edge and for the cast, which cuts towards zero.
    for (int y = static_cast<int>(cy - radius - 2); y <= static_cast<int>(cy + radius + 2); ++y)
        for (int x = static_cast<int>(cx - radius - 2); x <= static_cast<int>(cx + radius + 2); ++x)
            Blend(image, x, y, rgb, alpha * Cover(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius));
}

// A cloud of three overlapping circles with a flat base, centred at (cx, cy).
void Cloud(Image& image, float cx, float cy, float scale, const float rgb[3]) {
    // The outer circles both end at 11 * scale below cy (3 + 8 and 4 + 7). The rectangle below
    // ends there too and runs from one outer centre to the other, which fills the gaps between
    // them and makes the base flat. Change one of these numbers and the others must follow.
    Circle(image, cx - 9 * scale, cy + 3 * scale, 8 * scale, rgb);
    Circle(image, cx + 1 * scale, cy - 3 * scale, 11 * scale, rgb);
    Circle(image, cx + 11 * scale, cy + 4 * scale, 7 * scale, rgb);
    for (int y = static_cast<int>(cy + 3 * scale); y < static_cast<int>(cy + 11 * scale); ++y)
        for (int x = static_cast<int>(cx - 9 * scale); x < static_cast<int>(cx + 11 * scale); ++x)
            Blend(image, x, y, rgb, 1.0f);
}

// Draws by distance to the segment rather than to the endless line, which gives round ends half
// the width in radius; lines that share an end point therefore join without a notch.
void Line(Image& image, float ax, float ay, float bx, float by, float width, const float rgb[3]) {
    const float dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    for (int y = static_cast<int>(std::min(ay, by) - width - 1); y <= static_cast<int>(std::max(ay, by) + width + 1); ++y)
        for (int x = static_cast<int>(std::min(ax, bx) - width - 1); x <= static_cast<int>(std::max(ax, bx) + width + 1);
             ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // The nearest point's place along the segment, 0 at a and 1 at b. When both ends
            // coincide it stays 0, which avoids a division by zero and draws a dot.
            const float t = length2 > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
            Blend(image, x, y, rgb, Cover(std::hypot(px - ax - t * dx, py - ay - t * dy) - width * 0.5f));
        }
}

// Channels run from 0 to 1, as Blend expects; it turns them into bytes.
const float kSun[3] = {1.0f, 0.85f, 0.2f};
const float kMoon[3] = {0.85f, 0.88f, 1.0f};
const float kCloud[3] = {0.92f, 0.94f, 0.97f};
const float kDarkCloud[3] = {0.55f, 0.58f, 0.65f};
const float kRain[3] = {0.35f, 0.6f, 1.0f};
const float kSnow[3] = {1.0f, 1.0f, 1.0f};
const float kBolt[3] = {1.0f, 0.9f, 0.3f};

// One icon in the cell (left, top, width 64 or as given, height 64): the sky
// body (sun by day, moon by night), then the weather over it.
void Icon(Image& image, int icon, int left, int top, int width, bool day) {
    // Drawings are placed from the cell's centre and are clipped only at the picture's edge, not
    // at the cell's, so they must fit by their own size. The sun of the showers reaches 10 + 9 + 8
    // + 1.25 = 28.25 of the 32 pixels above the centre.
    const float cx = left + width * 0.5f, cy = top + 32.0f;
    // Must be called before the cloud is drawn: the moon's cut lowers the alpha of whatever
    // already lies there and would bite into a cloud.
    auto body = [&](float x, float y, float radius) {
        if (day) {
            Circle(image, x, y, radius, kSun);
            // Eight rays, 45 degrees apart, starting 3 pixels off the disc so that a gap shows
            // between them.
            for (int k = 0; k < 8; ++k) {
                const float angle = k * 0.785398f;
                Line(image, x + std::cos(angle) * (radius + 3), y + std::sin(angle) * (radius + 3),
                     x + std::cos(angle) * (radius + 8), y + std::sin(angle) * (radius + 8), 2.5f, kSun);
            }
        } else {
            Circle(image, x, y, radius, kMoon);
            // The crescent: a disc cut out of the moon's alpha.
            for (int py = static_cast<int>(y - radius - 2); py <= static_cast<int>(y + radius + 2); ++py)
                for (int px = static_cast<int>(x - radius - 2); px <= static_cast<int>(x + radius + 2); ++px) {
                    // The alpha is changed directly, not through Blend, so the bounds have to be
                    // tested here.
                    if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                    // The cutting disc sits right of and above the moon's centre: for a radius of
                    // 13 it is 6.5 right, 3.9 up and 10.4 in radius, which leaves the lit part at
                    // the lower left.
                    const float cut = Cover(std::hypot(px + 0.5f - x - radius * 0.5f, py + 0.5f - y + radius * 0.3f) - radius * 0.8f);
                    std::uint8_t* p = image.Pixel(px, py);
                    p[3] = static_cast<std::uint8_t>(std::lround(p[3] * (1.0f - cut)));
                }
        }
    };
    // The drawings by what the marks choose each icon for: 2 rain under
    // heavy cloud, 4 showers, 5 snow, 6 storm, 7 partly cloudy.
    static const int kDrawing[8] = {0, 1, 4, 3, 5, 6, 7, 2};
    // The range is tested before the table is read; a number outside 0 to 7 gets drawing 0.
    switch (icon >= 0 && icon < 8 ? kDrawing[icon] : 0) {
        case 0:  // unknown: a faint ring
            Circle(image, cx, cy, 14, kCloud, 0.5f);
            break;
        case 1:  // clear
            body(cx, cy, 13);
            break;
        case 2:  // partly cloudy
            body(cx - 8, cy - 8, 10);
            Cloud(image, cx + 2, cy + 6, 0.9f, kCloud);
            break;
        case 3:  // cloudy
            Cloud(image, cx, cy, 1.2f, kCloud);
            break;
        case 4:  // rain
            Cloud(image, cx, cy - 8, 1.1f, kDarkCloud);
            for (int k = -1; k <= 1; ++k) Line(image, cx + k * 10 + 3, cy + 8, cx + k * 10 - 2, cy + 20, 2.5f, kRain);
            break;
        case 5:  // showers with the sky body
            body(cx - 10, cy - 10, 9);
            Cloud(image, cx + 2, cy + 2, 0.9f, kDarkCloud);
            Line(image, cx + 2, cy + 14, cx - 2, cy + 22, 2.5f, kRain);
            break;
        case 6:  // snow
            Cloud(image, cx, cy - 8, 1.0f, kCloud);
            for (int k = -1; k <= 1; ++k) Circle(image, cx + k * 10, cy + 16, 2.5f, kSnow);
            break;
        default:  // storm
            Cloud(image, cx, cy - 8, 1.1f, kDarkCloud);
            // Three strokes with shared ends form the zigzag, starting just below the cloud's
            // base.
            Line(image, cx + 2, cy + 6, cx - 4, cy + 14, 3.0f, kBolt);
            Line(image, cx - 4, cy + 14, cx + 4, cy + 14, 3.0f, kBolt);
            Line(image, cx + 4, cy + 14, cx - 2, cy + 24, 3.0f, kBolt);
            break;
    }
}

}  // namespace

Image DashImage() {
    Image image(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            // The clear half is white as well, so filtering across the dash's end blends only the
            // alpha and brings in no dark fringe.
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = x < 8 ? 255 : 0;
        }
    return image;
}

Image MarkImage() {
    const int size = 128;
    Image image(size, size);
    const float white[3] = {1, 1, 1};
    const float c = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
            // At 128 pixels the ring has a radius of 46.08 and is 8.96 thick; the glow falls off
            // to both sides of the same radius, and the dot's radius is 7.68.
            const float ring = Cover(std::fabs(r - size * 0.36f) - size * 0.035f);
            const float glow = 0.35f * std::exp(-std::pow((r - size * 0.36f) / (size * 0.07f), 2.0f));
            const float dot = Cover(r - size * 0.06f);
            // The strongest of the three is taken, not their sum, so the glow does not thicken the
            // ring and the alpha stays within 1.
            Blend(image, x, y, white, std::max({ring, glow, dot}));
        }
    return image;
}

Image PointsImage(int number) {
    const int size = 256;
    Image image(size, size);
    // One mark in each rectangle (left, top, right, bottom) that a group of
    // places takes its point from.
    struct Sprite {
        // Edges are fractions of the picture, and the rectangles must be square because only the
        // width is passed on as the disc's size. Cities start at 0.75 * 256 = 192 and are 64
        // pixels across; capitals get 128.
        float left, top, right, bottom;
        float rgb[3];
    };
    static const Sprite kFirst[] = {
        {0.75f, 0.75f, 1.0f, 1.0f, {1.0f, 0.82f, 0.25f}},   // cities
        {0.0f, 0.0f, 0.5f, 0.5f, {0.95f, 0.3f, 0.25f}},     // capitals
        {0.5f, 0.5f, 0.75f, 0.75f, {1.0f, 0.55f, 0.2f}},    // megapolises
        {0.5f, 0.75f, 0.75f, 1.0f, {0.35f, 1.0f, 0.6f}},    // islands
        {0.5f, 0.0f, 1.0f, 0.5f, {1.0f, 1.0f, 0.9f}},       // poles
        {0.75f, 0.5f, 1.0f, 0.75f, {0.4f, 0.8f, 1.0f}},     // ocean objects
    };
    static const Sprite kSecond[] = {
        {0.5f, 0.75f, 0.75f, 1.0f, {0.75f, 0.6f, 1.0f}},    // capes
        {0.5f, 0.5f, 0.75f, 0.75f, {0.9f, 0.95f, 1.0f}},    // Antarctic stations
    };
    const auto draw = [&image](const Sprite& sprite) {
        const int left = static_cast<int>(sprite.left * size), top = static_cast<int>(sprite.top * size);
        const int extent = static_cast<int>((sprite.right - sprite.left) * size);
        Disc(image, left, top, extent, sprite.rgb);
    };
    // Any number other than 1 gives the second set.
    if (number == 1)
        for (const Sprite& sprite : kFirst) draw(sprite);
    else
        for (const Sprite& sprite : kSecond) draw(sprite);
    return image;
}

Image WeatherIconsImage() {
    Image image(256, 256);
    // Cells as the weather marks read them: icon, left, right; night row
    // above the day row in each half.
    struct CellSpan {
        // Columns differ in width, and each icon is centred in its own: icon 2 spans 64 to 123, so
        // its centre is at 93.5.
        int icon, left, right;
    };
    static const CellSpan kUpper[] = {{1, 0, 64}, {2, 64, 123}, {3, 123, 190}, {4, 190, 256}};
    static const CellSpan kLower[] = {{5, 0, 64}, {6, 64, 123}, {7, 123, 193}};
    for (const CellSpan& cell : kUpper) {
        Icon(image, cell.icon, cell.left, 0, cell.right - cell.left, false);
        Icon(image, cell.icon, cell.left, 64, cell.right - cell.left, true);
    }
    for (const CellSpan& cell : kLower) {
        Icon(image, cell.icon, cell.left, 128, cell.right - cell.left, false);
        Icon(image, cell.icon, cell.left, 192, cell.right - cell.left, true);
    }
    // The unknown weather's cell, and the wider day cell of the storm.
    Icon(image, 0, 193, 128, 63, true);
    return image;
}

Image SeaBumpImage(int number, int size) {
    struct Wave {
        int kx, ky;
        float amplitude, phase;
    };
    // Whole periods across the tile keep it seamless; shorter waves are lower.
    std::mt19937 random(static_cast<std::uint32_t>(7919 * number + 17));
    // The seed depends on the number alone, so a number repeats its waves with the same standard
    // library; the distributions' results may differ between libraries. The order of the draws
    // matters too: another draw in between changes every later wave.
    std::uniform_int_distribution<int> frequency(-9, 9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Wave> waves;
    while (waves.size() < 24) {
        const int kx = frequency(random), ky = frequency(random);
        // A wave without direction has length 0, which the amplitude is divided by.
        if (kx == 0 && ky == 0) continue;
        const float length = std::sqrt(static_cast<float>(kx * kx + ky * ky));
        waves.push_back({kx, ky, (0.5f + 0.5f * unit(random)) / length, unit(random) * 6.2831853f});
    }
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            float dx = 0.0f, dy = 0.0f;
            for (const Wave& w : waves) {
                const float angle = 6.2831853f * (w.kx * u + w.ky * v) + w.phase;
                // The height's derivative along u and v, leaving out the common factor of 2 pi. As
                // amplitude times wave number is at most 1, the 24 waves add up to a slope of at
                // most 24, or 0.96 after the scaling below.
                const float slope = w.amplitude * std::cos(angle);
                dx += slope * w.kx;
                dy += slope * w.ky;
            }
            // Slopes scaled to a gentle tilt: the shader's bump strength sets the rest.
            dx *= 0.04f;
            dy *= 0.04f;
            const float z = 1.0f / std::sqrt(1.0f + dx * dx + dy * dy);
            // The unit normal of the height field, which leans away from the rising side. Flat
            // water is (0, 0, 1) and is stored as 128, 128, 255.
            const float n[3] = {-dx * z, -dy * z, z};
            std::uint8_t* p = image.Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(n[c] * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f));
            p[3] = 255;
        }
    }
    return image;
}

// Reads lines of the form icon|day|night. Nothing is trimmed, so a space beside the digit makes
// the row invalid, and one beside a name becomes part of it. An icon given twice is kept twice.
std::vector<WeatherIconPictures> ReadWeatherIconTable(const std::string& text) {
    std::vector<WeatherIconPictures> table;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Skipped lines are counted too, so the number in the error matches the text.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        WeatherIconPictures row;
        const std::size_t first = line.find('|');
        const std::size_t second = first == std::string::npos ? first : line.find('|', first + 1);
        // Exactly two bars are required. The missing second bar is tested first because adding 1
        // to npos would wrap round to 0. In "3|a.png|b.png" the bars are at 1 and 7, which gives
        // icon 3 and the names a.png and b.png.
        bool ok = second != std::string::npos && line.find('|', second + 1) == std::string::npos;
        if (ok) {
            const std::string icon = line.substr(0, first);
            ok = icon.size() == 1 && icon[0] >= '0' && icon[0] < '0' + kWeatherIconCount;
            row.icon = ok ? icon[0] - '0' : 0;
            row.day = line.substr(first + 1, second - first - 1);
            row.night = line.substr(second + 1);
            ok = ok && !row.day.empty() && !row.night.empty();
        }
        // The first bad row ends the reading, so the caller gets either the whole table or none.
        if (!ok) throw std::runtime_error("weather icon table, line " + std::to_string(number) + ": " + line);
        table.push_back(row);
    }
    return table;
}

// Calls load twice for each row, the day picture first; an exception from it passes through to the
// caller. Rows are handled in table order, so a later row for the same icon writes over the
// earlier one.
Image WeatherAtlas(const std::vector<WeatherIconPictures>& table,
                   const std::function<Image(const std::string&)>& load) {
    Image atlas(kWeatherAtlasSize, kWeatherAtlasSize);
    for (const WeatherIconPictures& row : table)
        for (const bool day : {true, false}) {
            const WeatherIconCell& cell = WeatherIcon(row.icon).Of(day);
            const Image picture = load(day ? row.day : row.night);
            // An empty picture leaves its cell as it is, and the scale below is spared a division
            // by zero.
            if (picture.width <= 0 || picture.height <= 0) continue;
            // As large as the cell allows, its shape kept, centred.
            const int cellWidth = cell.right - cell.left, cellHeight = cell.bottom - cell.top;
            // The tighter side decides, and small pictures are enlarged as well. A picture of 100
            // x 50 in a cell of 64 x 64 gets 0.64, becomes 64 x 32 and starts 16 pixels below the
            // cell's top.
            const float scale = std::min(static_cast<float>(cellWidth) / picture.width,
                                         static_cast<float>(cellHeight) / picture.height);
            // A very thin picture could round to 0 pixels, so at least one is kept.
            const int width = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
            const int height = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
            const Image scaled = Resize(picture, width, height);
            const int x0 = cell.left + (cellWidth - width) / 2, y0 = cell.top + (cellHeight - height) / 2;
            // Pixels are copied with their alpha, not blended, and without a bounds test, so the
            // cells must lie within the atlas.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) std::copy_n(scaled.Pixel(x, y), 4, atlas.Pixel(x0 + x, y0 + y));
        }
    return atlas;
}

}  // namespace content
