// The two radii an orbiting camera is built from: the globe's ("ObjectRadius")
// and the orbit's ("OrbitRadius"). The near clip distance is half their
// difference, so the orbit must lie outside the globe, and both must stay
// small enough for OGRE's squared lengths to stay finite. Beside them, the
// field of view and the zoom scales that divide it.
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

// The field of view: a vertical angle in radians that OGRE's projection
// takes, strictly between 0 and pi. An angle with no usable value of its own
// is the sample content's (45.8 degrees); the zoom scales that divide it
// stay within kLargestZoomScale of 1.
constexpr float kDefaultFov = 0.8f;
constexpr float kSmallestFov = 1.0e-3f;
constexpr float kLargestFov = 3.0f;
constexpr float kLargestZoomScale = 1.0e3f;

inline bool IsFov(float fov) { return std::isfinite(fov) && fov >= kSmallestFov && fov <= kLargestFov; }
inline bool IsZoomScale(float scale) {
    return std::isfinite(scale) && scale >= 1.0f / kLargestZoomScale && scale <= kLargestZoomScale;
}
// The angle a camera is given, whatever its inputs made of it: held to the
// usable angles, and the previous angle for one that is no number.
inline float ProjectableFov(float fov, float previous) {
    if (std::isnan(fov)) return IsFov(previous) ? previous : kDefaultFov;
    return std::clamp(fov, kSmallestFov, kLargestFov);
}

// "<prefix>FOV" and the zoom scales "<prefix>Scale.Min", ".Mid" and ".Max"
// as read: a value the projection cannot take is refused and logged once,
// and the nearest end of its declared range or the default is used (the
// FOV kDefaultFov, a scale 1).
inline float UsableFov(const CTuningControlListener& listener, const std::string& prefix, float read) {
    return listener.UsableParameter(prefix + "FOV", read, kDefaultFov, IsFov);
}
inline float UsableZoomScale(const CTuningControlListener& listener, const std::string& name, float read) {
    return listener.UsableParameter(name, read, 1.0f, IsZoomScale);
}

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
