// Camera input of the scene controller: the queues that drags, wheel steps
// and turns go through, the held keys, the deferred look-at and the marker
// step, on the real cameras with hand-stepped clocks.
#include "Project/camera/Compass.h"
#include "tests/Project/sky/StarrySkyGridPartTestAccess.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/Fader.h"
#include "Project/sky/StarrySkyGrid.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OISKeyboard.h>

#include <cmath>

namespace earth_tests {
namespace {

// Drives the scene controller's camera input by hand: a test makes key, drag, zoom or pick calls,
// looks at the queues and flags they leave, then steps a frame and looks at the camera. Most input
// calls just queue or flag work, which the next frame applies, so the checks before and after
// Frame() see two different stages. The fixture builds the cameras and runs one frame before the
// test body starts. Private state is read and set through Inside(). Picking is tested on the same
// fixture, with hits made by hand instead of found by a ray.
class EarthInputTest : public EarthFrameTest {
protected:
    // The clock is set before the first frame, so that frame runs at time 1.0 with a step of 0.02.
    // m_Time starts at the same 1.0, and Frame() carries on from there without a jump.
    void SetUp() override {
        EarthFrameTest::SetUp();
        BuildCameras();
        m_Earth->InitTuning();
        SetClock(1.0f, 0.02f);
        m_Earth->Frame();
    }

    // The event carries no device and no text, so the handlers have just the key code to go by.
    void Press(OIS::KeyCode key) { m_Earth->OnKeyPress(OIS::KeyEvent(nullptr, key, 0)); }
    void Release(OIS::KeyCode key) { m_Earth->OnKeyRelease(OIS::KeyEvent(nullptr, key, 0)); }

    // One frame of the given step after the last one.
    void Frame(float step = 0.02f) {
        // Time and step are moved together: the first call gives a total of 1.02 and a delta of
        // 0.02. A step set without the matching total would give the controller two clocks that
        // disagree.
        m_Time += step;
        SetClock(m_Time, step);
        m_Earth->Frame();
    }

    // The globe point under the view centre.
    Ogre::Vector3 Centre() { return Inside(*m_Earth).OrbitCamera()->GetViewCenter(); }

    void UseAutomaticView() { Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::AutoView); }

