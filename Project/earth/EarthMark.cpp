/*
 * Plays a timed pulse on a single billboard that has its own material. The constructor builds the
 * sprite hidden and binds the tuning values, Show places it and notes the clock, and Update
 * derives size and opacity each frame from the time since then, calling Hide at the end. No phase
 * is stored, so a changed duration or size acts on a pulse already running. When the material
 * cannot be made, m_bUsable stays false and Show does nothing.
 */
#include "Project/earth/EarthMark.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

namespace {

const char* const kMaterialName = "Mark";
const char* const kTemplateMaterial = "DiffuseAlpha";
const char* const kTexture = "mark.png";

}  // namespace

CEarthMark::CEarthMark(Ogre::SceneManager* sceneManager, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pSceneMgr(sceneManager) {
    GetParameter("Mark.AlphaIncTime", 0.3f);
    GetParameter("Mark.AlphaDecTime", 0.2f);
    GetParameter("Mark.ResizeTime", 1.0f);
    GetParameter("Mark.MinSizeTime", 1.0f);
    GetParameter("Mark.Size.Min", 150.0f);
    GetParameter("Mark.Size.Max", 500.0f);
    // Both sizes share one link because SetSize takes them as a pair.
    AddParameterLink("Mark.Size.Min", "Mark.Size.Max", [this](float minimum, float maximum) { SetSize(minimum, maximum); });
    AddParameterLink("Mark.AlphaIncTime", [this](float seconds) { SetAlphaIncTime(seconds); });
    AddParameterLink("Mark.AlphaDecTime", [this](float seconds) { SetAlphaDecTime(seconds); });
    AddParameterLink("Mark.ResizeTime", [this](float seconds) { SetResizeTime(seconds); });
    AddParameterLink("Mark.MinSizeTime", [this](float seconds) { SetMinSizeTime(seconds); });
    m_fZoomValue = 1.0f;
    m_pTargetNode = nullptr;

    if (CloneMaterial(kTemplateMaterial, kMaterialName)) {
        if (Ogre::Pass* pass = MarkPass()) {
            Ogre::TextureUnitState* unit =
                pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
            unit->setTextureName(kTexture, Ogre::TEX_TYPE_2D);
            pass->setCullingMode(Ogre::CULL_NONE);
            // Without a depth check the globe cannot hide the sprite; what covers it is decided by
            // draw order, hence the high render queue group.
            pass->setDepthCheckEnabled(false);
            m_bUsable = true;
        }
    }
    if (!m_bUsable) LogMessage("CEarthMark: the material \"Mark\" has no pass; the marker stays hidden.");

    if (!m_pSceneMgr) return;
    // Ogre wants billboard set names to be unique within a scene manager, so one scene can hold
    // only one marker at a time. The pool needs just one billboard.
    m_pBillboardSet = m_pSceneMgr->createBillboardSet(kMaterialName, 1);
    if (m_bUsable) m_pBillboardSet->setMaterialName(kMaterialName);
    // The node gets no transform, so the billboard's local position serves as a world position;
    // Show and Update rely on this.
    Ogre::SceneNode* node = m_pSceneMgr->getRootSceneNode()->createChildSceneNode();
    node->attachObject(m_pBillboardSet);
    m_pBillboardSet->setRenderQueueGroup(kRenderQueue);
    m_pBillboard = m_pBillboardSet->createBillboard(Ogre::Vector3::ZERO, Ogre::ColourValue::White);
    // The sprite moves wherever a flight ends: it is never culled.
    m_pBillboardSet->setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), 1e30f);
    m_pBillboardSet->setVisible(false);
}

CEarthMark::~CEarthMark() {
    // The scene manager must outlive the marker, as it is used here to free the set together with
    // its billboard.
    if (m_pSceneMgr && m_pBillboardSet) m_pSceneMgr->destroyBillboardSet(m_pBillboardSet);
}

