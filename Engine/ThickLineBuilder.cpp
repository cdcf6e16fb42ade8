/*
 * Writes polylines point by point into the locked buffers of a renderable. MoveTo remembers a
 * start, AddPoint draws from there to its point, and End stores the counts and releases the
 * buffers. An index buffer found at construction picks the form: with one, an indexed strip of
 * four vertices per point that carry segment directions; without one, two plain vertices per
 * segment. Both forms share the previous point and the number of the last vertex, -1 while there
 * is none. Once a point does not fit, later ones are ignored.
 */
#include "Engine/ThickLineBuilder.h"

#include "Engine/Log.h"

#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreSimpleRenderable.h>

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets inside a vertex of buffer 0.
constexpr std::size_t kPositionOffset = 0;
// These offsets repeat the ones in DeclareThickVertex, so the two must change together.
constexpr std::size_t kIncomingOffset = 12;
constexpr std::size_t kOutgoingOffset = 24;
constexpr std::size_t kCornerOffset = 36;
constexpr std::size_t kThickColourOffset = 44;
constexpr std::size_t kListColourOffset = 12;

// The four vertices of a point: which way each faces along the segment, and
// its corner of the strip.
struct Corner {
    float sign;
    float u, v;
};
// The sign and v tell the two sides of the line apart, u the two pairs: vertices 0 and 1 join the
// strip coming from the previous point, 2 and 3 lead on to the next.
constexpr Corner kCorners[4] = {{-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};

void WriteVector(std::uint8_t* at, const Ogre::Vector3& value) { std::memcpy(at, value.ptr(), 3 * sizeof(float)); }

void WriteColour(std::uint8_t* at, std::uint32_t colour) { std::memcpy(at, &colour, sizeof(colour)); }

const float kNoTexCoord[2] = {0.0f, 0.0f};

const float* OrZero(const float texCoord[2]) { return texCoord ? texCoord : kNoTexCoord; }

}  // namespace

