/*
 * Checks that the time offset parameters can be declared and loaded through TuningControl without
 * any effect on the sun's position or the Julian day. One test declares them on an empty control;
 * the other loads values from a mounted file and compares the astronomy results before and after
 * under a fixed clock.
 */
#include <gtest/gtest.h>

#include <OgreResourceGroupManager.h>

#include <iterator>
#include <string>

#include "Engine/SunPosition.h"
#include "Engine/TuningControl.h"
#include "TimeHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

// The branch has to exist, as the result of FindBranch is used unchecked. Names come in the order
// of m_Leaves; the expected Hours, Days, Months is not alphabetical, so sorting would fail the
// test.
std::vector<std::string> LeafNames(TuningControl& tuning, const std::string& branch) {
    std::vector<std::string> names;
    for (const auto& [name, leaf] : tuning.FindBranch(branch)->m_Leaves) names.push_back(name);
    return names;
}

}  // namespace

TEST(TimeOffsetTuning, DeclaresTheThreeParametersWithDefaultZero) {
    TuningControl tuning;
    DeclareTimeOffsetParameters(tuning);
    EXPECT_EQ(LeafNames(tuning, "TimeOffset"), (std::vector<std::string>{"Hours", "Days", "Months"}));
    for (const char* name : {"TimeOffset.Hours", "TimeOffset.Days", "TimeOffset.Months"}) {
        SCOPED_TRACE(name);
        const TuningControl::CLeaf& leaf = tuning.GetLeaf(name);
        EXPECT_TRUE(leaf.IsDeclared());
        ASSERT_EQ(leaf.m_Values.size(), 1u);
        EXPECT_EQ(leaf.m_Values.front().m_Value, 0.0f);
    }
}

TEST(TimeOffsetTuning, ValuesFromTheTuningFileLeaveTheSkyAlone) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.Path() / "values.txt",
                               "TimeOffset.Hours 6\nTimeOffset.Days 3\nTimeOffset.Months 1\n");
    auto& resources = Ogre::ResourceGroupManager::getSingleton();
    resources.createResourceGroup("TimeOffsetTuning");
    resources.addResourceLocation(dir.Path().string(), "FileSystem", "TimeOffsetTuning");

    const std::uint64_t now = astronomy_test::FileTimeOf(2026, 3, 1, 9, 15);
    // With a running clock the two readings would differ by the time between them, and the exact
    // comparisons below would fail.
    astronomy_test::ScopedSystemTime clock(now);
    float latitudeBefore = 0, longitudeBefore = 0;
    GetSubSolarPoint(latitudeBefore, longitudeBefore, 0.0);
    const double julianDayBefore = GetJulianDay();

    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    // Declared after loading on purpose: the default of 0 must not replace the 3 already read.
    DeclareTimeOffsetParameters(tuning);
    EXPECT_EQ(tuning.GetParameter("TimeOffset.Days", 0.0f).m_Value, 3.0f);  // the file wins over the default

    EXPECT_EQ(GetTimeOffset(), 0.0);
    EXPECT_EQ(GetJulianDay(), julianDayBefore);
    float latitude = 0, longitude = 0;
    GetSubSolarPoint(latitude, longitude, 0.0);
    EXPECT_EQ(latitude, latitudeBefore);
    EXPECT_EQ(longitude, longitudeBefore);

    resources.destroyResourceGroup("TimeOffsetTuning");
}
