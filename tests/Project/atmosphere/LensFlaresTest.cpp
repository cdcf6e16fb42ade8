// The lens flares' and the Sun's scene objects without a window: the flares'
// tuning, their rebuild on a size change, and what the Sun leaves behind.
#include "Engine/SceneLoader.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using testing_support::OgreTest;

// Names of the scene's entities and of the meshes that begin with prefix.
std::set<std::string> EntitiesStartingWith(Ogre::SceneManager* sceneManager, const std::string& prefix) {
    // The names are returned as copies, so a set can still be examined after the entities
    // themselves are destroyed.
    std::set<std::string> names;
    for (const auto& [name, object] : sceneManager->getMovableObjects("Entity"))
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    return names;
}

std::set<std::string> MeshesStartingWith(const std::string& prefix) {
    std::set<std::string> names;
    // Goes through the mesh manager, not the scene, and so also finds a mesh that no entity uses
    // any more, which a check of entities would miss.
    for (const auto& [handle, resource] : Ogre::MeshManager::getSingleton().getResourceIterator())
        if (resource->getName().rfind(prefix, 0) == 0) names.insert(resource->getName());
    return names;
}

// Tests the flares and the Sun on real scene objects but without rendering a frame. The flare test
// builds a flare system directly; the Sun tests first load a small scene holding the billboard and
// rays that CSun::Init looks up by name. What they check is mostly state after tuning changes,
// quality switches and destruction, so names and counts are taken before and after each step.
class LensFlaresTest : public OgreTest {
protected:
    // The Sun's billboard and, when rays is above 0, that many ray entities on
    // child nodes a distance of 3 out along their Z axes.
    void LoadSunScene(int rays) {
        ScenePack::Scene scene;
        scene_fixtures::AddSquare(
            scene_fixtures::AddObject(scene, "bb2_Sun01", "Scene Root", {{0, scene_fixtures::Transform({0, 0, 0})}}),
            "");
        for (int k = 1; k <= rays; ++k) {
            char name[16];
            // Two digits with a leading zero, so k = 1 gives Sunray01_01. That is 11 characters
            // and the terminator, within the 16 of the buffer.
            std::snprintf(name, sizeof(name), "Sunray01_%02i", k);
            scene_fixtures::AddSquare(
                scene_fixtures::AddObject(scene, name, "bb2_Sun01", {{0, scene_fixtures::Transform({0, 0, 3})}}), "");
        }
        // The scene file has to be written before the resources are mounted and the loader asks
        // for it by name. The loader is local; the objects it creates stay in the scene manager.
        WriteResource("sun.SSS", scene_fixtures::Bytes(scene));
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("sun.SSS", SceneManager());
    }

    // Pins the system time while the fixture lives, so that nothing derived from it changes from
    // run to run.
    astronomy_test::ScopedSystemTime m_Clock{astronomy_test::FileTimeOf(2024, 3, 20, 12, 0)};
};

