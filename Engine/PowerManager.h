// The registry of the scene's animated objects and the running flag and speed
// factor that the Earth scene reads for its animations.
#pragma once

#include "Engine/FrameClock.h"

#include <vector>

class TuningControl;

// An animated object known to the power manager.
class CPowerManagerObject {
public:
    virtual ~CPowerManagerObject() = default;
    // True while the object changes this frame.
    virtual bool IsChanging() = 0;
    // A second yes/no query about the object's state.
    virtual bool GetSecondaryState() = 0;
};

class CPowerManager {
public:
    CPowerManager() = default;

    // Declares "PowerManager.WaitTime" and "PowerManager.DecelerationSpeed"
    // with the current values as defaults and links them to this record, which
    // takes the tree's values at once. Called once, when the manager is made.
    void LinkParameters(TuningControl& tuning);

    // Appends the object; registering twice leaves two entries.
    void Register(CPowerManagerObject* object);
    // Removes every entry of the object.
    void Unregister(CPowerManagerObject* object);
    const std::vector<CPowerManagerObject*>& GetObjects() const { return m_Objects; }

    AnimationClock& GetClock() { return m_Clock; }
    bool IsCameraMoving() const { return m_CameraMoving; }
    void SetCameraMoving(bool moving) { m_CameraMoving = moving; }
    bool IsRunning() const { return m_Running; }
    void SetRunning(bool running) { m_Running = running; }
    float GetSpeedFactor() const { return m_SpeedFactor; }

    float GetWaitTime() const { return m_WaitTime; }
    void SetWaitTime(float seconds) { m_WaitTime = seconds; }
    float GetDecelerationSpeed() const { return m_DecelerationSpeed; }
    void SetDecelerationSpeed(float speed) { m_DecelerationSpeed = speed; }

private:
    AnimationClock m_Clock;
    std::vector<CPowerManagerObject*> m_Objects;
    bool m_CameraMoving = false;
    bool m_Running = true;
    float m_SpeedFactor = 1.0f;
    float m_WaitTime = 300.0f;
    float m_DecelerationSpeed = 0.2f;
};

// The process-wide power manager; null until the scene creates it.
CPowerManager* GetPowerManager();
// Creates the process-wide power manager when there is none; returns it.
CPowerManager& CreatePowerManager();
