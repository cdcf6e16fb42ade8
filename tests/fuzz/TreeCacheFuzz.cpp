// Tree caches: any bytes are refused, leaving the scene and the resource
// managers as they were, or fill a manager whose every list fits the meshes it
// indexes, which then draws, thins its levels and goes without a trace.
#include "Engine/SceneLoader.h"
#include "Project/population/TreesEntityManager.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <cstdint>
#include <memory>

namespace {

size_t Count(Ogre::ResourceManager& manager) {
    size_t count = 0;
    for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++count;
    return count;
}

// A snapshot of how much the global managers and the scene hold, compared before and after a load.
// These are counts, not names, and nodes are counted only directly under the root.
struct Holdings {
    size_t meshes, materials, entities, nodes;
    static Holdings Of(Ogre::SceneManager* scene) {
        return {Count(Ogre::MeshManager::getSingleton()), Count(Ogre::MaterialManager::getSingleton()),
                scene->getMovableObjects("Entity").size(), scene->getRootSceneNode()->numChildren()};
    }
    bool operator==(const Holdings&) const = default;
};

// Every record belongs to its own group, and every list names vertices of
// the group's mesh it is drawn into.
void CheckFilled(const EarthEntitiesManager& manager) {
    for (size_t g = 0; g < manager.m_Records.size(); ++g) {
        // Must come before the loop below, which uses g to index the entities of each level.
        fuzz::Check(g < manager.m_LODEntities[0].size(), "records of a group that has no mesh");
        for (const EntityRecord& record : manager.m_Records[g]) {
            fuzz::Check(record.mergedIndex >= 0 && size_t(record.mergedIndex) == g,
                        "a record names another group's mesh");
            fuzz::Check(record.lodIndices.size() == manager.m_LODCount, "a record lacks lists");
            for (size_t l = 0; l < record.lodIndices.size(); ++l) {
                Ogre::Entity* entity = manager.m_LODEntities[l][g];
                // The limit comes from the mesh of this very level and group, as levels may differ
                // in size. With 100 vertices, 99 is the last index that passes.
                const size_t vertices = entity->getMesh()->getSubMesh(0)->vertexData->vertexCount;
                for (std::uint16_t index : record.lodIndices[l])
                    fuzz::Check(index < vertices, "an index lies past its group's mesh's vertices");
            }
        }
    }
}

// Runs one cache through one kind of manager; args follow the scene and the null pointer into its
// constructor. The loader is declared outside the inner block, so it outlives the manager.
template <class Manager, class... Args>
void LoadInto(Ogre::SceneManager* scene, Ogre::Camera* camera, const std::uint8_t* data, size_t size, Args... args) {
    CSceneLoader loader;
    const Holdings before = Holdings::Of(scene);
    {
        // The inner block destroys the manager before the final count, so what its destructor
        // releases is no longer held by then.
        Manager manager(scene, nullptr, args...);
        if (manager.LoadCache(data, size, "FuzzTemplate", loader)) {
            CheckFilled(manager);
            manager.UpdateLOD(0.0f, camera);
            if constexpr (std::is_same_v<Manager, TreesEntityManager>) {
                // The reductions and the adapter flag are set before BuildLODs so that they are in
                // place for the rebuild; the lists are then checked again, as the first check says
                // nothing about rebuilt ones.
                manager.m_LODReduction[1] = {0.8f, false};
                manager.m_LODReduction[2] = {0.9f, true};
                manager.SetIntelAdapter(true);
                manager.BuildLODs();
                CheckFilled(manager);
                manager.UpdateLOD(0.0f, camera);
            }
        } else {
            // Compared while the manager is still alive, materials included: a refusal has to undo
            // its own work and cannot leave that to the destructor.
            fuzz::Check(Holdings::Of(scene) == before, "a refused cache left something behind");
            for (const auto& list : manager.m_LODEntities) fuzz::Check(list.empty(), "a refused cache filled a list");
        }
    }
    // Materials cloned for a cache that loaded stay with OGRE, as the
    // merge's clones do; meshes, entities and nodes go with the manager.
    const Holdings after = Holdings::Of(scene);
    fuzz::Check(after.meshes == before.meshes && after.entities == before.entities && after.nodes == before.nodes,
                "a manager left meshes, entities or nodes behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
    // Made once, after the harness call, and shared by all inputs, so each load is measured
    // against its own starting counts and not against zero.
    static Ogre::SceneManager* scene = [] {
        Ogre::SceneManager* made =
            Ogre::Root::getSingleton().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
        Ogre::MaterialManager::getSingleton().create("FuzzTemplate", Ogre::RGN_DEFAULT);
        return made;
    }();
    // The camera's node hangs under the root before the first snapshot, so it appears in both
    // counts and cancels out.
    static Ogre::Camera* camera = [] {
        Ogre::Camera* made = scene->createCamera("FuzzCamera");
        scene->getRootSceneNode()->createChildSceneNode("FuzzCameraNode", Ogre::Vector3(0, 0, 30000))->attachObject(made);
        return made;
    }();
    LoadInto<TreesEntityManager>(scene, camera, data, size, std::string("Trees"));
    // The same bytes go through the second manager type. Materials left by the first load are
    // already part of this one's starting count.
    LoadInto<EarthEntitiesManager>(scene, camera, data, size, std::string("Trunks"), 3u);
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless).Log().Clear();
    return 0;
}