TEST_F(LensFlaresTest, TuningPlacesTheFlaresAndASizeChangeRebuildsOne) {
    TuningControl tuning;
    CLensFlaresSystem flares(SceneManager());
    flares.AddFlare("", 0.0f);
    flares.AddFlare("", 0.1f);
    // The flares have to be added before this call, which links a set of parameters for each one
    // present, named by its index. Linking also overwrites the positions given to AddFlare: 0.0
    // becomes 0.1 and 0.1 becomes 0.2.
    flares.LinkParameters("Sun.LensFlares.", &tuning);

    // The links ran at once: default sizes, positions (index + 1) x 0.1 and
    // the hide angles in radians.
    EXPECT_NEAR(flares.m_fHideAngleMin, 0.5f * M_PI / 180.0f, 1e-6f);
    EXPECT_NEAR(flares.m_fHideAngleMax, 7.0f * M_PI / 180.0f, 1e-6f);
    ASSERT_EQ(flares.m_Flares.size(), 2u);
    EXPECT_FLOAT_EQ(flares.m_Flares[0]->position, 0.1f);
    EXPECT_FLOAT_EQ(flares.m_Flares[1]->position, 0.2f);
    EXPECT_FLOAT_EQ(flares.m_Flares[1]->size, 200.0f);
    EXPECT_FLOAT_EQ(flares.m_Flares[1]->pBillboard->m_fHalfSize, 200.0f);
    EXPECT_TRUE(tuning.HasParameter("Sun.LensFlares.Flare01.Alpha"));

    // These references stay good across the rebuild below, which replaces the entity and mesh
    // inside the billboard but keeps the billboard itself.
    CLensFlareBillBoard& first = *flares.m_Flares[0]->pBillboard;
    CLensFlareBillBoard& second = *flares.m_Flares[1]->pBillboard;
    // Hidden beforehand because a new entity starts out visible; the rebuild has to carry the
    // hidden state over.
    first.GetEntity()->setVisible(false);
    const std::string entity = first.GetEntity()->getName();
    const std::string mesh = first.GetMesh()->getName();
    const std::string untouched = second.GetEntity()->getName();
    EXPECT_EQ(first.GetEntity()->getRenderQueueGroup(), 101);
    EXPECT_EQ(first.GetEntity()->getParentSceneNode(), SceneManager()->getRootSceneNode());

    tuning.SetParameter("Sun.LensFlares.Flare00.Size", 120.0f);
    EXPECT_FLOAT_EQ(flares.m_Flares[0]->size, 120.0f);
    EXPECT_FLOAT_EQ(first.m_fHalfSize, 120.0f);
    // The new entity and mesh get new names, so the old names can be checked for leftovers.
    EXPECT_NE(first.GetEntity()->getName(), entity);
    EXPECT_NE(first.GetMesh()->getName(), mesh);
    EXPECT_FALSE(first.GetEntity()->getVisible()) << "a rebuilt flare keeps its visibility";
    EXPECT_FALSE(SceneManager()->hasEntity(entity));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh, Ogre::RGN_DEFAULT));
    EXPECT_EQ(second.GetEntity()->getName(), untouched);
    EXPECT_TRUE(second.GetEntity()->getVisible());
    const Ogre::AxisAlignedBox& bounds = first.GetMesh()->getBounds();
    EXPECT_TRUE(bounds.isInfinite()) << "a screen-space quad is never culled by its place in the scene";

    tuning.SetParameter("Sun.LensFlares.Flare01.Position", 0.9f);
    tuning.SetParameter("Sun.LensFlares.Flare01.Alpha", 0.3f);
    EXPECT_FLOAT_EQ(flares.m_Flares[1]->position, 0.9f);
    EXPECT_FLOAT_EQ(flares.m_Flares[1]->alpha, 0.3f);

    // Disabling hides every flare; enabling shows none until an update.
    flares.SetEnabled(true);
    flares.SetEnabled(false);
    EXPECT_FALSE(second.GetEntity()->getVisible());
    EXPECT_FALSE(flares.IsEnabled());
}

TEST_F(LensFlaresTest, TheSunBuildsItsFlaresRaysAndTestEntityAndLeavesNothingBehind) {
    LoadSunScene(3);
    {
        // Declared before the Sun so that it outlives it. The inner scope ends the Sun's life
        // before the checks for leftovers.
        TuningControl tuning;
        CSun sun;
        sun.Init(SceneManager(), &tuning);

        ASSERT_NE(sun.m_pLensFlares, nullptr);
        EXPECT_TRUE(sun.m_pLensFlares->IsEnabled());
        EXPECT_EQ(sun.m_pLensFlares->m_Flares.size(), 17u);
        // The last of the 17 flares has index 16, and (16 + 1) x 0.1 = 1.7.
        EXPECT_FLOAT_EQ(sun.m_pLensFlares->m_Flares[16]->position, 1.7f);
        EXPECT_EQ(EntitiesStartingWith(SceneManager(), "CLensFlareBillBoard").size(), 17u);

        // The rays, in order, in the queue after the globe; the disc's radius
        // is their distance scaled as the billboard is.
        ASSERT_EQ(sun.GetRays().m_Rays.size(), 3u);
        EXPECT_EQ(sun.GetRays().m_Rays[0]->m_pEntity->getName(), "Sunray01_01");
        EXPECT_EQ(sun.GetRays().m_Rays[2]->m_pEntity->getName(), "Sunray01_03");
        EXPECT_EQ(sun.GetRays().m_Rays[0]->m_pEntity->getRenderQueueGroup(), 97);
        // The rays lie 3 out from the billboard and the default scale factor is 20, so the radius
        // is 60. A factor of 10 set later gives 30 without a new Init.
        EXPECT_FLOAT_EQ(sun.GetDiscRadius(), 3.0f * 20.0f);
        EXPECT_EQ(sun.GetNode()->getScale(), Ogre::Vector3(20, 1, 20));
        tuning.SetParameter("Sun.ScaleFactor", 10.0f);
        EXPECT_FLOAT_EQ(sun.GetDiscRadius(), 30.0f);

        // The tuning file's keys without defaults in code.
        EXPECT_FLOAT_EQ(sun.GetRays().m_Parameters.showTimeMax, 5.0f);
        EXPECT_FLOAT_EQ(sun.GetRays().m_Parameters.maxScale, 0.0f);
        tuning.SetParameter("Sun.SunRays.MaxScale", 1.5f);
        EXPECT_FLOAT_EQ(sun.GetRays().m_Parameters.maxScale, 1.5f);

        ASSERT_NE(sun.GetTestEntity(), nullptr);
        EXPECT_EQ(sun.GetTestEntity()->getName().rfind("LensFlares", 0), 0u);
        // The test entity hangs on no node, so the scene does not draw it on its own.
        EXPECT_EQ(sun.GetTestEntity()->getParentSceneNode(), nullptr);
        EXPECT_EQ(sun.GetTestEntity()->getMesh()->getSubMesh(0)->vertexData->vertexCount, 100u);
        EXPECT_EQ(MeshesStartingWith("SunTestEntity").size(), 1u);
    }
    EXPECT_TRUE(EntitiesStartingWith(SceneManager(), "CLensFlareBillBoard").empty());
    EXPECT_TRUE(EntitiesStartingWith(SceneManager(), "LensFlares").empty());
    EXPECT_TRUE(MeshesStartingWith("CLensFlareBillBoard").empty());
    EXPECT_TRUE(MeshesStartingWith("SunTestEntity").empty());
    EXPECT_FALSE(SceneManager()->hasLight("Sun"));
    // The scene's rays stay with the scene.
    EXPECT_TRUE(SceneManager()->hasEntity("Sunray01_01"));
}

