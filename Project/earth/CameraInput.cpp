// Camera input of the interactive mode: drags, wheel steps, turns and keys
// arrive between frames and are queued; the per-frame update applies them to
// the current camera. Also the deferred look-at, the marker step and the
// zoom's return to the middle.
#include "Project/earth/CameraInput.h"

#include "Project/earth/Earth.h"

#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/camera/StarrySkyCamera.h"
#include "Project/earth/EarthMark.h"
#include "Project/earth/Fader.h"

#include <OISKeyboard.h>
#include <OgreMath.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Two uses: a threshold below which held keys count as no input, and a guard before a division by
// a near-zero duration.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

}  // namespace

// The answer comes from the type of the current camera. Without a camera manager it is false, so
// drags, turns and zooms are still queued, and ProcessInputQueues then drops the drags and turns.
bool CameraInput::IsAutoViewActive() const {
    if (!m_Earth.m_pCameraManager) return false;
    const EarthCameraType type = m_Earth.m_pCameraManager->GetCurrentType();
    // While the screen fades for the switch of the interactive mode, the orbit
    // camera is on its way out.
    if (m_Earth.m_pScreenFader && m_Earth.m_pScreenFader->IsRunning()) return type == EarthCameraType::Orbital;
    // A theme with the sky camera has its own automatic view type, so the type to compare with
    // depends on the theme.
    return type == (m_Earth.ThemeUsesSkyCamera() ? EarthCameraType::StarrySkyAutoView : EarthCameraType::AutoView);
}

bool CameraInput::IsOrbitCameraRunning() const { return m_Earth.m_pOrbitCamera && m_Earth.m_pOrbitCamera->IsAnimationUnderway(); }

