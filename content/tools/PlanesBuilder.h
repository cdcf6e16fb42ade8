// Stand-in airplanes: two models of low-poly planes (a jet and a propeller
// plane) with contrail emitters and light quads, and the body texture that
// holds their liveries as twelve rows.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

namespace content {

struct PlanesOptions {
    int planesPerModel = 0;  // 0 takes the sample content's count
};

// "Plane_Jet_NN" and "Plane_Prop_NN" nodes, each holding its body (fuselage,
// wings, tail) and, below it, "Dummy_..." emitters and "bbRedLight..." and
// "bbWhiteLight..." quads. Bodies use "Plane_Jet_Body" and "Plane_Prop_Body"
// with the texture "Planes_livery.png"; the quads use "Planes_RedLight" and
// "Planes_WhiteLight" (content/materials).
ScenePack::Scene BuildPlanesScene(const PlanesOptions& options = {});

// Twelve livery rows of equal height, top row first.
Image BuildPlanesLivery();

// The body texture's name.
inline constexpr const char* kPlanesLiveryTexture = "Planes_livery.png";

// A soft white ribbon for the contrails: opaque along the middle (v 0.5),
// fading to nothing at both edges, with faint puffs along u (it repeats).
Image BuildPlanesContrail();

// The contrail texture's name; the planes ask for "Planes_contrail.dds" and
// the texture search finds this one.
inline constexpr const char* kPlanesContrailTexture = "Planes_contrail.png";

}  // namespace content
