/*
 * Checks a curve built by appending points and read back by distance travelled. Adding points
 * accumulates the straight chord lengths between them, and a lookup turns a distance from zero up
 * to, but not including, that total into a position. A successful lookup also records the
 * direction of travel, which is read afterwards with a separate call, so a direction belongs to
 * the last lookup that succeeded. The tests cover straight, bent and closed paths, and the extra
 * control records kept at both ends.
 */
#include "Engine/SplinePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Comparing each axis separately makes a failure name the axis that is off, while the message
// still prints both whole vectors.
void ExpectVectorNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
}

// Serves as a marker for output parameters: no path here comes near it, so a failed lookup that
// writes even one component is noticed.
const Ogre::Vector3 kUntouched(-123.0f, 456.0f, -789.0f);

}  // namespace

TEST(SplinePathTest, TwoPointsMakeAStraightSegment) {
    const Ogre::Vector3 a(1, 2, 3), b(11, 2, 3);
    CSplinePath path;
    path.AddPoint(a, false);
    path.AddPoint(b, false);
    EXPECT_FLOAT_EQ(path.GetLength(), 10.0f);

    Ogre::Vector3 out;
    ASSERT_TRUE(path.GetPoint(0.0f, out));
    ExpectVectorNear(out, a, 1e-6f);

    // Along this path x grows one for one with distance, so distance 2.5 should land near x = 3.5.
    // Only x carries the loose tolerance; y and z are constant along the segment and must match
    // closely.
    for (float distance : {1.0f, 2.5f, 5.0f, 7.5f, 9.9f}) {
        SCOPED_TRACE(distance);
        ASSERT_TRUE(path.GetPoint(distance, out));
        EXPECT_NEAR(out.x, a.x + distance, 0.1f);  // the 10-sample table limits the accuracy
        EXPECT_FLOAT_EQ(out.y, 2.0f);
        EXPECT_FLOAT_EQ(out.z, 3.0f);
        ExpectVectorNear(path.GetLastDirection(), Ogre::Vector3::UNIT_X, 1e-5f);
    }
    // Half-way along, the position is held to a far tighter bound than at the other distances.
    ASSERT_TRUE(path.GetPoint(5.0f, out));
    ExpectVectorNear(out, Ogre::Vector3(6, 2, 3), 1e-4f);
}

// The valid range is half-open. This path is 4 + 3 = 7 long, so 7.0 itself is already refused, and
// NaN must be refused too although it compares false with everything.
TEST(SplinePathTest, DistancesOutsideThePathLeaveTheOutputAndDirectionUntouched) {
    CSplinePath empty;
    CSplinePath single;
    single.AddPoint(Ogre::Vector3(1, 1, 1), false);
    CSplinePath path;
    path.AddPoint(Ogre::Vector3(0, 0, 0), false);
    path.AddPoint(Ogre::Vector3(0, 4, 0), false);
    path.AddPoint(Ogre::Vector3(3, 4, 0), false);

    Ogre::Vector3 out;
    // A successful lookup has to come first, so that there is a known direction for the failing
    // ones to preserve.
    ASSERT_TRUE(path.GetPoint(1.0f, out));
    const Ogre::Vector3 direction = path.GetLastDirection();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float distance : {-0.001f, -5.0f, 7.0f, 7.5f, 1e9f, nan}) {
        SCOPED_TRACE(distance);
        out = kUntouched;
        EXPECT_FALSE(path.GetPoint(distance, out));
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(path.GetLastDirection(), direction);
    }
    // With no point or just one the length is zero and the half-open range is empty, so even
    // distance 0 fails.
    for (float distance : {0.0f, 1.0f, -1.0f}) {
        out = kUntouched;
        EXPECT_FALSE(empty.GetPoint(distance, out));
        EXPECT_FALSE(single.GetPoint(distance, out));
        EXPECT_EQ(out, kUntouched);
    }
}

