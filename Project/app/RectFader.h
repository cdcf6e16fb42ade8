// The start-up screen fader: a full-screen black rectangle over the first
// picture whose opacity follows the frame clock, then hides itself for good.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>

#include <cstdint>

#include "Engine/Fade.h"
#include "Engine/FrameClock.h"

namespace Ogre {
class Rectangle2D;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class RectFader {
public:
    // Above the scene and its screen texts.
    static constexpr std::uint8_t kRenderQueue = 105;

    RectFader(Ogre::SceneManager* sceneManager, float fadeInTime, float fadeOutTime,
              const Ogre::ColourValue& colour = Ogre::ColourValue::Black);
    // Takes the rectangle, its node and its material out of the scene.
    ~RectFader();
    RectFader(const RectFader&) = delete;
    RectFader& operator=(const RectFader&) = delete;

    // Creates the rectangle, its material clone of "SimpleColored" and its
    // node; nothing when the node exists.
    void Build();
    // Starts the fade from the current frame-clock time, the node shown.
    void Restart();
    // Alpha into the colour and the material's "color" constant, where the
    // material has one.
    void SetAlpha(float alpha);
    // Once a frame: rises over the fade-in time, falls over the fade-out
    // time, then hides the node.
    void Update();

    // The opacity at t seconds after the start; negative once the fade is over.
    static float AlphaAt(float t, float fadeIn, float fadeOut);

    // The opacity last drawn.
    float GetAlpha() const { return m_Colour.a; }
    // The rectangle is in the picture: built, and its fade not over.
    bool IsShown() const;
    // The material clone; null before Build or without "SimpleColored".
    const Ogre::MaterialPtr& GetMaterial() const { return m_Material; }

private:
    // Moves the fade to t seconds after its start: in over the fade-in time,
    // then out over the fade-out time. False once it is over.
    static bool AdvanceFade(Fade& fade, float t, float fadeIn, float fadeOut);
    // The drawn opacity of the fade's alpha: slow at both ends.
    static float Eased(float alpha);
    // The fade from its start: toward shown over the fade-in time.
    static void StartFade(Fade& fade);

    float m_fFadeInTime;
    float m_fFadeOutTime;
    Ogre::SceneManager* m_pSceneMgr;
    Ogre::SceneNode* m_pNode = nullptr;
    Ogre::Rectangle2D* m_pRectangle = nullptr;
    Ogre::MaterialPtr m_Material;
    Ogre::ColourValue m_Colour;
    AnimationClock m_Clock;
    Fade m_Fade;
};
