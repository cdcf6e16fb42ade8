// The reader of the prepared tree caches: merged meshes, their records and
// every LOD's index lists, read in one pass over the file's image in memory.
// The file carries no length or checksum, so every count and size is checked
// against the end before it is used, and a refused file leaves nothing behind.
#include "Project/population/EarthEntitiesManager.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "platform/KeptFile.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

namespace {

// Both LoadCache overloads compare the file's first four bytes with this value for equality, so a
// file of any other version is refused.
constexpr std::uint32_t kCacheVersion = 123;
// The smallest mesh block: name, texture pair count, alpha rejection, sub-mesh
// count, one sub-mesh header, element count, vertex and buffer counts, bounds.
constexpr std::uint64_t kMinMeshBlock = 4 + 4 + 4 + 4 + 12 + 4 + 8 + 24;
// The fixed part of a record block.
constexpr std::uint64_t kRecordHead = 124;
// The largest cache taken: many times what the content's forests make.
constexpr std::uint64_t kMaxCacheSize = 256ull << 20;

// Little-endian fields inside [data, end); sizes in 64-bit arithmetic.
class CacheReader {
public:
    // An end at or before data yields size 0 rather than a wrapped huge size, so every later read
    // simply fails.
    CacheReader(const std::uint8_t* data, const std::uint8_t* end)
        : m_Data(data), m_Size(end > data ? static_cast<std::uint64_t>(end - data) : 0) {}

    // m_Offset never passes m_Size, so the subtraction cannot wrap; testing m_Offset + bytes
    // instead could overflow for a huge count taken from the file.
    bool Has(std::uint64_t bytes) const { return bytes <= m_Size - m_Offset; }
    std::uint64_t Left() const { return m_Size - m_Offset; }
    std::uint64_t Offset() const { return m_Offset; }
    const std::uint8_t* Here() const { return m_Data + m_Offset; }
    const std::uint8_t* End() const { return m_Data + m_Size; }

    bool Skip(std::uint64_t bytes) {
        if (!Has(bytes)) return false;
        m_Offset += bytes;
        return true;
    }
    // Like U32, this leaves both the value and the offset alone when too few bytes remain. The
    // value is put together byte by byte, so neither the alignment of the data nor the host's byte
    // order matters: bytes 34 12 (hex) give 0x1234.
    bool U16(std::uint16_t& value) {
        if (!Has(2)) return false;
        value = static_cast<std::uint16_t>(m_Data[m_Offset] | (m_Data[m_Offset + 1] << 8));
        m_Offset += 2;
        return true;
    }
    bool U32(std::uint32_t& value) {
        if (!Has(4)) return false;
        const std::uint8_t* p = m_Data + m_Offset;
        // Each byte is widened to unsigned before its shift; a promoted int would reach the sign
        // bit when the top byte is 0x80 or more.
        value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                (std::uint32_t(p[3]) << 24);
        m_Offset += 4;
        return true;
    }
    // Any bit pattern is accepted, including NaN and infinity, so the callers test std::isfinite
    // themselves.
    bool F32(float& value) {
        std::uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = std::bit_cast<float>(raw);
        return true;
    }
    // Reads the three minimum coordinates, then the three maximum ones, and refuses a box that is
    // not finite or has a minimum above its maximum. A flat box with equal values passes. On
    // failure the box is untouched, but the offset may already have moved, so the caller must give
    // up rather than retry.
    bool Box(Ogre::AxisAlignedBox& box) {
        float v[6];
        for (float& f : v)
            if (!F32(f)) return false;
        for (int axis = 0; axis < 3; ++axis)
            if (!std::isfinite(v[axis]) || !std::isfinite(v[axis + 3]) || v[axis] > v[axis + 3]) return false;
        box.setExtents(v[0], v[1], v[2], v[3], v[4], v[5]);
        return true;
    }

private:
    const std::uint8_t* m_Data;
    std::uint64_t m_Size;
    std::uint64_t m_Offset = 0;
};

void LogRefused(const char* function, const std::string& why) {
    LogMessage(FormatString("%s: Tree cache refused: %s.", function, why.c_str()));
}

// Removes an entity made by the reader, with its node, mesh and material clone
// (never the template it was cloned from).
void DestroyLoaded(Ogre::SceneManager* scene, Ogre::Entity* entity, const std::string& templateName) {
    if (!entity) return;
    // The pointer is taken first because the mesh can no longer be asked for once the entity is
    // destroyed. The same goes for the material names and the node below.
    Ogre::MeshPtr mesh = entity->getMesh();
    std::set<std::string> materials;
    for (unsigned i = 0; i < entity->getNumSubEntities(); ++i)
        materials.insert(entity->getSubEntity(i)->getMaterialName());
    Ogre::SceneNode* node = entity->getParentSceneNode();
    if (node) node->detachObject(entity);
    scene->destroyEntity(entity);
    // The node goes only when nothing else hangs on it, so objects or children attached by others
    // survive.
    if (node && node->numAttachedObjects() == 0 && node->numChildren() == 0) scene->destroySceneNode(node);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
    // The set lists a clone once even if several sub-entities use it. The template's name turns up
    // here when cloning failed and the mesh fell back to the template, which other users may still
    // need.
    for (const std::string& name : materials)
        if (name != templateName) Ogre::MaterialManager::getSingleton().remove(name, Ogre::RGN_DEFAULT);
}

// The entities made so far; destroyed unless the load completes.
struct LoadedEntities {
    // scene and templateName must be set before the first entity is added, since the destructor
    // hands them to DestroyLoaded on any early return.
    Ogre::SceneManager* scene = nullptr;
    std::string templateName;
    std::vector<Ogre::Entity*> entities;
    bool kept = false;
    ~LoadedEntities() {
        if (!kept)
            for (Ogre::Entity* entity : entities) DestroyLoaded(scene, entity, templateName);
    }
};

// Relies on the mesh having a sub-mesh; ReadCachedMesh refuses a block whose sub-mesh count is 0.
Ogre::SubMesh* FirstSubMesh(Ogre::Entity* entity) { return entity->getMesh()->getSubMesh(0); }

}  // namespace

