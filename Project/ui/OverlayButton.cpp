/*
 * Finds an overlay by name, picks a material for each button state and keeps the container at an
 * anchored place in a viewport of any size. Bounds holds the placement arithmetic: Place moves the
 * element by it and the plain button's HitTest matches the mouse against it, so both agree for the
 * same viewport size. Mouse events swap materials and then run the attached callbacks. The
 * listener places its buttons before each viewport update, because one element may be drawn in
 * viewports of different sizes.
 */
#include "Project/ui/OverlayButton.h"

#include "Engine/Log.h"
#include "desktop/Text.h"

#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

namespace {

bool MaterialExists(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().resourceExists(name, Ogre::RGN_AUTODETECT);
}

// The element's size in pixels of a viewport of width x height pixels.
Ogre::Vector2 PixelSize(const Ogre::OverlayElement& element, float width, float height) {
    if (element.getMetricsMode() == Ogre::GMM_PIXELS) return {element.getWidth(), element.getHeight()};
    return {element.getWidth() * width, element.getHeight() * height};
}

}  // namespace

COverlayButton::COverlayButton(const std::string& overlayName) {
    m_pOverlay = Ogre::OverlayManager::getSingleton().getByName(overlayName);
    if (!m_pOverlay) {
        LogMessage(FormatString("COverlayButton: no overlay \"%s\"", overlayName.c_str()));
        return;
    }
    const auto& roots = m_pOverlay->get2DElements();
    if (roots.empty()) {
        LogMessage(FormatString("COverlayButton: overlay \"%s\" has no container", overlayName.c_str()));
        return;
    }
    m_pElement = roots.front();
    m_BaseMaterial = m_pElement->getMaterialName();
    const std::string highlighted = m_BaseMaterial + "_highlighted";
    // A missing highlighted variant falls back to the base material, while a missing disabled one
    // leaves its name empty, which SetMaterial ignores.
    m_HighlightedMaterial = MaterialExists(highlighted) ? highlighted : m_BaseMaterial;
    const std::string disabled = m_BaseMaterial + "_disabled";
    if (MaterialExists(disabled)) m_DisabledMaterial = disabled;
}

bool COverlayButton::IsVisible() const { return m_pElement && m_pOverlay->isVisible(); }

Ogre::Vector4 COverlayButton::Bounds(float width, float height) const {
    if (!m_pElement) return Ogre::Vector4::ZERO;
    const Ogre::Vector2 size = PixelSize(*m_pElement, width, height);
    // The anchor gives the centre, so half the size is taken off. At 1920 x 1080 with anchor (0.5,
    // 1), offset (0, -0.1) and a 100 pixel square, left is 960 - 50 = 910 and top is 1080 * 0.9 -
    // 50 = 922.
    const float left = width * m_AnchorX + height * m_OffsetX - size.x / 2;
    const float top = height * (m_AnchorY + m_OffsetY) - size.y / 2;
    return {left, top, size.x, size.y};
}

bool COverlayButton::HitTest(float x, float y, float width, float height) {
    if (!IsVisible()) return false;
    const Ogre::Vector4 box = Bounds(width, height);
    return box.x <= x && x <= box.x + box.z && box.y <= y && y <= box.y + box.w;
}

void COverlayButton::Place(float width, float height) {
    if (!m_pElement) return;
    const Ogre::Vector4 box = Bounds(width, height);
    float left = box.x;
    float top = box.y;
    // Outside pixel mode the element takes its position as fractions of the viewport.
    if (m_pElement->getMetricsMode() != Ogre::GMM_PIXELS) {
        left /= width;
        top /= height;
    }
    // Bounds counts from the top left corner; with another alignment OGRE would count the position
    // from the centre or the far edge.
    m_pElement->setHorizontalAlignment(Ogre::GHA_LEFT);
    m_pElement->setVerticalAlignment(Ogre::GVA_TOP);
    m_pElement->setPosition(left, top);
}

void COverlayButton::SetMaterial(const std::string& name) {
    if (m_pElement && !name.empty()) m_pElement->setMaterialName(name);
}

void COverlayButton::OnClick() {
    // A disabled button stands for an unavailable feature: no click at all.
    if (m_bEnabled && m_OnClick) m_OnClick();
}

void COverlayButton::OnMouseDown() {
    if (!m_bEnabled) return;
    SetMaterial(m_HighlightedMaterial);
    if (m_OnMouseDown) m_OnMouseDown();
}

void COverlayButton::OnMouseUp() {
    if (!m_bEnabled) return;
    SetMaterial(m_BaseMaterial);
    if (m_OnMouseUp) m_OnMouseUp();
}

