// The planes: made by the theme that has them, already spread along their
// routes when the first frame shows them. Each frame the planes setting shows
// or retires them, they fly as the engine camera sees them, and they wind
// down while the power manager is stopped.
#include "Project/earth/Earth.h"

#include "Engine/PowerManager.h"
#include "Project/population/Plane.h"
#include "Project/population/PlaneGroup.h"
#include "Project/population/Planes.h"

#include <OgreEntity.h>
#include <OgreMovableObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

constexpr Ogre::uint8 kPlanesQueue = 99;
constexpr int kWarmUpSteps = 200;

void SetQueueBelow(Ogre::SceneNode* node, Ogre::uint8 queue) {
    for (Ogre::MovableObject* object : node->getAttachedObjects()) object->setRenderQueueGroup(queue);
    for (Ogre::Node* child : node->getChildren())
        if (auto* sceneNode = dynamic_cast<Ogre::SceneNode*>(child)) SetQueueBelow(sceneNode, queue);
}

}  // namespace

void CEarth::CreatePlanes() {
    DeleteRegistered(m_pPlanes);
    m_pPlanes = std::make_unique<CPlanes>(m_pSceneMgr, m_pMaterialManager.get());
    // Every plane, cloned later too, carries the light billboards.
    m_pPlanes->SetPlaneCreatedCallback([this](CPlane* plane) {
        if (plane && plane->m_pNode) AttachLightBillboards(plane->m_pNode);
    });
    m_pPlanes->Init("planes.SSS", &m_TuningControl);

    for (CPlaneGroup* group : m_pPlanes->GetGroups()) {
        for (const auto& plane : group->GetPlanes())
            if (plane && plane->m_pNode) SetQueueBelow(plane->m_pNode, kPlanesQueue);
        group->SetTraceRenderQueue(kPlanesQueue);
    }
    m_pPlanes->SetFlashLightsEnabled(m_nMaterialMode == 2 || m_nMaterialMode == 3);

    // The planes start spread along their routes.
    for (int step = 0; step < kWarmUpSteps; ++step) {
        m_pPlanes->Update(m_pMainCamera);
        m_pSceneMgr->getRootSceneNode()->_update(true, false);
    }
    if (CPowerManager* powerManager = GetPowerManager()) powerManager->Register(m_pPlanes.get());
}
