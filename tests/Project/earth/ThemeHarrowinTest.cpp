// The Harrowin theme on the GL render system: the grass and its cache in the
// user's cache folder, the tree layers from their caches or merged from the
// stand-in forests, their shader time and fog, and leaving the theme.
#include "Project/earth/Earth.h"

#include "Engine/DeviceInfo.h"
#include "Engine/FrameClock.h"
#include "Engine/MaterialClone.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/GrassBuilder.h"
#include "content/tools/TreesBuilder.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "tests/support/DayPictures.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The map on which the grass shows. The tests pass it to SetTheme and step through the other
// types, 0, 2, 3 and 4, to see the grass hidden.
constexpr auto kGeographical = static_cast<EarthMapType>(1);
// In the order in which the loader goes through the regions, which matters because it ends at the
// first missing surface. Each name is part of a surface's name, as in Grass_surface_SAM.
const char* const kRegions[] = {"SAM", "NAM", "AFR", "AFR_Horn", "ASIA", "EUR", "OCE", "AUS"};

// Reads the real material and shader files from the source tree, so the tests run against the
// content as it is and not against copies.
std::string ContentFile(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_SOURCE_DIR) + "/content/materials/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file that cannot be opened gives an empty string, so callers check the size before they read
// header words.
std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    // The cache folder need not exist yet: a test may place a cache before the first load has made
    // one.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the whole file is there for a
    // load that follows at once.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Counts in words, while SetWord below counts in bytes: Word(bytes, 2) reads what SetWord(bytes,
// 8, value) wrote.
std::uint32_t Word(const std::string& bytes, size_t index) { return scene_fixtures::ReadU32(bytes, index * 4); }

// Writes the lowest byte first, independent of the machine's own byte order. The four bytes must
// already exist, because the string is not grown.
void SetWord(std::string& bytes, size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A template of the scene loader with the named units and no programs.
void MakeTemplate(const std::string& name, const std::vector<std::string>& units) {
    // The material manager refuses a second material of the same name in a group, so a template
    // that is already there is kept.
    if (Ogre::MaterialManager::getSingleton().resourceExists(name, Ogre::RGN_DEFAULT)) return;
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, Ogre::RGN_DEFAULT);
    for (const std::string& unit : units)
        material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName(unit);
}

// The stand-in grass scene without the named objects.
std::string GrassScene(const std::set<std::string>& without = {}) {
    ScenePack::Scene scene = content::BuildGrassScene();
    auto* objects = scene.mutable_objects();
    // Goes from the back, so that a removal does not shift the objects still to be looked at.
    for (int i = objects->size() - 1; i >= 0; --i)
        if (without.count(objects->Get(i).properties().name())) objects->DeleteSubrange(i, 1);
    std::string bytes;
    scene.SerializeToString(&bytes);
    return bytes;
}

// Per area: its name and the vertex and index counts of every cell, over all
// its patches (a cell read from the cache is split into patches of its own).
std::vector<std::string> Cells(const CEarthGrass& grass) {
    // Written as text so that it outlives the grass it describes: the next load destroys the
    // areas. Adding up the patches makes a scattered cell and the same cell read from the cache
    // compare equal; patches of 8/12 and 16/24 give " 24/36", and a cell without an entity gives "
    // -".
    std::vector<std::string> cells;
    for (const CEarthGrassArea* area : grass.m_Areas) {
        std::string line = area->m_Name + ":";
        for (const Ogre::Entity* cell : area->m_Cells) {
            if (!cell) {
                line += " -";
                continue;
            }
            std::size_t vertices = 0, indices = 0;
            for (unsigned i = 0; i < cell->getMesh()->getNumSubMeshes(); ++i) {
                const Ogre::SubMesh* sub = cell->getMesh()->getSubMesh(i);
                // Relies on sub-meshes with vertices of their own; with shared vertices this
                // pointer would be null.
                vertices += sub->vertexData->vertexCount;
                indices += sub->indexData->indexCount;
            }
            line += FormatString(" %zu/%zu", vertices, indices);
        }
        cells.push_back(line);
    }
    return cells;
}

bool AllScattered(const CEarthGrass& grass) {
    // A scattered area holds the sample mesh it was made from, and an area read from the cache has
    // none. That pointer is how the tests tell the two apart.
    for (const CEarthGrassArea* area : grass.m_Areas)
        if (!area->m_SampleMesh) return false;
    // Grass without areas does not count as scattered; otherwise a load that made nothing would
    // pass.
    return !grass.m_Areas.empty();
}

bool NoneScattered(const CEarthGrass& grass) {
    // Grass without areas passes here, unlike in AllScattered, so a test that needs areas has to
    // check for them separately, for example by comparing Cells.
    for (const CEarthGrassArea* area : grass.m_Areas)
        if (area->m_SampleMesh) return false;
    return true;
}

// Writes in the process fail past a few bytes while the object lives (the
// tests may run as root, whom folder modes do not stop).
class ScopedFileSizeLimit {
public:
    ScopedFileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        // By default a write past the limit ends the process with this signal. Ignored, the write
        // fails with an error instead, which is the case the cache writer has to handle.
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        // Eight bytes is less than the 16 bytes of a cache header, so no complete cache can be
        // written. The hard limit stays as it was, which lets the destructor raise the soft one
        // again without special rights.
        limit.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        // The limit goes first and the handler second. The other way round, a write in between
        // could still end the process.
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = SIG_DFL;
};

// The content both fixtures share: the grass scene and its pictures, the
// grass and tree materials.
class HarrowinContent : public RenderTest {
protected:
    void WriteGrassContent(const std::string& scene) {
        // Must run before the resources are mounted, as the callers do, so that the files are
        // there when Ogre looks through the folder and parses the material scripts.
        for (const char* name : {"Grass.material", "Grass.vert", "Grass.frag", "Trees.material", "TreeTrunk.vert",
                                 "TreeTrunk.frag", "TreeCrown.vert", "TreeCrown.frag"})
            WriteResource(name, ContentFile(name));
        WriteResource("grass.SSS", scene);
        WriteResource(content::kGrassBladeTexture, content::EncodePng(content::GrassBladeImage()));
        WriteResource(content::kGrassLightTexture, content::EncodePng(content::GrassLightImage()));
        // One picture for each region says where its grass may grow. The day picture is passed on
        // when a fixture has set one, so m_Day has to be filled before this call.
        for (const content::GrassRegion& region : content::GrassRegions())
            WriteResource(content::GrassDensityTexture(region),
                          content::EncodePng(content::GrassDensityImage(region, m_Day ? &*m_Day : nullptr)));
    }

    // Few blades an area, so that a scatter is quick.
    static void FewBlades(TuningControl& tuning) {
        // The parameter's name is built from the surface and the sample, for instance
        // Grass.Grass_surface_SAM_Grass_sample01_01.GrassCount. It has to be set before the grass
        // is scattered.
        for (const char* region : kRegions)
            tuning.SetParameter(std::string("Grass.Grass_surface_") + region + "_Grass_sample01_01.GrassCount", 40);
    }

