// Grass cache records: any bytes give areas read one after another until one
// is refused or the bytes end. A refused record leaves nothing behind and the
// cursor where it was; a read one moves the cursor forward inside the input,
// and its cells' patches index only their own vertices. The areas go without
// a trace.
#include "Project/population/EarthGrassArea.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Walks the manager's registered resources; comparing the count before and after a run shows
// whether meshes were left behind.
size_t Count(Ogre::ResourceManager& manager) {
    size_t count = 0;
    for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++count;
    return count;
}

// Checks the ranges of each patch before reading its indices, since the read relies on them. Check
// aborts on failure, so later steps can count on the earlier ones.
void CheckCells(const CEarthGrassArea& area) {
    fuzz::Check(area.m_Cells.size() <= CEarthGrassArea::kMaxCells, "more cells than the largest grid");
    for (Ogre::Entity* cell : area.m_Cells) {
        // A slot of the grid may be null, which is no error.
        if (!cell) continue;
        for (unsigned i = 0; i < cell->getMesh()->getNumSubMeshes(); ++i) {
            const Ogre::SubMesh* sub = cell->getMesh()->getSubMesh(i);
            const Ogre::VertexData* vertices = sub->vertexData;
            fuzz::Check(vertices->vertexStart + vertices->vertexCount <=
                            vertices->vertexBufferBinding->getBuffer(0)->getNumVertices(),
                        "a patch's vertices lie past its cell's");
            fuzz::Check(sub->indexData->indexStart + sub->indexData->indexCount <=
                            sub->indexData->indexBuffer->getNumIndexes(),
                        "a patch's indices lie past its cell's");
            std::vector<std::uint16_t> indices(sub->indexData->indexCount);
            // Offsets and lengths are in bytes and an index takes two, so a start of 6 indices
            // becomes byte 12.
            sub->indexData->indexBuffer->readData(sub->indexData->indexStart * 2, indices.size() * 2, indices.data());
            // Indices count from the patch's own vertexStart, so the limit is vertexCount and not
            // the buffer's size: with 40 vertices, 39 is the highest index allowed.
            for (std::uint16_t index : indices)
                fuzz::Check(index < vertices->vertexCount, "an index lies past its patch's vertices");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
    // Made once per process and kept for later inputs, because creating the "Grass" material a
    // second time under the same name would throw. The harness call above must come first, as this
    // needs the Ogre singletons.
    static Ogre::SceneManager* scene = [] {
        if (!Ogre::TextureManager::getSingletonPtr()) new Ogre::DefaultTextureManager();
        Ogre::MaterialManager::getSingleton().create("Grass", Ogre::RGN_DEFAULT);
        return Ogre::Root::getSingleton().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                             "Main");
    }();
    // Counted after the set-up and before the first area, so that a difference at the end comes
    // from the areas.
    const size_t meshes = Count(Ogre::MeshManager::getSingleton());
    {
        // The areas live in an inner block so that they are destroyed before the leak checks below
        // it.
        std::vector<std::unique_ptr<CEarthGrassArea>> areas;
        GrassCacheCursor cursor{data, data + size};
        // At most 8 areas are read, and they stay alive together, so each is built beside the
        // entities of those before it.
        while (cursor.position < cursor.end && areas.size() < 8) {
            // Earlier areas still hold their entities, so a refused record is compared with this
            // count and not with zero.
            const size_t entities = scene->getMovableObjects("Entity").size();
            const std::uint8_t* before = cursor.position;
            areas.push_back(std::make_unique<CEarthGrassArea>(nullptr, scene, cursor));
            if (areas.back()->IsRefused()) {
                fuzz::Check(cursor.position == before, "a refused record moved the cursor");
                fuzz::Check(areas.back()->m_Cells.empty(), "a refused record made cells");
                fuzz::Check(scene->getMovableObjects("Entity").size() == entities, "a refused record left entities");
                // The cursor has not moved, so another attempt would meet the same bytes.
                break;
            }
            // The position must strictly grow: a record that used no bytes would be read again.
            fuzz::Check(cursor.position > before && cursor.position <= cursor.end, "the cursor left the input");
            CheckCells(*areas.back());
        }
    }
    // Zero is the right count here because no other code in this target adds entities to the
    // scene.
    fuzz::Check(scene->getMovableObjects("Entity").size() == 0, "areas left entities behind");
    fuzz::Check(Count(Ogre::MeshManager::getSingleton()) == meshes, "areas left meshes behind");
    // The harness outlives this call, so its log is emptied to keep lines from piling up over many
    // inputs.
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless).Log().Clear();
    return 0;
}
