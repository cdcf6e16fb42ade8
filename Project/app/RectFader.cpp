/*
 * Draws one screen-filling rectangle whose opacity rises and then falls with time. Build makes the
 * scene objects, Restart sets the clock and the fade back to zero, and Update, called once a
 * frame, moves the fade on and passes its eased alpha to SetAlpha, which writes it to the
 * material. AlphaAt runs the same steps on a fade of its own, so it answers for a given time
 * without touching the one on screen.
 */
#include "Project/app/RectFader.h"

#include <OgreAxisAlignedBox.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>

#include "Engine/MaterialClone.h"
#include "Engine/util.h"

RectFader::RectFader(Ogre::SceneManager* sceneManager, float fadeInTime, float fadeOutTime,
                     const Ogre::ColourValue& colour)
    : m_fFadeInTime(fadeInTime), m_fFadeOutTime(fadeOutTime), m_pSceneMgr(sceneManager), m_Colour(colour) {
    StartFade(m_Fade);
}

// The scene manager and OGRE's material manager must outlive a built fader. The node lets go of
// the rectangle before either is destroyed, so it never holds a dangling pointer.
RectFader::~RectFader() {
    if (m_pNode) {
        m_pNode->detachAllObjects();
        m_pSceneMgr->destroySceneNode(m_pNode);
    }
    OGRE_DELETE m_pRectangle;
    if (m_Material) Ogre::MaterialManager::getSingleton().remove(m_Material);
}

void RectFader::Build() {
    if (m_pNode || !m_pSceneMgr) return;

    // Texture coordinates and a vertex buffer that may be rewritten at will.
    m_pRectangle = OGRE_NEW Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    // Left, top, right, bottom in normalised screen coordinates, which run from -1 to 1 on both
    // axes.
    m_pRectangle->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
    // Never culled: the rectangle covers the screen whatever the camera looks at.
    m_pRectangle->setBoundingBox(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    m_pRectangle->setRenderQueueGroup(kRenderQueue);

    const std::string materialName = UniqueName("RectFaderMaterial");
    // Without the clone m_Material stays null, and SetAlpha then only records the value.
    if (CloneMaterial("SimpleColored", materialName)) {
        m_Material = Ogre::MaterialManager::getSingleton().getByName(materialName);
        if (m_Material && m_Material->getNumTechniques() > 0 && m_Material->getTechnique(0)->getNumPasses() > 0) {
            Ogre::Pass* pass = m_Material->getTechnique(0)->getPass(0);
            pass->setDepthCheckEnabled(false);
            pass->setDepthWriteEnabled(false);
            pass->setCullingMode(Ogre::CULL_NONE);
        }
        m_Material->load();
        m_pRectangle->setMaterial(m_Material);
    }

    m_pNode = m_pSceneMgr->getRootSceneNode()->createChildSceneNode(UniqueName("RectFaderSceneNode"));
    m_pNode->attachObject(m_pRectangle);
}

void RectFader::Restart() {
    m_Clock.Restart();
    StartFade(m_Fade);
    if (m_pNode) m_pNode->setVisible(true);
}

void RectFader::StartFade(Fade& fade) {
    fade.SetAlpha(0.0f);
    fade.Start(true, 0.0f);
}

bool RectFader::AdvanceFade(Fade& fade, float t, float fadeIn, float fadeOut) {
    // Fully shown: the way out starts where the way in ended.
    if (fade.IsRunning() && fade.IsFadingIn() && fade.Advance(t, fadeIn)) fade.Start(false, fadeIn);
    // Not an else: a t past fadeIn turns the fade round above and advances the way out in the same
    // call, so AlphaAt can jump to a late time in one step.
    if (fade.IsRunning() && !fade.IsFadingIn()) fade.Advance(t, fadeOut);
    return fade.IsRunning();
}

// Half a cosine wave: 0 gives 0, 0.25 about 0.15, 0.5 gives 0.5 and 1 gives 1.
float RectFader::Eased(float alpha) { return 0.5f - std::cos(Ogre::Math::PI * alpha) * 0.5f; }

float RectFader::AlphaAt(float t, float fadeIn, float fadeOut) {
    Fade fade;
    StartFade(fade);
    return AdvanceFade(fade, t, fadeIn, fadeOut) ? Eased(fade.GetAlpha()) : -1.0f;
}

bool RectFader::IsShown() const { return m_pRectangle && m_pRectangle->isVisible(); }

void RectFader::Update() {
    if (!AdvanceFade(m_Fade, m_Clock.Advance(), m_fFadeInTime, m_fFadeOutTime)) {
        // The fade is over: the rectangle stays out of every later frame.
        if (m_pNode) m_pNode->setVisible(false);
        return;
    }
    SetAlpha(Eased(m_Fade.GetAlpha()));
}

void RectFader::SetAlpha(float alpha) {
    // Stored before the early returns, so GetAlpha follows the fade even without a usable
    // material.
    m_Colour.a = alpha;
    if (!m_Material || m_Material->getNumTechniques() == 0 || m_Material->getTechnique(0)->getNumPasses() == 0) return;
    Ogre::Pass* pass = m_Material->getTechnique(0)->getPass(0);
    if (!pass->hasFragmentProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    // OGRE by default throws on setting a constant the program does not declare.
    if (DeclaresConstant(params, "color"))
        params->setNamedConstant("color", m_Colour);
}
