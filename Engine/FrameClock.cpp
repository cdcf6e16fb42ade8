/*
 * Turns timer readings into animation time in two stages. FrameClock::Step adds the difference
 * between successive readings to a shared time, and each AnimationClock adds differences of that
 * shared time to a total of its own. Both work from a remembered last reading, so whatever
 * restarts or resumes a clock must also renew that reading, or the gap would be counted.
 */
#include "Engine/FrameClock.h"

#include <OgreTimer.h>

#include <memory>

namespace {

std::unique_ptr<FrameClock>& FrameClockInstance() {
    static std::unique_ptr<FrameClock> instance;
    return instance;
}

}  // namespace

FrameClock::FrameClock(TimerFunction timer) : m_Timer(std::move(timer)) {
    // Reading the timer here keeps the time before the clock's creation out of the first step.
    m_LastTimerReading = ReadTimer();
}

FrameClock::FrameClock(Ogre::Timer* timer)
    : FrameClock(TimerFunction([timer]() { return timer ? static_cast<std::uint32_t>(timer->getMilliseconds()) : 0u; })) {}

float FrameClock::ReadTimer() const {
    const std::uint32_t milliseconds = m_Timer ? m_Timer() : 0u;
    return static_cast<float>(static_cast<double>(milliseconds)) * 0.001f;
}

void FrameClock::Step() {
    const float previous = m_LastTimerReading;
    const float now = ReadTimer();
    m_LastTimerReading = now;
    // At speed 1, readings of 10.0 and 10.5 give a delta of 0.5; 10.0 and 12.5 give 2.5, which the
    // check below takes back. The limit applies to the scaled delta.
    m_FrameDelta = (now - previous) * m_Speed;
    m_Time += m_FrameDelta;
    if (m_FrameDelta < 0.0f || m_FrameDelta > 1.0f) {
        // A step backwards or a stall: measure the next frame from here and
        // leave the animation time where it was.
        m_LastTimerReading = ReadTimer();
        m_Time -= m_FrameDelta;
        m_FrameDelta = 0.0f;
    }
}

void FrameClock::Resynchronise() {
    m_FrameDelta = 0.0f;
    m_LastTimerReading = ReadTimer();
}

FrameClock* GetFrameClock() { return FrameClockInstance().get(); }

FrameClock& CreateFrameClock(Ogre::Timer* timer) {
    auto& instance = FrameClockInstance();
    if (!instance) instance = std::make_unique<FrameClock>(timer);
    return *instance;
}

FrameClock& CreateFrameClock(FrameClock::TimerFunction timer) {
    auto& instance = FrameClockInstance();
    if (!instance) instance = std::make_unique<FrameClock>(std::move(timer));
    return *instance;
}

void DestroyFrameClock() { FrameClockInstance().reset(); }

AnimationClock::AnimationClock() {
    if (const FrameClock* clock = GetFrameClock()) {
        m_LastTime = clock->GetTime();
        m_Started = true;
    }
}

float AnimationClock::Advance() {
    const FrameClock* clock = GetFrameClock();
    return clock ? AdvanceTo(clock->GetTime()) : m_Total;
}

float AnimationClock::AdvanceTo(float now) {
    // Taking now as the last time makes the first difference zero, so frame time from before the
    // start is not added.
    if (!m_Started) {
        m_LastTime = now;
        m_Started = true;
    }
    // The whole interval since the last advance is scaled by the present speed, even if the speed
    // was changed midway.
    m_Total += (now - m_LastTime) * m_Speed;
    m_LastTime = now;
    return m_Total;
}

void AnimationClock::Restart(float total) {
    m_Total = total;
    if (const FrameClock* clock = GetFrameClock()) {
        m_LastTime = clock->GetTime();
        m_Started = true;
    } else {
        // With no frame clock there is no time to start from, so the next advance supplies it.
        m_Started = false;
    }
}

void AnimationClock::RestartAt(float now, float total) {
    m_Total = total;
    m_LastTime = now;
    m_Started = true;
}

void AnimationClock::Pause() {
    // A second pause would save the zero speed over the kept one, and the clock would stay stopped
    // after resuming.
    if (m_Paused) return;
    m_SavedSpeed = m_Speed;
    m_Speed = 0.0f;
    m_Paused = true;
}

void AnimationClock::Resume() {
    if (!m_Paused) return;
    m_Speed = m_SavedSpeed;
    m_Paused = false;
    if (const FrameClock* clock = GetFrameClock()) {
        // Skips the paused span even when nobody advanced the clock during it.
        m_LastTime = clock->GetTime();
        m_Started = true;
    }
}
