// The two radii an orbiting camera is built from: the globe's ("ObjectRadius")
// and the orbit's ("OrbitRadius"). The near clip distance is half their
// difference, so the orbit must lie outside the globe, and both must stay
// small enough for OGRE's squared lengths to stay finite.
#pragma once

#include "Engine/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace camera_radii {

// Far beyond any scene (the Earth's radius is some 2e4 units), and small
// enough that a squared distance stays a finite float.
constexpr float kLargestDistance = 1.0e15f;
// An orbit without a usable value of its own: 1.6 globe radii, the framing
// of the sample content.
constexpr float kDefaultOrbitFactor = 1.6f;

inline bool IsObjectRadius(float r) { return std::isfinite(r) && r >= 0.0f && r <= 0.5f * kLargestDistance; }
inline bool IsOrbitRadius(float r, float objectRadius) {
    return std::isfinite(r) && r > objectRadius && r <= kLargestDistance;
}
inline float DefaultOrbitRadius(float objectRadius) { return kDefaultOrbitFactor * std::max(objectRadius, 1.0f); }

struct Radii {
    float object = 0.0f;
    float orbit = 0.0f;
};

// The radii to build with from the values read for "<prefix>ObjectRadius" and
// "<prefix>OrbitRadius": a value that would make the camera invalid is
// refused and logged, and the nearest end of its declared range or its
// default is used (0 for the globe, DefaultOrbitRadius for the orbit).
inline Radii UsableRadii(const CTuningControlListener& listener, const std::string& prefix, float objectRead,
                         float orbitRead) {
    Radii radii;
    radii.object = listener.UsableParameter(prefix + "ObjectRadius", objectRead, 0.0f, IsObjectRadius);
    const float object = radii.object;
    radii.orbit = listener.UsableParameter(prefix + "OrbitRadius", orbitRead, DefaultOrbitRadius(object),
                                           [object](float r) { return IsOrbitRadius(r, object); });
    return radii;
}

}  // namespace camera_radii
