// Scene loader: meshes, vertex formats, tangents, skeletons and morph
// animation.
#include "Engine/SceneLoader.h"

#include "Engine/EngineRecords.h"

#include "Engine/Log.h"
#include "Engine/MeshMender.h"
#include "Engine/Scene/Scene.pb.h"
#include "desktop/Text.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <atomic>
#include <cstring>
#include <limits>

namespace {

// Turns the scene file's mesh records into Ogre meshes, with their skeletons and morph animations.
// CreateEntity picks the path: an object with one frame goes through CreateStaticMesh, one with
// more through CreateMorphMesh. On both, CheckMesh must accept a Mesh before its bytes are read by
// offset, and VertexLayout supplies those offsets. The static path gathers bones in the shared
// skeleton table, builds the sub-meshes, and only then builds the skeleton and turns the saved
// blend records into bone assignments. BuildTangents and CreateSubMesh share member arrays that
// hold the result of one sub-mesh at a time.
constexpr std::uint32_t kFvfPosition = 0x002;
constexpr std::uint32_t kFvfBlendPosition = 0x100C;
constexpr std::uint32_t kFvfNormal = 0x010;
constexpr std::uint32_t kFvfDiffuse = 0x040;
constexpr std::uint32_t kFvfTexCountMask = 0xF00;
// Marks an unused bone slot in a vertex's four index bytes. Since the value is reserved, CheckMesh
// accepts real bone indices only up to 254.
constexpr std::uint8_t kNoBone = 255;

// Read by MeshSplitter: while true, large meshes stay whole and use 4-byte indices; while false,
// they are cut into pieces that 16-bit indices can reach.
std::atomic<bool> g_32BitIndices{true};

// Copies the bytes instead of casting the pointer, because a record in a byte string need not be
// aligned for a float.
float ReadFloat(const std::uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

Ogre::Vector3 ReadVector(const std::uint8_t* p) { return {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }

// Here i counts indices, not bytes. A size of 4 reads 32 bits, and any other value is taken as 2,
// so callers pass the width that matches the buffer.
std::uint32_t ReadIndex(const std::uint8_t* bytes, size_t i, size_t size) {
    if (size == 4) {
        std::uint32_t value;
        std::memcpy(&value, bytes + i * 4, 4);
        return value;
    }
    std::uint16_t value;
    std::memcpy(&value, bytes + i * 2, 2);
    return value;
}

// Bounds start inverted, with the minimum at kBig and the maximum at -kBig, so the first vertex
// replaces both. FinishBounds recognises a mesh without vertices because they are still inverted.
const float kBig = std::numeric_limits<float>::max();

// Gives the mesh its box and a radius of half the box diagonal. A box from (0,0,0) to (2,4,4) has
// a diagonal of 6 and so a radius of 3.
void FinishBounds(Ogre::Mesh* mesh, Ogre::Vector3 boundsMin, Ogre::Vector3 boundsMax) {
    if (boundsMin.x > boundsMax.x) boundsMin = boundsMax = Ogre::Vector3::ZERO;  // nothing widened them
    mesh->_setBounds(Ogre::AxisAlignedBox(boundsMin, boundsMax));
    mesh->_setBoundingSphereRadius((boundsMax - boundsMin).length() / 2);
}

// Reads vertexSize * count bytes from data, so the caller's array must hold at least that many.
// The bytes are copied into the buffer, which lets callers pass local vectors.
Ogre::HardwareVertexBufferSharedPtr VertexBuffer(size_t vertexSize, size_t count, const void* data) {
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        vertexSize, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    buffer->writeData(0, vertexSize * count, data, true);
    return buffer;
}

// The count is in indices, not bytes, and indexSize must be the real width of the data, since it
// decides both the buffer type and the number of bytes read.
void SetIndexBuffer(Ogre::SubMesh* subMesh, size_t indexSize, std::uint32_t count, const void* data) {
    const auto type = indexSize == 4 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT;
    Ogre::HardwareIndexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        type, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    buffer->writeData(0, indexSize * count, data, true);
    subMesh->indexData->indexBuffer = buffer;
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = count;
}

// The records of a Mesh's vertices, indices of its width.
size_t IndexSizeOf(const ScenePack::Mesh& mesh) { return mesh.vertex_count() > 65535 ? 4 : 2; }

}  // namespace

// ---------------------------------------------------------------------------

VertexLayout::VertexLayout(std::uint32_t fvf) {
    // Offsets follow the fixed order of a record: position, blend data, normal, diffuse, texture
    // coordinates. For 0x112 the position is at 0, the normal at 12 and one coordinate set at 24,
    // which makes 32 bytes. For 0x111C the weights are at 12, the bone indices at 24, the normal
    // at 28 and the set at 40, which makes 48. Callers test an offset with >= 0 to learn whether
    // the element is present.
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
    // The number of coordinate sets is kept in bits 8 to 11, and each set is two floats, hence the
    // step of 8.
    const int sets = static_cast<int>((fvf >> 8) & 0xF);
    for (int i = 0; i < sets; ++i) texCoords.push_back(size + 8 * i);
    size += 8 * sets;
}

void Set32BitIndicesEnabled(bool enabled) { g_32BitIndices = enabled; }

bool Are32BitIndicesEnabled() { return g_32BitIndices; }

// Decides whether CreateSubMesh asks for tangents. One texture unit named "Bump" in any pass of
// any technique is enough; an unknown material counts as having none.
bool HasBumpUnit(const std::string& materialName) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName, Ogre::RGN_AUTODETECT);
    if (!material) return false;
    for (Ogre::Technique* technique : material->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses())
            if (pass->getTextureUnitState("Bump")) return true;
    return false;
}

