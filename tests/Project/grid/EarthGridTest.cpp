// The grid owner and its six parts: lines taken from the grid scene, the
// scene identifiers each part answers to, and the main-line switch.
#include "Project/grid/EarthGrid.h"
#include "Engine/FrameClock.h"
#include "Engine/LineRenderable.h"
#include "Engine/SceneLoader.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/grid/GridParts.h"
#include "Project/places/CaptionArc.h"
#include "tests/Project/grid/GridPartFixtures.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreHardwareIndexBuffer.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreRenderOperation.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreResourceGroupManager.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace {

using grid_fixtures::TestPart;
using testing_support::OgreTest;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Each test gets its own Ogre set-up, a frame clock it moves by hand and a private cache folder.
// The grid's height cache is looked for under XDG_CACHE_HOME, so redirecting that variable keeps
// tests from reading or writing one another's map or the user's.
class EarthGridTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // The frame clock stands still unless a test moves it.
        CreateFrameClock([] { return 0u; });
        GetFrameClock()->SetTime(0.0f);
    }
    void TearDown() override {
        // The clock goes before the base fixture is taken down, the reverse of the order in SetUp.
        DestroyFrameClock();
        OgreTest::TearDown();
    }
    static void SetTime(float seconds) { GetFrameClock()->SetTime(seconds); }

    // The cache folder of the test, a resource location before its files
    // exist, as at start-up.
    std::filesystem::path MountCache() {
        const std::filesystem::path folder = m_Cache.Path() / "orbisle3d";
        std::filesystem::create_directories(folder);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder.string(), "FileSystem", kGroup);
        return folder / "GridHeightMap.bin";
    }

    // Must be declared before m_CacheEnv: members are initialised in declaration order, and the
    // variable's value is taken from this folder's path. On destruction the order is reversed, so
    // the variable is dealt with while the folder still exists.
    TempDir m_Cache;
    ScopedEnv m_CacheEnv{"XDG_CACHE_HOME", m_Cache.Path().string()};

    // The globe's ocean, which gives the relief heights some ground.
    void AddOcean(float radius) { grid_fixtures::AddSphere(SceneManager(), kGroup, "Ocean01", radius, 12); }

    // Writes "grid.SSS" with one square per named object (4 points each).
    void WriteGridScene(const std::map<std::string, Ogre::Vector3>& objects) {
        ScenePack::Scene scene;
        for (const auto& [name, position] : objects)
            scene_fixtures::AddSquare(
                scene_fixtures::AddObject(scene, name, "Scene Root", {{0, scene_fixtures::Transform(position)}}),
                "");
        WriteResource("grid.SSS", scene_fixtures::Bytes(scene));
        MountResources();
    }

    // One object or more for each part that reads the scene; the terminator needs none. IDL stands
    // alone at x = 10 so that a test can tell world from local coordinates. HG_IDL must add no
    // points to the date line: with it the count would be 8 instead of 4.
    void WriteFullGridScene() {
        WriteGridScene({{"m_Prime", {0, 0, 0}},
                        {"m_Other_15", {0, 0, 0}},
                        {"p_Equator", {0, 0, 0}},
                        {"p_Parallel_n15", {0, 0, 0}},
                        {"pc_Arctic", {0, 0, 0}},
                        {"t_Cancer", {0, 0, 0}},
                        {"IDL", {10, 0, 0}},
                        {"HG_IDL", {0, 0, 0}}});
    }

    // Returns null for an unknown name, so callers that cannot be sure of the part have to check
    // before they use it.
    static const CEarthGridPart* PartNamed(const CEarthGrid& grid, const std::string& name) {
        for (const CEarthGridPart* part : grid.GetParts())
            if (part->GetName() == name) return part;
        return nullptr;
    }
};

