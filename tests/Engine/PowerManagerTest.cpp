/*
 * Checks the power manager's starting values, its list of registered objects and the single
 * instance for the process.
 */
#include "Engine/PowerManager.h"

#include <gtest/gtest.h>

namespace {

class Animated : public CPowerManagerObject {
public:
    bool IsChanging() override { return true; }
    bool GetSecondaryState() override { return false; }
};

TEST(PowerManagerTest, StartsRunningAtFullSpeedWithItsDefaults) {
    CPowerManager manager;
    EXPECT_TRUE(manager.IsRunning());
    EXPECT_EQ(manager.GetSpeedFactor(), 1.0f);
    EXPECT_FALSE(manager.IsCameraMoving());
    EXPECT_EQ(manager.GetWaitTime(), 300.0f);
    EXPECT_FLOAT_EQ(manager.GetDecelerationSpeed(), 0.2f);
    EXPECT_TRUE(manager.GetObjects().empty());
}

TEST(PowerManagerTest, RegistrationKeepsDuplicatesAndLeavingRemovesAll) {
    CPowerManager manager;
    Animated a, b;
    manager.Register(&a);
    manager.Register(&b);
    manager.Register(&a);
    ASSERT_EQ(manager.GetObjects().size(), 3u);

    // The list holds b between two entries of a. One call removes both of them, and b moves to the
    // front.
    manager.Unregister(&a);
    ASSERT_EQ(manager.GetObjects().size(), 1u);
    EXPECT_EQ(manager.GetObjects()[0], &b);

    manager.Unregister(&a);  // not registered any more: nothing happens
    EXPECT_EQ(manager.GetObjects().size(), 1u);
}

TEST(PowerManagerTest, ProcessWidePowerManagerIsMadeOnce) {
    // This holds only while nothing in the process has created the manager, so no test that runs
    // earlier in the same program may call CreatePowerManager.
    EXPECT_EQ(GetPowerManager(), nullptr);
    CPowerManager& first = CreatePowerManager();
    EXPECT_EQ(&CreatePowerManager(), &first);
    EXPECT_EQ(GetPowerManager(), &first);
}

}  // namespace