// Returns an empty list when the mesh can stay whole, which CreateStaticMesh takes as the sign to
// build it directly. Otherwise each part gets its own vertex records and 16-bit indices numbered
// from 0, so a vertex used by triangles in two parts is copied into both. The mesh must have
// passed CheckMesh, because indices are used here to address records without a further test.
std::vector<MeshPart> MeshSplitter(const ScenePack::Mesh& mesh) {
    std::vector<MeshPart> parts;
    if (Are32BitIndicesEnabled() || mesh.vertex_count() <= 65535) return parts;
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertex_count());
    const size_t recordSize = mesh.vertices().size() / vertexCount;
    const auto* records = reinterpret_cast<const std::uint8_t*>(mesh.vertices().data());
    const auto* indices = reinterpret_cast<const std::uint8_t*>(mesh.indices().data());

    MeshPart part;
    std::map<std::uint32_t, std::uint16_t> local;
    const auto indexCount = static_cast<std::uint32_t>(mesh.index_count());
    for (std::uint32_t i = 0; i < indexCount; ++i) {
        // The width is always 4 here: a mesh that gets this far has more than 65535 vertices, for
        // which IndexSizeOf gives 4.
        const std::uint32_t index = ReadIndex(indices, i, 4);
        auto found = local.find(index);
        // The first use of a vertex in this part appends its record and gives it the next local
        // number. Later uses find it in the map, so the part holds each vertex once.
        if (found == local.end()) {
            found = local.emplace(index, static_cast<std::uint16_t>(part.vertexCount++)).first;
            part.vertices.append(reinterpret_cast<const char*>(records + size_t(index) * recordSize), recordSize);
        }
        part.indices.push_back(found->second);
        ++part.indexCount;
        // A part is closed only after the third index of a triangle, so no triangle is torn apart.
        // Before a triangle starts the part has at most 65531 vertices, and the triangle adds at
        // most 3, so a part ends with 65534 at most and its highest index is 65533.
        if (i % 3 == 2 && part.vertexCount > 65531) {
            parts.push_back(std::move(part));
            part = MeshPart();
            // Local numbers belong to one part. Keeping the old map would point the next part at
            // vertices it does not hold.
            local.clear();
        }
    }
    // Adds the last, partly filled part. Nothing is left over when the final triangle has just
    // closed one.
    if (part.vertexCount > 0 && part.indexCount > 0) parts.push_back(std::move(part));
    return parts;
}

// ---------------------------------------------------------------------------

SkeletonMap& SkeletonTable() { return CreateSkeletonTable(); }

// Empties the table if there is one; with a null table there is nothing to clear.
void ClearSkeletonTable() {
    if (SkeletonMap* table = GetSkeletonTable()) table->clear();
}

// Expects m_Bones to be complete, since bone handles are positions in it and must match the index
// bytes in the vertices. It runs in two passes: the first creates the bones and finds their scene
// nodes, the second links them by the nodes' hierarchy, because a parent may have a higher index
// than its child.
void CSkeleton::Build(Ogre::SceneManager* sceneManager) {
    auto& skeletons = Ogre::SkeletonManager::getSingleton();
    // A skeleton of this name may be left from an earlier build, and the manager refuses to create
    // a second one with the same name.
    if (skeletons.getByName(m_Name, Ogre::RGN_DEFAULT)) skeletons.remove(m_Name, Ogre::RGN_DEFAULT);
    m_Skeleton = skeletons.create(m_Name, Ogre::RGN_DEFAULT, true);
    // Loaded (empty) first, so that unloading it frees the bones made below.
    m_Skeleton->load();

    const auto count = static_cast<unsigned short>(m_Bones.size());
    // The root takes the first handle after the file's bones, so handles 0 to count - 1 stay equal
    // to the bone indices of the vertices. With 20 bones the root gets handle 20.
    Ogre::Bone* root = m_Skeleton->createBone("Root_bone", count);
    for (unsigned short handle = 0; handle < count; ++handle) {
        BoneEntry& entry = m_Bones[handle];
        // A bone index the file skipped gets a bone of its own name with no node.
        const std::string name = entry.name.empty() ? FormatString("%s_bone%u", m_Name.c_str(), handle) : entry.name;
        entry.bone = m_Skeleton->createBone(name, handle);
        // getSceneNode throws when no node has that name, so the nodes must exist before this
        // runs. CreateStaticMesh catches the exception, undoes its work and passes it on.
        entry.node = entry.name.empty() ? nullptr : sceneManager->getSceneNode(entry.name);
    }

    std::map<std::string, BoneEntry*> byName;
    for (BoneEntry& entry : m_Bones) byName[entry.bone->getName()] = &entry;
    for (auto& [name, entry] : byName) {
        // A bone hangs under the root unless its node's parent is itself the node of a bone in
        // this table. A parent node that is no bone therefore does not appear in the skeleton.
        Ogre::Bone* parent = root;
        if (entry->node && entry->node->getParent()) {
            auto parentEntry = byName.find(entry->node->getParent()->getName());
            if (parentEntry != byName.end() && parentEntry->second->node) parent = parentEntry->second->bone;
        }
        parent->addChild(entry->bone);
        if (entry->node) {
            // Takes over the node's transform relative to its parent, which is what a bone stores
            // as well.
            entry->bone->setPosition(entry->node->getPosition());
            entry->bone->setOrientation(entry->node->getOrientation());
            entry->bone->setScale(entry->node->getScale());
        }
        // Manually controlled bones are left out when the skeleton resets its bones for animation,
        // so transforms set from outside stay in place.
        entry->bone->setManuallyControlled(true);
    }
    // Fixes the current transforms as the pose the vertices are bound to, so it has to come after
    // all bones are linked and placed.
    m_Skeleton->setBindingPose();
}

