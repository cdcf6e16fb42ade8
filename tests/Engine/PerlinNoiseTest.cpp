/*
 * Pins the noise function down by its zeros, two known values, its period and its range.
 */
#include "Engine/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>

// Negative coordinates and ones beyond 256 are included because they have to wrap. 1e6 is still
// exact as a float, so it counts as a whole number too.
TEST(PerlinNoiseTest, ZeroAtLatticePoints) {
    const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 7, 255}, {256, -1, 12}, {-300, 1000, -77}, {1e6f, 3, -2}};
    for (const auto& p : points) EXPECT_EQ(PerlinNoise(p[0], p[1], p[2]), 0.0f) << p[0] << "," << p[1] << "," << p[2];
}

TEST(PerlinNoiseTest, MatchesTheReferenceNoise) {
    // Values of the reference implementation (double precision) at a few points.
    EXPECT_NEAR(PerlinNoise(3.14f, 42.0f, 7.0f), 0.13691995878400012, 2e-5);
    EXPECT_NEAR(PerlinNoise(0.5f, 0.5f, 0.5f), -0.25, 1e-6);
}

TEST(PerlinNoiseTest, BoundedAndRepeatsEvery256Cells) {
    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            for (int k = 0; k < 5; ++k) {
                // Adding 256 costs a float some of its fraction bits, so the repeated value
                // matches only within a tolerance.
                const float x = -10.0f + i * 0.73f, y = -3.0f + j * 0.41f, z = k * 0.37f;
                const float value = PerlinNoise(x, y, z);
                low = std::min(low, value);
                high = std::max(high, value);
                // Negative coordinates wrap onto the same table as positive ones.
                EXPECT_NEAR(PerlinNoise(x + 256.0f, y - 512.0f, z + 256.0f), value, 2e-3f);
            }
    EXPECT_GE(low, -1.05f);
    EXPECT_LE(high, 1.05f);
    // A function that returned zero everywhere would pass the bounds above, so the samples must
    // also reach past 0.3 on both sides.
    EXPECT_LT(low, -0.3f);
    EXPECT_GT(high, 0.3f);
}