// The normal and binormal slots carry the incoming and outgoing segment directions. The caller's
// texture coordinates sit in a buffer of their own, which the builder can do without.
void ThickLineBuilder::DeclareThickVertex(Ogre::VertexDeclaration& declaration) {
    declaration.addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration.addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    declaration.addElement(0, 24, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL);
    declaration.addElement(0, 36, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration.addElement(0, 44, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    declaration.addElement(1, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);
}

ThickLineBuilder::ThickLineBuilder(Ogre::SimpleRenderable& renderable, float minimumLength)
    : m_MinimumLength(minimumLength) {
    // The operation is copied, but its data pointers still lead to the renderable's own vertex and
    // index data, so the counts set in End reach it.
    renderable.getRenderOperation(m_RenderOp);
    Ogre::VertexData* vertexData = m_RenderOp.vertexData;
    if (!vertexData || !vertexData->vertexBufferBinding->isBufferBound(0)) return;
    const Ogre::VertexBufferBinding& binding = *vertexData->vertexBufferBinding;
    Ogre::IndexData* indexData = m_RenderOp.indexData;
    const bool thick = indexData && indexData->indexBuffer;

    try {
        const Ogre::HardwareVertexBufferSharedPtr& positions = binding.getBuffer(0);
        m_pVertices = static_cast<std::uint8_t*>(positions->lock(Ogre::HardwareBuffer::HBL_DISCARD));
        m_VertexCapacity = positions->getSizeInBytes() / (thick ? kThickVertexSize : kListVertexSize);
        if (thick) {
            const Ogre::HardwareIndexBufferSharedPtr& indices = indexData->indexBuffer;
            m_pIndexStart = static_cast<std::uint16_t*>(indices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
            m_pIndexCursor = m_pIndexStart;
            m_IndexCapacity = indices->getSizeInBytes() / sizeof(std::uint16_t);
            // A 16-bit index reaches no further vertex.
            m_VertexCapacity = std::min<std::size_t>(m_VertexCapacity, 65536);
        }
        if (binding.getBufferCount() > 1 && binding.isBufferBound(1)) {
            const Ogre::HardwareVertexBufferSharedPtr& texCoords = binding.getBuffer(1);
            m_pTexCoords = static_cast<float*>(texCoords->lock(Ogre::HardwareBuffer::HBL_DISCARD));
            // The smallest buffer sets the limit: room for 1200 positions but 1000 texture
            // coordinates allows 1000 vertices.
            m_VertexCapacity = std::min(m_VertexCapacity, texCoords->getSizeInBytes() / kTexCoordSize);
        }
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so whatever is locked by now
        // is released here.
        Unlock();
        throw;
    }
}

ThickLineBuilder::~ThickLineBuilder() {
    try {
        // After an explicit End the pointers are null, so this second call changes nothing.
        End();
    } catch (...) {
        // A destructor may be running because of another exception.
    }
}

// Writes no vertex; the next AddPoint that is accepted emits this start, in its own colour.
void ThickLineBuilder::MoveTo(const Ogre::Vector3& point, const float texCoord[2]) {
    texCoord = OrZero(texCoord);
    m_PrevPoint = point;
    m_PrevTexCoord[0] = texCoord[0];
    m_PrevTexCoord[1] = texCoord[1];
}

void ThickLineBuilder::AddPoint(const Ogre::Vector3& point, const std::uint32_t& colour, const float texCoord[2]) {
    if (!m_pVertices || m_Full) return;
    texCoord = OrZero(texCoord);
    if (m_pIndexCursor)
        AddThickPoint(point, colour, texCoord);
    else
        AddListSegment(point, colour, texCoord);
}

void ThickLineBuilder::AddThickPoint(const Ogre::Vector3& point, std::uint32_t colour, const float texCoord[2]) {
    // A dropped point leaves m_PrevPoint alone, so short steps add up: with a minimum of 1, points
    // 0.6 and 1.2 away along a line give one segment of length 1.2.
    if (m_PrevPoint.distance(point) <= m_MinimumLength) return;
    const bool first = m_LastVertex == -1;
    // A MoveTo away from where the last polyline ended starts a new strip,
    // joined to the old one through degenerate triangles.
    const bool separate = !first && m_PrevPoint.distance(m_LastPosition) > m_MinimumLength;
    // A new strip needs four vertices for its start and four for its end, a continued one just the
    // new four. Each vertex takes one index, and the bridge between strips two more.
    const std::size_t vertices = first || separate ? 8 : 4;
    if (!Reserve(vertices, vertices + (separate ? 2 : 0))) return;

    bool joined = true;
    if (first || separate) {
        if (separate) {
            // After vertex 11 the indices run 11, 11, 12, 12, 13. The bridge adds an even number,
            // which keeps the winding of the triangles that follow.
            WriteIndex(m_LastVertex);
            WriteIndex(m_LastVertex + 1);
        }
        EmitSegment(colour, point, m_PrevPoint, false, m_PrevTexCoord);
        joined = false;
    }
    // The direction is again taken from m_PrevPoint, which may therefore move on only afterwards.
    // A start emitted just above already points along this segment and needs no joining.
    EmitSegment(colour, point, point, joined, texCoord);
    m_PrevPoint = point;
    m_PrevTexCoord[0] = texCoord[0];
    m_PrevTexCoord[1] = texCoord[1];
}

// Segments share no vertices: points A, B, C are stored as A, B, B, C. The minimum length is not
// applied here.
void ThickLineBuilder::AddListSegment(const Ogre::Vector3& point, std::uint32_t colour, const float texCoord[2]) {
    if (!Reserve(2, 0)) return;
    const int start = m_LastVertex + 1;
    WriteVector(VertexAt(start, kListVertexSize) + kPositionOffset, m_PrevPoint);
    WriteColour(VertexAt(start, kListVertexSize) + kListColourOffset, colour);
    WriteTexCoord(start, m_PrevTexCoord);
    WriteVector(VertexAt(start + 1, kListVertexSize) + kPositionOffset, point);
    WriteColour(VertexAt(start + 1, kListVertexSize) + kListColourOffset, colour);
    WriteTexCoord(start + 1, texCoord);
    m_LastVertex += 2;
    m_LastPosition = point;
    m_PrevPoint = point;
    m_PrevTexCoord[0] = texCoord[0];
    m_PrevTexCoord[1] = texCoord[1];
}

void ThickLineBuilder::EmitSegment(std::uint32_t colour, const Ogre::Vector3& target, const Ogre::Vector3& position,
                                   bool joined, const float texCoord[2]) {
    const Ogre::Vector3 d = target - m_PrevPoint;
    const int n = m_LastVertex + 1;
    // With m_LastVertex at 7, the previous point owns vertices 4 to 7. They must be updated before
    // m_LastVertex moves on below.
    if (joined && m_LastVertex > 0) {
        // The joint at the previous point now knows the segment that leaves it.
        for (int i = 0; i < 4; ++i)
            WriteVector(VertexAt(m_LastVertex - 3 + i, kThickVertexSize) + kOutgoingOffset, d * kCorners[i].sign);
    }
    for (int i = 0; i < 4; ++i) {
        WriteTexCoord(n + i, texCoord);
        WriteIndex(n + i);
        std::uint8_t* vertex = VertexAt(n + i, kThickVertexSize);
        const Corner& corner = kCorners[i];
        WriteVector(vertex + kPositionOffset, position);
        // Both directions start out equal, as suits an end point, until a joined point replaces
        // the outgoing one. They keep the segment's length: a step of (10, 0, 0) is stored as
        // (-10, 0, 0) where the sign is -1.
        WriteVector(vertex + kIncomingOffset, d * corner.sign);
        WriteVector(vertex + kOutgoingOffset, d * corner.sign);
        const float uv[2] = {corner.u, corner.v};
        std::memcpy(vertex + kCornerOffset, uv, sizeof(uv));
        WriteColour(vertex + kThickColourOffset, colour);
    }
    m_LastVertex = n + 3;
    m_LastPosition = position;
}

// Called before any part of a point is written, so a point goes in whole or not at all: 8 vertices
// in a capacity of 10 leave no room for 4 more. m_Full then stops AddPoint early, so the message
// is logged once.
bool ThickLineBuilder::Reserve(std::size_t vertices, std::size_t indices) {
    const std::size_t vertexCount = static_cast<std::size_t>(m_LastVertex + 1);
    if (vertexCount + vertices <= m_VertexCapacity && (!m_pIndexCursor || IndicesWritten() + indices <= m_IndexCapacity))
        return true;
    m_Full = true;
    LogMessage("ThickLineBuilder: the line buffers are full, the remaining points are left out");
    return false;
}

void ThickLineBuilder::WriteTexCoord(int vertex, const float texCoord[2]) {
    if (m_pTexCoords) std::memcpy(m_pTexCoords + 2 * vertex, texCoord, 2 * sizeof(float));
}

void ThickLineBuilder::WriteIndex(int vertex) {
    // The cast loses nothing, as the constructor caps the capacity at 65536 vertices when indices
    // are used.
    if (m_pIndexCursor) *m_pIndexCursor++ = static_cast<std::uint16_t>(vertex);
}

std::uint8_t* ThickLineBuilder::VertexAt(int vertex, std::size_t vertexSize) const {
    return m_pVertices + static_cast<std::size_t>(vertex) * vertexSize;
}

void ThickLineBuilder::End() {
    Ogre::VertexData* vertexData = m_RenderOp.vertexData;
    // The counts come first, because Unlock clears the pointers they depend on.
    if (m_pVertices) vertexData->vertexCount = static_cast<std::size_t>(m_LastVertex + 1);
    if (m_pIndexStart) m_RenderOp.indexData->indexCount = IndicesWritten();
    Unlock();
}

// Each pointer also marks its buffer as locked, so this releases just what a half-finished
// constructor had locked, and a repeated call does nothing.
void ThickLineBuilder::Unlock() {
    if (m_pVertices) m_RenderOp.vertexData->vertexBufferBinding->getBuffer(0)->unlock();
    if (m_pTexCoords) m_RenderOp.vertexData->vertexBufferBinding->getBuffer(1)->unlock();
    if (m_pIndexStart) m_RenderOp.indexData->indexBuffer->unlock();
    m_pVertices = nullptr;
    m_pTexCoords = nullptr;
    m_pIndexStart = nullptr;
    m_pIndexCursor = nullptr;
}
