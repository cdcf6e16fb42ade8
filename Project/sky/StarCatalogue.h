// The star catalogue "stars.bin" and the plain arithmetic of the sky: star
// sizes and alphas, the sidereal turn of the star sphere and the values the
// sky's tuning handlers derive. Nothing here needs OGRE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One star of "stars.bin", copied out of its 92-byte little-endian record:
// HD number at 0, right ascension, declination and visual magnitude as
// float32 at 4, 8 and 12 (degrees; a smaller magnitude is brighter), and the
// colour at 28 as red, green, blue and a zero byte. The other bytes are not
// read.
struct StarRecord {
    static constexpr std::size_t kSize = 92;

    std::int32_t hd = 0;
    float rightAscension = 0.0f;
    float declination = 0.0f;
    float magnitude = 0.0f;
    // The colour in the vertex colour layout (red in the lowest byte), with
    // the stored fourth byte.
    std::uint32_t colour = 0;

    // A record whose position or magnitude is not a finite number keeps its
    // catalogue index but is drawn and picked nowhere.
    bool IsUsable() const;
};

// Every whole record of the file image, in file order: size / 92 stars,
// trailing bytes ignored. Each field is copied out byte by byte, so the image
// needs no alignment.
std::vector<StarRecord> ReadStarRecords(const std::uint8_t* data, std::size_t size);

namespace sky {

// Side length of the star quads of the sky's fixed size, scene units.
constexpr float kStarQuadUnit = 500000.0f;
// A day of mean solar time in turns of the star sphere.
constexpr double kSiderealTurnsPerDay = 1.0027379038908448;

// Side of an Earth-mode star of magnitude m, with L the magnitude limit and
// g the smallest magnitude among the selected stars: the brightest gets
// maxScale, one at the limit minScale (times kStarQuadUnit). When every
// selected star stands at the limit (L == g) each takes the largest side.
float EarthStarSide(float m, float limit, float brightestSelected, float minScale, float maxScale);

// The Earth-mode alpha byte of a star of magnitude m: its brightness Q on
// the range faintest..brightest, then alphaBegin below alphaBegin, alphaEnd
// above alphaEnd and the ramp from 0 to 1 between them, times 255 truncated.
std::uint8_t EarthStarAlphaByte(float m, float faintest, float brightest, float alphaBegin, float alphaEnd);

// The turn of the star sphere about +z for days since J2000.0, radians: the
// fraction of sidereal turns made, taken clockwise seen from +z.
float SiderealTurnAngle(double daysSinceJ2000);

// The figure set a "ConstellationsMode" value selects: the value truncated
// toward zero, its remainder by 3 with its own sign; 0 gives 0, 1 gives 1,
// anything else 2.
int ConstellationsModeOf(float value);
// Whether a "Boundaries" value shows the boundary lines: the lowest bit of
// the value truncated toward zero.
bool BoundariesVisibleOf(float value);
// The constellation pictures' colour packed as alpha << 24 | blue << 16 |
// green << 8 | red, each channel 255 x c clamped to 0..255 and truncated.
std::uint32_t PackImageColour(float alpha, float red, float green, float blue);
// Visible-scale pair of a star setting: both at least 0, the minimum no more
// than the maximum.
void ClampScales(float minScale, float maxScale, float& outMin, float& outMax);

}  // namespace sky