TEST_F(EarthGridTest, EachPartTakesItsLinesFromTheGridScene) {
    WriteFullGridScene();
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    // The name passed here does not choose the scene in this test: only "grid.SSS" was written,
    // and the lines expected below come from it.
    grid.Init("ignored.SSS", &tuning, "EarthGrid.", nullptr);
    ASSERT_TRUE(grid.IsInitialised());

    // Open lines count their points; closed ones add the first point again.
    const std::map<std::string, std::map<std::string, int>> expected = {
        {"Meridians", {{"Prime", 4}, {"Other", 4}}},
        {"Parallels", {{"Equator", 5}, {"Parallel", 5}}},
        {"PolarCircles", {{"Arctic", 5}}},
        {"Tropics", {{"Cancer", 5}}},
        {"IDL", {{"Lines", 4}}},
        {"Terminator", {{"Line", 121}}},
    };
    // Comparing the counts first makes the loop complete: a part missing from the table would
    // otherwise go unnoticed, since the loop visits only the names listed there.
    ASSERT_EQ(grid.GetParts().size(), expected.size());
    for (const auto& [partName, groups] : expected) {
        SCOPED_TRACE(partName);
        const CEarthGridPart* part = PartNamed(grid, partName);
        ASSERT_NE(part, nullptr);
        std::map<std::string, int> actual;
        for (const auto& [groupName, group] : part->GetLineGroups()) actual[groupName] = group.pointCount;
        EXPECT_EQ(actual, groups);
    }

    // Points are in world space: the date line's square sits at x = 10.
    const auto& idl = PartNamed(grid, "IDL")->GetLineGroups().at("Lines").polylines;
    ASSERT_EQ(idl.size(), 1u);
    // The square reaches one unit to each side of its centre, so x runs from 9 to 11. Points left
    // in local space would lie between -1 and 1 and fail.
    for (const Ogre::Vector3& point : idl[0]) EXPECT_NEAR(point.x, 10.0f, 1.0f + 1e-4f);
    // The terminator's ring lies on the globe's default radius.
    const auto& ring = PartNamed(grid, "Terminator")->GetLineGroups().at("Line").polylines.at(0);
    // The ring stores 120 distinct points while its group counts 121, because the closing point is
    // counted but not kept in the polyline.
    ASSERT_EQ(ring.size(), 120u);
    for (const Ogre::Vector3& point : ring) EXPECT_NEAR(point.length(), 18550.0f, 0.05f);

    // The grid scene was thrown away with its resource group.
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("EarthGridGeometry"));
}

TEST_F(EarthGridTest, PartsAnswerToTheirSceneIdentifiers) {
    // Init is not called: the six parts and their identifiers are there as soon as the grid is
    // constructed. The last two rows show that the match is exact, as neither a lower-case
    // "meridian" nor a name without its "HG_" finds a part.
    CEarthGrid grid(SceneManager(), nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"HG_Prime Meridian", "Meridians"},
        {"HG_Equator", "Parallels"},
        {"HG_Arctic Circle", "PolarCircles"},
        {"HG_Antarctic Circle", "PolarCircles"},
        {"HG_Tropic of Cancer", "Tropics"},
        {"HG_Tropic of Capricorn", "Tropics"},
        {"HG_IDL", "IDL"},
        {"HG_Terminator", "Terminator"},
        {"HG_Prime meridian", nullptr},
        {"Prime", nullptr},
    };
    for (const auto& [name, partName] : cases) {
        const CEarthGridPart* part = grid.FindPartByHighlightName(name);
        if (partName)
            EXPECT_TRUE(part && part->GetName() == partName) << name;
        else
            EXPECT_EQ(part, nullptr) << name;
    }
}

TEST_F(EarthGridTest, MainLinesShowWhileThePartIsHidden) {
    // The grid scene has no equator: that part's main line cannot be found.
    WriteGridScene({{"m_Prime", {0, 0, 0}}, {"p_Parallel_n15", {0, 0, 0}}, {"IDL", {0, 0, 0}}});
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
    // Hidden without animation, so no fade is running when the main lines are switched on below.
    grid.SetVisible(false, false);

    const std::pair<const char*, bool> cases[] = {
        {"HG_Prime Meridian", true}, {"HG_Equator", false}, {"HG_Terminator", true}, {"HG_IDL", true}};
    for (const auto& [name, shown] : cases) {
        // Cleared in each round, so that a message found afterwards belongs to the part under test
        // and not to the one before it.
        Log().Clear();
        CEarthGridPart* part = grid.FindPartByHighlightName(name);
        part->SetPrimeLinesVisible(true, false);
        EXPECT_FALSE(part->IsVisible()) << name;
        EXPECT_EQ(part->IsMainVisible(), shown) << name;
        // The message and the visible main line exclude each other: it must appear for the
        // equator, which the scene lacks, and for no other row.
        EXPECT_EQ(Log().Contains("Group not found."), !shown) << name;
    }

    // The missing group is asked for again with every zoom change; the part
    // says so once.
    Log().Clear();
    CEarthGridPart* equator = grid.FindPartByHighlightName("HG_Equator");
    // The calls alternate between an animated show for i = 0, 2, 4 and an immediate hide for i =
    // 1, 3. Neither direction may report the missing group again.
    for (int i = 0; i < 5; ++i) equator->SetPrimeLinesVisible(i % 2 == 0, i % 2 == 0);
    EXPECT_EQ(Log().Count("Group not found."), 0) << "already reported above";

    // Parts without a main line ignore the switch silently.
    Log().Clear();
    CEarthGridPart* circles = grid.FindPartByHighlightName("HG_Arctic Circle");
    circles->SetPrimeLinesVisible(true, false);
    EXPECT_FALSE(circles->IsMainVisible());
    EXPECT_FALSE(Log().Contains("Group not found."));

    // Hiding the main line gives way to a running fade-in of the whole part;
    // an animated hide of the part completes only when its fade ends.
    CEarthGridPart* meridians = grid.FindPartByHighlightName("HG_Prime Meridian");
    // The clock stands at 0 and nothing calls Update, so this fade-in stays unfinished. The
    // request to hide the main line therefore arrives in the middle of it and has no effect.
    meridians->SetVisible(true, true);
    meridians->SetPrimeLinesVisible(false, false);
    EXPECT_TRUE(meridians->IsMainVisible());
    grid.SetVisible(true, false);
    // The grid's own flag changes at once, while its parts stay visible until their fades end.
    // With the clock at rest the fade cannot end, hence a visible part in a hidden grid.
    grid.SetVisible(false, true);
    EXPECT_TRUE(meridians->IsVisible());
    EXPECT_FALSE(grid.IsVisible());
}

