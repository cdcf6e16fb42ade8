// Mesh blobs of the tree caches: any bytes are refused or fill a mesh whose
// buffers hold what the blob announced, never read or write past either.
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "Engine/util.h"
#include "tests/support/OgreFixture.h"

namespace {

// Every sub-mesh that was made must be whole: its buffers hold the counts it claims.
void CheckFilled(const Ogre::MeshPtr& mesh) {
    for (Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        const Ogre::IndexData* indices = sub->indexData;
        if (indices->indexCount > 0 &&
            (!indices->indexBuffer || indices->indexBuffer->getNumIndexes() < indices->indexCount)) {
            std::fprintf(stderr, "a sub-mesh announces more indices than its buffer holds\n");
            std::abort();
        }
        const Ogre::VertexData* vertices = sub->vertexData;
        for (const auto& [source, buffer] : vertices->vertexBufferBinding->getBindings()) {
            if (buffer->getNumVertices() < vertices->vertexCount) {
                std::fprintf(stderr, "a vertex buffer is shorter than the vertex count\n");
                std::abort();
            }
        }
        // Reading every element of every vertex stays inside the buffers.
        for (const Ogre::VertexElement& element : vertices->vertexDeclaration->getElements()) {
            const auto buffer = vertices->vertexBufferBinding->getBuffer(element.getSource());
            if (element.getOffset() + element.getSize() > buffer->getVertexSize()) {
                std::fprintf(stderr, "a vertex element lies outside its vertex\n");
                std::abort();
            }
        }
    }
}

// One blob into a fresh mesh, removed again afterwards.
void ReadInto(const std::uint8_t* data, const std::uint8_t* end) {
    static int counter = 0;
    Ogre::MeshPtr mesh =
        Ogre::MeshManager::getSingleton().createManual("fuzz_mesh" + std::to_string(++counter), "General");
    if (ReadMeshBlobSubMeshes(mesh, data, end) > 0) {
        CheckFilled(mesh);
        mesh->load();  // a filled manual mesh is marked loaded, as the cache reader does
    } else if (mesh->getNumSubMeshes() != 0) {
        std::fprintf(stderr, "a refused blob left sub-meshes behind\n");
        std::abort();
    }
    Ogre::MeshManager::getSingleton().remove(mesh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    // The log lines of refused blobs are not kept from one input to the next.
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless).Log().Clear();
    // A block as the caches hold it: the mesh's name, then its sub-meshes.
    std::string name;
    const std::size_t consumed = ReadMeshBlobString(name, data, data + size);
    if (consumed > size || (consumed > 0 && name.size() > size)) {
        std::fprintf(stderr, "the name reader claims more than it was given\n");
        std::abort();
    }
    if (consumed > 0) ReadInto(data + consumed, data + size);
    // And the same bytes as sub-meshes alone, so that no name has to come first.
    ReadInto(data, data + size);
    return 0;
}
