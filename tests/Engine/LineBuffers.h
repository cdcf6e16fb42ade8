// Line renderables with the buffers their owners give them, and read-back of
// what a builder wrote.
#pragma once

#include "Engine/LineRenderable.h"
#include "Engine/ThickLineBuilder.h"

#include <OgreHardwareBufferManager.h>
#include <OgreVector.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace line_test {

// A renderable laid out as the grid's thick lines (vertices in both buffers,
// a 16-bit strip index buffer) or as a line list (no index data).
inline std::unique_ptr<CLineRenderable> MakeLines(bool thick, size_t vertices, size_t indices = 0,
                                                  bool texCoordBuffer = true) {
    auto lines = std::make_unique<CLineRenderable>("TestLines");
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // The vertex and index data made here reach the renderable through the operation set at the
    // end; the function keeps no pointer to them.
    auto* vertexData = new Ogre::VertexData();
    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    // The running offset becomes the vertex size: 12 + 12 + 12 + 8 + 4 = 48 bytes for thick lines,
    // 12 + 4 = 16 for a line list. ReadVertices relies on this order.
    size_t offset = 0;
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    if (thick) {
        offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
        offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL).getSize();
        offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
    }
    offset += declaration->addElement(0, offset, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE).getSize();
    vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(offset, vertices, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE));
    // The second texture coordinate set has a buffer of its own, 8 bytes for two floats. Without
    // it the declaration must omit the element too, since an element needs a bound source.
    if (texCoordBuffer) {
        declaration->addElement(1, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);
        vertexData->vertexBufferBinding->setBinding(
            1, buffers.createVertexBuffer(8, vertices, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE));
    }
    // The arguments set the capacity of the buffers, while the counts start at zero until a
    // builder fills them in.
    vertexData->vertexCount = 0;

    Ogre::RenderOperation op;
    op.vertexData = vertexData;
    op.useIndexes = thick;
    op.operationType = thick ? Ogre::RenderOperation::OT_TRIANGLE_STRIP : Ogre::RenderOperation::OT_LINE_LIST;
    if (thick) {
        op.indexData = new Ogre::IndexData();
        // Indices of 16 bits can address at most 65536 vertices.
        op.indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices,
                                                              Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
        op.indexData->indexCount = 0;
    }
    lines->setRenderOperation(op);
    return lines;
}

// One thick-mode vertex as written.
struct ThickVertex {
    // The incoming and outgoing vectors travel in the normal and binormal slots of the
    // declaration.
    Ogre::Vector3 position, incoming, outgoing;
    float u, v;
    std::uint32_t colour;
};

// One line-list vertex as written.
struct ListVertex {
    Ogre::Vector3 position;
    std::uint32_t colour;
};

// Returns a copy of the operation, but its pointers still lead to the renderable's own data, so
// the renderable must outlive their use.
inline Ogre::RenderOperation OperationOf(CLineRenderable& lines) {
    Ogre::RenderOperation op;
    lines.getRenderOperation(op);
    return op;
}

// The whole of a vertex buffer as records of T, taken apart field by field.
template <class T>
std::vector<T> ReadVertices(CLineRenderable& lines, unsigned short source = 0) {
    // Reads the buffer's full capacity rather than vertexCount. Records past the vertices actually
    // written hold nothing meaningful, so callers take the number of valid ones from the
    // operation.
    const Ogre::HardwareVertexBufferSharedPtr buffer =
        OperationOf(lines).vertexData->vertexBufferBinding->getBuffer(source);
    std::vector<std::uint8_t> bytes(buffer->getSizeInBytes());
    buffer->readData(0, bytes.size(), bytes.data());
    std::vector<T> out;
    const size_t stride = buffer->getVertexSize();
    for (size_t at = 0; at + stride <= bytes.size(); at += stride) {
        T record{};
        const std::uint8_t* p = bytes.data() + at;
        // These byte offsets repeat the layout built in MakeLines, colour last at byte 44, and
        // must change together with it. Copying each field separately keeps the record's own
        // padding out of the matter.
        if constexpr (std::is_same_v<T, ThickVertex>) {
            std::memcpy(record.position.ptr(), p, 12);
            std::memcpy(record.incoming.ptr(), p + 12, 12);
            std::memcpy(record.outgoing.ptr(), p + 24, 12);
            std::memcpy(&record.u, p + 36, 4);
            std::memcpy(&record.v, p + 40, 4);
            std::memcpy(&record.colour, p + 44, 4);
        } else if constexpr (std::is_same_v<T, ListVertex>) {
            std::memcpy(record.position.ptr(), p, 12);
            std::memcpy(&record.colour, p + 12, 4);
        } else {
            // Any other T is copied as raw bytes, so it must be trivially copyable and no larger
            // than the stride, such as a pair of floats for buffer 1.
            std::memcpy(&record, p, sizeof(T));
        }
        out.push_back(record);
    }
    return out;
}

// The indices counted as written.
inline std::vector<std::uint16_t> ReadIndices(CLineRenderable& lines) {
    // Meant for thick lines: MakeLines gives a line list no index data to follow.
    const Ogre::IndexData* indexData = OperationOf(lines).indexData;
    std::vector<std::uint16_t> out(indexData->indexCount);
    // Each index takes 2 bytes. A count of zero skips the read, which would have no bytes to
    // fetch.
    if (!out.empty()) indexData->indexBuffer->readData(0, out.size() * 2, out.data());
    return out;
}

}  // namespace line_test
