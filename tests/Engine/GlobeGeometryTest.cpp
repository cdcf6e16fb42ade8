/*
 * Checks the functions that place points on a globe and measure directions around it. Most tests
 * walk a table of inputs with hand-derived results, call the function under test and compare
 * vectors through ExpectVectorNear. Output arguments are filled beforehand with values no case
 * expects, which exposes a result that was not written. The ecliptic pole depends on the current
 * date, so its test installs a fixed clock before each call.
 */
#include "Engine/GlobeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/SunPosition.h"
#include "TimeHelpers.h"

namespace {

// Compares component by component, so a failure names the axis, while the message prints both
// whole vectors.
void ExpectVectorNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
}

}  // namespace

TEST(GlobeGeometryTest, LatLongToPositionFollowsTheGlobeFrame) {
    // At latitude 45 with radius 2, the height and the distance from the polar axis are both 2 *
    // sin(45) = sqrt(2).
    const float h = std::sqrt(2.0f);
    struct Case {
        // The fields stand in the order of the call's arguments: the radius comes between the two
        // angles.
        float latitude, radius, longitude;
        Ogre::Vector3 expected;
    };
    const Case cases[] = {
        {0.0f, 5.0f, 0.0f, {0.0f, -5.0f, 0.0f}},     // Greenwich on the equator
        {90.0f, 5.0f, 0.0f, {0.0f, 0.0f, 5.0f}},     // North Pole, any longitude
        {90.0f, 5.0f, 123.0f, {0.0f, 0.0f, 5.0f}},
        {-90.0f, 5.0f, 40.0f, {0.0f, 0.0f, -5.0f}},  // South Pole
        {0.0f, 5.0f, 90.0f, {5.0f, 0.0f, 0.0f}},     // 90 East
        {0.0f, 5.0f, -90.0f, {-5.0f, 0.0f, 0.0f}},   // 90 West
        {0.0f, 5.0f, 180.0f, {0.0f, 5.0f, 0.0f}},    // date line
        {45.0f, 2.0f, 90.0f, {h, 0.0f, h}},
        {-45.0f, 2.0f, 0.0f, {0.0f, -h, -h}},
        {30.0f, 0.0f, 60.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
        Ogre::Vector3 position(9.0f, 9.0f, 9.0f);
        Ogre::Vector3& returned = LatLongToPosition(position, c.latitude, c.radius, c.longitude);
        // The returned reference must be the caller's own vector, which lets calls be chained.
        EXPECT_EQ(&returned, &position);
        ExpectVectorNear(position, c.expected, 1e-5f);
    }
}

TEST(GlobeGeometryTest, ComputeFrameAnglesMeasuresSignedAnglesAndRewritesTheFrame) {
    const float s = 1.0f / std::sqrt(2.0f);
    const float pi = static_cast<float>(M_PI);
    struct Case {
        const char* name;
        Ogre::Vector3 direction, axis, reference;
        float angle1, angle2;
        Ogre::Vector3 newAxis, newReference;
    };
    // The new axis agrees with the normalised cross product of direction and old axis: (1,0,0) x
    // (0,0,1) = (0,-1,0). Crossing that with the old axis gives the new reference (-1,0,0). A
    // reference already there yields angle1 = 0, as in the tilted cases. A direction parallel to
    // the axis has no cross product, so both angles and both vectors become zero.
    const Case cases[] = {
        {"direction across the axis", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, pi / 2, 0.0f, {0, -1, 0}, {-1, 0, 0}},
        {"reference on the other side", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, -pi / 2, 0.0f, {0, -1, 0}, {-1, 0, 0}},
        {"direction tilted toward the axis", {s, 0, s}, {0, 0, 1}, {-1, 0, 0}, 0.0f, pi / 4, {0, -1, 0}, {-1, 0, 0}},
        {"direction tilted away from the axis", {s, 0, -s}, {0, 0, 1}, {-1, 0, 0}, 0.0f, -pi / 4, {0, -1, 0},
         {-1, 0, 0}},
        {"direction along the axis", {0, 0, 3}, {0, 0, 1}, {1, 0, 0}, 0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}},
        {"direction against the axis", {0, -2, 0}, {0, 1, 0}, {1, 0, 0}, 0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call overwrites axis and reference, so it works on copies of the constant table
        // entries.
        Ogre::Vector3 axis = c.axis;
        Ogre::Vector3 reference = c.reference;
        float angle1 = 99.0f, angle2 = 99.0f;
        ComputeFrameAngles(c.direction, axis, reference, angle1, angle2);
        EXPECT_NEAR(angle1, c.angle1, 1e-5f);
        EXPECT_NEAR(angle2, c.angle2, 1e-5f);
        ExpectVectorNear(axis, c.newAxis, 1e-5f);
        ExpectVectorNear(reference, c.newReference, 1e-5f);
    }
}

TEST(GlobeGeometryTest, GetPerpendicularVector) {
    struct Case {
        Ogre::Vector3 v, expected;
    };
    // The results match the normalised cross product of the x axis with v: for (-4,0,3) it is
    // (0,-3,0), hence (0,-1,0). A vector along x has no such product and gets the y axis instead.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {0, -1, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 3, 0}, {0, 0, 1}},
        {{-4, 0, 3}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v);
        ExpectVectorNear(GetPerpendicularVector(c.v), c.expected, 1e-6f);
    }

    // Any non-zero vector gets a unit vector at right angles.
    for (const Ogre::Vector3& v : {Ogre::Vector3(1, 2, 3), Ogre::Vector3(-5, 0.1f, 0.2f), Ogre::Vector3(0.3f, -7, 7),
                                   Ogre::Vector3(1e-3f, 1e-3f, -1e-3f)}) {
        SCOPED_TRACE(testing::Message() << v);
        const Ogre::Vector3 p = GetPerpendicularVector(v);
        EXPECT_NEAR(p.length(), 1.0f, 1e-5f);
        // Normalising v first makes the tolerance a bound on the angle, whatever the length, which
        // here runs from about 0.0017 to 9.9.
        EXPECT_NEAR(p.dotProduct(v.normalisedCopy()), 0.0f, 1e-5f);
    }
}

