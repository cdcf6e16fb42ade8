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

// "Build_House_NNN_LOD0" and "Build_Tower_NNN_LOD0" (roofs and setbacks) with
// a plain box "..._LOD1" each, in the materials "Build_Brick", "Build_Plaster"
// and "Build_Glass"; one node per object, on the globe's surface.
ScenePack::Scene BuildBuildingsScene(const PopulationOptions& options = {});
// "Animals_Deer_NNN_LOD0" (body, neck, head and legs), "_LOD1" (body and
// head) and "_LOD2" (one box), in the material "Animals_Deer". With the day
// imagery every deer stands on its land, clear of the water by its length;
// a land point whose surroundings are all water gets none. Without it the
// land points are taken as they are.
ScenePack::Scene BuildAnimalsScene(const PopulationOptions& options = {}, const Image* day = nullptr);

}  // namespace content
