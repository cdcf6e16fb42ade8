// Scene loader: meshes and their vertex formats.
#include "Engine/SceneLoader.h"

#include "Engine/Log.h"
#include "Engine/Scene/Scene.pb.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <limits>

namespace {

constexpr std::uint32_t kFvfPosition = 0x002;
constexpr std::uint32_t kFvfBlendPosition = 0x100C;
constexpr std::uint32_t kFvfNormal = 0x010;
constexpr std::uint32_t kFvfDiffuse = 0x040;
constexpr std::uint32_t kFvfTexCountMask = 0xF00;

float ReadFloat(const std::uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

VertexLayout::VertexLayout(std::uint32_t fvf) {
    if (fvf & kFvfPosition) {
        position = 0;
        size = 12;
    } else if (fvf & kFvfBlendPosition) {
        position = 0;
        blendWeights = 12;
        blendIndices = 24;
        size = 28;
    }
    if (fvf & kFvfNormal) {
        normal = size;
        size += 12;
    }
    if (fvf & kFvfDiffuse) {
        diffuse = size;
        size += 4;
    }
    const int sets = static_cast<int>((fvf >> 8) & 0xF);
    for (int i = 0; i < sets; ++i) texCoords.push_back(size + 8 * i);
    size += 8 * sets;
}

void CSceneLoader::CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node,
                                const ScenePack::GeomObject& object) {
    if (object.frames_size() == 0) return;
    const std::string& name = object.properties().name();
    // Morph-animated objects show their first frame.
    Ogre::MeshPtr mesh = CreateStaticMesh(sceneManager, name + "_mesh", object.frames(0));
    m_CreatedMeshes.push_back(mesh);
    Ogre::Entity* entity = sceneManager->createEntity(name, mesh);
    node->attachObject(entity);
}

Ogre::MeshPtr CSceneLoader::CreateStaticMesh(Ogre::SceneManager* sceneManager, const std::string& meshName,
                                             const ScenePack::MeshFrame& frame) {
    m_BlendBuffers.resize(frame.meshes_size());
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, m_ResourceGroup);
    const float big = std::numeric_limits<float>::max();
    Ogre::Vector3 boundsMin(big, big, big), boundsMax(-big, -big, -big);

    for (int i = 0; i < frame.meshes_size(); ++i) {
        m_BlendBuffers[i].clear();
        CreateSubMesh(meshName + std::to_string(i), mesh.get(), frame.meshes(i), boundsMin, boundsMax,
                      m_BlendBuffers[i]);
    }
    if (boundsMin.x > boundsMax.x) boundsMin = boundsMax = Ogre::Vector3::ZERO;
    mesh->_setBounds(Ogre::AxisAlignedBox(boundsMin, boundsMax));
    mesh->_setBoundingSphereRadius((boundsMax - boundsMin).length() / 2);
    mesh->load();
    return mesh;
}