TEST(SplinePathTest, RecordsHoldChordLengthsAndControlCopies) {
    const Ogre::Vector3 p[] = {{0, 0, 0}, {0, 4, 0}, {3, 4, 0}, {3, 4, 12}};
    CSplinePath path;
    for (const Ogre::Vector3& point : p) path.AddPoint(point, false);

    const auto& records = path.GetPoints();
    // Four points give six records: an open path repeats its first and last point as control
    // copies. The chords 4, 3 and 12 add up to 4, 7 and 19, and each copy carries the length of
    // the point it repeats.
    ASSERT_EQ(records.size(), 6u);
    const float lengths[] = {0, 0, 4, 7, 19, 19};
    const Ogre::Vector3 positions[] = {p[0], p[0], p[1], p[2], p[3], p[3]};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(records[i].length, lengths[i]);
        EXPECT_EQ(records[i].position, positions[i]);
    }

    // The curve passes through every point at its cumulative length, and stays
    // between the points in between.
    Ogre::Vector3 out;
    // The index is shifted by one to skip the leading copy. The loop stops before the last point,
    // whose distance of 19 equals the whole length and would be refused; it is approached from
    // just below instead.
    for (size_t i = 0; i + 1 < std::size(p); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(path.GetPoint(lengths[i + 1], out));
        ExpectVectorNear(out, p[i], 1e-5f);
    }
    ASSERT_TRUE(path.GetPoint(18.999f, out));
    ExpectVectorNear(out, p[3], 1e-2f);
    // Distance 5.5 is the middle of the 4 to 7 stretch. The curve may bow there, so only a band
    // around x = 1.5 is required.
    ASSERT_TRUE(path.GetPoint(5.5f, out));
    EXPECT_NEAR(out.y, 4.0f, 0.5f);
    EXPECT_GT(out.x, 0.5f);
    EXPECT_LT(out.x, 2.5f);
}

TEST(SplinePathTest, ClosedLoopPassesThroughTheFirstPointSmoothly) {
    const Ogre::Vector3 p[] = {{0, -10, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}};
    CSplinePath closed;
    CSplinePath open;
    for (const Ogre::Vector3& point : p) {
        closed.AddPoint(point, false);
        open.AddPoint(point, false);
    }
    // The loop is closed by adding the first point again with the flag set. The open path gets the
    // same five points, so both have equal chord lengths and differ only in their end controls.
    closed.AddPoint(p[0], true);
    open.AddPoint(p[0], false);

    const auto& records = closed.GetPoints();
    // Five points plus two controls. The controls now come from the opposite ends of the loop, so
    // the first point has the neighbours (-10, 0) and (10, 0) on both passes, which makes its
    // tangent point along +X.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records.front().position, p[3]);  // second-to-last real point
    EXPECT_EQ(records.back().position, p[1]);   // second real point
    EXPECT_FLOAT_EQ(records.back().length, records[5].length);

    const float length = closed.GetLength();
    Ogre::Vector3 start, end;
    ASSERT_TRUE(closed.GetPoint(0.0f, start));
    const Ogre::Vector3 startDirection = closed.GetLastDirection();
    ASSERT_TRUE(closed.GetPoint(length - 1e-3f, end));
    const Ogre::Vector3 endDirection = closed.GetLastDirection();
    ExpectVectorNear(start, p[0], 1e-5f);
    ExpectVectorNear(end, p[0], 1e-2f);
    EXPECT_GT(startDirection.dotProduct(endDirection), 0.999f);
    // Around the circle-like loop the direction at the first point is tangent: +X.
    ExpectVectorNear(startDirection, Ogre::Vector3::UNIT_X, 0.05f);

    // The open path ends with a corner at the same place.
    ASSERT_TRUE(open.GetPoint(0.0f, start));
    // Without shared controls the path leaves towards (10, 0) and arrives from (-10, 0). Those
    // chords meet at a right angle, so the two directions cannot agree.
    const Ogre::Vector3 openStart = open.GetLastDirection();
    ASSERT_TRUE(open.GetPoint(length - 1e-3f, end));
    EXPECT_LT(openStart.dotProduct(open.GetLastDirection()), 0.9f);
}
