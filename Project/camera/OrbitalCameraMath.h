// Angles shared by the orbital camera's source files.
#pragma once

#include <OgreVector.h>

#include <cmath>

namespace orbital_camera {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi * 0.5f;

inline float Degrees(float radians) { return radians * 180.0f / kPi; }
inline float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Signed angle about a unit axis from a to b, both taken in the plane normal
// to the axis.
inline float SignedAngleAbout(const Ogre::Vector3& axis, Ogre::Vector3 a, Ogre::Vector3 b) {
    a -= axis * a.dotProduct(axis);
    b -= axis * b.dotProduct(axis);
    return std::atan2(a.crossProduct(b).dotProduct(axis), a.dotProduct(b));
}

}  // namespace orbital_camera
