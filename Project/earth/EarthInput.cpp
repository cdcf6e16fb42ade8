// Camera input of the interactive mode: drags, wheel steps, turns and keys
// arrive between frames and are queued; the per-frame update applies them to
// the current camera. Also the deferred look-at, the marker step and the
// scene's reaction to changes of the base tuning tree.
#include "Project/earth/Earth.h"

#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/camera/StarrySkyCamera.h"
#include "Project/earth/EarthMark.h"
#include "Project/earth/Fader.h"

#include <OISKeyboard.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Held against the squared length of a key move and against the plain size of a key turn, so a
// move has to be longer than about 0.00035 to count.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Drag, EndPan, Zoom and Rotate drop their input while this holds. During a fade it is true for
// the orbit camera, so input cannot disturb the switch.
bool CEarth::IsAutoViewActive() const {
    if (!m_pCameraManager) return false;
    const EarthCameraType type = m_pCameraManager->GetCurrentType();
    // While the screen fades for the switch of the interactive mode, the orbit
    // camera is on its way out.
    if (m_pScreenFader && m_pScreenFader->IsRunning()) return type == EarthCameraType::Orbital;
    return type == (ThemeUsesSkyCamera() ? EarthCameraType::StarrySkyAutoView : EarthCameraType::AutoView);
}

bool CEarth::IsOrbitCameraRunning() const { return m_pOrbitCamera && m_pOrbitCamera->IsAnimationUnderway(); }

// The theme's tree goes before the base tree whenever a theme tuning is set.
TuningControl& CEarth::CurrentTuning() { return m_pThemeTuning ? *m_pThemeTuning : m_TuningControl; }