// ---------------------------------------------------------------------------

std::uint32_t CSceneLoader::SubMeshSource::VertexCount() const {
    // A source is either a whole Mesh, when part is null, or one part of it. These accessors hide
    // the difference, while the format and material are still taken from mesh. A negative count in
    // the file reads as 0.
    return part ? part->vertexCount : static_cast<std::uint32_t>(std::max(0, mesh->vertex_count()));
}
std::uint32_t CSceneLoader::SubMeshSource::IndexCount() const {
    return part ? part->indexCount : static_cast<std::uint32_t>(std::max(0, mesh->index_count()));
}
const std::uint8_t* CSceneLoader::SubMeshSource::VertexBytes() const {
    return reinterpret_cast<const std::uint8_t*>(part ? part->vertices.data() : mesh->vertices().data());
}
size_t CSceneLoader::SubMeshSource::VertexByteCount() const {
    return part ? part->vertices.size() : mesh->vertices().size();
}
const std::uint8_t* CSceneLoader::SubMeshSource::IndexBytes() const {
    return part ? reinterpret_cast<const std::uint8_t*>(part->indices.data())
                : reinterpret_cast<const std::uint8_t*>(mesh->indices().data());
}
// A part has 16-bit indices even though its Mesh, with more than 65535 vertices, has 32-bit ones,
// so the width cannot be taken from the Mesh alone.
size_t CSceneLoader::SubMeshSource::IndexSize() const { return part ? 2 : IndexSizeOf(*mesh); }

// Tests everything that later code relies on when it addresses vertices and indices by offset, and
// logs the first mismatch. The caller must have ruled out a vertex count of 0 or less, because the
// record size comes from a division by it.
bool CSceneLoader::CheckMesh(const std::string& name, const ScenePack::Mesh& mesh) const {
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertex_count());
    const auto indexCount = static_cast<std::uint32_t>(mesh.index_count());
    const std::uint32_t fvf = static_cast<std::uint32_t>(mesh.fvf());
    const VertexLayout layout(fvf);
    // The stride is derived from the data, not from the format. Records longer than the layout are
    // accepted and their extra bytes skipped; shorter ones would make reads run into the next
    // record.
    const size_t recordSize = mesh.vertices().size() / vertexCount;
    if (recordSize == 0 || recordSize < static_cast<size_t>(layout.size)) {
        LogMessage(FormatString("%s: Mesh %s has %u-byte vertex records, format 0x%x needs %d; not built.",
                                __PRETTY_FUNCTION__, name.c_str(), static_cast<unsigned>(recordSize), fvf,
                                layout.size));
        return false;
    }
    // Up to 65535 vertices the file's indices take 2 bytes each, from 65536 on they take 4.
    // Dividing the byte count by the width, instead of multiplying the index count, avoids an
    // overflow.
    const size_t indexSize = IndexSizeOf(mesh);
    if (mesh.indices().size() / indexSize < indexCount) {
        LogMessage(FormatString("%s: Mesh %s has %u bytes of indices for %u indices; not built.", __PRETTY_FUNCTION__,
                                name.c_str(), static_cast<unsigned>(mesh.indices().size()), indexCount));
        return false;
    }
    // The sub-meshes are drawn as triangle lists, and MeshSplitter cuts only after every third
    // index.
    if (indexCount % 3 != 0) {
        LogMessage(FormatString("%s: Mesh %s has %u indices, not whole triangles; not built.", __PRETTY_FUNCTION__,
                                name.c_str(), indexCount));
        return false;
    }
    const auto* indices = reinterpret_cast<const std::uint8_t*>(mesh.indices().data());
    for (std::uint32_t i = 0; i < indexCount; ++i) {
        const std::uint32_t index = ReadIndex(indices, i, indexSize);
        // MeshSplitter copies records by these indices, so one past the end would read outside the
        // vertex data.
        if (index >= vertexCount) {
            LogMessage(FormatString("%s: Mesh %s has index %u past its %u vertices; not built.", __PRETTY_FUNCTION__,
                                    name.c_str(), index, vertexCount));
            return false;
        }
    }
    for (const ScenePack::Bone& bone : mesh.bones()) {
        // Bone indices become positions in m_Bones and must fit in one byte of a vertex. A
        // negative one would turn into a huge size in the resize of CreateStaticMesh.
        if (bone.index() < 0 || bone.index() >= kNoBone) {
            LogMessage(FormatString("%s: Mesh %s has bone %s at index %d, outside 0 to 254; not built.",
                                    __PRETTY_FUNCTION__, name.c_str(), bone.name().c_str(), bone.index()));
            return false;
        }
    }
    return true;
}