    // Must equal the time that SetUp gives the clock.
    float m_Time = 1.0f;
};

// The queue holds target scales, not steps. Zoom takes a factor, here 1.1, and adds its part above
// 1 to the last queued target: 0 + 0.1 = 0.1, then 0.1 + 0.1 = 0.2.
TEST_F(EarthInputTest, WheelStepsOfOneFrameAddUpAndStopAtFullZoom) {
    // Two steps of +125 at 0.0008 a unit.
    m_Earth->GetCameraInput().Zoom(1.0f + 125 * 0.0008f);
    m_Earth->GetCameraInput().Zoom(1.0f + 125 * 0.0008f);
    // An assertion, because the next lines index the queue and must not run on a shorter one.
    ASSERT_EQ(Inside(*m_Earth).ZoomQueue().size(), 2u);
    EXPECT_NEAR(Inside(*m_Earth).ZoomQueue()[0], 0.1f, 1e-5f);
    EXPECT_NEAR(Inside(*m_Earth).ZoomQueue()[1], 0.2f, 1e-5f);
    EXPECT_TRUE(m_Earth->IsChanging());
    Frame();
    EXPECT_TRUE(Inside(*m_Earth).ZoomQueue().empty());
    // The frame ends at the last target, 0.2. Adding up the entries would give 0.3.
    EXPECT_NEAR(Inside(*m_Earth).ZoomScale().load(), 0.2f, 1e-5f);
    EXPECT_NEAR(Inside(*m_Earth).OrbitCamera()->GetScale(), 0.2f, 1e-5f);

    // Close to the upper end, a step of 0.1 would reach 1.05. The target is clamped to 1 when it
    // is queued, so the second step starts from 1 and stays there.
    m_Earth->UpdateScaleDependentAlpha(0.95f);
    m_Earth->GetCameraInput().Zoom(1.1f);
    m_Earth->GetCameraInput().Zoom(1.1f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ZoomQueue()[0], 1.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ZoomQueue()[1], 1.0f);
}

TEST_F(EarthInputTest, DragsMoveTheGlobeAndAnEndOfPanDropsTheQueuedDrags) {
    const Ogre::Vector3 before = Centre();
    m_Earth->GetCameraInput().Drag(40.0f, 0.0f);
    m_Earth->GetCameraInput().Drag(40.0f, 0.0f);
    EXPECT_EQ(Inside(*m_Earth).PanQueue().size(), 2u);
    Frame();
    EXPECT_GT(Centre().distance(before), 10.0f);

    m_Earth->GetCameraInput().Drag(40.0f, 0.0f);
    m_Earth->GetCameraInput().Drag(40.0f, 0.0f);
    // Replaces the two waiting drags by a single end entry, which carries the inertia flag to the
    // next frame.
    m_Earth->GetCameraInput().EndPan(true);
    ASSERT_EQ(Inside(*m_Earth).PanQueue().size(), 1u);
    EXPECT_TRUE(Inside(*m_Earth).PanQueue().front().isEnd);
    EXPECT_TRUE(Inside(*m_Earth).PanQueue().front().keepInertia);
    // Taken after the input calls but before the frame, so the distance below is what the frame
    // alone moves. A drag of this size moved the centre by more than 10 units above, far beyond
    // the bound of 0.01.
    const Ogre::Vector3 afterFirst = Centre();
    Frame();
    EXPECT_LT(Centre().distance(afterFirst), 1e-2f);
}

// With Shift held, the two axes of a drag part: 30 across at 0.01 gives a twist of 0.3, and 50
// down at 0.002 gives a zoom target of 0.1. The split happens inside Drag, so the key must be down
// before the call.
TEST_F(EarthInputTest, ShiftTurnsADragIntoATwistAndAZoom) {
    m_Earth->Tuning().SetParameter("UI.TrackpadShiftRotationSpeed", 0.01f);
    m_Earth->Tuning().SetParameter("UI.TrackpadShiftZoomSpeed", 0.002f);
    Press(OIS::KC_LSHIFT);
    m_Earth->GetCameraInput().Drag(30.0f, 50.0f);
    // The drag must not move the globe as well as turn it.
    EXPECT_TRUE(Inside(*m_Earth).PanQueue().empty());
    ASSERT_EQ(Inside(*m_Earth).RotationQueue().size(), 1u);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).RotationQueue().front().a, 0.3f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).RotationQueue().front().b, 0.5f);
    ASSERT_EQ(Inside(*m_Earth).ZoomQueue().size(), 1u);
    EXPECT_NEAR(Inside(*m_Earth).ZoomQueue().front(), 0.1f, 1e-5f);
    const Ogre::Quaternion before = Inside(*m_Earth).OrbitCamera()->GetOrientation();
    Frame();
    EXPECT_FALSE(Inside(*m_Earth).OrbitCamera()->GetOrientation().equals(before, Ogre::Radian(1e-3f)));
}

// The calls are refused as they are made: the queues are empty without a frame in between. That
// includes EndPan, which otherwise leaves an end entry.
TEST_F(EarthInputTest, TheAutomaticViewRefusesCameraInput) {
    UseAutomaticView();
    ASSERT_TRUE(m_Earth->GetCameraInput().IsAutoViewActive());
    m_Earth->GetCameraInput().Drag(40.0f, 10.0f);
    m_Earth->GetCameraInput().Zoom(1.2f);
    m_Earth->GetCameraInput().Rotate(0.3f, 0.5f, 0.5f);
    m_Earth->GetCameraInput().EndPan(false);
    EXPECT_TRUE(Inside(*m_Earth).PanQueue().empty());
    EXPECT_TRUE(Inside(*m_Earth).ZoomQueue().empty());
    EXPECT_TRUE(Inside(*m_Earth).RotationQueue().empty());

    // In the Lumbrae theme the sky's automatic view is the one.
    Inside(*m_Earth).ThemeName() = "Lumbrae";
    // The camera is still the globe's automatic one. The theme's name decides which camera type
    // counts, so the same camera gives the opposite answer.
    EXPECT_FALSE(m_Earth->GetCameraInput().IsAutoViewActive());
    // While the screen fades for the interactive switch, the orbit camera is
    // treated as on its way out.
    Inside(*m_Earth).ThemeName().clear();
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::Orbital);
    Inside(*m_Earth).ScreenFader() = std::make_unique<CFader>(SceneManager());
    Inside(*m_Earth).ScreenFader()->Start();
    EXPECT_TRUE(m_Earth->GetCameraInput().IsAutoViewActive());
}