Ogre::SubMesh* CSceneLoader::CreateSubMesh(const std::string& subMeshName, Ogre::Mesh* mesh,
                                           const ScenePack::Mesh& source, Ogre::Vector3& boundsMin,
                                           Ogre::Vector3& boundsMax, std::vector<std::uint8_t>& blendBuffer) {
    if (source.vertex_count() <= 0 || source.index_count() <= 0) return nullptr;
    const auto vertexCount = static_cast<std::uint32_t>(source.vertex_count());
    const auto indexCount = static_cast<std::uint32_t>(source.index_count());
    const std::string& vertices = source.vertices();
    const size_t recordSize = vertices.size() / vertexCount;
    const std::uint32_t fvf = static_cast<std::uint32_t>(source.fvf());
    const VertexLayout layout(fvf);

    // The records must hold what the format code describes, and the index
    // data its indices; every index must name a vertex.
    if (recordSize < static_cast<size_t>(layout.size) || recordSize == 0) {
        LogMessage(FormatString("%s: Mesh %s has %u-byte vertex records, format 0x%x needs %d; not built.",
                                __PRETTY_FUNCTION__, subMeshName.c_str(), static_cast<unsigned>(recordSize), fvf,
                                layout.size));
        return nullptr;
    }
    const size_t indexSize = vertexCount > 65535 ? 4 : 2;
    const std::string& indices = source.indices();
    if (indices.size() / indexSize < indexCount) {
        LogMessage(FormatString("%s: Mesh %s has %u bytes of indices for %u indices; not built.", __PRETTY_FUNCTION__,
                                subMeshName.c_str(), static_cast<unsigned>(indices.size()), indexCount));
        return nullptr;
    }
    const auto* indexBytes = reinterpret_cast<const std::uint8_t*>(indices.data());
    for (std::uint32_t i = 0; i < indexCount; ++i) {
        std::uint32_t index = 0;
        std::memcpy(&index, indexBytes + i * indexSize, indexSize);
        if (index >= vertexCount) {
            LogMessage(FormatString("%s: Mesh %s has index %u past its %u vertices; not built.", __PRETTY_FUNCTION__,
                                    subMeshName.c_str(), index, vertexCount));
            return nullptr;
        }
    }

    const std::uint32_t unresolved = fvf & ~(kFvfPosition | kFvfNormal | kFvfDiffuse | kFvfTexCountMask | kFvfBlendPosition);
    if (unresolved)
        LogMessage(FormatString("Mesh %s have unresolved vertex data: 0x%x", subMeshName.c_str(),
                                fvf & ~(kFvfPosition | kFvfNormal | kFvfDiffuse | kFvfTexCountMask)));

    Ogre::SubMesh* subMesh = mesh->createSubMesh(subMeshName);
    subMesh->setMaterialName(source.material());
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

    auto* data = new Ogre::VertexData();
    subMesh->vertexData = data;
    data->vertexStart = 0;
    data->vertexCount = vertexCount;
    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    size_t offset = 0;
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    if (layout.normal >= 0) offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
    if (layout.diffuse >= 0)
        offset += declaration->addElement(0, offset, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE).getSize();
    for (size_t set = 0; set < layout.texCoords.size(); ++set)
        offset += declaration
                      ->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES,
                                   static_cast<unsigned short>(set))
                      .getSize();
    const size_t vertexSize = offset;

    const bool skinned = layout.blendWeights >= 0;
    if (skinned) blendBuffer.assign(size_t(vertexCount) * 16, 0);

    std::vector<std::uint8_t> out(vertexSize * vertexCount, 0);
    const auto* in = reinterpret_cast<const std::uint8_t*>(vertices.data());
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        const std::uint8_t* record = in + size_t(k) * recordSize;
        std::uint8_t* target = out.data() + size_t(k) * vertexSize;
        if (layout.position >= 0) {
            const Ogre::Vector3 position(ReadFloat(record + layout.position), ReadFloat(record + layout.position + 4),
                                         ReadFloat(record + layout.position + 8));
            boundsMin.makeFloor(position);
            boundsMax.makeCeil(position);
            std::memcpy(target, record + layout.position, 12);
        } else {
            boundsMin.makeFloor(Ogre::Vector3::ZERO);
            boundsMax.makeCeil(Ogre::Vector3::ZERO);
        }
        size_t at = 12;
        if (layout.normal >= 0) {
            std::memcpy(target + at, record + layout.normal, 12);
            at += 12;
        }
        if (layout.diffuse >= 0) {
            // Stored with red in the low byte, as the declared colour type reads it.
            std::memcpy(target + at, record + layout.diffuse, 4);
            at += 4;
        }
        for (int set : layout.texCoords) {
            std::memcpy(target + at, record + set, 8);
            at += 8;
        }
        if (skinned) {
            std::memcpy(blendBuffer.data() + size_t(k) * 16, record + layout.blendWeights, 12);
            std::memcpy(blendBuffer.data() + size_t(k) * 16 + 12, record + layout.blendIndices, 4);
        }
    }

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        buffers.createVertexBuffer(vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    vertexBuffer->writeData(0, out.size(), out.data(), true);
    data->vertexBufferBinding->setBinding(0, vertexBuffer);

    const auto indexType = indexSize == 4 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT;
    Ogre::HardwareIndexBufferSharedPtr indexBuffer =
        buffers.createIndexBuffer(indexType, indexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    indexBuffer->writeData(0, size_t(indexCount) * indexSize, indexBytes, true);
    subMesh->indexData->indexBuffer = indexBuffer;
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = indexCount;
    return subMesh;
}
