// The suite's OGRE root: the shared headless harness (software hardware
// buffers, so meshes can be built in memory), made before the first test.
#include "tests/support/OgreFixture.h"

namespace {

[[maybe_unused]] testing::Environment* const g_Environment =
    testing::AddGlobalTestEnvironment(new testing_support::HeadlessRootEnvironment);

}  // namespace
