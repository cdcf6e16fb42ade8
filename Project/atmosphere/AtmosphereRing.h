// The geometry of the scattering atmosphere shell: a flat ring around the
// globe's rim, drawn facing the camera, and the angle its shader bends the
// glow by.
#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <vector>

struct AtmosphereRing {
    int layers = 0;
    int sectors = 0;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    // Ring j (0 the outer edge .. layers the inner edge), sector i at
    // j * sectors + i, in the local XZ plane.
    std::vector<Ogre::Vector3> vertices;
    // One triangle strip over all layers.
    std::vector<std::uint16_t> indices;
};

// Layers and sectors are kept within 1..100; the ring reaches from just
// inside the Earth's radius to (2 * outerRadiusFactor - 1) times it.
AtmosphereRing BuildAtmosphereRing(int layers, int sectors, float outerRadiusFactor, float earthRadius);

// (sin a, cos a, 1 - cos a) of the Earth's angular radius a seen from a
// camera that far from the globe's centre.
Ogre::Vector3 AtmosphereAngleContortion(float earthRadius, float cameraDistance);
