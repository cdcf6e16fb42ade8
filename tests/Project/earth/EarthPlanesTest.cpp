// The scene controller with planes made by the test from the stand-in scene:
// the frame's planes step follows the planes setting and the power manager,
// the material mode switches the lights, and a picked plane anchors the
// information at its node and stands still while shown.
#include "ObjectsDB/ObjectsDB.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/population/PlaneGroupFixture.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using namespace plane_fixtures;

// Drives the planes of a scene controller in two ways. MakePlanes builds the plane groups itself
// and Step then feeds them frames by hand, without cameras having to be built. CheckCreatedPlanes
// and the last test go through the controller's own CreatePlanes, which they call once the content
// is mounted and the cameras exist. The planes setting, the material mode and the selection live
// in the controller; the tests change them there and read the effect on the groups. The clock is
// moved on before each hand-fed update.
class PlanesOnEarth : public earth_tests::TestEarth {
public:
    using CEarth::CreatePlanes;
    Ogre::Camera* MainCamera() const { return m_pMainCamera; }
    size_t BillboardCount() const { return Inside(*this).BillBoards().m_Entries.size(); }
};

class EarthPlanesTest : public PlaneGroupTest {
protected:
    void SetUp() override {
        PlaneGroupTest::SetUp();
        // The power manager is reached through a global accessor and may still exist from an
        // earlier test, so it is made only when there is none.
        if (!GetPowerManager()) CreatePowerManager();
        m_Earth = std::make_unique<PlanesOnEarth>();
        m_Earth->UseSceneManager(SceneManager());
        TuningControl& tuning = m_Earth->Tuning();
        // The ranges are pinned before any planes are made, because Init is handed this tuning.
        tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
        tuning.SetParameter("Airplane.Radius.High", 19050.0f);
        tuning.SetParameter("Airplane.Speed.Low", 0.5f);
        tuning.SetParameter("Airplane.Speed.High", 0.8f);
        tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
    }
    void TearDown() override {
        // The controller takes the frame clock with it.
        m_Earth.reset();
        // Tests that made no database get a null pointer here, and deleting null does nothing. The
        // controller is already gone, so it cannot reach a deleted database.
        delete CObjectsDB::getSingletonPtr();
        PlaneGroupTest::TearDown();
    }

    // The content of groups A (two planes) and B (one).
    void WritePlanesContent() {
        // The number at the end tells planes of one group apart: Plane_A_01 and Plane_A_02 form
        // group A, and Plane_B_01 forms group B alone.
        WriteScene(RenamedPlanesScene({{"Plane_Jet_01", "Plane_A_01"},
                                       {"Plane_Jet_02", "Plane_A_02"},
                                       {"Plane_Prop_01", "Plane_B_01"}}),
                   ResourceDir() / "planes.SSS");
        WriteResource("PlaneZones.txt", kTwoZones);
        MountResources();
    }

