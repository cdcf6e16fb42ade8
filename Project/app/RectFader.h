// The start-up screen fader: a full-screen black rectangle over the first
// picture whose opacity follows the frame clock, then hides itself for good.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>

#include <cstdint>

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

    float m_fFadeInTime;
    float m_fFadeOutTime;
    Ogre::SceneManager* m_pSceneMgr;
    Ogre::SceneNode* m_pNode = nullptr;
    Ogre::Rectangle2D* m_pRectangle = nullptr;
    Ogre::MaterialPtr m_Material;
    Ogre::ColourValue m_Colour;
    AnimationClock m_Clock;
};
