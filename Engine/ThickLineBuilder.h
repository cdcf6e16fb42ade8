// Fills a line renderable's buffers from polylines.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreRenderOperation.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>

// Lives for one rebuild: the constructor locks the renderable's buffers with
// discard, MoveTo and AddPoint write the polylines, End unlocks the buffers and
// stores the counts (the destructor does so when End was not called).
//
// With an index buffer (a triangle strip of 16-bit indices) every point becomes
// four vertices that the line material's vertex program spreads on screen:
//   buffer 0, 48 bytes: position, incoming direction, outgoing direction (3
//   floats each), corner u, v (2 floats), packed colour (32 bits);
//   buffer 1, when bound, 8 bytes: the point's texture coordinate.
// Without an index buffer it writes a line list, two vertices per segment:
//   buffer 0, 16 bytes: position (3 floats), packed colour; buffer 1 as above.
// Points that would not fit into the locked buffers are refused, with one log
// line per rebuild.
class ThickLineBuilder {
public:
    static constexpr std::size_t kThickVertexSize = 48;
    static constexpr std::size_t kListVertexSize = 16;
    static constexpr std::size_t kTexCoordSize = 8;

    // Declares the thick-line vertex above: buffer 0's 48 bytes and buffer
    // 1's texture coordinate.
    static void DeclareThickVertex(Ogre::VertexDeclaration& declaration);

    ThickLineBuilder(Ogre::SimpleRenderable& renderable, float minimumLength);
    ~ThickLineBuilder();

    ThickLineBuilder(const ThickLineBuilder&) = delete;
    ThickLineBuilder& operator=(const ThickLineBuilder&) = delete;

    // Starts a polyline at the point without writing anything. A null texture
    // coordinate means (0, 0).
    void MoveTo(const Ogre::Vector3& point, const float texCoord[2]);
    // Extends the current polyline to the point.
    void AddPoint(const Ogre::Vector3& point, const std::uint32_t& colour, const float texCoord[2]);
    // Unlocks the buffers and sets the vertex and index counts to what was written.
    void End();

private:
    void AddThickPoint(const Ogre::Vector3& point, std::uint32_t colour, const float texCoord[2]);
    void AddListSegment(const Ogre::Vector3& point, std::uint32_t colour, const float texCoord[2]);
    // Four vertices at position, spread along the segment toward target.
    void EmitSegment(std::uint32_t colour, const Ogre::Vector3& target, const Ogre::Vector3& position, bool joined,
                     const float texCoord[2]);
    // True when the vertices and indices fit; else refuses the rest of the rebuild.
    bool Reserve(std::size_t vertices, std::size_t indices);
    void Unlock();

    void WriteTexCoord(int vertex, const float texCoord[2]);
    void WriteIndex(int vertex);
    std::uint8_t* VertexAt(int vertex, std::size_t vertexSize) const;
    std::size_t IndicesWritten() const { return static_cast<std::size_t>(m_pIndexCursor - m_pIndexStart); }

    Ogre::RenderOperation m_RenderOp;
    std::uint8_t* m_pVertices = nullptr;
    std::uint16_t* m_pIndexStart = nullptr;
    std::uint16_t* m_pIndexCursor = nullptr;
    float* m_pTexCoords = nullptr;
    float m_MinimumLength = 0.0f;
    int m_LastVertex = -1;
    float m_PrevTexCoord[2] = {0.0f, 0.0f};
    Ogre::Vector3 m_PrevPoint{0.0f, 0.0f, 0.0f};
    // Where the last vertex was written (the buffers may not be readable).
    Ogre::Vector3 m_LastPosition{0.0f, 0.0f, 0.0f};

    // Room in the locked buffers, in vertices and indices.
    std::size_t m_VertexCapacity = 0;
    std::size_t m_IndexCapacity = 0;
    bool m_Full = false;
};
