// On-screen buttons drawn as OGRE overlays. Each button is the first root
// container of an overlay from the resources; it swaps the container's
// material to show its state and calls the callbacks its creator attached.
#pragma once

#include "Project/ui/GuiBase.h"

#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <functional>
#include <string>
#include <vector>

namespace Ogre {
class Overlay;
class OverlayContainer;
}  // namespace Ogre

class COverlayButton : public CGuiBase {
public:
    // Takes the overlay by name. A missing overlay, or one without a root
    // container, is logged and gives an inert button that never hits.
    explicit COverlayButton(const std::string& overlayName);
    ~COverlayButton() override = default;

    bool HitTest(float x, float y, float width, float height) override;
    void OnClick() override;
    void OnMouseDown() override;
    void OnMouseUp() override;
    void Show() override;
    void Hide() override;

    virtual void SetOnClick(std::function<void()> callback);
    virtual void SetOnMouseDown(std::function<void()> callback);
    virtual void SetOnMouseUp(std::function<void()> callback);
    // Multiplies the element's current size by k; repeated calls compound.
    virtual void SetScale(float k);

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    // Whether it shows on the screen.
    bool IsVisible() const;

    // Moves the element to its place on a viewport of width x height pixels.
    void Place(float width, float height);
    // Where Place puts it: (left, top, width, height) in pixels of that
    // viewport; zero without an element.
    Ogre::Vector4 Bounds(float width, float height) const;

    Ogre::Overlay* GetOverlay() const { return m_pOverlay; }
    Ogre::OverlayContainer* GetElement() const { return m_pElement; }
    const std::string& GetBaseMaterial() const { return m_BaseMaterial; }
    const std::string& GetHighlightedMaterial() const { return m_HighlightedMaterial; }
    const std::string& GetDisabledMaterial() const { return m_DisabledMaterial; }

protected:
    void SetMaterial(const std::string& name);

    Ogre::Overlay* m_pOverlay = nullptr;
    Ogre::OverlayContainer* m_pElement = nullptr;
    std::string m_BaseMaterial;
    std::string m_HighlightedMaterial;
    std::string m_DisabledMaterial;
    std::function<void()> m_OnClick;
    std::function<void()> m_OnMouseDown;
    std::function<void()> m_OnMouseUp;

public:
    // The element's centre as fractions of the viewport's width and height,
    // shifted by the offsets in units of the viewport height (both axes use
    // the height, so spacings keep their proportions on any screen shape).
    float m_AnchorX = 0.0f;
    float m_AnchorY = 0.0f;
    float m_OffsetX = 0.0f;
    float m_OffsetY = 0.0f;

protected:
    bool m_bEnabled = true;
};

// A button that flips between two looks on every click.
class COverlayToggleButton : public COverlayButton {
public:
    explicit COverlayToggleButton(const std::string& overlayName);
    ~COverlayToggleButton() override = default;

    void OnClick() override;
    void OnMouseDown() override;
    void OnMouseUp() override;

    // Shows the material that matches the toggled and pressed state.
    void UpdateMaterial();

    const std::string& GetToggledMaterial() const { return m_ToggledMaterial; }
    const std::string& GetToggledHighlightedMaterial() const { return m_ToggledHighlightedMaterial; }

    std::string m_ToggledMaterial;
    std::string m_ToggledHighlightedMaterial;
    // 0 or 1; the application sets it from its settings, then UpdateMaterial.
    int m_Toggled = 0;
    bool m_bPressed = false;
};

// An overlay that only catches the mouse: it hits where its container was
// last drawn and leaves showing and hiding to its owner.
class COverlayPanel : public COverlayButton {
public:
    explicit COverlayPanel(const std::string& overlayName) : COverlayButton(overlayName) {}

    bool HitTest(float x, float y, float width, float height) override;
    void Show() override {}
    void Hide() override {}
};

// Places the listed buttons anew for every viewport before it is drawn, so
// they keep their place on windows of any size.
class CButtonViewportUpdateListener : public Ogre::RenderTargetListener {
public:
    explicit CButtonViewportUpdateListener(std::vector<COverlayButton*>* buttons) : m_pButtons(buttons) {}

    void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

private:
    std::vector<COverlayButton*>* m_pButtons;
};