// An object without frames yields no entity. The mesh is named after the object with "_mesh"
// added, and the skeleton table uses that same name as its key.
void CSceneLoader::CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node,
                                const ScenePack::GeomObject& object) {
    if (object.frames_size() == 0) return;
    const std::string& name = object.properties().name();
    const std::string meshName = name + "_mesh";
    Ogre::MeshPtr mesh = object.frames_size() == 1 ? CreateStaticMesh(sceneManager, meshName, object.frames(0))
                                                   : CreateMorphMesh(meshName, object);
    // Recorded only after the mesh is finished. If CreateStaticMesh throws, it has already removed
    // its mesh and nothing is added here.
    m_CreatedMeshes.push_back(mesh);
    Ogre::Entity* entity = sceneManager->createEntity(name, mesh);
    node->attachObject(entity);
    // The entity has its own copies of the skeleton's bones, so the manual flag set in
    // CSkeleton::Build is set again on these.
    if (Ogre::SkeletonInstance* skeleton = entity->getSkeleton())
        for (Ogre::Bone* bone : skeleton->getBones()) bone->setManuallyControlled(true);
}

// Builds a sub-mesh for each usable Mesh of the frame and skips bad ones, so one broken Mesh does
// not cost the others. Bones from all Meshes go into one skeleton, which is why it is built after
// the loop. Only then can the saved blend records become bone assignments.
Ogre::MeshPtr CSceneLoader::CreateStaticMesh(Ogre::SceneManager* sceneManager, const std::string& meshName,
                                             const ScenePack::MeshFrame& frame) {
    m_BlendBuffers.resize(frame.meshes_size());
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, m_ResourceGroup);
    Ogre::Vector3 boundsMin(kBig, kBig, kBig), boundsMax(-kBig, -kBig, -kBig);
    std::vector<std::pair<Ogre::SubMesh*, int>> blended;  // sub-mesh, its Mesh

    for (int i = 0; i < frame.meshes_size(); ++i) {
        const ScenePack::Mesh& source = frame.meshes(i);
        const std::string subMeshName = meshName + std::to_string(i);
        // The buffers are members and keep their contents between calls. Clearing before the
        // checks leaves a skipped Mesh with an empty one.
        m_BlendBuffers[i].clear();
        if (source.vertex_count() <= 0 || source.index_count() <= 0) continue;
        if (!CheckMesh(subMeshName, source)) continue;

        // Mirrors the choice in VertexLayout, where the plain position bit wins over the blend
        // bits. Only a skinned record has weights and bone indices at the offsets read below.
        const bool skinned = (static_cast<std::uint32_t>(source.fvf()) & kFvfBlendPosition) &&
                             !(static_cast<std::uint32_t>(source.fvf()) & kFvfPosition);
        if (static_cast<std::uint32_t>(source.fvf()) & kFvfBlendPosition) {
            boost::shared_ptr<CSkeleton>& entry = SkeletonTable()[meshName];
            if (!entry) entry.reset(new CSkeleton(meshName));
            for (const ScenePack::Bone& bone : source.bones()) {
                const auto index = static_cast<size_t>(bone.index());
                // Grows the table to reach the highest index seen. Bones 0 and 3 alone give four
                // entries, of which 1 and 2 stay nameless until Build names them. The table never
                // shrinks here, so an index that passes the check below stays valid as later
                // Meshes add bones.
                if (entry->m_Bones.size() < index + 1) entry->m_Bones.resize(index + 1);
                entry->m_Bones[index].name = bone.name();
            }
        }
        if (skinned) {
            // Every bone index of a vertex must name an entry of the table.
            const size_t bones = SkeletonTable()[meshName]->m_Bones.size();
            const size_t recordSize = source.vertices().size() / static_cast<size_t>(source.vertex_count());
            const auto* records = reinterpret_cast<const std::uint8_t*>(source.vertices().data());
            bool valid = true;
            for (int k = 0; k < source.vertex_count() && valid; ++k)
                for (int j = 0; j < 4 && valid; ++j) {
                    // Byte 24 is where VertexLayout puts the four bone indices. CheckMesh has
                    // ensured at least 28 bytes per record, so all four can be read.
                    const std::uint8_t bone = records[size_t(k) * recordSize + 24 + j];
                    if (bone != kNoBone && bone >= bones) {
                        LogMessage(FormatString("%s: Mesh %s has bone index %u past its %u bones; not built.",
                                                __PRETTY_FUNCTION__, subMeshName.c_str(), bone,
                                                static_cast<unsigned>(bones)));
                        valid = false;
                    }
                }
            if (!valid) continue;
        }

        const std::vector<MeshPart> parts = MeshSplitter(source);
        // Bone assignments are made only for sub-meshes listed in blended, and only whole Meshes
        // are listed there. The parts of a split skinned mesh would have no bones.
        if (skinned && !parts.empty()) {
            LogMessage(FormatString("%s: Skinned mesh %s has %d vertices, more than 16-bit indices reach; not built.",
                                    __PRETTY_FUNCTION__, subMeshName.c_str(), source.vertex_count()));
            continue;
        }
        if (parts.empty()) {
            SubMeshSource whole{&source, nullptr};
            Ogre::SubMesh* subMesh = CreateSubMesh(subMeshName, mesh.get(), whole, boundsMin, boundsMax, m_BlendBuffers[i]);
            // Keeps the position i of the Mesh because skipped Meshes make sub-mesh numbers differ
            // from Mesh numbers, while m_BlendBuffers is indexed by Mesh.
            if (subMesh && !m_BlendBuffers[i].empty()) blended.emplace_back(subMesh, i);
        }
        for (const MeshPart& part : parts) {
            SubMeshSource piece{&source, &part};
            CreateSubMesh(subMeshName, mesh.get(), piece, boundsMin, boundsMax, m_BlendBuffers[i]);
        }
    }
    FinishBounds(mesh.get(), boundsMin, boundsMax);

    // Uses find instead of the index operator, so that a mesh without bones does not get an empty
    // entry in the table.
    auto entry = SkeletonTable().find(meshName);
    if (entry != SkeletonTable().end() && entry->second) {
        try {
            entry->second->Build(sceneManager);
        } catch (...) {
            // A half-built mesh must not stay registered with its sub-meshes.
            while (mesh->getNumSubMeshes() > 0) mesh->destroySubMesh(0);
            Ogre::MeshManager::getSingleton().remove(mesh);
            if (entry->second->m_Skeleton) {
                Ogre::SkeletonManager::getSingleton().remove(entry->second->m_Skeleton);
                entry->second->m_Skeleton.reset();
            }
            // Passed on after the cleanup, so CreateEntity makes no entity from this mesh.
            throw;
        }
        mesh->_notifySkeleton(entry->second->m_Skeleton);
        for (const auto& [subMesh, index] : blended) {
            const std::vector<std::uint8_t>& blend = m_BlendBuffers[index];
            // Each blend record is 16 bytes: three float weights, then four bone indices. Record k
            // belongs to vertex k of the finished buffer, including vertices added for tangents,
            // because CreateSubMesh fills both in the same loop.
            for (size_t k = 0; k * 16 < blend.size(); ++k) {
                float weights[4];
                std::memcpy(weights, blend.data() + k * 16, 12);
                const std::uint8_t* bones = blend.data() + k * 16 + 12;
                float sum = 0.0f;
                for (int j = 0; j < 3; ++j)
                    if (bones[j] != kNoBone) sum += weights[j];
                // The file stores three weights, and the fourth is what they leave of 1. Bones {2,
                // 5, 255, 255} with weights 0.5 and 0.25 give a sum of 0.75 and a fourth weight of
                // 0.25. That one is dropped below because its slot has no bone, and the rest is
                // divided by 0.75, giving about 0.667 and 0.333.
                weights[3] = 1.0f - sum;
                float total = 0.0f;
                for (int j = 0; j < 4; ++j) {
                    if (bones[j] == kNoBone)
                        weights[j] = 0.0f;
                    else
                        total += weights[j];
                }
                for (int j = 0; j < 4; ++j) {
                    Ogre::VertexBoneAssignment assignment;
                    assignment.vertexIndex = static_cast<unsigned>(k);
                    // An unused slot is written as bone 0, which is harmless because its weight
                    // was set to 0 above.
                    assignment.boneIndex = bones[j] == kNoBone ? 0 : bones[j];
                    // Weights that add up to nothing stay as they are.
                    assignment.weight = bones[j] != kNoBone && total != 0.0f ? weights[j] / total : weights[j];
                    subMesh->addBoneAssignment(assignment);
                }
            }
        }
    }
    mesh->load();
    return mesh;
}

