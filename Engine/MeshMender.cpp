/*
 * Builds per-vertex tangents and binormals for a triangle list from positions and texture
 * coordinates. BuildTangentSpace has PrepareFaces compute both vectors for each face and list the
 * faces around every position. SmoothAt then groups those faces by direction, gives each group's
 * vertices the averaged vector and duplicates a vertex that a second group needs too. Finally the
 * index list is rebuilt from the faces and OrthonormalizeVertices adjusts the vectors against the
 * vertex normals, which are read but not changed. The faces and the position map are members
 * refilled on each call, so calls on one object must not overlap.
 */
#include "Engine/MeshMender.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

Ogre::Vector3 NormalisedOrZero(Ogre::Vector3 v) {
    const float length = v.length();
    return length > 0.0f ? v / length : Ogre::Vector3::ZERO;
}

bool AllZero(const Ogre::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Two zero vectors count as alike. With only one of them zero the dot product is 0, so the pair
// passes only for a limit of 0 or below. Directions 90 degrees apart also give 0 and fail a limit
// of 0.5.
bool CanSmooth(const Ogre::Vector3& a, const Ogre::Vector3& b, float minCosine) {
    if (AllZero(a) && AllZero(b)) return true;
    return NormalisedOrZero(a).dotProduct(NormalisedOrZero(b)) >= minCosine;
}

class CanSmoothTangentsChecker : public MeshMender::CanSmoothChecker {
public:
    bool Check(const MeshMender::FaceRecord& a, const MeshMender::FaceRecord& b,
               const float& minCosine) const override {
        return CanSmooth(a.tangent, b.tangent, minCosine);
    }
};

class CanSmoothBinormalsChecker : public MeshMender::CanSmoothChecker {
public:
    bool Check(const MeshMender::FaceRecord& a, const MeshMender::FaceRecord& b,
               const float& minCosine) const override {
        return CanSmooth(a.binormal, b.binormal, minCosine);
    }
};

bool Finite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The key is made of the coordinates' bits, so corners meet only where their positions are exactly
// equal; there is no tolerance.
MeshMender::PositionKey MeshMender::KeyOf(const Ogre::Vector3& position) {
    PositionKey key{};
    for (int i = 0; i < 3; ++i) {
        const float value = position[i] == 0.0f ? 0.0f : position[i];  // -0 and +0 alike
        std::memcpy(&key[i], &value, sizeof value);
    }
    return key;
}

bool MeshMender::BuildTangentSpace(std::vector<VertexRecord>& vertices, std::vector<std::uint32_t>& indices,
                                   std::vector<std::uint32_t>& mapping, float minNormalsCreaseCosAngle,
                                   float minTangentsCreaseCosAngle, float minBinormalsCreaseCosAngle,
                                   float weightNormalsByArea) {
    m_MinNormalsCreaseCosAngle = minNormalsCreaseCosAngle;
    m_MinTangentsCreaseCosAngle = minTangentsCreaseCosAngle;
    m_MinBinormalsCreaseCosAngle = minBinormalsCreaseCosAngle;
    m_WeightNormalsByArea = weightNormalsByArea;

    PrepareFaces(vertices, indices, mapping);
    // The tangent pass may split vertices and renumber face corners, and the binormal pass starts
    // from that result. A copy keeps its position, so the map's keys stay right throughout.
    for (const auto& [position, candidates] : m_FacesAtPosition) {
        SmoothAt(Frame::Tangent, position, candidates, vertices, mapping);
        SmoothAt(Frame::Binormal, position, candidates, vertices, mapping);
    }

    indices.clear();
    for (const FaceRecord& face : m_Faces) indices.insert(indices.end(), face.indices.begin(), face.indices.end());
    OrthonormalizeVertices(vertices);
    return true;
}

void MeshMender::PrepareFaces(std::vector<VertexRecord>& vertices, const std::vector<std::uint32_t>& indices,
                              std::vector<std::uint32_t>& mapping) {
    m_OriginalVertexCount = static_cast<std::uint32_t>(vertices.size());
    // Each original vertex maps to itself. Entries are later looked up by vertex index, so mapping
    // has to arrive empty.
    for (std::uint32_t i = 0; i < m_OriginalVertexCount; ++i) mapping.push_back(i);

    m_Faces.clear();
    m_FacesAtPosition.clear();
    for (size_t f = 0; f + 3 <= indices.size(); f += 3) {
        FaceRecord face;
        face.indices = {indices[f], indices[f + 1], indices[f + 2]};
        face.id = static_cast<std::uint32_t>(m_Faces.size());
        // at() throws on an index outside the vertices; the unchecked accesses further on rely on
        // that.
        const VertexRecord& v0 = vertices.at(face.indices[0]);
        const VertexRecord& v1 = vertices.at(face.indices[1]);
        const VertexRecord& v2 = vertices.at(face.indices[2]);
        const Ogre::Vector3 e1 = v1.pos - v0.pos, e2 = v2.pos - v0.pos;
        const float ds1 = v1.s - v0.s, dt1 = v1.t - v0.t, ds2 = v2.s - v0.s, dt2 = v2.t - v0.t;
        // Twice the signed area in texture space. For (0, 0), (1, 0), (0, 1) it is 1 * 1 - 0 * 0 =
        // 1, and the tangent comes out as e1 and the binormal as e2.
        const float area = ds1 * dt2 - ds2 * dt1;
        // A face whose texture coordinates span no area has no texture
        // direction: it keeps zero vectors instead of dividing by zero.
        if (area != 0.0f) {
            const float r = 1.0f / area;
            face.tangent = (e1 * dt2 - e2 * dt1) * r;
            face.binormal = (e2 * ds1 - e1 * ds2) * r;
            // A tiny area can push r or the products beyond the float range; both vectors are then
            // dropped together.
            if (!Finite(face.tangent) || !Finite(face.binormal)) face.tangent = face.binormal = Ogre::Vector3::ZERO;
        }
        m_Faces.push_back(face);
    }
    for (const FaceRecord& face : m_Faces)
        for (std::uint32_t corner : face.indices) m_FacesAtPosition[KeyOf(vertices[corner].pos)].push_back(face.id);
}

void MeshMender::SmoothAt(Frame frame, const PositionKey& position, const std::vector<std::uint32_t>& candidates,
                          std::vector<VertexRecord>& vertices, std::vector<std::uint32_t>& mapping) {
    static const CanSmoothTangentsChecker kTangents;
    static const CanSmoothBinormalsChecker kBinormals;
    const CanSmoothChecker& checker = frame == Frame::Tangent ? static_cast<const CanSmoothChecker&>(kTangents)
                                                              : static_cast<const CanSmoothChecker&>(kBinormals);
    const float minCosine = frame == Frame::Tangent ? m_MinTangentsCreaseCosAngle : m_MinBinormalsCreaseCosAngle;
    auto faceVector = [frame](const FaceRecord& face) {
        return frame == Frame::Tangent ? face.tangent : face.binormal;
    };
    auto vertexVector = [frame](VertexRecord& vertex) -> Ogre::Vector3& {
        return frame == Frame::Tangent ? vertex.tangent : vertex.binormal;
    };

    // A face is visited again at each of its corners' positions and for both frames, and its group
    // number refers only to the groups list of this one call.
    for (std::uint32_t id : candidates) {
        m_Faces[id].handled = false;
        m_Faces[id].group = -1;
    }
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::uint32_t id : candidates)
        if (!m_Faces[id].handled) GrowSmoothingGroup(id, candidates, groups, checker, minCosine, vertices);

    std::set<std::uint32_t> claimed;
    for (const std::vector<std::uint32_t>& group : groups) {
        Ogre::Vector3 sum = Ogre::Vector3::ZERO;
        // The face vectors are summed at their own lengths, so a longer one pulls the average
        // more.
        for (std::uint32_t id : group) sum += faceVector(m_Faces[id]);
        const Ogre::Vector3 groupVector = NormalisedOrZero(sum);

        std::set<std::uint32_t> used;
        for (std::uint32_t id : group) {
            for (int corner = 0; corner < 3; ++corner) {
                std::uint32_t index = m_Faces[id].indices[corner];
                if (KeyOf(vertices[index].pos) != position) continue;
                if (!claimed.count(index)) {
                    vertexVector(vertices[index]) = groupVector;
                } else {
                    // A copy, not a reference: push_back may move the whole array.
                    VertexRecord copy = vertices[index];
                    vertexVector(copy) = groupVector;
                    vertices.push_back(copy);
                    // Points at the original, never at another copy. With 100 originals, splitting
                    // vertex 7 adds vertex 100 mapped to 7, and splitting 100 adds 101, again
                    // mapped to 7.
                    mapping.push_back(index < m_OriginalVertexCount ? index : mapping[index]);
                    const auto newIndex = static_cast<std::uint32_t>(vertices.size() - 1);
                    // Renumbering the whole group lets its remaining faces find the new vertex,
                    // which is not yet claimed, and so share it instead of making one copy each.
                    ReplaceFaceIndex(group, index, newIndex);
                    index = newIndex;
                }
                used.insert(index);
            }
        }
        // Claimed only after the group is done; otherwise its own faces would split from each
        // other.
        claimed.insert(used.begin(), used.end());
    }
}

