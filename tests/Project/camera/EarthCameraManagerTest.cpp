/*
 * Checks how the camera manager keeps one current camera, chosen by type, and passes the view on
 * when it switches. Tests fill the manager with recording cameras; the manager owns them, while
 * the tests keep raw pointers to read the calls and the view each one received. A switch detaches
 * the outgoing camera and attaches the incoming one, either plainly or with a view taken from the
 * outgoing camera's node. Tests therefore edit the current camera's node, view centre or clip
 * distances before the switch, and clear recorded calls or log lines before the step they want to
 * observe.
 */
#include "Project/camera/EarthCameraManager.h"

#include "tests/Project/camera/CameraTestSupport.h"

#include <OgreSceneNode.h>

#include <memory>

namespace camera_tests {
namespace {

// Reaches types by number, for the reserved ones 1 and 2 and for values such as 7 and 9 that lie
// past the table.
EarthCameraType Type(unsigned int index) { return static_cast<EarthCameraType>(index); }

// A manager holding recording cameras for the given types.
class EarthCameraManagerTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        m_Manager = std::make_unique<CEarthCameraManager>(m_Camera);
    }
    void TearDown() override {
        // The manager and the cameras it owns refer to m_Camera and to scene nodes, so they go
        // before the base fixture takes its own down.
        m_Manager.reset();
        CameraTest::TearDown();
    }

    // The manager takes ownership, so the returned pointer is valid only until another camera of
    // the same type is added or the manager is reset.
    RecordingCamera* Add(EarthCameraType type) {
        auto* camera = new RecordingCamera(m_Camera);
        m_Manager->AddCamera(std::unique_ptr<CEarthCamera>(camera), type);
        return camera;
    }

    // Compares the view the receiver recorded at the hand-over, not where its node stands now. The
    // orientation is compared by angle, so a quaternion and its negative count as the same.
    void ExpectSameView(const Ogre::Vector3& position, const Ogre::Quaternion& orientation,
                        const RecordingCamera& receiver) {
        EXPECT_TRUE(receiver.m_ViewPosition.positionEquals(position, 1e-3f)) << receiver.m_ViewPosition;
        EXPECT_TRUE(receiver.m_ViewOrientation.equals(orientation, Ogre::Radian(1e-5f)))
            << receiver.m_ViewOrientation;
    }

    std::unique_ptr<CEarthCameraManager> m_Manager;
};

TEST_F(EarthCameraManagerTest, BeforeTheFirstSwitchThereIsNoCurrentCamera) {
    RecordingCamera* orbit = Add(EarthCameraType::Orbital);
    // Both flags are set before the switch, so the false answers below come from having no current
    // camera and not from the camera's state.
    orbit->m_Changing = orbit->m_Secondary = true;
    EXPECT_EQ(m_Manager->GetCurrentCamera(), nullptr);
    EXPECT_FALSE(m_Manager->IsChanging());
    EXPECT_FALSE(m_Manager->GetSecondaryState());

    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), orbit);
    EXPECT_TRUE(m_Manager->IsChanging());
    EXPECT_TRUE(m_Manager->GetSecondaryState());
    // The manager asks the current camera on each call, so the change shows without another
    // switch.
    orbit->m_Changing = false;
    EXPECT_FALSE(m_Manager->IsChanging());
}

TEST_F(EarthCameraManagerTest, AddingTwiceLogsOnceKeepsTheSecondAndDeletesTheFirst) {
    bool firstDestroyed = false;
    m_Manager->AddCamera(std::make_unique<RecordingCamera>(m_Camera, &firstDestroyed), EarthCameraType::Orbital);
    auto* second = new RecordingCamera(m_Camera);
    // Drops earlier lines so that the counts below cover the second add alone.
    Log().Clear();
    m_Manager->AddCamera(std::unique_ptr<CEarthCamera>(second), EarthCameraType::Orbital);

    EXPECT_EQ(Log().Count("Already has camera 0"), 1u);
    EXPECT_EQ(Log().Count("CEarthCameraManager::AddCamera"), 1u);
    EXPECT_TRUE(firstDestroyed);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), second);

    // A camera of a type beyond the table is deleted unused, without a word.
    bool strayDestroyed[2] = {false, false};
    Log().Clear();
    m_Manager->AddCamera(std::make_unique<RecordingCamera>(m_Camera, &strayDestroyed[0]), Type(7));
    m_Manager->AddCamera(std::make_unique<RecordingCamera>(m_Camera, &strayDestroyed[1]), EarthCameraType::None);
    EXPECT_TRUE(Log().Lines().empty());
    EXPECT_TRUE(strayDestroyed[0] && strayDestroyed[1]);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), second);
}