// Leaves its result in the m_Tangent members and m_Binormals, which the next call overwrites, so
// CreateSubMesh must use them before building another sub-mesh. Returns false, with the members
// untouched, when the format lacks a position, a normal or a coordinate set; the sub-mesh is then
// built without tangents.
bool CSceneLoader::BuildTangents(const SubMeshSource& source) {
    const VertexLayout layout(static_cast<std::uint32_t>(source.mesh->fvf()));
    if (layout.position < 0 || layout.normal < 0 || layout.texCoords.empty()) return false;
    const std::uint32_t vertexCount = source.VertexCount();
    const size_t recordSize = source.VertexByteCount() / vertexCount;
    const std::uint8_t* records = source.VertexBytes();

    std::vector<MeshMender::VertexRecord> vertices(vertexCount);
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        const std::uint8_t* record = records + size_t(k) * recordSize;
        MeshMender::VertexRecord& v = vertices[k];
        v.pos = ReadVector(record + layout.position);
        Ogre::Vector3 normal = ReadVector(record + layout.normal);
        normal.normalise();
        // A normal of no length has no direction to build a tangent frame around, so Z stands in
        // for it. This affects only the tangent calculation; the record copied to the output keeps
        // its own normal.
        v.normal = normal.squaredLength() < 1e-12f ? Ogre::Vector3::UNIT_Z : normal;
        v.s = ReadFloat(record + layout.texCoords[0]);
        v.t = ReadFloat(record + layout.texCoords[0] + 4);
    }
    std::vector<std::uint32_t> indices(source.IndexCount());
    // Widens all indices to 32 bits, the type the mender takes, whatever their width in the
    // source.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = ReadIndex(source.IndexBytes(), i, source.IndexSize());

    std::vector<std::uint32_t> mapping;
    MeshMender mender;
    mender.BuildTangentSpace(vertices, indices, mapping, 0.0f, 0.0f, 0.0f, 1.0f);

    // Read after the mender has run, because it may split vertices whose tangents disagree and so
    // return more than it was given.
    const size_t outCount = vertices.size();
    m_TangentVertices.resize(outCount * recordSize);
    m_Tangents.resize(outCount);
    m_Binormals.resize(outCount);
    for (size_t k = 0; k < outCount; ++k) {
        // mapping[k] names the source vertex that output vertex k came from. Copying the whole
        // record carries colours, coordinates and blend data to the split vertices, and the same
        // layout offsets still apply.
        std::memcpy(m_TangentVertices.data() + k * recordSize, records + size_t(mapping[k]) * recordSize, recordSize);
        Ogre::Vector3 tangent = vertices[k].tangent, binormal = vertices[k].binormal;
        tangent.normalise();  // a zero vector stays zero
        binormal.normalise();
        m_Tangents[k] = tangent;
        m_Binormals[k] = binormal;
    }
    // Both lists are cleared so that only one is filled. CreateSubMesh tells the width by whether
    // the 32-bit list is empty, and leftovers from an earlier sub-mesh would mislead it.
    m_TangentIndices32.clear();
    m_TangentIndices16.clear();
    if (outCount > 65535)
        m_TangentIndices32 = indices;
    else
        m_TangentIndices16.assign(indices.begin(), indices.end());
    return true;
}

