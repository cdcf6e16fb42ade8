// The tree caches: what the writer writes the reader reads back whole, and a
// short or inconsistent file is refused without leaving anything behind.
#include "Engine/SceneLoader.h"
#include "Project/population/TreesEntityManager.h"
#include "content/tools/TreeCacheWriter.h"
#include "tests/Project/population/MergeFixtures.h"
#include "tests/Project/population/TreeFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreSubEntity.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

using merge_fixtures::MakeColourMaterial;
using merge_fixtures::MakeEntity;
using merge_fixtures::MeshOptions;
using testing_support::OgreTest;
using tree_fixtures::Holdings;

// A small cache written field by field, with knobs for the faults.
struct TinyCache {
    // The first word of the file. The reader takes 123 and refuses 122 as "Not a tree cache".
    std::uint32_t version = 123;
    std::uint32_t lods = 1;
    // Nonzero writes one set of mesh blocks for all the levels together; zero writes a set for
    // each level.
    std::uint32_t shared = 1;
    std::uint32_t groups = 1;
    // 64 bits wide so that the full range of an unsigned 32-bit count fits beside the -1 marker.
    std::int64_t headerGroups = -1;  // -1: the groups written
    std::string meshName = "Tiny";
    std::uint32_t subMeshes = 1;
    std::vector<std::uint16_t> meshIndices{0, 1, 2};
    // Applies to every record alike. Setting it apart from lods makes the records disagree with
    // the header.
    std::int32_t recordLists = -1;  // -1: one list per level
    std::vector<std::uint16_t> recordIndices{0, 1, 2};
    // Optional rather than marked by -1, because -1 is itself one of the faults tested.
    std::optional<std::int32_t> mergedIndex;  // none: each record's own group
    std::string trailing;

    // Puts the file together in the reader's order: header, mesh blocks by level and group, then
    // the records by group. No field carries a tag, so a field added, dropped or resized here
    // shifts everything after it.
    std::string Bytes() const {
        std::string out;
        // These helpers append the raw bytes of a value in the machine's own byte order, with no
        // gap between fields.
        auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
        auto f32 = [&](float v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        auto text = [&](const std::string& s) {
            u32(static_cast<std::uint32_t>(s.size()));
            out += s;
            // Pads the text to a multiple of four bytes: "Detail" has 6 and gets 2 zeros. The
            // outer remainder turns a pad of 4 into 0 for lengths that already fit, such as the 8
            // of "bark.png".
            out.append((4 - s.size() % 4) % 4, '\0');
        };
        u32(version);
        u32(lods);
        u32(shared);
        // Only the count in the header can lie; the loops below still write the real number of
        // groups.
        u32(headerGroups < 0 ? groups : static_cast<std::uint32_t>(headerGroups));
        for (std::uint32_t l = 0; l < (shared ? 1 : lods); ++l) {
            for (std::uint32_t k = 0; k < groups; ++k) {
                // Mesh names must be unique in OGRE's mesh manager, so all but the first get level
                // and group appended. With two levels and two groups, "Cut" gives Cut, Cut_0_1,
                // Cut_1_0 and Cut_1_1.
                text(meshName + (l || k ? "_" + std::to_string(l) + "_" + std::to_string(k) : ""));
                u32(1);  // one texture pair, naming no unit of the template
                text("Detail");
                text("bark.png");
                u16(Ogre::CMPF_GREATER);
                u16(128);
                u32(subMeshes);
                for (std::uint32_t s = 0; s < subMeshes; ++s) {
                    u32(Ogre::RenderOperation::OT_TRIANGLE_LIST);
                    u32(2);
                    // Written from the vector's size, so a changed index list stays well formed
                    // and only its values are at fault.
                    u32(static_cast<std::uint32_t>(meshIndices.size()));
                    for (std::uint16_t i : meshIndices) u16(i);
                    u32(1);  // one element: positions
                    u32(0);
                    u16(0);
                    u16(Ogre::VET_FLOAT3);
                    u16(Ogre::VES_POSITION);
                    u16(0);
                    u32(3);  // vertices
                    u32(1);  // buffers
                    // Bytes per vertex, three floats of 4. The nine floats that follow make up the
                    // 36 bytes of 3 vertices.
                    u32(12);
                    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) f32(f);
                }
                // The mesh's box as two corners, (0, 0, 0) and (1, 1, 0), which just encloses the
                // triangle.
                for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f}) f32(f);
            }
        }
        for (std::uint32_t k = 0; k < groups; ++k) {
            u32(1);
            // A merged index of -1 is stored as its unsigned bit pattern, and the reader's message
            // shows it as -1 again.
            u32(static_cast<std::uint32_t>(mergedIndex.value_or(static_cast<std::int32_t>(k))));
            u32(0);
            // An identity matrix: the entries 0, 5, 10 and 15 of the sixteen lie on the diagonal.
            for (int i = 0; i < 16; ++i) f32(i % 5 == 0 ? 1.0f : 0.0f);
            // The local and the world box are the same because the transform is the identity.
            for (int box = 0; box < 2; ++box)
                for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f}) f32(f);
            // By default the number of lists follows lods, so a change of lods alone leaves the
            // records consistent.
            const std::uint32_t lists = recordLists < 0 ? lods : static_cast<std::uint32_t>(recordLists);
            u32(lists);
            for (std::uint32_t l = 0; l < lists; ++l) {
                u32(static_cast<std::uint32_t>(recordIndices.size()));
                for (std::uint16_t i : recordIndices) u16(i);
            }
        }
        return out + trailing;
    }
};

