/*
 * Checks that Random15 repeats the known sequence for seed 1, stays between 0 and kRandomMax over
 * 100000 draws, and starts over when it is seeded again.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

TEST(Random15, ClassicSequenceAndRange) {
    // The classic C runtime generator seeded with 1 starts 41, 18467, 6334.
    platform::SeedRandom15(1);
    EXPECT_EQ(platform::Random15(), 41);
    EXPECT_EQ(platform::Random15(), 18467);
    EXPECT_EQ(platform::Random15(), 6334);

    platform::SeedRandom15(12345);
    int first = platform::Random15();
    for (int i = 0; i < 100000; ++i) {
        int r = platform::Random15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandomMax);
    }
    platform::SeedRandom15(12345);
    EXPECT_EQ(platform::Random15(), first) << "a seed restarts the sequence";
}
