// The small scene files of the sample content: the Sun billboard, the simple
// atmosphere ring, the pole letters, and the empty scenes of files the engine
// loads before their content exists.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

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
// "bb_N_letter01" and "bb_S_letter01" above and below the poles: a square
// letter read from +Y with Z up, leant back from +Y by kPoleLetterLean so
// that its face also looks out along the axis, away from the globe.
ScenePack::Scene BuildPoleLettersScene();
constexpr float kPoleLetterLean = 0.5235988f;  // 30 degrees

// "Clouds01": a sphere about the Z axis at 1.01 Earth radii, mapped as the
// globe's maps are (longitude across from -180, latitude down from 90), drawn
// from the cloud picture "Clouds01.png" (white, the cover in alpha). Its 64
// rings of 128 cells come in patches of kCloudPatchRings by
// kCloudPatchSegments cells with vertices of their own; every vertex carries
// its patch's centre (longitude, latitude in radians) as its second set of
// texture coordinates and, as the first of its third, the angle from that
// centre to the patch's farthest vertex.
constexpr int kCloudPatchRings = 4;
constexpr int kCloudPatchSegments = 8;
constexpr int kCloudVertexFloats = 12;
ScenePack::Scene BuildCloudsScene(const Image& cover);
// A cloud picture of the whole globe from the 2 x 4 tiles "clouds_N1.png" ...
// "clouds_S4.png" (grey and cover, with the imagery's tile border) in folder,
// their joins mended, at most 4096 pixels wide; throws when one is missing.
Image CloudCoverFromTiles(const std::string& folder);
// A cloud picture of noise, seamless round the globe.
Image GeneratedCloudCover(int width, int height);

// The scene files written empty (no objects yet).
const std::vector<std::string>& EmptySceneFiles();

}  // namespace content
