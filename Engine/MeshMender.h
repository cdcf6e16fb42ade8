// Tangent-space builder: per-face tangent frames from positions and texture
// coordinates, averaged over smoothing groups of adjacent faces at each
// position, with vertices split where groups of different directions meet,
// then made orthonormal to the given normals.
#pragma once

#include <OgreVector3.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class MeshMender {
public:
    struct VertexRecord {
        Ogre::Vector3 pos = Ogre::Vector3::ZERO;
        Ogre::Vector3 normal = Ogre::Vector3::ZERO;
        float s = 0.0f;
        float t = 0.0f;
        Ogre::Vector3 tangent = Ogre::Vector3::ZERO;
        Ogre::Vector3 binormal = Ogre::Vector3::ZERO;
    };

    struct FaceRecord {
        std::array<std::uint32_t, 3> indices{};
        Ogre::Vector3 tangent = Ogre::Vector3::ZERO;
        Ogre::Vector3 binormal = Ogre::Vector3::ZERO;
        bool handled = false;
        std::int32_t group = -1;
        std::uint32_t id = 0;
    };

    class CanSmoothChecker {
    public:
        virtual ~CanSmoothChecker() = default;
        virtual bool Check(const FaceRecord& a, const FaceRecord& b, const float& minCosine) const = 0;
    };

    // Builds tangents and binormals. vertices gains the split vertices,
    // indices is rewritten to the new list, mapping receives for every output
    // vertex the input vertex it comes from. Always true.
    bool BuildTangentSpace(std::vector<VertexRecord>& vertices, std::vector<std::uint32_t>& indices,
                           std::vector<std::uint32_t>& mapping, float minNormalsCreaseCosAngle = 0.0f,
                           float minTangentsCreaseCosAngle = 0.0f, float minBinormalsCreaseCosAngle = 0.0f,
                           float weightNormalsByArea = 1.0f);

    // Position key: the bits of the three coordinates, with -0 read as +0.
    using PositionKey = std::array<std::uint32_t, 3>;
    static PositionKey KeyOf(const Ogre::Vector3& position);

private:
    enum class Frame { Tangent, Binormal };

    void PrepareFaces(std::vector<VertexRecord>& vertices, const std::vector<std::uint32_t>& indices,
                      std::vector<std::uint32_t>& mapping);
    void SmoothAt(Frame frame, const PositionKey& position, const std::vector<std::uint32_t>& candidates,
                  std::vector<VertexRecord>& vertices, std::vector<std::uint32_t>& mapping);
    void GrowSmoothingGroup(std::uint32_t face, const std::vector<std::uint32_t>& candidates,
                            std::vector<std::vector<std::uint32_t>>& groups, const CanSmoothChecker& checker,
                            float minCosine, const std::vector<VertexRecord>& vertices);
    bool FacesShareEdge(const FaceRecord& a, const FaceRecord& b, const std::vector<VertexRecord>& vertices) const;
    void ReplaceFaceIndex(const std::vector<std::uint32_t>& groupFaces, std::uint32_t oldIndex,
                          std::uint32_t newIndex);
    static void OrthonormalizeVertices(std::vector<VertexRecord>& vertices);

    float m_MinNormalsCreaseCosAngle = 0.0f;
    float m_MinTangentsCreaseCosAngle = 0.0f;
    float m_MinBinormalsCreaseCosAngle = 0.0f;
    float m_WeightNormalsByArea = 1.0f;
    std::vector<FaceRecord> m_Faces;
    std::map<PositionKey, std::vector<std::uint32_t>> m_FacesAtPosition;
    std::uint32_t m_OriginalVertexCount = 0;
};