bool EarthEntitiesManager::LoadCache(const std::string& path, const std::string& materialName, CSceneLoader& loader) {
    // The version is checked before the rest is read.
    const platform::KeptFileFormat format{
        kMaxCacheSize, 4, [](const std::uint8_t* header, std::size_t length, std::uint64_t) -> std::string {
            // A header shorter than four bytes fails U32 and gets the same answer as a wrong
            // version. The empty string returned below means no objection.
            CacheReader in(header, header + length);
            std::uint32_t version = 0;
            if (!in.U32(version) || version != kCacheVersion)
                return FormatString("not a tree cache of version %u", kCacheVersion);
            return {};
        }};
    // The disk path of a resource in a folder location, or a resource name.
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    // A name without a leading slash is also tried as a disk path when no resource group knows it
    // or when no group manager exists. The null test has to stand before the lookup that uses the
    // pointer.
    const bool onDisk = (!path.empty() && path.front() == '/') || !groups || !groups->resourceExistsInAnyGroup(path);
    const platform::KeptFile file = onDisk ? platform::ReadKeptFile(path, format) : ReadKeptResource(path, format);
    if (file.outcome == platform::KeptFile::Outcome::Missing) {
        LogMessage(FormatString("%s: Can't open \"%s\".", __PRETTY_FUNCTION__, path.c_str()));
        return false;
    }
    if (file.IsRefused()) {
        LogRefused(__PRETTY_FUNCTION__, FormatString("\"%s\": %s", path.c_str(), file.why.c_str()));
        return false;
    }
    // The in-memory reader points straight into file.bytes, which stays alive in this function
    // until the call returns.
    return LoadCache(file.bytes.data(), file.bytes.size(), materialName, loader);
}

