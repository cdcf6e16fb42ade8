/*
 * Builds the atmosphere ring as one indexed triangle strip and computes the angle terms for its
 * shader. Vertices are laid out ring by ring from the outer edge inwards, and the index loop
 * relies on exactly that order.
 */
#include "Project/atmosphere/AtmosphereRing.h"

#include <OgreMath.h>
#include <OgreQuaternion.h>

#include <algorithm>
#include <cmath>

AtmosphereRing BuildAtmosphereRing(int layers, int sectors, float outerRadiusFactor, float earthRadius) {
    AtmosphereRing ring;
    ring.layers = std::clamp(layers, 1, 100);
    ring.sectors = std::clamp(sectors, 1, 100);
    // The inner edge hides under the rim, so no gap shows between the two.
    ring.innerRadius = 0.99f * earthRadius;
    // A factor of 1 ends the ring at the Earth's radius and 1.1 ends it at 1.2 times that radius.
    ring.outerRadius = (2.0f * outerRadiusFactor - 1.0f) * earthRadius;
    const float step = (ring.outerRadius - ring.innerRadius) / static_cast<float>(ring.layers);
    const int L = ring.layers;
    const int S = ring.sectors;

    ring.vertices.reserve(static_cast<std::size_t>(S) * (L + 1));
    for (int j = 0; j <= L; ++j) {
        for (int i = 0; i < S; ++i) {
            const Ogre::Quaternion turn(Ogre::Radian(static_cast<float>(i) * Ogre::Math::TWO_PI / static_cast<float>(S)),
                                        Ogre::Vector3::UNIT_Y);
            const Ogre::Vector3 v = turn * Ogre::Vector3(ring.outerRadius, 0.0f, 0.0f);
            const float length = v.length();
            const Ogre::Vector3 d = length > 0.0f ? v / length : Ogre::Vector3::ZERO;
            // Each ring lies j steps inwards along the vertex's own direction, so j = layers lands
            // on the inner radius.
            ring.vertices.push_back(v - d * step * static_cast<float>(j));
        }
    }

    ring.indices.reserve(static_cast<std::size_t>(2) * (S + 1) * L);
    for (int j = 0; j < L; ++j) {
        const int base = j * S;
        for (int i = 0; i < S; ++i) {
            ring.indices.push_back(static_cast<std::uint16_t>(base + i));
            ring.indices.push_back(static_cast<std::uint16_t>(base + S + i));
        }
        // Closing the layer also joins it to the next one.
        ring.indices.push_back(static_cast<std::uint16_t>(base));
        // With 4 sectors, layer 0 ends in 0, 4 and layer 1 starts with 4, 8. The repeated 4 makes
        // triangles without area, which join the layers invisibly. The largest index, at 100
        // layers and sectors, is 10099 and fits 16 bits.
        ring.indices.push_back(static_cast<std::uint16_t>(base + S));
    }
    return ring;
}

Ogre::Vector3 AtmosphereAngleContortion(float earthRadius, float cameraDistance) {
    // A camera at or below the surface is treated as touching it, which keeps acos in its domain
    // and gives a = 90 degrees.
    const float ratio = cameraDistance > 0.0f ? std::clamp(earthRadius / cameraDistance, -1.0f, 1.0f) : 1.0f;
    // This equals asin(ratio): at twice the Earth's radius a is 30 degrees and the result about
    // (0.5, 0.866, 0.134).
    const float a = Ogre::Math::HALF_PI - std::acos(ratio);
    return {std::sin(a), std::cos(a), 1.0f - std::cos(a)};
}
