/*
 * Moves a running fade's alpha by the share of its duration gone by.
 */
#include "Engine/Fade.h"

#include <algorithm>

bool Fade::Advance(float now, float duration, float doneEpsilon) {
    if (!IsRunning()) return false;
    const float t = duration > 0.0f ? std::clamp((now - m_fStart) / duration, 0.0f, 1.0f) : 1.0f;
    // Turned to fade out at alpha 0.4, it holds 0.4 until t passes 0.6.
    m_fAlpha = m_bIn ? std::max(m_fAlpha, t) : std::min(m_fAlpha, 1.0f - t);
    if (1.0f - t > doneEpsilon) return false;
    Stop();
    return true;
}