void MeshMender::GrowSmoothingGroup(std::uint32_t start, const std::vector<std::uint32_t>& candidates,
                                    std::vector<std::vector<std::uint32_t>>& groups, const CanSmoothChecker& checker,
                                    float minCosine, const std::vector<VertexRecord>& vertices) {
    // Depth first from the face, the first neighbour's tree before the
    // second's; an explicit stack keeps large fans off the call stack.
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        FaceRecord& face = m_Faces[id];
        if (face.handled) continue;

        std::vector<std::uint32_t> neighbours;
        for (std::uint32_t other : candidates) {
            if (other == id || !FacesShareEdge(face, m_Faces[other], vertices)) continue;
            neighbours.push_back(other);
            // Takes the first two found in candidate order; only two of a face's edges meet at one
            // point.
            if (neighbours.size() == 2) break;
        }
        for (std::uint32_t neighbour : neighbours) {
            const FaceRecord& other = m_Faces[neighbour];
            // Neighbours not yet reached still have group -1 from the reset in SmoothAt and are
            // passed over.
            if (other.group >= 0 && checker.Check(face, other, minCosine)) {
                groups[other.group].push_back(id);
                face.group = other.group;
            }
        }
        if (face.group < 0) {
            face.group = static_cast<std::int32_t>(groups.size());
            groups.push_back({id});
        }
        face.handled = true;
        for (auto it = neighbours.rbegin(); it != neighbours.rend(); ++it) stack.push_back(*it);
    }
}

