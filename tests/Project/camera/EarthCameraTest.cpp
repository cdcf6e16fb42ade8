/*
 * Checks what the earth cameras inherit from their base classes: the decay of inertia, the scene
 * node, attaching and detaching, the default answers and the animation state. Each camera has a
 * node of its own, and attaching hangs the OGRE camera on it before projecting and updating.
 * Several cameras can refer to the same OGRE camera, so releasing it depends on whose node it
 * hangs on. Operations without support write a log line and change nothing, except the orbit
 * orientation, which throws.
 */
#include "Project/camera/EarthCamera.h"

#include "tests/Project/camera/CameraTestSupport.h"

#include <OgreSceneNode.h>

#include <functional>
#include <stdexcept>

namespace camera_tests {
namespace {

using EarthCameraTest = CameraTest;

TEST(DecayInertiaTest, FallsExponentiallyAboveTheThresholdAndLinearlyToZeroBelowIt) {
    struct Case {
        float value, threshold, dt, expected;
    };
    const Case cases[] = {
        {1.0f, 0.1f, 1.0f, 0.05f},      // one second leaves 5 %
        {0.05f, 0.1f, 1.0f, 0.0f},      // the linear step would cross zero
        {-0.05f, 0.1f, 0.25f, -0.025f}, // linear, keeping the sign
        {0.2f, 0.1f, 0.0f, 0.2f},       // no time, no decay
        {-1.0f, 0.1f, 1.0f, -0.05f},
        {0.0f, 0.1f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << ", " << c.threshold << ", " << c.dt);
        EXPECT_NEAR(DecayInertia(c.value, c.threshold, c.dt), c.expected, 1e-6f);
    }
}

TEST_F(EarthCameraTest, MakesItsOwnNumberedNodeAtTheOriginUnderTheMainRoot) {
    RecordingCamera first(m_Camera);
    RecordingCamera second(m_Camera);
    Ogre::SceneNode* node = first.GetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParentSceneNode(), SceneManager()->getRootSceneNode());
    EXPECT_EQ(node->getPosition(), Ogre::Vector3::ZERO);
    EXPECT_EQ(node->getOrientation(), Ogre::Quaternion::IDENTITY);

    // "CameraNode" and a running number, one more for each camera.
    const std::string a = node->getName(), b = second.GetNode()->getName();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(a.rfind("CameraNode", 0), 0u) << a;
    ASSERT_EQ(b.rfind("CameraNode", 0), 0u) << b;
    // The ten letters of "CameraNode" are skipped to read the number. Only the difference is
    // checked, because the running number depends on how many cameras were made earlier.
    EXPECT_EQ(std::stoi(b.substr(10)), std::stoi(a.substr(10)) + 1);
}

// The OGRE camera's own placement is deprecated but still honoured by OGRE;
// the attach must clear it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(EarthCameraTest, AttachMovesTheCameraOntoTheNodeThenProjectsAndUpdates) {
    // The OGRE camera hangs elsewhere with a placement of its own.
    Ogre::SceneNode* elsewhere = SceneManager()->getRootSceneNode()->createChildSceneNode();
    elsewhere->attachObject(m_Camera);
    m_Camera->setPosition(Ogre::Vector3(5, 6, 7));
    m_Camera->setOrientation(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Y));

    // Made without an OGRE camera, so the one found below can only have come from Attach.
    RecordingCamera camera(nullptr);
    camera.GetNode()->setPosition(100, 0, 0);
    camera.Attach(m_Camera);

    EXPECT_EQ(camera.GetCamera(), m_Camera);
    EXPECT_EQ(m_Camera->getParentSceneNode(), camera.GetNode());
    EXPECT_EQ(elsewhere->numAttachedObjects(), 0u);
    EXPECT_EQ(m_Camera->getPosition(), Ogre::Vector3::ZERO);
    EXPECT_EQ(m_Camera->getOrientation(), Ogre::Quaternion::IDENTITY);
    // The derived position is the node's alone. Had the camera kept its own (5, 6, 7), this would
    // read (105, 6, 7).
    EXPECT_EQ(m_Camera->getDerivedPosition(), Ogre::Vector3(100, 0, 0));
    EXPECT_EQ(camera.m_Calls, (std::vector<std::string>{"Attach", "UpdateProjection", "Update"}));

    // The base hand-over from a view is a plain attach.
    camera.m_Calls.clear();
    // The base version ignores the position and orientation it is given, so the node stays at
    // (100, 0, 0). A camera that should continue from a view has to override it.
    camera.AttachFromView(m_Camera, Ogre::Vector3(1, 2, 3), Ogre::Quaternion::IDENTITY);
    EXPECT_EQ(camera.m_Calls,
              (std::vector<std::string>{"AttachFromView", "Attach", "UpdateProjection", "Update"}));
    EXPECT_EQ(camera.GetNode()->getPosition(), Ogre::Vector3(100, 0, 0));
}
#pragma GCC diagnostic pop

