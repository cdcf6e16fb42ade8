#include "Project/grid/EarthGrid.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Project/grid/GridParts.h"
#include "desktop/Text.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <exception>

namespace {

const char* const kGridScene = "grid.SSS";
const char* const kGeometryGroup = "EarthGridGeometry";

}  // namespace

CEarthGrid::CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font)
    : m_pSceneManager(sceneManager), m_pFont(font) {
    AddPart(new CEarthGridMeridians(sceneManager, m_pSharedText, m_pHeightMap));
    AddPart(new CEarthGridParallels(sceneManager, m_pSharedText, m_pHeightMap));
    AddPart(new CEarthGridPolarCircle(sceneManager, m_pSharedText, m_pHeightMap));
    AddPart(new CEarthGridTropic(sceneManager, m_pSharedText, m_pHeightMap));
    AddPart(new CInternationalDateLine(sceneManager, m_pSharedText, m_pHeightMap));
    AddPart(new CTerminatorLine(sceneManager, m_pSharedText, m_pHeightMap));
}

CEarthGrid::~CEarthGrid() {
    for (CEarthGridPart* part : m_Parts) delete part;
}

bool CEarthGrid::IsChanging() {
    return std::any_of(m_Parts.begin(), m_Parts.end(),
                       [](const CEarthGridPart* part) { return part->GetFadeStart() > 0.0f; });
}

void CEarthGrid::AddPart(CEarthGridPart* part) {
    if (m_bInitialised || std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return;
    m_Parts.push_back(part);
}

void CEarthGrid::Init(const std::string& /*sceneFile*/, TuningControl* tuning, const std::string& prefix,
                      CObjectPicker* /*picker*/) {
    // The grid scene is loaded into a scene manager of its own and thrown
    // away once the parts have taken their lines from it.
    CSceneLoader loader;
    loader.SetResourceGroup(kGeometryGroup);
    Ogre::SceneManager* gridScene = Ogre::Root::getSingleton().createSceneManager();
    gridScene->getRootSceneNode()->createChildSceneNode("App");
    try {
        loader.Load(kGridScene, gridScene);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
    }

    for (CEarthGridPart* part : m_Parts) {
        part->CreateLineEntities(gridScene);
        part->ReadTuning(tuning, prefix);
        part->FillLineBuffers();
        part->EnsureCaptions();
    }

    Ogre::Root::getSingleton().destroySceneManager(gridScene);
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGeometryGroup);
    m_bInitialised = true;
}

void CEarthGrid::SetAlpha(float zoomFactor) {
    for (CEarthGridPart* part : m_Parts) part->SetAlpha(zoomFactor);
}

void CEarthGrid::SetScaleFactor(float factor) {
    for (CEarthGridPart* part : m_Parts) part->m_fScaleFactor = factor;
}

void CEarthGrid::SetVisible(bool visible, bool animated) {
    m_bVisible = visible;
    for (CEarthGridPart* part : m_Parts) part->SetVisible(visible, animated);
}

void CEarthGrid::SetCaptionsVisible(bool visible) {
    for (CEarthGridPart* part : m_Parts) part->m_bCaptionsFlag = visible;
}

CEarthGridPart* CEarthGrid::FindPartByHighlightName(const std::string& name) const {
    const auto it = std::find_if(m_Parts.begin(), m_Parts.end(),
                                 [&](const CEarthGridPart* part) { return part->IsMyHighlightName(name); });
    return it == m_Parts.end() ? nullptr : *it;
}
