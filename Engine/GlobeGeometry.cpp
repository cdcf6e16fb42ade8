/*
 * Converts between angles and directions in the globe frame and tests what the globe hides. The
 * functions keep no state, and only GetEclipticPoleDirection depends on the date, which it gets as
 * a Julian day. It builds its two ecliptic directions with LatLongToPosition, so it follows the
 * same axis conventions.
 */
#include "Engine/GlobeGeometry.h"

#include <OgreMath.h>
#include <OgreQuaternion.h>

#include <algorithm>
#include <cmath>

#include "Engine/SunPosition.h"

Ogre::Vector3& LatLongToPosition(Ogre::Vector3& position, const float& latitude, float radius,
                                 const float& longitude) {
    const Ogre::Vector3 v = radius * Ogre::Vector3(0.0f, -1.0f, 0.0f);
    const Ogre::Quaternion qLatitude(Ogre::Radian(latitude * Ogre::Math::PI / 180.0f), Ogre::Vector3(-1.0f, 0.0f, 0.0f));
    const Ogre::Quaternion qLongitude(Ogre::Radian(longitude * Ogre::Math::PI / 180.0f), Ogre::Vector3::UNIT_Z);
    // The right-hand factor acts first: latitude tilts the point off the equator, then longitude
    // turns it about the pole. In the other order a point at longitude 90 would sit on the X axis,
    // and the tilt would not move it.
    position = (qLongitude * qLatitude) * v;
    return position;
}

void ComputeFrameAngles(const Ogre::Vector3& direction, Ogre::Vector3& axis, Ogre::Vector3& reference, float& angle1,
                        float& angle2) {
    Ogre::Vector3 d = direction.crossProduct(axis).crossProduct(axis);
    if (d.length() > 0.0f) d.normalise();
    angle1 = std::atan2(reference.crossProduct(d).dotProduct(axis), reference.dotProduct(d));

    const Ogre::Vector3 axis2 = axis.crossProduct(d);
    Ogre::Vector3 f = direction.crossProduct(axis2).crossProduct(axis2);
    if (f.length() > 0.0f) f.normalise();
    angle2 = std::atan2(d.crossProduct(f).dotProduct(axis2), d.dotProduct(f));

    // The caller's axis and reference are overwritten only now, because both angles are computed
    // from their old values.
    axis = axis2;
    reference = d;
}

Ogre::Vector3 GetEclipticPoleDirection() {
    // Sidereal angle at J2000.0: 280.46061837 degrees.
    const double turns = 0.77905727325;
    const float theta = static_cast<float>(astronomy::ReduceDegrees((turns - std::floor(turns)) * 360.0));

    Ogre::Vector3 p1;
    LatLongToPosition(p1, 0.0f, 1.0f, -theta);

    // Mean obliquity of the date.
    const double T = (GetJulianDay() - astronomy::kJ2000) / 36525.0;
    // T counts Julian centuries from J2000, and 3600 turns arcseconds into degrees: T = 0.25 gives
    // about 23.436.
    const float epsilon =
        static_cast<float>(23.43929111111111 - (46.815 * T + 0.00059 * T * T - 0.001813 * T * T * T) / 3600.0);
    Ogre::Vector3 p2;
    LatLongToPosition(p2, epsilon, 1.0f, 90.0f - theta);

    // p1 is the equinox direction and p2 lies a quarter turn east along the ecliptic; in this
    // order their product points north.
    Ogre::Vector3 pole = p1.crossProduct(p2);
    if (pole.length() > 0.0f) pole.normalise();
    return pole;
}

Ogre::Vector3 GetPerpendicularVector(const Ogre::Vector3& v) {
    // Using the larger of x and z avoids a vanishing result: +Z gives -Y, and +Y gives +Z.
    Ogre::Vector3 result = std::fabs(v.x) > std::fabs(v.z) ? Ogre::Vector3(-v.y, v.x, 0.0f)
                                                            : Ogre::Vector3(0.0f, -v.z, v.y);
    if (result.length() > 0.0f) result.normalise();
    return result;
}

bool WhollyBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& camera, float radius) {
    const float distance = camera.length();
    if (!(radius > 0.0f) || !(distance > radius) || box.isNull() || box.isInfinite()) return false;
    const Ogre::Vector3 centre = box.getCenter();
    const float reach = box.getHalfSize().length();
    const Ogre::Vector3 toBox = centre - camera;
    const float boxDistance = toBox.length();
    const float along = toBox.dotProduct(-camera / distance);
    // With radius 1 and distance 2 the outline plane is 1.5 from the camera. Passing this test
    // also makes boxDistance positive for the divisions below.
    if (!(along - reach >= distance - radius * radius / distance)) return false;
    const float outline = std::asin(radius / distance);
    const float spread = std::asin(std::min(1.0f, reach / boxDistance));
    const float angle = std::acos(std::clamp(along / boxDistance, -1.0f, 1.0f));
    // In that case the outline is 30 degrees wide from the axis; a box centred 3 away on the axis
    // with reach 0.5 spreads about 9.6 degrees and is hidden.
    return angle + spread <= outline;
}