class TreeCacheTest : public OgreTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the materials below need a running OGRE.
        OgreTest::SetUp();
        MakeColourMaterial("Crown_A", Ogre::ColourValue::Green);
        MakeColourMaterial("Crown_B", Ogre::ColourValue::Blue);
        // The template that every load in this file names. Crown_A and Crown_B are for the source
        // trees of the round trip.
        MakeColourMaterial("TreeTemplate", Ogre::ColourValue::White);
    }

    bool Load(EarthEntitiesManager& manager, const std::string& bytes) {
        return manager.LoadCache(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "TreeTemplate",
                                 m_Loader);
    }

    // The vertex bytes of a merged entity's first buffer.
    static std::string VertexBytes(Ogre::Entity* entity) {
        // Reads the sub-mesh's own vertex data, so the mesh must not use shared vertices.
        Ogre::VertexData* data = entity->getMesh()->getSubMesh(0)->vertexData;
        auto buffer = data->vertexBufferBinding->getBuffer(0);
        // Sized by count times stride, 36 bytes for 3 vertices of 12. Strings compare by length
        // and content, so zero bytes inside count as well.
        std::string bytes(data->vertexCount * buffer->getVertexSize(), '\0');
        buffer->readData(0, bytes.size(), bytes.data());
        return bytes;
    }

    // The managers are given its address. As a fixture member it outlives the managers that the
    // tests create as locals.
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
};

void ExpectSameRecords(const std::vector<std::vector<EntityRecord>>& a, const std::vector<std::vector<EntityRecord>>& b) {
    // The size checks are fatal because the loops index both sides by the same number. A fatal
    // failure leaves only this function, not the calling test.
    ASSERT_EQ(a.size(), b.size());
    for (size_t g = 0; g < a.size(); ++g) {
        ASSERT_EQ(a[g].size(), b[g].size());
        for (size_t r = 0; r < a[g].size(); ++r) {
            EXPECT_EQ(a[g][r].mergedIndex, b[g][r].mergedIndex);
            EXPECT_EQ(a[g][r].noLOD, b[g][r].noLOD);
            EXPECT_EQ(a[g][r].transform, b[g][r].transform);
            EXPECT_EQ(a[g][r].localBounds, b[g][r].localBounds);
            EXPECT_EQ(a[g][r].worldBounds, b[g][r].worldBounds);
            EXPECT_EQ(a[g][r].lodIndices, b[g][r].lodIndices);
        }
    }
}

