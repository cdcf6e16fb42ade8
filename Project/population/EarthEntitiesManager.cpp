/*
 * Merges many small scene entities that share a material into a few large ones and decides each
 * frame which parts of them are drawn. AddEntity collects the sources by material, and
 * CreateGeometry then groups neighbours, bakes their transforms into common vertex buffers and
 * destroys them. What remains of a source is a record with its bounds and its index list for each
 * detail level. UpdateLOD, called per frame, copies the lists of the visible records into the
 * index buffer of the merged entity. Position g in m_Records and in the lists of m_LODEntities
 * stands for the same group, and the steps rely on that.
 */
#include "Project/population/EarthEntitiesManager.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/util.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

namespace {

// The format must hold exactly two %s. Text beyond 1023 characters is cut off, which is why
// AddEntity appends its reason to the result instead of passing it in.
std::string Format(const char* format, const std::string& a, const std::string& b) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str());
    return buffer;
}

// A sub-mesh either owns its vertices or uses those of its parent mesh; reading the wrong member
// would give null or unrelated data.
Ogre::VertexData* VertexDataOf(Ogre::SubMesh* subMesh) {
    return subMesh->useSharedVertices ? subMesh->parent->sharedVertexData : subMesh->vertexData;
}

// Just sub-entity 0 is counted, as it is the one the merge copies. The totals built from this size
// the merged buffers, so counting and copying must use the same data.
size_t VertexCountOf(Ogre::Entity* entity) {
    if (entity->getNumSubEntities() == 0) return 0;
    Ogre::VertexData* data = VertexDataOf(entity->getSubEntity(0)->getSubMesh());
    return data ? data->vertexCount : 0;
}

size_t IndexCountOf(Ogre::Entity* entity) {
    if (entity->getNumSubEntities() == 0) return 0;
    Ogre::IndexData* data = entity->getSubEntity(0)->getSubMesh()->indexData;
    return data ? data->indexCount : 0;
}

// An ordinary node transform leaves w at 1. The division serves matrices with a perspective part,
// and w = 0 is passed through undivided.
Ogre::Vector3 TransformPoint(const Ogre::Matrix4& m, const Ogre::Vector3& p) {
    Ogre::Vector4 r = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    if (r.w != 0.0f) return Ogre::Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return Ogre::Vector3(r.x, r.y, r.z);
}

}  // namespace

// lodCount must be at least 1, because level 0 holds the full geometry and is accessed without a
// check. Level 0 keeps distance 0; the defaults for the others are 30000 for level 1, 45000 for
// level 2 and so on.
EarthEntitiesManager::EarthEntitiesManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                           const std::string& name, unsigned lodCount)
    : CTuningControlListener(tuning),
      m_pSceneManager(sceneManager),
      m_LODEntities(lodCount),
      m_LODCount(lodCount),
      m_LODDistances(lodCount, 0.0f) {
    char key[512];
    for (unsigned i = 1; i < lodCount; ++i) {
        std::snprintf(key, sizeof key, "%s.LOD.%i.Distance", name.c_str(), static_cast<int>(i));
        GetParameter(key, static_cast<float>(i + 1) * 15000.0f);
        // The links capture this, so the destructor has to clear them before the object goes away.
        // The level i is captured by value because the loop variable changes.
        AddParameterLink(key, [this, i](float value) { m_LODDistances[i] = value; });
    }
    std::snprintf(key, sizeof key, "%s.LOD.Override", name.c_str());
    // A negative override leaves the choice to the distance; 0 already forces level 0.
    GetParameter(key, -1.0f);
    AddParameterLink(key, [this](float value) { m_LODOverride = value; });
    std::snprintf(key, sizeof key, "%s.DrawNearestFirst", name.c_str());
    GetParameter(key, 1.0f);
    // The parameter is a float used as a switch: values above 0.1 turn it on.
    AddParameterLink(key, [this](float value) { m_DrawNearestFirst = value > 0.1f; });
}

