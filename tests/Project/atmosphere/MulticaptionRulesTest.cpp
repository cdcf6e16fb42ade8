// The naming and fading rules that the currents and the captions along paths
// share: path points to caption keys, labels and unique keys, the texture
// scroll, the caption fade and a caption's end along its curve.
#include "Project/atmosphere/MulticaptionObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(MulticaptionRulesTest, PathPointNamesGiveTheKeyOfTheirCurve) {
    const struct {
        const char* node;
        bool matches;
        const char* key;
    } cases[] = {
        {"Dummy_Alpha01_1", true, "Alpha01"},
        {"Dummy_Alpha01_10", true, "Alpha01"},
        {"Dummy_North Alpha02_3", true, "North Alpha02"},
        {"Dummy_Beta1_0", true, "Beta1"},
        // The name takes as little as it can: the number is every digit
        // before the point's index.
        {"Dummy_R2D201_4", true, "R2D201"},
        {"Dummy_Alpha_1", false, ""},
        {"Dummy_Alpha01", false, ""},
        {"Dummy_Alpha01_x", false, ""},
        {"DummyAlpha01_1", false, ""},
    };
    for (const auto& c : cases) {
        std::string key = "unchanged";
        EXPECT_EQ(multicaption::MatchPathPoint(c.node, key), c.matches) << c.node;
        if (c.matches) EXPECT_EQ(key, c.key) << c.node;
    }
}

TEST(MulticaptionRulesTest, PathPointsTakeByteOrderSoTheTenthComesSecond) {
    std::vector<std::string> names = {"Dummy_Alpha01_2", "Dummy_Alpha01_10", "Dummy_Alpha01_1"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Dummy_Alpha01_1", "Dummy_Alpha01_10", "Dummy_Alpha01_2"}));
}

TEST(MulticaptionRulesTest, LabelsDropTheCurveNumberEvenWhenItHasOneDigit) {
    const struct {
        const char* key;
        const char* base;
    } cases[] = {{"Alpha01", "Alpha"}, {"North Alpha02", "North Alpha"}, {"Beta1", "Bet"}, {"R01", "R"},
                 {"7", "7"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(multicaption::BaseName(c.key), c.base) << c.key;
}

TEST(MulticaptionRulesTest, ATakenKeyCountsUpFromOne) {
    std::set<std::string> taken;
    const auto isTaken = [&taken](const std::string& key) { return taken.count(key) > 0; };
    const std::string first = multicaption::UniqueKey("Alpha", isTaken);
    taken.insert(first);
    const std::string second = multicaption::UniqueKey("Alpha", isTaken);
    taken.insert(second);
    const std::string third = multicaption::UniqueKey("Alpha", isTaken);
    EXPECT_EQ(first, "Alpha");
    EXPECT_EQ(second, "Alpha1");
    EXPECT_EQ(third, "Alpha2");
}

TEST(MulticaptionRulesTest, TheScrollKeepsItsFractionAndMovesByTheStep) {
    const struct {
        float offset, step, expected;
    } cases[] = {{3.75f, 0.5f, 1.25f}, {-0.25f, 0.1f, -0.15f}, {0.0f, 0.0f, 0.0f}, {2.0f, 0.3f, 0.3f}};
    for (const auto& c : cases)
        EXPECT_NEAR(multicaption::ScrollStep(c.offset, c.step), c.expected, 1e-6f) << c.offset << " + " << c.step;
}

TEST(MulticaptionRulesTest, CaptionsFadeOutBetweenTheScaleLimits) {
    const struct {
        float scale, low, high, expected;
    } cases[] = {
        {-0.25f, -1.0f, 0.0f, 0.75f}, {0.5f, -1.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f, 1.0f},
        {-1.0f, -1.0f, 0.0f, 0.0f},   {-1.5f, -1.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.5f, 0.5f},
        // An empty range switches at its limit instead of dividing by zero.
        {0.1f, 0.0f, 0.0f, 1.0f},     {-0.1f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const float alpha = multicaption::ScaleFade(c.scale, c.low, c.high);
        EXPECT_TRUE(std::isfinite(alpha));
        EXPECT_NEAR(alpha, c.expected, 1e-6f) << "scale " << c.scale << " in " << c.low << " .. " << c.high;
    }
}

TEST(MulticaptionRulesTest, ACaptionEndsWhereItsLettersAndGapsReach) {
    // Without spacing the letters touch: end - start = W s / Lc.
    EXPECT_NEAR(multicaption::CaptionEnd(0.1f, 5, 0.0f, 300.0f, 2.0f, 1200.0f) - 0.1f, 0.5f, 1e-6f);
    // Four gaps of 30 between five letters.
    EXPECT_NEAR(multicaption::CaptionEnd(0.0f, 5, 30.0f, 300.0f, 2.0f, 1200.0f), 0.6f, 1e-6f);
    // A curve without length has nowhere to end.
    EXPECT_FALSE(std::isfinite(multicaption::CaptionEnd(0.0f, 3, 0.0f, 100.0f, 1.0f, 0.0f)));
}

}  // namespace