// Works in phases: header, meshes, layout checks, records, index checks, and only then the
// hand-over to the members. Until the hand-over just locals and scene objects tracked by
// LoadedEntities change, which is what lets each check end in a plain return false. A new check
// belongs before the hand-over.
bool EarthEntitiesManager::LoadCache(const std::uint8_t* data, std::size_t size, const std::string& materialName,
                                     CSceneLoader& loader) {
    const char* function = __PRETTY_FUNCTION__;
    CacheReader in(data, data + size);
    std::uint32_t version = 0, lodCount = 0, shared = 0, groupCount = 0;
    if (!data || !in.U32(version) || version != kCacheVersion) {
        LogMessage(FormatString("%s: Not a tree cache of version %u.", function, kCacheVersion));
        return false;
    }
    // Empty inner lists are allowed; one entity in any level is enough to refuse, because the
    // hand-over replaces m_LODEntities and would lose track of it.
    for (const auto& list : m_LODEntities)
        if (!list.empty()) {
            LogRefused(function, "the manager already holds merged entities");
            return false;
        }
    if (!in.U32(lodCount) || !in.U32(shared) || !in.U32(groupCount)) {
        LogRefused(function, "the header is cut short");
        return false;
    }
    // Every level needs a distance in m_LODDistances. The limit also bounds the per-level vectors
    // allocated from here on.
    if (lodCount == 0 || lodCount > m_LODDistances.size()) {
        LogRefused(function, FormatString("%u levels of detail where this manager has %zu", lodCount,
                                          m_LODDistances.size()));
        return false;
    }
    // With the shared flag one mesh per group serves every level; otherwise each level has its
    // own. For 2 groups and 3 levels the file holds 2 mesh blocks when shared and 6 when not.
    const unsigned meshLevels = shared ? 1 : lodCount;
    // A mesh block takes at least 64 bytes, so 10 groups with 3 unshared levels need 1920 bytes or
    // more. This stops an absurd group count before anything is created.
    if (groupCount == 0 || std::uint64_t(groupCount) * meshLevels * kMinMeshBlock > in.Left()) {
        LogRefused(function, FormatString("%u groups", groupCount));
        return false;
    }

    // From here on every return false destroys the entities gathered so far through this object's
    // destructor.
    LoadedEntities loaded;
    loaded.scene = m_pSceneManager;
    loaded.templateName = materialName;
    std::vector<std::vector<Ogre::Entity*>> lists(lodCount);
    for (unsigned l = 0; l < lodCount; ++l) {
        if (l >= meshLevels) {
            // The levels share the same entity pointers, while loaded.entities holds each entity
            // once. Cleanup must therefore walk loaded.entities, as walking the lists would
            // destroy an entity once per level.
            lists[l] = lists[0];
            continue;
        }
        // The file stores all groups of one level before the next level, so lists[l][k] is group k
        // at level l.
        for (std::uint32_t k = 0; k < groupCount; ++k) {
            Ogre::Entity* entity = nullptr;
            const std::size_t consumed = ReadCachedMesh(in.Here(), in.End(), materialName, loader, entity);
            // A refused block has made nothing itself, so there is no entity to add; the earlier
            // ones go with loaded.
            if (consumed == 0) return false;
            loaded.entities.push_back(entity);
            lists[l].push_back(entity);
            in.Skip(consumed);
        }
    }

    // Every merged mesh shares the first one's vertex layout and draws its
    // lists through a 16-bit index buffer in its first sub-mesh.
    const Ogre::VertexDeclaration* layout = FirstSubMesh(lists[0][0])->vertexData->vertexDeclaration;
    // Group 0 of level 0 exists because zero groups and zero levels were refused above. It is
    // compared with itself too, which is harmless and lets the index buffer test cover it.
    for (Ogre::Entity* entity : loaded.entities) {
        Ogre::SubMesh* sub = FirstSubMesh(entity);
        if (!(*sub->vertexData->vertexDeclaration == *layout)) {
            LogRefused(function, "the meshes' vertex layouts differ");
            return false;
        }
        if (!sub->indexData->indexBuffer || sub->indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT) {
            LogRefused(function, FormatString("mesh \"%s\" has no 16-bit index buffer", entity->getName().c_str()));
            return false;
        }
    }

    std::vector<std::vector<EntityRecord>> records(groupCount);
    for (std::uint32_t k = 0; k < groupCount; ++k) {
        std::uint32_t count = 0;
        // A record takes at least its fixed head plus a four-byte count per level: with 2 levels
        // that is 132 bytes, so 100 records need 13200. The test precedes the resize so that a
        // false count cannot force a huge allocation. A count of 0 is valid and leaves the group
        // without records.
        if (!in.U32(count) || std::uint64_t(count) * (kRecordHead + 4ull * lodCount) > in.Left()) {
            LogRefused(function, FormatString("the record count of group %u is cut short or too large", k));
            return false;
        }
        records[k].resize(count);
        for (EntityRecord& record : records[k]) {
            const std::size_t consumed = ReadEntityRecord(in.Here(), in.End(), lodCount, record);
            if (consumed == 0) return false;
            in.Skip(consumed);
            // A stored value of 2^31 or more turns negative in the signed field, so the sign is
            // tested before the unsigned comparison.
            if (record.mergedIndex < 0 || std::uint32_t(record.mergedIndex) >= groupCount) {
                LogRefused(function, FormatString("a record names group %d of %u", record.mergedIndex, groupCount));
                return false;
            }
            // A group's records are drawn into the group's own mesh, and
            // their levels thinned from its vertices.
            if (std::uint32_t(record.mergedIndex) != k) {
                LogRefused(function, FormatString("a record of group %u names the mesh of group %d", k,
                                                  record.mergedIndex));
                return false;
            }
        }
    }
    // The blocks must use up the image exactly; leftover bytes mean the counts and the contents
    // disagree.
    if (in.Left() != 0) {
        LogRefused(function, FormatString("%llu bytes follow the last record", static_cast<unsigned long long>(in.Left())));
        return false;
    }

    // Each list must name vertices of the mesh it is drawn from, and a group's
    // lists must fit the index buffer they are copied into every frame.
    for (std::uint32_t k = 0; k < groupCount; ++k) {
        std::vector<std::uint64_t> demand(lodCount, 0);
        std::uint64_t sharedDemand = 0;
        for (const EntityRecord& record : records[k]) {
            // When levels share one buffer, each record may be at a different level, so the worst
            // case is the sum of every record's longest list. Two records with lists of 300/120
            // and 90/200 indices need 390 at LOD 0 and 320 at LOD 1, but up to 500 when mixed.
            std::uint64_t longest = 0;
            for (unsigned l = 0; l < lodCount; ++l) {
                const auto& list = record.lodIndices[l];
                Ogre::Entity* target = lists[l][k];
                const std::size_t vertices = FirstSubMesh(target)->vertexData->vertexCount;
                if (std::any_of(list.begin(), list.end(), [&](std::uint16_t index) { return index >= vertices; })) {
                    LogRefused(function, FormatString("an index of LOD %u lies past the %zu vertices of \"%s\"", l,
                                                      vertices, target->getName().c_str()));
                    return false;
                }
                demand[l] += list.size();
                longest = std::max<std::uint64_t>(longest, list.size());
            }
            sharedDemand += longest;
        }
        // Shared meshes are checked once, since every level points to the same buffer. A need
        // equal to the capacity still fits.
        for (unsigned l = 0; l < meshLevels; ++l) {
            const std::uint64_t need = shared ? sharedDemand : demand[l];
            const std::size_t capacity = FirstSubMesh(lists[l][k])->indexData->indexBuffer->getNumIndexes();
            if (need > capacity) {
                LogRefused(function, FormatString("group %u needs %llu indices at LOD %u where its buffer holds %zu", k,
                                                  static_cast<unsigned long long>(need), l, capacity));
                return false;
            }
        }
    }

    // Accepted: the manager takes everything.
    loaded.kept = true;
    // Nothing below refuses the file any more. m_GroupLOD ends up true only when the levels have
    // meshes of their own.
    m_GroupLOD = shared == 0;
    m_LODCount = lodCount;
    m_LODEntities = std::move(lists);
    // The entities were created with the scene's default queue group, so the manager's current one
    // is applied now.
    for (Ogre::Entity* entity : loaded.entities) entity->setRenderQueueGroup(m_RenderQueueGroup);
    // Brings the transforms of the newly made child nodes up to date at once instead of at the
    // next rendered frame.
    m_pSceneManager->getRootSceneNode()->_update(true, false);
    m_Records = std::move(records);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // The manager owns its declaration: the previous one is released first, and the new one is a
    // clone because layout belongs to the first mesh.
    if (m_pVertexDeclaration) buffers.destroyVertexDeclaration(m_pVertexDeclaration);
    m_pVertexDeclaration = layout->clone();
    m_UseLODs = lodCount > 1;
    return true;
}

