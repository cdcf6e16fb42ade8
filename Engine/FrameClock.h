// The process-wide frame clock that all animation measures time by, and the
// per-object animation clock that accumulates it.
#pragma once

#include <OgrePrerequisites.h>

#include <cstdint>
#include <functional>

// Animation time of the whole engine. Advanced once per rendered frame; a frame
// whose measured delta is negative or longer than one second adds nothing.
class FrameClock {
public:
    // Milliseconds of the timer behind the clock (the OGRE root's timer in the
    // program, any source in tests). Read as an unsigned 32-bit value.
    using TimerFunction = std::function<std::uint32_t()>;

    explicit FrameClock(TimerFunction timer);
    explicit FrameClock(Ogre::Timer* timer);

    // One frame step: measures the time since the last step and adds it,
    // scaled by the speed, to the animation time.
    void Step();

    // After a long blocking operation: the blocked time is not counted.
    void Resynchronise();

    // The timer's current reading in seconds.
    float ReadTimer() const;

    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetFrameDelta() const { return m_FrameDelta; }
    void SetFrameDelta(float delta) { m_FrameDelta = delta; }
    float GetLastTimerReading() const { return m_LastTimerReading; }
    void SetLastTimerReading(float reading) { m_LastTimerReading = reading; }
    float GetSpeed() const { return m_Speed; }

private:
    float m_Time = 0.0f;
    float m_FrameDelta = 0.0f;
    float m_LastTimerReading = 0.0f;
    float m_Speed = 1.0f;
    TimerFunction m_Timer;
};

// The process-wide frame clock; null until the engine starts.
FrameClock* GetFrameClock();
// Creates the process-wide frame clock when there is none; returns it.
FrameClock& CreateFrameClock(Ogre::Timer* timer);
FrameClock& CreateFrameClock(FrameClock::TimerFunction timer);
// Deletes the process-wide frame clock and clears the pointer.
void DestroyFrameClock();

// Frame-clock time accumulated since the clock was started, scaled by its own
// speed. A plain value member of its owner.
class AnimationClock {
public:
    AnimationClock();

    // Adds the frame-clock time since the last advance and returns the total.
    // A clock made before the frame clock existed starts on its first advance.
    float Advance();
    // The same for a frame-clock time read beforehand (the frame's time a
    // caller hands on).
    float AdvanceTo(float now);

    // Starts again from the given total (zero by default) at the current
    // frame-clock time.
    void Restart(float total = 0.0f);
    // The same at a frame-clock time read beforehand.
    void RestartAt(float now, float total = 0.0f);

    // Stops the clock, keeping its speed for the resume; a speed written while
    // paused is replaced by the kept one when the clock resumes.
    void Pause();
    // Goes on at the kept speed from the current frame-clock time. Nothing when
    // the clock is not paused.
    void Resume();
    bool IsPaused() const { return m_Paused; }

    float GetTotal() const { return m_Total; }
    // Places the clock at a time of its own, as after a restart at that time.
    void SetTotal(float total) { m_Total = total; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = speed; }
    bool IsStarted() const { return m_Started; }
    float GetLastTime() const { return m_LastTime; }

private:
    float m_LastTime = 0.0f;
    float m_Total = 0.0f;
    float m_Speed = 1.0f;
    float m_SavedSpeed = 1.0f;
    bool m_Started = false;
    bool m_Paused = false;
};