void COverlayButton::Show() {
    if (m_pElement) m_pOverlay->show();
}

void COverlayButton::Hide() {
    if (m_pElement) m_pOverlay->hide();
}

void COverlayButton::SetOnClick(std::function<void()> callback) { m_OnClick = std::move(callback); }
void COverlayButton::SetOnMouseDown(std::function<void()> callback) { m_OnMouseDown = std::move(callback); }
void COverlayButton::SetOnMouseUp(std::function<void()> callback) { m_OnMouseUp = std::move(callback); }

// Only the size changes here. The next Place takes half the new size off the anchor point, so the
// button grows around its centre.
void COverlayButton::SetScale(float k) {
    if (!m_pElement) return;
    m_pElement->setDimensions(m_pElement->getWidth() * k, m_pElement->getHeight() * k);
}

void COverlayButton::SetEnabled(bool enabled) {
    m_bEnabled = enabled;
    if (enabled)
        SetMaterial(m_BaseMaterial);
    else
        SetMaterial(m_DisabledMaterial);  // keeps its look without a disabled material
}

COverlayToggleButton::COverlayToggleButton(const std::string& overlayName) : COverlayButton(overlayName) {
    if (!m_pElement) return;
    // Without the toggled variants the button flips its state but keeps its look.
    const std::string toggled = m_BaseMaterial + "_toggled";
    m_ToggledMaterial = MaterialExists(toggled) ? toggled : m_BaseMaterial;
    // Built on the highlighted name: base "X" looks for "X_highlighted_toggled", or for
    // "X_toggled" when X has no highlighted variant.
    const std::string toggledHighlighted = m_HighlightedMaterial + "_toggled";
    m_ToggledHighlightedMaterial = MaterialExists(toggledHighlighted) ? toggledHighlighted : m_HighlightedMaterial;
}

void COverlayToggleButton::OnClick() {
    if (!m_bEnabled) return;
    // The callback runs before the flip, so it still reads the old m_Toggled.
    if (m_OnClick) m_OnClick();
    m_Toggled = (m_Toggled + 1) % 2;
    UpdateMaterial();
}

void COverlayToggleButton::OnMouseDown() {
    if (!m_bEnabled) return;
    // The base method shows the plain highlighted material and runs the callback. UpdateMaterial
    // comes last, so a toggled button ends up with its own variant.
    COverlayButton::OnMouseDown();
    m_bPressed = true;
    UpdateMaterial();
}

void COverlayToggleButton::OnMouseUp() {
    if (!m_bEnabled) return;
    COverlayButton::OnMouseUp();
    m_bPressed = false;
    UpdateMaterial();
}

void COverlayToggleButton::UpdateMaterial() {
    if (m_Toggled)
        SetMaterial(m_bPressed ? m_ToggledHighlightedMaterial : m_ToggledMaterial);
    else
        SetMaterial(m_bPressed ? m_HighlightedMaterial : m_BaseMaterial);
}

bool COverlayPanel::HitTest(float x, float y, float width, float height) {
    if (!IsVisible()) return false;
    // The container's place in the viewport it was last drawn in, mapped to
    // the clicked window: scaled by the height ratio, centred horizontally.
    const auto& manager = Ogre::OverlayManager::getSingleton();
    const float vw = static_cast<float>(manager.getViewportWidth());
    const float vh = static_cast<float>(manager.getViewportHeight());
    // Without a viewport height there is nothing to map from, and the ratio below would divide by
    // zero.
    if (vh <= 0) return false;
    const float k = height / vh;
    const Ogre::Vector2 size = PixelSize(*m_pElement, vw, vh);
    // Distances from the viewport's centre line are scaled and laid off from the window's. With vw
    // 1600, vh 900 and a derived left of 0.25, a 1000 x 900 window gives k = 1 and left = (400 -
    // 800) + 500 = 100.
    const float left = (m_pElement->_getDerivedLeft() * vw - vw / 2) * k + width / 2;
    const float top = m_pElement->_getDerivedTop() * vh * k;
    const float w = size.x * k;
    const float h = size.y * k;
    return left <= x && x <= left + w && top <= y && y <= top + h;
}

void CButtonViewportUpdateListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
    if (!m_pButtons || !event.source) return;
    const float width = static_cast<float>(event.source->getActualWidth());
    const float height = static_cast<float>(event.source->getActualHeight());
    // The list is read through the pointer on each update, so buttons added later take part. It
    // must outlive the listener and hold no null entries.
    for (COverlayButton* button : *m_pButtons) button->Place(width, height);
}
