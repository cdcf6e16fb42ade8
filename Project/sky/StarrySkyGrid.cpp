#include "Project/sky/StarrySkyGrid.h"

#include "Project/sky/StarrySkyEcliptic.h"
#include "Project/sky/StarrySkyGridLines.h"
#include "Project/sky/StarrySkyHorizon.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

namespace {

// The captions' size follows the zoom only by steps larger than this.
constexpr float kTextScaleStep = 0.02f;
const Ogre::ColourValue kNoShadow(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace

CStarrySkyGrid::CStarrySkyGrid(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* skyNode)
    : m_pSceneManager(sceneManager), m_pFont(font) {
    m_pText = new CStaticText3D(sceneManager, font, skyNode, "", "StaticText3DNoLighting");

    AddPart(new CStarrySkyGridMeridians(sceneManager, m_pText, skyNode));
    AddPart(new CStarrySkyGridParallels(sceneManager, m_pText, skyNode));
    AddPart(new CStarrySkyGridMeridiansMinor(sceneManager, m_pText, skyNode));
    AddPart(new CStarrySkyGridParallelsMinor(sceneManager, m_pText, skyNode));
    AddPart(new CEclipticLine(sceneManager, m_pText, skyNode));
    // The horizon stands on a node of its own at the globe's centre: it does
    // not turn with the stars.
    if (sceneManager) m_pHorizonNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pHorizon = new CHorizonLine(sceneManager, m_pText, m_pHorizonNode);
    AddPart(m_pHorizon);
}

CStarrySkyGrid::~CStarrySkyGrid() {
    for (CStarrySkyGridPart* part : m_Parts) delete part;
    m_Parts.clear();
    m_pHorizon = nullptr;
    if (m_pHorizonNode && m_pSceneManager) m_pSceneManager->destroySceneNode(m_pHorizonNode);
    m_pHorizonNode = nullptr;
    delete m_pText;
    m_pText = nullptr;
}

void CStarrySkyGrid::AddPart(CStarrySkyGridPart* part) {
    if (!part) return;
    if (m_bInitialised || std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return;
    m_Parts.push_back(part);
}

void CStarrySkyGrid::Init(TuningControl* tuning, const std::string& prefix) {
    m_strPrefix = prefix;
    for (CStarrySkyGridPart* part : m_Parts) {
        part->ReadSettings(tuning, prefix);
        part->EnsureCaptions();
    }
    m_pText->Build();
    m_pText->SetShadowColor(kNoShadow);
    // Where the captions of two parts would lie over each other (the hour
    // captions at 60 degrees north and south on the declination captions),
    // the part listed earlier gives way: the hour circles, which caption the
    // sky most often. The horizon's captions turn with the observer.
    std::vector<caption_layout::Caption> kept;
    for (auto part = m_Parts.rbegin(); part != m_Parts.rend(); ++part)
        if (*part != m_pHorizon) (*part)->LeaveOutCaptionsOver(kept);
    m_bInitialised = true;
}

void CStarrySkyGrid::SetVisible(bool visible, bool animated) {
    m_bVisible = visible;
    for (CStarrySkyGridPart* part : m_Parts)
        if (!part->IsNamed("HG_Horizon")) part->SetVisible(visible, animated);
    if (m_pText->visible != visible) {
        m_pText->visible = visible;
        for (Ogre::Entity* entity : m_pText->m_BatchEntities)
            if (entity) entity->setVisible(visible);
    }
}

void CStarrySkyGrid::SetAlpha(float alpha) {
    for (CStarrySkyGridPart* part : m_Parts) part->SetCaptionAlpha(alpha);
    const float x = std::clamp(alpha, 0.0f, 1.0f);
    if (std::fabs(x - m_pText->scale) > kTextScaleStep) {
        m_pText->scale = x;
        m_pText->RefreshGeometry();
    }
    m_pText->SetShadowColor(kNoShadow);
}

CStarrySkyGridPart* CStarrySkyGrid::FindPart(const std::string& name) {
    for (CStarrySkyGridPart* part : m_Parts)
        if (part->IsNamed(name)) return part;
    return nullptr;
}

void CStarrySkyGrid::UpdateFrame(const SceneFrame& frame) {
    for (CStarrySkyGridPart* part : m_Parts) part->UpdateFade();
    if (m_pText) m_pText->UpdateShaderParameters();
    if (m_pHorizon) m_pHorizon->Update(frame.camera);
}

void CStarrySkyGrid::ForEachCaption(const Visit& visit) const {
    for (const CStarrySkyGridPart* part : m_Parts) part->ForEachCaption(visit);
}

bool CStarrySkyGrid::IsChanging() {
    return std::any_of(m_Parts.begin(), m_Parts.end(),
                       [](const CStarrySkyGridPart* part) { return part->GetFadeStart() > 0.0f; });
}
