/*
 * Thins merged trees by filtering index lists instead of switching meshes. Tuning callbacks store
 * a removal size and a test mode for each reduced level and start BuildLODs, which on Intel
 * adapters first sorts the full lists, then reads each group's vertex positions once and filters
 * list 0 of every record into its other lists. The geometric tests run in the tree's own space,
 * reached through the inverse of the record's transform. Afterwards all levels name the entities
 * of level 0, so these are shared and must be destroyed only once.
 */
#include "Project/population/TreesEntityManager.h"

#include "Engine/Log.h"

#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

namespace {

// For an affine matrix w stays 1 and the division changes nothing; a w of 0 is left undivided.
Ogre::Vector3 TransformPoint(const Ogre::Matrix4& m, const Ogre::Vector3& p) {
    Ogre::Vector4 r = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    if (r.w != 0.0f) return Ogre::Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return Ogre::Vector3(r.x, r.y, r.z);
}

// The triangles of a list, as index triples; a trailing partial triangle is dropped.
size_t TriangleCount(const std::vector<std::uint16_t>& list) { return list.size() / 3; }

}  // namespace

TreesEntityManager::TreesEntityManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                       const std::string& name)
    : EarthEntitiesManager(sceneManager, tuning, name, kLODCount), m_LODReduction(kLODCount) {
    m_GroupLOD = false;
    char radius[512], centres[512];
    // Level 0 is the full tree and has no parameters. For a manager named "Trees", level 1 reads
    // "Trees.LOD.1.RadiusFactor" and "Trees.LOD.1.ReduceByCenters".
    for (unsigned i = 1; i < kLODCount; ++i) {
        std::snprintf(radius, sizeof radius, "%s.LOD.%i.RadiusFactor", name.c_str(), static_cast<int>(i));
        std::snprintf(centres, sizeof centres, "%s.LOD.%i.ReduceByCenters", name.c_str(), static_cast<int>(i));
        AddParameterLink(radius, centres, [this, i](float factor, float flag) {
            TreeLODParams& params = m_LODReduction[i];
            const bool byCentres = flag > 0.5f;
            // Rebuilding is costly, so small changes are ignored. The comparison is with the last
            // applied factor, which lets slow changes add up: from 0.50, a move to 0.505 does
            // nothing, but a further one to 0.52 rebuilds.
            if (std::fabs(factor - params.radiusFactor) > 0.01f || byCentres != params.reduceByCenters) {
                params.radiusFactor = factor;
                params.reduceByCenters = byCentres;
                BuildLODs();
            }
        });
    }
}

TreesEntityManager::~TreesEntityManager() {
    // Lists 1 and up hold the entities of list 0; the base destroys them once.
    for (size_t i = 1; i < m_LODEntities.size(); ++i) m_LODEntities[i].clear();
}

void TreesEntityManager::BuildLODs() {
    // With no entities yet, a tuning callback only stores its values; a later build picks them up.
    if (m_LODEntities.empty()) return;
    // Sorting comes before the reduction because the shorter lists copy their triangles from list
    // 0 in order and so inherit the sorting.
    if (m_IntelAdapter) SortTrianglesOutward();
    if (m_UseLODs) {
        for (size_t g = 0; g < m_Records.size(); ++g) {
            if (m_Records[g].empty()) continue;
            // The records of a group index the same merged mesh, so one read of its vertex buffer
            // serves them all.
            const std::vector<Ogre::Vector3> positions = GroupPositions(m_Records[g].front().mergedIndex);
            for (EntityRecord& record : m_Records[g])
                for (unsigned lod = 1; lod < m_LODCount; ++lod) ReduceRecordLOD(record, lod, positions);
        }
        if (!m_LODEntities[0].empty()) {
            // The lists now index the LOD-0 meshes; meshes a cache brought for
            // the other levels are no longer drawn from and go.
            const std::set<Ogre::Entity*> kept(m_LODEntities[0].begin(), m_LODEntities[0].end());
            // A set, since one entity may stand in several lists and must be destroyed once only.
            std::set<Ogre::Entity*> dropped;
            for (size_t i = 1; i < m_LODEntities.size(); ++i)
                for (Ogre::Entity* entity : m_LODEntities[i])
                    if (entity && !kept.count(entity)) dropped.insert(entity);
            for (Ogre::Entity* entity : dropped) DestroySourceEntity(entity);
            // On a later build every entity here is found among the kept ones, so nothing more is
            // destroyed.
            for (size_t i = 1; i < m_LODEntities.size(); ++i) m_LODEntities[i] = m_LODEntities[0];
        }
    }
    // Without depth writes, the leaves of a tree cover one another in drawing order, which the
    // outward sort above provides: inner ones first, outer ones over them.
    if (m_IntelAdapter) SetDepthWriting(false);
}

