// A fade between shown and hidden: an alpha that moves toward 1 (in) or 0
// (out) over a duration of clock time, never against its direction, so a
// fade turned round part way goes on from the alpha it has reached.
#pragma once

class Fade {
public:
    // Starts a fade toward shown (in) or hidden at the clock time now.
    void Start(bool in, float now) {
        m_fStart = now;
        m_bIn = in;
    }
    // Ends any fade: it is no longer running.
    void Stop() { m_fStart = -1.0f; }
    // Places the alpha, as a change without a fade does.
    void SetAlpha(float alpha) { m_fAlpha = alpha; }

    // Moves the alpha to the clock time now; the fade has ended when the part
    // of its duration gone by is within doneEpsilon of the whole, and then
    // it stops. A duration of zero or less ends it at once. True when it has
    // ended with this call. Nothing when no fade runs.
    bool Advance(float now, float duration, float doneEpsilon = 0.0f);

    bool IsRunning() const { return m_fStart >= 0.0f; }
    // The direction of the running or last fade.
    bool IsFadingIn() const { return m_bIn; }
    float GetAlpha() const { return m_fAlpha; }
    // The clock time the running fade started at; negative while none runs.
    float GetStart() const { return m_fStart; }

private:
    float m_fStart = -1.0f;
    bool m_bIn = false;
    float m_fAlpha = 1.0f;
};
