// The planes controller on renamed stand-in scenes: the groups it makes, the
// zones it reads once, switching the planes off and on, picking and holding
// planes by object id, the lights, and what its deletion takes away.
#include "Project/materials/EarthMaterialManager.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "tests/Project/population/PlaneGroupFixture.h"

#include <OgreEntity.h>

namespace {

using namespace plane_fixtures;

// Each test builds its own controller through MakeController, with its own plane names, then steps
// it with Update. The tuning and the clock come from the base fixture.
class PlanesControllerTest : public PlaneGroupTest {
protected:
    // The flight settings are in place before any test calls Init, and the groups read them
    // through the same tuning object.
    void SetUp() override {
        PlaneGroupTest::SetUp();
        m_Tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
        m_Tuning.SetParameter("Airplane.Radius.High", 19050.0f);
        m_Tuning.SetParameter("Airplane.Speed.Low", 0.5f);
        m_Tuning.SetParameter("Airplane.Speed.High", 0.8f);
        m_Tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
    }
    // The controller goes first, while the scene that its planes and groups use still stands.
    void TearDown() override {
        m_pPlanes.reset();
        PlaneGroupTest::TearDown();
    }

    // Writes the renamed scene and the zones, mounts them and makes the
    // controller from them.
    CPlanes& MakeController(const std::map<std::string, std::string>& renames,
                            CEarthMaterialManager* materials = nullptr) {
        // Both files are written before the resources are mounted, so that Init can find them by
        // name.
        WriteScene(RenamedPlanesScene(renames), ResourceDir() / "planes.SSS");
        WriteResource("PlaneZones.txt", kTwoZones);
        MountResources();
        m_pPlanes = std::make_unique<CPlanes>(SceneManager(), materials);
        // Set before Init, which already creates planes. A callback set later would miss those.
        m_pPlanes->SetPlaneCreatedCallback([this](CPlane* plane) { m_Created.push_back(plane); });
        m_pPlanes->Init("planes.SSS", &m_Tuning);
        return *m_pPlanes;
    }
    // Moves the clock by 0.1 s before the controller runs. One call starts at most one plane in
    // each group.
    void Update() {
        m_Clock.Frame(0.1f);
        m_pPlanes->Update(nullptr);
    }
    // Sums over the groups, so the result alone does not tell which group a plane belongs to.
    size_t FlyingPlanes() const {
        size_t count = 0;
        for (const CPlaneGroup* group : m_pPlanes->GetGroups()) count += Flying(*group);
        return count;
    }

    std::unique_ptr<CPlanes> m_pPlanes;
    // Filled by the callback and not owned. The pointers must not be followed once the controller
    // is gone.
    std::vector<CPlane*> m_Created;
};

// A group's name is the node name without "Plane_" and the final number, so "Plane_A_B_07" gives
// "A_B" and not "A". The renames mix the models on purpose: a jet and the prop both land in group
// A.
TEST_F(PlanesControllerTest, EveryModelMakesOneGroupInNameOrder) {
    CPlanes& planes = MakeController({{"Plane_Jet_01", "Plane_B_01"},
                                      {"Plane_Jet_02", "Plane_A_01"},
                                      {"Plane_Prop_01", "Plane_A_02"},
                                      {"Plane_Jet_03", "Plane_A_B_07"}});
    const auto& groups = planes.GetGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->GetName(), "A");
    EXPECT_EQ(groups[1]->GetName(), "A_B") << "the longest name before the number";
    EXPECT_EQ(groups[2]->GetName(), "B");
    ASSERT_EQ(groups[0]->GetPlanes().size(), 2u);
    EXPECT_EQ(groups[0]->GetPlanes()[0]->m_pNode->getName(), "Plane_A_01");
    EXPECT_EQ(groups[0]->GetPlanes()[1]->m_pNode->getName(), "Plane_A_02");
    EXPECT_EQ(groups[1]->GetPlanes().size(), 1u);
    EXPECT_EQ(groups[2]->GetPlanes().size(), 1u);
    for (const CPlaneGroup* group : groups) {
        EXPECT_FALSE(group->IsUnique());
        EXPECT_EQ(Inside(*group).SceneManager(), SceneManager());
        EXPECT_EQ(group->GetTuning().radiusLow, 18850.0f) << "linked to the tuning";
    }
    EXPECT_EQ(m_Created.size(), 4u) << "the callback sees every plane";
    // The fallback passed here is 0, so reading -0.5 shows that the controller itself put the
    // parameter into the tuning.
    EXPECT_EQ(m_Tuning.GetParameter("Airplanes.FadeOut.Start", 0.0f).m_Value, -0.5f);
    EXPECT_EQ(m_Tuning.GetParameter("Airplanes.FadeOut.Length", 0.0f).m_Value, 0.25f);
    ASSERT_NE(CDispatcher::Get(), nullptr);
    EXPECT_EQ(CDispatcher::Get()->m_Zones.size(), 2u);