// Detach compares the OGRE camera's parent with its own node. Without that, a camera that is no
// longer in use could pull the OGRE camera off the one that is.
TEST_F(EarthCameraTest, DetachReleasesTheCameraOnlyFromItsOwnNode) {
    RecordingCamera mine(m_Camera), other(m_Camera);
    other.Attach(m_Camera);
    mine.Detach();  // the camera is not on this node: left alone
    EXPECT_EQ(m_Camera->getParentSceneNode(), other.GetNode());
    other.Detach();
    EXPECT_FALSE(m_Camera->isAttached());
}

TEST_F(EarthCameraTest, DestructionTakesTheCameraOffAndDestroysTheNode) {
    // The name is copied out because the node is gone once the inner scope ends.
    std::string name;
    {
        RecordingCamera camera(m_Camera);
        camera.Attach(m_Camera);
        name = camera.GetNode()->getName();
    }
    EXPECT_FALSE(m_Camera->isAttached());
    EXPECT_FALSE(SceneManager()->hasSceneNode(name));

    // The node may go with the scene before the camera does.
    auto* late = new RecordingCamera(m_Camera);
    late->Attach(m_Camera);
    // Destroying the node detaches what hangs on it, so the destructor below meets a node that no
    // longer exists and must neither use it nor destroy it again.
    SceneManager()->destroySceneNode(late->GetNode()->getName());
    delete late;
    EXPECT_FALSE(m_Camera->isAttached());
}