// Each failure returns an empty list. The callers take vertices beyond the list as unknown, so
// reduction keeps such triangles and sorting leaves them in their order.
std::vector<Ogre::Vector3> TreesEntityManager::GroupPositions(std::int32_t group) const {
    std::vector<Ogre::Vector3> positions;
    if (m_LODEntities.empty() || group < 0 || static_cast<size_t>(group) >= m_LODEntities[0].size()) return positions;
    Ogre::Entity* entity = m_LODEntities[0][static_cast<size_t>(group)];
    if (!entity || entity->getMesh()->getNumSubMeshes() == 0) return positions;
    Ogre::VertexData* data = entity->getMesh()->getSubMesh(0)->vertexData;
    // A submesh that uses its mesh's shared vertices has no vertex data of its own and ends here.
    if (!data) return positions;
    const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (!position || position->getType() != Ogre::VET_FLOAT3 ||
        !data->vertexBufferBinding->isBufferBound(position->getSource()))
        return positions;
    auto buffer = data->vertexBufferBinding->getBuffer(position->getSource());
    const size_t vertexSize = buffer->getVertexSize();
    // The smaller of the two counts keeps the reads inside the buffer.
    const size_t count = std::min(data->vertexCount, buffer->getNumVertices());
    // The three 4-byte floats must fit within one vertex.
    if (position->getOffset() + 12 > vertexSize) return positions;
    const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    positions.resize(count);
    for (size_t v = 0; v < count; ++v) {
        float xyz[3];
        // Copied bytewise, because a position inside an interleaved vertex need not be aligned for
        // a float.
        std::memcpy(xyz, bytes + v * vertexSize + position->getOffset(), sizeof xyz);
        positions[v] = Ogre::Vector3(xyz[0], xyz[1], xyz[2]);
    }
    buffer->unlock();
    return positions;
}

// For a box from (-2, -2, 0) to (2, 2, 6) and a factor of 0.5, the centre is (0, 0, 0) and the
// radii are 1, 1 and 3. The point (0, 0, 3) sums to 1 and is inside; (1, 0, 3) sums to 2 and is
// outside.
bool TreesEntityManager::IsInsideEllipsoid(const Ogre::Vector3& point, const Ogre::AxisAlignedBox& box, float factor) {
    // The negated comparison also turns away a NaN factor; null and infinite boxes have no usable
    // size.
    if (!(factor > 0.0f) || !box.isFinite()) return false;
    const Ogre::Vector3 size = box.getSize();
    const Ogre::Vector3 minimum = box.getMinimum();
    const Ogre::Vector3 centre(minimum.x + size.x / 2, minimum.y + size.y / 2, minimum.z);
    const Ogre::Vector3 radii(factor * size.x / 2, factor * size.y / 2, factor * size.z);
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float offset = point[axis] - centre[axis];
        // Tested before the radius, so a point in the plane of a flat box passes without dividing
        // 0 by 0.
        if (offset == 0.0f) continue;
        // A flat box holds only the points of its own plane along that axis.
        if (radii[axis] <= 0.0f) return false;
        const float ratio = offset / radii[axis];
        sum += ratio * ratio;
    }
    return sum <= 1.0f;
}

// Reads the vertex buffer again at each call; for many records of one group, the overload that
// takes the positions avoids that.
void TreesEntityManager::ReduceRecordLOD(EntityRecord& record, unsigned lod) {
    ReduceRecordLOD(record, lod, GroupPositions(record.mergedIndex));
}