bool MeshMender::FacesShareEdge(const FaceRecord& a, const FaceRecord& b,
                                const std::vector<VertexRecord>& vertices) const {
    auto edge = [&](const FaceRecord& face, int i) {
        // Edges are compared by position, not by index, so faces still touch after a vertex was
        // split; sorting the ends makes direction irrelevant. The modulo closes the triangle: 0-1,
        // 1-2, 2-0.
        PositionKey p = KeyOf(vertices[face.indices[i]].pos), q = KeyOf(vertices[face.indices[(i + 1) % 3]].pos);
        return p < q ? std::make_pair(p, q) : std::make_pair(q, p);
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (edge(a, i) == edge(b, j)) return true;
    return false;
}

// Faces outside the group keep the old index, and with it the vector an earlier group stored
// there.
void MeshMender::ReplaceFaceIndex(const std::vector<std::uint32_t>& groupFaces, std::uint32_t oldIndex,
                                  std::uint32_t newIndex) {
    for (std::uint32_t id : groupFaces)
        for (std::uint32_t& index : m_Faces[id].indices)
            if (index == oldIndex) index = newIndex;
}

void MeshMender::OrthonormalizeVertices(std::vector<VertexRecord>& vertices) {
    for (VertexRecord& v : vertices) {
        const Ogre::Vector3& n = v.normal;
        // Takes out the part along n, which is expected to have unit length: n (0, 0, 1) turns
        // tangent (1, 0, 1) into (1, 0, 0).
        Ogre::Vector3 t = v.tangent - n * v.tangent.dotProduct(n);
        Ogre::Vector3 b = v.binormal - n * v.binormal.dotProduct(n) - t * t.dotProduct(v.binormal);
        t = NormalisedOrZero(t);
        b = NormalisedOrZero(b);
        v.tangent = t;
        v.binormal = b;
        const float tLength = t.length(), bLength = b.length();
        // After NormalisedOrZero a length is about 1 or exactly 0, so these limits merely tell a
        // present vector from a missing one.
        if (tLength <= 0.001f || bLength <= 0.001f) {
            if (tLength > 0.5f) {
                // The missing vector is rebuilt from the normal and the other one: n (0, 0, 1) and
                // t (1, 0, 0) give binormal (0, 1, 0).
                v.binormal = n.crossProduct(t);
            } else if (bLength > 0.5f) {
                v.tangent = b.crossProduct(n);
            } else {
                const Ogre::Vector3 axis = n.y > n.x ? Ogre::Vector3::UNIT_X : Ogre::Vector3::UNIT_Y;
                v.tangent = n.crossProduct(axis);
                v.binormal = n.crossProduct(v.tangent);
            }
        } else if (t.dotProduct(b) > 0.999f) {
            // The two lie within about 2.6 degrees of each other, so the binormal is replaced by
            // one at right angles to the tangent.
            v.binormal = n.crossProduct(t);
        }
    }
}
