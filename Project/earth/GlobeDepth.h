// The globe's depth, laid down before the sky: a sphere inside the ocean's
// shell, drawn into the depth buffer alone ahead of every other queue. The
// sky box, drawn next with the depth test, is then left out wherever the
// globe will cover it, rather than drawn there and painted over. The sphere
// lies wholly inside the ocean, which covers every pixel of it and is nearer
// in each, so the picture is the same.
#pragma once

#include "Engine/ScenePart.h"

#include <OgrePrerequisites.h>

#include <cstdint>
#include <memory>

class CDepthSphere;

class CGlobeDepth : public ScenePart {
public:
    // The queue before the sky's (41 and on) and before anything else drawn.
    static constexpr std::uint8_t kRenderQueue = 40;

    // radius: of the largest sphere about the world's origin inside the
    // ocean's shell (CEarth::GlobeOccluderRadius).
    CGlobeDepth(Ogre::SceneManager* sceneManager, Ogre::Entity* ocean, float radius);
    ~CGlobeDepth() override;
    CGlobeDepth(const CGlobeDepth&) = delete;
    CGlobeDepth& operator=(const CGlobeDepth&) = delete;

    // Once a frame: the sphere is drawn while the ocean is.
    void Update();
    void UpdateFrame(const SceneFrame& /*frame*/) override { Update(); }

    Ogre::ManualObject* GetSphere() const;

private:
    Ogre::Entity* m_pOcean;
    std::unique_ptr<CDepthSphere> m_pSphere;
};