// Repacks the source records into Ogre buffers: stream 0 holds the declared elements, stream 1 the
// tangents if there are any. Blend weights and indices are not declared as vertex elements but go
// to blendBuffer for the bone assignments. The bounds are widened, not reset, so they grow over
// all sub-meshes of the mesh. Returns null when there is nothing to build.
Ogre::SubMesh* CSceneLoader::CreateSubMesh(const std::string& subMeshName, Ogre::Mesh* mesh,
                                           const SubMeshSource& source, Ogre::Vector3& boundsMin,
                                           Ogre::Vector3& boundsMax, std::vector<std::uint8_t>& blendBuffer) {
    std::uint32_t vertexCount = source.VertexCount();
    std::uint32_t indexCount = source.IndexCount();
    if (vertexCount == 0 || indexCount == 0) return nullptr;
    const size_t recordSize = source.VertexByteCount() / vertexCount;
    m_CurrentVertexCount = vertexCount;
    const std::uint32_t fvf = static_cast<std::uint32_t>(source.mesh->fvf());
    const VertexLayout layout(fvf);

    Ogre::SubMesh* subMesh = mesh->createSubMesh(subMeshName);
    subMesh->setMaterialName(source.mesh->material());
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The sub-mesh takes ownership and deletes the vertex data with itself.
    auto* data = new Ogre::VertexData();
    subMesh->vertexData = data;

    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    size_t vertexSize = 0;
    // Places each element at the current end of the vertex and grows the size by it. The copying
    // loop below advances in the same order, so a new element must be added in both places.
    auto add = [&](Ogre::VertexElementType type, Ogre::VertexElementSemantic semantic, unsigned short index = 0) {
        vertexSize += declaration->addElement(0, vertexSize, type, semantic, index).getSize();
    };
    add(Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    if (layout.normal >= 0) add(Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    if (layout.diffuse >= 0) add(Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    for (size_t set = 0; set < layout.texCoords.size(); ++set)
        add(Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, static_cast<unsigned short>(set));
    if (fvf & ~(kFvfPosition | kFvfNormal | kFvfDiffuse | kFvfTexCountMask | kFvfBlendPosition))
        LogMessage(FormatString("Mesh %s have unresolved vertex data: 0x%x", subMeshName.c_str(),
                                fvf & ~(kFvfPosition | kFvfNormal | kFvfDiffuse | kFvfTexCountMask)));

    const std::uint8_t* records = source.VertexBytes();
    const void* indexBytes = source.IndexBytes();
    size_t indexSize = source.IndexSize();
    // Tangents are worked out only if the material has a bump unit. When they are, the vertices,
    // indices and both counts must all come from the tangent arrays, since the new indices fit
    // only the new vertices.
    const bool tangents = HasBumpUnit(source.mesh->material()) && BuildTangents(source);
    if (tangents) {
        records = m_TangentVertices.data();
        vertexCount = static_cast<std::uint32_t>(m_Tangents.size());
        indexSize = m_TangentIndices32.empty() ? 2 : 4;
        indexBytes = indexSize == 4 ? static_cast<const void*>(m_TangentIndices32.data())
                                    : static_cast<const void*>(m_TangentIndices16.data());
        // Tangent and binormal share stream 1 as 24 bytes per vertex, which matches the six floats
        // per vertex in frames.
        declaration->addElement(1, 0, Ogre::VET_FLOAT3, Ogre::VES_TANGENT);
        declaration->addElement(1, 12, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL);
    }
    data->vertexStart = 0;
    data->vertexCount = vertexCount;

    const bool blend = layout.blendWeights >= 0 && layout.blendIndices >= 0;
    std::vector<std::uint8_t> blendRecords(blend ? size_t(vertexCount) * 16 : 0);
    std::vector<std::uint8_t> out(vertexSize * vertexCount, 0);
    std::vector<float> frames(tangents ? size_t(vertexCount) * 6 : 0);
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        const std::uint8_t* record = records + size_t(k) * recordSize;
        std::uint8_t* target = out.data() + size_t(k) * vertexSize;
        // The position is always declared, so a format without one is given the origin to keep the
        // remaining offsets right.
        const Ogre::Vector3 position = layout.position >= 0 ? ReadVector(record + layout.position) : Ogre::Vector3::ZERO;
        boundsMin.makeFloor(position);
        boundsMax.makeCeil(position);
        std::memcpy(target, &position.x, 12);
        // Tracks the write offset in the packed vertex, which differs from the source offset when
        // blend data is left out: a skinned normal is read at byte 28 but written at 12. With
        // normal, diffuse and one coordinate set the packed vertex is 12 + 12 + 4 + 8 = 36 bytes.
        size_t at = 12;
        if (layout.normal >= 0) {
            std::memcpy(target + at, record + layout.normal, 12);
            at += 12;
        }
        if (layout.diffuse >= 0) {
            // Red in the low byte, as the declared colour type reads it.
            std::memcpy(target + at, record + layout.diffuse, 4);
            at += 4;
        }
        for (int set : layout.texCoords) {
            std::memcpy(target + at, record + set, 8);
            at += 8;
        }
        if (tangents) {
            std::memcpy(&frames[size_t(k) * 6], &m_Tangents[k].x, 12);
            std::memcpy(&frames[size_t(k) * 6 + 3], &m_Binormals[k].x, 12);
        }
        if (blend) {
            std::memcpy(blendRecords.data() + size_t(k) * 16, record + layout.blendWeights, 12);
            std::memcpy(blendRecords.data() + size_t(k) * 16 + 12, record + layout.blendIndices, 4);
        }
    }

    data->vertexBufferBinding->setBinding(0, VertexBuffer(vertexSize, vertexCount, out.data()));
    if (tangents) data->vertexBufferBinding->setBinding(1, VertexBuffer(24, vertexCount, frames.data()));
    if (blend) blendBuffer = std::move(blendRecords);
    if (tangents) indexCount = static_cast<std::uint32_t>(indexSize == 4 ? m_TangentIndices32.size()
                                                                         : m_TangentIndices16.size());
    SetIndexBuffer(subMesh, indexSize, indexCount, indexBytes);
    return subMesh;
}

// ---------------------------------------------------------------------------

Ogre::MeshPtr CSceneLoader::CreateMorphMesh(const std::string& meshName, const ScenePack::GeomObject& object) {
    // Only the first frame creates sub-meshes, and the later ones become key frames for the first
    // sub-mesh. This relies on vertex k being the same point in every frame.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, m_ResourceGroup);
    Ogre::Vector3 boundsMin(kBig, kBig, kBig), boundsMax(-kBig, -kBig, -kBig);
    const ScenePack::MeshFrame& first = object.frames(0);
    for (int i = 0; i < first.meshes_size(); ++i)
        CreateMorphSubMesh(meshName + std::to_string(i), mesh.get(), first.meshes(i), boundsMin, boundsMax);
    FinishBounds(mesh.get(), boundsMin, boundsMax);
    mesh->load();

    // Frame times are in milliseconds and Ogre's in seconds, so a last frame at 1500 gives a
    // length of 1.5. The frames are expected in order of time, since the last one sets the length.
    const float length = object.frames(object.frames_size() - 1).time() / 1000.0f;
    Ogre::Animation* animation = mesh->createAnimation("Animation", length);
    // Ogre reserves track 0 for shared geometry, and track n animates sub-mesh n - 1, so 1 is the
    // first sub-mesh.
    Ogre::VertexAnimationTrack* track = animation->createVertexTrack(1, Ogre::VAT_MORPH);
    if (mesh->getNumSubMeshes() == 0) return mesh;
    Ogre::SubMesh* target = mesh->getSubMesh(0);
    // Every key frame buffer must have exactly as many vertices as the geometry it replaces. Extra
    // vertices in a later frame are ignored.
    const size_t restCount = target->vertexData->vertexCount;

    for (int f = 1; f < object.frames_size(); ++f) {
        const ScenePack::MeshFrame& frame = object.frames(f);
        // The frame's first Mesh gives the positions and normals of the
        // first sub-mesh's vertices; it must hold at least as many.
        const ScenePack::Mesh* source = frame.meshes_size() ? &frame.meshes(0) : nullptr;
        const VertexLayout layout(source ? static_cast<std::uint32_t>(source->fvf()) : 0);
        const size_t recordSize = source && source->vertex_count() > 0
                                      ? source->vertices().size() / static_cast<size_t>(source->vertex_count())
                                      : 0;
        // The null test comes first because the tests after it read through source. A frame that
        // fails is skipped, and the animation runs on between the key frames that remain.
        if (!source || static_cast<size_t>(std::max(0, source->vertex_count())) < restCount ||
            layout.position < 0 || layout.normal < 0 || recordSize < static_cast<size_t>(layout.size)) {
            LogMessage(FormatString("%s: Frame at %d ms of %s does not match its first frame; no key frame.",
                                    __PRETTY_FUNCTION__, frame.time(), meshName.c_str()));
            continue;
        }
        // Six floats per vertex, position then normal, the same 24-byte record that
        // CreateMorphSubMesh puts in stream 0.
        std::vector<float> values(restCount * 6);
        const auto* records = reinterpret_cast<const std::uint8_t*>(source->vertices().data());
        for (size_t k = 0; k < restCount; ++k) {
            std::memcpy(&values[k * 6], records + k * recordSize + layout.position, 12);
            std::memcpy(&values[k * 6 + 3], records + k * recordSize + layout.normal, 12);
        }
        // Unlike the other buffers this one is not write-only and has a shadow copy in main
        // memory, so that the positions can be read back when morphing is done in software.
        Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            24, restCount, Ogre::HardwareBuffer::HBU_STATIC, true);
        buffer->writeData(0, values.size() * sizeof(float), values.data(), true);
        track->createVertexMorphKeyFrame(frame.time() / 1000.0f)->setVertexBuffer(buffer);
    }
    return mesh;
}

// Splits the vertex into two streams: position and normal in stream 0, which the key frames
// replace, and coordinates in stream 1, which stay the same throughout the animation. Vertices
// keep their number and order from the file, as the key frames are matched to them by position in
// the buffer.
Ogre::SubMesh* CSceneLoader::CreateMorphSubMesh(const std::string& subMeshName, Ogre::Mesh* mesh,
                                                const ScenePack::Mesh& source, Ogre::Vector3& boundsMin,
                                                Ogre::Vector3& boundsMax) {
    if (source.vertex_count() <= 0 || source.index_count() <= 0) return nullptr;
    if (!CheckMesh(subMeshName, source)) return nullptr;
    const VertexLayout layout(static_cast<std::uint32_t>(source.fvf()));
    // Position and normal are copied as one run of 24 bytes.
    if (layout.position < 0 || layout.normal != layout.position + 12) {
        LogMessage(FormatString("%s: Morph mesh %s needs a position followed by a normal; not built.",
                                __PRETTY_FUNCTION__, subMeshName.c_str()));
        return nullptr;
    }
    const auto vertexCount = static_cast<std::uint32_t>(source.vertex_count());
    const size_t recordSize = source.vertices().size() / vertexCount;
    const auto* records = reinterpret_cast<const std::uint8_t*>(source.vertices().data());

    Ogre::SubMesh* subMesh = mesh->createSubMesh(subMeshName);
    subMesh->setMaterialName(source.material());
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    auto* data = new Ogre::VertexData();
    subMesh->vertexData = data;
    data->vertexStart = 0;
    data->vertexCount = vertexCount;
    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    const size_t sets = layout.texCoords.size();
    for (size_t set = 0; set < sets; ++set)
        declaration->addElement(1, set * 8, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES,
                                static_cast<unsigned short>(set));

    std::vector<std::uint8_t> geometry(size_t(vertexCount) * 24), coordinates(size_t(vertexCount) * 8 * sets);
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        const std::uint8_t* record = records + size_t(k) * recordSize;
        const Ogre::Vector3 position = ReadVector(record + layout.position);
        boundsMin.makeFloor(position);
        boundsMax.makeCeil(position);
        std::memcpy(geometry.data() + size_t(k) * 24, record + layout.position, 24);
        // VertexLayout places the coordinate sets back to back, so one copy from the first offset
        // takes them all: two sets are 16 bytes. The guard is needed because without sets there is
        // no first offset to read.
        if (sets) std::memcpy(coordinates.data() + size_t(k) * 8 * sets, record + layout.texCoords[0], 8 * sets);
    }
    data->vertexBufferBinding->setBinding(0, VertexBuffer(24, vertexCount, geometry.data()));
    // Stream 1 is bound only if there are sets, in step with the declaration, which names no
    // element of it otherwise.
    if (sets) data->vertexBufferBinding->setBinding(1, VertexBuffer(8 * sets, vertexCount, coordinates.data()));

    const size_t indexSize = IndexSizeOf(source);
    SetIndexBuffer(subMesh, indexSize, static_cast<std::uint32_t>(source.index_count()), source.indices().data());
    return subMesh;
}