    // CacheDir follows XDG_CACHE_HOME, which m_CacheEnv points to a temporary folder, so the tests
    // leave the user's real cache alone.
    std::filesystem::path CacheFile() const { return platform::CacheDir() / "grass.bin"; }

    // The day imagery the density pictures keep the grass to the land of;
    // none: land everywhere.
    std::optional<content::Image> m_Day;
    // Declared before m_CacheEnv, whose initialiser needs the path. Members go in reverse order,
    // so the variable is restored before the folder is removed.
    TempDir m_Cache;
    ScopedEnv m_CacheEnv{"XDG_CACHE_HOME", m_Cache.Path().string()};
};

// The grass loader on a controller without a built scene.
class ThemeGrassLoadTest : public HarrowinContent {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        CreateFrameClock([] { return 0u; });
    }
    void TearDown() override {
        // The scene controller holds the grass, whose meshes and textures lie in the group
        // "Harrowin", so it goes before the group, and both go before the render system.
        m_Earth.reset();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists("Harrowin")) groups.destroyResourceGroup("Harrowin");
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Does its work once for a test. A scene passed to a later call has no effect, so a test with
    // a scene of its own must pass it on the first call to Mount or Load.
    void Mount(const std::string& scene = GrassScene()) {
        if (!m_Mounted) {
            WriteGrassContent(scene);
            MountResources();
            MakeTemplate("DiffuseAlpha", {"Diffuse"});
            MakeTemplate("Diffuse-Lightmap", {"Diffuse", "Lightmap"});
            m_Earth = std::make_unique<earth_tests::TestEarth>();
            m_Earth->UseSceneManager(SceneManager());
            // The tuning belongs to the scene controller, so the counts can be set as soon as it
            // exists, and they are in place for the first scatter.
            FewBlades(m_Earth->Tuning());
            m_Mounted = true;
        }
    }

    // Can be called repeatedly, each time as a fresh visit to the theme. The reference it returns
    // is good until the next call, which destroys that grass.
    CEarthGrass& Load(const std::string& scene = GrassScene()) {
        Mount(scene);
        // What the last load made goes first, as when its theme is left.
        if (Inside(*m_Earth).Grass()) {
            // The grass object goes before the nodes and entities it refers to, and the group with
            // their resources last. Left in place, the old names would clash with those the next
            // load creates.
            Inside(*m_Earth).Grass().reset();
            DestroySceneNodesMatching("Grass_(surface|sample).*");
            auto& groups = Ogre::ResourceGroupManager::getSingleton();
            if (groups.resourceGroupExists("Harrowin")) groups.destroyResourceGroup("Harrowin");
        }
        Inside(*m_Earth).GrassLoader().LoadGrass();
        EXPECT_NE(Inside(*m_Earth).Grass(), nullptr);
        return *Inside(*m_Earth).Grass();
    }

    bool m_Mounted = false;
    std::unique_ptr<earth_tests::TestEarth> m_Earth;
};

TEST_F(ThemeGrassLoadTest, TheFirstLoadScattersAndCachesAndTheNextReadsTheCacheFromAnyWorkingFolder) {
    CEarthGrass& built = Load();
    ASSERT_EQ(built.m_Areas.size(), 8u);
    EXPECT_TRUE(AllScattered(built));
    // Kept as text because the second load destroys the grass that built refers to.
    const std::vector<std::string> cells = Cells(built);
    for (const CEarthGrassArea* area : built.m_Areas)
        for (const Ogre::Entity* cell : area->m_Cells)
            if (cell) {
                EXPECT_EQ(cell->getRenderQueueGroup(), 97) << area->m_Name;
            }
    // The source surfaces and the sample leave the scene.
    EXPECT_FALSE(SceneManager()->hasEntity("Grass_sample01_01"));
    EXPECT_FALSE(SceneManager()->hasEntity("Grass_surface_SAM"));

    const std::string bytes = ReadBytes(CacheFile());
    ASSERT_GE(bytes.size(), 16u);
    // The header is four words: the format version 2, the offset of the first record, which
    // follows the 16 bytes of the header directly, the number of areas, and a fourth word that
    // this version sets to 15.
    EXPECT_EQ(Word(bytes, 0), 2u);
    EXPECT_EQ(Word(bytes, 1), 16u);
    EXPECT_EQ(Word(bytes, 2), 8u);
    EXPECT_EQ(Word(bytes, 3), 15u);

    // Started from another folder, the program finds its cache all the same
    // and scatters nothing into the working folder.
    TempDir elsewhere;
    // The working folder belongs to the whole process. It is put back right after the load, before
    // the checks and before the temporary folder is removed.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.Path());
    CEarthGrass& read = Load();
    std::filesystem::current_path(before);
    EXPECT_TRUE(NoneScattered(read));
    EXPECT_EQ(Cells(read), cells);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    // Reading leaves the file as it is; a load that rewrote it would be caught here if a byte
    // differed.
    EXPECT_EQ(ReadBytes(CacheFile()), bytes);
}

// Each case changes a fresh copy of a good cache in place, so one damage does not build on
// another.
struct DamagedCache {
    const char* name;
    std::function<void(std::string&)> damage;
};

TEST_F(ThemeGrassLoadTest, ACacheThatDoesNotCheckOutIsRefusedWithALogLineAndWrittenAnew) {
    Load();
    const std::string good = ReadBytes(CacheFile());
    // The damages below write up to byte 19, and this makes sure that those bytes exist.
    ASSERT_GT(good.size(), 64u);
    // The offsets in bytes: 0 is the version, 4 the offset of the first record, 8 the number of
    // areas, and 16 the start of the first record, which is the length of its name. The other two
    // cases cut the file, inside the header or inside the last record.
    const std::vector<DamagedCache> cases = {
        {"format version 1", [](std::string& b) { SetWord(b, 0, 1); }},
        {"format version 3 (patches, 20-byte vertices, 16-bit indices)", [](std::string& b) { SetWord(b, 0, 3); }},
        {"format version 4", [](std::string& b) { SetWord(b, 0, 4); }},
        {"shorter than the header", [](std::string& b) { b.resize(12); }},
        {"first record past the end", [](std::string& b) { SetWord(b, 4, std::uint32_t(b.size() + 1)); }},
        {"first record inside the header", [](std::string& b) { SetWord(b, 4, 8); }},
        {"more areas than records", [](std::string& b) { SetWord(b, 8, 9); }},
        {"a cut record", [](std::string& b) { b.resize(b.size() - 10); }},
        {"a huge name length", [](std::string& b) { SetWord(b, 16, 0xFFFFFFF0u); }},
    };
    for (const DamagedCache& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        WriteBytes(CacheFile(), bytes);
        // Loading writes to the log as well, so it is emptied to make sure that the refusal found
        // below belongs to this case.
        Log().Clear();

        CEarthGrass& grass = Load();
        EXPECT_EQ(grass.m_Areas.size(), 8u);
        EXPECT_TRUE(AllScattered(grass));
        EXPECT_TRUE(Log().Contains("Grass cache grass.bin not used")) << ::testing::PrintToString(Log().Lines());
        // The new file is judged by its version and area count and not byte for byte, since
        // scattering places the blades by random numbers.
        const std::string rewritten = ReadBytes(CacheFile());
        ASSERT_GE(rewritten.size(), 16u);
        EXPECT_EQ(Word(rewritten, 0), 2u);
        EXPECT_EQ(Word(rewritten, 2), 8u);
    }
}

