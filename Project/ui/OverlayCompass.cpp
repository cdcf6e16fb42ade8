/*
 * Joins the compass calculation with an overlay button: each Update lets CCompass work out the
 * angle and then turns the texture of the "Arrow" child by it. Enabling reaches both bases, and
 * scaling reaches the child as well as its container.
 */
#include "Project/ui/OverlayCompass.h"

#include "Engine/Log.h"

#include <OgreMaterial.h>
#include <OgreOverlayContainer.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

COverlayCompass::COverlayCompass(TuningControl* tuning, const std::string& overlayName)
    : CCompass(tuning), COverlayButton(overlayName) {
    if (!m_pElement) return;
    try {
        m_pArrow = m_pElement->getChild("Arrow");
    } catch (const Ogre::Exception&) {
        LogMessage("COverlayCompass: the compass overlay has no \"Arrow\"");
    }
}

void COverlayCompass::Update(Ogre::Camera* camera) {
    CCompass::Update(camera);
    TurnArrow(CCompass::IsEnabled() ? -m_Angle : 0.0f);
}

void COverlayCompass::TurnArrow(float angle) {
    if (!m_pArrow) return;
    const Ogre::MaterialPtr& material = m_pArrow->getMaterial();
    if (!material || material->getNumTechniques() == 0) return;
    Ogre::Technique* technique = material->getTechnique(0);
    if (technique->getNumPasses() == 0) return;
    Ogre::Pass* pass = technique->getPass(0);
    if (pass->getNumTextureUnitStates() == 0) return;
    // The rotation is kept in the material's texture unit, not in the element, so whatever else is
    // drawn with this material turns too.
    pass->getTextureUnitState(0)->setTextureRotate(Ogre::Radian(angle));
}

void COverlayCompass::SetEnabled(bool enabled) {
    CCompass::SetEnabled(enabled);
    COverlayButton::SetEnabled(enabled);
}

void COverlayCompass::SetScale(float k) {
    COverlayButton::SetScale(k);
    // The child has dimensions of its own, which do not follow the container's.
    if (m_pArrow) m_pArrow->setDimensions(m_pArrow->getWidth() * k, m_pArrow->getHeight() * k);
}
