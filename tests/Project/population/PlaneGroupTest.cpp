// The settings a plane group takes from the tuning tree: the keys the tuning
// files must give, the defaults of the others, and the whole numbers.
#include "Project/population/PlaneGroup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PlaneGroupTest, SettingsFollowTheirKeys) {
    TuningControl tuning;
    tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
    tuning.SetParameter("Airplane.Radius.High", 19050.0f);
    tuning.SetParameter("Airplane.Speed.Low", 0.5f);
    tuning.SetParameter("Airplane.Speed.High", 0.8f);
    tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
    tuning.SetParameter("Airplane.A320.MaxActivePlanes", 7.9f);
    CPlaneGroup group("A320");
    EXPECT_FALSE(group.IsUnique());
    group.LinkParameters(&tuning);
    EXPECT_EQ(group.GetTuning().radiusLow, 18850.0f);
    EXPECT_EQ(group.GetTuning().radiusHigh, 19050.0f);
    EXPECT_EQ(group.GetTuning().speedLow, 0.5f);
    EXPECT_EQ(group.GetTuning().speedHigh, 0.8f);
    EXPECT_EQ(group.GetTuning().angleSpeed, 12.0f);
    EXPECT_EQ(group.GetTuning().maxActivePlanes, 7) << "truncated";
    // Declared with their defaults.
    EXPECT_FLOAT_EQ(group.GetTuning().planeScale, 1.3f);
    EXPECT_EQ(group.GetTuning().rollAngle, 10.0f);
    EXPECT_EQ(group.GetTuning().minFlightTime, 30.0f);
    EXPECT_EQ(group.GetTuning().maxFlightTime, 300.0f);
    EXPECT_EQ(group.GetTuning().timeBeforeHide, 10.0f);
    EXPECT_EQ(group.GetTuning().traceSegmentsCount, 40u);
    EXPECT_FLOAT_EQ(group.GetTuning().alphaDecreaseBase, 0.2f);
    EXPECT_EQ(group.GetTuning().alphaDecreaseSpeed, 3.0f);
    EXPECT_TRUE(tuning.HasParameter("Airplane.A320.TraceSegnemtLength"));
    EXPECT_TRUE(tuning.HasParameter("Airplane.TraceNoiseStrenght"));

    // Changes reach the group; a contrail of fewer than two points has two.
    tuning.SetParameter("Airplane.Speed.High", 1.5f);
    tuning.SetParameter("Airplane.A320.TraceSegnemtsCount", 1.0f);
    tuning.SetParameter("Airplane.A320.MinFlightTime", 12.0f);
    EXPECT_EQ(group.GetTuning().speedHigh, 1.5f);
    EXPECT_EQ(group.GetTuning().traceSegmentsCount, 2u);
    EXPECT_EQ(group.GetTuning().minFlightTime, 12.0f);
    // Another group's keys are its own.
    tuning.SetParameter("Airplane.B747.MinFlightTime", 99.0f);
    EXPECT_EQ(group.GetTuning().minFlightTime, 12.0f);
}

// The planes flying at once and the points of a contrail size the group's
// memory and its work each frame: they are held to their bounds (the sample
// content flies 30 planes with 40 segments).
TEST(PlaneGroupTest, CountsAreBounded) {
    TuningControl tuning;
    CPlaneGroup group("A320");
    group.LinkParameters(&tuning);
    const struct {
        float value;
        std::int32_t planes;
        std::uint32_t segments;
    } cases[] = {
        {40.0f, 40, 40u},
        {300000.0f, CPlaneGroup::kMaxActivePlanes, CPlaneGroup::kMaxTraceSegments},
        {1e30f, CPlaneGroup::kMaxActivePlanes, CPlaneGroup::kMaxTraceSegments},
        {std::nanf(""), 0, 2u},
        {-3.0f, 0, 2u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        tuning.SetParameter("Airplane.A320.MaxActivePlanes", c.value);
        tuning.SetParameter("Airplane.A320.TraceSegnemtsCount", c.value);
        EXPECT_EQ(group.GetTuning().maxActivePlanes, c.planes);
        EXPECT_EQ(group.GetTuning().traceSegmentsCount, c.segments);
    }
}

TEST(PlaneGroupTest, OnlyTheGroupNamedUniqueIsUnique) {
    EXPECT_TRUE(CPlaneGroup("unique").IsUnique());
    EXPECT_FALSE(CPlaneGroup("Unique").IsUnique());
    EXPECT_FALSE(CPlaneGroup("uniques").IsUnique());
}

}  // namespace