// All names and counts up to the sub-mesh data are checked before the mesh is created. From then
// on, the only refusal is that of the sub-mesh data, which removes the mesh again.
std::size_t EarthEntitiesManager::ReadCachedMesh(const std::uint8_t* data, const std::uint8_t* end,
                                                 const std::string& materialName, CSceneLoader& loader,
                                                 Ogre::Entity*& entity) {
    const char* function = __PRETTY_FUNCTION__;
    entity = nullptr;
    CacheReader in(data, end);
    std::string name;
    std::size_t consumed = ReadMeshBlobString(name, in.Here(), in.End());
    if (consumed == 0) {
        LogRefused(function, "a mesh name is cut short");
        return 0;
    }
    in.Skip(consumed);
    // An empty string still consumes bytes, so it passes the test above and needs its own. The
    // name identifies the mesh, the entity and the node alike.
    if (name.empty()) {
        LogRefused(function, "a mesh has no name");
        return 0;
    }
    // Ogre throws on a duplicate name, so all three uses are tested before creation. This also
    // catches a name repeated within one file, because the earlier block's objects already exist.
    if (Ogre::MeshManager::getSingleton().resourceExists(name, Ogre::RGN_DEFAULT) || m_pSceneManager->hasEntity(name) ||
        m_pSceneManager->hasSceneNode(name)) {
        LogRefused(function, FormatString("the name \"%s\" is taken", name.c_str()));
        return 0;
    }

    std::uint32_t pairs = 0;
    // A pair is two strings of at least four bytes each, hence 8.
    if (!in.U32(pairs) || std::uint64_t(pairs) * 8 > in.Left()) {
        LogRefused(function, FormatString("the texture pairs of \"%s\" are cut short", name.c_str()));
        return 0;
    }
    std::map<std::string, std::string> textures;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::string unit, file;
        consumed = ReadMeshBlobString(unit, in.Here(), in.End());
        if (consumed == 0) return 0;
        in.Skip(consumed);
        consumed = ReadMeshBlobString(file, in.Here(), in.End());
        if (consumed == 0) return 0;
        in.Skip(consumed);
        // Should a unit name occur twice, the later file wins.
        textures[unit] = file;
    }
    std::uint16_t compare = 0, reject = 0;
    // The upper limit is the last value of Ogre's enumeration, which makes the cast to
    // CompareFunction below valid.
    if (!in.U16(compare) || !in.U16(reject) || compare > Ogre::CMPF_GREATER) {
        LogRefused(function, FormatString("the alpha rejection of \"%s\" is cut short or unknown", name.c_str()));
        return 0;
    }
    std::uint32_t subMeshes = 0;
    {
        // A second reader looks at the count without moving the first, because
        // ReadMeshBlobSubMeshes starts at that same count.
        CacheReader peek(in.Here(), in.End());
        if (!peek.U32(subMeshes) || subMeshes == 0) {
            LogRefused(function, FormatString("\"%s\" has no sub-mesh", name.c_str()));
            return 0;
        }
    }

    auto& meshes = Ogre::MeshManager::getSingleton();
    Ogre::MeshPtr mesh = meshes.createManual(name, Ogre::RGN_DEFAULT);
    consumed = ReadMeshBlobSubMeshes(mesh, in.Here(), in.End());
    if (consumed == 0) {
        // No entity holds this mesh yet, so the caller's LoadedEntities could not clean it up.
        meshes.remove(mesh);
        return 0;
    }
    in.Skip(consumed);
    mesh->_setBoundingSphereRadius(mesh->getBounds().getHalfSize().length());

    // Each mesh gets its own clone, so its textures and alpha rejection change neither the
    // template nor the other meshes.
    std::string material = UniqueName(materialName);
    if (CloneMaterial(materialName, material)) {
        Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_DEFAULT);
        Ogre::Technique* technique = clone ? clone->getTechnique(0) : nullptr;
        Ogre::Pass* pass = technique ? technique->getPass(0) : nullptr;
        if (pass) {
            // Only the low byte of the stored reject value counts: 300 becomes 44. The last
            // argument leaves alpha to coverage off.
            pass->setAlphaRejectSettings(static_cast<Ogre::CompareFunction>(compare),
                                         static_cast<unsigned char>(reject & 0xFF), false);
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                // Units are matched by name. A unit with no entry, or whose file the loader cannot
                // resolve, keeps the template's texture.
                auto found = textures.find(unit->getName());
                if (found == textures.end()) continue;
                std::string resolved;
                if (loader.FindTexture(found->second, resolved)) unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
            }
        }
    } else {
        // Without a clone the mesh uses the template as it is, and the block's textures and alpha
        // rejection are not applied.
        material = materialName;
    }
    // This has to come before createEntity, because sub-entities take their material from the
    // sub-meshes when the entity is created.
    for (Ogre::SubMesh* sub : mesh->getSubMeshes()) sub->setMaterialName(material);
    mesh->load();
    entity = m_pSceneManager->createEntity(name, mesh);
    m_pSceneManager->getRootSceneNode()->createChildSceneNode(name)->attachObject(entity);
    return static_cast<std::size_t>(in.Offset());
}

