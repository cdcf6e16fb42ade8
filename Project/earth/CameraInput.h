// Camera input of the interactive mode: drags, wheel steps, turns and keys
// arrive between frames and are queued; the per-frame steps apply them to the
// current camera. Also the held keys, the north request, the deferred look-at
// with its marker pulse and the zoom's return to the middle.
#pragma once

#include <OgreVector.h>

#include <list>
#include <vector>

namespace OIS {
class KeyEvent;
}
class CEarth;

class CameraInput {
    friend class CEarthTestAccess;

public:
    // A drag step, or the end of a drag. A step of a mouse drag carries the
    // pointer's place (fractions of the view) that the globe follows.
    struct PanEvent {
        bool isEnd = false;
        float dx = 0.0f;
        float dy = 0.0f;
        bool keepInertia = false;
        bool atScreenPoint = false;
    };
    // The three arguments of the camera's Rotate.
    struct RotationEvent {
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
    };

    explicit CameraInput(CEarth& earth) : m_Earth(earth) {}
    CameraInput(const CameraInput&) = delete;
    CameraInput& operator=(const CameraInput&) = delete;

    // The automatic view drives the scene: camera input is refused.
    bool IsAutoViewActive() const;
    void Drag(float dx, float dy);
    void EndPan(bool keepInertia);
    // factor 1 changes nothing; steps within one frame add up.
    void Zoom(float factor);
    void Rotate(float a, float b, float c);
    // Ends a drag and flies to the point in the next frame, without the marker.
    void EndPanAt(const Ogre::Vector3& point);
    // A drag of the pointer: the globe follows the pointer's place
    // (fractions of the view); only the latest place counts within a frame.
    void DragAtScreenPoint(float px, float py);
    // The north button: the current camera turns north in the next frame.
    void RequestNorth();
    // A double click: the zoom returns to the middle unless a flight runs.
    void RequestScaleReturn();
    // Eases the zoom scale back to the middle: linearly, or timed by the
    // distance to go.
    void StartScaleReturn(bool timed);
    // The trackpad's shift speeds and the scroll speeds of the pan factor
    // follow the tuning tree.
    void LinkTrackpadSpeeds();
    // The keys the scene holds while they are down.
    bool OnKeyPress(const OIS::KeyEvent& event);
    bool OnKeyRelease(const OIS::KeyEvent& event);

    // ---- Per-frame steps ----
    void ProcessInputQueues();
    void UpdatePendingLookAt();
    // Pulses the marker as a camera flight arrives.
    void UpdateMarker();
    // Held keys become drags, turns and zoom steps.
    void UpdateHeldKeys(float dt);
    // Whether a key that moves the view is held.
    bool IsMoveKeyHeld() const {
        return m_bKeyShift || m_bKeyLeft || m_bKeyRight || m_bKeyUp || m_bKeyDown || m_bKeyZoomIn || m_bKeyZoomOut;
    }
    // A requested turn to north starts.
    void UpdateNorthRequest();
    // One frame of the scale return; at most one zoom scale change.
    void UpdateScaleReturn(float dt);

private:
    // The orbit camera's flight still has time left.
    bool IsOrbitCameraRunning() const;
    // The held-key flag a key sets; null for keys the scene does not hold.
    bool* HeldKeyFlag(int key, bool drawingMode);

    CEarth& m_Earth;
    std::vector<float> m_ZoomQueue;
    std::list<PanEvent> m_PanQueue;
    std::list<RotationEvent> m_RotationQueue;
    // The zoom scale the pending look-at frames its target for.
    float m_fLookAtZoomScale = 0.0f;
    // Held keys.
    bool m_bKeyUp = false;
    bool m_bKeyDown = false;
    bool m_bKeyLeft = false;
    bool m_bKeyRight = false;
    bool m_bKeyZoomIn = false;
    bool m_bKeyZoomOut = false;
    bool m_bKeyShift = false;
    bool m_bKeyControl = false;
    bool m_bKeyEscape = false;
};
