// Stand-in buildings and animals for the level-of-detail managers: low-poly
// houses and towers around cities, and deer on land, each with plainer
// versions of itself for the distant levels.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

#include <string>
#include <vector>

namespace content {

struct GeoPoint {
    const char* name;
    double latitude;
    double longitude;
};

// The cities the buildings stand around and the land points the deer graze on.
const std::vector<GeoPoint>& PopulationCities();
const std::vector<GeoPoint>& PopulationLandPoints();

// Buildings per city and deer per land point; 0 takes the sample content's counts.
struct PopulationOptions {
    int buildingsPerCity = 0;
    int deerPerPoint = 0;
};

// Sizes in scene units (the globe's radius is 18,550). The tour sees the
// globe's surface at about a tenth of a pixel a unit (1080 lines), so a deer
// is some 30 pixels long there; furthest out (a quarter as much) it does not
// rise far above the outline. The buildings stand no taller than a figure of
// the start theme: the tallest tower some 18 pixels on the tour and a house
// 8 to 16 wide, so that, like the figures, on the globe's outline they stay
// small beside it at every zoom, and fully zoomed in (three times the tour's
// scale) a house is still some 30 pixels wide.
constexpr float kDeerLength = 300.0f;
constexpr float kTallestBuilding = 180.0f;

// The pictures the stand-ins are painted from: a row of plain colours that
// their faces pick by their texture coordinates.
inline constexpr const char* kDeerPaintTexture = "Deer_paint.png";
inline constexpr const char* kBuildingsPaintTexture = "Build_paint.png";
Image DeerPaint();
Image BuildingsPaint();

// "Build_House_NNN_LOD0" (plastered or brick walls under a tiled roof) and
// "Build_Tower_NNN_LOD0" (glass, with setbacks) with a plain box "..._LOD1"
// each, in the material "Build_Paint"; one node per object, on the globe's
// surface. With the day imagery every building stands on land, clear of the
// other buildings; a building that finds no such place near its city is left
// out.
ScenePack::Scene BuildBuildingsScene(const PopulationOptions& options = {}, const Image* day = nullptr);
// "Animals_Deer_NNN_LOD0" (body, neck, head, antlers, a pale rump and dark
// legs), "_LOD1" (body and head) and "_LOD2" (one box), in the material
// "Animals_Deer". With the day imagery every deer stands on its land, clear of
// the water by half its length and of its herd by its length; a land point
// whose surroundings are all water gets none. Without it the land points are
// taken as they are.
ScenePack::Scene BuildAnimalsScene(const PopulationOptions& options = {}, const Image* day = nullptr);

}  // namespace content