TEST_F(EarthGridTest, AMissingGridSceneIsLoggedAndTheBuildGoesOn) {
    MountResources();
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);

    EXPECT_TRUE(Log().Contains("CEarthGrid::Init"));
    EXPECT_TRUE(grid.IsInitialised());
    // Every part but the terminator, whose ring is its own, has no lines.
    EXPECT_EQ(Log().Count("No line groups defined."), 5);
    // Both sides are booleans: the groups must be empty for every part except the terminator, and
    // must not be empty for that one.
    for (const CEarthGridPart* part : grid.GetParts())
        EXPECT_EQ(part->GetLineGroups().empty(), part->GetName() != "Terminator") << part->GetName();

    // No part joins once the grid is built.
    CEarthGridMeridians late(SceneManager(), nullptr, nullptr);
    // The late part lives on the stack and is destroyed before the grid, so a grid that kept the
    // pointer would be left with a dangling one. The call has to leave the six parts as they are.
    grid.AddPart(&late);
    EXPECT_EQ(grid.GetParts().size(), 6u);
}

TEST_F(EarthGridTest, EntitiesGroupByTheirFirstCapture) {
    WriteGridScene({{"line", {0, 0, 0}}, {"x_line", {0, 0, 0}}, {"IDL", {0, 0, 0}}, {"lines", {0, 0, 0}}});
    // The lines are read from a separate scene manager, while the part is made for the fixture's
    // own one. This scene is destroyed by hand at the end, after the last pattern has been tried.
    Ogre::SceneManager* gridScene = Root().createSceneManager();
    gridScene->getRootSceneNode()->createChildSceneNode("App");
    CSceneLoader loader;
    loader.Load("grid.SSS", gridScene);

    // The pattern has to match the whole name. With "(x_)?line" the object "line" gives the empty
    // group and "x_line" gives "x_", each with 4 corners plus the closing point. Were "lines"
    // accepted as well, the empty group would hold 10 points instead of 5. A pattern without a
    // capture puts its lines into "Lines", and one that matches nothing creates no group.
    const struct {
        const char* pattern;
        std::map<std::string, int> groups;
    } cases[] = {
        {"IDL", {{"Lines", 5}}},                // no capture
        {"(x_)?line", {{"", 5}, {"x_", 5}}},   // a capture that took no part
        {"nothing", {}},
    };
    for (const auto& each : cases) {
        TestPart part(SceneManager(), nullptr, "Test", each.pattern);
        part.CreateLineEntities(gridScene);
        std::map<std::string, int> actual;
        for (const auto& [name, group] : part.GetLineGroups()) actual[name] = group.pointCount;
        EXPECT_EQ(actual, each.groups) << each.pattern;
    }
    Root().destroySceneManager(gridScene);
}

TEST_F(EarthGridTest, LineBuffersHoldFourVerticesAPointAndTooLargeGroupsAreRefused) {
    TuningControl tuning;
    TestPart part(SceneManager(), nullptr, "Test", "");
    // Open lines add no closing point. A closed line of exactly kMaxGroupPoints points would count
    // one more and go over the limit.
    part.SetOpenLines(true);
    // Ten points in one place have no direction between them, and must still give a renderable.
    part.AddPolyline("Small", std::vector<Ogre::Vector3>(10, Ogre::Vector3::ZERO));
    std::vector<Ogre::Vector3> largest(CEarthGridPart::kMaxGroupPoints);
    std::vector<Ogre::Vector3> tooLarge(CEarthGridPart::kMaxGroupPoints + 1);
    for (size_t i = 0; i < tooLarge.size(); ++i) tooLarge[i] = Ogre::Vector3(static_cast<float>(i), 0, 0);
    // Takes all points but the last, so the two groups differ by a single point and lie on either
    // side of the limit.
    largest.assign(tooLarge.begin(), tooLarge.end() - 1);
    part.AddPolyline("Largest", largest);
    part.AddPolyline("TooLarge", tooLarge);
    part.ReadTuning(&tuning, "EarthGrid.");
    Log().Clear();
    part.FillLineBuffers();

    const auto& groups = part.GetLineGroups();
    ASSERT_NE(groups.at("Small").renderable, nullptr);
    ASSERT_NE(groups.at("Largest").renderable, nullptr);
    EXPECT_EQ(groups.at("TooLarge").renderable, nullptr);
    EXPECT_EQ(Log().Count("more than 16384"), 1);
    // The largest group fills its 16-bit indices exactly.
    Ogre::RenderOperation op;
    groups.at("Largest").renderable->getRenderOperation(op);
    // Four vertices for each of 16384 points make 65536, numbered 0 to 65535, which is the whole
    // range of a 16-bit index. One more point would need indices that do not fit, so the limit
    // cannot be raised without wider indices.
    EXPECT_EQ(op.vertexData->vertexCount, 4u * 16384u);
    EXPECT_EQ(op.indexData->indexBuffer->getNumIndexes(), 4u * 16384u + 1002u);
    // The vertices are split over two streams, 48 bytes in the first and 8 in the second. Changing
    // the layout of either means changing the code that fills it as well.
    EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(0), 48u);
    EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(1), 8u);
    EXPECT_TRUE(SceneManager()->hasMovableObject(groups.at("Small").renderable->getName(),
                                                 groups.at("Small").renderable->getMovableType()));
}