TEST_F(ThemeGrassLoadTest, ACacheThatIsNoRegularFileTooLargeOrOfTooManyAreasIsRefusedBeforeAnyAreaIsMade) {
    Load();
    const std::string good = ReadBytes(CacheFile());
    const struct {
        const char* what;
        // Called with a path at which nothing exists, and has to create the cache there.
        std::function<void(const std::filesystem::path&)> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "not a regular file"},
        {"a link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
         "not a regular file"},
        {"16 GiB of sparse file",
         [&](const std::filesystem::path& f) {
             // The file begins with a good cache, so its size is the one reason to refuse it.
             // Extending it allocates no disk blocks on a file system with sparse files, though
             // its length is 16 GiB.
             WriteBytes(f, good);
             std::filesystem::resize_file(f, 16ull << 30);
         },
         "exceed"},
        {"more areas than regions",
         [&](const std::filesystem::path& f) {
             std::string bytes = good;
             SetWord(bytes, 8, 9);
             WriteBytes(f, bytes);
         },
         "9 areas where there are 8 regions"},
        {"the largest area count",
         [&](const std::filesystem::path& f) {
             std::string bytes = good;
             // The largest value the field can hold, 4294967295. A loader that reserved room for
             // the areas before comparing the count with the eight regions would ask for a huge
             // amount of memory.
             SetWord(bytes, 8, 0xFFFFFFFFu);
             WriteBytes(f, bytes);
         },
         "4294967295 areas"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // Removes a link itself and not what it points to, and does nothing harmful when no file
        // is there.
        std::filesystem::remove(CacheFile());
        each.make(CacheFile());
        Log().Clear();
        CEarthGrass& grass = Load();
        EXPECT_TRUE(Log().Contains("Grass cache grass.bin not used")) << ::testing::PrintToString(Log().Lines());
        EXPECT_TRUE(Log().Contains(each.why)) << ::testing::PrintToString(Log().Lines());
        // Scattered, not read, and replaced by a cache the next load takes.
        EXPECT_EQ(grass.m_Areas.size(), 8u);
        EXPECT_TRUE(AllScattered(grass));
        // symlink_status looks at the entry and does not follow a link. A new cache written
        // through the old link would fail here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(CacheFile())));
        const std::string rewritten = ReadBytes(CacheFile());
        ASSERT_GE(rewritten.size(), 16u);
        EXPECT_EQ(Word(rewritten, 2), 8u);
        Log().Clear();
        // The second load proves that the replacement is a cache the reader accepts, and not just
        // a file with a plausible header.
        EXPECT_TRUE(NoneScattered(Load()));
        EXPECT_FALSE(Log().Contains("not used"));
    }
}

// A day picture of the world, two pixels a degree: blots of deep blue sea a
// few degrees across in every grass region, dull green land between them.
content::Image BlottedDay() {
    // The degrees go straight into the sine, so the pattern repeats every 6 pi, about 19 degrees
    // of longitude, and every 4 pi, about 13 degrees of latitude. That is fine enough for coasts
    // in each region.
    return test_support::DayPicture([](double latitude, double longitude) {
        return std::sin(longitude / 3.0) + std::sin(latitude / 2.0) > 0.5;
    });
}

using test_support::IsWaterAt;

// Each area record's name and the feet of its blades, read from a grass cache
// image: the feet of a blade's two quads are the sample's vertices 0, 1, 4
// and 5 of every 8.
std::vector<std::pair<std::string, std::vector<Ogre::Vector3>>> BladeFeet(const std::string& bytes) {
    // Walks the records as they lie in the file: a name and two more texts, each a length followed
    // by bytes padded to whole words, then the number of cells, then the cells. Damaged lengths
    // end the walk early and return what was read so far.
    std::vector<std::pair<std::string, std::vector<Ogre::Vector3>>> areas;
    std::size_t at = Word(bytes, 1);
    // Past the end it returns 0 but still moves on, so the loops come to their end by the position
    // check and do not read outside the string.
    const auto word = [&] {
        const std::uint32_t value = at + 4 <= bytes.size() ? scene_fixtures::ReadU32(bytes, at) : 0;
        at += 4;
        return value;
    };
    const std::uint32_t count = Word(bytes, 2);
    for (std::uint32_t area = 0; area < count && at < bytes.size(); ++area) {
        const std::uint32_t nameLength = word();
        areas.emplace_back(bytes.substr(at, nameLength), std::vector<Ogre::Vector3>());
        // Texts are padded to a multiple of four bytes: the 35 characters of
        // Grass_surface_SAM_Grass_sample01_01 take up 36.
        at += (nameLength + 3) / 4 * 4;
        // Skips the two further texts. The call moves the position itself, past the length word;
        // the right side of += is evaluated first, so the padded length is added to the moved
        // position.
        for (int text = 0; text < 2; ++text) at += (word() + 3) / 4 * 4;
        const std::uint32_t cells = word();
        for (std::uint32_t c = 0; c < cells && at < bytes.size(); ++c) {
            const std::uint32_t vertices = word();
            // An empty cell is this one zero word. No index count or index size follows it, so
            // reading on would lose the place.
            if (vertices == 0) continue;
            const std::uint32_t indices = word();
            word();  // the index size
            // A vertex takes 28 bytes and an index 4. The sum is made in 64 bits, because large
            // counts multiplied in 32 bits could wrap round and pass the check.
            if (at + vertices * 28ull + indices * 4ull > bytes.size()) return areas;
            for (std::uint32_t v = 0; v < vertices; ++v) {
                if (v % 8 != 0 && v % 8 != 1 && v % 8 != 4 && v % 8 != 5) continue;
                float position[3];
                // The position is the first 12 bytes of a vertex. It is copied out because the
                // string's bytes are not an array of floats.
                std::memcpy(position, bytes.data() + at + v * 28ull, 12);
                areas.back().second.emplace_back(position[0], position[1], position[2]);
            }
            at += vertices * 28ull + indices * 4ull;
        }
    }
    return areas;
}

class ThemeGrassOnLandTest : public ThemeGrassLoadTest {
protected:
    // Runs before SetUp and before Mount, so the density pictures that WriteGrassContent makes are
    // already drawn from this day picture.
    ThemeGrassOnLandTest() { m_Day = BlottedDay(); }
};

