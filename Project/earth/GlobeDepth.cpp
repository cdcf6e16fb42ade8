/*
 * Mirrors the ocean entity's visibility and flags onto a depth sphere, once at construction and
 * again on each update.
 */
#include "Project/earth/GlobeDepth.h"

#include "Engine/DepthSphere.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreRenderQueue.h>

CGlobeDepth::CGlobeDepth(Ogre::SceneManager* sceneManager, Ogre::Entity* ocean, float radius)
    : m_pOcean(ocean),
      m_pSphere(std::make_unique<CDepthSphere>(sceneManager, radius, kRenderQueue, OGRE_RENDERABLE_DEFAULT_PRIORITY,
                                               false)) {
    Update();
}

CGlobeDepth::~CGlobeDepth() = default;

Ogre::ManualObject* CGlobeDepth::GetSphere() const { return m_pSphere->GetObject(); }

void CGlobeDepth::Update() {
    Ogre::ManualObject* sphere = GetSphere();
    // A null, hidden or detached ocean hides the sphere too, whose depth would otherwise leave a
    // hole in the sky.
    const bool shown = m_pOcean && m_pOcean->isVisible() && m_pOcean->isInScene();
    if (sphere->getVisible() != shown) sphere->setVisible(shown);
    // With equal flags, a viewport mask that leaves out the ocean leaves out the sphere.
    if (shown && sphere->getVisibilityFlags() != m_pOcean->getVisibilityFlags())
        sphere->setVisibilityFlags(m_pOcean->getVisibilityFlags());
}
