// Stand-in ships: low-poly cargo ships and icebreakers with a wake quad and a
// hit volume each, and the markers of their closed routes across the oceans
// (the icebreakers' in the Arctic).
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

#include <utility>
#include <vector>

namespace content {

// A closed route as (latitude, longitude) corners in degrees; the last
// corner leads back to the first.
using ShipRouteLine = std::vector<std::pair<float, float>>;
const std::vector<ShipRouteLine>& ShipRouteLines();
const std::vector<ShipRouteLine>& IcebreakerRouteLines();

// "Ship01".."Ship08" and "Icebreaker01".."Icebreaker02" on the globe's
// surface (radius 18550), each holding its hull and superstructure with the
// children "HV_<name>" (a box around the ship for the picker) and
// "ShipWaves_<name>" (the wake, a flat quad behind it). The markers
// "Ship_RouteGG_LL" and "Icebreaker_RouteGG_LL" follow the route lines, at
// most five degrees apart. Hulls use "Ship_Paint" (the texture
// "Ships_paint.png"), wakes "Ship_Waves" (the texture "Ship_Waves.png").
ScenePack::Scene BuildShipsScene();

// The paint of the ships: cells of plain colours in one row.
Image BuildShipsPaint();
// Foam streaks that repeat along the picture's height, in its alpha.
Image BuildShipWaves();

inline constexpr const char* kShipsPaintTexture = "Ships_paint.png";
inline constexpr const char* kShipWavesTexture = "Ship_Waves.png";

}  // namespace content
