// The small scene files of the sample content: the Sun billboard, the simple
// atmosphere ring, the pole letters, and the empty scenes of files the engine
// loads before their content exists.
#pragma once

#include "Engine/Scene/Scene.pb.h"

#include <string>
#include <vector>

namespace content {

// "bb2_Sun01": a glowing quad in its node's XZ plane, seen from -Y, with the
// rays "Sunray01_01" ... "Sunray01_12" on child nodes round its core, each
// offset along its own Z axis and drawn from the strip "SunRays.png".
ScenePack::Scene BuildSunScene();
// "bb2_Atmosphere01": a flat ring in its node's XZ plane from 0.99 to 1.05
// Earth radii, seen from -Y.
ScenePack::Scene BuildAtmosphereScene();
// "bb_N_letter01" and "bb_S_letter01" above the poles.
ScenePack::Scene BuildPoleLettersScene();

// The scene files written empty (no objects yet).
const std::vector<std::string>& EmptySceneFiles();

}  // namespace content