EarthEntitiesManager::~EarthEntitiesManager() {
    // The set makes sure that an entity listed more than once is destroyed once. Sources that were
    // added but not yet merged are not in these lists and stay in the scene.
    std::set<Ogre::Entity*> destroyed;
    for (auto& list : m_LODEntities)
        for (Ogre::Entity* entity : list)
            if (entity && destroyed.insert(entity).second) DestroySourceEntity(entity);
    m_Records.clear();
    m_LODEntities.clear();
    m_Materials.clear();
    // The declaration was cloned through the buffer manager and must be returned to it, unless the
    // manager has already been shut down.
    if (m_pVertexDeclaration && Ogre::HardwareBufferManager::getSingletonPtr())
        Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(m_pVertexDeclaration);
    m_pVertexDeclaration = nullptr;
    ClearAllParameterLinks();
}

// Returns an empty string if the entity can be merged, otherwise the reason, worded to complete
// the log line of AddEntity. BuildMergedEntity copies raw buffers without further checks, so
// whatever it relies on has to be tested here.
std::string EarthEntitiesManager::CanMerge(Ogre::Entity* entity) const {
    if (!entity->getParentSceneNode()) return "it has no scene node";
    if (entity->getNumSubEntities() == 0) return "it has no sub-mesh";
    Ogre::SubMesh* subMesh = entity->getSubEntity(0)->getSubMesh();
    Ogre::VertexData* vertices = VertexDataOf(subMesh);
    Ogre::IndexData* indices = subMesh->indexData;
    if (!vertices || !indices) return "it has no vertex or index data";
    // The merge copies from the start of the buffers and doesn't apply start offsets.
    if (vertices->vertexStart != 0 || indices->indexStart != 0) return "its vertices or indices don't start at 0";
    const Ogre::VertexDeclaration* declaration = vertices->vertexDeclaration;
    // All merged entities share one layout, set by the first entity accepted; until then any
    // layout that passes the other tests will do.
    if (m_pVertexDeclaration && !(*declaration == *m_pVertexDeclaration))
        return "its vertex layout differs from the first entity's";
    // Positions and normals are read as three raw floats when they are transformed, so a packed or
    // four-component format would be misread.
    for (Ogre::VertexElementSemantic semantic : {Ogre::VES_POSITION, Ogre::VES_NORMAL}) {
        const Ogre::VertexElement* element = declaration->findElementBySemantic(semantic);
        if (element && element->getType() != Ogre::VET_FLOAT3) return "its positions or normals aren't three floats";
    }
    // Each stream in use is copied as vertexCount times the declared vertex size. A shorter buffer
    // would be read past its end, and another stride would shift the vertices against each other.
    for (unsigned short source = 0; source <= declaration->getMaxSource(); ++source) {
        if (declaration->findElementsBySource(source).empty()) continue;
        const auto buffer = vertices->vertexBufferBinding->isBufferBound(source)
                                ? vertices->vertexBufferBinding->getBuffer(source)
                                : Ogre::HardwareVertexBufferSharedPtr();
        if (!buffer || buffer->getNumVertices() < vertices->vertexCount ||
            buffer->getVertexSize() != declaration->getVertexSize(source))
            return "its vertex buffers don't match its layout";
    }
    // An entity without indices is accepted before its index buffer is looked at; it adds vertices
    // and an empty index list.
    if (indices->indexCount == 0) return "";
    if (!indices->indexBuffer) return "it has no index buffer";
    if (indices->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT) return "it uses 32-bit indices";
    if (indices->indexBuffer->getNumIndexes() < indices->indexCount) return "its index buffer is too short";
    const auto* data = static_cast<const std::uint16_t*>(indices->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    // Once shifted by the vertices placed before it, an index that is too high would point into
    // the next entity's vertices rather than fail.
    const bool inRange = std::all_of(data, data + indices->indexCount,
                                     [&](std::uint16_t index) { return index < vertices->vertexCount; });
    // Unlocked before the result is examined, so that the refusal doesn't leave the buffer locked.
    indices->indexBuffer->unlock();
    if (!inRange) return "an index is past its vertices";
    return "";
}

// Objects that aren't entities are ignored without a message. An accepted entity must stay alive
// until CreateGeometry, as only its pointer is stored.
void EarthEntitiesManager::AddEntity(Ogre::MovableObject* object) {
    auto* entity = dynamic_cast<Ogre::Entity*>(object);
    if (!entity) return;
    const std::string refusal = CanMerge(entity);
    if (!refusal.empty()) {
        LogMessage(Format("%s: Entity \"%s\" stays out of the merge: ", __PRETTY_FUNCTION__, entity->getName()) +
                   refusal + ".");
        return;
    }
    // A clone is kept because the source's own declaration goes away with its mesh after the
    // merge.
    if (!m_pVertexDeclaration)
        m_pVertexDeclaration = VertexDataOf(entity->getSubEntity(0)->getSubMesh())->vertexDeclaration->clone();
    entity->getParentSceneNode()->_update(true, false);
    m_Materials[entity->getSubEntity(0)->getMaterialName()].push_back(entity);
}

// Call this once, after the last AddEntity: the sources are destroyed here while m_Materials keeps
// their pointers. Groups are formed greedily. The last entity left is the seed, the others are
// sorted by distance from it, and the nearest join until a limit is reached.
void EarthEntitiesManager::CreateGeometry(const std::string& prefix) {
    m_Prefix = prefix;
    for (auto& [material, entities] : m_Materials) {
        std::vector<Ogre::Entity*> work(entities.begin(), entities.end());
        while (!work.empty()) {
            Ogre::Entity* seed = work.back();
            work.pop_back();
            const Ogre::Vector3 seedPosition = seed->getParentNode()->getPosition();
            std::sort(work.begin(), work.end(), [&](Ogre::Entity* a, Ogre::Entity* b) {
                return a->getParentNode()->getPosition().squaredDistance(seedPosition) <
                       b->getParentNode()->getPosition().squaredDistance(seedPosition);
            });
            std::list<Ogre::Entity*> group{seed};
            size_t count = VertexCountOf(seed);
            if (count < kVertexLimit) {
                auto next = work.begin();
                while (group.size() < kMaxGroupEntities && next != work.end()) {
                    const size_t vertices = VertexCountOf(*next);
                    // Stops at the first neighbour that doesn't fit instead of trying smaller ones
                    // farther away, which keeps the group compact. The total stays below
                    // kVertexLimit because the merged mesh is addressed with 16-bit indices.
                    if (count + vertices >= kVertexLimit) break;
                    group.push_back(*next);
                    count += vertices;
                    ++next;
                }
                // Removes exactly the entities taken into the group; the rest are sorted again
                // around the next seed.
                work.erase(work.begin(), next);
            } else {
                // An oversized seed is logged and still becomes a group of its own.
                char line[1024];
                std::snprintf(line, sizeof line, "%s: Entity \"%s\" has too many vertices (%lu).", __PRETTY_FUNCTION__,
                              seed->getName().c_str(), static_cast<unsigned long>(count));
                LogMessage(line);
            }

            std::vector<EntityRecord> records;
            Ogre::Entity* merged = BuildMergedEntity(group, material, records);
            // The entity and its records are appended in the same pass, which keeps their
            // positions equal. The index has to be stored in the records before they are moved
            // away.
            const auto index = static_cast<std::int32_t>(m_LODEntities[0].size());
            m_LODEntities[0].push_back(merged);
            for (EntityRecord& record : records) record.mergedIndex = index;
            m_Records.push_back(std::move(records));
            // PrepareLODs works on the records pushed last and reads the sources' names and
            // meshes, so it belongs after the push and before the sources are destroyed.
            if (m_UseLODs) PrepareLODs(group);
            for (Ogre::Entity* entity : group) DestroySourceEntity(entity);
        }
    }
    if (m_UseLODs) BuildLODs();
    for (auto& list : m_LODEntities)
        for (Ogre::Entity* entity : list)
            if (entity && entity->getParentSceneNode()) entity->getParentSceneNode()->_update(true, false);
}

// Builds one mesh with the vertices of the group in world space and appends one record per entity,
// in group order. The index lists go into the records, at level 0 whatever detail the meshes have;
// PrepareLODs moves them to their proper level.
Ogre::Entity* EarthEntitiesManager::BuildMergedEntity(const std::list<Ogre::Entity*>& group,
                                                      const std::string& materialName,
                                                      std::vector<EntityRecord>& records) {
    size_t totalVertices = 0;
    size_t totalIndices = 0;
    for (Ogre::Entity* entity : group) {
        totalVertices += VertexCountOf(entity);
        totalIndices += IndexCountOf(entity);
    }

    const std::string meshName = UniqueName(m_Prefix);
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
        meshName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    Ogre::SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    // The first entity decides the primitive type for the whole group.
    subMesh->operationType = group.front()->getNumSubEntities() > 0
                                 ? group.front()->getSubEntity(0)->getSubMesh()->operationType
                                 : Ogre::RenderOperation::OT_TRIANGLE_LIST;
    const std::string materialClone = UniqueName(materialName);
    // With a material of its own, a merged entity can have its depth writing changed by
    // SetDepthWriting without touching others. If cloning fails the original material is used.
    subMesh->setMaterialName(CloneMaterial(materialName, materialClone) ? materialClone : materialName);

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // The sub-mesh takes ownership of this object and frees it, so it must come from OGRE's
    // allocator.
    subMesh->vertexData = OGRE_NEW Ogre::VertexData();
    Ogre::VertexData* vertexData = subMesh->vertexData;
    for (const Ogre::VertexElement& element : m_pVertexDeclaration->getElements())
        vertexData->vertexDeclaration->addElement(element.getSource(), element.getOffset(), element.getType(),
                                                  element.getSemantic(), element.getIndex());
    vertexData->vertexStart = 0;
    vertexData->vertexCount = totalVertices;
    const Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    std::vector<std::pair<unsigned short, unsigned char*>> targets;
    for (unsigned short source = 0; source <= declaration->getMaxSource(); ++source) {
        if (declaration->findElementsBySource(source).empty()) continue;
        const size_t vertexSize = declaration->getVertexSize(source);
        // At least one vertex is allocated, so that a group without vertices doesn't ask for a
        // buffer of size zero.
        auto buffer = buffers.createVertexBuffer(vertexSize, std::max<size_t>(totalVertices, 1),
                                                 Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
        vertexData->vertexBufferBinding->setBinding(source, buffer);
        // The target streams stay locked while all entities are copied, and are unlocked together
        // after the loop.
        targets.emplace_back(source, static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD)));
    }

    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = totalIndices;
    // Nothing is written to this buffer here: UpdateLOD fills it from the records, and the
    // dynamic, discardable usage suits that frequent rewriting. Its size, the sum of all indices
    // in the group, is the capacity UpdateLOD has to respect.
    subMesh->indexData->indexBuffer =
        buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, std::max<size_t>(totalIndices, 1),
                                  Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);

    const Ogre::VertexElement* position = declaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* normal = declaration->findElementBySemantic(Ogre::VES_NORMAL);
    Ogre::AxisAlignedBox bounds;
    // The number of vertices placed so far. If the first entity has 100 vertices, index 5 of the
    // second becomes 105.
    size_t base = 0;
    for (Ogre::Entity* entity : group) {
        EntityRecord record;
        record.noLOD = entity->getName().find("_noLOD") != std::string::npos;
        record.lodIndices.resize(m_LODCount);
        // An entity without sub-meshes still gets a record, because PrepareLODs matches the
        // records of different levels by position.
        if (entity->getNumSubEntities() == 0) {
            records.push_back(std::move(record));
            continue;
        }
        Ogre::SubMesh* source = entity->getSubEntity(0)->getSubMesh();
        Ogre::VertexData* sourceVertices = VertexDataOf(source);
        Ogre::IndexData* sourceIndices = source->indexData;
        if (sourceIndices->indexCount > 0) {
            const auto* data = static_cast<const std::uint16_t*>(
                sourceIndices->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
            auto& lod0 = record.lodIndices[0];
            lod0.reserve(sourceIndices->indexCount);
            for (size_t i = 0; i < sourceIndices->indexCount; ++i)
                lod0.push_back(static_cast<std::uint16_t>(data[i] + base));
            sourceIndices->indexBuffer->unlock();
        }

        Ogre::SceneNode* node = entity->getParentSceneNode();
        // Brings the node's derived transform up to date before it is baked into the vertices and
        // stored in the record.
        node->_update(true, false);
        record.transform = node->_getFullTransform();
        record.worldBounds = entity->getWorldBoundingBox(true);
        record.localBounds = entity->getBoundingBox();
        // The rotation alone, without the node's scale.
        Ogre::Matrix3 orthogonal;
        Ogre::Vector3 scale, shear;
        // Put through the full matrix, a normal would be stretched by the node's scale; rotated
        // only, it keeps its length.
        record.transform.linear().QDUDecomposition(orthogonal, scale, shear);
        const Ogre::Quaternion rotation(orthogonal);

        const size_t count = sourceVertices->vertexCount;
        for (const auto& [sourceIndex, target] : targets) {
            auto buffer = sourceVertices->vertexBufferBinding->getBuffer(sourceIndex);
            const size_t vertexSize = declaration->getVertexSize(sourceIndex);
            const auto* from = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
            unsigned char* to = target + base * vertexSize;
            if (position && position->getSource() == sourceIndex) {
                for (size_t v = 0; v < count; ++v) {
                    const unsigned char* in = from + v * vertexSize;
                    unsigned char* out = to + v * vertexSize;
                    // The whole vertex is copied first so that its other elements, such as texture
                    // coordinates, come along; position and normal are then overwritten. Going
                    // through memcpy avoids assumptions about float alignment in the buffer.
                    std::memcpy(out, in, vertexSize);
                    float xyz[3];
                    std::memcpy(xyz, in + position->getOffset(), sizeof xyz);
                    const Ogre::Vector3 p = TransformPoint(record.transform, Ogre::Vector3(xyz[0], xyz[1], xyz[2]));
                    std::memcpy(out + position->getOffset(), p.ptr(), sizeof xyz);
                    bounds.merge(p);
                    if (normal) {
                        std::memcpy(xyz, in + normal->getOffset(), sizeof xyz);
                        const Ogre::Vector3 n = rotation * Ogre::Vector3(xyz[0], xyz[1], xyz[2]);
                        std::memcpy(out + normal->getOffset(), n.ptr(), sizeof xyz);
                    }
                }
            } else {
                // Streams without the position are copied unchanged.
                std::memcpy(to, from, count * vertexSize);
            }
            buffer->unlock();
        }
        records.push_back(std::move(record));
        // Advanced only after all streams of the entity are done, since they share the same
        // starting vertex.
        base += count;
    }
    for (const auto& target : targets) vertexData->vertexBufferBinding->getBuffer(target.first)->unlock();

    mesh->_setBounds(bounds, false);
    // The bounds stay null if no vertex was merged; the radius is then 0.
    mesh->_setBoundingSphereRadius(bounds.isFinite() ? bounds.getHalfSize().length() : 0.0f);
    mesh->load();
    Ogre::Entity* merged = m_pSceneManager->createEntity(meshName, mesh);
    merged->setRenderQueueGroup(m_RenderQueueGroup);
    // The node hangs directly below the root with no transform of its own, because the vertices
    // are already in world space.
    Ogre::SceneNode* node = m_pSceneManager->getRootSceneNode()->createChildSceneNode(meshName);
    node->attachObject(merged);
    return merged;
}

