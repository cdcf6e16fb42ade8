// The starry sky's scene nodes, its solar system and the process-wide
// all-stars flag.
#include "Project/sky/StarrySky.h"
#include "tests/support/OgreFixture.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

using testing_support::OgreTest;

class StarrySkyTest : public OgreTest {};

TEST_F(StarrySkyTest, InitStarsMakesTheSkyNodesUnderTheRoot) {
    EXPECT_TRUE(g_AllStarsInStarrySkyMode);
    TuningControl tuning;
    {
        CStarrySky sky(&tuning, "de");
        EXPECT_EQ(sky.GetLanguage(), "de");
        EXPECT_FALSE(sky.m_bStarsReady);
        EXPECT_TRUE(sky.m_bLowQuality);

        sky.InitStars(SceneManager());
        for (const char* body : {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"})
            CreateEntity(std::string("PLANET_") + body, SceneManager()->getRootSceneNode()->createChildSceneNode());
        sky.GetSolarSystem().Init(SceneManager(), &tuning);
        EXPECT_TRUE(sky.m_bStarsReady);
        ASSERT_TRUE(SceneManager()->hasSceneNode("StarrySky_node"));
        ASSERT_TRUE(SceneManager()->hasSceneNode("Space_node"));
        EXPECT_EQ(sky.GetSkyNode(), SceneManager()->getSceneNode("StarrySky_node"));
        EXPECT_EQ(sky.GetSkyNode()->getParent(), SceneManager()->getRootSceneNode());
        EXPECT_EQ(sky.GetSpaceNode()->getParent(), SceneManager()->getRootSceneNode());

        // The observer goes to the Moon and the bodies move.
        sky.m_ObserverLatitude = 48.5;
        sky.m_ObserverLongitude = 350.0;
        sky.Update(false, nullptr, 0.016f, -0.5f);
        EXPECT_FLOAT_EQ(sky.GetCameraScale(), -0.5f);
        EXPECT_EQ(sky.GetSolarSystem().GetMoon().m_ObserverLatitude, 48.5);
        EXPECT_EQ(sky.GetSolarSystem().GetMoon().m_ObserverLongitude, 350.0);
        EXPECT_NEAR(sky.GetSolarSystem().FindBody("Mars")->m_pNode->getPosition().length(), 3.0e8f, 100.0f);
        EXPECT_EQ(sky.GetObjectPosition(42), Ogre::Vector3::ZERO);
        EXPECT_EQ(sky.GetSolarSystem().GetTuningControl(), &tuning);
        EXPECT_EQ(sky.GetSolarSystem().FindBody("Moon"), &sky.GetSolarSystem().GetMoon());
    }
    // The sky takes its nodes away with it.
    EXPECT_FALSE(SceneManager()->hasSceneNode("StarrySky_node"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Space_node"));
}

}  // namespace
