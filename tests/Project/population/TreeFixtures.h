// Tree meshes with chosen positions and triangles, and counts of what the
// scene and OGRE's managers hold, for the tree cache and reduction tests.
#pragma once

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tree_fixtures {

// An entity of a new mesh of positions only (three floats a vertex, 16-bit
// indices) whose own box is box, on a new node below the root.
inline Ogre::Entity* MakeTree(Ogre::SceneManager* scene, const std::string& name, const std::string& material,
                              const std::vector<Ogre::Vector3>& points, const std::vector<std::uint16_t>& indices,
                              const Ogre::AxisAlignedBox& box, const Ogre::Vector3& position,
                              const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name + "_mesh", Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = OGRE_NEW Ogre::VertexData();
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    auto vertices = buffers.createVertexBuffer(12, points.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    vertices->writeData(0, points.size() * 12, points.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
    sub->vertexData->vertexCount = points.size();
    auto index = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
                                           Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    index->writeData(0, indices.size() * 2, indices.data(), true);
    sub->indexData->indexBuffer = index;
    sub->indexData->indexCount = indices.size();
    sub->setMaterialName(material);
    mesh->_setBounds(box, false);
    mesh->_setBoundingSphereRadius(box.getHalfSize().length());
    mesh->load();
    Ogre::Entity* entity = scene->createEntity(name, mesh);
    scene->getRootSceneNode()->createChildSceneNode(name + "_node", position, orientation)->attachObject(entity);
    return entity;
}

// What the scene and the resource managers hold: a refused load must leave
// every count as it was.
struct Holdings {
    size_t meshes = 0;
    size_t materials = 0;
    size_t entities = 0;
    size_t rootChildren = 0;

    static Holdings Of(Ogre::SceneManager* scene) {
        Holdings h;
        h.meshes = Count(Ogre::MeshManager::getSingleton());
        h.materials = Count(Ogre::MaterialManager::getSingleton());
        h.entities = scene->getMovableObjects("Entity").size();
        h.rootChildren = scene->getRootSceneNode()->numChildren();
        return h;
    }
    bool operator==(const Holdings&) const = default;

private:
    static size_t Count(Ogre::ResourceManager& manager) {
        size_t count = 0;
        for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++count;
        return count;
    }
};

inline void PrintTo(const Holdings& h, std::ostream* out) {
    *out << "{meshes " << h.meshes << ", materials " << h.materials << ", entities " << h.entities
         << ", root children " << h.rootChildren << "}";
}

}  // namespace tree_fixtures
