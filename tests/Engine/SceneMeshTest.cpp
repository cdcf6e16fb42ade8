// Scene meshes: vertex formats, index widths and cutting, tangents for bump
// maps, skinned meshes with their skeletons, and morph animation.
#include "Engine/SceneLoader.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <array>
#include <cstring>
#include <limits>
#include <map>

namespace {

using namespace scene_fixtures;
using testing_support::OgreTest;

const Ogre::Matrix4 kIdentity = Ogre::Matrix4::IDENTITY;

// All floats of one vertex element of a vertex data, vertex by vertex.
std::vector<float> ElementFloats(const Ogre::VertexData* data, Ogre::VertexElementSemantic semantic) {
    const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(semantic);
    // A declaration without this semantic gives an empty vector, so the caller's comparison or
    // size check fails instead of a null element being read.
    if (!element) return {};
    // Elements can lie in different buffers, as tangents do here, so the buffer is found through
    // the element's source and not assumed to be buffer 0.
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
    std::vector<std::uint8_t> bytes(buffer->getSizeInBytes());
    buffer->readData(0, bytes.size(), bytes.data());
    // Components are copied as 4-byte floats below, so this helper suits float elements and not
    // packed colours.
    const size_t count = Ogre::VertexElement::getTypeCount(element->getType());
    std::vector<float> values;
    for (size_t k = data->vertexStart; k < data->vertexStart + data->vertexCount; ++k)
        for (size_t c = 0; c < count; ++c) {
            float value;
            // With 36-byte records and a normal at offset 12, component 1 of vertex 2 is read at
            // byte 2 * 36 + 12 + 1 * 4 = 88.
            std::memcpy(&value, bytes.data() + k * buffer->getVertexSize() + element->getOffset() + c * 4, 4);
            values.push_back(value);
        }
    return values;
}

// Reads the index range of a submesh and widens it to 32 bits, so that tests can compare 16-bit
// and 32-bit buffers with the same kind of list.
std::vector<std::uint32_t> IndexValues(const Ogre::IndexData* data) {
    Ogre::HardwareIndexBufferSharedPtr buffer = data->indexBuffer;
    std::vector<std::uint8_t> bytes(buffer->getSizeInBytes());
    buffer->readData(0, bytes.size(), bytes.data());
    std::vector<std::uint32_t> values;
    const size_t size = buffer->getIndexSize();
    for (size_t i = 0; i < data->indexCount; ++i) {
        // Must start at zero: a 16-bit index overwrites just two of the four bytes, which on a
        // little-endian machine are the low ones.
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + (data->indexStart + i) * size, size);
        values.push_back(value);
    }
    return values;
}

// A test fills m_Scene through the helpers, calls LoadScene once and then inspects the Ogre
// objects, the log and the loader's buffers. The index width switch and the skeleton table live
// outside the fixture, so TearDown has to reset them.
class SceneMeshTest : public OgreTest {
protected:
    void TearDown() override {
        // Tests that switch 32-bit indices off would otherwise change how meshes are built in the
        // tests that run after them.
        Set32BitIndicesEnabled(true);
        // Table entries point at scene nodes, so they are dropped before the base fixture takes
        // its own state down.
        ClearSkeletonTable();
        OgreTest::TearDown();
    }

    // Serialises the scene to a resource, mounts it and loads it into the fixture's scene manager.
    // Changes made to the scene after this call have no effect on what was loaded. An exception
    // from the loader passes through to the test.
    void LoadScene(const ScenePack::Scene& scene) {
        // Bumpy is available to any scene loaded through here; its second texture unit is named
        // Bump, which is what the tangent test relies on.
        WriteResource("bump.material",
                      "material Bumpy { technique { pass { texture_unit Diffuse { } texture_unit Bump { } } } }\n");
        WriteResource("mesh.SSS", Bytes(scene));
        MountResources();
        m_Loader.SetResourceGroup(kGroup);
        m_Loader.Load("mesh.SSS", SceneManager());
    }

    Ogre::Entity* Entity(const std::string& name) { return SceneManager()->getEntity(name); }

    CSceneLoader m_Loader;
    // Each test starts with an empty scene, since gtest builds a new fixture object per test.
    ScenePack::Scene m_Scene;
};

// One Mesh of the given format and records on a new object.
ScenePack::Mesh* AddMesh(ScenePack::Scene& scene, const std::string& object, std::uint32_t fvf,
                         const std::string& records, int vertexCount, const std::vector<std::uint16_t>& indices,
                         const std::string& material = "") {
    // The object gets a single identity key, so its node stays at the origin and vertex positions
    // can be compared as written.
    ScenePack::MeshFrame* frame = AddObject(scene, object, "Scene Root", {{0, kIdentity}})->add_frames();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(static_cast<int>(fvf));
    mesh->set_vertex_count(vertexCount);
    mesh->set_vertices(records);
    // The count matches the list here; the refusal test overwrites it afterwards to declare more
    // indices than there are bytes.
    mesh->set_index_count(static_cast<int>(indices.size()));
    // Indices are written 16 bits wide. Tests with more than 65535 vertices pass an empty list,
    // then set the wider bytes and the count on the returned mesh.
    mesh->set_indices(Indices16(indices));
    return mesh;
}

