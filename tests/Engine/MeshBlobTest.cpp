/*
 * Tests the reader that turns a binary blob into sub-meshes and the padded strings such blobs
 * contain. BlobWriter assembles input field by field, and SampleBlob uses it to build one valid
 * blob that the mesh tests share. One test reads it whole and compares every part; others cut it
 * short or overwrite single fields. A reader call returns the number of bytes consumed, or 0 for a
 * refusal, which must be logged and leave the output as it was.
 */
#include "Engine/util.h"
#include "tests/support/OgreFixture.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <cstring>

namespace {

using testing_support::OgreTest;

// Writes mesh blobs, little-endian.
class BlobWriter {
public:
    BlobWriter& I32(std::int32_t v) { return Raw(&v, 4); }
    BlobWriter& U32(std::uint32_t v) { return Raw(&v, 4); }
    BlobWriter& U16(std::uint16_t v) { return Raw(&v, 2); }
    BlobWriter& F32(float v) { return Raw(&v, 4); }
    // Appends the value's bytes as they lie in memory, with no alignment added between fields.
    // Returning the writer allows chained calls.
    BlobWriter& Raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        return *this;
    }
    BlobWriter& String(const std::string& text) {
        // The stored length counts the text alone. Padding then rounds the whole blob up to a
        // multiple of 4, so the string must start on such a boundary.
        I32(static_cast<std::int32_t>(text.size()));
        Raw(text.data(), text.size());
        while (m_Bytes.size() % 4) m_Bytes.push_back(0);
        return *this;
    }
    BlobWriter& Element(std::uint32_t offset, std::uint16_t source, Ogre::VertexElementType type,
                        Ogre::VertexElementSemantic semantic, std::uint16_t index = 0) {
        // One element takes 4 + 2 + 2 + 2 + 2 = 12 bytes.
        return U32(offset).U16(source).U16(static_cast<std::uint16_t>(type)).U16(static_cast<std::uint16_t>(semantic)).U16(index);
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<std::uint8_t> m_Bytes;
};

// Two sub-meshes: a 16-bit indexed triangle with positions and colours in two
// buffers, and a 32-bit indexed line list with positions.
std::vector<std::uint8_t> SampleBlob() {
    BlobWriter w;
    w.U32(2);

    // A sub-mesh begins with its operation type, the index size in bytes and the index count.
    w.I32(Ogre::RenderOperation::OT_TRIANGLE_LIST).I32(2).I32(3);
    // Three 16-bit indices take 6 bytes and no padding follows, so the next field starts at byte
    // 22 and the reader cannot assume aligned data.
    for (std::uint16_t i : {0, 1, 2}) w.U16(i);
    w.I32(2);
    w.Element(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    w.Element(0, 1, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    // The vertex count is shared by all buffers; the buffer count follows, then each buffer's
    // vertex size and data.
    w.I32(3).I32(2);
    w.I32(12);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) w.F32(f);
    w.I32(4);
    for (std::uint32_t c : {0xff0000ffu, 0xff00ff00u, 0xffff0000u}) w.U32(c);

    w.I32(Ogre::RenderOperation::OT_LINE_LIST).I32(4).I32(2);
    for (std::uint32_t i : {1u, 0u}) w.U32(i);
    w.I32(1);
    w.Element(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    w.I32(2).I32(1);
    w.I32(12);
    for (float f : {-1.f, -2.f, -3.f, 4.f, 5.f, 6.f}) w.F32(f);

    // The blob ends with the bounding box, minimum corner first, 24 bytes in all.
    for (float f : {-1.f, -2.f, -3.f, 4.f, 5.f, 6.f}) w.F32(f);
    return w.Bytes();
}

class MeshBlobTest : public OgreTest {
protected:
    // A fresh name for each call lets a test make many meshes without a clash in the mesh manager.
    Ogre::MeshPtr NewMesh() { return Ogre::MeshManager::getSingleton().createManual(UniqueName("BlobMesh"), kGroup); }

    template <typename T>
    static std::vector<T> ReadBuffer(Ogre::HardwareBuffer& buffer) {
        std::vector<T> values(buffer.getSizeInBytes() / sizeof(T));
        buffer.readData(0, buffer.getSizeInBytes(), values.data());
        return values;
    }
};

TEST_F(MeshBlobTest, StringFieldsArePaddedToFourBytes) {
    // Consumed is 4 bytes of length plus the text, rounded up to a multiple of 4: for "abcde" 4 +
    // 5 = 9 becomes 12, while "abcdefgh" already ends on 12.
    const struct {
        std::string text;
        size_t consumed;
    } cases[] = {{"abcde", 12}, {"abcdefgh", 12}, {"", 4}, {"abc", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BlobWriter w;
        w.String(c.text).I32(0x11111111);  // the next field follows
        // Old content shows that the string is replaced, not appended to.
        std::string out = "old";
        const auto& bytes = w.Bytes();
        EXPECT_EQ(ReadMeshBlobString(out, bytes.data(), bytes.data() + bytes.size()), c.consumed);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(MeshBlobTest, TruncatedOrNegativeStringIsRefused) {
    BlobWriter w;
    w.String("abcdefg");  // 4 + 7 + 1 padding
    const auto& bytes = w.Bytes();
    // The whole field takes 12 bytes. The sizes cut it before the length, inside it, right after
    // it, inside the text, and at 11, where the text is complete but its padding is missing.
    for (size_t size : {size_t(0), size_t(3), size_t(4), size_t(10), size_t(11)}) {
        SCOPED_TRACE(size);
        std::string out = "kept";
        EXPECT_EQ(ReadMeshBlobString(out, bytes.data(), bytes.data() + size), 0u);
        EXPECT_EQ(out, "kept");
    }
    BlobWriter negative;
    // All 8 bytes are present, so the negative length is the one reason left to refuse.
    negative.I32(-4).I32(0);
    std::string out;
    EXPECT_EQ(ReadMeshBlobString(out, negative.Bytes().data(), negative.Bytes().data() + 8), 0u);
    EXPECT_TRUE(Log().Contains("Mesh blob refused"));
}

TEST_F(MeshBlobTest, SubMeshesRoundTrip) {
    const std::vector<std::uint8_t> blob = SampleBlob();
    Ogre::MeshPtr mesh = NewMesh();
    // The returned size equals the whole blob, so no trailing bytes were left unread.
    ASSERT_EQ(ReadMeshBlobSubMeshes(mesh, blob.data(), blob.data() + blob.size()), blob.size());
    mesh->load();  // a filled manual mesh is marked loaded, as the cache reader does
    ASSERT_EQ(mesh->getNumSubMeshes(), 2u);

    Ogre::SubMesh* triangle = mesh->getSubMesh(0);
    EXPECT_FALSE(triangle->useSharedVertices);
    EXPECT_EQ(triangle->operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    ASSERT_TRUE(triangle->indexData->indexBuffer);
    EXPECT_EQ(triangle->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(triangle->indexData->indexCount, 3u);
    EXPECT_EQ(ReadBuffer<std::uint16_t>(*triangle->indexData->indexBuffer), (std::vector<std::uint16_t>{0, 1, 2}));
    Ogre::VertexData* vertices = triangle->vertexData;
    EXPECT_EQ(vertices->vertexCount, 3u);
    ASSERT_EQ(vertices->vertexDeclaration->getElementCount(), 2u);
    const Ogre::VertexElement* colour = vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getSource(), 1u);
    EXPECT_EQ(colour->getType(), Ogre::VET_UBYTE4_NORM);
    // The colours must come back from buffer 1 bit for bit, without a change of channel order.
    EXPECT_EQ(ReadBuffer<std::uint32_t>(*vertices->vertexBufferBinding->getBuffer(1)),
              (std::vector<std::uint32_t>{0xff0000ffu, 0xff00ff00u, 0xffff0000u}));
    EXPECT_EQ(ReadBuffer<float>(*vertices->vertexBufferBinding->getBuffer(0)),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));

    Ogre::SubMesh* lines = mesh->getSubMesh(1);
    EXPECT_EQ(lines->operationType, Ogre::RenderOperation::OT_LINE_LIST);
    EXPECT_EQ(lines->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    // The indices were written in descending order, so this also proves that their order is kept.
    EXPECT_EQ(ReadBuffer<std::uint32_t>(*lines->indexData->indexBuffer), (std::vector<std::uint32_t>{1, 0}));

    const Ogre::AxisAlignedBox& bounds = mesh->getBounds();
    // The check asks for a finite box holding both stored corners, which leaves room for a
    // somewhat larger one.
    EXPECT_TRUE(bounds.isFinite());
    EXPECT_TRUE(bounds.contains(Ogre::Vector3(-1, -2, -3)));
    EXPECT_TRUE(bounds.contains(Ogre::Vector3(4, 5, 6)));
}

TEST_F(MeshBlobTest, EveryTruncationIsRefusedAndLeavesTheMeshAlone) {
    const std::vector<std::uint8_t> blob = SampleBlob();
    // Covers each length short of the full blob. Cuts from byte 114 on fall after a complete first
    // sub-mesh, and even then the mesh must end up with none.
    for (size_t size = 0; size < blob.size(); ++size) {
        SCOPED_TRACE(size);
        Ogre::MeshPtr mesh = NewMesh();
        // Clearing the log ties the refusal message to this round.
        Log().Clear();
        // A copy of exactly that size, so that reading past it is caught.
        std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + size);
        EXPECT_EQ(ReadMeshBlobSubMeshes(mesh, cut.data(), cut.data() + cut.size()), 0u);
        EXPECT_EQ(mesh->getNumSubMeshes(), 0u);
        EXPECT_TRUE(Log().Contains("Mesh blob refused"));
        Ogre::MeshManager::getSingleton().remove(mesh);
    }
}

TEST_F(MeshBlobTest, CorruptFieldsAreRefused) {
    // Byte offsets of fields in the sample blob.
    constexpr size_t kCount = 0, kFirstOp = 4, kFirstIndexCount = 12, kFirstIndices = 16;
    constexpr size_t kElementCount = 22, kFirstElement = 26, kFirstElementType = 32;
    constexpr size_t kSecondElementSource = 42, kVertexCount = 50, kFirstVertexSize = 58;
    // Each case breaks one limit. Index 3 is past the last of three vertices; an element at offset
    // 4 needs 4 + 12 = 16 bytes of a 12-byte vertex; source 2 does not exist beside buffers 0 and
    // 1. The huge counts test that a size is checked against the data before it is used.
    const struct {
        const char* name;
        size_t offset;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"huge sub-mesh count", kCount, {0xff, 0xff, 0xff, 0x7f}},
        {"unknown operation type", kFirstOp, {99, 0, 0, 0}},
        {"negative index count", kFirstIndexCount, {0xff, 0xff, 0xff, 0xff}},
        {"huge index count", kFirstIndexCount, {0xff, 0xff, 0xff, 0x7f}},
        {"index past the last vertex", kFirstIndices, {3, 0}},
        {"negative element count", kElementCount, {0xfe, 0xff, 0xff, 0xff}},
        {"element outside its vertex", kFirstElement, {4, 0, 0, 0}},
        {"unknown element type", kFirstElementType, {200, 0}},
        {"element of a missing buffer", kSecondElementSource, {2, 0}},
        {"zero vertices", kVertexCount, {0, 0, 0, 0}},
        {"huge vertex count", kVertexCount, {0xff, 0xff, 0xff, 0x7f}},
        {"zero vertex size", kFirstVertexSize, {0, 0, 0, 0}},
        {"negative vertex size", kFirstVertexSize, {0xf0, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> blob = SampleBlob();
        // The length of the blob stays the same, so a refusal comes from the altered value and not
        // from missing bytes.
        std::memcpy(blob.data() + c.offset, c.bytes.data(), c.bytes.size());
        Ogre::MeshPtr mesh = NewMesh();
        Log().Clear();
        EXPECT_EQ(ReadMeshBlobSubMeshes(mesh, blob.data(), blob.data() + blob.size()), 0u);
        EXPECT_EQ(mesh->getNumSubMeshes(), 0u);
        EXPECT_TRUE(Log().Contains("Mesh blob refused"));
    }

    // A box whose minimum lies above its maximum.
    std::vector<std::uint8_t> blob = SampleBlob();
    const float above = 100.0f;
    // The box fills the last 24 bytes, so this overwrites the minimum x: 100 against a maximum of
    // 4.
    std::memcpy(blob.data() + blob.size() - 24, &above, 4);
    Ogre::MeshPtr mesh = NewMesh();
    EXPECT_EQ(ReadMeshBlobSubMeshes(mesh, blob.data(), blob.data() + blob.size()), 0u);
}

}  // namespace