Ogre::Pass* CEarthMark::MarkPass() const {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(kMaterialName, Ogre::RGN_AUTODETECT);
    if (!material || material->getNumTechniques() == 0) return nullptr;
    Ogre::Technique* technique = material->getTechnique(0);
    return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

bool CEarthMark::IsVisible() const { return m_pBillboardSet && m_pBillboardSet->isVisible(); }

// This also covers the hold at constant size: Update must keep running then to reach the fade and
// the end.
bool CEarthMark::IsChanging() { return IsVisible(); }

void CEarthMark::SetBillboardSize(float size) {
    if (m_pBillboard) m_pBillboard->setDimensions(size, size);
}

void CEarthMark::Show(const Ogre::Vector3& position, float sizeFactor, float speed) {
    if (!m_bUsable || !m_pBillboard) return;
    // Drops the node of an earlier pulse, so a caller that wants the marker to follow a node must
    // set it after this call.
    m_pTargetNode = nullptr;
    m_fSizeFactor = sizeFactor;
    m_pBillboard->setPosition(position);
    SetBillboardSize(m_fMaxSize / m_fZoomValue * m_fSizeFactor);
    m_pBillboard->setColour(Ogre::ColourValue(1.0f, 1.0f, 1.0f, 0.0f));
    m_pBillboardSet->setVisible(true);
    SetAlpha(0.0f);
    m_Clock.SetSpeed(speed);
    // Update subtracts this reading from later ones, which makes the pulse start at zero.
    m_fPulseStart = m_Clock.Advance();
}

void CEarthMark::Hide() {
    if (m_pBillboardSet) m_pBillboardSet->setVisible(false);
    m_fPulseStart = 0.0f;
    m_pTargetNode = nullptr;
}

void CEarthMark::Update() {
    if (!IsVisible()) return;
    const float t = m_Clock.Advance() - m_fPulseStart;
    // The pointer is not owned: the node must live until the pulse ends or the pointer is cleared.
    if (m_pTargetNode) m_pBillboard->setPosition(m_pTargetNode->_getDerivedPosition());

    // The comparison also keeps a zero duration from dividing by zero: the sprite is then opaque
    // at once. The resize and fade-out tests below work the same way.
    SetAlpha(t < m_fAlphaIncTime ? t / m_fAlphaIncTime : 1.0f);
    // Shrinking from the largest to the smallest size.
    if (t < m_fResizeTime) {
        const float s = t / m_fResizeTime;
        // With sizes 500 and 150, a resize time of 1 and both zoom and factor 1, t = 0.5 gives
        // 325.
        SetBillboardSize(((1.0f - s) * m_fMaxSize + s * m_fMinSize) / m_fZoomValue * m_fSizeFactor);
        return;
    }
    SetBillboardSize(m_fMinSize / m_fZoomValue * m_fSizeFactor);
    // Holding at the smallest size.
    const float held = t - m_fResizeTime;
    if (held < m_fMinSizeTime) return;
    // Fading out, then gone.
    const float fading = held - m_fMinSizeTime;
    if (fading < m_fAlphaDecTime) {
        // Replaces the opacity set earlier in this call. With the default times the fade runs from
        // 2.0 to 2.2, so t = 2.1 gives about 0.5.
        SetAlpha(1.0f - fading / m_fAlphaDecTime);
        return;
    }
    Hide();
}

void CEarthMark::SetAlpha(float alpha) {
    Ogre::Pass* pass = m_bUsable ? MarkPass() : nullptr;
    if (!pass) return;
    if (pass->hasFragmentProgram()) {
        // Ogre can throw when a named constant is missing from the program, so the name is looked
        // up before it is set.
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
        if (DeclaresConstant(parameters, "alphaFactor"))
            parameters->setNamedConstant("alphaFactor", alpha);
    } else if (m_pBillboard) {
        m_pBillboard->setColour(Ogre::ColourValue(1.0f, 1.0f, 1.0f, alpha));
    }
}

void CEarthMark::SetFogEnabled(bool enabled) {
    Ogre::Pass* pass = m_bUsable ? MarkPass() : nullptr;
    if (!pass) return;
    if (enabled) {
        // The first argument of setFog means "override the scene", so false lets the scene's fog
        // apply, while true with FOG_NONE shuts it out.
        pass->setFog(false);
    } else {
        pass->setFog(true, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
    }
    if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        if (DeclaresConstant(parameters, "fog_override"))
            parameters->setNamedConstant("fog_override", enabled ? 1.0f : 0.0f);
    }
}