TEST_F(EarthInputTest, LockingTheSkyCameraToTheGroundFadesTheHorizonInAndReleasingItFadesItOut) {
    Inside(*m_Earth).StarrySkyGrid() = std::make_unique<CStarrySkyGrid>(SceneManager(), nullptr, nullptr);
    CStarrySkyGridPart* horizon = Inside(*m_Earth).StarrySkyGrid()->FindPart("HG_Horizon");
    ASSERT_NE(horizon, nullptr);
    // Hidden without a fade, so the fade start stays negative, which is how a part with no fade
    // begun reads below.
    horizon->SetVisible(false, false);
    // A second part of the grid as a control: locking must leave it alone.
    CStarrySkyGridPart* equator = Inside(*m_Earth).StarrySkyGrid()->FindPart("HG_Celestial equator");

    // The globe's cameras leave the sky alone.
    m_Earth->SetCameraLocked(true, false);
    EXPECT_FALSE(horizon->IsVisible());
    EXPECT_LT(horizon->GetFadeStart(), 0.0f);
    // Released again, so that the lock under the sky camera is a change from the free state.
    m_Earth->SetCameraLocked(false, false);

    // On the ground the horizon fades in, also when the lock itself jumps.
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::StarrySky);
    Frame(0.5f);
    m_Earth->SetCameraLocked(true, false);
    EXPECT_TRUE(horizon->IsVisible());
    EXPECT_TRUE(Inside(*horizon).PartFade().IsFadingIn());
    EXPECT_GE(horizon->GetFadeStart(), 0.0f);
    EXPECT_LT(equator->GetFadeStart(), 0.0f);

    // Released, it fades out and is drawn until the fade ends.
    m_Earth->SetCameraLocked(false, true);
    EXPECT_FALSE(Inside(*horizon).PartFade().IsFadingIn());
    EXPECT_GE(horizon->GetFadeStart(), 0.0f);
    EXPECT_TRUE(horizon->IsVisible());
}

TEST_F(EarthInputTest, InputStopsAFlightThatHasTimeLeft) {
    COrbitalControlledCamera* orbit = Inside(*m_Earth).OrbitCamera();
    // The point opposite the view centre is half a turn away, and no frame runs before the input,
    // so the flight surely has time left.
    orbit->LookAtAnimated(-Centre(), 0.0f);
    ASSERT_EQ(orbit->GetAnimKind(), COrbitalControlledCamera::kAnimLookAt);
    m_Earth->GetCameraInput().Zoom(1.1f);
    // Kind 0 means that no animation runs. The zoom that stopped the flight is still queued and
    // not used up by stopping it.
    EXPECT_EQ(orbit->GetAnimKind(), 0);
    EXPECT_EQ(Inside(*m_Earth).ZoomQueue().size(), 1u);
}