// Stops the orbit flight first and tests afterwards, so the drag is lost only if the camera still
// reports an animation or an automatic view is active. The scale return is cancelled even when the
// drag is dropped.
void CEarth::Drag(float dx, float dy) {
    if (m_pOrbitCamera) m_pOrbitCamera->StopAnimation();
    m_nScaleReturnState = 0;
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;

    if (m_bKeyShift) {
        // Shift turns the drag into a twist about the view centre and a zoom.
        Rotate(dx * m_PanFactors[kTrackpadShiftRotationSpeed], 0.5f, 0.5f);
        // Zoom takes 1 as no change, so dy times the speed is what gets added to the scale.
        Zoom(1.0f + dy * m_PanFactors[kTrackpadShiftZoomSpeed]);
    } else {
        const float factor = m_PanFactors[kPanFactor];
        m_PanQueue.push_back(PanEvent{false, dx * factor, dy * factor, false});
    }
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

void CEarth::EndPan(bool keepInertia) {
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;
    // The drag steps of this frame are dropped with the drag.
    m_PanQueue.clear();
    // With the queue just emptied, this end event comes before any drag that arrives later in the
    // same frame.
    m_PanQueue.push_back(PanEvent{true, 0.0f, 0.0f, keepInertia});
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

// Queues an absolute scale, not a step. The factor works by its distance from 1: from scale 0.2,
// Zoom(1.1) queues 0.3.
void CEarth::Zoom(float factor) {
    if (IsAutoViewActive()) return;
    if (m_pOrbitCamera) m_pOrbitCamera->StopAnimation();
    m_nScaleReturnState = 0;
    // Steps within one frame build on the last queued scale, as m_fZoomScale moves only when the
    // queue is applied. A second Zoom(1.1) after 0.3 gives 0.4; from m_fZoomScale it would give
    // 0.3 again.
    const float base = m_ZoomQueue.empty() ? m_fZoomScale.load() : m_ZoomQueue.back();
    m_ZoomQueue.push_back(std::clamp(base + factor - 1.0f, -1.0f, 1.0f));
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

void CEarth::Rotate(float a, float b, float c) {
    if (m_pOrbitCamera) m_pOrbitCamera->StopAnimation();
    m_nScaleReturnState = 0;
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;
    m_RotationQueue.push_back(RotationEvent{a, b, c});
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

// Ends the pan on the camera directly, not through the queue, and only records the flight, which
// UpdatePendingLookAt starts. The scale is taken now, so zoom steps applied in between do not
// change where the flight ends.
void CEarth::EndPanAt(const Ogre::Vector3& point) {
    if (CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr)
        camera->EndPan(false);
    m_LookAtTarget = point;
    m_bPendingLookAt = true;
    m_bSceneChanging = true;
    m_bMarkerEnabled = false;
    m_fLookAtZoomScale = m_fZoomScale.load();
}

// Applies zooms first, then pans, then rotations, whatever order they arrived in across the
// queues; within each queue the order of arrival is kept.
void CEarth::ProcessInputQueues() {
    const std::vector<float> zooms = std::move(m_ZoomQueue);
    m_ZoomQueue.clear();
    // Needs no camera, so zooming still takes effect when the check below discards the other two
    // queues.
    for (float zoom : zooms) UpdateScaleDependentAlpha(zoom);

    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    if (!camera) {
        // Dropped rather than kept, or the steps would pile up and reach the next camera all at
        // once.
        m_PanQueue.clear();
        m_RotationQueue.clear();
        return;
    }
    while (!m_PanQueue.empty()) {
        const PanEvent event = m_PanQueue.front();
        m_PanQueue.pop_front();
        if (event.isEnd) {
            camera->EndPan(event.keepInertia);
        } else if (event.atScreenPoint) {
            camera->Pan(event.dx, event.dy, event.keepInertia);
        } else {
            camera->Pan(event.dx, event.dy);
        }
    }
    while (!m_RotationQueue.empty()) {
        const RotationEvent event = m_RotationQueue.front();
        m_RotationQueue.pop_front();
        camera->Rotate(event.a, event.b, event.c);
    }
}

// Does not test m_bPendingLookAt itself: the caller must, or the last target would be flown to
// again.
void CEarth::UpdatePendingLookAt() {
    if (ThemeUsesSkyCamera()) {
        // A target closer to the origin than about 1e-6 gives no usable direction; the request is
        // then dropped without a flight.
        if (m_pStarrySkyCamera && m_LookAtTarget.squaredLength() >= 1e-12f)
            m_pStarrySkyCamera->LookAtAnimated(m_LookAtTarget, 0.0f);
        m_bPendingLookAt = false;
        return;
    }
    if (m_pOrbitCamera) m_pOrbitCamera->LookAtAnimated(m_LookAtTarget, m_fLookAtZoomScale);
    // Brings the scene's scale to the one recorded with the request, the same value the flight was
    // given.
    UpdateScaleDependentAlpha(m_fLookAtZoomScale);
    m_nScaleReturnState = 0;
    m_bPendingLookAt = false;
}

void CEarth::UpdateMarker() {
    if (!m_pMarker) return;
    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    // The cast of a null camera is null too, so a missing camera and one that cannot animate both
    // end in hiding the marker.
    auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera);
    if (!m_bMarkerEnabled || !animable) {
        m_pMarker->Hide();
        return;
    }
    // In any other animation state the marker is neither shown nor hidden, only updated, so a
    // pulse begun before the arrival can run on after it.
    if (animable->GetAnimKind() == COrbitalControlledCamera::kAnimLookAt) {
        // At progress 0.8 of a 2 second flight 0.4 seconds remain, which is within the last half
        // second, so the marker may show.
        const float progress = animable->AnimationProgress();
        const float remaining = (1.0f - progress) * animable->AnimationDuration();
        if (remaining > 0.5f) {
            m_pMarker->Hide();
        } else if (!m_pMarker->IsChanging()) {
            // The pulse starts half a second before the flight arrives.
            // A target in the sky lies far away: the marker grows with it.
            const float sizeFactor =
                ThemeUsesSkyCamera() ? m_LookAtTarget.length() * m_fLumbraeMarkFactor / 3e8f : 1.0f;
            // With the sky camera a target at distance 3e8 gets exactly m_fLumbraeMarkFactor, and
            // one twice as far gets double that.
            m_pMarker->Show(m_LookAtTarget, sizeFactor, 1.0f);
            m_pMarker->SetFogEnabled(ThemeTakesFog());
        }
    }
    m_pMarker->Update();
}

// Turns held keys into the same Drag, Rotate and Zoom calls as other input, scaled by frame time
// and the transition clock's speed. Opposite keys cancel out.
void CEarth::UpdateHeldKeys(float dt) {
    const float k = m_TransitionClock.GetSpeed();
    const auto axis = [](bool plus, bool minus, float v) { return (plus ? v : 0.0f) - (minus ? v : 0.0f); };
    const bool sky = m_pCameraManager && m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky;
    const float scaleStep = dt * k * m_fKeyboardScaleSpeed;

    if (!m_bKeyShift) {
        const float v = dt * k * m_fKeyboardMoveSpeed;
        float dx = axis(m_bKeyRight, m_bKeyLeft, v);
        float dy = axis(m_bKeyDown, m_bKeyUp, v);
        if (sky && m_pStarrySkyCamera) {
            // From the ground the sky moves the other way.
            dy = -dy;
            const bool lookAtRunning = m_pStarrySkyCamera->GetAnimKind() == 4;
            // The sign flips when both conditions agree, on or off, and stays when just one of
            // them holds.
            if (lookAtRunning == m_pStarrySkyCamera->IsHorizonMode()) dx = -dx;
        }
        // Without this test, Drag would run each frame with no key down, stopping the orbit flight
        // and cancelling the scale return.
        if (dx * dx + dy * dy > kEpsilon) Drag(dx, dy);
    } else {
        float r = axis(m_bKeyRight, m_bKeyLeft, dt * k * m_fKeyboardRotationSpeed);
        if (sky) r = -r;
        if (std::fabs(r) > kEpsilon) Rotate(r, 0.5f, 0.5f);
        if (m_bKeyUp) Zoom(std::max(1.0f + scaleStep, 0.0f));
        // The floor of 0 limits one call to lowering the scale by 1: a step of 1.5 would give -0.5
        // and is raised to 0.
        if (m_bKeyDown) Zoom(std::max(1.0f - scaleStep, 0.0f));
    }
    // These keys work with or without shift. Together with shift and an arrow, both steps count,
    // since Zoom builds on the queue.
    if (m_bKeyZoomIn) Zoom(std::max(1.0f + scaleStep, 0.0f));
    if (m_bKeyZoomOut) Zoom(std::max(1.0f - scaleStep, 0.0f));
}

// Turns the sky camera if it is current, otherwise the orbit camera, even when that one is not
// current. The request is cleared in either case, also when there is no camera to turn.
void CEarth::UpdateNorthRequest() {
    if (!m_bNorthRequest) return;
    m_nScaleReturnState = 0;
    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    if (camera) camera->StopRotation();
    if (camera && m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky && m_pStarrySkyCamera) {
        m_pStarrySkyCamera->StopAnimation();
        camera->RotateToNorth(true);
    } else if (m_pOrbitCamera) {
        m_pOrbitCamera->StopAnimation();
        m_nScaleReturnState = 0;
        m_pOrbitCamera->RotateToNorth(true);
    }
    m_bNorthRequest = false;
}

// Gives press and release one shared mapping from key to flag. Null means the key has no held
// state here, and callers must check for it.
bool* CEarth::HeldKeyFlag(int key, bool drawingMode) {
    switch (static_cast<OIS::KeyCode>(key)) {
        case OIS::KC_UP: return &m_bKeyUp;
        // W draws while the drawing tool is on.
        case OIS::KC_W: return drawingMode ? nullptr : &m_bKeyUp;
        case OIS::KC_DOWN:
        case OIS::KC_S: return &m_bKeyDown;
        case OIS::KC_LEFT:
        case OIS::KC_A: return &m_bKeyLeft;
        case OIS::KC_RIGHT:
        case OIS::KC_D: return &m_bKeyRight;
        case OIS::KC_SUBTRACT:
        case OIS::KC_MINUS: return &m_bKeyZoomOut;
        case OIS::KC_ADD:
        case OIS::KC_EQUALS: return &m_bKeyZoomIn;
        case OIS::KC_LSHIFT:
        case OIS::KC_RSHIFT: return &m_bKeyShift;
        case OIS::KC_LCONTROL:
        case OIS::KC_RCONTROL: return &m_bKeyControl;
        case OIS::KC_ESCAPE: return &m_bKeyEscape;
        default: return nullptr;
    }
}

// Only records the key; the movement comes from UpdateHeldKeys, so it follows the frame time and
// not the keyboard's repeat rate.
bool CEarth::OnKeyPress(const OIS::KeyEvent& event) {
    const bool drawingMode = CurrentTuning().GetParameter("Tuning.EnableDraw", 0.0f).m_Value > 0.5f;
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
    if (bool* flag = HeldKeyFlag(event.key, drawingMode)) *flag = true;
    return true;
}

bool CEarth::OnKeyRelease(const OIS::KeyEvent& event) {
    const bool drawingMode = CurrentTuning().GetParameter("Tuning.EnableDraw", 0.0f).m_Value > 0.5f;
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
    // Escape acts on its release after a press the scene saw.
    const bool escapeWasHeld = m_bKeyEscape;
    if (bool* flag = HeldKeyFlag(event.key, drawingMode)) *flag = false;
    if (event.key == OIS::KC_PGDOWN) m_bKeyZoomOut = false;
    if (event.key == OIS::KC_PGUP) m_bKeyZoomIn = false;

    // A pending switch request or a running fade blocks a second start.
    if (event.key == OIS::KC_ESCAPE && m_bInteractiveMode && escapeWasHeld && !m_bInteractiveSwitchRequest &&
        m_pScreenFader && !m_pScreenFader->IsRunning()) {
        // Escape leaves the interactive mode behind the screen fader.
        m_bKeyEscape = false;
        m_pScreenFader->Start();
    }
    return true;
}

// A change to any key under "UI." rereads all three speeds. Size and camera keys reapply the
// current zoom scale, so what depends on it picks up the new values without a zoom.
void CEarth::OnBaseTuningChanged(const std::string& name, float /*value*/) {
    if (name.size() > 3 && BeginsWith(name, "UI.")) {
        m_fKeyboardMoveSpeed = GetParameter("UI.Keyboard.MoveSpeed", 0.0f);
        m_fKeyboardScaleSpeed = GetParameter("UI.Keyboard.ScaleSpeed", 0.0f);
        m_fKeyboardRotationSpeed = GetParameter("UI.Keyboard.RotationSpeed", 0.0f);
    } else if ((name.size() > 14 && BeginsWith(name, "Billboard.Size.")) || BeginsWith(name, "Camera.")) {
        UpdateScaleDependentAlpha(m_fZoomScale.load());
    }
}