// As the program scatters: the scene's textures are made in the theme's
// group from pictures that lie in the content's. Every region's grass stands
// on its land, with both feet of each quad of every blade off the sea, and
// still comes close to the shore.
TEST_F(ThemeGrassOnLandTest, TheScatteredGrassStandsOnlyOnLand) {
    // Mounted ahead of Load to have a tuning to change. Mount sets 40 blades for each region; the
    // loop below replaces that with 600, and the Mount inside Load then does nothing.
    Mount();
    constexpr unsigned kBlades = 600;
    for (const char* region : kRegions)
        m_Earth->Tuning().SetParameter(std::string("Grass.Grass_surface_") + region + "_Grass_sample01_01.GrassCount",
                                       static_cast<float>(kBlades));
    // A fixed seed scatters the same blades on each run, so a failure can be repeated.
    platform::SeedRandom15(5);
    ASSERT_EQ(Load().m_Areas.size(), 8u);
    // Shows that the density texture was registered in the theme's group although its file lies in
    // the content's, which is the arrangement this test is about.
    ASSERT_NE(Ogre::ResourceGroupManager::getSingleton().findGroupContainingResource("Grass_density_SAM.png"),
              "Harrowin");

    const auto areas = BladeFeet(ReadBytes(CacheFile()));
    ASSERT_EQ(areas.size(), 8u);
    for (const auto& [name, feet] : areas) {
        SCOPED_TRACE(name);
        // Four feet for each blade, 600 * 4 = 2400. Blades refused on the sea must have been
        // placed elsewhere and not dropped.
        EXPECT_EQ(feet.size(), kBlades * 4u);
        int onWater = 0, nearShore = 0;
        std::string first;
        for (const Ogre::Vector3& foot : feet) {
            float a = 0, b = 0;
            // The first angle is the longitude and the second the latitude, both in radians, while
            // the picture is asked in degrees.
            CEarthGrassArea::AnglesOf(foot, a, b);
            const double longitude = Ogre::Radian(a).valueDegrees(), latitude = Ogre::Radian(b).valueDegrees();
            if (IsWaterAt(*m_Day, latitude, longitude)) {
                // Remembers where the first foot in the water stands, for the message; the later
                // ones are just counted.
                if (!onWater++) first = FormatString("%.2f N, %.2f E", latitude, longitude);
                continue;
            }
            // A foot on land counts as near the shore when a point one degree north, south, east
            // or west of it is water. Without this count, grass kept far inland would pass too.
            nearShore += IsWaterAt(*m_Day, latitude + 1.0, longitude) || IsWaterAt(*m_Day, latitude - 1.0, longitude) ||
                         IsWaterAt(*m_Day, latitude, longitude + 1.0) || IsWaterAt(*m_Day, latitude, longitude - 1.0);
        }
        EXPECT_EQ(onWater, 0) << "first at " << first;
        EXPECT_GT(nearShore, 0) << "the grass reaches to within a degree of the shore";
    }
}

TEST_F(ThemeGrassLoadTest, ACacheOfNoAreasGivesGrassWithoutAreasAndNoScatter) {
    // A header and nothing else: version 2, records from byte 16, and the area count left at 0. It
    // is a valid cache, so it is taken as it stands and not rewritten.
    std::string empty(16, '\0');
    SetWord(empty, 0, 2);
    SetWord(empty, 4, 16);
    SetWord(empty, 12, 15);
    WriteBytes(CacheFile(), empty);

    CEarthGrass& grass = Load();
    EXPECT_TRUE(grass.m_Areas.empty());
    // The grass scene was never loaded.
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Harrowin"));
    EXPECT_EQ(ReadBytes(CacheFile()), empty);
}

TEST_F(ThemeGrassLoadTest, ACacheThatCannotBeWrittenLeavesTheOldOneWhole) {
    // The content has to be on disk before the limit below applies, because the fixture's own
    // files are longer than eight bytes. The Mount inside Load then writes nothing.
    Mount();
    std::string old(16, '\0');
    // Version 1 is refused, so the load scatters and tries to replace this file, which is the
    // moment the test is after.
    SetWord(old, 0, 1);
    WriteBytes(CacheFile(), old);
    const std::filesystem::path folder = CacheFile().parent_path();
    // Without write permission an ordinary user cannot create a file in the folder. Root can, and
    // is stopped by the size limit instead, so the write fails either way.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        ScopedFileSizeLimit limit;
        CEarthGrass& grass = Load();
        // The grass shows all the same.
        EXPECT_EQ(grass.m_Areas.size(), 8u);
    }
    // Given back before the checks, and so that the temporary folder can be emptied at the end.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadBytes(CacheFile()), old);
    EXPECT_TRUE(Log().Contains("WriteGrassCache")) << ::testing::PrintToString(Log().Lines());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    // Nothing but the old cache may be left: a partly written temporary file beside it would show
    // up in this list.
    EXPECT_EQ(left, std::vector<std::string>{"grass.bin"});
}

// One scene with some objects taken out, the areas expected from it in their order, and whether a
// cache should have been written.
struct SceneCase {
    const char* name;
    std::set<std::string> without;
    std::vector<std::string> areas;
    bool cached;
};

// googletest finds this function by its name and prints the case with it; otherwise it would print
// the raw bytes of the struct.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class ThemeGrassSceneTest : public ThemeGrassLoadTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(ThemeGrassSceneTest, TheRegionsEndAtTheFirstMissingSurface) {
    const SceneCase& c = GetParam();
    // The first Load of the test, so Mount writes the reduced scene and not the default one.
    CEarthGrass& grass = Load(GrassScene(c.without));
    std::vector<std::string> areas;
    for (const CEarthGrassArea* area : grass.m_Areas) areas.push_back(area->m_Name);
    EXPECT_EQ(areas, c.areas);
    EXPECT_EQ(std::filesystem::exists(CacheFile()), c.cached);
    if (c.cached) {
        EXPECT_EQ(Word(ReadBytes(CacheFile()), 2), c.areas.size());
    }
}

