/*
 * Checks the scene node helpers against a live Ogre scene: destroying a subtree, destroying by
 * name pattern, setting a render queue group and finding the main scene manager. Each test builds
 * a small tree under the root node, calls one helper and then looks up by name or pointer what
 * changed and what was left alone. Null nodes are passed to two of the helpers and must be
 * accepted.
 */
#include "Engine/util.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

using testing_support::OgreTest;

class SceneNodeUtilsTest : public OgreTest {
protected:
    Ogre::SceneNode* RootNode() { return SceneManager()->getRootSceneNode(); }
    // Asks whether the node exists, because getSceneNode throws for a missing name.
    bool HasNode(const std::string& name) { return SceneManager()->hasSceneNode(name); }
    bool HasEntity(const std::string& name) { return SceneManager()->hasEntity(name); }
};

TEST_F(SceneNodeUtilsTest, DestroyTreeTakesEntitiesAndNodes) {
    Ogre::SceneNode* parent = RootNode()->createChildSceneNode("Parent");
    Ogre::SceneNode* child = parent->createChildSceneNode("Child");
    // Destroying an entity detaches it, so the node's object list shrinks during the walk; three
    // on one node would show up a skipped one.
    for (const char* name : {"E1", "E2", "E3"}) CreateEntity(name, parent);
    CreateEntity("E4", child);
    Ogre::SceneNode* sibling = RootNode()->createChildSceneNode("Sibling");
    CreateEntity("Kept", sibling);

    DestroySceneNodeTree(parent);

    for (const char* name : {"E1", "E2", "E3", "E4"}) EXPECT_FALSE(HasEntity(name)) << name;
    EXPECT_FALSE(HasNode("Parent"));
    EXPECT_FALSE(HasNode("Child"));
    EXPECT_TRUE(HasNode("Sibling"));
    EXPECT_TRUE(HasEntity("Kept"));

    DestroySceneNodeTree(nullptr);  // nothing to do
}

TEST_F(SceneNodeUtilsTest, DestroyMatchingTakesRootChildrenAndEntitiesByWholeName) {
    Ogre::SceneNode* hs1 = RootNode()->createChildSceneNode("HS_1");
    Ogre::SceneNode* hs1Child = hs1->createChildSceneNode("HS_1_part");
    // Inner does not match the pattern itself; it goes because its node lies below HS_1.
    CreateEntity("Inner", hs1Child);
    RootNode()->createChildSceneNode("HS_2");
    Ogre::SceneNode* other = RootNode()->createChildSceneNode("X_HS_1");
    // HS_3 matches but is no direct child of the root, so the node stays and just loses its
    // matching entity.
    Ogre::SceneNode* grandchild = other->createChildSceneNode("HS_3");
    CreateEntity("HS_loose", grandchild);  // matching entity deeper in a kept tree
    CreateEntity("X_HS_entity", other);

    DestroySceneNodesMatching("HS_.*");

    EXPECT_FALSE(HasNode("HS_1"));
    EXPECT_FALSE(HasNode("HS_1_part"));
    EXPECT_FALSE(HasNode("HS_2"));
    EXPECT_FALSE(HasEntity("Inner"));
    EXPECT_FALSE(HasEntity("HS_loose"));
    EXPECT_TRUE(HasNode("X_HS_1"));
    EXPECT_TRUE(HasNode("HS_3"));
    EXPECT_TRUE(HasEntity("X_HS_entity"));
    EXPECT_EQ(grandchild->numAttachedObjects(), 0u);
}

TEST_F(SceneNodeUtilsTest, BadPatternIsLoggedAndChangesNothing) {
    RootNode()->createChildSceneNode("HS_1");
    // The group is left open, so the pattern is no valid regular expression; the error must be
    // logged and not thrown.
    DestroySceneNodesMatching("HS_(");
    EXPECT_TRUE(HasNode("HS_1"));
    EXPECT_TRUE(Log().Contains("Bad pattern"));
}

TEST_F(SceneNodeUtilsTest, RenderQueueGroupCoversTheSubtree) {
    Ogre::SceneNode* top = RootNode()->createChildSceneNode("Top");
    Ogre::SceneNode* below = top->createChildSceneNode("Below");
    Ogre::Entity* a = CreateEntity("A", top);
    Ogre::Entity* b = CreateEntity("B", below);
    Ogre::Entity* outside = CreateEntity("Outside", RootNode()->createChildSceneNode("Elsewhere"));

    // No group is passed, so the default of 53 applies.
    SetRenderQueueGroupRecursive(top);
    EXPECT_EQ(a->getRenderQueueGroup(), 53);
    EXPECT_EQ(b->getRenderQueueGroup(), 53);
    EXPECT_NE(outside->getRenderQueueGroup(), 53);
    SetRenderQueueGroupRecursive(nullptr);
}

TEST_F(SceneNodeUtilsTest, MainSceneManagerIsFoundByName) {
    // With two managers present, returning an arbitrary one is not enough.
    Ogre::SceneManager* first = Root().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "AAA");
    EXPECT_EQ(GetMainSceneManager(), SceneManager());
    Root().destroySceneManager(first);
}

}  // namespace