// The flight is stopped before the check on purpose: a flight that yields to StopAnimation does
// not block the drag, and only one still underway after it does. The zoom's return is cancelled as
// well, or it would work against the user's hand.
void CameraInput::Drag(float dx, float dy) {
    if (m_Earth.m_pOrbitCamera) m_Earth.m_pOrbitCamera->StopAnimation();
    m_Earth.m_nScaleReturnState = 0;
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;

    if (m_bKeyShift) {
        // Shift turns the drag into a twist about the view centre and a zoom.
        Rotate(dx * m_Earth.m_PanFactors[CEarth::kTrackpadShiftRotationSpeed], 0.5f, 0.5f);
        // 1 is the neutral factor, so dy is added to it. With dy 0.1 and a speed of 2 the factor
        // is 1.2, which raises the zoom scale by 0.2.
        Zoom(1.0f + dy * m_Earth.m_PanFactors[CEarth::kTrackpadShiftZoomSpeed]);
    } else {
        // The factor is read when the step is queued, so a later change of the pan factor does not
        // rescale steps that already wait.
        const float factor = m_Earth.m_PanFactors[CEarth::kPanFactor];
        m_PanQueue.push_back(PanEvent{false, dx * factor, dy * factor, false});
    }
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

// Unlike Drag, this does not stop a running orbit flight but gives way to it.
void CameraInput::EndPan(bool keepInertia) {
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;
    // The drag steps of this frame are dropped with the drag.
    m_PanQueue.clear();
    // The end marker is now the sole entry, so the camera gets its EndPan with no late Pan before
    // it.
    m_PanQueue.push_back(PanEvent{true, 0.0f, 0.0f, keepInertia});
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

// The automatic view is checked first here, so a refused zoom leaves both the animation and the
// zoom's return untouched.
void CameraInput::Zoom(float factor) {
    if (IsAutoViewActive()) return;
    if (m_Earth.m_pOrbitCamera) m_Earth.m_pOrbitCamera->StopAnimation();
    m_Earth.m_nScaleReturnState = 0;
    // The queue holds absolute scales, not steps, so a new step builds on the last queued one.
    // From a scale of 0.2, two calls with 1.1 queue 0.3 and then 0.4; starting from m_fZoomScale
    // both times would lose the first.
    const float base = m_ZoomQueue.empty() ? m_Earth.m_fZoomScale.load() : m_ZoomQueue.back();
    // Each entry is clamped by itself, so overshoot is not remembered: from 0.95, a factor of 1.1
    // gives 1, and a following 0.9 leads to 0.9, not 0.95.
    m_ZoomQueue.push_back(std::clamp(base + factor - 1.0f, -1.0f, 1.0f));
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

// Also reached from Drag and UpdateHeldKeys while shift is held, with 0.5 for b and c.
void CameraInput::Rotate(float a, float b, float c) {
    if (m_Earth.m_pOrbitCamera) m_Earth.m_pOrbitCamera->StopAnimation();
    m_Earth.m_nScaleReturnState = 0;
    if (IsOrbitCameraRunning() || IsAutoViewActive()) return;
    m_RotationQueue.push_back(RotationEvent{a, b, c});
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

// The camera's drag ends here at once, past the queue, while the flight itself waits for
// UpdatePendingLookAt.
void CameraInput::EndPanAt(const Ogre::Vector3& point) {
    if (CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr)
        camera->EndPan(false);
    m_Earth.m_LookAtTarget = point;
    m_Earth.m_bPendingLookAt = true;
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bMarkerEnabled = false;
    // The scale is captured now. Steps still in m_ZoomQueue are not part of it, and
    // UpdatePendingLookAt sets the zoom back to this value when the flight starts.
    m_fLookAtZoomScale = m_Earth.m_fZoomScale.load();
}

// Zooms are applied first, then drags, then turns. Order is kept within each kind, but not between
// kinds that arrived in the same frame.
void CameraInput::ProcessInputQueues() {
    // The queue is moved into a local, so a zoom queued while these are applied waits for the next
    // call. A moved-from vector has no guaranteed content, hence the clear that follows.
    const std::vector<float> zooms = std::move(m_ZoomQueue);
    m_ZoomQueue.clear();
    // The entries are absolute, so the last one decides the final scale.
    for (float zoom : zooms) m_Earth.UpdateScaleDependentAlpha(zoom);

    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    // Zooming needs no camera, but drags and turns do. They are discarded rather than kept, or
    // they would all hit the next camera at once.
    if (!camera) {
        m_PanQueue.clear();
        m_RotationQueue.clear();
        return;
    }
    while (!m_PanQueue.empty()) {
        const PanEvent event = m_PanQueue.front();
        // The entry is copied and removed before the camera is called, so the loop moves on
        // whatever that call does to the queue.
        m_PanQueue.pop_front();
        if (event.isEnd) {
            camera->EndPan(event.keepInertia);
        } else if (event.atScreenPoint) {
            // Here dx and dy are a place in the view, not a distance, and were never multiplied by
            // the pan factor.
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

void CameraInput::UpdatePendingLookAt() {
    if (m_Earth.ThemeUsesSkyCamera()) {
        // A target at the origin gives no direction to look in. The limit on the squared length
        // corresponds to a length of 1e-6.
        if (m_Earth.m_pStarrySkyCamera && m_Earth.m_LookAtTarget.squaredLength() >= 1e-12f)
            m_Earth.m_pStarrySkyCamera->LookAtAnimated(m_Earth.m_LookAtTarget, 0.0f);
        // The request is used up even if no flight was started, so it is not tried again each
        // frame.
        m_Earth.m_bPendingLookAt = false;
        return;
    }
    if (m_Earth.m_pOrbitCamera) m_Earth.m_pOrbitCamera->LookAtAnimated(m_Earth.m_LookAtTarget, m_fLookAtZoomScale);
    // The zoom takes the scale the flight was framed for, and a return to the middle is cancelled
    // below, since it would pull the zoom away from that framing.
    m_Earth.UpdateScaleDependentAlpha(m_fLookAtZoomScale);
    m_Earth.m_nScaleReturnState = 0;
    m_Earth.m_bPendingLookAt = false;
}

void CameraInput::UpdateMarker() {
    if (!m_Earth.m_pMarker) return;
    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    // The cast yields null for a missing camera as well as for one without animations, so both
    // cases end in hiding the marker.
    auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera);
    if (!m_Earth.m_bMarkerEnabled || !animable) {
        m_Earth.m_pMarker->Hide();
        return;
    }
    if (animable->GetAnimKind() == COrbitalControlledCamera::kAnimLookAt) {
        const float progress = animable->AnimationProgress();
        // The time left in the flight: at progress 0.7 of 2 seconds it is 0.6, still hidden; at
        // 0.8 it is 0.4 and the pulse may start.
        const float remaining = (1.0f - progress) * animable->AnimationDuration();
        if (remaining > 0.5f) {
            m_Earth.m_pMarker->Hide();
        } else if (!m_Earth.m_pMarker->IsChanging()) {
            // The pulse starts half a second before the flight arrives.
            // A target in the sky lies far away: the marker grows with it.
            const float sizeFactor =
                m_Earth.ThemeUsesSkyCamera() ? m_Earth.m_LookAtTarget.length() * m_Earth.m_fLumbraeMarkFactor / 3e8f : 1.0f;
            // Guarded by IsChanging, or the pulse would start over in each frame of the last half
            // second. Under the sky camera a target at 6e8 with a mark factor of 1 gets size 2;
            // elsewhere the size is 1.
            m_Earth.m_pMarker->Show(m_Earth.m_LookAtTarget, sizeFactor, 1.0f);
            m_Earth.m_pMarker->SetFogEnabled(m_Earth.ThemeTakesFog());
        }
    }
    // Runs without a look-at flight too, so a pulse that has begun goes on after the arrival.
    m_Earth.m_pMarker->Update();
}

// The steps scale with the frame time and the transition clock's speed, so movement does not
// depend on the frame rate. They go through Drag, Rotate and Zoom and obey the same refusals as
// other input.
void CameraInput::UpdateHeldKeys(float dt) {
    const float k = m_Earth.m_TransitionClock.GetSpeed();
    // Opposite keys held together cancel out to zero.
    const auto axis = [](bool plus, bool minus, float v) { return (plus ? v : 0.0f) - (minus ? v : 0.0f); };
    const bool sky = m_Earth.m_pCameraManager && m_Earth.m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky;
    const float scaleStep = dt * k * m_Earth.m_fKeyboardScaleSpeed;

    // Shift is handled here instead of in Drag, because Drag would turn the arrows into a twist
    // and zoom with the trackpad's speeds.
    if (!m_bKeyShift) {
        const float v = dt * k * m_Earth.m_fKeyboardMoveSpeed;
        float dx = axis(m_bKeyRight, m_bKeyLeft, v);
        float dy = axis(m_bKeyDown, m_bKeyUp, v);
        if (sky && m_Earth.m_pStarrySkyCamera) {
            // From the ground the sky moves the other way.
            dy = -dy;
            const bool lookAtRunning = m_Earth.m_pStarrySkyCamera->GetAnimKind() == 4;
            // The sideways direction flips when both conditions hold or neither does: a look-at in
            // horizon mode, or no look-at outside it.
            if (lookAtRunning == m_Earth.m_pStarrySkyCamera->IsHorizonMode()) dx = -dx;
        }
        // With no key down Drag must not be called, even with zeros: it would stop the orbit
        // flight and cancel the zoom's return in every frame. The test is on the squared length,
        // so steps shorter than about 0.00035 are dropped.
        if (dx * dx + dy * dy > kEpsilon) Drag(dx, dy);
    } else {
        float r = axis(m_bKeyRight, m_bKeyLeft, dt * k * m_Earth.m_fKeyboardRotationSpeed);
        if (sky) r = -r;
        if (std::fabs(r) > kEpsilon) Rotate(r, 0.5f, 0.5f);
        // A long frame can make the step larger than 1; the floor keeps the factor from going
        // negative.
        if (m_bKeyUp) Zoom(std::max(1.0f + scaleStep, 0.0f));
        if (m_bKeyDown) Zoom(std::max(1.0f - scaleStep, 0.0f));
    }
    // These keys work with or without shift, and add to the shifted up and down keys through the
    // zoom queue.
    if (m_bKeyZoomIn) Zoom(std::max(1.0f + scaleStep, 0.0f));
    if (m_bKeyZoomOut) Zoom(std::max(1.0f - scaleStep, 0.0f));
}

void CameraInput::UpdateNorthRequest() {
    if (!m_Earth.m_bNorthRequest) return;
    m_Earth.m_nScaleReturnState = 0;
    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    // An ongoing rotation is stopped first, so that it does not compete with the turn to north.
    if (camera) camera->StopRotation();
    // Only a current sky camera turns itself; in any other case the orbit camera gets the turn, if
    // it exists.
    if (camera && m_Earth.m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky && m_Earth.m_pStarrySkyCamera) {
        m_Earth.m_pStarrySkyCamera->StopAnimation();
        camera->RotateToNorth(true);
    } else if (m_Earth.m_pOrbitCamera) {
        m_Earth.m_pOrbitCamera->StopAnimation();
        m_Earth.m_nScaleReturnState = 0;
        m_Earth.m_pOrbitCamera->RotateToNorth(true);
    }
    m_Earth.m_bNorthRequest = false;
}

// Press and release share this one mapping, so a key clears the same flag it set. The key comes as
// an int because the header only forward-declares the OIS event.
bool* CameraInput::HeldKeyFlag(int key, bool drawingMode) {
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

// Nothing moves here: the flag is only set, and UpdateHeldKeys turns it into movement for as long
// as it stays set.
bool CameraInput::OnKeyPress(const OIS::KeyEvent& event) {
    const bool drawingMode = m_Earth.CurrentTuning().GetParameter("Tuning.EnableDraw", 0.0f).m_Value > 0.5f;
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
    if (bool* flag = HeldKeyFlag(event.key, drawingMode)) *flag = true;
    return true;
}

bool CameraInput::OnKeyRelease(const OIS::KeyEvent& event) {
    const bool drawingMode = m_Earth.CurrentTuning().GetParameter("Tuning.EnableDraw", 0.0f).m_Value > 0.5f;
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
    // Escape acts on its release after a press the scene saw.
    const bool escapeWasHeld = m_bKeyEscape;
    // This clears m_bKeyEscape too, which is why its old value was copied beforehand.
    if (bool* flag = HeldKeyFlag(event.key, drawingMode)) *flag = false;
    if (event.key == OIS::KC_PGDOWN) m_bKeyZoomOut = false;
    if (event.key == OIS::KC_PGUP) m_bKeyZoomIn = false;

    // A fade that already runs or a switch already requested is not started a second time.
    if (event.key == OIS::KC_ESCAPE && m_Earth.m_bInteractiveMode && escapeWasHeld && !m_Earth.m_bInteractiveSwitchRequest &&
        m_Earth.m_pScreenFader && !m_Earth.m_pScreenFader->IsRunning()) {
        // Escape leaves the interactive mode behind the screen fader.
        m_bKeyEscape = false;
        // Only the fade starts here. While it runs, IsAutoViewActive refuses input for the orbit
        // camera.
        m_Earth.m_pScreenFader->Start();
    }
    return true;
}

void CameraInput::DragAtScreenPoint(float px, float py) {
    if (m_Earth.m_pOrbitCamera) m_Earth.m_pOrbitCamera->StopAnimation();
    m_Earth.m_nScaleReturnState = 0;
    if ((m_Earth.m_pOrbitCamera && m_Earth.m_pOrbitCamera->IsAnimationUnderway()) || IsAutoViewActive()) return;
    PanEvent event;
    event.dx = px;
    event.dy = py;
    event.keepInertia = true;
    event.atScreenPoint = true;
    // Only the latest place of the pointer counts within a frame.
    if (!m_PanQueue.empty() && !m_PanQueue.back().isEnd && m_PanQueue.back().atScreenPoint) m_PanQueue.pop_back();
    // A waiting place is replaced only if it is the last entry, so an end of drag or an ordinary
    // step in between keeps its turn.
    m_PanQueue.push_back(event);
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

void CameraInput::RequestNorth() {
    m_Earth.m_bNorthRequest = true;
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

void CameraInput::RequestScaleReturn() {
    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera);
    if (animable && animable->IsAnimationUnderway()) return;
    // A return already underway, linear or timed, goes on unchanged.
    if (m_Earth.m_nScaleReturnState == 0) m_Earth.m_nScaleReturnState = 1;
    m_Earth.m_bSceneChanging = true;
}

void CameraInput::StartScaleReturn(bool timed) {
    // A running flight keeps its own zoom.
    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    if (auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera); animable && animable->GetAnimKind() != 0) return;

    if (timed) {
        // Start time and start scale are stored together, because UpdateScaleReturn computes each
        // timed frame from them and not from the previous frame.
        m_Earth.m_fScaleReturnStartTime = m_Earth.m_TransitionClock.Advance();
        m_Earth.m_fScaleReturnStart = m_Earth.m_fZoomScale.load();
        // A timed request replaces a linear return that is running, while a linear request below
        // leaves any running return alone.
        m_Earth.m_nScaleReturnState = 2;
    } else if (m_Earth.m_nScaleReturnState == 0) {
        m_Earth.m_nScaleReturnState = 1;
    }
    m_Earth.m_bSceneChanging = true;
}

void CameraInput::UpdateScaleReturn(float dt) {
    if (m_Earth.m_nScaleReturnState == 1) {
        // Linear: the same distance every second until the middle is reached.
        const float current = m_Earth.m_fZoomScale.load();
        const float step = m_Earth.m_TransitionClock.GetSpeed() * dt * m_Earth.m_fScaleReturnRate;
        // The last step lands exactly on 0. Otherwise a scale of 0.05 with a step of 0.1 would
        // swing from side to side around the middle.
        if (step >= std::fabs(current)) {
            m_Earth.UpdateScaleDependentAlpha(0.0f);
            m_Earth.m_nScaleReturnState = 0;
        } else {
            // The step takes the sign of the scale, so both sides move toward 0: from -0.3 with a
            // step of 0.1 the result is -0.2.
            m_Earth.UpdateScaleDependentAlpha(current - std::copysign(step, current));
        }
    } else if (m_Earth.m_nScaleReturnState == 2) {
        // Timed: eased, and as long as the linear return would take. A return
        // from the middle itself has nowhere to go and ends at once.
        const float duration = std::fabs(m_Earth.m_fScaleReturnStart) / m_Earth.m_fScaleReturnRate;
        const float elapsed = m_Earth.m_TransitionClock.Advance() - m_Earth.m_fScaleReturnStartTime;
        const float progress = duration < kEpsilon ? 1.0f : elapsed / duration;
        // Written as a negation so that a NaN progress also ends the return instead of feeding NaN
        // into the zoom.
        if (!(progress < 1.0f)) {
            m_Earth.UpdateScaleDependentAlpha(0.0f);
            m_Earth.m_nScaleReturnState = 0;
        } else {
            // Half a sine wave maps progress 0, 0.5 and 1 to 0, 0.5 and 1, slow at both ends. At
            // progress 0.25 it gives about 0.146, so a start of 0.8 has come down to about 0.68.
            const float eased = (std::sin(progress * Ogre::Math::PI - Ogre::Math::HALF_PI) + 1.0f) * 0.5f;
            m_Earth.UpdateScaleDependentAlpha((1.0f - eased) * m_Earth.m_fScaleReturnStart);
        }
    }
}

void CameraInput::LinkTrackpadSpeeds() {
    // The links keep this object's address, so it must stay in place for as long as they can be
    // called.
    m_Earth.AddParameterLink("UI.TrackpadShiftZoomSpeed",
                     [this](float speed) { m_Earth.m_PanFactors[CEarth::kTrackpadShiftZoomSpeed] = speed; });
    m_Earth.AddParameterLink("UI.TrackpadShiftRotationSpeed",
                     [this](float speed) { m_Earth.m_PanFactors[CEarth::kTrackpadShiftRotationSpeed] = speed; });

    // A scroll speed changes the pan factor of the current zoom at once.
    const auto linkScrollSpeed = [this](const std::string& name, float* slot) {
        // The slot pointer is copied into the link, which is called after this function has
        // returned.
        m_Earth.AddParameterLink(name, [this, slot](float speed) {
            *slot = speed;
            // Applying the unchanged scale again is what makes the new speed take effect without
            // waiting for the next zoom.
            m_Earth.UpdateScaleDependentAlpha(m_Earth.m_fZoomScale.load());
        });
    };
    // The order must match the speed arrays: index 0 is Min, 1 is Mid and 2 is Max.
    const char* const stops[] = {"Min", "Mid", "Max"};
    for (int i = 0; i < 3; ++i) linkScrollSpeed(std::string("UI.TrackpadScrollSpeed.") + stops[i], &m_Earth.m_TrackpadScrollSpeeds[i]);
    for (int i = 0; i < 3; ++i)
        linkScrollSpeed(std::string("UI.TrackpadScrollSpeedLumbrae.") + stops[i], &m_Earth.m_TrackpadScrollSpeedsLumbrae[i]);
}

bool CEarth::OnKeyPress(const OIS::KeyEvent& event) { return m_CameraInput.OnKeyPress(event); }

bool CEarth::OnKeyRelease(const OIS::KeyEvent& event) { return m_CameraInput.OnKeyRelease(event); }