    // Groups A (two planes) and B (one), made the way the Earth scene keeps
    // them; with the objects database, model A stands for object 2001.
    CPlanes& MakePlanes(bool withDatabase = false) {
        WriteScene(RenamedPlanesScene({{"Plane_Jet_01", "Plane_A_01"},
                                       {"Plane_Jet_02", "Plane_A_02"},
                                       {"Plane_Prop_01", "Plane_B_01"}}),
                   ResourceDir() / "planes.SSS");
        WriteResource("PlaneZones.txt", kTwoZones);
        if (withDatabase) {
            const std::filesystem::path db = ResourceDir() / "objects.db";
            // The rows below go into a copy, so the shared test database stays as it is. copy_file
            // throws if the target already exists, so this can run once per resource folder.
            std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, db);
            sqlite3* handle = nullptr;
            EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
            // The rows form a chain: type 20 is PLANE, object 2001 has that type, and the link
            // ties 2001 to scene object 3001, named "Plane_A". That name carries no plane number,
            // so both planes of group A lead to 2001.
            EXPECT_EQ(sqlite3_exec(handle,
                                   "INSERT INTO objectTypes (id, typeName) VALUES (20, 'PLANE');"
                                   "INSERT INTO objects (id, typeID) VALUES (2001, 20);"
                                   "INSERT INTO sceneObjects (id, objectName) VALUES (3001, 'Plane_A');"
                                   "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (2001, 3001);",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // The handle is closed before CObjectsDB is given the same file.
            sqlite3_close(handle);
        }
        MountResources();
        if (withDatabase) new CObjectsDB("objects.db", "en");
        // The controller owns the planes; the reference returned below is good only as long as
        // they stay in place.
        Inside(*m_Earth).Planes() = std::make_unique<CPlanes>(SceneManager(), nullptr);
        Inside(*m_Earth).Planes()->Init("planes.SSS", &m_Earth->Tuning());
        return *Inside(*m_Earth).Planes();
    }
    void Step(bool running) {
        // The clock moves first, so that the planes find a tenth of a second passed when they are
        // updated.
        m_Clock.Frame(0.1f);
        // The scene's frame as the controller hands it to the planes.
        SceneFrame frame;
        frame.camera = m_Earth->MainCamera();
        frame.running = running;
        // Read anew at each step, so a test may switch PlanesOn between two calls and see the
        // effect in the next one.
        frame.planesOn = Inside(*m_Earth).PlanesOn();
        Inside(*m_Earth).Planes()->UpdateFrame(frame);
    }
    size_t FlyingPlanes() const {
        size_t count = 0;
        for (const CPlaneGroup* group : Inside(*m_Earth).Planes()->GetGroups()) count += Flying(*group);
        return count;
    }

    // Makes the planes as the scene does, in a material mode, and checks
    // what the first frame finds.
    void CheckCreatedPlanes(int mode) {
        WritePlanesContent();
        m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
        earth_tests::BuildTestCameras(*m_Earth);
        // The mode is written straight into the field before the planes exist. CreatePlanes
        // therefore has to apply it itself, as SetMaterialMode is not called.
        Inside(*m_Earth).MaterialMode() = mode;
        m_Clock.Frame(0.1f);
        m_Earth->CreatePlanes();
        ASSERT_NE(Inside(*m_Earth).Planes(), nullptr);
        const CPlanes& planes = *Inside(*m_Earth).Planes();
        ASSERT_EQ(planes.GetGroups().size(), 2u);
        EXPECT_GT(FlyingPlanes(), 0u) << "the warm-up has started planes before the first frame";
        for (const CPlaneGroup* group : planes.GetGroups()) {
            EXPECT_EQ(Inside(*group).TraceRenderQueue(), 99);
            // A group may have no trace entity yet; the queue meant for it is checked above in
            // either case.
            if (group->GetTraceEntity()) EXPECT_EQ(group->GetTraceEntity()->getRenderQueueGroup(), 99);
            for (const auto& plane : group->GetPlanes()) {
                // The helper is called with modes 1 and 3; the switch to mode 2 is covered by the
                // SetMaterialMode test.
                EXPECT_EQ(plane->m_bFlashLights, mode == 3) << "mode " << mode;
                for (Ogre::MovableObject* object : plane->m_pNode->getAttachedObjects())
                    EXPECT_EQ(object->getRenderQueueGroup(), 99) << object->getName();
            }
        }
        const auto& registered = GetPowerManager()->GetObjects();
        // Exactly one entry is expected: none would leave the planes out of the power manager's
        // reach, and two would mean a double registration.
        EXPECT_EQ(std::count(registered.begin(), registered.end(), Inside(*m_Earth).Planes().get()), 1);
    }

    std::unique_ptr<PlanesOnEarth> m_Earth;
};

TEST_F(EarthPlanesTest, ThePlanesSettingShowsOrRetiresEveryGroupEachFrame) {
    CPlanes& planes = MakePlanes();
    Inside(*m_Earth).PlanesOn() = true;
    // Two groups times three frames gives six planes in the air, more than the three models in the
    // content, so a group is not limited to its models.
    for (int frame = 0; frame < 3; ++frame) Step(true);
    EXPECT_EQ(FlyingPlanes(), 6u) << "one start a frame in each group";

    Inside(*m_Earth).PlanesOn() = false;
    // One step is enough to retire all six; they do not finish their routes first.
    Step(true);
    EXPECT_EQ(FlyingPlanes(), 0u);
    for (const CPlaneGroup* group : planes.GetGroups()) {
        EXPECT_FALSE(Inside(*group).Enabled());
        ASSERT_NE(group->GetTraceEntity(), nullptr);
        EXPECT_FALSE(group->GetTraceEntity()->isVisible());
        for (const auto& plane : group->GetPlanes()) EXPECT_FALSE(plane->m_pNode->getAttachedObject(0)->isVisible());
    }
    // A second step with the setting still off must not start new planes.
    Step(true);
    EXPECT_EQ(FlyingPlanes(), 0u);

    // The frame itself runs the step.
    m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
    earth_tests::BuildTestCameras(*m_Earth);
    Inside(*m_Earth).PlanesOn() = true;
    // Step is not used here, so the clock has to be moved by hand before the controller's frame.
    m_Clock.Frame(0.1f);
    m_Earth->Frame();
    // All planes were retired before, so a single frame brings one start in each of the two
    // groups.
    EXPECT_EQ(FlyingPlanes(), 2u);
    for (const CPlaneGroup* group : planes.GetGroups()) EXPECT_TRUE(group->GetTraceEntity()->isVisible());
    // The camera position is static, shared by all planes, and the frame has to bring it up to
    // date.
    EXPECT_EQ(CPlane::GetCameraPosition(), m_Earth->MainCamera()->getDerivedPosition());
}

TEST_F(EarthPlanesTest, AStoppedPowerManagerPausesEveryGroup) {
    CPlanes& planes = MakePlanes();
    Inside(*m_Earth).PlanesOn() = true;
    // PlanesOn stays true throughout, so the pause can come only from the running flag.
    Step(false);
    for (const CPlaneGroup* group : planes.GetGroups()) EXPECT_TRUE(Inside(*group).Stopping());
    Step(false);
    EXPECT_EQ(FlyingPlanes(), 2u) << "the frame's groups started before they were paused, none after";
    Step(true);
    for (const CPlaneGroup* group : planes.GetGroups()) EXPECT_FALSE(Inside(*group).Stopping());
}

TEST_F(EarthPlanesTest, TheMaterialModeSwitchesThePlanesLights) {
    CPlanes& planes = MakePlanes();
    // The order 2, 1, 3 takes the lights from on to off and back on. No Step lies between, so the
    // setter itself must reach the planes.
    for (int mode : {2, 1, 3}) {
        m_Earth->SetMaterialMode(mode);
        for (const CPlaneGroup* group : planes.GetGroups())
            for (const auto& plane : group->GetPlanes()) EXPECT_EQ(plane->m_bFlashLights, mode != 1) << "mode " << mode;
    }
}

TEST_F(EarthPlanesTest, APickedPlaneAnchorsItsInformationAtItsNodeAndStandsStill) {
    CPlanes& planes = MakePlanes(true);
    const int planeType = CObjectsDB::getSingleton().GetTypeID("PLANE");
    CPlaneGroup& a = *planes.GetGroups()[0];
    // Checks the rows added by MakePlanes before the picking relies on them: the first plane of
    // group A must resolve to 2001.
    ASSERT_EQ(CPlanes::FirstObjectID(*a.GetPlanes()[0]), 2001);
    Inside(*m_Earth).PlanesOn() = true;
    Step(true);
    CPlane& flying = *a.GetPlanes()[0];
    ASSERT_TRUE(flying.m_bActive);

    CObjectPicker::SelectionResult hit;
    hit.objectID = 2001;
    hit.typeID = planeType;
    // A point away from the plane, so that an anchor taken from the click can be told from one
    // taken from the node.
    hit.point = Ogre::Vector3(1.0f, 2.0f, 3.0f);
    m_Earth->GetPicking().SelectPickedObject({hit});
    EXPECT_EQ(Inside(*m_Earth).SelectedObjectID(), 2001);
    EXPECT_EQ(Inside(*m_Earth).SelectedAnchor().position, flying.m_pNode->_getDerivedPosition());
    EXPECT_EQ(Inside(*m_Earth).SelectedAnchor().nodeName, "Plane_A_01");
    EXPECT_TRUE(flying.m_bHeld);
    // The picked object stands for the whole model, so the other plane of group A is held too,
    // while group B flies on.
    EXPECT_TRUE(a.GetPlanes()[1]->m_bHeld);
    EXPECT_FALSE(planes.GetGroups()[1]->GetPlanes()[0]->m_bHeld);
    // A copy and not a reference, which would follow the node and make the comparison below always
    // true.
    const Ogre::Vector3 held = flying.m_pNode->getPosition();
    Step(true);
    EXPECT_EQ(flying.m_pNode->getPosition(), held);

    m_Earth->GetPicking().ClearSelection();
    EXPECT_FALSE(flying.m_bHeld);
    EXPECT_FALSE(a.GetPlanes()[1]->m_bHeld);

    // A plane that stopped flying since: the information stays where the
    // click was.
    planes.SetEnabled(false);
    m_Earth->GetPicking().SelectPickedObject({hit});
    // With no flying plane to anchor to, the same hit falls back to its own point and names no
    // node.
    EXPECT_EQ(Inside(*m_Earth).SelectedAnchor().position, hit.point);
    EXPECT_TRUE(Inside(*m_Earth).SelectedAnchor().nodeName.empty());
}

TEST_F(EarthPlanesTest, CreatedPlanesStartAlongTheirRoutesOverTheSceneWithTheirLightsOnAtHighQuality) {
    CheckCreatedPlanes(3);
}

TEST_F(EarthPlanesTest, CreatedPlanesKeepTheirLightsOffInTheSimpleMaterialMode) { CheckCreatedPlanes(1); }

TEST_F(EarthPlanesTest, ThePlanesOfASecondSceneControllerReachTheirOwnController) {
    WritePlanesContent();
    m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
    earth_tests::BuildTestCameras(*m_Earth);
    m_Clock.Frame(0.1f);
    m_Earth->CreatePlanes();
    m_Earth.reset();  // takes the frame clock with it
    // The dispatcher is reset and a new clock made before the next m_Clock.Frame, because the old
    // clock went with the first controller.
    CDispatcher::ResetForTests();
    CreateFrameClock([] { return 0u; });
    m_Clock.Frame(0.1f);
    // The planes took their resource group and templates with them; the
    // scene's nodes and the engine camera stay with the scene manager, as a
    // theme's unloading would leave them.
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Planes");
    MakeTemplates();
    WritePlanesContent();
    // Ogre refuses a second node or camera of the same name. clearScene removes the nodes but
    // leaves cameras alone, so "Camera" is destroyed separately.
    SceneManager()->clearScene();
    SceneManager()->destroyCamera("Camera");
    // clearScene took this node as well, so it is put back before the second controller is set up.
    SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, -1e6f, 0));

    m_Earth = std::make_unique<PlanesOnEarth>();
    m_Earth->UseSceneManager(SceneManager());
    // The new controller has its own tuning, so the radius set on the first one does not carry
    // over.
    m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
    earth_tests::BuildTestCameras(*m_Earth);
    m_Earth->CreatePlanes();
    // A plane made from now on, with a light: the light's billboard joins
    // this controller's billboards.
    CPlaneGroup& group = *Inside(*m_Earth).Planes()->GetGroups()[0];
    CPlane& plane = *group.GetPlanes()[0];
    // The child node is added before the callback runs, since the callback is what looks for
    // lights on the plane.
    plane.m_pNode->createChildSceneNode("bb2_TestLight");
    const size_t before = m_Earth->BillboardCount();
    // Calling an empty std::function would throw, so its presence is asserted first.
    ASSERT_TRUE(Inside(group).OnPlaneCreated());
    Inside(group).OnPlaneCreated()(&plane);
    // A callback still bound to the first controller would leave this count unchanged.
    EXPECT_EQ(m_Earth->BillboardCount(), before + 1);
}

}  // namespace

