/*
 * Checks the headless OGRE fixture itself: its root without a render system, its log, its resource
 * group and its mesh entities. Tests built on the fixture rely on these, so a failure here
 * explains failures elsewhere.
 */
#include "tests/support/OgreFixture.h"

#include <OgreDataStream.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

namespace {

using testing_support::OgreTest;

TEST_F(OgreTest, HeadlessRootHasBuffersLogAndMainSceneManager) {
    EXPECT_EQ(Root().getRenderSystem(), nullptr);
    EXPECT_NE(Ogre::HardwareBufferManager::getSingletonPtr(), nullptr);
    ASSERT_NE(SceneManager(), nullptr);
    EXPECT_EQ(SceneManager()->getName(), "Main");

    Ogre::LogManager::getSingleton().logMessage("fixture line");
    EXPECT_TRUE(Log().Contains("fixture line"));
    EXPECT_EQ(Log().Count("fixture line"), 1);
}

// An earlier test logs this text, so a log that outlived its test would be caught here when both
// run in one process.
TEST_F(OgreTest, LogIsFreshForEveryTest) { EXPECT_FALSE(Log().Contains("fixture line")); }

TEST_F(OgreTest, ServesFilesFromFolderAndZip) {
    WriteResource("plain.txt", "from the folder");
    // The folder file and the zip are in place before MountResources. One group then serves both,
    // and a zip entry keeps its folder as part of its name.
    MountZip(MakeZip("pack.zip", {{"zipped.txt", "from the zip"}, {"sub/inner.txt", "nested"}}));
    MountResources();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    EXPECT_EQ(groups.openResource("plain.txt", kGroup)->getAsString(), "from the folder");
    EXPECT_EQ(groups.openResource("zipped.txt", kGroup)->getAsString(), "from the zip");
    EXPECT_EQ(groups.openResource("sub/inner.txt", kGroup)->getAsString(), "nested");
}

TEST_F(OgreTest, CreatesEntitiesOnMeshesOfTheirOwn) {
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode("Holder");
    Ogre::Entity* entity = CreateEntity("Quad", node);
    EXPECT_TRUE(SceneManager()->hasEntity("Quad"));
    EXPECT_EQ(node->numAttachedObjects(), 1u);
    EXPECT_NE(entity, nullptr);
}

}  // namespace
