// The queue of timed screen texts: each text fades in, stays and fades out
// on its own clock, drawn with a black shadow into a TextureText every frame.
#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>
#include <list>
#include <string>

#include "Engine/FrameClock.h"

class TextureText;

class OnScreenMessages {
public:
    struct Message {
        std::wstring text;
        float start = 0.0f;     // queue seconds
        float duration = 0.0f;  // seconds
        float x = 0.0f, y = 0.0f;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float size = 1.0f;
        std::uint8_t lastAlpha = 0;
    };

    // The process-wide queue, made on first use.
    static OnScreenMessages& Instance();

    // Queues a text that starts after delay seconds and lasts duration seconds.
    void Add(const std::wstring& text, const Ogre::Vector2& position, const Ogre::ColourValue& colour, float size,
             float delay, float duration);
    // Drops the texts that have run out and adds the visible ones to the text
    // object: first the shadow in black, then the text itself.
    void Update(TextureText& text);

    // Advances the queue's clock; returns its seconds.
    float Advance() { return m_Clock.Advance(); }
    std::list<Message>& GetMessages() { return m_Messages; }
    // Moves every text's start back by seconds.
    void MoveStartsBack(float seconds);
    void Clear() { m_Messages.clear(); }

    float m_fFadeIn = 0.25f;
    float m_fFadeOut = 0.25f;
    Ogre::Vector2 m_ShadowOffset{0.8f, 0.9f};

private:
    OnScreenMessages() = default;

    // A text's alpha factor at its age: rising over the fade-in time, falling
    // over the fade-out time before its end.
    float FadeAt(float age, float duration) const;

    AnimationClock m_Clock;
    std::list<Message> m_Messages;
};
