// A sphere about the world's origin drawn into the depth buffer alone: the
// globe's depth, laid down where a part of the scene needs it. Its flat faces
// (32 rings of 64 cells) lie inside the sphere through their corners, and
// cover all but a sliver of the globe's outline; the far half is culled.
#pragma once

#include <OgrePrerequisites.h>

#include <cstdint>
#include <string>

class CDepthSphere {
public:
    // The sphere of that radius in that queue, at that priority within it.
    // replace: its depth is written over whatever the frame holds there,
    // nearer or not; else only where it is nearer, as any surface.
    CDepthSphere(Ogre::SceneManager* sceneManager, float radius, std::uint8_t queue, std::uint16_t priority,
                 bool replace);
    ~CDepthSphere();
    CDepthSphere(const CDepthSphere&) = delete;
    CDepthSphere& operator=(const CDepthSphere&) = delete;

    Ogre::ManualObject* GetObject() const { return m_pSphere; }
    float GetRadius() const { return m_fRadius; }

private:
    Ogre::SceneManager* m_pSceneManager;
    float m_fRadius;
    std::string m_MaterialName;
    Ogre::ManualObject* m_pSphere = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
};
