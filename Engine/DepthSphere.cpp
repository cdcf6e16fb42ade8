/*
 * Builds a latitude-longitude mesh as an OGRE manual object, under a material made for it that
 * writes depth and no colour. The constructor does all the work in a fixed order: material first,
 * since the mesh section refers to it by name, then vertices, triangles, queue settings and scene
 * node. The destructor takes the same three things down through the stored scene manager, which
 * must therefore outlive the object.
 */
#include "Engine/DepthSphere.h"

#include "Engine/util.h"

#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>

namespace {

constexpr int kRings = 32;
constexpr int kSegments = 64;

}  // namespace

CDepthSphere::CDepthSphere(Ogre::SceneManager* sceneManager, float radius, std::uint8_t queue,
                           std::uint16_t priority, bool replace)
    : m_pSceneManager(sceneManager), m_fRadius(radius), m_MaterialName(UniqueName("DepthSphere")) {
    // The unique name gives each sphere its own material, so the depth function chosen by replace
    // does not reach another sphere.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(
        m_MaterialName, Ogre::ResourceGroupManager::INTERNAL_RESOURCE_GROUP_NAME);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setLightingEnabled(false);
    pass->setColourWriteEnabled(false);
    pass->setDepthCheckEnabled(true);
    // The depth check stays on even when replacing, because OpenGL writes no depth while the test
    // is disabled.
    if (replace) pass->setDepthFunction(Ogre::CMPF_ALWAYS_PASS);
    pass->setDepthWriteEnabled(true);

    m_pSphere = sceneManager->createManualObject();
    m_pSphere->begin(m_MaterialName, Ogre::RenderOperation::OT_TRIANGLE_LIST,
                     Ogre::ResourceGroupManager::INTERNAL_RESOURCE_GROUP_NAME);
    // Both loops include their end value: the last column repeats the first at a full turn, so the
    // triangles need no index that wraps round.
    for (int ring = 0; ring <= kRings; ++ring)
        for (int segment = 0; segment <= kSegments; ++segment) {
            // Ring 0 lies at the +Z pole, ring 16 on the equator and ring 32 at the -Z pole.
            const float latitude = Ogre::Math::PI * (0.5f - static_cast<float>(ring) / kRings);
            const float longitude = Ogre::Math::TWO_PI * static_cast<float>(segment) / kSegments;
            m_pSphere->position(radius * std::cos(latitude) * std::cos(longitude),
                                radius * std::cos(latitude) * std::sin(longitude), radius * std::sin(latitude));
        }
    // Counter-clockwise seen from outside.
    for (int ring = 0; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment) {
            // A row holds 65 vertices, so ring 1, segment 2 gives a = 67 and b = 132, the vertex
            // directly south of it.
            const auto a = static_cast<std::uint32_t>(ring * (kSegments + 1) + segment);
            const std::uint32_t b = a + kSegments + 1;
            m_pSphere->triangle(a, b, a + 1);
            m_pSphere->triangle(a + 1, b, b + 1);
        }
    m_pSphere->end();
    m_pSphere->setRenderQueueGroupAndPriority(queue, priority);
    m_pSphere->setQueryFlags(0);  // never picked
    m_pSphere->setCastShadows(false);
    m_pNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pNode->attachObject(m_pSphere);
}

CDepthSphere::~CDepthSphere() {
    if (m_pNode) m_pSceneManager->destroySceneNode(m_pNode);
    if (m_pSphere) m_pSceneManager->destroyManualObject(m_pSphere);
    Ogre::MaterialManager::getSingleton().remove(m_MaterialName,
                                                 Ogre::ResourceGroupManager::INTERNAL_RESOURCE_GROUP_NAME);
}