// Builds the coarser versions of the group just merged. Names containing "LOD" have their last
// character replaced by the level: for level 2, "HouseLOD0" leads to "HouseLOD2". Where no usable
// entity of that name exists the full mesh is merged again, so each level holds the same objects
// in the same order.
void EarthEntitiesManager::PrepareLODs(const std::list<Ogre::Entity*>& group) {
    if (group.empty()) return;
    const std::string material = group.front()->getSubEntity(0)->getMaterialName();
    const size_t groupIndex = m_Records.size() - 1;
    for (unsigned lod = 1; lod < m_LODCount; ++lod) {
        std::list<Ogre::Entity*> lodGroup;
        std::vector<Ogre::Entity*> joined;
        for (Ogre::Entity* entity : group) {
            const std::string& name = entity->getName();
            Ogre::Entity* lodEntity = nullptr;
            if (name.find("LOD") != std::string::npos) {
                char lodName[1024];
                std::snprintf(lodName, sizeof lodName, "%s%i", name.substr(0, name.size() - 1).c_str(),
                              static_cast<int>(lod));
                if (m_pSceneManager->hasEntity(lodName)) lodEntity = m_pSceneManager->getEntity(lodName);
                // More than one sub-entity is refused here, as the merge would take only the
                // first.
                if (!lodEntity || lodEntity->getNumSubEntities() != 1 || !CanMerge(lodEntity).empty()) {
                    lodEntity = nullptr;
                    LogMessage(Format("%s: Can't find %s or it isn't valid.", __PRETTY_FUNCTION__, lodName));
                }
            }
            if (lodEntity) {
                lodGroup.push_back(lodEntity);
                joined.push_back(lodEntity);
            } else {
                lodGroup.push_back(entity);
            }
        }
        std::vector<EntityRecord> records;
        Ogre::Entity* merged = BuildMergedEntity(lodGroup, material, records);
        m_LODEntities[lod].push_back(merged);
        auto& groupRecords = m_Records[groupIndex];
        // Just the index list is taken over; transform and bounds remain those of the level 0
        // record.
        for (size_t k = 0; k < records.size() && k < groupRecords.size(); ++k)
            groupRecords[k].lodIndices[lod] = std::move(records[k].lodIndices[0]);
        // Only the replacement entities go now. The sources in the group are still needed for the
        // next level and are destroyed by CreateGeometry.
        for (Ogre::Entity* entity : joined) DestroySourceEntity(entity);
    }
}

