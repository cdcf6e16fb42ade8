/*
 * Shows and hides the sub-entities of registered entities from a scene manager callback that runs
 * before a camera collects what it draws. Add stores the sector boxes of a mesh, and the callback
 * puts them through the same test that SectorInView offers to callers. Removal and destruction
 * make the sectors visible again, so the entities and the scene manager must still exist then.
 */
#include "Engine/SubMeshCulling.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/MeshGeometry.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreNode.h>
#include <OgreSubEntity.h>
#include <OgreViewport.h>

#include <algorithm>

CSubMeshCulling::CSubMeshCulling(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {
    if (m_pSceneManager) m_pSceneManager->addListener(this);
}

CSubMeshCulling::~CSubMeshCulling() {
    if (m_pSceneManager) m_pSceneManager->removeListener(this);
    for (const Entry& entry : m_Entries)
        for (Ogre::SubEntity* sector : entry.entity->getSubEntities()) sector->setVisible(true);
}

void CSubMeshCulling::Add(Ogre::Entity* entity) {
    if (!entity || entity->getNumSubEntities() < 2 || Culls(entity) || !entity->getMesh()) return;
    // The boxes are taken once here, so a later change to the mesh does not reach them.
    m_Entries.push_back({entity, SubMeshBounds(entity->getMesh())});
}

void CSubMeshCulling::Remove(Ogre::Entity* entity) {
    const auto found =
        std::find_if(m_Entries.begin(), m_Entries.end(), [entity](const Entry& e) { return e.entity == entity; });
    if (found == m_Entries.end()) return;
    for (Ogre::SubEntity* sector : entity->getSubEntities()) sector->setVisible(true);
    m_Entries.erase(found);
}

bool CSubMeshCulling::Culls(const Ogre::Entity* entity) const { return Find(entity) != nullptr; }

// The result points into m_Entries and holds only until the next Add or Remove.
const CSubMeshCulling::Entry* CSubMeshCulling::Find(const Ogre::Entity* entity) const {
    for (const Entry& entry : m_Entries)
        if (entry.entity == entity) return &entry;
    return nullptr;
}

bool CSubMeshCulling::SectorInView(const Ogre::Entity* entity, std::size_t sector, const Ogre::Camera& camera) const {
    const Entry* entry = Find(entity);
    return !entry || InView(*entry, sector, camera);
}

bool CSubMeshCulling::InView(const Entry& entry, std::size_t sector, const Ogre::Camera& camera) const {
    if (sector >= entry.bounds.size()) return true;
    // This is a copy because transform overwrites the box. An entity without a parent node is
    // tested with its own-space box as it stands.
    Ogre::AxisAlignedBox box = entry.bounds[sector];
    if (const Ogre::Node* node = entry.entity->getParentNode()) box.transform(node->_getFullTransform());
    return camera.isVisible(box) && !WhollyBehindGlobe(box, camera.getDerivedPosition(), m_fGlobeRadius);
}

void CSubMeshCulling::preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                                            Ogre::Viewport* viewport) {
    const Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera) return;
    for (const Entry& entry : m_Entries) {
        const std::size_t count = std::min<std::size_t>(entry.entity->getNumSubEntities(), entry.bounds.size());
        // Both outcomes are written for each camera, so a sector hidden for one viewport can come
        // back for the next. This also overwrites visibility set elsewhere on these sectors.
        for (std::size_t k = 0; k < count; ++k) entry.entity->getSubEntity(k)->setVisible(InView(entry, k, *camera));
    }
}
