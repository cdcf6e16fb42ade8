/*
 * Turns a filled manager into one string of bytes and puts it on disk. SerializeTreeCache first
 * checks that the mesh lists and the records agree, then writes a short head, the merged meshes
 * through WriteMesh and last the records, group by group. Everything is appended to a single
 * CacheBytes, so the order of the calls is the file format: a reader has to take the fields in the
 * same order, and a change here needs the same change there. Counts stand before the items they
 * count.
 */
#include "content/tools/TreeCacheWriter.h"

#include "Project/population/EarthEntitiesManager.h"
#include "platform/AtomicFile.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace content {
namespace {

// Grows the bytes at their end. Numbers are split by shifts, lowest byte first, so they come out
// alike whatever the byte order of the machine; Raw copies memory as it stands and gives no such
// guarantee.
class CacheBytes {
public:
    void U16(std::uint16_t v) {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        m_Bytes.append(reinterpret_cast<const char*>(b), 2);
    }
    void U32(std::uint32_t v) {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        m_Bytes.append(reinterpret_cast<const char*>(b), 4);
    }
    void F32(float v) {
        // The bits are copied, not converted to a whole number: 1.0 is 0x3F800000 and is stored as
        // 00 00 80 3F.
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        U32(raw);
    }
    void Raw(const void* data, size_t size) { m_Bytes.append(static_cast<const char*>(data), size); }
    void String(const std::string& text) {
        // The length counts the text without its padding, so a reader must work out the zeros to
        // skip: 5 characters are followed by 3 zeros, 8 characters by none.
        U32(static_cast<std::uint32_t>(text.size()));
        m_Bytes += text;
        // Padded by the text's own length: the file keeps no other alignment.
        m_Bytes.append((4 - text.size() % 4) % 4, '\0');
    }
    void Box(const Ogre::AxisAlignedBox& box) {
        // Null and infinite boxes have no usable corners. Both become six zeros, which a reader
        // cannot tell from a box shrunk to the origin.
        const bool finite = box.isFinite();
        const Ogre::Vector3 lo = finite ? box.getMinimum() : Ogre::Vector3::ZERO;
        const Ogre::Vector3 hi = finite ? box.getMaximum() : Ogre::Vector3::ZERO;
        for (float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) F32(v);
    }
    std::string& Bytes() { return m_Bytes; }

private:
    std::string m_Bytes;
};

// The indices one sub-mesh's buffer holds, as 32-bit numbers.
std::vector<std::uint32_t> BufferIndices(const Ogre::IndexData* data) {
    std::vector<std::uint32_t> out;
    if (!data->indexBuffer) return out;
    // Takes the whole buffer, whatever range the index data marks for drawing.
    const size_t count = data->indexBuffer->getNumIndexes();
    const bool narrow = data->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT;
    const void* bytes = data->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (size_t i = 0; i < count; ++i)
        out.push_back(narrow ? static_cast<const std::uint16_t*>(bytes)[i] : static_cast<const std::uint32_t*>(bytes)[i]);
    data->indexBuffer->unlock();
    return out;
}

// One merged mesh. Its first sub-mesh's index buffer is rewritten every frame,
// so the file gets the group's lists of this level in record order there.
void WriteMesh(CacheBytes& out, Ogre::Entity* entity, const std::vector<EntityRecord>& records, unsigned lod) {
    Ogre::MeshPtr mesh = entity->getMesh();
    out.String(mesh->getName());

    // Gathered before writing because the count goes first and units without a texture are left
    // out. Only the first pass of the first sub-entity's material is looked at.
    std::vector<std::pair<std::string, std::string>> textures;
    Ogre::Pass* pass = nullptr;
    if (entity->getNumSubEntities() > 0) {
        const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
        if (material && material->getNumTechniques() > 0 && material->getTechnique(0)->getNumPasses() > 0)
            pass = material->getTechnique(0)->getPass(0);
    }
    if (pass)
        for (const Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
            if (!unit->getTextureName().empty()) textures.emplace_back(unit->getName(), unit->getTextureName());
    out.U32(static_cast<std::uint32_t>(textures.size()));
    for (const auto& [unit, file] : textures) {
        out.String(unit);
        out.String(file);
    }
    // Without a pass the mesh gets a test that rejects nothing, so the two fields are present in
    // either case.
    out.U16(static_cast<std::uint16_t>(pass ? pass->getAlphaRejectFunction() : Ogre::CMPF_ALWAYS_PASS));
    out.U16(pass ? pass->getAlphaRejectValue() : 0);

    out.U32(static_cast<std::uint32_t>(mesh->getNumSubMeshes()));
    for (unsigned s = 0; s < mesh->getNumSubMeshes(); ++s) {
        const Ogre::SubMesh* sub = mesh->getSubMesh(s);
        const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        if (!vertices) throw std::runtime_error("mesh " + mesh->getName() + " has no vertices");
        out.U32(static_cast<std::uint32_t>(sub->operationType));
        // A sub-mesh without an index buffer is written as 2 bytes wide with no indices.
        const bool narrow = !sub->indexData->indexBuffer ||
                            sub->indexData->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT;
        out.U32(narrow ? 2 : 4);
        std::vector<std::uint32_t> indices;
        if (s == 0) {
            const size_t capacity = sub->indexData->indexBuffer ? sub->indexData->indexBuffer->getNumIndexes() : 0;
            // A record with fewer levels than this one adds nothing, just as it gets an empty list
            // in SerializeTreeCache.
            for (const EntityRecord& record : records)
                if (lod < record.lodIndices.size())
                    indices.insert(indices.end(), record.lodIndices[lod].begin(), record.lodIndices[lod].end());
            // The stored list has exactly the buffer's size. With room for 12 indices and record
            // lists of 6 and 3, the last 3 are zeros.
            indices.resize(capacity, 0);
        } else {
            indices = BufferIndices(sub->indexData);
        }
        out.U32(static_cast<std::uint32_t>(indices.size()));
        for (std::uint32_t index : indices) narrow ? out.U16(static_cast<std::uint16_t>(index)) : out.U32(index);

        const auto& elements = vertices->vertexDeclaration->getElements();
        out.U32(static_cast<std::uint32_t>(elements.size()));
        for (const Ogre::VertexElement& element : elements) {
            out.U32(static_cast<std::uint32_t>(element.getOffset()));
            out.U16(element.getSource());
            out.U16(static_cast<std::uint16_t>(element.getType()));
            out.U16(static_cast<std::uint16_t>(element.getSemantic()));
            out.U16(element.getIndex());
        }
        out.U32(static_cast<std::uint32_t>(vertices->vertexCount));
        // Sources run from 0 to the highest one used. Elements in sources 0 and 2 make three
        // sources, so source 1 needs a buffer too or the mesh is refused.
        const unsigned short sources = elements.empty() ? 0 : vertices->vertexDeclaration->getMaxSource() + 1;
        out.U32(sources);
        for (unsigned short source = 0; source < sources; ++source) {
            if (!vertices->vertexBufferBinding->isBufferBound(source))
                throw std::runtime_error("mesh " + mesh->getName() + " has an unbound vertex source");
            auto buffer = vertices->vertexBufferBinding->getBuffer(source);
            const size_t size = buffer->getVertexSize();
            out.U32(static_cast<std::uint32_t>(size));
            const auto* bytes = static_cast<const char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
            // Starts at the first vertex in use, so the block holds exactly vertexCount vertices
            // and the start offset need not be stored.
            out.Raw(bytes + vertices->vertexStart * size, size * vertices->vertexCount);
            buffer->unlock();
        }
    }
    out.Box(mesh->getBounds());
}

}  // namespace

// Refuses a manager whose lists do not fit together before any byte is made, since WriteMesh later
// pairs mesh k of a level with the records of group k.
std::string SerializeTreeCache(const EarthEntitiesManager& manager) {
    const auto& lists = manager.m_LODEntities;
    if (lists.empty() || lists[0].empty()) throw std::runtime_error("the manager holds no merged meshes");
    const size_t groups = lists[0].size();
    if (manager.m_Records.size() != groups) throw std::runtime_error("the manager's records and meshes differ");
    // Compares entity pointers. A single level has nothing to compare and counts as shared.
    const bool shared = std::all_of(lists.begin() + 1, lists.end(), [&](const auto& list) { return list == lists[0]; });
    if (!shared)
        for (const auto& list : lists)
            if (list.size() != groups || std::count(list.begin(), list.end(), nullptr) > 0)
                throw std::runtime_error("a level of detail lacks the meshes of some groups");
    // Needed for the shared case as well, where every level equals list 0 but list 0 itself could
    // hold a null.
    for (const auto& list : lists)
        for (Ogre::Entity* entity : list)
            if (!entity) throw std::runtime_error("a merged mesh is missing");

    const auto lodCount = static_cast<unsigned>(lists.size());
    CacheBytes out;
    out.U32(123);
    out.U32(lodCount);
    out.U32(shared ? 1 : 0);
    out.U32(static_cast<std::uint32_t>(groups));
    // Shared meshes are written once, with the indices of level 0. With 3 levels and 5 groups that
    // gives 5 meshes, otherwise 15, level by level.
    for (unsigned l = 0; l < (shared ? 1u : lodCount); ++l)
        for (size_t k = 0; k < groups; ++k) WriteMesh(out, lists[l][k], manager.m_Records[k], l);

    for (const auto& group : manager.m_Records) {
        out.U32(static_cast<std::uint32_t>(group.size()));
        for (const EntityRecord& record : group) {
            out.U32(static_cast<std::uint32_t>(record.mergedIndex));
            out.U32(record.noLOD ? 1 : 0);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out.F32(record.transform[r][c]);
            out.Box(record.localBounds);
            out.Box(record.worldBounds);
            // Each record states the full number of levels, and levels it has no list for follow
            // as empty lists, so records of one file have the same number of lists.
            out.U32(lodCount);
            for (unsigned l = 0; l < lodCount; ++l) {
                const std::vector<std::uint16_t> empty;
                const auto& list = l < record.lodIndices.size() ? record.lodIndices[l] : empty;
                out.U32(static_cast<std::uint32_t>(list.size()));
                for (std::uint16_t index : list) out.U16(index);
            }
        }
    }
    // Bytes returns a reference, so without the move the whole cache would be copied.
    return std::move(out.Bytes());
}

void WriteTreeCache(const EarthEntitiesManager& manager, const std::string& path) {
    // The bytes are complete before the file is touched: a manager that is refused leaves an
    // existing cache as it was.
    const std::string bytes = SerializeTreeCache(manager);
    const std::string error = platform::WriteFileAtomically(path, bytes, 0644);
    if (!error.empty()) throw std::runtime_error(path + " not written: " + error);
}

}  // namespace content
