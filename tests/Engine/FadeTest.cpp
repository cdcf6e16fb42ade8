#include "Engine/Fade.h"

#include <gtest/gtest.h>

// The alpha along a fade, at times given from its start (duration 2).
TEST(FadeTest, AlphaFollowsTheFadeAndStopsAtItsEnd) {
    const struct {
        bool in;
        float startAlpha;
        float at;
        float alpha;
        bool ended;
    } cases[] = {
        {true, 0.0f, 1.0f, 0.5f, false},   // half way in
        {false, 1.0f, 1.0f, 0.5f, false},  // half way out
        {true, 0.0f, 2.0f, 1.0f, true},    // in at its end
        {false, 1.0f, 5.0f, 0.0f, true},   // out, late
        {true, 0.8f, 1.0f, 0.8f, false},   // an alpha already past the fade stays
        {false, 0.2f, 1.0f, 0.2f, false},  // likewise on the way out
        {true, 0.0f, -1.0f, 0.0f, false},  // a time before the start moves nothing
    };
    for (const auto& c : cases) {
        Fade fade;
        fade.SetAlpha(c.startAlpha);
        fade.Start(c.in, 10.0f);
        EXPECT_EQ(fade.Advance(10.0f + c.at, 2.0f), c.ended) << c.in << " " << c.at;
        EXPECT_FLOAT_EQ(fade.GetAlpha(), c.alpha) << c.in << " " << c.at;
        EXPECT_EQ(fade.IsRunning(), !c.ended) << c.in << " " << c.at;
        EXPECT_EQ(fade.IsFadingIn(), c.in);
    }
}

TEST(FadeTest, ATurnedFadeGoesOnFromTheAlphaReached) {
    Fade fade;
    fade.Start(false, 0.0f);
    fade.Advance(0.75f, 1.0f);
    EXPECT_FLOAT_EQ(fade.GetAlpha(), 0.25f);
    // Turned round: the alpha holds until the fade in passes it.
    fade.Start(true, 1.0f);
    fade.Advance(1.1f, 1.0f);
    EXPECT_FLOAT_EQ(fade.GetAlpha(), 0.25f);
    fade.Advance(1.5f, 1.0f);
    EXPECT_FLOAT_EQ(fade.GetAlpha(), 0.5f);
}

TEST(FadeTest, NoDurationEndsAtOnceAndAStoppedFadeStaysPut) {
    for (const float duration : {0.0f, -1.0f}) {
        Fade fade;
        fade.Start(false, 3.0f);
        EXPECT_TRUE(fade.Advance(3.0f, duration)) << duration;
        EXPECT_EQ(fade.GetAlpha(), 0.0f);
        EXPECT_LT(fade.GetStart(), 0.0f);
        // Nothing runs any more.
        EXPECT_FALSE(fade.Advance(10.0f, duration));
        EXPECT_EQ(fade.GetAlpha(), 0.0f);
    }
}

TEST(FadeTest, AnEndWithinTheEpsilonCounts) {
    Fade fade;
    fade.Start(true, 0.0f);
    // One step of float below the whole duration.
    const float almost = 1.0f - 5.9604645e-8f;
    EXPECT_FALSE(fade.Advance(almost, 1.0f));
    EXPECT_TRUE(fade.Advance(almost, 1.0f, 1.1920929e-7f));
}
