#include "Project/grid/EarthGridPart.h"

#include "Engine/Log.h"
#include "Engine/MeshGeometry.h"
#include "Engine/util.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <regex>

CEarthGridPart::CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap)
    : m_pSceneManager(sceneManager), m_pSharedText(sharedText), m_pHeightMap(heightMap) {
    if (sceneManager)
        m_pNode = sceneManager->getRootSceneNode()->createChildSceneNode(UniqueName("EarthGrid"));
}

CEarthGridPart::~CEarthGridPart() {
    if (m_pNode && m_pSceneManager) m_pSceneManager->destroySceneNode(m_pNode);
}

void CEarthGridPart::CreateLineEntities(Ogre::SceneManager* gridScene) {
    m_LineGroups.clear();
    if (m_strLinePattern.empty() || !gridScene) return;
    const std::regex pattern(m_strLinePattern, std::regex::ECMAScript);

    for (const auto& [entityName, movable] : gridScene->getMovableObjects("Entity")) {
        std::smatch match;
        if (!std::regex_match(entityName, match, pattern)) continue;
        const std::string groupName = pattern.mark_count() >= 1 ? match[1].str() : "Lines";
        LineGroup& group = m_LineGroups[groupName];

        auto* entity = static_cast<Ogre::Entity*>(movable);
        const Ogre::SceneNode* node = entity->getParentSceneNode();
        std::vector<Ogre::Vector3> points;
        std::vector<std::uint32_t> indices;
        ExtractMeshGeometry(node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO,
                            node ? node->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY,
                            node ? node->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE, entity->getMesh(), points,
                            indices);
        group.isMain = false;
        group.pointCount += static_cast<int>(points.size()) + (m_bOpenLines ? 0 : 1);
        group.polylines.push_back(std::move(points));
    }
}

void CEarthGridPart::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    m_strPrefix = prefix;
}

void CEarthGridPart::SetVisible(bool visible, bool animated) {
    if (animated) {
        m_fFadeStart = m_Clock.Advance();
        m_bFadeTarget = visible;
    } else {
        m_fPartAlpha = 1.0f;
    }
    // An animated hide completes when the fade ends.
    if (animated && !visible) return;
    m_bVisible = visible;
    if (visible) m_fMainFadeStart = -1.0f;
}

void CEarthGridPart::SetPrimeLinesVisible(bool visible, bool animated) {
    if (m_strMainGroupName.empty()) return;
    // Hiding gives way to a running fade-in of the whole part.
    if (!visible && m_fFadeStart >= 0.0f && m_bFadeTarget) return;
    if (m_LineGroups.find(m_strMainGroupName) == m_LineGroups.end()) {
        // Asked again with every zoom change: the part says it once.
        if (!m_bMissingGroupReported)
            LogMessage(FormatString("%s: Group not found.", __PRETTY_FUNCTION__));
        m_bMissingGroupReported = true;
        return;
    }
    if (animated) {
        m_fMainFadeStart = m_Clock.Advance();
        m_bMainFadeTarget = visible;
    } else {
        m_fMainAlpha = 1.0f;
    }
    if (animated && !visible) return;
    m_bMainVisible = visible;
}
