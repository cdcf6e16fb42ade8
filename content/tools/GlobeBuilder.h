// The globe of the sample content: continent patches of whole-degree cells
// that hold land, the ocean sphere under them and the two polar caps, written
// as one scene file; plus the continent textures cut from the world maps.
#pragma once

#include "content/tools/ContentImage.h"
#include "Engine/Scene/Scene.pb.h"

#include <string>
#include <vector>

namespace content {

constexpr float kEarthRadius = 18550.0f;
constexpr float kOceanRadius = 18531.69f;

// A latitude/longitude rectangle in whole degrees, south < north, west < east.
struct GeoRect {
    int south = -90;
    int north = 90;
    int west = -180;
    int east = 180;
};

// One continent: the cells it claims, in claim rectangles, and the rectangle
// its textures cover. A continent marked as the rest takes every land cell no
// other continent claimed.
struct ContinentSpec {
    std::string base;      // texture base name: "<base>_G.dds", "<base>_Light.png"
    std::string material;  // scene material name
    std::vector<std::string> entities;  // entity names; later ones repeat the first's mesh
    std::vector<GeoRect> claims;
    GeoRect texture;
    bool rest = false;
};

// The committed table of the real Earth's continents, in claim order.
const std::vector<ContinentSpec>& EarthContinents();

// Which cells of a world map hold land. Cells are cellDegrees square; row 0
// is the northernmost, column 0 starts at 180 degrees west. Rows nearer the
// poles than polarLimit degrees are never land (the polar caps cover them).
class LandMask {
public:
    LandMask(const Image& day, int cellDegrees, int polarLimit);
    // A mask from explicit cell values (row-major), for tests.
    LandMask(int cellDegrees, std::vector<bool> cells);

    int CellDegrees() const { return m_CellDegrees; }
    int Rows() const { return 180 / m_CellDegrees; }
    int Columns() const { return 360 / m_CellDegrees; }
    bool IsLand(int row, int column) const { return m_Cells[static_cast<size_t>(row) * Columns() + column]; }
    // South-west corner of a cell in degrees.
    int SouthOf(int row) const { return 90 - (row + 1) * m_CellDegrees; }
    int WestOf(int column) const { return -180 + column * m_CellDegrees; }

private:
    int m_CellDegrees;
    std::vector<bool> m_Cells;
};

// True for the colours of water in the day imagery: blue over red and green;
// nearly black (the dark shelf seas, lakes and coastal waters, and the line
// the imagery draws along its coasts); or dark green with little red (the
// turbid water of shallow seas, bays and deltas, such as the Sea of Azov).
bool IsWaterColour(const std::uint8_t* rgb);

// Whether every pixel, or any pixel, of the day imagery (a world map, north
// up, 180 W at its left edge) in the box is land; the box in degrees, its
// west and east sides may lie beyond 180.
bool AllLand(const Image& day, float south, float north, float west, float east);
bool AnyLand(const Image& day, float south, float north, float west, float east);

// Which pixels of a whole-world day map are land (row-major): those not of a
// water colour, except dark specks that water mostly surrounds.
std::vector<bool> LandPixels(const Image& day);

// A copy of the day imagery whose alpha says how much of each pixel is land:
// the continents' textures, which the ocean shows through at sea. Inland it
// is opaque, at sea clear; a coast pixel that mixes land with the water
// beside it takes the colour of the land behind it and the share of land its
// colour shows as alpha. Clear pixels take the colour of the nearest land
// (see ColourClearFromLand).
Image WithLandAlpha(const Image& day);

// A map of the world with the alpha of another (the continents' textures of
// the thematic maps take the land alpha of the day imagery), its clear pixels
// coloured as ColourClearFromLand does. The two must be of one size.
Image WithAlphaOf(const Image& map, const Image& alphaSource);

// Gives every clear pixel (alpha 0) the colour of the nearest pixel that is
// not clear, counted in steps across pixel edges; an image without any such
// pixel stays as it is. What a clear pixel shows is never seen by itself,
// but texture filtering, mipmaps and block compression blend it with its
// neighbours: the colour of the sea there drew a dark seam along every coast.
void ColourClearFromLand(Image& image);

struct Cell {
    int row;
    int column;
};

// The land cells of each continent of the table, in its order; every land
// cell goes to exactly one continent (the first that claims it, else the rest).
std::vector<std::vector<Cell>> AssignCells(const LandMask& mask, const std::vector<ContinentSpec>& continents);

// The sectors of the ocean's sphere and of the continents: squares of this
// many degrees, each a mesh of its object's one frame, so that the engine can
// leave out those out of view. A continent's cell goes with the sector of its
// north-west corner.
constexpr int kSectorDegrees = 30;

struct GlobeOptions {
    bool ocean = true;       // the "Ocean01" sphere
    int oceanDegrees = 1;    // its grid step, a divisor of kSectorDegrees
    bool polarCaps = true;   // "Arctic_cap01" and "Antarctic_cap01"
    int polarLimit = 88;     // caps reach from the poles down to this latitude
    bool poles = true;       // "Pole_North" and "Pole_South": the poles' pick shapes
};

// The globe as a scene: one root entity per continent entity name, a mesh
// for each sector that holds some of its cells (vertex format position,
// normal, one texture set; clockwise seen from outside).
// Throws std::runtime_error when a patch would need 65,536 vertices or more.
ScenePack::Scene BuildGlobeScene(const LandMask& mask, const std::vector<ContinentSpec>& continents,
                                 const GlobeOptions& options);

// A texture covering the rectangle, cut from a whole-world image: power-of-two
// sides, at most maxWidth wide and high, keeping the rectangle's shape.
Image CutTexture(const Image& world, const GeoRect& rect, int maxWidth);

}  // namespace content
