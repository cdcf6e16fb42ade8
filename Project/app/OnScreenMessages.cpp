/*
 * Keeps timed texts in a list and turns them into draw calls each frame. Add stamps a text with a
 * start on the queue's clock, and Update advances the same clock, drops what has expired and draws
 * the rest with a strength from FadeAt.
 */
#include "Project/app/OnScreenMessages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "Engine/Fade.h"
#include "Engine/TextureText.h"

OnScreenMessages& OnScreenMessages::Instance() {
    // The constructor is private, so std::make_unique could not call it.
    static std::unique_ptr<OnScreenMessages> instance(new OnScreenMessages());
    return *instance;
}

void OnScreenMessages::Add(const std::wstring& text, const Ogre::Vector2& position, const Ogre::ColourValue& colour,
                           float size, float delay, float duration) {
    const float elapsed = Advance();
    Message message;
    message.text = text;
    // Added at 10 s with delay 2 and duration 3, a text starts at 12 and ends at 15.
    message.start = elapsed + delay;
    message.duration = duration;
    message.x = position.x;
    message.y = position.y;
    message.colour[0] = colour.r;
    message.colour[1] = colour.g;
    message.colour[2] = colour.b;
    message.colour[3] = colour.a;
    message.size = size;
    m_Messages.push_back(message);
}

void OnScreenMessages::MoveStartsBack(float seconds) {
    // An earlier start makes a text older, so it both appears and ends sooner.
    for (Message& message : m_Messages) message.start -= seconds;
}

float OnScreenMessages::FadeAt(float age, float duration) const {
    // Shown at full strength between its fade in and its fade out.
    Fade fade;
    // The fade is rebuilt from the age on every call, so no state is kept between frames. With
    // duration 3 and fade-out 0.25, age 2.875 is 0.125 s into the fade out. A text too short for
    // both fades finishes its fade in first.
    if (age < m_fFadeIn) {
        fade.SetAlpha(0.0f);
        fade.Start(true, 0.0f);
        fade.Advance(age, m_fFadeIn);
    } else if (age > duration - m_fFadeOut) {
        // Timed from the start of the fade out.
        fade.Start(false, 0.0f);
        fade.Advance(age - (duration - m_fFadeOut), m_fFadeOut);
    }
    return fade.GetAlpha();
}

void OnScreenMessages::Update(TextureText& text) {
    const float elapsed = Advance();
    // A text still waiting for its delay has a negative age and stays queued.
    m_Messages.remove_if([elapsed](const Message& m) { return m.duration < elapsed - m.start; });

    for (Message& message : m_Messages) {
        const float age = elapsed - message.start;
        if (!(age > 0.0f && age < message.duration)) continue;
        const float alpha = message.colour[3] * FadeAt(age, message.duration);
        message.lastAlpha = static_cast<std::uint8_t>(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
        // An invisible text costs no characters.
        if (std::fabs(alpha) < std::numeric_limits<float>::epsilon()) continue;
        text.AddText(message.x, message.y, message.text, Ogre::ColourValue(0.0f, 0.0f, 0.0f, alpha), message.size);
        // The given position is the shadow's; the text sits up to the offset away, so 100, 50 puts
        // it at 99.2, 49.1 by default.
        text.AddText(message.x - m_ShadowOffset.x, message.y - m_ShadowOffset.y, message.text,
                     Ogre::ColourValue(message.colour[0], message.colour[1], message.colour[2], alpha), message.size);
    }
}
