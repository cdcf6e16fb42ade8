// The information balloon: the short description of a picked object in a
// speech balloon beside it, tinted in the colour of the object's type. It
// follows the object as the globe turns, fades towards the globe's rim and
// hides once the object has stayed out of sight for a while.
#pragma once

#include "Engine/FrameClock.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class TextureFont;
class TextureText;
class CInfoPopupUpdateListener;

namespace Ogre {
class Camera;
class Overlay;
class OverlayContainer;
class OverlayElement;
class SceneManager;
class Viewport;
}  // namespace Ogre

class CInfoPopup {
public:
    // Finds the overlay "Popup" with its body "popup" and tail "pointer",
    // and loads the caption font.
    explicit CInfoPopup(Ogre::SceneManager* sceneManager);
    virtual ~CInfoPopup();
    CInfoPopup(const CInfoPopup&) = delete;
    CInfoPopup& operator=(const CInfoPopup&) = delete;

    // Opens the balloon for an object of the objects database at a world position.
    void Show(int objectId, const Ogre::Vector3& position);
    // Opens the balloon with a text in a type colour; captionOnLeft asks for
    // the left side of the object.
    void ShowText(const std::wstring& text, const Ogre::ColourValue& colour, bool captionOnLeft,
                  const Ogre::Vector3& position);
    void Hide();
    // Places and fades the balloon and writes its text for one viewport;
    // runs the hide timer.
    void update(Ogre::Viewport* viewport);
    // The fade value into the balloon's materials; nothing when unchanged.
    void SetAlpha(float alpha);
    void SetHideTime(float seconds) { m_HideTime = seconds; }
    // The monitor's scale: the balloon's overlay grows by it in x and y.
    void SetScale(float scale);
    float GetScale() const { return m_BalloonScale; }
    // The object position in pixels of the viewport.
    Ogre::Vector2 GetScreenPosition(Ogre::Viewport* viewport) const;
    // Fills the lines with the text wrapped to maxWidth pixels.
    void WrapText(const std::wstring& text, int maxWidth, int& lineCount, int& maxLineWidth);

    // The camera the balloon is laid out for; written every frame.
    void SetCamera(Ogre::Camera* camera) { m_pCamera = camera; }
    Ogre::Camera* GetCamera() const { return m_pCamera; }
    // Land on whole pixels at the next placement (the camera started or
    // stopped moving).
    void RequestSnap() { m_bSnapPending = true; }
    // The sky seen from the ground: its objects face the camera wherever
    // they stand, so the balloon does not fade towards a rim.
    void SetSkyView(bool sky) { m_bSkyView = sky; }
    void SetHideCallback(std::function<void()> callback) { m_OnHide = std::move(callback); }
    void SetPlacedCallback(std::function<void(const Ogre::Vector2&)> callback) { m_OnPlaced = std::move(callback); }

    bool IsVisible() const;
    bool IsOnLeft() const { return m_bLeftSide; }
    float GetHideTime() const { return m_HideTime; }
    const Ogre::ColourValue& GetColour() const { return m_Colour; }
    const std::vector<std::wstring>& GetLines() const { return m_Lines; }
    Ogre::OverlayContainer* GetBody() const { return m_pBody; }
    Ogre::OverlayElement* GetPointer() const { return m_pPointer; }
    TextureText* GetText() const { return m_pText.get(); }
    std::list<CInfoPopupUpdateListener*>& GetUpdateListeners() { return m_UpdateListeners; }

private:
    // The object's place in normalised device coordinates; false when it lies
    // behind the camera.
    bool Project(Ogre::Viewport* viewport, Ogre::Vector2& screen) const;
    void PlacePointer(bool left);
    void WriteText(float left, float top, float alpha);

    Ogre::SceneManager* m_pSceneMgr = nullptr;
    Ogre::Overlay* m_pOverlay = nullptr;
    Ogre::OverlayContainer* m_pBody = nullptr;
    Ogre::OverlayElement* m_pPointer = nullptr;
    std::vector<Ogre::MaterialPtr> m_Materials;
    std::vector<std::wstring> m_Lines;
    Ogre::Camera* m_pCamera = nullptr;
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    float m_TotalHeight = 0.0f;
    float m_SnapOffsetX = 0.0f;
    float m_SnapOffsetY = 0.0f;
    bool m_bSnapPending = false;
    bool m_bSkyView = false;
    bool m_bTextUpdatePending = false;  // the text was emptied off the render thread
    AnimationClock m_HideTimer;
    float m_HideTime = 10.0f;
    Ogre::ColourValue m_Colour = Ogre::ColourValue::White;
    bool m_bLeftSide = false;
    float m_BalloonScale = 1.0f;
    float m_TextScale = 1.0f;
    std::list<CInfoPopupUpdateListener*> m_UpdateListeners;
    std::function<void()> m_OnHide;
    std::function<void(const Ogre::Vector2&)> m_OnPlaced;
    std::shared_ptr<TextureText> m_pText;
    std::shared_ptr<TextureFont> m_pFont;
};

// Lays the balloon out for every viewport of a render window before it is drawn.
class CInfoPopupUpdateListener : public Ogre::RenderTargetListener {
public:
    explicit CInfoPopupUpdateListener(CInfoPopup* popup) : m_pPopup(popup) {}
    void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

private:
    CInfoPopup* m_pPopup;
};
