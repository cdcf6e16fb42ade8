// The ocean currents of the sample content: a committed table of major
// currents along our own approximate paths, written as one scene file of
// ribbons laid on the sea ("Current_<name>"), rows of caption path points
// ("Dummy_<name>01_<i>") and pick bands of the ribbons' shape
// ("HCUR_<name>"), with the ribbon's and the flowing arrows' pictures.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

#include <string>
#include <vector>

namespace content {

class CoastLines;

struct CurrentSpec {
    std::string name;  // one word: the scene names and the database's "HCUR_" + name
    bool cold = false;
    // The path in degrees (latitude, longitude), in the direction of flow.
    std::vector<std::pair<float, float>> path;
};

// The committed table of currents.
const std::vector<CurrentSpec>& MajorCurrents();

// The ribbons lie this far out from the centre, in Earth radii.
constexpr float kCurrentRibbonRadius = 1.001f;
// Degrees of arc of open sea that a ribbon keeps from the coastlines, so that
// its edge does not run over the lights of the coast's cities.
constexpr double kCurrentCoastMarginDegrees = 0.3;

// The scene: the ribbon material (slots "DiffuseAlpha" on the first texture
// set and "Alpha" on the second, "CurrentRibbon.png" and "CurrentArrows.png")
// and, per current, its ribbon, its caption row of nine points along the
// middle of its path and its pick band. With the coastlines a current's path
// is moved out to sea until its whole ribbon lies the margin off the coasts.
// With the day imagery (a world map, north up, 180 W at its left edge) or the
// coastlines a ribbon and its pick band narrow on a side where they would
// still leave the open sea (in a strait narrower than the ribbon), so that
// they lie on the sea only.
ScenePack::Scene BuildCurrentsScene(const std::vector<CurrentSpec>& currents, const Image* day = nullptr,
                                   const CoastLines* coast = nullptr);

}  // namespace content
