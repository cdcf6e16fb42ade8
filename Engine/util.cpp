/*
 * Turns resources into lines, bytes and table cells, cleans up and looks up Ogre scene objects,
 * and fills meshes from binary blobs. Text passes from an opened stream through line splitting and
 * trimming to cells. Scene cleanup gathers its targets into separate lists before destroying them,
 * because destruction alters Ogre's own containers. Mesh reading runs in two passes: the whole
 * block is parsed and checked through a bounds-checked reader, and only then are hardware buffers
 * created. The parsed records point into the caller's memory, which must stay alive during the
 * call. Blob readers return the bytes consumed, or 0 after logging a refusal.
 */
#include "Engine/util.h"

#include "Engine/Log.h"
#include "FileUtils/FileUtils.h"
#include "desktop/Text.h"

#include <OgreColourValue.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreString.h>
#include <OgreSubMesh.h>
#include <OgreVector.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <regex>
#include <unordered_map>

// BlobReader assembles its numbers byte by byte, but the indices and vertex data further down are
// copied with memcpy, which is right only when the machine's byte order is that of the blob.
static_assert(std::endian::native == std::endian::little, "mesh blobs are copied as little-endian data");

namespace {

constexpr Ogre::uint8 kRecursiveRenderQueueGroup = 53;

Ogre::DataStreamPtr OpenForReading(const std::string& name) {
    return OpenResourceOrThrow(name, Ogre::Exception::ERR_INTERNAL_ERROR, "LoadStringsFromFile");
}

}  // namespace

std::vector<std::string> SplitTrimmedLines(const std::string& text) {
    // One entry per line whatever the archive: the break that ends the last
    // line does not start another one.
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines. A last line without a
    // break takes end = text.size(), so start moves past the size and the loop stops.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Trimming also removes the carriage return of files with CRLF line ends.
        Ogre::StringUtil::trim(line);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> LoadStringsFromFile(std::string name) {
    Ogre::DataStreamPtr stream = OpenForReading(name);
    std::string text;
    try {
        text = stream->getAsString();
    } catch (const Ogre::Exception& e) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, e.getDescription(), "LoadStringsFromFile");
    }
    return SplitTrimmedLines(text);
}

void LoadStringsFromFile(const std::string& name, std::vector<std::uint8_t>& bytes) {
    Ogre::DataStreamPtr stream = OpenForReading(name);
    bytes.assign(stream->size(), 0);
    try {
        // An empty resource is not read at all. A short read throws inside this try, so the
        // handler below catches it too and throws it on with its description; on both failures the
        // caller's vector is left empty.
        const size_t read = bytes.empty() ? 0 : stream->read(bytes.data(), bytes.size());
        if (read != bytes.size()) {
            bytes.clear();
            OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Unable to read resource: " + name,
                        "LoadStringsFromFile");
        }
    } catch (const Ogre::Exception& e) {
        bytes.clear();
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, e.getDescription(), "LoadStringsFromFile");
    }
}

std::vector<std::vector<std::string>> LoadTableFromFile(const std::string& name, const std::string& separators) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : LoadStringsFromFile(name)) {
        std::vector<std::string> cells;
        // Each character of separators splits by itself, and without compression neighbouring ones
        // keep the empty cell between them: "a,,b" gives three cells. An empty cell therefore does
        // not shift the columns after it, and a blank line still yields a row, of one empty cell.
        boost::algorithm::split(cells, line, boost::algorithm::is_any_of(separators),
                                boost::algorithm::token_compress_off);
        rows.push_back(std::move(cells));
    }
    return rows;
}

void SplitByRegex(std::vector<std::string>& out, const std::string& text, const std::string& regex) {
    out.clear();
    // An invalid expression throws std::regex_error, with out already cleared. The -1 below
    // selects the text between the matches: "a, b" split by ", *" gives "a" and "b".
    const std::regex expression(regex);
    for (std::sregex_token_iterator it(text.begin(), text.end(), expression, -1), end; it != end; ++it)
        out.push_back(*it);
}

