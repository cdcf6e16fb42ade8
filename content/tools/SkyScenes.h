// The sky's scenes and sprites of the sample content: the sky boxes of deep
// space, the Moon and planets, and the star sprites.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace content {

// A whole-sky picture in equatorial coordinates: u runs from right ascension
// 90 degrees westward round the sky (right ascension = 90 - 360 u), v from
// declination +90 at the top to -90 at the bottom.
// A dark sky with a faint Milky Way and no stars (the star catalogue draws
// them), made here; the same every run.
Image GeneratedDeepSpace(int width, int height);

// "space.SSS": "Space01", "Space02", "Space03", each a third of a sphere
// round the sky (by u of the picture) showing its third of the picture,
// which is written beside the scene as "<prefix>01.png" to "<prefix>03.png".
// The boxes are laid so that the sky's default turn of "Space_node" brings
// the picture onto the stars. The images are returned with their names.
struct SceneWithImages {
    ScenePack::Scene scene;
    std::vector<std::pair<std::string, Image>> images;
};
SceneWithImages BuildSpaceScene(const Image& sky, const std::string& imagePrefix);
// "space_low.SSS": "Space_low01", the whole sphere with the picture at a lower
// resolution, written as "<prefix>_low01.png".
SceneWithImages BuildLowSpaceScene(const Image& sky, const std::string& imagePrefix);
// The sample content's sky boxes without the sky art: "space.SSS" and
// "space_low.SSS", both of the dark generated sky (1536 x 512) and so
// neither holding stars (the star catalogue draws them in either quality).
struct GeneratedSkyScenes {
    SceneWithImages boxes;
    SceneWithImages low;
};
GeneratedSkyScenes BuildGeneratedSkyScenes();

// Where a point of the sky picture stands: the unit direction in the frame of
// a sky box (before the sky turns "Space_node").
std::array<double, 3> SpaceBoxDirection(double u, double v);

// "planets.SSS": "PLANET_Moon" ... "PLANET_Pluto", spheres of diameter 1
// round their own nodes' origin, Saturn and Uranus with rings. Each body's
// material draws textureNames[body] ("Moon", "Mercury", ...); rings draw
// ringTextureName.
const std::vector<std::string>& BodyNames();
ScenePack::Scene BuildPlanetsScene(const std::vector<std::string>& textureNames, const std::string& ringTextureName);
// A small flat picture of a body's typical colour, and the rings' picture
// (across the ring, inner edge on the left, with alpha).
Image BodyTint(const std::string& body);
Image RingTint();

// "Star01": a round white glow on transparent; "Star02": the same with a
// thin ring, for the stars of the figures.
Image StarSprite(int number);

}  // namespace content
