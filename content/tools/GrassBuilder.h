// Stand-in grass: a sample blade of two crossed quads and, for each grass
// region, a hidden surface patch just above the land over a fixed rectangle,
// with a density texture (noise, bare over water) and a shared lightmap.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"

#include <string>
#include <vector>

namespace content {

struct GrassRegion {
    const char* code;  // "Grass_surface_" + code
    float south, north, west, east;
};

// The regions in build order.
const std::vector<GrassRegion>& GrassRegions();

extern const char* const kGrassBladeTexture;
extern const char* const kGrassLightTexture;
// "Grass_density_" + code + ".png".
std::string GrassDensityTexture(const GrassRegion& region);

// Blades on a clear background; alpha is 0 or 255, for alpha rejection.
Image GrassBladeImage();
// Light and shade in soft patches, near white.
Image GrassLightImage();
// The region's density in the red channel: patches of noise, as dense as the
// day imagery (a world map, north up, 180 W at its left edge) is green, fading
// out towards the region's edges along a wandering line, and 0 on every texel
// whose ground, or the ground within half a blade's width of it, has water in
// the imagery; no imagery: green land everywhere.
Image GrassDensityImage(const GrassRegion& region, const Image* day);

// "grass.SSS": the sample "Grass_sample01_01" and the surfaces
// "Grass_surface_<code>" (position, normal, one texture set; 16-bit indices),
// two degrees a quad at most.
ScenePack::Scene BuildGrassScene();

}  // namespace content