// Serves sources and merged entities alike. The mesh pointer is fetched first because the entity
// can't be asked once destroyed, and the node goes only if nothing else is attached to it or below
// it.
void EarthEntitiesManager::DestroySourceEntity(Ogre::Entity* entity) {
    Ogre::SceneNode* node = entity->getParentSceneNode();
    if (node) node->detachObject(entity);
    Ogre::MeshPtr mesh = entity->getMesh();
    m_pSceneManager->destroyEntity(entity);
    if (node && node->numAttachedObjects() == 0 && node->numChildren() == 0) m_pSceneManager->destroySceneNode(node);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}

void EarthEntitiesManager::SetRenderQueueGroup(std::uint8_t group) {
    for (auto& list : m_LODEntities)
        for (Ogre::Entity* entity : list)
            if (entity) entity->setRenderQueueGroup(group);
    // Remembered for entities merged later and for UpdateLOD, which sets the group again along
    // with the priorities.
    m_RenderQueueGroup = group;
}

// Takes the last level whose distance is exceeded, stopping at the first that isn't, so the
// distances should rise with the level. With distances 0, 30000 and 45000, a point 40000 away gets
// level 1.
unsigned EarthEntitiesManager::ChooseLOD(float cameraScale, const Ogre::Vector3& point,
                                         const Ogre::Vector3& cameraPosition) const {
    if (!m_UseLODs) return 0;
    // The small tolerance lets an override of 0 count as set. Fractions are cut off, so 1.7 forces
    // level 1, and a level that doesn't exist falls back to 0.
    if (m_LODOverride > -std::numeric_limits<float>::epsilon()) {
        const auto k = static_cast<unsigned>(static_cast<int>(m_LODOverride));
        return k < m_LODCount ? k : 0;
    }
    float d = point.distance(cameraPosition);
    // A positive scale shortens the distance and so favours finer detail: 40000 at scale 0.25
    // counts as 30000.
    if (cameraScale > 0.0f) d *= 1.0f - cameraScale;
    unsigned chosen = 0;
    for (unsigned i = 0; i < m_LODCount && d > m_LODDistances[i]; ++i) chosen = i;
    return chosen;
}

