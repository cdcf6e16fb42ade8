/*
 * Reads vertex positions and triangle indices out of OGRE's hardware buffers into plain vectors.
 * ExtractMeshGeometry walks the sub-meshes twice, once to reserve room and once to fill, and
 * leaves the reading to AppendVertices and AppendIndices. SubMeshBounds runs AppendVertices with
 * an identity transform to box each sub-mesh. A buffer is locked, for reading only, just while one
 * block is copied.
 */
#include "Engine/MeshGeometry.h"

#include <OgreHardwareBuffer.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

namespace {

// Appends the transformed positions of one vertex data block.
void AppendVertices(const Ogre::VertexData& data, const Ogre::Vector3& position,
                    const Ogre::Quaternion& orientation, const Ogre::Vector3& scale,
                    std::vector<Ogre::Vector3>& vertices) {
    const Ogre::VertexElement* element = data.vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (!element) {
        // Nothing to read; keep the count so the indices still line up.
        vertices.insert(vertices.end(), data.vertexCount, position);
        return;
    }
    const Ogre::HardwareVertexBufferSharedPtr buffer = data.vertexBufferBinding->getBuffer(element->getSource());
    const size_t stride = buffer->getVertexSize();
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    // vertexStart counts vertices: start 10 with a stride of 32 skips 320 bytes. The pointer is
    // good only while the lock above is held.
    const auto* vertex = static_cast<const unsigned char*>(lock.pData) + data.vertexStart * stride;
    for (size_t i = 0; i < data.vertexCount; ++i, vertex += stride) {
        float* p = nullptr;
        element->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &p);
        const Ogre::Vector3 local(p[0], p[1], p[2]);
        vertices.push_back(orientation * (local * scale) + position);
    }
}

// Appends one sub-mesh's indices (rounded down to whole triangles), each plus base.
void AppendIndices(const Ogre::IndexData& data, std::uint32_t base, std::vector<std::uint32_t>& indices) {
    // Integer division drops a trailing partial triangle: 10 indices give 9.
    const size_t count = data.indexCount / 3 * 3;
    if (count == 0 || !data.indexBuffer) return;
    const Ogre::HardwareIndexBufferSharedPtr& buffer = data.indexBuffer;
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    if (buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
        // The cast comes before the offset because indexStart counts indices, not bytes.
        const auto* source = static_cast<const std::uint32_t*>(lock.pData) + data.indexStart;
        for (size_t i = 0; i < count; ++i) indices.push_back(source[i] + base);
    } else {
        const auto* source = static_cast<const std::uint16_t*>(lock.pData) + data.indexStart;
        // Widened to 32 bits, an index near 65535 can still take a base without wrapping at 16
        // bits.
        for (size_t i = 0; i < count; ++i) indices.push_back(static_cast<std::uint32_t>(source[i]) + base);
    }
}

}  // namespace

void ExtractMeshGeometry(Ogre::Vector3 position, Ogre::Quaternion orientation, Ogre::Vector3 scale,
                         Ogre::MeshPtr mesh, std::vector<Ogre::Vector3>& vertices,
                         std::vector<std::uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    if (!mesh) return;

    // Count first, the shared vertex data once.
    size_t vertexCount = 0;
    size_t indexCount = 0;
    bool sharedCounted = false;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        if (sub->useSharedVertices) {
            if (!sharedCounted && mesh->sharedVertexData) vertexCount += mesh->sharedVertexData->vertexCount;
            sharedCounted = true;
        } else if (sub->vertexData) {
            vertexCount += sub->vertexData->vertexCount;
        }
        if (sub->indexData) indexCount += sub->indexData->indexCount;
    }
    // Upper bounds only; AppendIndices may add fewer indices than were counted.
    vertices.reserve(vertexCount);
    indices.reserve(indexCount);

    bool sharedCopied = false;
    std::uint32_t sharedBase = 0;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        // A sub-mesh without vertex data adds nothing, not even its indices, which would have no
        // vertices to refer to.
        if (!data) continue;
        // The number of vertices already stored, taken before this sub-mesh adds its own. After
        // 100 vertices, the sub-mesh's index 5 becomes 105.
        std::uint32_t base = static_cast<std::uint32_t>(vertices.size());
        if (sub->useSharedVertices) {
            if (!sharedCopied) {
                sharedBase = base;
                AppendVertices(*data, position, orientation, scale, vertices);
                sharedCopied = true;
            }
            // A later sharing sub-mesh points back at the one copy. With 40 shared vertices at
            // base 0 and 10 own ones after them, a third, sharing sub-mesh gets base 0, not 50.
            base = sharedBase;
        } else {
            AppendVertices(*data, position, orientation, scale, vertices);
        }
        if (sub->indexData) AppendIndices(*sub->indexData, base, indices);
    }
}

std::vector<Ogre::AxisAlignedBox> SubMeshBounds(const Ogre::MeshPtr& mesh) {
    std::vector<Ogre::AxisAlignedBox> bounds;
    if (!mesh) return bounds;
    std::vector<Ogre::Vector3> vertices;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        Ogre::AxisAlignedBox box;
        if (data) {
            vertices.clear();
            AppendVertices(*data, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, vertices);
            for (const Ogre::Vector3& vertex : vertices) box.merge(vertex);
        }
        // Pushed even when there is no vertex data, as an empty box, so that entry i belongs to
        // sub-mesh i.
        bounds.push_back(box);
    }
    return bounds;
}
