// The marker that shows where a camera flight ends: one camera-facing sprite
// that appears large and transparent at the target, fades in while it
// shrinks, holds at its small size, fades out and disappears.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

class CEarthMark : public CPowerManagerObject, public CTuningControlListener {
public:
    static constexpr Ogre::uint8 kRenderQueue = 99;

    CEarthMark(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Destroys the sprite; the material "Mark" and the node stay.
    ~CEarthMark() override;
    CEarthMark(const CEarthMark&) = delete;
    CEarthMark& operator=(const CEarthMark&) = delete;

    // A pulse keeps the scene animated.
    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }

    // Starts a pulse at the position from the largest size; a pulse already
    // running starts over. speed scales the pulse's time.
    void Show(const Ogre::Vector3& position, float sizeFactor, float speed);
    // One frame of the pulse; nothing while the marker is hidden.
    void Update();
    // Through the shader's "alphaFactor" where there is one, else through the
    // sprite's colour.
    void SetAlpha(float alpha);
    // With fog off the marker ignores the scene's fog.
    void SetFogEnabled(bool enabled);
    // Ends a pulse at once.
    void Hide();

    void SetSize(float minimum, float maximum) {
        m_fMinSize = minimum;
        m_fMaxSize = maximum;
    }
    void SetAlphaIncTime(float seconds) { m_fAlphaIncTime = seconds; }
    void SetAlphaDecTime(float seconds) { m_fAlphaDecTime = seconds; }
    void SetResizeTime(float seconds) { m_fResizeTime = seconds; }
    void SetMinSizeTime(float seconds) { m_fMinSizeTime = seconds; }

    bool IsVisible() const;
    Ogre::BillboardSet* GetBillboardSet() const { return m_pBillboardSet; }
    Ogre::Billboard* GetBillboard() const { return m_pBillboard; }
    AnimationClock& GetClock() { return m_Clock; }

    // A node to follow while the pulse runs; null for a fixed point.
    Ogre::SceneNode* m_pTargetNode = nullptr;
    // The orbit camera's zoom value: sizes are divided by it.
    float m_fZoomValue = 1.0f;

private:
    // Pass 0 of technique 0 of the marker's material; null when the template
    // material was missing.
    Ogre::Pass* MarkPass() const;
    void SetBillboardSize(float size);

    Ogre::SceneManager* m_pSceneMgr = nullptr;
    Ogre::BillboardSet* m_pBillboardSet = nullptr;
    Ogre::Billboard* m_pBillboard = nullptr;
    AnimationClock m_Clock;
    float m_fPulseStart = 0.0f;
    float m_fAlphaIncTime = 0.3f;
    float m_fAlphaDecTime = 0.2f;
    float m_fResizeTime = 1.0f;
    float m_fMinSizeTime = 1.0f;
    float m_fMinSize = 150.0f;
    float m_fMaxSize = 500.0f;
    float m_fSizeFactor = 1.0f;
    // False when the material could not be made: the marker never shows.
    bool m_bUsable = false;
};