// AFR_Horn is the fourth region, so three areas remain; ASIA and those after it are not made
// although their surfaces are in the scene. This shorter result is cached. Without the sample
// there are no areas and no cache, so a later load tries again.
INSTANTIATE_TEST_SUITE_P(
    Scenes, ThemeGrassSceneTest,
    ::testing::Values(SceneCase{"AfrHornMissing",
                                {"Grass_surface_AFR_Horn"},
                                {"Grass_surface_SAM_Grass_sample01_01", "Grass_surface_NAM_Grass_sample01_01",
                                 "Grass_surface_AFR_Grass_sample01_01"},
                                true},
                      SceneCase{"NoSample", {"Grass_sample01_01"}, {}, false}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// The theme on a built scene: a fixture globe, the stand-in forests with
// their caches, the stand-in grass.
class ThemeHarrowinTest : public HarrowinContent {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        // The clock reads the member, so a test moves time by changing m_Milliseconds. The
        // function captures the fixture, which is why TearDown destroys the clock.
        CreateFrameClock([this] { return m_Milliseconds; });

        std::ifstream sample(ORBISLE_SOURCE_DIR "/content/values.txt");
        std::stringstream values;
        values << sample.rdbuf();
        WriteResource("values.txt", values.str());
        // A copy for each test, since rows are added to it just below.
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");
        // The database knows the trees' pick shape.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // Links the pick shape to an existing object, the one with the smallest id, so the test
        // does not depend on the ids in the database. The number 990011 ties the two statements
        // together and must not be taken already.
        EXPECT_EQ(sqlite3_exec(db,
                               "INSERT INTO sceneObjects (id, objectName) VALUES (990011, 'HTRS_Amazon');"
                               "INSERT INTO objectLinks (objectID, sceneObjectID) SELECT MIN(id), 990011 FROM objects;",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        WriteScene("earth_low.SSS", {"Continent_Africa", "Continent_Crimea", "Continent_Crimea grey", "Ocean01"});
        WriteScene("earth.SSS", {"Continent_Africa", "Continent_Crimea", "Continent_Crimea grey", "Ocean01",
                                 "Continent_Detail"});
        // The letters have a material of their own, as the content's do.
        WriteScene("poles_letters.SSS", {"bb_N_letter01", "bb_S_letter01"}, "bb_letters");
        WriteScene("trees_helpers.SSS", {"HTRS_Amazon"});
        content::TreesOptions options;
        // One tree for each area keeps the merging and the cache building short.
        options.treesPerArea = 1;
        std::string trees;
        ASSERT_TRUE(content::BuildTreesScene(options).SerializeToString(&trees));
        WriteResource("trees.SSS", trees);
        WriteResource(content::kLeafTexture, content::EncodePng(content::LeafImage()));
        WriteGrassContent(GrassScene());
        MountResources();
        MakeTemplate("Diffuse", {"Diffuse"});
        MakeTemplate("DiffuseAlpha", {"Diffuse"});
        MakeTemplate("Diffuse-Lightmap", {"Diffuse", "Lightmap"});
    }

    void TearDown() override {
        // The scene goes first, while the database and the groups it uses still exist. Deleting
        // the database singleton does nothing if a test never built a scene.
        m_Earth.reset();
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // Taken out while the folder is still there; m_TreeCaches removes it later, when the
        // fixture is destroyed.
        if (m_CachesMounted) groups.removeResourceLocation(m_TreeCaches.Path().string(), kGroup);
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        for (const char* group : {"Earth", "Harrowin"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Writes a scene file with one square for each name, set three units apart along x so that
    // they do not lie on each other. With a material name the scene gets that material and the
    // squares use it; without one they have none.
    void WriteScene(const std::string& file, const std::vector<std::string>& objects,
                    const std::string& material = "") {
        ScenePack::Scene scene;
        if (!material.empty()) scene_fixtures::AddMaterial(scene, material);
        float x = 0.0f;
        for (const std::string& name : objects) {
            x += 3.0f;
            scene_fixtures::AddSquare(
                scene_fixtures::AddObject(scene, name, "Scene Root", {{0, scene_fixtures::Transform({x, 0, 0})}}),
                material);
        }
        WriteResource(file, scene_fixtures::Bytes(scene));
    }

    // The tree caches, made as the content builder makes them, in a
    // resource folder of their own; all but the left-out ones.
    void WriteTreeCaches(const std::set<std::string>& leaveOut = {}) {
        // Built by the content tool itself, so the loader is tested on real caches. This needs the
        // forest scene and its materials, which SetUp has already mounted.
        content::BuildTreeCaches(SceneManager(), kGroup, m_TreeCaches.Path().string());
        // What the merge left behind goes; the program loads its own.
        DestroySceneNodesMatching("Trees.+");
        for (const std::string& name : leaveOut) std::filesystem::remove(m_TreeCaches.Path() / name);
        // The folder becomes a resource location after it has been filled, since Ogre lists the
        // files of a location when it is added.
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(m_TreeCaches.Path().string(), "FileSystem",
                                                                        kGroup);
        m_CachesMounted = true;
    }

    earth_tests::EarthOnTestEngine& Build(const CEarth::Options& more = {}) {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", "en"}};
        options.insert(more.begin(), more.end());
        m_Earth = std::make_unique<earth_tests::EarthOnTestEngine>(SceneManager(), Window(), Viewport(), options);
        m_Earth->Build();
        // The main tuning is ready once the scene is built, and the counts have to be there before
        // a test switches to a theme with grass.
        FewBlades(m_Earth->GetMainTuning());
        return *m_Earth;
    }

    // Records are kept in groups; the sum over the groups is the number of trees in a layer.
    static size_t Records(const EarthEntitiesManager* manager) {
        size_t count = 0;
        for (const auto& group : manager->m_Records) count += group.size();
        return count;
    }

    // Looks at the first entity of the first level of detail, so the layer must have one; at()
    // throws otherwise. Returns null when its pass has no vertex program, which the callers check.
    static Ogre::GpuProgramParametersSharedPtr VertexParameters(const EarthEntitiesManager* manager) {
        Ogre::Pass* pass = FirstPass(manager->m_LODEntities.at(0).at(0));
        return pass && pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
    }

    // Reads the value straight from the parameters' float buffer, so it sees what a shader would
    // be given. For fogParameters, component 1 is the start of the fog and component 3 its scale.
    static float ConstantOf(const Ogre::GpuProgramParametersSharedPtr& parameters, const char* name, int component) {
        const Ogre::GpuConstantDefinition& definition = parameters->getConstantDefinition(name);
        return *parameters->getFloatPointer(definition.physicalIndex + component);
    }

    std::uint32_t m_Milliseconds = 1000;
    TempDir m_TreeCaches;
    bool m_CachesMounted = false;
    std::unique_ptr<earth_tests::EarthOnTestEngine> m_Earth;
};

TEST_F(ThemeHarrowinTest, TheThemeComesFromTheCachesAndGoesWithoutATrace) {
    WriteTreeCaches();
    CEarth& earth = Build();
    earth.SetTheme("Harrowin", kGeographical);

    ASSERT_NE(Inside(earth).TreesLeavesLOD(), nullptr);
    ASSERT_NE(Inside(earth).TreesBranchesLOD(), nullptr);
    ASSERT_NE(Inside(earth).TreesTrunksLOD(), nullptr);
    // Read from the caches: the tree scene was never loaded.
    EXPECT_FALSE(SceneManager()->hasEntity("Trees_barks1_LOD1"));
    EXPECT_GT(Records(Inside(earth).TreesLeavesLOD()), 0u);
    // A tree has one record in each of the three layers, so the counts must agree.
    EXPECT_EQ(Records(Inside(earth).TreesLeavesLOD()), Records(Inside(earth).TreesBranchesLOD()));
    EXPECT_EQ(Records(Inside(earth).TreesLeavesLOD()), Records(Inside(earth).TreesTrunksLOD()));
    EXPECT_EQ(Inside(earth).TreesLeavesLOD()->m_RenderQueueGroup, 98);
    EXPECT_EQ(Inside(earth).TreesBranchesLOD()->m_RenderQueueGroup, 97);
    EXPECT_EQ(Inside(earth).TreesTrunksLOD()->m_RenderQueueGroup, 96);
    EXPECT_TRUE(Inside(earth).TreesBranchesLOD()->m_Enabled);
    for (const EarthEntitiesManager* layer : {Inside(earth).TreesLeavesLOD(), Inside(earth).TreesBranchesLOD(),
                                              Inside(earth).TreesTrunksLOD()})
        EXPECT_TRUE(layer->m_UseLODs);
    EXPECT_EQ(Inside(earth).TreePickObjects().size(), 1u);
    // The shape is kept as a pick object, but its node does not stay in the scene.
    EXPECT_FALSE(SceneManager()->hasSceneNode("HTRS_Amazon"));
    EXPECT_EQ(Inside(earth).PoleMarkerNames(), (std::vector<std::string>{"bb_N_letter01", "bb_S_letter01"}));
    ASSERT_NE(Inside(earth).Grass(), nullptr);
    EXPECT_EQ(Inside(earth).Grass()->m_Areas.size(), 8u);
    EXPECT_TRUE(Inside(earth).Grass()->m_Visible);
    EXPECT_EQ(Inside(earth).FogSettings().count("Default.Trees"), 1u);
    EXPECT_EQ(Inside(earth).FogSettings().count("Scattering.Trees"), 1u);

    // Every map but the geographical hides the grass.
    for (int type : {0, 2, 3, 4}) {
        earth.SetMapType(static_cast<EarthMapType>(type));
        EXPECT_FALSE(Inside(earth).Grass()->m_Visible) << type;
        for (const CEarthGrassArea* area : Inside(earth).Grass()->m_Areas) {
            EXPECT_FALSE(area->m_Visible) << type;
            for (const Ogre::Entity* cell : area->m_Cells)
                if (cell) {
                    EXPECT_FALSE(cell->getVisible()) << type;
                }
        }
        earth.SetMapType(kGeographical);
        EXPECT_TRUE(Inside(earth).Grass()->m_Visible) << type;
        EXPECT_TRUE(Inside(earth).Grass()->m_Areas.front()->m_Visible) << type;
    }

    // A few frames with the theme running, so that leaving it is tested after its updates have
    // been at work and not straight after loading.
    for (int i = 0; i < 3; ++i) {
        m_Milliseconds += 100;
        earth.frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    }

    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(Inside(earth).TreesLeavesLOD(), nullptr);
    EXPECT_EQ(Inside(earth).TreesBranchesLOD(), nullptr);
    EXPECT_EQ(Inside(earth).TreesTrunksLOD(), nullptr);
    EXPECT_EQ(Inside(earth).Grass(), nullptr);
    EXPECT_TRUE(Inside(earth).TreePickObjects().empty());
    EXPECT_TRUE(Inside(earth).PoleMarkerNames().empty());
    EXPECT_EQ(Inside(earth).FogSettings().count("Default.Trees"), 0u);
    EXPECT_EQ(Inside(earth).FogSettings().count("Scattering.Trees"), 0u);
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Harrowin"));
    EXPECT_EQ(m_Earth->ThemeTuning(), nullptr);
    // Searches by the beginnings of names: merged trees, grass and pole letters would be found
    // here if the theme had left one behind.
    for (const auto& [name, object] : SceneManager()->getMovableObjects("Entity"))
        EXPECT_FALSE(name.rfind("Trees", 0) == 0 || name.rfind("Grass", 0) == 0 || name.rfind("bb_", 0) == 0)
            << name;
    EXPECT_TRUE(Inside(earth).EarthLoaded());
}

TEST_F(ThemeHarrowinTest, AForestShowsOnTheGlobeWhileTheThemeIsCurrent) {
    WriteTreeCaches();
    CEarth& earth = Build();
    earth.SetTheme("Harrowin", kGeographical);
    ASSERT_NE(Inside(earth).TreesLeavesLOD(), nullptr);
    ASSERT_FALSE(Inside(earth).TreesLeavesLOD()->m_Records.empty());
    ASSERT_FALSE(Inside(earth).TreesLeavesLOD()->m_Records[0].empty());

    // The view from beside the first tree, the globe's surface below it.
    Ogre::Camera* camera = Viewport()->getCamera();
    ASSERT_NE(camera, nullptr);
    const Ogre::Vector3 centre = Inside(earth).TreesLeavesLOD()->m_Records[0][0].worldBounds.getCenter();
    // At right angles to the line from the globe's centre to the tree, so the camera stands beside
    // the tree at about its height and does not look down on it.
    const Ogre::Vector3 side = centre.normalisedCopy().perpendicular();
    camera->setNearClipDistance(1);
    camera->setFarClipDistance(5000);
    camera->setAspectRatio(Ogre::Real(Viewport()->getActualWidth()) / Ogre::Real(Viewport()->getActualHeight()));
    Ogre::SceneNode* node = camera->getParentSceneNode();
    // The tree can stand anywhere on the globe, so the world's Y axis is not its upward direction
    // and must not be forced on the camera.
    node->setFixedYawAxis(false);
    node->setPosition(centre + side * 160);
    node->lookAt(centre, Ogre::Node::TS_WORLD);
    SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    auto leafPixels = [&] {
        // Updated by hand for this camera, so that the layers choose what to show from the new
        // view before the frame is drawn. After the theme is left the layers are null and are
        // passed over.
        for (EarthEntitiesManager* layer : {Inside(earth).TreesLeavesLOD(), Inside(earth).TreesBranchesLOD(),
                                            Inside(earth).TreesTrunksLOD()})
            if (layer) layer->UpdateLOD(0.0f, camera);
        const Ogre::Image frame = RenderFrame();
        int leaves = 0;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            for (size_t x = 0; x < frame.getWidth(); ++x) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                // A leaf is a pixel that is clearly green: above 0.15 and half as much again as
                // red and blue. (0.1, 0.2, 0.1) counts, while (0.2, 0.25, 0.1) does not, because
                // 0.25 is below 0.3.
                leaves += c.g > 0.15f && c.g > c.r * 1.5f && c.g > c.b * 1.5f;
            }
        return leaves;
    };
    EXPECT_GT(leafPixels(), 500);

    earth.SetTheme("Calvane", kGeographical);
    // Sets the same view again, so the two counts differ by the forest alone and not by a camera
    // that the switch may have moved.
    node->setPosition(centre + side * 160);
    node->lookAt(centre, Ogre::Node::TS_WORLD);
    EXPECT_EQ(leafPixels(), 0);
}

TEST_F(ThemeHarrowinTest, WithoutTheBranchCacheAllThreeLayersAreMergedAfresh) {
    WriteTreeCaches();
    CEarth& earth = Build();
    earth.SetTheme("Harrowin", kGeographical);
    // Counted from a visit with complete caches, as the measure for the merged layers below.
    const size_t cachedTrees = Records(Inside(earth).TreesLeavesLOD());
    earth.SetTheme("Calvane", kGeographical);
    // The crowns' and the trunks' caches stay. The loader reads the crowns, fails at the branches
    // and has to build a consistent set from there.
    std::filesystem::remove(m_TreeCaches.Path() / "TreesBranches.bin");
    Log().Clear();

    earth.SetTheme("Harrowin", kGeographical);
    ASSERT_NE(Inside(earth).TreesLeavesLOD(), nullptr);
    // The crowns read from their cache are not merged a second time.
    EXPECT_EQ(Records(Inside(earth).TreesLeavesLOD()), cachedTrees);
    EXPECT_EQ(Records(Inside(earth).TreesBranchesLOD()), cachedTrees);
    EXPECT_EQ(Records(Inside(earth).TreesTrunksLOD()), cachedTrees);
    // The trunks' cache is not read once the branches failed.
    EXPECT_FALSE(Log().Contains("TreesTrunks.bin")) << ::testing::PrintToString(Log().Lines());
    // Leaves went to the crowns and the LOD 0 barks to the trunks; the LOD 1
    // barks stay where they were.
    EXPECT_FALSE(SceneManager()->hasEntity("Trees_leaves0001"));
    EXPECT_FALSE(SceneManager()->hasEntity("Trees_barks1_LOD0"));
    for (const auto& [name, object] : SceneManager()->getMovableObjects("Entity")) {
        if (name.rfind("Trees_barks", 0) == 0) {
            EXPECT_NE(name.find("_LOD1"), std::string::npos) << name;
        }
    }
    for (const char* prefix : {"Trees_leaves_EEM_", "Trees_braches_EEM_", "Trees_trunks_EEM_"}) {
        bool found = false;
        for (const auto& [name, object] : SceneManager()->getMovableObjects("Entity"))
            found = found || name.rfind(prefix, 0) == 0;
        EXPECT_TRUE(found) << prefix;
    }
    earth.SetTheme("Calvane", kGeographical);
}

TEST_F(ThemeHarrowinTest, OnAnIntelAdapterTheBranchesStayHiddenAndUnfogged) {
    DeviceInfo::Record intel;
    intel.featureLevel = DeviceInfo::kFeatureLevel11_0;
    intel.vendorId = DeviceInfo::kVendorIntel;
    // Stands before the scene is built, so that the scene sees this adapter from the start, and
    // lasts for both rounds.
    DeviceInfo::ScopedOverride device(intel);
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "from the caches" : "merged");
        if (cached) WriteTreeCaches();
        else std::filesystem::remove(m_TreeCaches.Path() / "TreesCrownsIntel.bin");
        // The scene is built in the first round and reused in the second, where the missing
        // crowns' cache forces the merge.
        if (!m_Earth) Build();
        CEarth& earth = *m_Earth;
        ASSERT_TRUE(Inside(earth).IntelAdapter());
        earth.SetTheme("Harrowin", kGeographical);
        ASSERT_NE(Inside(earth).TreesBranchesLOD(), nullptr);
        EXPECT_FALSE(Inside(earth).TreesBranchesLOD()->m_Enabled);
        EXPECT_TRUE(Inside(earth).TreesLeavesLOD()->m_IntelAdapter);

        const Ogre::GpuProgramParametersSharedPtr crowns = VertexParameters(Inside(earth).TreesLeavesLOD());
        const Ogre::GpuProgramParametersSharedPtr branches = VertexParameters(Inside(earth).TreesBranchesLOD());
        ASSERT_TRUE(crowns && branches);
        // A mark that the fog below cannot produce. If it is still there afterwards, the branches
        // were left out.
        branches->setNamedConstant("fogParameters", Ogre::Vector4(7, 7, 7, 7));
        Inside(earth).Theme<HarrowinTheme>().ApplyTreesFog(EarthFogSettings{Ogre::ColourValue::Red, 100.0f, 300.0f});
        // The fog runs from 100 to 300, so the start is 100 and the scale 1 / (300 - 100) = 1 /
        // 200.
        EXPECT_FLOAT_EQ(ConstantOf(crowns, "fogParameters", 1), 100.0f);
        EXPECT_FLOAT_EQ(ConstantOf(crowns, "fogParameters", 3), 1.0f / 200.0f);
        EXPECT_FLOAT_EQ(ConstantOf(branches, "fogParameters", 1), 7.0f);
        earth.SetTheme("Calvane", kGeographical);
    }
}

TEST_F(ThemeHarrowinTest, TreeTimeFollowsTheSceneClockAndItsSpeed) {
    WriteTreeCaches();
    CEarth& earth = Build();
    earth.SetTheme("Harrowin", kGeographical);
    const Ogre::GpuProgramParametersSharedPtr crowns = VertexParameters(Inside(earth).TreesLeavesLOD());
    ASSERT_TRUE(crowns);
    FrameClock* clock = GetFrameClock();

    // Takes in whatever time has passed up to here, so the steps below begin from a known state.
    Inside(earth).Theme<HarrowinTheme>().UpdateTreesTime();
    const float start = ConstantOf(crowns, "time", 0);
    struct Step {
        float seconds, speed, grows;
    };
    // Frame time times the speed factor; nothing while the factor is 0.
    for (const Step& step : {Step{0.5f, 1.0f, 0.5f}, Step{0.5f, 2.0f, 1.0f}, Step{1.0f, 0.0f, 0.0f},
                             Step{0.25f, 1.0f, 0.25f}}) {
        const float before = ConstantOf(crowns, "time", 0);
        Inside(earth).SceneClock().SetSpeed(step.speed);
        clock->SetTime(clock->GetTime() + step.seconds);
        Inside(earth).Theme<HarrowinTheme>().UpdateTreesTime();
        EXPECT_NEAR(ConstantOf(crowns, "time", 0) - before, step.grows, 1e-4f) << step.seconds << " x " << step.speed;
    }
    EXPECT_NEAR(ConstantOf(crowns, "time", 0) - start, 1.75f, 1e-4f);
    earth.SetTheme("Calvane", kGeographical);
}

TEST_F(ThemeHarrowinTest, NightLightsAreOffForTheStayAndBackAfterIt) {
    WriteTreeCaches();
    CEarth& earth = Build();
    ASSERT_NE(Inside(earth).MaterialManager(), nullptr);

    // Entered with night lights on: the Earth is loaded again.
    Inside(earth).MaterialManager()->m_bNightLights = true;
    earth.SetTheme("Calvane", kGeographical);
    // The address serves as a sign that the Earth is still the same one. After a reload the old
    // node is gone, so the pointer is compared and not followed.
    const Ogre::SceneNode* africa = SceneManager()->getSceneNode("Continent_Africa");
    earth.SetTheme("Harrowin", kGeographical);
    EXPECT_FALSE(Inside(earth).MaterialManager()->m_bNightLights);
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_NE(SceneManager()->getSceneNode("Continent_Africa"), africa);
    // The Earth of the stay is chosen by the flag the theme saved.
    EXPECT_TRUE(earth.UseFullDetailEarth());

    // Leaving turns them on again and leaves the Earth for the next theme.
    Inside(earth).UnloadCurrentTheme();
    EXPECT_TRUE(Inside(earth).MaterialManager()->m_bNightLights);
    EXPECT_FALSE(Inside(earth).EarthLoaded());

    // Entered with night lights off: the loaded Earth stays, and so does the flag.
    Inside(earth).MaterialManager()->m_bNightLights = false;
    earth.SetTheme("Calvane", kGeographical);
    africa = SceneManager()->getSceneNode("Continent_Africa");
    earth.SetTheme("Harrowin", kGeographical);
    // The counterpart of the first half: with the lights off there is no reason to reload, and the
    // node keeps its address.
    EXPECT_EQ(SceneManager()->getSceneNode("Continent_Africa"), africa);
    EXPECT_FALSE(earth.UseFullDetailEarth());
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_FALSE(Inside(earth).MaterialManager()->m_bNightLights);
    EXPECT_TRUE(Inside(earth).EarthLoaded());
}

// The start theme has the grass too, drawn with its people and pole letters.
// Without a cache the switch scatters nothing: the grass is scattered after
// the start's fade-in, a region a frame, and cached; the next visit reads the
// cache at once.
TEST_F(ThemeHarrowinTest, TheStartThemeScattersItsGrassAfterTheFadeInAndThenReadsItsCache) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    ASSERT_NE(Inside(earth).Grass(), nullptr);
    EXPECT_TRUE(Inside(earth).Grass()->m_Areas.empty()) << "nothing scattered while the theme loads";
    EXPECT_FALSE(SceneManager()->hasEntity("Grass_sample01_01"));
    EXPECT_FALSE(std::filesystem::exists(CacheFile()));

    // One frame of 100 ms, on the scene's clock and in the event alike.
    auto frame = [&] {
        m_Milliseconds += 100;
        earth.frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    };
    // During the start's fade-in (on the wall clock), still nothing.
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            frame();
            EXPECT_TRUE(Inside(earth).Grass()->m_Areas.empty());
            return !m_Earth->FadeIn();
        },
        std::chrono::seconds(60)));

    // Then a region a frame, hidden until the last one is there.
    size_t frames = 0;
    bool grewOneAtATime = true;
    // The cache file appears when the last region is done, so it marks the end of the work; 100
    // frames is a limit for the case that it does not come.
    while (!std::filesystem::exists(CacheFile()) && frames < 100) {
        const size_t before = Inside(earth).Grass()->m_Areas.size();
        frame();
        ++frames;
        // Stays false once a single frame has added more than one area.
        grewOneAtATime = grewOneAtATime && Inside(earth).Grass()->m_Areas.size() <= before + 1;
        if (!std::filesystem::exists(CacheFile()) && !Inside(earth).Grass()->m_Areas.empty()) {
            EXPECT_FALSE(Inside(earth).Grass()->m_Visible);
        }
    }
    EXPECT_TRUE(grewOneAtATime);
    ASSERT_EQ(Inside(earth).Grass()->m_Areas.size(), 8u);
    EXPECT_TRUE(AllScattered(*Inside(earth).Grass()));
    EXPECT_TRUE(Inside(earth).Grass()->m_Visible) << "on the geographical map";
    const std::vector<std::string> cells = Cells(*Inside(earth).Grass());
    // Counts the cells looked at, so that the check of their render queue cannot pass just because
    // there were none.
    size_t made = 0;
    for (const CEarthGrassArea* area : Inside(earth).Grass()->m_Areas)
        for (const Ogre::Entity* cell : area->m_Cells)
            if (cell) {
                ++made;
                // In this theme the grass is drawn in queue 53, while the Harrowin theme uses 97.
                // The same holds after reading from the cache, further down.
                EXPECT_EQ(cell->getRenderQueueGroup(), 53) << area->m_Name;
            }
    EXPECT_GT(made, 0u);
    EXPECT_FALSE(SceneManager()->hasEntity("Grass_sample01_01"));
    EXPECT_FALSE(SceneManager()->hasEntity("Grass_surface_SAM"));
    frame();

    // Left, the grass goes; back again, it comes from the cache at once.
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(Inside(earth).Grass(), nullptr);
    earth.SetTheme("Orbisle", kGeographical);
    ASSERT_NE(Inside(earth).Grass(), nullptr);
    EXPECT_TRUE(NoneScattered(*Inside(earth).Grass()));
    EXPECT_EQ(Cells(*Inside(earth).Grass()), cells);
    EXPECT_TRUE(Inside(earth).Grass()->m_Visible);
    for (const CEarthGrassArea* area : Inside(earth).Grass()->m_Areas)
        for (const Ogre::Entity* cell : area->m_Cells)
            if (cell) {
                EXPECT_EQ(cell->getRenderQueueGroup(), 53) << area->m_Name;
            }
    frame();
}

