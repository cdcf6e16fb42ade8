// The help panel of F1: the key bindings as lines of fading screen texts.
#include <OgreColourValue.h>
#include <OgreVector.h>

#include "Project/app/OnScreenMessages.h"
#include "Project/app/ScreensaverApp.h"

namespace {

// How long the panel may be shown before F1 shows it anew.
constexpr float kHelpDuration = 7.0f;
// Each further line appears this much later and leaves this much earlier.
constexpr float kLineDelayStep = 0.05f;
constexpr float kLineDurationStep = 0.125f;

}  // namespace

void CScreensaverApp::ShowHelp() {
    OnScreenMessages& queue = OnScreenMessages::Instance();
    const MonitorInfo& monitor = GetCurrentMonitor();
    const float size = static_cast<float>(monitor.rc.right - monitor.rc.left) * m_fHelpTextScale / 1200.0f;

    if (!m_bHelpFirstTime) {
        const float e = m_HelpClock.Advance() + m_fHelpClockShift;
        if (e <= kHelpDuration) {
            const float d = m_fHelpNextDelay, t = m_fHelpNextDuration;
            // The last line is still appearing, or the lines are already going.
            if (e <= d + queue.m_fFadeIn || e >= d + t - queue.m_fFadeOut) return;
            // Hide: every line jumps to the start of its fade-out, so the lines
            // leave one after the other, the last line first.
            const float shift = t - e + queue.m_fFadeIn + d - queue.m_fFadeOut;
            queue.MoveStartsBack(shift);
            m_fHelpClockShift += shift;
            return;
        }
    }

    m_bHelpFirstTime = false;
    const float labelX = 37.0f * GetViewportScaleX();
    const float descriptionX = labelX + 50.0f * GetViewportScaleX();
    const float step = 20.0f * GetViewportScaleY() + 2.0f;
    const Ogre::ColourValue colour(m_HelpTextColour[0], m_HelpTextColour[1], m_HelpTextColour[2], m_HelpTextColour[3]);
    float y = 100.0f * GetViewportScaleY();
    float delay = 0.0f, duration = kHelpDuration;
    for (const KeyBinding& binding : m_KeyBindings) {
        if (binding.label.empty() || binding.description.empty()) continue;
        queue.Add(binding.label, Ogre::Vector2(labelX, y), colour, size, delay, duration);
        queue.Add(binding.description, Ogre::Vector2(descriptionX, y), colour, size, delay, duration);
        y += step;
        delay += kLineDelayStep;
        duration -= kLineDurationStep;
    }
    m_fHelpNextDelay = delay;
    m_fHelpNextDuration = duration;
    m_HelpClock.Restart();
    m_fHelpClockShift = 0.0f;
}