// Packs a 32-bit value in the machine's byte order so that it can be joined to the float fields of
// a vertex record. On a little-endian machine 0xFF000011 starts with the byte 0x11.
std::string Bytes4(std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

TEST_F(SceneMeshTest, VertexAndIndexDataAsWritten) {
    // Position, normal, colour, one texture set: 36-byte records.
    std::string records;
    // The three colours differ in their red, blue and green bytes, so a swapped channel order
    // cannot go unnoticed.
    const std::vector<std::uint32_t> colours = {0xFF000011u, 0x80FF0000u, 0xFF00FF00u};
    for (int k = 0; k < 3; ++k)
        records += Floats({float(k), float(2 * k), 0.5f, 0, 0, 1}) + Bytes4(colours[k]) + Floats({0.25f * k, 1});
    AddMesh(m_Scene, "Tri", 0x152, records, 3, {0, 2, 1});
    LoadScene(m_Scene);

    Ogre::SubMesh* subMesh = Entity("Tri")->getMesh()->getSubMesh(0);
    // A submesh is also registered by name, made of the object name, "_mesh" and a number, and
    // both lookups have to give the same one.
    EXPECT_EQ(Entity("Tri")->getMesh()->getSubMesh("Tri_mesh0"), subMesh);
    const Ogre::VertexData* data = subMesh->vertexData;
    const auto& elements = data->vertexDeclaration->getElements();
    // Four elements, one for each field of the record, all in a single buffer: nothing is added
    // when the mesh has no bump material, skin or morph frames.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(data->vertexBufferBinding->getBufferCount(), 1u);
    EXPECT_EQ(ElementFloats(data, Ogre::VES_POSITION), (std::vector<float>{0, 0, 0.5f, 1, 2, 0.5f, 2, 4, 0.5f}));
    EXPECT_EQ(ElementFloats(data, Ogre::VES_NORMAL), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(ElementFloats(data, Ogre::VES_TEXTURE_COORDINATES), (std::vector<float>{0, 1, 0.25f, 1, 0.5f, 1}));
    // The colour element reads red from the low byte, as the file stores it:
    // 0x80FF0000 is blue at half alpha.
    const Ogre::VertexElement* diffuse = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->getType(), Ogre::VET_COLOUR_ABGR);
    std::vector<std::uint8_t> bytes(data->vertexBufferBinding->getBuffer(0)->getSizeInBytes());
    data->vertexBufferBinding->getBuffer(0)->readData(0, bytes.size(), bytes.data());
    std::uint32_t second = 0;
    // Skips one 36-byte record to reach the second vertex, whose half-transparent blue has unequal
    // channels and an alpha other than 255.
    std::memcpy(&second, bytes.data() + 36 + diffuse->getOffset(), 4);
    Ogre::ColourValue colour;
    colour.setAsABGR(second);
    EXPECT_EQ(colour, Ogre::ColourValue(0, 0, 1, 128 / 255.0f));

    // Three vertices fit 16-bit indices, so the buffer stays narrow although 32-bit indices are
    // enabled.
    EXPECT_EQ(subMesh->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(IndexValues(subMesh->indexData), (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(subMesh->getMaterialName(), "");
    EXPECT_FALSE(Log().Contains("unresolved"));
}

TEST_F(SceneMeshTest, FormatCodesAndRecordSizes) {
    // Specular bit: reported and skipped through the record size.
    AddMesh(m_Scene, "Shiny", 0x092, Floats({0, 0, 0, 0, 0, 1, 9, 1, 0, 0, 0, 0, 1, 9, 0, 1, 0, 0, 0, 1, 9}), 3,
            {0, 1, 2});
    // Blend position (48-byte records): position, normal and texture 0 from 0, 28 and 40.
    std::string skinned;
    for (int k = 0; k < 3; ++k)
        skinned += Floats({float(k), 0, 0, 1, 0, 0}) + std::string("\x00\xFF\xFF\xFF", 4) + Floats({0, 1, 0, 0.5f, 0.5f});
    // Three positions, three weights and four bone bytes take 28 bytes, the normal 12 and the
    // texture pair 8, which gives the 48-byte record.
    ScenePack::Mesh* mesh = AddMesh(m_Scene, "Skin", 0x111C, skinned, 3, {0, 1, 2});
    ScenePack::Bone* bone = mesh->add_bones();
    // A bone is matched to a scene object by name; Shiny serves because it is already in this
    // scene. A name without an object makes the load fail.
    bone->set_name("Shiny");
    bone->set_index(0);
    LoadScene(m_Scene);

    // The format 0x092 is 0x002 + 0x010 + 0x080. The first two bits are consumed as position and
    // normal, and the log names the bit left over.
    EXPECT_TRUE(Log().Contains("Mesh Shiny_mesh0 have unresolved vertex data: 0x80"));
    // Each record has seven floats, the last being the skipped 9. Taking the stride from the known
    // fields alone would be 24 bytes instead of 28 and would shift the second and third normals.
    EXPECT_EQ(ElementFloats(Entity("Shiny")->getMesh()->getSubMesh(0)->vertexData, Ogre::VES_NORMAL),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    const Ogre::VertexData* limb = Entity("Skin")->getMesh()->getSubMesh(0)->vertexData;
    EXPECT_EQ(ElementFloats(limb, Ogre::VES_POSITION), (std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0}));
    EXPECT_EQ(ElementFloats(limb, Ogre::VES_NORMAL), (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(ElementFloats(limb, Ogre::VES_TEXTURE_COORDINATES), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // The unskinned mesh adds no blend buffer, so the single one belongs to Skin.
    ASSERT_EQ(m_Loader.m_BlendBuffers.size(), 1u);
    // Each vertex keeps 16 bytes, three float weights and four bone bytes, so three vertices make
    // 48. Byte 12 is therefore the first bone byte of vertex 0 and byte 13 the second.
    ASSERT_EQ(m_Loader.m_BlendBuffers[0].size(), 48u);
    EXPECT_EQ(m_Loader.m_BlendBuffers[0][12], 0);
    EXPECT_EQ(m_Loader.m_BlendBuffers[0][13], 0xFF);
}

TEST_F(SceneMeshTest, BadMeshesAreRefusedWithALogLine) {
    // Nine floats, or 36 bytes: three 12-byte positions. Read with format 0x112 the same bytes are
    // too short, since 36 / 3 = 12 and that format needs 32.
    const std::string square = Floats({0, 0, 0, 1, 0, 0, 1, 1, 0});
    struct Case {
        const char* object;
        std::uint32_t fvf;
        std::string records;
        int vertexCount;
        std::vector<std::uint16_t> indices;
        // Kept apart from the list's size so that a case can claim more than it supplies:
        // ShortIndices holds two 16-bit indices, 4 bytes, but declares three.
        int indexCount;  // as declared
        const char* message;
    };
    const std::vector<Case> cases = {
        {"PastEnd", 0x002, square, 3, {0, 1, 3}, 3, "index 3 past its 3 vertices"},
        {"ShortIndices", 0x002, square, 3, {0, 1}, 3, "4 bytes of indices for 3 indices"},
        {"ShortRecords", 0x112, square, 3, {0, 1, 2}, 3, "12-byte vertex records, format 0x112 needs 32"},
        {"NoRecords", 0x002, "", 3, {0, 1, 2}, 3, "0-byte vertex records"},
        {"Partial", 0x002, square, 3, {0, 1, 2, 0}, 4, "not whole triangles"},
    };
    for (const Case& c : cases) {
        ScenePack::Mesh* mesh = AddMesh(m_Scene, c.object, c.fvf, c.records, c.vertexCount, c.indices);
        // Replaces the count AddMesh derived from the list; this has to come before the scene is
        // serialised.
        mesh->set_index_count(c.indexCount);
    }
    // A skinned vertex naming a bone the table lacks, and a bone index out of range.
    std::string blend;
    // The first bone byte is 1 while the mesh lists a single bone at index 0, so the vertex refers
    // past the table.
    for (int k = 0; k < 3; ++k) blend += Floats({float(k), 0, 0, 1, 0, 0}) + std::string("\x01\xFF\xFF\xFF", 4);
    AddMesh(m_Scene, "Boneless", 0x100C, blend, 3, {0, 1, 2})->add_bones()->set_name("PastEnd");
    // The chained call above returns nothing to hold on to, so the bone is reached again through
    // the last object added.
    m_Scene.mutable_objects(m_Scene.objects_size() - 1)->mutable_frames(0)->mutable_meshes(0)->mutable_bones(0)->set_index(0);
    ScenePack::Bone* far = AddMesh(m_Scene, "FarBone", 0x100C, blend, 3, {0, 1, 2})->add_bones();
    far->set_name("PastEnd");
    // 255 is also what the blend records put in the bone slots they leave unused, so a bone at
    // that index could not be told from an empty slot.
    far->set_index(255);
    LoadScene(m_Scene);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_TRUE(Log().Contains(c.message));
        // Refusing a mesh does not stop the load: the entity still exists, its mesh just has no
        // submesh, and the objects after it are processed too.
        EXPECT_EQ(Entity(c.object)->getMesh()->getNumSubMeshes(), 0u);
    }
    EXPECT_TRUE(Log().Contains("Boneless_mesh0 has bone index 1 past its 1 bones"));
    EXPECT_TRUE(Log().Contains("FarBone_mesh0 has bone PastEnd at index 255"));
}

TEST_F(SceneMeshTest, IndexWidthFollowsTheVertexCount) {
    // The two counts sit on either side of the limit. With 65535 vertices the highest index is
    // 65534; with 65536 it is 65535, and both the file and the buffer go over to 32 bits.
    for (int count : {65535, 65536}) {
        std::vector<float> positions;
        for (int k = 0; k < count; ++k) positions.insert(positions.end(), {float(k), 0, 0});
        ScenePack::Mesh* mesh = AddMesh(m_Scene, "Count" + std::to_string(count), 0x002, Floats(positions), count, {});
        std::vector<std::uint32_t> indices = {0, 1, std::uint32_t(count - 1)};
        std::string bytes(indices.size() * (count > 65535 ? 4 : 2), '\0');
        // For the narrow case this copies the first two bytes of each 32-bit value, which holds
        // the index on a little-endian machine.
        for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&bytes[i * (count > 65535 ? 4 : 2)], &indices[i], count > 65535 ? 4 : 2);
        mesh->set_indices(bytes);
        mesh->set_index_count(3);
    }
    LoadScene(m_Scene);
    const Ogre::SubMesh* small = Entity("Count65535")->getMesh()->getSubMesh(0);
    const Ogre::SubMesh* large = Entity("Count65536")->getMesh()->getSubMesh(0);
    EXPECT_EQ(small->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(large->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    EXPECT_EQ(IndexValues(small->indexData), (std::vector<std::uint32_t>{0, 1, 65534}));
    EXPECT_EQ(IndexValues(large->indexData), (std::vector<std::uint32_t>{0, 1, 65535}));
}

TEST_F(SceneMeshTest, LargeMeshIsCutWithout32BitIndices) {
    // 100,000 vertices whose x is their index; triangle t uses t, t+1, t+2.
    const std::uint32_t count = 100000;
    std::vector<float> positions;
    // Floats represent whole numbers exactly up to 2^24, so x can be turned back into the original
    // index without rounding.
    for (std::uint32_t k = 0; k < count; ++k) positions.insert(positions.end(), {float(k), 1, 2});
    std::vector<std::uint32_t> indices;
    // The last two triangles wrap round: t = 99999 uses 99999, 0 and 1. Their vertices lie at
    // opposite ends of the vertex list, so slicing that list into consecutive ranges would not be
    // enough.
    for (std::uint32_t t = 0; t < count; ++t)
        for (std::uint32_t c = 0; c < 3; ++c) indices.push_back((t + c) % count);
    std::string indexBytes(indices.size() * 4, '\0');
    std::memcpy(indexBytes.data(), indices.data(), indexBytes.size());
    for (const char* name : {"Cut", "Whole"}) {
        ScenePack::Mesh* mesh = AddMesh(m_Scene, name, 0x002, Floats(positions), count, {});
        mesh->set_indices(indexBytes);
        mesh->set_index_count(static_cast<int>(indices.size()));
    }
    // The switch is read while each mesh is built: off for the first only.
    ScenePack::Scene cutScene, wholeScene;
    *cutScene.add_objects() = m_Scene.objects(0);
    *wholeScene.add_objects() = m_Scene.objects(1);
    WriteResource("cut.SSS", Bytes(cutScene));
    WriteResource("whole.SSS", Bytes(wholeScene));
    MountResources();
    Set32BitIndicesEnabled(false);
    m_Loader.Load("cut.SSS", SceneManager());
    // Switched back on between the loads, so the second mesh, which has the same data, is built
    // whole.
    Set32BitIndicesEnabled(true);
    m_Loader.Load("whole.SSS", SceneManager());

    Ogre::Mesh* cut = Entity("Cut")->getMesh().get();
    ASSERT_GE(cut->getNumSubMeshes(), 2u);
    std::vector<std::uint32_t> walked;
    for (Ogre::SubMesh* part : cut->getSubMeshes()) {
        // Each part has to stay addressable with 16-bit indices, so 100,000 vertices need at least
        // two parts.
        EXPECT_LE(part->vertexData->vertexCount, 65534u);
        EXPECT_EQ(part->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
        const std::vector<float> x = ElementFloats(part->vertexData, Ogre::VES_POSITION);
        // Local indices restart in each part. Looking up the x of the local vertex gives the index
        // it had before the cut; at() throws if an index goes past its part's vertices.
        for (std::uint32_t local : IndexValues(part->indexData)) walked.push_back(static_cast<std::uint32_t>(x.at(local * 3)));
    }
    EXPECT_EQ(walked, indices);  // every triangle, in order, on the vertices it named

    Ogre::Mesh* whole = Entity("Whole")->getMesh().get();
    ASSERT_EQ(whole->getNumSubMeshes(), 1u);
    EXPECT_EQ(whole->getSubMesh(0)->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
}

TEST_F(SceneMeshTest, BumpMaterialAddsTangentBuffer) {
    for (const char* name : {"Bumped", "Plain"}) {
        ScenePack::GeomObject* object = AddObject(m_Scene, name, "Scene Root", {{0, kIdentity}});
        // Both squares have the same geometry and differ in material alone, so any difference in
        // their buffers comes from the bump unit.
        AddSquare(object, std::string(name) == "Bumped" ? "Bumpy" : "");
    }
    LoadScene(m_Scene);
    EXPECT_TRUE(HasBumpUnit("Bumpy"));
    EXPECT_FALSE(HasBumpUnit("BaseWhite"));
    // A material name that does not exist counts as having no bump unit and raises no error.
    EXPECT_FALSE(HasBumpUnit("Nothing"));

    const Ogre::VertexData* bumped = Entity("Bumped")->getMesh()->getSubMesh(0)->vertexData;
    // Tangents and binormals go into a second buffer at source 1, so the records read from the
    // file keep their layout in buffer 0.
    EXPECT_EQ(bumped->vertexBufferBinding->getBufferCount(), 2u);
    const Ogre::VertexElement* tangent = bumped->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT);
    ASSERT_NE(tangent, nullptr);
    EXPECT_EQ(tangent->getSource(), 1u);
    const std::vector<float> tangents = ElementFloats(bumped, Ogre::VES_TANGENT);
    const std::vector<float> binormals = ElementFloats(bumped, Ogre::VES_BINORMAL);
    ASSERT_EQ(tangents.size(), 12u);  // the square's four vertices, none split
    for (size_t k = 0; k < 4; ++k) {
        // s runs along +x and t down -y on the square.
        EXPECT_NEAR(tangents[k * 3], 1, 1e-5);
        EXPECT_NEAR(binormals[k * 3 + 1], -1, 1e-5);
    }
    // Four vertices with two coordinates each: the first buffer is still bound and readable beside
    // the added one.
    EXPECT_EQ(ElementFloats(bumped, Ogre::VES_TEXTURE_COORDINATES).size(), 8u);

    const Ogre::VertexData* plain = Entity("Plain")->getMesh()->getSubMesh(0)->vertexData;
    EXPECT_EQ(plain->vertexBufferBinding->getBufferCount(), 1u);
    EXPECT_EQ(plain->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
}

// Skinned vertex: position, three weights, four bone bytes, normal.
std::string SkinnedRecord(Ogre::Vector3 p, std::array<float, 3> w, std::array<std::uint8_t, 4> bones) {
    // Gives 40 bytes: 24 for position and weights, 4 for the bones, 12 for a normal along +z. This
    // matches format 0x101C, and unused bone slots are passed as 255.
    std::string record = Floats({p.x, p.y, p.z, w[0], w[1], w[2]});
    record.append(reinterpret_cast<const char*>(bones.data()), 4);
    return record + Floats({0, 0, 1});
}

TEST_F(SceneMeshTest, SkinnedMeshPosesWithItsBones) {
    AddObject(m_Scene, "Hip", "Scene Root", {{0, Transform({0, 0, 0})}});
    // The arm is a child of the hip and rises by 2 between its keys at 0 and 1000 ms, which is the
    // movement the posed vertices are checked against.
    AddObject(m_Scene, "Arm", "Hip", {{0, Transform({1, 0, 0})}, {1000, Transform({1, 2, 0})}});
    std::string records = SkinnedRecord({0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}) +
                          SkinnedRecord({1, 0, 0}, {1, 0, 0}, {1, 255, 255, 255}) +
                          SkinnedRecord({1, 1, 0}, {0.5f, 0.25f, 0}, {1, 0, 255, 255});
    ScenePack::Mesh* mesh = AddMesh(m_Scene, "Body", 0x101C, records, 3, {0, 2, 1});
    for (const auto& [name, index] : {std::pair{"Hip", 0}, std::pair{"Arm", 1}}) {
        ScenePack::Bone* bone = mesh->add_bones();
        bone->set_name(name);
        bone->set_index(index);
    }
    LoadScene(m_Scene);

    ASSERT_EQ(SkeletonTable().count("Body_mesh"), 1u);
    // The table is keyed by the mesh name, and its entries follow the bone indices of the file, so
    // entry 1 is the arm with its scene node.
    const CSkeleton& entry = *SkeletonTable().at("Body_mesh");
    ASSERT_EQ(entry.m_Bones.size(), 2u);
    EXPECT_EQ(entry.m_Bones[1].node, SceneManager()->getSceneNode("Arm"));
    Ogre::Entity* body = Entity("Body");
    ASSERT_TRUE(body->hasSkeleton());
    Ogre::SkeletonInstance* skeleton = body->getSkeleton();
    ASSERT_EQ(skeleton->getNumBones(), 3u);
    // Root_bone is added beside the two file bones and takes the next free handle, 2, so handles 0
    // and 1 still equal the file's bone indices.
    EXPECT_EQ(skeleton->getBone("Root_bone")->getHandle(), 2u);
    EXPECT_EQ(skeleton->getBone("Arm")->getParent(), skeleton->getBone("Hip"));
    EXPECT_EQ(skeleton->getBone("Hip")->getParent(), skeleton->getBone("Root_bone"));
    // Ogre leaves manually controlled bones alone when it resets a skeleton for animation, so the
    // position set further down survives _updateAnimation.
    EXPECT_TRUE(skeleton->getBone("Arm")->isManuallyControlled());

    // Weights of the third vertex: (0.5, 0.25) over bones 1 and 0, the rest none.
    const auto& assignments = body->getMesh()->getSubMesh(0)->getBoneAssignments();
    // Weights are summed per bone, so the check holds however many assignments name the same one.
    // The given 0.5 and 0.25 add up to 0.75 and are scaled to 2/3 and 1/3.
    std::map<unsigned short, float> third;
    for (const auto& [vertex, assignment] : assignments)
        if (vertex == 2) third[assignment.boneIndex] += assignment.weight;
    EXPECT_NEAR(third[1], 2.0f / 3, 1e-5);
    EXPECT_NEAR(third[0], 1.0f / 3, 1e-5);

    // Pose the arm at its second key, as the node animation gives it.
    Ogre::TransformKeyFrame key(nullptr, 0);
    SceneManager()->getAnimation("Arm_anim")->getNodeTrack(0)->getInterpolatedKeyFrame(
        SceneManager()->getAnimation("Arm_anim")->_getTimeIndex(1.0f), &key);
    skeleton->getBone("Arm")->setPosition(key.getTranslate());
    body->_updateAnimation();
    // The software-skinned copy holds three floats per vertex, so indices 1, 4 and 7 are the y
    // values of the three vertices.
    const std::vector<float> posed = ElementFloats(body->getSubEntity(0)->_getSkelAnimVertexData(), Ogre::VES_POSITION);
    ASSERT_EQ(posed.size(), 9u);
    EXPECT_NEAR(posed[1], 0, 1e-4);             // on the hip: stays
    EXPECT_NEAR(posed[4], 2, 1e-4);             // on the arm: moved with it
    // The vertex starts at y = 1 and the arm rises by 2, of which its 2/3 weight passes on 1.333,
    // giving about 2.333.
    EXPECT_NEAR(posed[7], 1 + 2 * 2.0f / 3, 1e-4);  // two thirds on the arm
}

TEST_F(SceneMeshTest, SkinnedWeightsAcrossFourBones) {
    std::vector<std::string> names = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"};
    for (const std::string& name : names) AddObject(m_Scene, name, "Scene Root", {{0, kIdentity}});
    // The 0.9 falls on a slot marked 255 and is dropped; the remaining 0.5 and 0.25 are scaled by
    // 1 / 0.75. In the next record the fourth bone has no stored weight and gets the rest, 1 - 0.2
    // - 0.3 - 0.1 = 0.4.
    std::string records = SkinnedRecord({0, 0, 0}, {0.5f, 0.25f, 0.9f}, {3, 7, 255, 255}) +
                          SkinnedRecord({1, 0, 0}, {0.2f, 0.3f, 0.1f}, {1, 2, 3, 4}) +
                          SkinnedRecord({0, 1, 0}, {1, 0, 0}, {5, 255, 255, 255});
    ScenePack::Mesh* mesh = AddMesh(m_Scene, "Blob", 0x101C, records, 3, {0, 2, 1});
    for (int i = 0; i < 8; ++i) {
        ScenePack::Bone* bone = mesh->add_bones();
        bone->set_name(names[i]);
        bone->set_index(i);
    }
    LoadScene(m_Scene);
    std::map<std::pair<unsigned, unsigned short>, float> weights;  // (vertex, bone)
    for (const auto& [vertex, assignment] : Entity("Blob")->getMesh()->getSubMesh(0)->getBoneAssignments())
        weights[{vertex, assignment.boneIndex}] += assignment.weight;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. A missing pair reads as 0 and fails the check.
    EXPECT_NEAR((weights[{0, 3}]), 0.6667f, 1e-4);
    EXPECT_NEAR((weights[{0, 7}]), 0.3333f, 1e-4);
    for (unsigned short bone = 1; bone <= 4; ++bone)
        EXPECT_NEAR((weights[{1, bone}]), (std::array<float, 4>{0.2f, 0.3f, 0.1f, 0.4f}[bone - 1]), 1e-5);
    EXPECT_NEAR((weights[{2, 5}]), 1.0f, 1e-5);
}

TEST_F(SceneMeshTest, MorphTargetBlends) {
    // Three frames of one triangle: at rest, raised by 1 at 1 s, by 3 at 3 s.
    ScenePack::GeomObject* object = AddObject(m_Scene, "Wave", "Scene Root", {{0, kIdentity}});
    // The third vertex rises twice as far as the others, so its blend differs and a single offset
    // for the whole mesh would not pass.
    for (const auto& [time, lift] : {std::pair{0, 0.0f}, std::pair{1000, 1.0f}, std::pair{3000, 3.0f}}) {
        ScenePack::MeshFrame* frame = object->add_frames();
        frame->set_time(time);
        ScenePack::Mesh* mesh = frame->add_meshes();
        mesh->set_fvf(0x112);
        mesh->set_vertex_count(3);
        mesh->set_vertices(Floats({0, 0, lift, 0, 0, 1, 0, 0,  //
                                   1, 0, lift, 0, 0, 1, 1, 0,  //
                                   0, 1, 2 * lift, 0, 1, 0, 0, 1}));
        mesh->set_index_count(3);
        mesh->set_indices(Indices16({0, 2, 1}));
    }
    LoadScene(m_Scene);

    Ogre::MeshPtr mesh = Entity("Wave")->getMesh();
    ASSERT_TRUE(mesh->hasAnimation("Animation"));
    Ogre::Animation* animation = mesh->getAnimation("Animation");
    EXPECT_FLOAT_EQ(animation->getLength(), 3.0f);
    // Ogre reserves vertex track 0 for shared geometry, so submesh 0 is animated by track 1.
    Ogre::VertexAnimationTrack* track = animation->getVertexTrack(1);
    // Three mesh frames give two keys: the frame at time 0 becomes the submesh's own vertex data
    // and is not repeated in the track.
    ASSERT_EQ(track->getNumKeyFrames(), 2u);
    EXPECT_FLOAT_EQ(track->getKeyFrame(0)->getTime(), 1.0f);
    EXPECT_FLOAT_EQ(track->getKeyFrame(1)->getTime(), 3.0f);
    const Ogre::VertexData* rest = mesh->getSubMesh(0)->vertexData;
    // A morph track swaps in another buffer for the positions, so data it does not animate, such
    // as texture coordinates, has to stay in a separate one.
    EXPECT_EQ(rest->vertexBufferBinding->getBufferCount(), 2u);
    EXPECT_EQ(ElementFloats(rest, Ogre::VES_TEXTURE_COORDINATES), (std::vector<float>{0, 0, 1, 0, 0, 1}));

    // Between the two key frames the positions blend.
    Ogre::Entity* wave = Entity("Wave");
    Ogre::AnimationState* state = wave->getAnimationState("Animation");
    // A disabled state contributes nothing to _updateAnimation, which would leave the mesh at
    // rest.
    state->setEnabled(true);
    // Halfway between the keys at 1 s and 3 s: the first vertex is at (1 + 3) / 2 = 2 and the
    // third, with double lift, at (2 + 6) / 2 = 4.
    state->setTimePosition(2.0f);
    wave->_updateAnimation();
    const std::vector<float> blended =
        ElementFloats(wave->getSubEntity(0)->_getSoftwareVertexAnimVertexData(), Ogre::VES_POSITION);
    ASSERT_EQ(blended.size(), 9u);
    EXPECT_NEAR(blended[2], 2.0f, 1e-4);
    EXPECT_NEAR(blended[8], 4.0f, 1e-4);
}

TEST_F(SceneMeshTest, SkeletonChoicesForGapsAndOversizedSkins) {
    // Bone indices 0 and 2 only: entry 1 gets a bone of its own, with no node.
    AddObject(m_Scene, "Root", "Scene Root", {{0, kIdentity}});
    AddObject(m_Scene, "Tip", "Root", {{0, Transform({0, 1, 0})}});
    std::string records = SkinnedRecord({0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}) +
                          SkinnedRecord({1, 0, 0}, {1, 0, 0}, {2, 255, 255, 255}) +
                          SkinnedRecord({0, 1, 0}, {1, 0, 0}, {2, 255, 255, 255});
    ScenePack::Mesh* mesh = AddMesh(m_Scene, "Gappy", 0x101C, records, 3, {0, 2, 1});
    for (const auto& [name, index] : {std::pair{"Root", 0}, std::pair{"Tip", 2}}) {
        ScenePack::Bone* bone = mesh->add_bones();
        bone->set_name(name);
        bone->set_index(index);
    }
    // A skinned Mesh beyond 16-bit indices while they are all there is.
    const int count = 65536;
    std::string big;
    for (int k = 0; k < count; ++k) big += Floats({float(k), 0, 0, 1, 0, 0}) + std::string("\x00\xFF\xFF\xFF", 4);
    ScenePack::Mesh* large = AddMesh(m_Scene, "Huge", 0x100C, big, count, {});
    // Three 32-bit indices, 12 bytes, because the file's index width follows the 65536 vertices
    // even though the indices used are small.
    std::string indices(12, '\0');
    const std::uint32_t triangle[3] = {0, 1, 2};
    std::memcpy(indices.data(), triangle, 12);
    large->set_indices(indices);
    large->set_index_count(3);
    ScenePack::Bone* bone = large->add_bones();
    bone->set_name("Root");
    bone->set_index(0);
    // Has to precede the load, as the switch is read while meshes are built. An unskinned mesh of
    // this size is cut into parts, but a skinned one is refused with a log line.
    Set32BitIndicesEnabled(false);
    LoadScene(m_Scene);

    Ogre::SkeletonInstance* skeleton = Entity("Gappy")->getSkeleton();
    ASSERT_NE(skeleton, nullptr);
    // Entries 0 to 2 plus Root_bone. Filling the gap keeps bone handles equal to the file's
    // indices, so vertices naming bone 2 still reach Tip.
    ASSERT_EQ(skeleton->getNumBones(), 4u);
    EXPECT_EQ(skeleton->getBone(1)->getName(), "Gappy_mesh_bone1");
    EXPECT_EQ(skeleton->getBone(1)->getParent(), skeleton->getBone("Root_bone"));
    EXPECT_EQ(skeleton->getBone("Tip")->getParent(), skeleton->getBone("Root"));
    // The filler has no scene object behind it, so code that walks the table must allow for a null
    // node.
    EXPECT_EQ(SkeletonTable().at("Gappy_mesh")->m_Bones[1].node, nullptr);

    EXPECT_TRUE(Log().Contains("Skinned mesh Huge_mesh0 has 65536 vertices"));
    EXPECT_EQ(Entity("Huge")->getMesh()->getNumSubMeshes(), 0u);
}

}  // namespace

namespace {

TEST_F(SceneMeshTest, KeysWhoseMatrixCannotBeSplitLeaveTheIdentity) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Ogre::Matrix4 withNaN = Transform({1, 2, 3});
    // Ogre keeps the translation in the last column, so this spoils the x position while the
    // rotation and scale part stays valid.
    withNaN[0][3] = nan;
    Ogre::Matrix4 flat = Ogre::Matrix4::IDENTITY;
    // A zero z scale makes the determinant 0, so no rotation can be recovered for that axis.
    flat[2][2] = 0;
    // A normal determinant, but a first column too short to divide by.
    Ogre::Matrix4 subnormal = Ogre::Matrix4::IDENTITY;
    // The determinant is about 1.18e-38, still a normal float, but the squared length of the first
    // column is about 1.4e-76 and underflows to 0. Testing the determinant alone would let this
    // matrix through.
    subnormal[0][0] = 1.18e-38f;
    subnormal[1][0] = 2.3e-41f;
    AddObject(m_Scene, "Subnormal", "Scene Root", {{0, subnormal}});
    AddObject(m_Scene, "Zeros", "Scene Root", {{0, Ogre::Matrix4::ZERO}, {1000, Ogre::Matrix4::ZERO}});
    AddObject(m_Scene, "NaN", "Scene Root", {{0, withNaN}});
    AddObject(m_Scene, "Flat", "Scene Root", {{0, flat}});
    AddObject(m_Scene, "Good", "Scene Root", {{0, Transform({1, 2, 3})}});
    LoadScene(m_Scene);

    // The load carries on past such keys: each node exists with its identity transform, and the
    // log names the object.
    for (const char* name : {"Zeros", "NaN", "Flat", "Subnormal"}) {
        Ogre::SceneNode* node = SceneManager()->getSceneNode(name);
        EXPECT_EQ(node->getPosition(), Ogre::Vector3::ZERO) << name;
        EXPECT_EQ(node->getScale(), Ogre::Vector3::UNIT_SCALE) << name;
        EXPECT_EQ(node->getOrientation(), Ogre::Quaternion::IDENTITY) << name;
        EXPECT_TRUE(Log().Contains(std::string("Matrix of ") + name + " cannot be decomposed")) << name;
    }
    EXPECT_EQ(SceneManager()->getSceneNode("Good")->getPosition(), Ogre::Vector3(1, 2, 3));
}

TEST_F(SceneMeshTest, MeshWhoseSkeletonFailsIsRemoved) {
    // The bone names an object the scene does not have.
    std::string records = SkinnedRecord({0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}) +
                          SkinnedRecord({1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}) +
                          SkinnedRecord({1, 1, 0}, {1, 0, 0}, {0, 255, 255, 255});
    ScenePack::Mesh* mesh = AddMesh(m_Scene, "Orphan", 0x101C, records, 3, {0, 2, 1});
    ScenePack::Bone* bone = mesh->add_bones();
    bone->set_name("Nowhere");
    bone->set_index(0);
    // Unlike a malformed mesh, which is logged and skipped, a bone without a scene object makes
    // the load throw.
    EXPECT_ANY_THROW(LoadScene(m_Scene));
    // Neither the half-built mesh nor its skeleton may stay registered, as a leftover resource
    // would still occupy the name. The two are looked up in different resource groups.
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("Orphan_mesh", kGroup));
    EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("Orphan_mesh", Ogre::RGN_DEFAULT));
}

}  // namespace
