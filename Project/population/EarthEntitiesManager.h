// Many small scene entities of one kind (buildings, animals, tree parts)
// merged into a few meshes and drawn with distance-dependent levels of detail,
// culled by the camera frustum and by the globe.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMatrix4.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CSceneLoader;

// One source entity inside a merged mesh.
struct EntityRecord {
    std::int32_t mergedIndex = 0;           // index of the merged entity in LOD list 0
    bool noLOD = false;                     // the source's name contains "_noLOD"
    Ogre::Matrix4 transform = Ogre::Matrix4::IDENTITY;  // the source node's full transform at merge time
    Ogre::AxisAlignedBox localBounds;       // the source's own box
    Ogre::AxisAlignedBox worldBounds;       // the source's world box at merge time
    std::vector<std::vector<std::uint16_t>> lodIndices;  // per LOD: indices into that LOD's merged mesh
};

class EarthEntitiesManager : public CTuningControlListener {
public:
    // The radius of the sphere that hides what lies behind the globe.
    static constexpr float kGlobeCullRadius = 18531.69f;
    static constexpr std::size_t kMaxGroupEntities = 20;
    static constexpr std::size_t kVertexLimit = 65536;

    EarthEntitiesManager(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& name,
                         unsigned lodCount);
    ~EarthEntitiesManager() override;

    // Called once after all groups are merged.
    virtual void BuildLODs() {}
    // Builds the LOD 1..n-1 meshes of one freshly merged group.
    virtual void PrepareLODs(const std::list<Ogre::Entity*>& group);

    // Collects a source entity for the merge. A source the merge cannot take
    // (see CanMerge) is logged and left as it is.
    void AddEntity(Ogre::MovableObject* object);
    // Merges everything added into meshes named from the prefix and destroys
    // the merged source entities.
    void CreateGeometry(const std::string& prefix);
    void SetRenderQueueGroup(std::uint8_t group);
    // Culling and LOD choice for this frame.
    void UpdateLOD(float cameraScale, Ogre::Camera* camera);

    // Fills an empty manager from a tree cache file: a path starting with "/"
    // is read from the disk, any other name through the resource groups. The
    // material is cloned for every mesh, and the loader resolves the file's
    // textures. False, with a log line, when the file is missing, of another
    // version, or short or inconsistent anywhere; the manager is then left as
    // it was and nothing the attempt made stays behind.
    bool LoadCache(const std::string& path, const std::string& materialName, CSceneLoader& loader);
    // The same from a cache image in memory.
    bool LoadCache(const std::uint8_t* data, std::size_t size, const std::string& materialName, CSceneLoader& loader);
    // Stores the adapter flag (the tree managers' level building reads it) and
    // sets depth writing of pass 0 of every merged LOD-0 entity's material to
    // its inverse.
    void SetIntelAdapter(bool intel);

    // The LOD for a point seen from the camera position.
    unsigned ChooseLOD(float cameraScale, const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition) const;
    // False when the record lies wholly behind the globe as seen from the camera.
    static bool IsRecordVisible(const EntityRecord& record, const Ogre::Camera* camera);
    static bool IsRecordVisible(const EntityRecord& record, const Ogre::Vector3& cameraPosition);

    Ogre::SceneManager* m_pSceneManager = nullptr;
    std::vector<std::vector<Ogre::Entity*>> m_LODEntities;
    std::vector<std::vector<EntityRecord>> m_Records;
    std::map<std::string, std::list<Ogre::Entity*>> m_Materials;
    Ogre::VertexDeclaration* m_pVertexDeclaration = nullptr;
    bool m_Enabled = true;
    std::string m_Prefix;
    std::uint8_t m_RenderQueueGroup = 50;
    unsigned m_LODCount = 0;
    bool m_UseLODs = false;
    bool m_GroupLOD = true;
    float m_LODOverride = 0.0f;
    std::vector<float> m_LODDistances;
    bool m_DrawNearestFirst = true;
    bool m_IntelAdapter = false;

protected:
    // Merges the group into one new mesh and entity; records get one entry
    // per entity of the group, in order.
    Ogre::Entity* BuildMergedEntity(const std::list<Ogre::Entity*>& group, const std::string& materialName,
                                    std::vector<EntityRecord>& records);
    // Destroys the entity, its node when left empty, and its mesh.
    void DestroySourceEntity(Ogre::Entity* entity);
    // Empty when the entity's first sub-mesh can join a merged mesh; else why not.
    std::string CanMerge(Ogre::Entity* entity) const;
    // Switches depth writing of pass 0 of technique 0 of every LOD-0 entity's material.
    void SetDepthWriting(bool enabled);

    // One mesh block of a tree cache inside [data, end): makes the mesh, a
    // clone of the material with the block's textures and alpha rejection, and
    // an entity of the mesh's name on a new child of the root node. Returns the
    // bytes consumed, or 0 (logged, nothing made) when the block is refused.
    std::size_t ReadCachedMesh(const std::uint8_t* data, const std::uint8_t* end, const std::string& materialName,
                               CSceneLoader& loader, Ogre::Entity*& entity);
    // One record block of a tree cache inside [data, end) with lodCount index
    // lists. Returns the bytes consumed, or 0 (logged) when it is refused.
    static std::size_t ReadEntityRecord(const std::uint8_t* data, const std::uint8_t* end, unsigned lodCount,
                                        EntityRecord& record);
};
