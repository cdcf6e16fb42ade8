#include "Engine/PowerManager.h"
#include "Engine/TuningControl.h"
#include "tests/support/OgreFixture.h"

namespace {

using testing_support::OgreTest;

TEST_F(OgreTest, PowerManagerTakesItsParametersFromTheTuningFile) {
    WriteResource("values.txt", "PowerManager.WaitTime 60\n");
    MountResources();
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));

    CPowerManager manager;
    manager.LinkParameters(tuning);
    EXPECT_EQ(manager.GetWaitTime(), 60.0f);
    // Not in the file: declared in the tree with the record's default.
    EXPECT_FLOAT_EQ(manager.GetDecelerationSpeed(), 0.2f);
    EXPECT_TRUE(tuning.HasParameter("PowerManager.DecelerationSpeed"));
    EXPECT_FLOAT_EQ(tuning.GetParameter("PowerManager.DecelerationSpeed", -1.0f).m_Value, 0.2f);

    // Later changes of the tree reach the record.
    tuning.SetParameter("PowerManager.DecelerationSpeed", 0.5f);
    tuning.SetParameter("PowerManager.WaitTime", 120.0f);
    EXPECT_FLOAT_EQ(manager.GetDecelerationSpeed(), 0.5f);
    EXPECT_EQ(manager.GetWaitTime(), 120.0f);
}

}  // namespace
