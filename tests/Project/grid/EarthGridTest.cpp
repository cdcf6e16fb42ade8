// The grid owner and its six parts: lines taken from the grid scene, the
// scene identifiers each part answers to, and the main-line switch.
#include "Project/grid/EarthGrid.h"
#include "Project/grid/GridParts.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreResourceGroupManager.h>

#include <map>
#include <set>

namespace {

using testing_support::OgreTest;

class EarthGridTest : public OgreTest {
protected:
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
    for (const Ogre::Vector3& point : idl[0]) EXPECT_NEAR(point.x, 10.0f, 1.0f + 1e-4f);
    // The terminator's ring lies on the globe's default radius.
    const auto& ring = PartNamed(grid, "Terminator")->GetLineGroups().at("Line").polylines.at(0);
    ASSERT_EQ(ring.size(), 120u);
    for (const Ogre::Vector3& point : ring) EXPECT_NEAR(point.length(), 18550.0f, 0.05f);

    // The grid scene was thrown away with its resource group.
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("EarthGridGeometry"));
}

TEST_F(EarthGridTest, PartsAnswerToTheirSceneIdentifiers) {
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
    grid.SetVisible(false, false);

    const std::pair<const char*, bool> cases[] = {
        {"HG_Prime Meridian", true}, {"HG_Equator", false}, {"HG_Terminator", true}, {"HG_IDL", true}};
    for (const auto& [name, shown] : cases) {
        Log().Clear();
        CEarthGridPart* part = grid.FindPartByHighlightName(name);
        part->SetPrimeLinesVisible(true, false);
        EXPECT_FALSE(part->IsVisible()) << name;
        EXPECT_EQ(part->IsMainVisible(), shown) << name;
        EXPECT_EQ(Log().Contains("Group not found."), !shown) << name;
    }

    // The missing group is asked for again with every zoom change; the part
    // says so once.
    Log().Clear();
    CEarthGridPart* equator = grid.FindPartByHighlightName("HG_Equator");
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
    meridians->SetVisible(true, true);
    meridians->SetPrimeLinesVisible(false, false);
    EXPECT_TRUE(meridians->IsMainVisible());
    grid.SetVisible(true, false);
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
    for (const CEarthGridPart* part : grid.GetParts())
        EXPECT_EQ(part->GetLineGroups().empty(), part->GetName() != "Terminator") << part->GetName();

    // No part joins once the grid is built.
    CEarthGridMeridians late(SceneManager(), nullptr, nullptr);
    grid.AddPart(&late);
    EXPECT_EQ(grid.GetParts().size(), 6u);
}

}  // namespace
