// The sky's catalogues of the sample content: the star list, the
// constellations (figures, boundaries, names), the constellation artwork's
// quads, and the objects-database rows of stars, constellations, bodies and
// the sky grid's lines.
#pragma once

#include "Engine/Scene/Scene.pb.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace content {

// One star of the Bright Star Catalogue as xplanet ships it.
struct CatalogueStar {
    int hd = 0;               // Henry Draper number; 0 when the star has none
    int hr = 0;               // Bright Star number
    float rightAscension = 0;  // degrees, 0 to 360
    float declination = 0;     // degrees
    float magnitude = 0;
    std::string name;  // the list's ten-character name field ("  9Alp CMa")
};

// Reads the star list: "Dec RA(hours) Mag "Name" HR HD SAO" a line, '#'
// comments. Throws std::runtime_error naming the line on a malformed one.
std::vector<CatalogueStar> ParseBrightStars(const std::string& text);

// A star's record of "stars.bin": 92 bytes, little-endian.
std::string StarRecordBytes(const CatalogueStar& star);
std::string StarsFileBytes(const std::vector<CatalogueStar>& stars);

// "α CMa", "α¹ Cen", "9 CMa" (Flamsteed only), or empty when the name field
// names no letter and no number.
std::string StarLabel(const std::string& nameField);

// Catalogue index by HD number (the first star of each number; HD 0 is left out).
std::map<int, int> IndexByHd(const std::vector<CatalogueStar>& stars);

// The constellations: name, abbreviation, label centre (cnames.dat), the two
// figure sets (polylines of catalogue indices) and the boundary.
struct Constellation {
    std::string name;          // "Serpens Caput"
    std::string abbreviation;  // "SCp"
    float centreRightAscension = 0;  // degrees
    float centreDeclination = 0;
    std::vector<std::vector<int>> figures;
    std::vector<std::vector<int>> altFigures;
    std::vector<std::array<float, 2>> boundary;  // right ascension, declination in degrees
};

// The first "C Western" section of cnames.dat, names in title case.
std::vector<Constellation> ParseConstellationNames(const std::string& text);

// Fills the figure sets from clines.dat: its first "C Western" section gives
// the first set, the second section whose name begins with "Western" the
// second. Pen commands "M <HD>" start a polyline, "D <HD>" continue it; a
// star missing from the catalogue ends the polyline. Polylines of fewer than
// two stars are dropped. A figure named after a constellation that is split
// in parts ("Serpens") goes star by star to the part whose label centre is
// nearest. Every skipped star or figure is added to log.
void AddFigureLines(std::vector<Constellation>& constellations, const std::string& text,
                    const std::map<int, int>& indexByHd, const std::vector<CatalogueStar>& stars,
                    std::vector<std::string>& log);

// Fills the boundaries from cbounds.dat (":Name" headers, then "RA(hours) Dec
// flag" a line; a closing point equal to the first is dropped, since the
// outline is closed implicitly). A constellation without an outline is an
// error.
void AddBoundaries(std::vector<Constellation>& constellations, const std::string& text);

// "constellations.bin".
std::string ConstellationsFileBytes(const std::vector<Constellation>& constellations);
// Reads it back (name, figure sets and boundary only); throws on bad input.
std::vector<Constellation> ReadConstellationsFile(const std::string& bytes);

// Where a right ascension and declination (degrees) stand on the star sphere
// (radius 3e8) in the sky node's frame.
std::array<double, 3> SkyPoint(double rightAscension, double declination);

// The frame in which the sky lays a constellation's picture: its centre on
// the chord between the corners of the figure stars' span, two unit axes
// and the size of one of the picture mesh's units.
struct PictureFrame {
    std::array<double, 3> centre{};
    std::array<double, 3> right{};
    std::array<double, 3> up{};
    double unit = 1;
};
// Throws when the constellation has no figure star.
PictureFrame ConstellationPictureFrame(const Constellation& constellation, const std::vector<CatalogueStar>& stars);

// One line of constellationsart.fab.
struct ArtAnchor {
    double x = 0, y = 0;  // pixel of the picture, from its top left
    int hip = 0;
};
struct ConstellationArt {
    std::string abbreviation;
    std::string image;
    std::array<ArtAnchor, 3> anchors;
};
std::vector<ConstellationArt> ParseConstellationArt(const std::string& text);
// HD number by Hipparcos number from stellarium's cross-id.dat (tab-separated
// "HIP", an empty column, "SAO", "HD", "HR").
std::map<int, int> ParseHipToHd(const std::string& text);

// The picture's quad in the frame's units: four corners (x, y, u, v) of a
// width x height picture, placed so that each anchor pixel lands on the
// direction of its star. When one anchor's star is not in the list and
// handedness is not 0, the other two place the picture unsheared, with the
// sides' turn given by handedness (QuadHandedness of the other pictures).
// Throws when a star lies behind the picture, when the anchors are in a line,
// or when too few stars are known.
std::array<std::array<float, 4>, 4> ArtQuad(const ConstellationArt& art, int width, int height,
                                            const PictureFrame& frame, const std::map<int, int>& hipToHd,
                                            const std::map<int, int>& indexByHd,
                                            const std::vector<CatalogueStar>& stars, int handedness = 0);
// 1 when the quad's v side lies anticlockwise from its u side, -1 when
// clockwise.
int QuadHandedness(const std::array<std::array<float, 4>, 4>& quad);

// "constellations.SSS": one quad entity "CON_<name>" a picture, its material
// drawing textureNames[i] (given per art entry, in order).
ScenePack::Scene BuildConstellationArtScene(const std::vector<std::string>& names,
                                            const std::vector<std::array<std::array<float, 4>, 4>>& quads,
                                            const std::vector<std::string>& textureNames);

// The objects-database rows of the sky: stars to magnitude 3 with a name
// ("STAR_HD_<n>"), the constellations ("CON_<name>"), the Sun ("STAR_Sun"),
// the Moon and planets ("PLANET_<name>") and the sky grid's lines ("HG_...").
std::string BuildSkySql(const std::vector<CatalogueStar>& stars, const std::vector<Constellation>& constellations);

}  // namespace content