TEST_F(TreeCacheTest, WrittenCachesReadBackWhole) {
    struct Case {
        const char* what;
        bool trees;  // a tree manager: every level shares the LOD-0 meshes
        std::vector<std::string> materials;
    };
    const Case cases[] = {
        {"one group, a mesh per level", false, {"Crown_A"}},
        {"two groups, a mesh per level", false, {"Crown_A", "Crown_B"}},
        {"one group, shared meshes", true, {"Crown_A"}},
        {"two groups, shared meshes", true, {"Crown_A", "Crown_B"}},
    };
    // The names begin with "Cache", the name given to the managers below. In a tree manager the
    // factors decide which triangles the lower levels drop, so the levels' index lists may differ
    // from each other.
    m_Tuning.SetParameter("Cache.LOD.1.RadiusFactor", 0.5f);
    m_Tuning.SetParameter("Cache.LOD.2.RadiusFactor", 0.9f);
    // Counts on across the cases, from 1 to 24, so that no entity name comes twice.
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the same kind of manager three times per case: the source, one whose load must
        // fail and one whose load must succeed.
        auto make = [&]() -> std::unique_ptr<EarthEntitiesManager> {
            if (c.trees) return std::make_unique<TreesEntityManager>(SceneManager(), &m_Tuning, "Cache");
            return std::make_unique<EarthEntitiesManager>(SceneManager(), &m_Tuning, "Cache", 2);
        };
        auto source = make();
        for (int i = 0; i < 6; ++i) {
            // The third tree of each case has "_noLOD" in its name, for instance Tree3_noLOD_LOD0,
            // to bring the noLOD flag into the round trip.
            const std::string name = "Tree" + std::to_string(++serial) + (i == 2 ? "_noLOD" : "") + "_LOD";
            // With two materials the trees alternate, three for each, which must give two groups
            // of records.
            const std::string& material = c.materials[static_cast<size_t>(i) % c.materials.size()];
            MeshOptions detailed;
            detailed.vertices = 8;
            // Two separate quads of two triangles each, over the vertices 0 to 3 and 4 to 7.
            detailed.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
            source->AddEntity(MakeEntity(SceneManager(), name + "0", material, Ogre::Vector3(float(i), 2, 0), detailed));
            // The lower level's entity is only placed in the scene, not passed to AddEntity. Its
            // name differs from the added one in the last digit alone: Tree1_LOD0 and Tree1_LOD1.
            if (!c.trees) MakeEntity(SceneManager(), name + "1", material, Ogre::Vector3(float(i), 2, 0));
        }
        source->m_UseLODs = true;
        source->CreateGeometry("CacheTest_EEM_");
        ASSERT_EQ(source->m_Records.size(), c.materials.size());

        // What a reader must give back.
        const auto records = source->m_Records;
        // Copies of bytes and boxes rather than pointers, because the source and its meshes are
        // gone by the time they are compared.
        std::vector<std::vector<std::string>> vertices;
        std::vector<std::vector<Ogre::AxisAlignedBox>> bounds;
        for (const auto& list : source->m_LODEntities) {
            vertices.emplace_back();
            bounds.emplace_back();
            for (Ogre::Entity* entity : list) {
                vertices.back().push_back(VertexBytes(entity));
                bounds.back().push_back(entity->getMesh()->getBounds());
            }
        }
        const std::string bytes = content::SerializeTreeCache(*source);

        // While the source lives its mesh names are taken.
        auto early = make();
        // Taken after the manager is built, so that any difference can come only from the load.
        const Holdings before = Holdings::Of(SceneManager());
        EXPECT_FALSE(Load(*early, bytes));
        EXPECT_TRUE(Log().Contains("is taken"));
        EXPECT_EQ(Holdings::Of(SceneManager()), before);
        early.reset();
        // Destroying the source frees its mesh names; the load below needs them, as the refusal
        // above shows.
        source.reset();
        EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), 0u);

        auto loaded = make();
        // Fatal, since the checks below index into what was loaded.
        ASSERT_TRUE(Load(*loaded, bytes));
        ExpectSameRecords(loaded->m_Records, records);
        ASSERT_EQ(loaded->m_LODEntities.size(), vertices.size());
        for (size_t l = 0; l < vertices.size(); ++l) {
            ASSERT_EQ(loaded->m_LODEntities[l].size(), vertices[l].size());
            for (size_t k = 0; k < vertices[l].size(); ++k) {
                Ogre::Entity* entity = loaded->m_LODEntities[l][k];
                EXPECT_EQ(VertexBytes(entity), vertices[l][k]);
                // Read bounds are padded as OGRE pads mesh bounds.
                EXPECT_TRUE(entity->getMesh()->getBounds().contains(bounds[l][k]));
                // One node stands between the root and each entity's node.
                EXPECT_EQ(entity->getParentSceneNode()->getParentSceneNode(), SceneManager()->getRootSceneNode());
            }
        }
        // Set when each level has meshes of its own, clear when the levels share those of LOD 0.
        EXPECT_EQ(loaded->m_GroupLOD, !c.trees);
        EXPECT_TRUE(loaded->m_UseLODs);
        if (c.trees) {
            EXPECT_EQ(loaded->m_LODEntities[1], loaded->m_LODEntities[0]);
            EXPECT_EQ(loaded->m_LODEntities[2], loaded->m_LODEntities[0]);
            // The three levels list the same entities, so two materials make two entities in the
            // scene and not six.
            EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), c.materials.size());
        }
        // Each entity is destroyed once, its mesh with it.
        const std::string firstMesh = loaded->m_LODEntities[0][0]->getMesh()->getName();
        loaded.reset();
        EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), 0u);
        EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(firstMesh, Ogre::RGN_DEFAULT));
    }
}