TEST_F(EarthGridTest, LineAlphaFallsWithTheZoomForTenStepsAtMost) {
    TuningControl tuning;
    // Asking for a key with a default before the part reads its tuning leaves that value in place,
    // so "Other" works with 0.8 and 0.05. Nothing is set for "Prime", which shows the defaults of
    // 1.0 and 0.15.
    tuning.GetParameter("EarthGrid.Test.Other.MaxAlpha", 0.8f);
    tuning.GetParameter("EarthGrid.Test.Other.AlphaDecrement", 0.05f);
    TestPart part(SceneManager(), nullptr, "Test", "", "Prime");
    part.AddPolyline("Prime", {{0, 0, 0}, {1, 0, 0}});
    part.AddPolyline("Other", {{0, 0, 0}, {1, 0, 0}});
    part.ReadTuning(&tuning, "EarthGrid.");
    part.FillLineBuffers();

    // The zoom counts from 1, and the steps are held between 0 and 10. Zoom 3 is two steps, 0.8 -
    // 2 * 0.05 = 0.7; zoom 11 is ten steps, 0.8 - 10 * 0.05 = 0.3, and 12 or 50 give the same.
    // Below 1 the full alpha stays.
    const std::pair<float, float> cases[] = {{-3.0f, 0.8f}, {0.5f, 0.8f}, {1.0f, 0.8f}, {3.0f, 0.7f},
                                             {11.0f, 0.3f}, {12.0f, 0.3f}, {50.0f, 0.3f}};
    for (const auto& [zoom, alpha] : cases) {
        part.SetAlpha(zoom);
        EXPECT_NEAR(part.GetLineGroups().at("Other").alpha, alpha, 1e-5f) << zoom;
        // Only the number of steps is limited, not the result: at zoom 3 the main line has 1.0 - 2
        // * 0.15 = 0.7, and from zoom 11 on it has 1.0 - 10 * 0.15 = -0.5.
        EXPECT_NEAR(part.GetLineGroups().at("Prime").alpha, 1.0f - 0.15f * std::clamp(zoom - 1.0f, 0.0f, 10.0f), 1e-5f)
            << zoom;
    }
}

