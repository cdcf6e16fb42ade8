// Small manual meshes for the merge tests: a position and a normal per vertex,
// 16-bit indices, one sub-mesh.
#pragma once

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cstdint>
#include <string>
#include <vector>

namespace merge_fixtures {

struct MeshOptions {
    size_t vertices = 4;
    // Index list; empty: triangles over the first vertices, as many as fit.
    std::vector<std::uint32_t> indices;
    bool indices32 = false;
    bool withNormals = true;
    size_t vertexStart = 0;
    float size = 1.0f;  // the vertices spread over a box of this size
};

// A mesh of the options in the group "General"; the vertices lie on a fan in
// the XY plane, normals +Z.
inline Ogre::MeshPtr MakeMesh(const std::string& name, const std::string& material, const MeshOptions& options = {}) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = OGRE_NEW Ogre::VertexData();
    auto* declaration = sub->vertexData->vertexDeclaration;
    size_t offset = 0;
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    offset += 12;
    if (options.withNormals) {
        declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
        offset += 12;
    }
    const size_t floats = offset / 4;
    std::vector<float> data(options.vertices * floats);
    for (size_t v = 0; v < options.vertices; ++v) {
        float* p = &data[v * floats];
        // Corners of a square first, so small meshes cover it.
        static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        p[0] = kCorner[v % 4][0] * options.size * 0.5f;
        p[1] = kCorner[v % 4][1] * options.size * 0.5f;
        p[2] = 0;
        if (options.withNormals) {
            p[3] = 0;
            p[4] = 0;
            p[5] = 1;
        }
    }
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    auto vertexBuffer = buffers.createVertexBuffer(offset, options.vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    vertexBuffer->writeData(0, data.size() * 4, data.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
    sub->vertexData->vertexStart = options.vertexStart;
    sub->vertexData->vertexCount = options.vertices;

    std::vector<std::uint32_t> indices = options.indices;
    if (indices.empty()) indices = {0, 1, 2, 0, 2, 3};
    if (options.vertices < 4) indices.resize(3);
    const auto type = options.indices32 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT;
    auto indexBuffer = buffers.createIndexBuffer(type, indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    if (options.indices32) {
        indexBuffer->writeData(0, indices.size() * 4, indices.data(), true);
    } else {
        std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
        indexBuffer->writeData(0, narrow.size() * 2, narrow.data(), true);
    }
    sub->indexData->indexBuffer = indexBuffer;
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = indices.size();
    sub->setMaterialName(material);
    const float half = options.size * 0.5f;
    mesh->_setBounds(Ogre::AxisAlignedBox(-half, -half, -0.01f, half, half, 0.01f));
    mesh->_setBoundingSphereRadius(half * 1.5f);
    mesh->load();
    return mesh;
}

// An entity of a new mesh on a new node below the root.
inline Ogre::Entity* MakeEntity(Ogre::SceneManager* scene, const std::string& name, const std::string& material,
                                const Ogre::Vector3& position, const MeshOptions& options = {}) {
    Ogre::MeshPtr mesh = MakeMesh(name + "_mesh", material, options);
    Ogre::Entity* entity = scene->createEntity(name, mesh);
    Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(name + "_node", position);
    node->attachObject(entity);
    return entity;
}

// A material of one plain colour (its own light only) in the group "General".
inline void MakeColourMaterial(const std::string& name, const Ogre::ColourValue& colour) {
    auto& materials = Ogre::MaterialManager::getSingleton();
    if (materials.resourceExists(name, Ogre::RGN_DEFAULT)) return;
    Ogre::MaterialPtr material = materials.create(name, Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setLightingEnabled(true);
    pass->setCullingMode(Ogre::CULL_NONE);
    pass->setDiffuse(Ogre::ColourValue::Black);
    pass->setAmbient(Ogre::ColourValue::Black);
    pass->setSelfIllumination(colour);
}

}  // namespace merge_fixtures