TEST_F(EarthCameraManagerTest, SwitchingToTheCurrentTypeTouchesNothing) {
    RecordingCamera* reserved = Add(Type(1));
    m_Manager->SetCamera(Type(1));
    // Forgets the calls of the first switch; any entry found later comes from the repeated one.
    reserved->m_Calls.clear();
    m_Camera->setNearClipDistance(123.0f);
    m_Camera->setFarClipDistance(4567.0f);

    m_Manager->SetCamera(Type(1));
    EXPECT_TRUE(reserved->m_Calls.empty());
    EXPECT_EQ(m_Camera->getNearClipDistance(), 123.0f);
    EXPECT_EQ(m_Camera->getFarClipDistance(), 4567.0f);
}

TEST_F(EarthCameraManagerTest, OrbitAndAutomaticViewHandTheirViewOverBothWays) {
    RecordingCamera* orbit = Add(EarthCameraType::Orbital);
    RecordingCamera* tour = Add(EarthCameraType::AutoView);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    // With no outgoing camera there is no view to pass on, so the first switch is a plain attach,
    // which then projects and updates.
    EXPECT_EQ(orbit->m_Calls, (std::vector<std::string>{"Attach", "UpdateProjection", "Update"}));

    const Ogre::Vector3 orbitPosition(1000, -2000, 15000);
    // The axis is normalised because a quaternion built from an angle and an axis is a unit
    // rotation only for a unit axis.
    const Ogre::Quaternion orbitOrientation(Ogre::Degree(40), Ogre::Vector3(1, 2, 3).normalisedCopy());
    orbit->GetNode()->setPosition(orbitPosition);
    orbit->GetNode()->setOrientation(orbitOrientation);

    m_Manager->SetCamera(EarthCameraType::AutoView);
    EXPECT_EQ(orbit->m_Calls.back(), "Detach");
    EXPECT_EQ(tour->m_Calls.front(), "AttachFromView");
    ExpectSameView(orbitPosition, orbitOrientation, *tour);
    EXPECT_EQ(m_Camera->getParentSceneNode(), tour->GetNode());

    const Ogre::Vector3 tourPosition(-12000, 300, 50);
    const Ogre::Quaternion tourOrientation(Ogre::Degree(-75), Ogre::Vector3::UNIT_X);
    tour->GetNode()->setPosition(tourPosition);
    tour->GetNode()->setOrientation(tourOrientation);
    // Clears the record so that front() below is the first call of the switch back.
    orbit->m_Calls.clear();

    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(tour->m_Calls.back(), "Detach");
    EXPECT_EQ(orbit->m_Calls.front(), "AttachFromView");
    ExpectSameView(tourPosition, tourOrientation, *orbit);
    EXPECT_EQ(m_Camera->getParentSceneNode(), orbit->GetNode());
    EXPECT_EQ(m_Manager->GetCurrentCamera(), orbit);
}

TEST_F(EarthCameraManagerTest, TheSkyCameraStartsAtTheViewCentreOrElseUnderTheCameraNode) {
    RecordingCamera* orbit = Add(EarthCameraType::Orbital);
    RecordingCamera* sky = Add(EarthCameraType::StarrySky);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    const Ogre::Vector3 nodePosition(0, 0, 20000);
    const Ogre::Quaternion nodeOrientation(Ogre::Degree(10), Ogre::Vector3::UNIT_Z);
    orbit->GetNode()->setPosition(nodePosition);
    orbit->GetNode()->setOrientation(nodeOrientation);

    // The view centre misses the globe: the observer stands under the node.
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    ExpectSameView(nodePosition, nodeOrientation, *sky);

    // With a view centre on the globe the observer stands there.
    m_Manager->SetCamera(EarthCameraType::Orbital);
    // A view centre replaces only the position in the hand-over. The sky camera now gets (6400, 0,
    // 0) instead of (0, 0, 20000), still with the node's 10 degree turn.
    orbit->m_ViewCenter = Ogre::Vector3(6400, 0, 0);
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    ExpectSameView(Ogre::Vector3(6400, 0, 0), nodeOrientation, *sky);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), sky);
}