// Leaving the start theme while its grass is being scattered stops the
// scattering: nothing is cached and the next theme has no grass.
TEST_F(ThemeHarrowinTest, LeavingTheStartThemeStopsItsScattering) {
    // Without the fade-in the scattering does not have to wait, and the loop below soon finds it
    // under way.
    CEarth& earth = Build({{"DisableFadeIn", "True"}});
    earth.SetTheme("Orbisle", kGeographical);
    // Stops at two areas. The checks after it make sure that the work has begun and is not
    // finished, so that there is something to interrupt.
    for (int i = 0; i < 100 && (!Inside(earth).Grass() || Inside(earth).Grass()->m_Areas.size() < 2); ++i) {
        m_Milliseconds += 100;
        earth.frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    }
    ASSERT_NE(Inside(earth).Grass(), nullptr);
    ASSERT_GE(Inside(earth).Grass()->m_Areas.size(), 2u);
    ASSERT_LT(Inside(earth).Grass()->m_Areas.size(), 8u);

    earth.SetTheme("Calvane", kGeographical);
    // At most six regions are left and one frame scatters at most one, so 20 frames would be
    // enough to finish and write the cache if the work had gone on.
    for (int i = 0; i < 20; ++i) {
        m_Milliseconds += 100;
        earth.frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    }
    EXPECT_EQ(Inside(earth).Grass(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(CacheFile()));
    for (const auto& [name, object] : SceneManager()->getMovableObjects("Entity"))
        EXPECT_NE(name.rfind("Grass", 0), 0u) << name;
}

}  // namespace