TEST_F(EarthCameraTest, OperationsACameraLacksLogTheirSignatureAndDoNothing) {
    RecordingCamera camera(m_Camera);
    camera.Attach(m_Camera);
    camera.GetNode()->setPosition(1, 2, 3);
    const struct {
        const char* signature;
        std::function<void()> call;
    } cases[] = {
        {"CEarthCamera::Rotate(float, float, float)", [&] { camera.Rotate(0.5f, 0.1f, 0.2f); }},
        {"CEarthCamera::Pan(float, float)", [&] { camera.Pan(1.0f, 2.0f); }},
        {"CEarthCamera::Pan(float, float, bool)", [&] { camera.Pan(0.5f, 0.5f, true); }},
        {"CEarthCamera::EndPan(bool)", [&] { camera.EndPan(true); }},
        {"CEarthCamera::LookAt(const Vector3&)", [&] { camera.LookAt(Ogre::Vector3(1, 0, 0)); }},
        {"CEarthCamera::LookAt(float, float)", [&] { camera.LookAt(10.0f, 20.0f); }},
        {"CEarthCamera::LookAtAnimated(const Vector3&, float)",
         [&] { camera.LookAtAnimated(Ogre::Vector3(1, 0, 0), 0.5f); }},
        {"CEarthCamera::StopRotation()", [&] { camera.StopRotation(); }},
        {"CEarthCamera::RotateToNorth(bool)", [&] { camera.RotateToNorth(true); }},
        {"CEarthCamera::SetPan(Ogre::Quaternion)", [&] { camera.SetPan(Ogre::Quaternion::IDENTITY); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        Log().Clear();
        c.call();
        ASSERT_EQ(Log().Lines().size(), 1u);
        // The compiler's signature text names the namespace of OGRE types.
        const std::string line = Log().Lines()[0];
        std::string expected = c.signature;
        const auto vec = expected.find("Vector3");
        // Turns "LookAt(const Vector3&)" into "LookAt(const Ogre::Vector3&)". One insertion is
        // enough, as no signature in the table names the type twice, and the SetPan entry already
        // carries its namespace.
        if (vec != std::string::npos) expected.insert(vec, "Ogre::");
        EXPECT_NE(line.find(expected), std::string::npos) << line;
        EXPECT_EQ(camera.GetNode()->getPosition(), Ogre::Vector3(1, 2, 3));
        EXPECT_EQ(camera.GetNode()->getOrientation(), Ogre::Quaternion::IDENTITY);
    }
    // Still only the three calls of the attach: no unsupported operation went on to an update or a
    // projection.
    EXPECT_EQ(camera.m_Calls, (std::vector<std::string>{"Attach", "UpdateProjection", "Update"}));
}

TEST_F(EarthCameraTest, BaseAnswersAndTheUnsupportedOrbitOrientation) {
    RecordingCamera camera(m_Camera);
    CEarthCamera& base = camera;
    // The qualified name bypasses virtual dispatch, so this reads the base's own answer even where
    // the recording camera overrides it.
    EXPECT_EQ(base.CEarthCamera::GetViewCenter(), Ogre::Vector3::ZERO);
    EXPECT_EQ(base.GetZoomFactor(), 1.0f);
    // Caught by hand because the text of the exception is checked as well as its type.
    try {
        base.GetOrbitOrientation();
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported operation");
    }
}

// A bare animable camera: its overrides do no work, and it counts as changing and animating while
// the animation kind is not 0. The accessors open the inherited start, duration and clock to the
// test.
class AnimableCamera : public CEarthAnimableCamera {
public:
    using CEarthAnimableCamera::CEarthAnimableCamera;
    bool IsChanging() override { return m_AnimKind != 0; }
    bool GetSecondaryState() override { return false; }
    void UpdateProjection() override {}
    void Update() override {}
    void UpdateNodePosition() override {}
    void SetScale(float) override {}
    void SetFOVFactor(float) override {}
    bool IsAnimating() override { return m_AnimKind != 0; }
    float* GetClipDistances(float out[2]) override { return out; }

    float Start() const { return m_AnimStart; }
    float Duration() const { return m_AnimDuration; }
    AnimationClock& Clock() { return m_AnimClock; }
};

TEST_F(EarthCameraTest, AnimationsStartOnTheCameraClockAndEndWithTheDetach) {
    AnimableCamera camera(m_Camera, nullptr);
    EXPECT_EQ(camera.GetAnimKind(), 0);
    // The speed is set before the frame step so that the whole 500 ms count double: 0.5 s * 2 =
    // 1.0 on the camera clock, which is the start time expected below.
    camera.Clock().SetSpeed(2.0f);
    StepFrame(500);

    camera.StartAnimation(3.0f, 2);
    EXPECT_EQ(camera.GetAnimKind(), 2);
    EXPECT_NEAR(camera.Start(), 1.0f, 1e-5f);  // half a second at double speed
    EXPECT_EQ(camera.Duration(), 3.0f);

    camera.StopAnimation();
    EXPECT_EQ(camera.GetAnimKind(), 0);

    camera.Attach(m_Camera);
    camera.StartAnimation(1.0f, 1);
    // No StopAnimation comes first: the detach itself must reset the kind to 0, besides releasing
    // the OGRE camera.
    camera.Detach();
    EXPECT_EQ(camera.GetAnimKind(), 0);
    EXPECT_FALSE(m_Camera->isAttached());
}

}  // namespace
}  // namespace camera_tests
