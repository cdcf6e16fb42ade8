// Placement on the globe and small geometric helpers.
//
// Globe frame: the Earth's centre is the origin, +Z points to the geographic
// North Pole, latitude 0 / longitude 0 lies on -Y and longitude 90 East on +X.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>

// The point at a latitude and longitude (degrees) on a sphere of the given
// radius, written to `position` and returned.
Ogre::Vector3& LatLongToPosition(Ogre::Vector3& position, const float& latitude, float radius,
                                 const float& longitude);

// Two signed angles (radians) that orient something along direction A about
// axis B, measured from reference P:
//  - D = (A x B) x B, normalised: the direction opposite to A's part across B;
//    angle1 = signed angle from P to D about B;
//  - B' = B x D, F = (A x B') x B' normalised; angle2 = signed angle from D to F about B'.
// Afterwards B holds B' and P holds D. With A parallel to B both angles are 0
// and B and P become zero vectors.
void ComputeFrameAngles(const Ogre::Vector3& direction, Ogre::Vector3& axis, Ogre::Vector3& reference, float& angle1,
                        float& angle2);

// Unit direction of the ecliptic pole of the current date in the globe frame.
Ogre::Vector3 GetEclipticPoleDirection();

// A unit vector perpendicular to v; a zero v gives a zero vector.
Ogre::Vector3 GetPerpendicularVector(const Ogre::Vector3& v);

// Whether the globe, a sphere of the given radius about the origin, hides the
// whole box from a camera at that position: every point of the box's sphere
// lies inside the cone of the globe's outline seen from the camera and beyond
// the plane of that outline, so that a ray to it enters the globe's near side
// before it. A radius of 0, a camera inside the globe or an empty or
// infinite box hide nothing.
bool WhollyBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& camera, float radius);