bool EarthEntitiesManager::IsRecordVisible(const EntityRecord& record, const Ogre::Camera* camera) {
    return IsRecordVisible(record, camera->getDerivedPosition());
}

// Tells whether the globe, centred on the origin, hides the record. A record whose centre is
// nearer to the camera than the globe's centre counts as visible at once. For the others, one
// corner whose line of sight passes outside kGlobeCullRadius is enough.
bool EarthEntitiesManager::IsRecordVisible(const EntityRecord& record, const Ogre::Vector3& cameraPosition) {
    const float cameraDistance = cameraPosition.length();
    if (record.worldBounds.isFinite() && record.worldBounds.getCenter().distance(cameraPosition) < cameraDistance)
        return true;
    if (cameraDistance <= kGlobeCullRadius) return false;  // inside the globe every corner is covered
    if (!record.localBounds.isFinite()) return false;
    const auto corners = record.localBounds.getAllCorners();
    for (int i = 0; i < 8; ++i) {
        const Ogre::Vector3 corner = TransformPoint(record.transform, corners[i]);
        const Ogre::Vector3 direction = corner - cameraPosition;
        const float length = direction.squaredLength();
        float distanceToLine = cameraDistance;
        // With the camera at (0,0,5) and a corner at (6,0,-3), along is 0.4, the nearest point of
        // the line is (2.4,0,1.8) and the distance is 3. If corner and camera coincide there is no
        // line, and the camera's own distance is used.
        if (length > 0.0f) {
            // Distance of the origin from the line through the camera and the corner.
            const float along = -cameraPosition.dotProduct(direction) / length;
            distanceToLine = (cameraPosition + direction * along).length();
        }
        if (distanceToLine > kGlobeCullRadius) return true;
    }
    return false;
}

