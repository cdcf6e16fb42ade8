// The limb tint vector of the lighting model, clamped to 0..90 degrees.
#include "Project/atmosphere/LightingEffect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks each component against (sin, cos, 1 - cos) within 1e-6, with -10 expected to give the
// vector of 0 degrees and 120 that of 90.
TEST(AngleContortionTest, IsSineCosineAndOneMinusCosineOfTheClampedAngle) {
    // Both sine and cosine of 45 degrees, so that row expects about (0.707, 0.707, 0.293).
    const float h = std::sqrt(0.5f);
    const struct {
        float degrees;
        Ogre::Vector3 expected;
    } cases[] = {
        {-10.0f, {0.0f, 1.0f, 0.0f}},
        {0.0f, {0.0f, 1.0f, 0.0f}},
        {45.0f, {h, h, 1.0f - h}},
        {90.0f, {1.0f, 0.0f, 1.0f}},
        {120.0f, {1.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Ogre::Vector3 v = AngleContortionVector(c.degrees);
        EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-6f);
    }
}

}  // namespace