TEST_F(TreeCacheTest, TheWriterRefusesAnEmptyManager) {
    TreesEntityManager empty(SceneManager(), &m_Tuning, "Empty");
    EXPECT_THROW(content::SerializeTreeCache(empty), std::runtime_error);
    EXPECT_THROW(content::WriteTreeCache(empty, (ResourceDir() / "never.bin").string()), std::runtime_error);
    // The refusal must come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(ResourceDir() / "never.bin"));
}

TEST_F(TreeCacheTest, ShortOrInconsistentCachesAreRefusedAndLeaveNothing) {
    struct Case {
        const char* what;
        // Turns one or two knobs of a cache that would otherwise load, so the refusal can be put
        // down to that change.
        std::function<void(TinyCache&)> change;
        // Null where only the refusal counts and no particular message is expected.
        const char* logged;
    };
    // Some faults show only when two parts are compared. The mesh has 3 vertices, so a record
    // index of 3 is one too many; its buffer has 3 indices, so a list of 6 cannot fit. With a
    // header of 2 groups and only one written, the reader runs on into the record bytes, and where
    // it stops is left open.
    const Case cases[] = {
        {"first word 122", [](TinyCache& c) { c.version = 122; }, "Not a tree cache"},
        {"four levels", [](TinyCache& c) { c.lods = 4; }, "4 levels of detail"},
        {"no level", [](TinyCache& c) { c.lods = 0; }, "0 levels of detail"},
        {"fewer lists than levels", [](TinyCache& c) { c.lods = 2; c.recordLists = 1; }, "holds 1 index lists"},
        {"more lists than levels", [](TinyCache& c) { c.recordLists = 2; }, "holds 2 index lists"},
        {"no group", [](TinyCache& c) { c.groups = 0; }, "0 groups"},
        {"a huge group count", [](TinyCache& c) { c.headerGroups = 0x40000000; }, "1073741824 groups"},
        {"more groups than written", [](TinyCache& c) { c.headerGroups = 2; }, nullptr},
        {"no sub-mesh", [](TinyCache& c) { c.subMeshes = 0; }, "has no sub-mesh"},
        {"a record index past the vertices", [](TinyCache& c) { c.recordIndices = {0, 1, 3}; }, "past the 3 vertices"},
        {"a mesh index past the vertices", [](TinyCache& c) { c.meshIndices = {0, 1, 5}; }, "Mesh blob refused"},
        {"merged index past the groups", [](TinyCache& c) { c.mergedIndex = 1; }, "names group 1 of 1"},
        {"negative merged index", [](TinyCache& c) { c.mergedIndex = -1; }, "names group -1 of 1"},
        {"a record naming another group's mesh", [](TinyCache& c) { c.groups = 2; c.mergedIndex = 0; },
         "a record of group 1 names the mesh of group 0"},
        {"lists longer than the buffer", [](TinyCache& c) { c.recordIndices = {0, 1, 2, 2, 1, 0}; }, "needs 6 indices"},
        {"a taken mesh name", [](TinyCache& c) { c.meshName = "Taken"; }, "\"Taken\" is taken"},
        {"bytes after the last record", [](TinyCache& c) { c.trailing = "more"; }, "follow the last record"},
    };
    // Created before any holdings are counted, so it is in both counts of each comparison.
    Ogre::MeshManager::getSingleton().createManual("Taken", Ogre::RGN_DEFAULT);

    // The knobs' defaults make a cache that loads.
    {
        TreesEntityManager manager(SceneManager(), &m_Tuning, "Tiny");
        TinyCache good;
        // The scope ends this manager before the refusals start, and the name is used by no other
        // case.
        good.meshName = "Good";
        ASSERT_TRUE(Load(manager, good.Bytes()));
        // The level count comes from the file and replaces the tree manager's own 3. With a single
        // level there is nothing to switch between, and m_UseLODs stays off.
        EXPECT_EQ(manager.m_LODCount, 1u);
        EXPECT_FALSE(manager.m_UseLODs);
    }

    // Loads into a fresh manager and expects failure, with the scene, OGRE's managers and the
    // manager's own fields all as before the call.
    auto expectRefused = [&](const std::string& bytes, const char* logged) {
        TreesEntityManager manager(SceneManager(), &m_Tuning, "Tiny");
        const Holdings before = Holdings::Of(SceneManager());
        // Without this a message from an earlier case could satisfy the check below.
        Log().Clear();
        EXPECT_FALSE(Load(manager, bytes));
        if (logged) EXPECT_TRUE(Log().Contains(logged)) << testing::PrintToString(Log().Lines());
        EXPECT_EQ(Holdings::Of(SceneManager()), before);
        for (const auto& list : manager.m_LODEntities) EXPECT_TRUE(list.empty());
        EXPECT_TRUE(manager.m_Records.empty());
        // The value of a tree manager that has loaded nothing. The caches here mostly state 1 or 2
        // levels, so a count taken over too early would show.
        EXPECT_EQ(manager.m_LODCount, 3u);
        EXPECT_FALSE(manager.m_GroupLOD);
        EXPECT_FALSE(manager.m_UseLODs);
        EXPECT_EQ(manager.m_pVertexDeclaration, nullptr);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyCache cache;
        // The case's position in the table, Case_0 to Case_16; c must be a reference into the
        // array for the subtraction to hold. Set before the change is applied, so that the case of
        // the taken name can replace it.
        cache.meshName = std::string("Case_") + std::to_string(&c - cases);
        c.change(cache);
        expectRefused(cache.Bytes(), c.logged);
    }

    // Cut anywhere: in the header, a mesh block, a record or an index list.
    TinyCache two;
    // Two levels with their own meshes and two groups give four mesh blocks and two records of two
    // lists, so the cuts fall in repeated blocks as well as in first ones.
    two.lods = 2;
    two.shared = 0;
    two.groups = 2;
    two.meshName = "Cut";
    const std::string whole = two.Bytes();
    // Every proper prefix, from no bytes at all to one byte short of the whole.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        expectRefused(whole.substr(0, size), nullptr);
    }
    TreesEntityManager manager(SceneManager(), &m_Tuning, "Tiny");
    Log().Clear();
    // Uses the mesh names of all the cut loads before it, so it also fails if one of them left a
    // name taken.
    ASSERT_TRUE(Load(manager, whole)) << testing::PrintToString(Log().Lines());
    EXPECT_TRUE(manager.m_GroupLOD);
    EXPECT_NE(manager.m_LODEntities[1][0], manager.m_LODEntities[0][0]);
}

