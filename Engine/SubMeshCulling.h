// Parts of the globe's surface that no camera needs: the ocean and the
// continents come in sectors (sub-meshes) over the globe, and before each
// viewport's camera finds what it draws, the sectors outside its view or
// wholly behind the globe are hidden, so that the renderer does not run the
// vertex program over the far side of the world every frame.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreSceneManager.h>

#include <cstddef>
#include <vector>

namespace Ogre {
class Camera;
class Entity;
}  // namespace Ogre

class CSubMeshCulling : public Ogre::SceneManager::Listener {
public:
    explicit CSubMeshCulling(Ogre::SceneManager* sceneManager);
    // Shows every sector it hid again.
    ~CSubMeshCulling() override;
    CSubMeshCulling(const CSubMeshCulling&) = delete;
    CSubMeshCulling& operator=(const CSubMeshCulling&) = delete;

    // Culls the entity's sectors from now on. An entity of one sub-entity is
    // left to the scene manager's own culling, and one added before is kept
    // once. The entity must be removed before it is destroyed.
    void Add(Ogre::Entity* entity);
    // Stops culling the entity and shows its sectors again.
    void Remove(Ogre::Entity* entity);
    bool Culls(const Ogre::Entity* entity) const;

    // The globe that hides far sectors: a sphere of that radius about the
    // world's origin (0: only the view culls).
    void SetGlobeRadius(float radius) { m_fGlobeRadius = radius; }
    float GlobeRadius() const { return m_fGlobeRadius; }

    // Whether a sector of an added entity can be seen from the camera: inside
    // its view and not wholly behind the globe. A sector it does not know of
    // is seen.
    bool SectorInView(const Ogre::Entity* entity, std::size_t sector, const Ogre::Camera& camera) const;

    void preFindVisibleObjects(Ogre::SceneManager* source, Ogre::SceneManager::IlluminationRenderStage stage,
                               Ogre::Viewport* viewport) override;

private:
    struct Entry {
        Ogre::Entity* entity = nullptr;
        // The sectors' bounds in the entity's own space.
        std::vector<Ogre::AxisAlignedBox> bounds;
    };
    const Entry* Find(const Ogre::Entity* entity) const;
    bool InView(const Entry& entry, std::size_t sector, const Ogre::Camera& camera) const;

    Ogre::SceneManager* m_pSceneManager = nullptr;
    std::vector<Entry> m_Entries;
    float m_fGlobeRadius = 0.0f;
};
