/*
 * Checks that ExtractMeshGeometry flattens a mesh's submeshes into one vertex list and one index
 * list, with the vertices scaled, rotated and moved. The helpers build vertex and index buffers in
 * memory, the tests hang them on a manual mesh, run the extraction and compare its output with
 * values worked out by hand. The mesh manager is shared and keeps meshes by name, so the tests use
 * different names and remove their mesh at the end.
 */
#include "Engine/MeshGeometry.h"

#include <gtest/gtest.h>

#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <vector>

namespace {

// Builds manual meshes in memory (the program's OGRE root has software buffers).
class MeshGeometryTest : public testing::Test {
protected:
    // Vertex data with a normal before the position, so the position sits at an offset.
    static Ogre::VertexData* MakeVertexData(const std::vector<Ogre::Vector3>& positions) {
        // The caller must hand this raw pointer to a mesh or submesh, which then owns and deletes
        // it.
        auto* data = new Ogre::VertexData();
        data->vertexCount = positions.size();
        Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
        // A FLOAT3 takes 12 bytes, so the position starts at byte 12. After the next line the
        // offset is 24, which serves as the vertex size.
        size_t offset = declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
        offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
        std::vector<float> interleaved;
        // The sevens fill the normal. Code that ignored the element offset would read (7, 7, 7) as
        // a position and fail the comparison.
        for (const Ogre::Vector3& p : positions) interleaved.insert(interleaved.end(), {7.0f, 7.0f, 7.0f, p.x, p.y, p.z});
        auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            offset, positions.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        buffer->writeData(0, buffer->getSizeInBytes(), interleaved.data());
        // Slot 0 has to match the source number given to both elements in the declaration.
        data->vertexBufferBinding->setBinding(0, buffer);
        return data;
    }

    // A manual mesh marked loaded, so that removing it frees what the test builds into it.
    static Ogre::MeshPtr MakeMesh(const char* name) {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
        mesh->load();
        return mesh;
    }

    template <class Index>
    static void SetIndices(Ogre::SubMesh* sub, const std::vector<Index>& values, size_t start, size_t count) {
        // Only the size of Index is looked at, so it must be a 2- or 4-byte type.
        const auto type = sizeof(Index) == 2 ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT;
        auto buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
            type, values.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        buffer->writeData(0, buffer->getSizeInBytes(), values.data());
        sub->indexData->indexBuffer = buffer;
        // The buffer holds all the values; start and count pick the part that is drawn, and must
        // stay inside it.
        sub->indexData->indexStart = start;
        sub->indexData->indexCount = count;
    }
};

}  // namespace

TEST_F(MeshGeometryTest, SharedAndOwnVertexDataWithBothIndexWidths) {
    Ogre::MeshPtr mesh = MakeMesh("extract");
    const std::vector<Ogre::Vector3> shared = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Ogre::Vector3> own = {{0, 0, 5}, {2, 0, 5}, {0, 3, 5}};
    mesh->sharedVertexData = MakeVertexData(shared);

    // Shared data, 16-bit indices: the quad.
    Ogre::SubMesh* quad = mesh->createSubMesh();
    quad->useSharedVertices = true;
    SetIndices<std::uint16_t>(quad, {0, 1, 2, 0, 2, 3}, 0, 6);

    // Own data, 32-bit indices, starting at 2 with a count that is not a whole number of triangles.
    Ogre::SubMesh* triangle = mesh->createSubMesh();
    triangle->useSharedVertices = false;
    triangle->vertexData = MakeVertexData(own);
    // The window holds 0, 1, 2, 1. The last 1 completes no triangle and is dropped, and the rest
    // move up by the four shared vertices to 4, 5, 6. The nines lie outside the window and would
    // be out of range for three vertices.
    SetIndices<std::uint32_t>(triangle, {9, 9, 0, 1, 2, 1}, 2, 4);

    // Shared data again: not copied a second time.
    Ogre::SubMesh* again = mesh->createSubMesh();
    again->useSharedVertices = true;
    SetIndices<std::uint16_t>(again, {3, 2, 1}, 0, 3);

    // Scale, then rotate a quarter turn about +Z, then move.
    const Ogre::Vector3 position(10, 20, 30);
    const Ogre::Quaternion orientation(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    const Ogre::Vector3 scale(2, 1, 0.5f);
    // Both outputs start with leftover content that is absent from the expected lists, so the
    // extraction has to replace it and not append.
    std::vector<Ogre::Vector3> vertices = {{1, 1, 1}};
    std::vector<std::uint32_t> indices = {42};
    // Shared vertex (1, 1, 0) scales to (2, 1, 0), turns to (-1, 2, 0) and lands at (9, 22, 30).
    // Turning before scaling would give (8, 21, 30).
    ExtractMeshGeometry(position, orientation, scale, mesh, vertices, indices);

    // (x, y, z) -> (-y * 1, x * 2, z * 0.5) + position
    const std::vector<Ogre::Vector3> expectedVertices = {
        {10, 20, 30}, {10, 22, 30}, {9, 22, 30}, {9, 20, 30},     // shared
        {10, 20, 32.5f}, {10, 24, 32.5f}, {7, 20, 32.5f},         // own
    };
    // Four shared vertices stored once plus three own ones make seven. The loop indexes both
    // lists, so a wrong count must stop the test here.
    ASSERT_EQ(vertices.size(), expectedVertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vertices[i].x, expectedVertices[i].x, 1e-5f);
        EXPECT_NEAR(vertices[i].y, expectedVertices[i].y, 1e-5f);
        EXPECT_NEAR(vertices[i].z, expectedVertices[i].z, 1e-5f);
    }
    const std::vector<std::uint32_t> expectedIndices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 3, 2, 1};
    EXPECT_EQ(indices, expectedIndices);

    Ogre::MeshManager::getSingleton().remove(mesh);
}

TEST_F(MeshGeometryTest, OwnDataAfterOwnDataIsRebased) {
    Ogre::MeshPtr mesh = MakeMesh("two-parts");
    for (float z : {0.0f, 1.0f}) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = MakeVertexData({{0, 0, z}, {1, 0, z}, {0, 1, z}});
        // The reversed order shows that the winding is kept as given.
        SetIndices<std::uint32_t>(sub, {2, 1, 0}, 0, 3);
    }
    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> indices;
    ExtractMeshGeometry(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, mesh, vertices,
                        indices);
    ASSERT_EQ(vertices.size(), 6u);
    // Index 4 is the second vertex of the second part, since the first part takes 0 to 2.
    EXPECT_EQ(vertices[4], Ogre::Vector3(1, 0, 1));
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 1, 0, 5, 4, 3}));
    Ogre::MeshManager::getSingleton().remove(mesh);
}