TEST_F(EarthCameraManagerTest, WithinTheReservedFamilyTheOldClipDistancesHoldOnlyDuringTheHandOver) {
    RecordingCamera* one = Add(Type(1));
    RecordingCamera* two = Add(Type(2));
    m_Manager->SetCamera(Type(1));
    // The outgoing camera's own clip distances differ from those set on the OGRE camera below, so
    // the test can tell which pair is in force at each moment.
    one->m_Clip[0] = 42.0f;
    one->m_Clip[1] = 4200.0f;
    one->GetNode()->setPosition(7, 8, 9);
    m_Camera->setNearClipDistance(1000.0f);
    m_Camera->setFarClipDistance(100000.0f);

    m_Manager->SetCamera(Type(2));
    EXPECT_EQ(two->m_Calls.front(), "AttachFromView");
    // During the hand-over the OGRE camera carries 42 and 4200, the outgoing camera's own pair;
    // after the switch it is back at 1000 and 100000, the pair it had before.
    EXPECT_EQ(two->m_ClipsAtHandOver, (std::vector<float>{42.0f, 4200.0f}));
    ExpectSameView(Ogre::Vector3(7, 8, 9), Ogre::Quaternion::IDENTITY, *two);
    EXPECT_EQ(m_Camera->getNearClipDistance(), 1000.0f);
    EXPECT_EQ(m_Camera->getFarClipDistance(), 100000.0f);

    // From another family a reserved camera simply attaches.
    RecordingCamera* orbit = Add(EarthCameraType::Orbital);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(orbit->m_Calls.front(), "Attach");
    one->m_Calls.clear();
    m_Manager->SetCamera(Type(1));
    EXPECT_EQ(one->m_Calls.front(), "Attach");
}

TEST_F(EarthCameraManagerTest, ASwitchToATypeWithoutACameraIsRefused) {
    RecordingCamera* orbit = Add(EarthCameraType::Orbital);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    orbit->m_Calls.clear();
    Log().Clear();

    // Two named types whose slots are empty and one number past the table must all be refused in
    // the same way.
    for (EarthCameraType type : {EarthCameraType::StarrySky, EarthCameraType::StarrySkyAutoView, Type(9)}) {
        m_Manager->SetCamera(type);
        EXPECT_EQ(m_Manager->GetCurrentCamera(), orbit);
        EXPECT_EQ(m_Manager->GetCurrentType(), EarthCameraType::Orbital);
    }
    // The new camera has to be looked up before the old one is released: a Detach recorded here
    // would mean that a refused switch had already disturbed the view.
    EXPECT_TRUE(orbit->m_Calls.empty());
    EXPECT_EQ(m_Camera->getParentSceneNode(), orbit->GetNode());
    EXPECT_EQ(Log().Count("No camera of type 5"), 1u);
    EXPECT_EQ(Log().Count("No camera of type 6"), 1u);
    EXPECT_EQ(Log().Count("No camera of type 9"), 1u);
}

TEST_F(EarthCameraManagerTest, ReplacingTheCurrentCameraLeavesNoneCurrentUntilTheNextSwitch) {
    Add(EarthCameraType::Orbital);
    m_Manager->SetCamera(EarthCameraType::Orbital);
    RecordingCamera* replacement = Add(EarthCameraType::Orbital);
    // The old camera is deleted while current, so the manager must forget it or it would hand out
    // a dangling pointer. The OGRE camera comes off the node as well.
    EXPECT_EQ(m_Manager->GetCurrentCamera(), nullptr);
    EXPECT_FALSE(m_Camera->isAttached());

    // The type is the same as before, yet this must not count as switching to the current type, or
    // the replacement would never be attached.
    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), replacement);
    EXPECT_EQ(m_Camera->getParentSceneNode(), replacement->GetNode());
}

}  // namespace
}  // namespace camera_tests