TEST_F(EarthGridTest, AnAnimatedHideKeepsTheLinesToTheEndOfTheFadeThenOnlyAShownMainLine) {
    TuningControl tuning;
    TestPart part(SceneManager(), nullptr, "Test", "", "Prime");
    part.AddPolyline("Prime", {{0, 0, 0}, {1, 0, 0}});
    part.AddPolyline("Other", {{0, 0, 0}, {1, 0, 0}});
    part.ReadTuning(&tuning, "EarthGrid.");
    part.FillLineBuffers();
    // Switches the main line on in its own right, which is what keeps it on screen after the part
    // has faded out.
    part.SetPrimeLinesVisible(true, false);
    const auto& groups = part.GetLineGroups();
    // The renderables exist only after FillLineBuffers, so these pointers cannot be taken any
    // earlier.
    CLineRenderable* prime = groups.at("Prime").renderable;
    CLineRenderable* other = groups.at("Other").renderable;

    SetTime(1.0f);
    part.SetVisible(false, true);
    SetTime(1.15f);
    part.Update(nullptr);
    EXPECT_TRUE(part.IsVisible());
    EXPECT_TRUE(other->isVisible());
    // The fade started at 1.0 s, and 0.15 s later half of the alpha is left, so the whole fade
    // takes 0.3 s. At 1.31 s it is over.
    EXPECT_NEAR(part.GetPartAlpha(), 0.5f, 1e-3f);
    EXPECT_NEAR(groups.at("Other").alpha, 0.5f, 1e-3f);
    EXPECT_NEAR(groups.at("Prime").alpha, 1.0f, 1e-3f) << "the shown main line keeps its own alpha";

    SetTime(1.31f);
    part.Update(nullptr);
    EXPECT_FALSE(part.IsVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_TRUE(prime->isVisible());
    // A fade start of -1 means that no fade is running, so the finished hide has to reset it.
    EXPECT_EQ(part.GetFadeStart(), -1.0f);

    // The main line fades out on its own; the part was hidden already.
    part.SetPrimeLinesVisible(false, true);
    // This fade began at 1.31 s, where the clock was left, and 0.39 s is longer than it lasts.
    SetTime(1.7f);
    part.Update(nullptr);
    EXPECT_FALSE(part.IsMainVisible());
    EXPECT_FALSE(prime->isVisible());
    EXPECT_NEAR(groups.at("Prime").alpha, 0.0f, 1e-6f);

    // Shown at once again: full alpha, every line.
    part.SetVisible(true, false);
    // Showing the whole part brings the main line back as well, although its own switch was turned
    // off just before.
    EXPECT_TRUE(prime->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_NEAR(groups.at("Other").alpha, 1.0f, 1e-6f);
}

TEST_F(EarthGridTest, AnEmptyLinePatternSaysSoOnceAndTheRestGoesOn) {
    TuningControl tuning;
    TestPart part(SceneManager(), nullptr, "Test", "");
    Log().Clear();
    // From here the part goes through its whole sequence with no lines at all: collecting, tuning,
    // buffers, captions, alpha and update. Each step has to cope with an empty set of groups, and
    // only one of them may report it.
    part.CreateLineEntities(SceneManager());
    part.ReadTuning(&tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.EnsureCaptions();
    part.SetAlpha(2.0f);
    part.Update(nullptr);
    EXPECT_EQ(Log().Count("No line groups defined."), 1);
    EXPECT_TRUE(Log().Contains("CEarthGridPart::CreateMaterial"));
    EXPECT_EQ(part.buildCount, 1);
}

TEST_F(EarthGridTest, TheHeightCacheIsWrittenOnceAndReadByTheNextStart) {
    const std::filesystem::path file = MountCache();
    WriteFullGridScene();
    AddOcean(18600.0f);
    TuningControl tuning;
    {
        // The inner scope destroys the first grid before the file is altered, so the second grid
        // starts with nothing but the cache to go by.
        CEarthGrid grid(SceneManager(), nullptr);
        grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
        ASSERT_TRUE(std::filesystem::exists(file));
        // A header of 24 bytes, then one 4-byte float for each cell of one degree: 24 + 360 * 180
        // * 4 = 259224.
        EXPECT_EQ(std::filesystem::file_size(file), 259224u);
        // The continent meshes are gathered only when heights are computed. A full list here and
        // an empty one after the second start tell computing from reading.
        EXPECT_EQ(grid.GetHeightMap().GetContinentMeshes().size(), GridHeightMap::ContinentNames().size())
            << "computed";
    }
    // A mark in the cached values shows that the second start read them.
    std::string bytes = testing_support::ReadFile(file);
    const float mark = 18777.0f;
    // Offset 24 is the first height after the header. The mark lies a little above the globe's
    // radius of 18550, so the file is still accepted as plausible relief.
    std::memcpy(&bytes[24], &mark, 4);
    testing_support::WriteFile(file, bytes);
    TuningControl again;
    CEarthGrid grid(SceneManager(), nullptr);
    Log().Clear();
    grid.Init("grid.SSS", &again, "EarthGrid.", nullptr);
    EXPECT_TRUE(grid.GetHeightMap().GetContinentMeshes().empty()) << "read, not computed";
    EXPECT_EQ(grid.GetHeightMap().GetValues().at(0), mark);
    EXPECT_FALSE(Log().Contains("refused"));
}

TEST_F(EarthGridTest, ARefusedHeightCacheIsRebuiltAndReplacedWhole) {
    const std::filesystem::path file = MountCache();
    MountResources();
    // Builds the 24 bytes that precede the heights: two 64-bit counts, the cell size in degrees as
    // a float at offset 16, and four bytes left at zero.
    const auto header = [](std::uint64_t columns, std::uint64_t rows, float cell) {
        std::string bytes(24, '\0');
        std::memcpy(&bytes[0], &columns, 8);
        std::memcpy(&bytes[8], &rows, 8);
        std::memcpy(&bytes[16], &cell, 4);
        return bytes;
    };
    const std::string values(4 * 360 * 180, '\0');
    std::string negative = header(360, 180, 1.0f) + values;
    const float minusOne = -1.0f;
    // 400 bytes past the header is the height with index 100; the other heights stay 0, so this
    // single value is what the case is about.
    std::memcpy(&negative[24 + 400], &minusOne, 4);
    // Every height the largest float: whole and finite, but no relief.
    std::string allMax = header(360, 180, 1.0f);
    const float largest = std::numeric_limits<float>::max();
    for (int i = 0; i < 360 * 180; ++i) allMax.append(reinterpret_cast<const char*>(&largest), 4);
    // A height of a tenth of the globe's radius, under the sea floor.
    std::string sunk = header(360, 180, 1.0f) + values;
    const float deep = 1855.0f;
    std::memcpy(&sunk[24 + 800], &deep, 4);
    // Each row breaks one rule of the format. For the huge counts, columns times rows wraps round
    // to 1 in 64 bits, so the product alone would look harmless. With a cell of one degree there
    // must be 180 rows, which is why 181 does not fit.
    const struct {
        std::string bytes;
        const char* what;
    } cases[] = {
        {header(360, 180, 1.0f).substr(0, 20), "short"},
        {header(360, 180, 1.0f) + values + "1234", "long"},
        {header(360, 180, 0.0f) + values, "cell 0"},
        {header(360, 180, std::numeric_limits<float>::quiet_NaN()) + values, "cell NaN"},
        {header(~0ull, ~0ull, 1.0f) + values, "huge counts"},
        {header(360, 181, 1.0f) + values, "counts not matching the cell"},
        {negative, "a negative value"},
        {allMax, "every height the largest float"},
        {sunk, "a height far inside the globe"},
    };
    // The globe has to be there before the first Init, because a map measured without ground would
    // not be written in place of the refused one.
    AddOcean(18600.0f);
    for (const auto& each : cases) {
        // The round before left a rebuilt, valid map here, which must not stand in for the next
        // damaged one.
        std::filesystem::remove(file);
        testing_support::WriteFile(file, each.bytes);
        TuningControl tuning;
        CEarthGrid grid(SceneManager(), nullptr);
        Log().Clear();
        grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
        EXPECT_TRUE(Log().Contains("GridHeightMap.bin refused")) << each.what;
        EXPECT_EQ(grid.GetHeightMap().GetValues().size(), 360u * 180u) << each.what;
        EXPECT_EQ(std::filesystem::file_size(file), 259224u) << each.what;
        // Nothing half-written stays beside it.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
        // The only entry allowed in the folder is the map itself, so a temporary file left over
        // from replacing it would make the count 2.
        EXPECT_EQ(files, 1u) << each.what;
    }
}

TEST_F(EarthGridTest, AHeightCacheThatIsNoRegularFileOrTooLargeIsRebuiltWithoutWaitingOrReadingIt) {
    const std::filesystem::path file = MountCache();
    MountResources();
    AddOcean(18600.0f);
    // Three files that a plain read would not get through: opening a FIFO for reading waits until
    // someone writes, /dev/zero has no end, and the sparse file reports 16 GiB while taking up
    // next to no disk space.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"16 GiB of sparse file", [&] {
             testing_support::WriteFile(file, "");
             // The ull suffix is needed: 16 << 30 does not fit a 32-bit int.
             std::filesystem::resize_file(file, 16ull << 30);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // Removes the link itself and not what it points to, so the round with /dev/zero leaves
        // the device alone.
        std::filesystem::remove(file);
        each.make();
        TuningControl tuning;
        CEarthGrid grid(SceneManager(), nullptr);
        Log().Clear();
        grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
        EXPECT_TRUE(Log().Contains("GridHeightMap.bin refused")) << testing::PrintToString(Log().Lines());
        EXPECT_TRUE(grid.GetHeightMap().HasGround());
        // Replaced by a map the next start reads.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        // file_size follows links, so it could not tell a replaced link from a kept one; the check
        // with symlink_status above does that.
        EXPECT_EQ(std::filesystem::file_size(file), 259224u);
        GridHeightMap next;
        next.SetEarthRadius(18550.0f);
        EXPECT_TRUE(next.Read(GridHeightMap::kFileName));
    }
}

TEST_F(EarthGridTest, HeightsMeasuredBeforeTheGlobeAreMeasuredAgainOnceItIsThere) {
    // A cache written by a start that measured before the globe was loaded.
    const std::filesystem::path file = MountCache();
    MountResources();
    GridHeightMap zeros;
    // Without a scene there is nothing to measure against, so the result has the right size and
    // format but holds no ground.
    zeros.Compute(1.0f, nullptr);
    testing_support::WriteFile(file, zeros.Serialise());

    TuningControl tuning;
    tuning.SetParameter("EarthRadius", 18550.0f);
    CEarthGrid grid(SceneManager(), nullptr);
    Log().Clear();
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
    EXPECT_TRUE(Log().Contains("GridHeightMap.bin holds no ground"));
    // The file is well formed, so it is not refused. As this start cannot measure anything better
    // either, its bytes must stay exactly as they were.
    EXPECT_EQ(testing_support::ReadFile(file), zeros.Serialise()) << "nothing better to keep yet";
    EXPECT_FALSE(grid.RefreshHeights()) << "still no globe";

    // The captions lie on the globe's radius until the relief is known.
    const auto captionRadius = [&](CStaticText3D* text) {
        // The globe's centre is the origin, so the length of a caption's first path point is its
        // distance from the centre.
        return text->GetEntries().front().path.GetPoints().front().position.length();
    };
    const CEarthGridPart* meridians = grid.FindPartByHighlightName("HG_Prime Meridian");
    // The lambda calls front() on the entries, which is undefined for an empty list, so both texts
    // are checked first.
    ASSERT_FALSE(grid.GetSharedText()->GetEntries().empty());
    ASSERT_FALSE(meridians->GetOwnText()->GetEntries().empty());
    EXPECT_NEAR(captionRadius(grid.GetSharedText()), 18550.0f, 1.0f);
    EXPECT_NEAR(captionRadius(meridians->GetOwnText()), 18550.0f, 1.0f);
    const size_t sharedCount = grid.GetSharedText()->GetEntries().size();
    const size_t captionCount = meridians->GetCaptions().size();

    // The globe arrives: measured, kept, and every caption laid out again.
    AddOcean(19000.0f);
    // The ocean has to be in the scene before this call. It returns true only when heights with
    // ground replace the empty ones, hence false before the globe came and false again after this
    // success.
    EXPECT_TRUE(grid.RefreshHeights());
    EXPECT_TRUE(grid.GetHeightMap().HasGround());
    EXPECT_EQ(grid.GetSharedText()->GetEntries().size(), sharedCount) << "not doubled";
    EXPECT_EQ(meridians->GetCaptions().size(), captionCount);
    // Batch 0 shows that the text was emptied before the new layout. Captions merely appended to
    // the old ones would get later handles.
    EXPECT_EQ(meridians->GetCaptions().front().handle.batch, 0) << "handles start afresh";
    // The tolerance accepts 18850 to 19150, so captions left on the old radius of 18550 fail.
    EXPECT_NEAR(captionRadius(grid.GetSharedText()), 19000.0f, 150.0f);
    EXPECT_NEAR(captionRadius(meridians->GetOwnText()), 19000.0f, 150.0f);
    EXPECT_GT(captionRadius(grid.GetSharedText()), 18700.0f);
    EXPECT_FALSE(grid.RefreshHeights()) << "once only";

    // The next start reads the heights with ground and keeps them.
    TuningControl again;
    CEarthGrid next(SceneManager(), nullptr);
    Log().Clear();
    next.Init("grid.SSS", &again, "EarthGrid.", nullptr);
    EXPECT_FALSE(Log().Contains("holds no ground"));
    EXPECT_TRUE(next.GetHeightMap().GetContinentMeshes().empty()) << "read, not computed";
    EXPECT_TRUE(next.GetHeightMap().HasGround());
}

TEST_F(EarthGridTest, AFailedCacheWriteIsLoggedAndTheGridStillBuilds) {
    // The cache folder's place is taken by a file.
    testing_support::WriteFile(m_Cache.Path() / "orbisle3d", "not a folder");
    MountResources();
    AddOcean(18600.0f);
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    Log().Clear();
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
    // The message has to appear exactly once. Init then goes on with the heights it holds in
    // memory, so a cache that cannot be written costs a new computation at the next start and
    // nothing else.
    EXPECT_EQ(Log().Count("Cache folder " + (m_Cache.Path() / "orbisle3d").string() + " refused: it is not a folder"), 1);
    EXPECT_TRUE(grid.IsInitialised());
    EXPECT_EQ(grid.GetHeightMap().GetValues().size(), 360u * 180u);
}

TEST_F(EarthGridTest, TheSharedCaptionsFollowTheGridAtOnceAndTheOwnOnesTheCaptionSwitch) {
    MountResources();
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    // The grid takes over the part, which is why nothing here deletes it. It has to be added
    // before Init, since a grid that is already built accepts no more parts.
    auto* part = new TestPart(SceneManager(), grid.GetSharedText(), "Test", "", "");
    grid.AddPart(part);
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
    part->AddPolyline("Lines", {{0, 0, 0}, {1, 0, 0}});
    // The line is added after Init, so its buffer must be filled by hand; without this call the
    // renderable below would be null.
    part->FillLineBuffers();
    CStaticText3D* shared = grid.GetSharedText();
    CStaticText3D* own = part->GetOwnText();
    CLineRenderable* lines = part->GetLineGroups().at("Lines").renderable;
    ASSERT_NE(lines, nullptr);

    SetTime(2.0f);
    grid.SetVisible(false, true);
    EXPECT_FALSE(shared->visible) << "the shared captions go at once";
    EXPECT_TRUE(own->visible) << "the own captions fade with the part";
    EXPECT_TRUE(part->IsVisible());
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(grid.IsChanging());
    SetTime(2.4f);
    // All parts are updated, not only the test's own, because the grid counts as changing while
    // any part is still fading. 0.4 s have passed, more than the 0.3 s of a fade.
    for (CEarthGridPart* each : grid.GetParts()) each->Update(nullptr);
    EXPECT_FALSE(part->IsVisible());
    EXPECT_FALSE(lines->isVisible());
    EXPECT_FALSE(own->visible);
    EXPECT_FALSE(grid.IsChanging());

    grid.SetVisible(true, false);
    EXPECT_TRUE(shared->visible);
    EXPECT_TRUE(own->visible);
    // This switch reaches only the parts' own captions. The shared ones depend on the visibility
    // of the grid, so they stay.
    grid.SetCaptionsVisible(false);
    EXPECT_FALSE(own->visible);
    EXPECT_TRUE(shared->visible);
    grid.SetCaptionsVisible(true);
    EXPECT_TRUE(own->visible);
}

TEST_F(EarthGridTest, TheCaptionScaleFollowsTheZoomWithinZeroAndOne) {
    MountResources();
    TuningControl tuning;
    CEarthGrid grid(SceneManager(), nullptr);
    grid.Init("grid.SSS", &tuning, "EarthGrid.", nullptr);
    // The order of the rows matters, since each zoom is compared with the scale in use. From 0.5
    // to 0.515 the change of 0.015 is too small and the scale stays 0.5; 0.53 is 0.03 away and is
    // taken. Values outside 0 to 1 are cut off, so 3 gives 1 and -2 gives 0.
    const struct {
        float zoom, scale;
    } cases[] = {{3.0f, 1.0f}, {0.5f, 0.5f}, {0.515f, 0.5f}, {0.53f, 0.53f}, {-2.0f, 0.0f}, {1.5f, 1.0f}};
    for (const auto& each : cases) {
        grid.SetAlpha(each.zoom);
        EXPECT_FLOAT_EQ(grid.GetSharedText()->scale, each.scale) << each.zoom;
        for (const CEarthGridPart* part : grid.GetParts()) {
            EXPECT_FLOAT_EQ(part->GetOwnText()->scale, each.scale) << each.zoom;
            // The parts keep the zoom as it was given, neither limited nor held back for small
            // changes: 0.515 and -2 arrive unaltered.
            EXPECT_FLOAT_EQ(part->GetZoomFactor(), each.zoom);
        }
    }
}

TEST_F(EarthGridTest, ALineObjectAsksItsPartAndNeverHitsWhileThePartIsHidden) {
    TestPart part(SceneManager(), nullptr, "Test", "", "Lines");
    part.AddPolyline("Lines", {{0, 0, 0}, {1, 0, 0}});
    // Without a database the line links nothing.
    CGridPickerLink link(nullptr);
    part.CreatePickObjects(&link);
    ASSERT_EQ(part.GetPickObjects().size(), 1u);
    auto* line = dynamic_cast<CEarthGridGeomObject*>(part.GetPickObjects()[0].get());
    ASSERT_NE(line, nullptr);
    // Without a link the object keeps the identifier -1, so that is the one the part recognises as
    // its own.
    EXPECT_TRUE(part.OwnsPickObject(-1));
    EXPECT_FALSE(part.OwnsPickObject(0));
    EXPECT_EQ(line->GetPosition(), Ogre::Vector3::ZERO);
    EXPECT_EQ(line->GetName(), "HG_Test");

    const Ogre::Ray ray({0, 0, 10}, {0, 0, -1});
    auto hit = line->Intersect(ray, 0, 0);
    EXPECT_TRUE(hit.hit);
    // The line lies at z = 0 but the hit is at z = 5, so the point comes from the part's answer
    // and not from the line's geometry.
    EXPECT_EQ(hit.point, Ogre::Vector3(0, 0, 5));
    part.SetVisible(false, false);
    EXPECT_FALSE(line->Intersect(ray, 0, 0).hit);
    // "Lines" is this part's main line, so switching it on is enough to make the object pickable
    // again while the part itself stays hidden.
    part.SetPrimeLinesVisible(true, false);
    EXPECT_TRUE(line->Intersect(ray, 0, 0).hit) << "the main line alone is shown";

    // The part owns its pick objects, so the line pointer is dangling after this call and must not
    // be used again.
    part.RemovePickObjects(&link);
    EXPECT_TRUE(part.GetPickObjects().empty());
}

TEST(GridCaptionArcTest, TheArcRunsThroughFivePointsAlongTheLatitude) {
    // Four quarter steps of the equator of a sphere of radius 100: the
    // spline through the five points is a little longer than the chords.
    const float equator = 0.0f, sixty = 60.0f;
    // The chord of a 10 degree step is 2 * 100 * sin(5 degrees), about 17.43, so four steps on the
    // equator measure about 69.7. At latitude 60 the circle's radius is halved, cos 60 = 0.5,
    // which leaves two chords, about 34.9. A step of 0 gives exactly 0.
    const float chord = 2.0f * 100.0f * std::sin(Ogre::Math::DegreesToRadians(5.0f));
    EXPECT_NEAR(MeasureCaptionArc(10.0f, 100.0f, equator), 4.0f * chord, 0.05f);
    EXPECT_NEAR(MeasureCaptionArc(10.0f, 100.0f, sixty), 2.0f * chord, 0.05f) << "half the circle's radius at 60";
    EXPECT_EQ(MeasureCaptionArc(0.0f, 100.0f, equator), 0.0f);
}

}  // namespace