TEST_F(EarthInputTest, HeldKeysMoveTurnAndZoom) {
    m_Earth->Tuning().SetParameter("UI.Keyboard.MoveSpeed", 1000.0f);
    m_Earth->Tuning().SetParameter("UI.Keyboard.ScaleSpeed", 0.5f);
    // A "UI." change reads the keyboard speeds again.
    EXPECT_FLOAT_EQ(Inside(*m_Earth).KeyboardMoveSpeed(), 1000.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).KeyboardScaleSpeed(), 0.5f);

    Ogre::Vector3 before = Centre();
    Press(OIS::KC_RIGHT);
    Frame(0.1f);
    EXPECT_GT(Centre().distance(before), 10.0f);
    Release(OIS::KC_RIGHT);
    // Read again after the release, so the distance below holds only what the globe does with no
    // key down.
    before = Centre();
    Frame(0.1f);
    EXPECT_LT(Centre().distance(before), 1e-2f);

    // Minus zooms out at the scale speed; Page Down's release stops it.
    Press(OIS::KC_MINUS);
    Frame(0.1f);
    // 0 - 0.5 * 0.1 = -0.05: speed times the frame's step. The scale may go below zero when
    // zooming out.
    EXPECT_NEAR(Inside(*m_Earth).ZoomScale().load(), -0.05f, 1e-5f);
    // Minus and Page Down share one flag, so releasing either clears it, although Minus has not
    // been released here.
    Release(OIS::KC_PGDOWN);
    EXPECT_FALSE(Inside(*m_Earth).KeyZoomOut());
    Frame(0.1f);
    EXPECT_NEAR(Inside(*m_Earth).ZoomScale().load(), -0.05f, 1e-5f);

    // Shift with up zooms in.
    Press(OIS::KC_RSHIFT);
    Press(OIS::KC_UP);
    Frame(0.1f);
    // Back from -0.05 by 0.5 * 0.1, which ends at 0.
    EXPECT_NEAR(Inside(*m_Earth).ZoomScale().load(), 0.0f, 1e-5f);
}

TEST_F(EarthInputTest, WIsLeftToTheDrawingTool) {
    Press(OIS::KC_W);
    EXPECT_TRUE(Inside(*m_Earth).KeyUp());
    // W and Up set the same flag. Without this release the flag would still be set from the first
    // press, and the check with drawing enabled would tell nothing about W.
    Release(OIS::KC_W);
    m_Earth->Tuning().SetParameter("Tuning.EnableDraw", 1.0f);
    Press(OIS::KC_W);
    EXPECT_FALSE(Inside(*m_Earth).KeyUp());
    Press(OIS::KC_UP);
    EXPECT_TRUE(Inside(*m_Earth).KeyUp());
}

// The fader starts on the release of Escape, and needs both the interactive mode and a press seen
// before. The cases leave out first the mode, then the press.
TEST_F(EarthInputTest, EscapeInTheInteractiveModeStartsTheScreenFader) {
    Inside(*m_Earth).ScreenFader() = std::make_unique<CFader>(SceneManager());
    CFader& fader = *Inside(*m_Earth).ScreenFader();
    Press(OIS::KC_ESCAPE);
    Release(OIS::KC_ESCAPE);
    EXPECT_FALSE(fader.IsRunning());

    Inside(*m_Earth).InteractiveMode() = true;
    Release(OIS::KC_ESCAPE);  // never pressed
    EXPECT_FALSE(fader.IsRunning());
    Press(OIS::KC_ESCAPE);
    Release(OIS::KC_ESCAPE);
    EXPECT_TRUE(fader.IsRunning());
    EXPECT_FALSE(Inside(*m_Earth).KeyEscape());
}

TEST_F(EarthInputTest, NorthRequestTurnsTheOrbitToNorth) {
    m_Earth->ReplaceCompass(std::make_unique<CCompass>(&m_Earth->Tuning()));
    // Turned away first, so that the orbit has a way back to north.
    m_Earth->GetCameraInput().Rotate(0.6f, 0.5f, 0.5f);
    Frame();
    Inside(*m_Earth).ScaleReturnState() = 1;
    // The frame takes the request, clears it and starts the turn. It also drops the pending scale
    // return set above.
    Inside(*m_Earth).NorthRequest() = true;
    Frame();
    EXPECT_FALSE(Inside(*m_Earth).NorthRequest());
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0);
    EXPECT_EQ(Inside(*m_Earth).OrbitCamera()->GetAnimKind(), COrbitalControlledCamera::kAnimNorth);
    // The compass was given the address of the controller's tuning, so it is taken out while that
    // still exists.
    m_Earth->ReplaceCompass(nullptr);
}