    // Each group starts one plane a frame.
    Update();
    // Four planes exist but three fly: group A has two and has started just one of them.
    EXPECT_EQ(FlyingPlanes(), 3u);
    EXPECT_TRUE(planes.GetSecondaryState());
    EXPECT_FALSE(planes.IsChanging());
}

TEST_F(PlanesControllerTest, UniquePlanesNeverCloneAndSwitchOffAndOnAgain) {
    CPlanes& planes = MakeController({{"Plane_Jet_01", "Plane_unique_01"}, {"Plane_Jet_02", "Plane_unique_02"}});
    ASSERT_EQ(planes.GetGroups().size(), 1u);
    CPlaneGroup& group = *planes.GetGroups()[0];
    EXPECT_TRUE(group.IsUnique());
    EXPECT_FALSE(planes.GetSecondaryState()) << "nothing flies before the first update";
    // Ten frames are far more than two planes need to start. A group that clones would have grown
    // by now, so the count of 2 below shows that this one does not.
    for (int frame = 0; frame < 10; ++frame) Update();
    EXPECT_EQ(group.GetPlanes().size(), 2u);
    EXPECT_EQ(FlyingPlanes(), 2u);
    ASSERT_NE(group.GetTraceEntity(), nullptr);

    // Off: every plane retires in that frame and the contrails hide.
    planes.SetEnabled(false);
    // No update lies between the switch and these checks, so SetEnabled itself must do the
    // retiring and hiding.
    EXPECT_EQ(FlyingPlanes(), 0u);
    EXPECT_FALSE(planes.GetSecondaryState());
    EXPECT_FALSE(group.GetTraceEntity()->isVisible());
    for (const auto& plane : group.GetPlanes()) EXPECT_FALSE(plane->m_pNode->getAttachedObject(0)->isVisible());
    // A frame while switched off must not start a plane again.
    Update();
    EXPECT_EQ(FlyingPlanes(), 0u);
    // On: one start a frame again.
    planes.SetEnabled(true);
    EXPECT_TRUE(group.GetTraceEntity()->isVisible());
    Update();
    // One and not two: switching on does not bring the retired planes back by itself, they start
    // again through the updates.
    EXPECT_EQ(FlyingPlanes(), 1u);
    Update();
    EXPECT_EQ(FlyingPlanes(), 2u);

    // The controller only passes this flag on, so it is read back from the group.
    planes.SetStopping(true);
    EXPECT_TRUE(Inside(group).Stopping());
    planes.SetStopping(false);
    EXPECT_FALSE(Inside(group).Stopping());
}

TEST_F(PlanesControllerTest, PlanesArePickedAndHeldByTheirObjectID) {
    CPlanes& planes = MakeController(
        {{"Plane_Jet_01", "Plane_A_01"}, {"Plane_Jet_02", "Plane_A_02"}, {"Plane_Prop_01", "Plane_B_01"}});
    CPlaneGroup& a = *planes.GetGroups()[0];
    CPlaneGroup& b = *planes.GetGroups()[1];
    // Both planes of group A share the ids 7 and 12. Only 7 may find them, since lookup compares
    // the first id.
    for (const auto& plane : a.GetPlanes()) plane->ids = {7, 12};
    b.GetPlanes()[0]->ids = {9};
    EXPECT_EQ(CPlanes::FirstObjectID(*a.GetPlanes()[0]), 7);
    // Idle planes of the id exist, but none flies.
    EXPECT_EQ(planes.GetPlaneNode(7, 0), nullptr);
    EXPECT_EQ(planes.GetPlaneNode(9, 0), nullptr);

    // One start in each group: the first plane of A and the only plane of B fly, while A's second
    // stays idle. The lookup of 7 therefore has one flying candidate.
    Update();
    ASSERT_TRUE(a.GetPlanes()[0]->m_bActive);
    ASSERT_FALSE(a.GetPlanes()[1]->m_bActive);
    EXPECT_EQ(planes.GetPlaneNode(7, 0), a.GetPlanes()[0]->m_pNode);
    EXPECT_EQ(planes.GetPlaneNode(9, 123), b.GetPlanes()[0]->m_pNode) << "the type is not used";
    EXPECT_EQ(planes.GetPlaneNode(12, 0), nullptr) << "only the first id counts";
    EXPECT_EQ(planes.GetPlaneNode(8, 0), nullptr);

    // Holding marks every plane of the id, the idle one included, whereas GetPlaneNode returns
    // flying planes only.
    planes.HoldPlanes(7);
    EXPECT_TRUE(a.GetPlanes()[0]->m_bHeld);
    EXPECT_TRUE(a.GetPlanes()[1]->m_bHeld);
    EXPECT_FALSE(b.GetPlanes()[0]->m_bHeld);
    const Ogre::Vector3 held = a.GetPlanes()[0]->m_pNode->getPosition();
    const Ogre::Vector3 free = b.GetPlanes()[0]->m_pNode->getPosition();
    Update();
    EXPECT_EQ(a.GetPlanes()[0]->m_pNode->getPosition(), held);
    // The free plane serves as the control: it moved in the same update, so the held plane's
    // unchanged position is not due to a frame in which nothing moved.
    EXPECT_NE(b.GetPlanes()[0]->m_pNode->getPosition(), free);
    // Takes no id: it frees every held plane.
    planes.ReleasePlanes();
    for (const CPlaneGroup* group : planes.GetGroups())
        for (const auto& plane : group->GetPlanes()) EXPECT_FALSE(plane->m_bHeld);
}

