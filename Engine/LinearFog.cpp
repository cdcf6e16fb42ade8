/*
 * Packs start, end and 1 / (end - start) into one vector: 10 and 60 give 0.02.
 */
#include "Engine/LinearFog.h"

#include <cmath>
#include <limits>

Ogre::Vector4 LinearFogParameters(float start, float end) {
    const float range = end - start;
    const float scale = std::fabs(range) < std::numeric_limits<float>::epsilon() ? 0.0f : 1.0f / range;
    return {0.0f, start, end, scale};
}