TEST_F(LensFlaresTest, WithoutRaysTheDiscHasNoRadius) {
    LoadSunScene(0);
    TuningControl tuning;
    CSun sun;
    sun.Init(SceneManager(), &tuning);
    EXPECT_TRUE(sun.GetRays().m_Rays.empty());
    // The radius is measured from the rays, so without them it is 0; code that divides by it has
    // to allow for that.
    EXPECT_EQ(sun.GetDiscRadius(), 0.0f);
}

TEST_F(LensFlaresTest, TheQualitySwitchesHideAndShowFlaresAndRays) {
    LoadSunScene(2);
    TuningControl tuning;
    CSun sun;
    sun.Init(SceneManager(), &tuning);
    // Asks the billboard for its entity on every call, because a size change replaces the entity.
    // The ray's entity below belongs to the loaded scene and can be held by pointer.
    auto flareShown = [&] { return sun.m_pLensFlares->m_Flares[3]->pBillboard->GetEntity()->getVisible(); };
    Ogre::Entity* ray = sun.GetRays().m_Rays[1]->m_pEntity;

    // A made-up entry, so that the empty map after the switch shows a real clearing.
    sun.m_Visibility[-1] = 0.7f;
    sun.SetHighQuality(false);
    EXPECT_TRUE(sun.m_bLowQuality);
    EXPECT_TRUE(sun.m_Visibility.empty());
    EXPECT_FALSE(sun.m_pLensFlares->IsEnabled());
    EXPECT_FALSE(flareShown());
    EXPECT_FALSE(ray->getVisible());

    // Stale values as a ray might hold from before the switch; returning to high quality has to
    // reset both to 0 so that the ray starts afresh.
    sun.GetRays().m_Rays[1]->m_nVisibilityMask = 1;
    sun.GetRays().m_Rays[1]->m_fObturation = 0.6f;
    sun.SetHighQuality(true);
    EXPECT_FALSE(sun.m_bLowQuality);
    // The flares are checked for being enabled, not visible, since enabling shows none until an
    // update. The rays are visible again at once.
    EXPECT_TRUE(sun.m_pLensFlares->IsEnabled());
    EXPECT_TRUE(ray->getVisible());
    EXPECT_EQ(sun.GetRays().m_Rays[1]->m_nVisibilityMask, 0u);
    EXPECT_EQ(sun.GetRays().m_Rays[1]->m_fObturation, 0.0f);

    // With the flares off, high quality leaves them off.
    sun.SetLensFlaresOn(false);
    EXPECT_FALSE(sun.m_pLensFlares->IsEnabled());
    // Asks for high quality a second time while the flares are switched off: the quality switch
    // must not override that choice.
    sun.SetHighQuality(true);
    EXPECT_FALSE(sun.m_pLensFlares->IsEnabled());
    EXPECT_FALSE(flareShown());
}

}  // namespace