TEST_F(TreeCacheTest, FilesThatAreNoRegularFileOrTooLargeAreRefusedWithoutReading) {
    TinyCache good;
    good.meshName = "Sized";
    const std::filesystem::path folder = ResourceDir();
    std::filesystem::create_directories(folder);
    // Opening a FIFO for reading waits for a writer, and none comes here, so the kind of file has
    // to be checked before it is opened.
    ASSERT_EQ(::mkfifo((folder / "fifo.bin").c_str(), 0600), 0);
    // An endless device behind a link: the check must judge the target, not the link.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.bin");
    // 16 GiB that begin like a good cache and take no disk.
    testing_support::WriteFile(folder / "sparse.bin", good.Bytes());
    // Extends the file to 17179869184 bytes. The literal is 64 bits wide because the shift would
    // overflow an int.
    std::filesystem::resize_file(folder / "sparse.bin", 16ull << 30);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"fifo.bin", "not a regular file"}, {"zero.bin", "not a regular file"}, {"sparse.bin", "exceed"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TreesEntityManager manager(SceneManager(), &m_Tuning, "Trees");
        Log().Clear();
        EXPECT_FALSE(manager.LoadCache((folder / each.name).string(), "TreeTemplate", m_Loader));
        // Two things must be logged, the refusal itself and the reason for it.
        EXPECT_TRUE(Log().Contains("Tree cache refused")) << testing::PrintToString(Log().Lines());
        EXPECT_TRUE(Log().Contains(each.why)) << testing::PrintToString(Log().Lines());
        EXPECT_TRUE(manager.m_LODEntities[0].empty());
    }
    // The same bytes at their own size load, by path and from an archive.
    testing_support::WriteFile(folder / "good.bin", good.Bytes());
    TreesEntityManager byPath(SceneManager(), &m_Tuning, "Trees");
    EXPECT_TRUE(byPath.LoadCache((folder / "good.bin").string(), "TreeTemplate", m_Loader));
    TinyCache other = good;
    // The manager loaded by path still lives and holds the mesh name "Sized", so the second cache
    // needs another.
    other.meshName = "Zipped";
    MountZip(MakeZip("caches.zip", {{"zipped.bin", other.Bytes()}}));
    Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(kGroup);
    TreesEntityManager fromArchive(SceneManager(), &m_Tuning, "Trees");
    Log().Clear();
    // A bare name without a folder, found through the mounted archive rather than on disk.
    EXPECT_TRUE(fromArchive.LoadCache("zipped.bin", "TreeTemplate", m_Loader)) << testing::PrintToString(Log().Lines());
}

TEST_F(TreeCacheTest, MissingFilesAreRefused) {
    TreesEntityManager manager(SceneManager(), &m_Tuning, "Trees");
    MountResources();
    // The bare name takes the way through OGRE's resources and the full path below the way through
    // the file system; both must fail.
    EXPECT_FALSE(manager.LoadCache("TreesCrowns.bin", "TreeTemplate", m_Loader));
    EXPECT_FALSE(manager.LoadCache((ResourceDir() / "TreesCrowns.bin").string(), "TreeTemplate", m_Loader));
    EXPECT_TRUE(Log().Contains("Can't open"));
    EXPECT_TRUE(manager.m_LODEntities[0].empty());
}

}  // namespace