TEST_F(EarthInputTest, EndPanAtFliesToThePointWithoutTheMarker) {
    COrbitalControlledCamera* orbit = Inside(*m_Earth).OrbitCamera();
    const Ogre::Vector3 centre = Centre();
    // Turning the centre by 20 degrees about an axis at right angles to it keeps its length, so
    // the target lies on the same sphere.
    const Ogre::Vector3 target = Ogre::Quaternion(Ogre::Degree(20), centre.perpendicular()) * centre;
    m_Earth->UpdateScaleDependentAlpha(0.3f);
    // Just leaves a request: the flight itself starts in the next frame, where the pending flag is
    // cleared.
    m_Earth->GetCameraInput().EndPanAt(target);
    EXPECT_TRUE(Inside(*m_Earth).PendingLookAt());
    EXPECT_FALSE(Inside(*m_Earth).MarkerEnabled());
    Frame();
    EXPECT_FALSE(Inside(*m_Earth).PendingLookAt());
    EXPECT_EQ(orbit->GetAnimKind(), COrbitalControlledCamera::kAnimLookAt);
    // At most 200 frames of 0.02, or 4 seconds, so a flight that did not end could not hang the
    // test.
    for (int i = 0; i < 200 && orbit->GetAnimKind() != 0; ++i) Frame();
    EXPECT_LT(Centre().distance(target), 5.0f);
    // The flight keeps the scale that was set before it.
    EXPECT_NEAR(Inside(*m_Earth).ZoomScale().load(), 0.3f, 1e-5f);
}

// A pick object that is hit wherever it is asked.
class FixedPickObject : public CObjectPicker::CObject {
public:
    FixedPickObject(int id, const Ogre::Vector3& position) : CObject(id), m_Position(position) {}
    // Ray and limits are ignored, so the answer depends on the object alone.
    bool TestBounds(const Ogre::Ray&, float, float) override { return true; }
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray&, float, float) override { return {true, m_Position}; }
    Ogre::Vector3 GetPosition() override { return m_Position; }
    Ogre::Vector3 m_Position;
};

TEST_F(EarthInputTest, RepeatedClicksOnOneSpotOfferEachObjectInTurn) {
    std::vector<CObjectPicker::SelectionResult> hits;
    for (int id : {1, 2, 3}) {
        const Ogre::Vector3 at(0.0f, 0.0f, 6400.0f + id);
        hits.push_back({id, 0, 0.0f, at, 0, std::make_shared<FixedPickObject>(id, at)});
    }
    std::vector<int> selected;
    // The same list stands for the same spot. Three objects take three clicks, and the fourth
    // wraps round to object 1.
    for (int click = 0; click < 4; ++click) {
        m_Earth->GetPicking().SelectPickedObject(hits);
        selected.push_back(Inside(*m_Earth).SelectedObjectID());
    }
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 3, 1}));
    // Without the objects database the anchor is the hit point.
    EXPECT_EQ(Inside(*m_Earth).SelectedAnchor().position, hits[0].point);

    // Other objects start again with the best.
    std::vector<CObjectPicker::SelectionResult> others(hits.begin() + 1, hits.end());
    m_Earth->GetPicking().SelectPickedObject(others);
    EXPECT_EQ(Inside(*m_Earth).SelectedObjectID(), 2);

    // A click on nothing selects nothing.
    m_Earth->GetPicking().SelectPickedObject({});
    // 0 stands for no selection.
    EXPECT_EQ(Inside(*m_Earth).SelectedObjectID(), 0);
}

TEST_F(EarthInputTest, AClickInTheAutomaticViewOnlyMarksTheSceneChanging) {
    UseAutomaticView();
    // Values that a handled click would be likely to change, so that they show whether the click
    // went any further than marking the scene.
    Inside(*m_Earth).SelectedObjectID() = 7;
    Inside(*m_Earth).SceneChanging() = false;
    Inside(*m_Earth).ScaleReturnState() = 1;
    m_Earth->GetPicking().PickAt(10, 20);
    EXPECT_TRUE(m_Earth->IsChanging());
    EXPECT_EQ(Inside(*m_Earth).SelectedObjectID(), 7);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 1);
    // The pick was at x = 10, and the last pick position has not taken it over.
    EXPECT_FLOAT_EQ(Inside(*m_Earth).LastPickX(), 0.0f);
}

}  // namespace
}  // namespace earth_tests