void EarthEntitiesManager::UpdateLOD(float cameraScale, Ogre::Camera* camera) {
    const Ogre::Vector3 cameraPosition = camera->getDerivedPosition();
    // Everything starts hidden, so groups without a visible record, or all of them when m_Enabled
    // is off, need no further step.
    for (auto& list : m_LODEntities)
        for (Ogre::Entity* entity : list)
            if (entity) entity->setVisible(false);
    if (!m_Enabled) return;

    std::vector<std::pair<float, Ogre::Entity*>> shown;
    for (size_t g = 0; g < m_Records.size() && g < m_LODEntities[0].size(); ++g) {
        std::vector<std::pair<float, const EntityRecord*>> visible;
        // The camera test drops records outside the view, the second those behind the globe.
        // Squared distances are enough for sorting and save the root.
        for (const EntityRecord& record : m_Records[g])
            if (camera->isVisible(record.worldBounds) && IsRecordVisible(record, cameraPosition))
                visible.emplace_back(record.worldBounds.getCenter().squaredDistance(cameraPosition), &record);
        if (m_DrawNearestFirst)
            std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

        // The group's level is measured from the centre of its full-detail entity, so it doesn't
        // depend on which level was shown before.
        unsigned groupLOD =
            ChooseLOD(cameraScale, m_LODEntities[0][g]->getWorldBoundingBox(true).getCenter(), cameraPosition);
        // Levels that were never prepared (detail switched on after the merge) draw the full geometry.
        if (groupLOD >= m_LODEntities.size() || g >= m_LODEntities[groupLOD].size()) groupLOD = 0;
        Ogre::Entity* entity = m_LODEntities[groupLOD][g];
        if (visible.empty()) continue;
        entity->setVisible(true);
        shown.emplace_back(entity->getWorldBoundingBox(true).getCenter().squaredDistance(cameraPosition), entity);

        Ogre::IndexData* indexData = entity->getSubEntity(0)->getSubMesh()->indexData;
        // The capacity must come from the buffer itself, because indexCount holds only what was
        // written the last time.
        const size_t capacity = indexData->indexBuffer->getNumIndexes();
        // Discarding gives up the old contents, so the lists of all visible records are written
        // anew from the start.
        auto* out = static_cast<std::uint16_t*>(indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
        size_t written = 0;
        for (const auto& [distance, record] : visible) {
            // With m_GroupLOD on, all records use the level of their group; otherwise each is
            // measured from its own position.
            const unsigned lod =
                m_GroupLOD ? groupLOD : ChooseLOD(cameraScale, record->transform.getTrans(), cameraPosition);
            const auto& indices = record->lodIndices[lod < record->lodIndices.size() ? lod : 0];
            // A record's list of another LOD than the group's may not fit the group's buffer.
            if (written + indices.size() > capacity) continue;
            // The indices were shifted to the merged vertices when the records were built, so the
            // lists can simply be put one behind the other.
            std::copy(indices.begin(), indices.end(), out + written);
            written += indices.size();
        }
        indexData->indexBuffer->unlock();
        // Limits drawing to the part just written; the remainder of the buffer holds no valid
        // indices.
        indexData->indexCount = written;
    }

    if (m_DrawNearestFirst)
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    else
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // OGRE draws lower priorities first within a queue group, so the position in the sorted list
    // becomes the drawing order.
    for (size_t i = 0; i < shown.size(); ++i)
        shown[i].second->setRenderQueueGroupAndPriority(m_RenderQueueGroup, static_cast<Ogre::ushort>(i));
}

void EarthEntitiesManager::SetIntelAdapter(bool intel) {
    m_IntelAdapter = intel;
    SetDepthWriting(!intel);
}

// Changes the first pass of level 0 entities that exist at the time of the call, so it has an
// effect only after CreateGeometry. Entities without a material, technique or pass are skipped.
void EarthEntitiesManager::SetDepthWriting(bool enabled) {
    if (m_LODEntities.empty()) return;
    for (Ogre::Entity* entity : m_LODEntities[0]) {
        if (!entity || entity->getNumSubEntities() == 0) continue;
        const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
        Ogre::Technique* technique = material ? material->getTechnique(0) : nullptr;
        if (technique && technique->getNumPasses() > 0) technique->getPass(0)->setDepthWriteEnabled(enabled);
    }
}