void TreesEntityManager::ReduceRecordLOD(EntityRecord& record, unsigned lod,
                                         const std::vector<Ogre::Vector3>& positions) const {
    // List 0 is the source; reducing it into itself would clear it before it is read.
    if (lod == 0 || lod >= record.lodIndices.size()) return;
    const std::vector<std::uint16_t>& full = record.lodIndices[0];
    std::vector<std::uint16_t>& reduced = record.lodIndices[lod];
    // A level without parameters gets a factor of 0 and so a full copy of list 0.
    const TreeLODParams params = lod < m_LODReduction.size() ? m_LODReduction[lod] : TreeLODParams{};
    if (record.noLOD || !(params.radiusFactor > 0.0f)) {
        reduced = full;
        return;
    }
    const Ogre::Matrix4 toTree = record.transform.inverse();
    reduced.clear();
    for (size_t t = 0; t < TriangleCount(full); ++t) {
        const std::uint16_t* triangle = &full[3 * t];
        Ogre::Vector3 corners[3];
        bool known = true;
        for (int c = 0; c < 3; ++c) {
            if (triangle[c] >= positions.size()) {
                known = false;
                break;
            }
            corners[c] = TransformPoint(toTree, positions[triangle[c]]);
        }
        bool stays = true;
        if (known) {
            if (params.reduceByCenters) {
                // The ellipsoid is convex, so a triangle with all corners inside has its centroid
                // inside too. Judging by centroids therefore removes at least as much, including
                // triangles that partly stick out.
                const Ogre::Vector3 centroid = (corners[0] + corners[1] + corners[2]) / 3.0f;
                stays = !IsInsideEllipsoid(centroid, record.localBounds, params.radiusFactor);
            } else {
                // One corner outside is enough to keep the triangle.
                stays = !std::all_of(std::begin(corners), std::end(corners), [&](const Ogre::Vector3& corner) {
                    return IsInsideEllipsoid(corner, record.localBounds, params.radiusFactor);
                });
            }
        }
        if (stays) reduced.insert(reduced.end(), triangle, triangle + 3);
    }
}

void TreesEntityManager::SortTrianglesOutward() {
    for (auto& group : m_Records) {
        if (group.empty()) continue;
        const std::vector<Ogre::Vector3> positions = GroupPositions(group.front().mergedIndex);
        for (EntityRecord& record : group) SortRecordOutward(record, positions);
    }
}

void TreesEntityManager::SortRecordOutward(EntityRecord& record, const std::vector<Ogre::Vector3>& positions) {
    if (record.lodIndices.empty()) return;
    std::vector<std::uint16_t>& list = record.lodIndices[0];
    const Ogre::Matrix4 toTree = record.transform.inverse();
    std::vector<std::pair<float, size_t>> order;
    order.reserve(TriangleCount(list));
    for (size_t t = 0; t < TriangleCount(list); ++t) {
        Ogre::Vector3 centroid = Ogre::Vector3::ZERO;
        bool known = true;
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t index = list[3 * t + c];
            if (index >= positions.size()) {
                known = false;
                break;
            }
            centroid += TransformPoint(toTree, positions[index]);
        }
        // Triangles whose vertices can't be read keep to the end.
        order.emplace_back(known ? (centroid / 3.0f).squaredLength() : std::numeric_limits<float>::max(), t);
    }
    // Squared distances give the same order as distances without the roots. The stable sort keeps
    // ties in place, so sorting a sorted list again changes nothing.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint16_t> sorted;
    sorted.reserve(list.size());
    for (const auto& [distance, t] : order) sorted.insert(sorted.end(), &list[3 * t], &list[3 * t + 3]);
    // Leftover indices stay at the end and the list keeps its length: of 7 indices, two triangles
    // are sorted and the last index is appended.
    sorted.insert(sorted.end(), list.begin() + static_cast<std::ptrdiff_t>(3 * TriangleCount(list)), list.end());
    list = std::move(sorted);
}
