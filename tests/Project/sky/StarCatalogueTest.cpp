// The star catalogue's records and the sky's plain arithmetic: star sizes
// and alphas, the sidereal turn and the values its settings derive.
#include "Project/sky/StarCatalogue.h"
#include "tests/Project/sky/StarCatalogueFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using sky_test::CatalogueBytes;
using sky_test::TestStar;

TEST(StarCatalogueTest, WholeRecordsAreCopiedOutOfAnyByteOffset) {
    const std::string catalogue = CatalogueBytes({{101, 10.5f, -20.25f, 3.5f, 0x00102030},
                                                  {202, 359.0f, 89.0f, -1.46f, 0x00FFEEDD},
                                                  {-7, 0.0f, 0.0f, 7.0f, 0x00000000}});
    for (std::size_t trailing : {0u, 1u, 91u}) {
        // One byte in, so no record starts on an aligned address.
        std::string image = "x" + catalogue + std::string(trailing, '\x01');
        const auto* data = reinterpret_cast<const std::uint8_t*>(image.data()) + 1;
        const std::vector<StarRecord> records = ReadStarRecords(data, image.size() - 1);
        ASSERT_EQ(records.size(), 3u) << trailing << " trailing bytes";
        EXPECT_EQ(records[0].hd, 101);
        EXPECT_EQ(records[0].rightAscension, 10.5f);
        EXPECT_EQ(records[0].declination, -20.25f);
        EXPECT_EQ(records[0].magnitude, 3.5f);
        EXPECT_EQ(records[0].colour, 0x00102030u);
        EXPECT_EQ(records[1].colour, 0x00FFEEDDu);
        EXPECT_EQ(records[2].hd, -7);
    }
    EXPECT_TRUE(ReadStarRecords(nullptr, 500).empty());
    EXPECT_TRUE(ReadStarRecords(reinterpret_cast<const std::uint8_t*>(catalogue.data()), 91).empty());
}

TEST(StarCatalogueTest, ARecordWithoutAFinitePositionOrMagnitudeIsUnusable) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float ra, dec, magnitude;
        bool usable;
    } cases[] = {{10, 20, 5, true}, {nan, 20, 5, false}, {10, inf, 5, false}, {10, 20, nan, false},
                 {10, 20, -inf, false}};
    for (const auto& c : cases) {
        StarRecord record;
        record.rightAscension = c.ra;
        record.declination = c.dec;
        record.magnitude = c.magnitude;
        EXPECT_EQ(record.IsUsable(), c.usable) << c.ra << " " << c.dec << " " << c.magnitude;
    }
}

TEST(StarCatalogueTest, EarthStarSidesRunFromTheBrightestToTheLimit) {
    // Limit 7, brightest -1, scales 0.5 to 2.
    EXPECT_FLOAT_EQ(sky::EarthStarSide(-1.0f, 7.0f, -1.0f, 0.5f, 2.0f), 2.0f * 500000.0f);
    EXPECT_FLOAT_EQ(sky::EarthStarSide(7.0f, 7.0f, -1.0f, 0.5f, 2.0f), 0.5f * 500000.0f);
    EXPECT_FLOAT_EQ(sky::EarthStarSide(3.0f, 7.0f, -1.0f, 0.5f, 2.0f), 1.25f * 500000.0f);
    // Every selected star at the limit: all take the largest side.
    EXPECT_FLOAT_EQ(sky::EarthStarSide(7.0f, 7.0f, 7.0f, 0.5f, 2.0f), 2.0f * 500000.0f);
}

TEST(StarCatalogueTest, EarthStarAlphaHoldsTheBoundsOutsideItsRamp) {
    const struct {
        float magnitude, begin, end;
        int alpha;
    } cases[] = {
        {0.0f, 0.2f, 0.8f, 204},   // Q 0.955 beyond the end: the end itself
        {7.0f, 0.2f, 0.8f, 230},   // Q 0.743 on the ramp
        {31.5f, 0.2f, 0.8f, 51},   // Q 0 below the begin: the begin itself
        {-1.47f, 0.0f, 1.0f, 255}, // the brightest at Q 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(sky::EarthStarAlphaByte(c.magnitude, 31.5f, -1.47f, c.begin, c.end), c.alpha) << c.magnitude;
}

TEST(StarCatalogueTest, TheSphereTurnsClockwiseOnceASiderealDay) {
    EXPECT_EQ(sky::SiderealTurnAngle(0.0), 0.0f);
    // One mean solar day is a little more than one turn.
    const double extra = 1.0027379038908448 - 1.0;
    EXPECT_NEAR(sky::SiderealTurnAngle(1.0), static_cast<float>(-2.0 * std::numbers::pi * extra), 1e-6f);
    // A quarter of a sidereal day: a quarter turn clockwise seen from +z.
    EXPECT_NEAR(sky::SiderealTurnAngle(0.25 / 1.0027379038908448), -std::numbers::pi_v<float> / 2.0f, 1e-5f);
    // Days before the epoch turn the same way.
    EXPECT_NEAR(sky::SiderealTurnAngle(-0.25 / 1.0027379038908448), -1.5f * std::numbers::pi_v<float>, 1e-5f);
}

TEST(StarCatalogueTest, SettingsValuesMapAsTheSkyReadsThem) {
    const struct {
        float value;
        int mode;
        bool boundaries;
    } cases[] = {{3.0f, 0, true}, {4.7f, 1, false}, {-1.0f, 2, true}, {2.0f, 2, false},
                 {1.9f, 1, true}, {-2.0f, 2, false}, {0.0f, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(sky::ConstellationsModeOf(c.value), c.mode) << c.value;
        EXPECT_EQ(sky::BoundariesVisibleOf(c.value), c.boundaries) << c.value;
    }

    EXPECT_EQ(sky::PackImageColour(1.0f, 1.0f, 0.5f, 0.0f), 0xFF007FFFu);
    EXPECT_EQ(sky::PackImageColour(2.0f, -1.0f, 0.0f, 1.0f), 0xFFFF0000u);

    const struct {
        float min, max, outMin, outMax;
    } scales[] = {{3, 2, 2, 2}, {-1, -2, 0, 0}, {0.5f, 2, 0.5f, 2}, {-1, 2, 0, 2}};
    for (const auto& s : scales) {
        float outMin = -9, outMax = -9;
        sky::ClampScales(s.min, s.max, outMin, outMax);
        EXPECT_EQ(outMin, s.outMin) << s.min << " " << s.max;
        EXPECT_EQ(outMax, s.outMax) << s.min << " " << s.max;
    }
}

}  // namespace