TEST(GlobeGeometryTest, EclipticPoleLeansByTheObliquityOfTheDate) {
    // The ecliptic pole stands at right ascension 270 degrees and declination 90 - obliquity;
    // in the globe frame its longitude is 270 minus the sidereal angle at J2000.0.
    struct Case {
        std::uint64_t fileTime;
        float obliquity;
    };
    // The two dates are 36525 days apart, one Julian century, over which the obliquity falls by
    // 46.815 arcseconds, or 0.013 degrees.
    const Case cases[] = {
        {astronomy_test::FileTimeOf(2000, 1, 1, 12), 23.4392911f},
        {astronomy_test::FileTimeOf(2100, 1, 1, 12), 23.4392911f - 46.815f / 3600.0f},
    };
    for (const Case& c : cases) {
        // GetEclipticPoleDirection takes no date, so the clock has to be in place before the call.
        astronomy_test::ScopedSystemTime clock(c.fileTime);
        const Ogre::Vector3 pole = GetEclipticPoleDirection();
        Ogre::Vector3 expected;
        // For 2000 this is latitude 66.56 and longitude -10.46 degrees.
        LatLongToPosition(expected, 90.0f - c.obliquity, 1.0f, 270.0f - 280.46061837f);
        EXPECT_NEAR(pole.length(), 1.0f, 1e-6f);
        ExpectVectorNear(pole, expected, 2e-6f);
    }

    // The pole of 2100 is nearer the North Pole than that of 2000, by the obliquity's drift.
    astronomy_test::ScopedSystemTime clock(astronomy_test::FileTimeOf(2000, 1, 1, 12));
    const Ogre::Vector3 pole2000 = GetEclipticPoleDirection();
    clock.Set(astronomy_test::FileTimeOf(2100, 1, 1, 12));
    const Ogre::Vector3 pole2100 = GetEclipticPoleDirection();
    // On a unit vector z is the sine of the latitude; the drift raises it by about 9e-5, well
    // above the 2e-6 tolerance used earlier.
    EXPECT_GT(pole2100.z, pole2000.z);
}