std::string EscapeRegex(const std::string& text) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string escaped;
    for (char c : text) {
        if (special.find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string UniqueName(const std::string& base) {
    // Each base has its own count, kept until the program ends; operator[] starts a new one at 0,
    // so "Tree" gives "Tree1", then "Tree2".
    static std::unordered_map<std::string, int> counters;
    const int counter = ++counters[base];
    return base + FormatString("%i", counter);
}

void AssignFloatPair(Ogre::Vector2* target, float x, float y) {
    if (target) *target = Ogre::Vector2(x, y);
}

void AssignColour(Ogre::ColourValue* target, float r, float g, float b, float a) {
    if (target) *target = Ogre::ColourValue(r, g, b, a);
}

void AssignColourFrom255(Ogre::ColourValue* target, float r, float g, float b, float a) {
    if (target) *target = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Works from the bottom upward: subtrees, then this node's entities, then the node itself. Only
// objects of type "Entity" are destroyed, which is also what makes the later cast to Ogre::Entity
// valid; lights, cameras and the like are not.
void DestroySceneNodeTree(Ogre::SceneNode* node) {
    if (!node) return;
    Ogre::SceneManager* creator = node->getCreator();
    // Copies: destroying changes the lists being walked.
    const Ogre::Node::ChildNodeMap children = node->getChildren();
    for (Ogre::Node* child : children) DestroySceneNodeTree(static_cast<Ogre::SceneNode*>(child));
    std::vector<Ogre::MovableObject*> entities;
    for (Ogre::MovableObject* object : node->getAttachedObjects())
        if (object->getMovableType() == "Entity") entities.push_back(object);
    for (Ogre::MovableObject* entity : entities) creator->destroyEntity(static_cast<Ogre::Entity*>(entity));
    // The root stays: the scene manager owns it for its whole life.
    if (node != creator->getRootSceneNode()) creator->destroySceneNode(node);
}

void DestroySceneNodesMatching(const std::string& pattern) {
    Ogre::SceneManager* manager = GetMainSceneManager();
    if (!manager) return;
    std::regex expression;
    try {
        expression = std::regex(pattern);
    } catch (const std::regex_error& e) {
        LogMessage(FormatString("%s: Bad pattern \"%s\": %s", __PRETTY_FUNCTION__, pattern.c_str(), e.what()));
        return;
    }
    std::vector<Ogre::SceneNode*> nodes;
    // Only the root's direct children are tested, and regex_match needs the whole name: "Tree"
    // leaves "Tree1" alone, "Tree.*" takes it. As siblings, no collected node lies in the tree of
    // another, so none is destroyed twice.
    for (Ogre::Node* child : manager->getRootSceneNode()->getChildren())
        if (std::regex_match(child->getName(), expression)) nodes.push_back(static_cast<Ogre::SceneNode*>(child));
    for (Ogre::SceneNode* node : nodes) DestroySceneNodeTree(node);

    // Collected only now, after the node trees are gone: those calls destroy attached entities,
    // and a list made earlier could hold pointers to them. This second pass catches matching
    // entities that hang elsewhere or nowhere.
    std::vector<Ogre::Entity*> entities;
    for (const auto& [name, object] : manager->getMovableObjects("Entity"))
        if (std::regex_match(name, expression)) entities.push_back(static_cast<Ogre::Entity*>(object));
    for (Ogre::Entity* entity : entities) manager->destroyEntity(entity);
}

void SetRenderQueueGroupRecursive(Ogre::SceneNode* node) {
    if (!node) return;
    for (Ogre::Node* child : node->getChildren()) SetRenderQueueGroupRecursive(static_cast<Ogre::SceneNode*>(child));
    for (Ogre::MovableObject* object : node->getAttachedObjects())
        object->setRenderQueueGroup(kRecursiveRenderQueueGroup);
}

Ogre::SceneManager* GetMainSceneManager() {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (!root) return nullptr;
    // The manager named "Main" wins; failing that, the first one in Ogre's container serves. Null
    // means there is no root or no manager yet, and callers must test for it.
    if (root->hasSceneManager("Main")) return root->getSceneManager("Main");
    const auto& managers = root->getSceneManagers();
    return managers.empty() ? nullptr : managers.begin()->second;
}

// ---------------------------------------------------------------------------
// Mesh blobs

namespace {

// A bounds-checked little-endian reader over one block of memory.
class BlobReader {
public:
    BlobReader(const std::uint8_t* data, const std::uint8_t* end)
        : m_Data(data), m_Size(data && end > data ? static_cast<size_t>(end - data) : 0) {}

    // m_Offset never exceeds m_Size, so the subtraction cannot wrap, and comparing with the
    // remainder avoids overflowing an addition. With 10 bytes and offset 8, Has(3) tests 3 <= 2
    // and fails.
    bool Has(std::uint64_t bytes) const { return bytes <= m_Size - m_Offset; }
    size_t Offset() const { return m_Offset; }
    const std::uint8_t* Here() const { return m_Data + m_Offset; }

    bool Skip(std::uint64_t bytes) {
        if (!Has(bytes)) return false;
        m_Offset += static_cast<size_t>(bytes);
        return true;
    }
    // A failed read changes neither value nor offset, so after a truncated field Offset() still
    // gives its start. The bytes 0x34 0x12 read as 0x1234.
    bool U16(std::uint16_t& value) {
        if (!Has(2)) return false;
        value = static_cast<std::uint16_t>(m_Data[m_Offset] | (m_Data[m_Offset + 1] << 8));
        m_Offset += 2;
        return true;
    }
    bool U32(std::uint32_t& value) {
        if (!Has(4)) return false;
        value = static_cast<std::uint32_t>(m_Data[m_Offset]) | (static_cast<std::uint32_t>(m_Data[m_Offset + 1]) << 8) |
                (static_cast<std::uint32_t>(m_Data[m_Offset + 2]) << 16) |
                (static_cast<std::uint32_t>(m_Data[m_Offset + 3]) << 24);
        m_Offset += 4;
        return true;
    }
    bool I32(std::int32_t& value) {
        std::uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool F32(float& value) {
        std::uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = std::bit_cast<float>(raw);
        return true;
    }

private:
    const std::uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

struct BlobElement {
    std::uint32_t offset;
    std::uint16_t source, type, semantic, index;
};

struct BlobBuffer {
    std::int32_t vertexSize;
    const std::uint8_t* data;
};

// indices and the buffers' data point into the caller's block and own nothing, so a BlobSubMesh
// must not outlive that block.
struct BlobSubMesh {
    std::int32_t operationType;
    bool indices16;
    std::int32_t indexCount;
    const std::uint8_t* indices;
    std::vector<BlobElement> elements;
    std::int32_t vertexCount;
    std::vector<BlobBuffer> buffers;
};

void LogRefusedBlob(const char* function, const char* what, size_t offset) {
    LogMessage(FormatString("%s: Mesh blob refused: %s at byte %zu.", function, what, offset));
}

// Reads and checks the whole sub-mesh list; nothing is created here. Returns
// the reason for refusal, or null.
const char* ParseSubMeshes(BlobReader& in, std::vector<BlobSubMesh>& out, Ogre::AxisAlignedBox& bounds) {
    std::uint32_t count = 0;
    if (!in.U32(count)) return "truncated sub-mesh count";
    for (std::uint32_t s = 0; s < count; ++s) {
        BlobSubMesh sub;
        std::int32_t indexSize = 0;
        if (!in.I32(sub.operationType) || !in.I32(indexSize) || !in.I32(sub.indexCount))
            return "truncated sub-mesh header";
        if (sub.operationType < Ogre::RenderOperation::OT_POINT_LIST ||
            sub.operationType > Ogre::RenderOperation::OT_TRIANGLE_FAN)
            return "unknown operation type";
        if (sub.indexCount < 0) return "negative index count";
        sub.indices16 = indexSize == 2;
        // Computed in 64 bits, because a count near 2^31 times 4 would overflow 32. An index size
        // other than 2 is taken as 4 bytes.
        const std::uint64_t indexBytes = std::uint64_t(sub.indexCount) * (sub.indices16 ? 2u : 4u);
        sub.indices = in.Here();
        if (!in.Skip(indexBytes)) return "truncated indices";

        std::int32_t elementCount = 0;
        if (!in.I32(elementCount)) return "truncated element count";
        // Room for all the elements is proven here, 12 bytes each, so the five reads in the loop
        // cannot fail and go unchecked.
        if (elementCount < 0 || !in.Has(std::uint64_t(elementCount) * 12u)) return "bad element count";
        for (std::int32_t e = 0; e < elementCount; ++e) {
            BlobElement element{};
            in.U32(element.offset);
            in.U16(element.source);
            in.U16(element.type);
            in.U16(element.semantic);
            in.U16(element.index);
            if (element.type > Ogre::VET_USHORT4_NORM) return "unknown vertex element type";
            if (element.semantic < Ogre::VES_POSITION || element.semantic > Ogre::VES_COUNT)
                return "unknown vertex element semantic";
            sub.elements.push_back(element);
        }

        std::int32_t bufferCount = 0;
        if (!in.I32(sub.vertexCount) || !in.I32(bufferCount)) return "truncated vertex counts";
        if (sub.vertexCount <= 0) return "bad vertex count";
        if (bufferCount < 0 || !in.Has(std::uint64_t(bufferCount) * 4u)) return "bad buffer count";
        for (std::int32_t b = 0; b < bufferCount; ++b) {
            BlobBuffer buffer{};
            if (!in.I32(buffer.vertexSize)) return "truncated vertex size";
            if (buffer.vertexSize <= 0) return "bad vertex size";
            buffer.data = in.Here();
            if (!in.Skip(std::uint64_t(buffer.vertexSize) * std::uint64_t(sub.vertexCount)))
                return "truncated vertex data";
            sub.buffers.push_back(buffer);
        }

        // Every element must lie inside a buffer that is bound, and every index
        // must name a vertex that exists.
        for (const BlobElement& element : sub.elements) {
            if (element.source >= sub.buffers.size()) return "vertex element of a missing buffer";
            // Three floats at offset 12 end at byte 24: they fit a vertex of 24 bytes but not one
            // of 20.
            const size_t end = size_t(element.offset) +
                               Ogre::VertexElement::getTypeSize(static_cast<Ogre::VertexElementType>(element.type));
            if (end > size_t(sub.buffers[element.source].vertexSize)) return "vertex element outside its vertex";
        }
        for (std::int32_t i = 0; i < sub.indexCount; ++i) {
            std::uint32_t index = 0;
            if (sub.indices16) {
                index = std::uint32_t(sub.indices[2 * i]) | (std::uint32_t(sub.indices[2 * i + 1]) << 8);
            } else {
                // The indices may start at an unaligned address, so they are copied out rather
                // than read through a 32-bit pointer.
                std::memcpy(&index, sub.indices + 4 * i, 4);
            }
            if (index >= std::uint32_t(sub.vertexCount)) return "index past the last vertex";
        }
        out.push_back(std::move(sub));
    }

    float box[6];
    for (float& value : box)
        if (!in.F32(value)) return "truncated bounding box";
    for (int axis = 0; axis < 3; ++axis) {
        // The box holds minimum x, y, z, then the maximum, hence axis + 3. Finiteness is tested
        // first because a NaN makes the comparison below false and would slip through. Equal
        // bounds pass, so a flat mesh is accepted.
        if (!std::isfinite(box[axis]) || !std::isfinite(box[axis + 3])) return "bounding box not finite";
        if (box[axis] > box[axis + 3]) return "bounding box minimum above maximum";
    }
    bounds.setExtents(box[0], box[1], box[2], box[3], box[4], box[5]);
    return nullptr;
}

}  // namespace

// Success gives at least 4, since the length field counts even for an empty string, so 0 is
// unambiguous. out is written only after all checks have passed.
std::size_t ReadMeshBlobString(std::string& out, const std::uint8_t* data, const std::uint8_t* end) {
    BlobReader in(data, end);
    std::int32_t length = 0;
    if (!in.I32(length) || length < 0) {
        LogRefusedBlob(__PRETTY_FUNCTION__, "bad string length", in.Offset());
        return 0;
    }
    // The text is padded to a multiple of four: length 5 takes 3 more bytes, 12 with the length
    // field, and length 8 takes none.
    const std::uint64_t padding = (length % 4) ? 4 - (length % 4) : 0;
    if (!in.Has(std::uint64_t(length) + padding)) {
        LogRefusedBlob(__PRETTY_FUNCTION__, "truncated string", in.Offset());
        return 0;
    }
    out.assign(reinterpret_cast<const char*>(in.Here()), static_cast<size_t>(length));
    in.Skip(std::uint64_t(length) + padding);
    return in.Offset();
}

std::size_t ReadMeshBlobSubMeshes(const Ogre::MeshPtr& mesh, const std::uint8_t* data, const std::uint8_t* end) {
    if (!mesh) {
        LogMessage(FormatString("%s: No mesh to fill.", __PRETTY_FUNCTION__));
        return 0;
    }
    BlobReader in(data, end);
    std::vector<BlobSubMesh> subMeshes;
    Ogre::AxisAlignedBox bounds;
    // Parsing ends before the first createSubMesh, so a refused blob leaves the mesh as it was.
    if (const char* reason = ParseSubMeshes(in, subMeshes, bounds)) {
        LogRefusedBlob(__PRETTY_FUNCTION__, reason, in.Offset());
        return 0;
    }

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    for (const BlobSubMesh& blob : subMeshes) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->operationType = static_cast<Ogre::RenderOperation::OperationType>(blob.operationType);

        if (blob.indexCount > 0) {
            Ogre::HardwareIndexBufferSharedPtr indexBuffer = buffers.createIndexBuffer(
                blob.indices16 ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT,
                static_cast<size_t>(blob.indexCount), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE,
                false);
            void* target = indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
            std::memcpy(target, blob.indices, indexBuffer->getSizeInBytes());
            indexBuffer->unlock();
            sub->indexData->indexBuffer = indexBuffer;
        }
        sub->indexData->indexStart = 0;
        sub->indexData->indexCount = static_cast<size_t>(blob.indexCount);

        // The sub-mesh owns this object and frees it, hence OGRE_NEW instead of a local or a
        // shared one.
        sub->vertexData = OGRE_NEW Ogre::VertexData();
        for (const BlobElement& element : blob.elements)
            sub->vertexData->vertexDeclaration->addElement(
                element.source, element.offset, static_cast<Ogre::VertexElementType>(element.type),
                static_cast<Ogre::VertexElementSemantic>(element.semantic), element.index);
        sub->vertexData->vertexStart = 0;
        sub->vertexData->vertexCount = static_cast<size_t>(blob.vertexCount);
        for (size_t i = 0; i < blob.buffers.size(); ++i) {
            const BlobBuffer& source = blob.buffers[i];
            Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
                buffers.createVertexBuffer(static_cast<size_t>(source.vertexSize),
                                           static_cast<size_t>(blob.vertexCount), Ogre::HardwareBuffer::HBU_STATIC,
                                           false);
            // Binding i must be the buffer's position in the blob, because the elements name their
            // buffer by it through source.
            sub->vertexData->vertexBufferBinding->setBinding(static_cast<unsigned short>(i), vertexBuffer);
            void* target = vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
            std::memcpy(target, source.data, vertexBuffer->getSizeInBytes());
            vertexBuffer->unlock();
        }
    }
    // The true asks Ogre to pad the box. The return value lets the caller go on reading right
    // after this block.
    mesh->_setBounds(bounds, true);
    return in.Offset();
}