TEST_F(PlanesControllerTest, LightsSwitchForEveryPlaneAndHideAtOnce) {
    CPlanes& planes = MakeController({{"Plane_Jet_01", "Plane_A_01"}, {"Plane_Prop_01", "Plane_B_01"}});
    planes.SetFlashLightsEnabled(true);
    for (const CPlaneGroup* group : planes.GetGroups())
        for (const auto& plane : group->GetPlanes()) {
            EXPECT_TRUE(plane->m_bFlashLights);
            // Shown by hand, so that the check after switching off fails if the call clears the
            // flag but leaves the lights visible until the next update.
            for (Ogre::Entity* light : plane->m_Lights) light->setVisible(true);
        }
    planes.SetFlashLightsEnabled(false);
    for (const CPlaneGroup* group : planes.GetGroups())
        for (const auto& plane : group->GetPlanes()) {
            EXPECT_FALSE(plane->m_bFlashLights);
            // Without this a plane that has no lights would pass the loop below unchecked.
            ASSERT_FALSE(plane->m_Lights.empty());
            for (Ogre::Entity* light : plane->m_Lights) EXPECT_FALSE(light->isVisible());
        }
}

TEST_F(PlanesControllerTest, DeletedItTakesItsResourcesButTheZonesStay) {
    // The controller keeps using this manager, so it has to be destroyed before this local goes
    // out of scope. The reset below does that.
    CEarthMaterialManager materials(SceneManager(), &m_Tuning, nullptr, nullptr);
    MakeController({{"Plane_Jet_01", "Plane_A_01"}}, &materials);
    CDispatcher* dispatcher = CDispatcher::Get();
    for (int frame = 0; frame < 3; ++frame) Update();
    const CPlaneGroup& group = *m_pPlanes->GetGroups()[0];
    ASSERT_NE(group.GetTraceEntity(), nullptr);
    // Copied, because the entity cannot be asked for its name after the controller is deleted.
    const std::string traces = group.GetTraceEntity()->getName();
    // Both lookups must find something now, or the empty results after the deletion would prove
    // nothing.
    EXPECT_FALSE(materials.FindMaterials("Plane_A_01").empty());
    EXPECT_FALSE(materials.FindMaterials(traces).empty());

    m_pPlanes.reset();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    EXPECT_FALSE(groups.resourceGroupExists("Planes"));
    EXPECT_TRUE(materials.FindMaterials("Plane_A_01").empty());
    EXPECT_TRUE(materials.FindMaterials(traces).empty());
    // The same object as before, not a new one: the zones outlive the controller that read them.
    EXPECT_EQ(CDispatcher::Get(), dispatcher);

    // The theme goes and comes back: the scene's planes are loaded again, the
    // zones are not read again (their file is gone).
    DestroySceneNodesMatching("Plane.*|Traces_.*");
    std::filesystem::remove(ResourceDir() / "PlaneZones.txt");
    // Deleting the first controller removed this group, so it is made again before the templates
    // and the second controller need it.
    groups.createResourceGroup("Planes");
    MakeTemplates();
    // Declared after the material manager and so destroyed before it when the test ends.
    CPlanes second(SceneManager(), &materials);
    second.Init("planes.SSS", &m_Tuning);
    EXPECT_EQ(CDispatcher::Get(), dispatcher);
    // The file was removed above, so these two zones can only come from the surviving dispatcher.
    // A count of 4 would mean they had been added twice.
    EXPECT_EQ(dispatcher->m_Zones.size(), 2u);
    ASSERT_EQ(second.GetGroups().size(), 1u);
    EXPECT_EQ(second.GetGroups()[0]->GetPlanes().size(), 1u);
}

}  // namespace