// Everything is read into locals and the record is written only at the end, so a refused block
// leaves it unchanged.
std::size_t EarthEntitiesManager::ReadEntityRecord(const std::uint8_t* data, const std::uint8_t* end,
                                                   unsigned lodCount, EntityRecord& record) {
    const char* function = __PRETTY_FUNCTION__;
    CacheReader in(data, end);
    std::uint32_t merged = 0, noLOD = 0;
    float m[16];
    bool ok = in.U32(merged) && in.U32(noLOD);
    // Once ok is false the && skips all further reads, so one test after the loop covers the whole
    // head.
    for (float& value : m) ok = ok && in.F32(value) && std::isfinite(value);
    if (!ok) {
        LogRefused(function, "a record's head is cut short or not finite");
        return 0;
    }
    Ogre::AxisAlignedBox local, world;
    if (!in.Box(local) || !in.Box(world)) {
        LogRefused(function, "a record's boxes are cut short or not finite boxes");
        return 0;
    }
    std::uint32_t lists = 0;
    // A count equal to lodCount lets the callers index lodIndices with any level of the file.
    if (!in.U32(lists) || lists != lodCount) {
        LogRefused(function, FormatString("a record holds %u index lists where the file has %u levels", lists, lodCount));
        return 0;
    }
    std::vector<std::vector<std::uint16_t>> indices(lodCount);
    for (auto& list : indices) {
        std::uint32_t count = 0;
        // The size is checked before the resize, so the allocation never exceeds what the data
        // holds. It also means the reads in the loop below cannot fail, so their results go
        // unchecked. An empty list is valid.
        if (!in.U32(count) || !in.Has(std::uint64_t(count) * 2)) {
            LogRefused(function, "an index list is cut short");
            return 0;
        }
        list.resize(count);
        for (std::uint16_t& index : list) in.U16(index);
    }
    record.mergedIndex = static_cast<std::int32_t>(merged);
    record.noLOD = noLOD != 0;
    // The file holds the matrix row by row, matching the constructor's order, so m[3], m[7] and
    // m[11] are the translation.
    record.transform = Ogre::Matrix4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12],
                                     m[13], m[14], m[15]);
    record.localBounds = local;
    record.worldBounds = world;
    record.lodIndices = std::move(indices);
    // The offset counts from data, so it is exactly what the caller has to skip to reach the next
    // record.
    return static_cast<std::size_t>(in.Offset());
}
