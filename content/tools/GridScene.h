// The globe grid's scene file "grid.SSS": its lines as meshes whose vertices,
// in order, are the points of one polyline each, and thin bands round the
// named lines for picking.
#pragma once

#include "Engine/Scene/Scene.pb.h"

#include <utility>
#include <vector>

namespace content {

// Latitude, longitude in degrees.
using GridPoint = std::pair<float, float>;

// The International Date Line as drawn, from the North Pole to the South Pole.
const std::vector<GridPoint>& DateLinePoints();

// Lines, 1 degree or less apart along their path:
//   "m_Prime" and "m_Meridians_<longitude>" every 15 degrees east (pole to pole),
//   "p_Equator", "p_Parallels_n<lat>" and "p_Parallels_s<lat>" every 15 degrees,
//   "pc_Arctic", "pc_Antarctic", "t_Cancer", "t_Capricorn", "IDL";
// and the pick bands "HG_Prime Meridian", "HG_Equator", "HG_Arctic Circle",
// "HG_Antarctic Circle", "HG_Tropic of Cancer", "HG_Tropic of Capricorn" and
// "HG_IDL".
ScenePack::Scene BuildGridScene();

}  // namespace content
