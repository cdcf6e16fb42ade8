// The landmark theme on the GL render system: loading and unloading on a
// small fixture scene, the buildings' pick shapes, the fog entries, and the
// set-up of routes, fountains, pumps and turning objects on nodes made here.
#include "Project/earth/Earth.h"

#include "content/tools/GlobeBuilder.h"
#include "content/tools/PeopleBuilder.h"
#include "content/tools/PopulationBuilder.h"
#include "content/tools/ShipsBuilder.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"

#include "Engine/FrameClock.h"
#include "Engine/NodeAnimation.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/Planes.h"
#include "Project/population/ShipControl.h"
#include "platform/Random.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/ThemeFogFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreAnimation.h>
#include <OgreCamera.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;

// The map type given in each SetTheme call here, so that between loads just the theme's name
// changes.
constexpr auto kGeographical = static_cast<EarthMapType>(1);
// The scene controller with its theme tuning within reach.
using earth_tests::EarthOnTestEngine;

// Scene objects of the pick shapes and the object id each stands for.
const std::pair<const char*, int> kPickShapes[] = {
    {"HB_Tower", 4001}, {"HB_Tower_route", 4002}, {"AS_Area", 4003},
    {"HB_Hall", 4004},  {"HB_Tower (old)", 4005}, {"HB_Tower (old)_route", 4006},
    {"HB_Tower old", 4007},
};

// Order of use in a test: write extra resource files, WriteContent, which mounts them, then Build,
// then the theme or its set-up methods, with Frame to move time on. Tests either go through
// SetTheme for a whole load or skip it and call the set-up methods on nodes of their own; in the
// second case the fixture's buildings scene is not what is being counted.
class ThemeQuessaTest : public RenderTest {
protected:
    // An assertion that fails in here ends the set-up early; googletest then skips the test body
    // but still runs TearDown, which therefore has to cope with an Earth that was not built.
    void SetUp() override {
        RenderTest::SetUp();
        // The running clock is replaced by one that reads m_Milliseconds, so time stands still
        // until Frame moves it. The lambda holds this fixture's pointer, hence TearDown destroys
        // the clock before the fixture goes.
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });
        // The values file is copied from the source tree into the test's resource directory, under
        // the plain name that Build passes in the options.
        std::ifstream sample(ORBISLE_SOURCE_DIR "/content/values.txt");
        std::stringstream values;
        values << sample.rdbuf();
        WriteResource("values.txt", values.str());

        // The rows below go into a copy of the database, so the file shared by the tests keeps its
        // contents.
        const std::filesystem::path db = ResourceDir() / "objects.db";
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, db);
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        std::string rows = "INSERT INTO objectTypes (id, typeName) VALUES (41, 'LANDMARK');";
        // Raised before use, so the first shape gets scene object 5001. Each shape needs three
        // rows to be found from its name: HB_Hall, the fourth, gets object 4004, scene object 5004
        // and the link between 4004 and 5004.
        int sceneId = 5000;
        for (const auto& [name, id] : kPickShapes) {
            ++sceneId;
            rows += "INSERT INTO objects (id, typeID) VALUES (" + std::to_string(id) + ", 41);";
            rows += "INSERT INTO sceneObjects (id, objectName) VALUES (" + std::to_string(sceneId) + ", '" + name + "');";
            rows += "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (" + std::to_string(id) + ", " +
                    std::to_string(sceneId) + ");";
        }
        // One call runs the whole string statement by statement and stops at the first that fails,
        // so a clash of ids with the copied database shows up here and not later as a missing pick
        // shape.
        ASSERT_EQ(sqlite3_exec(handle, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }

    // The order matters: the Earth goes first, while the scene, the resource groups and the clock
    // it was built on still exist, and the render fixture goes last.
    void TearDown() override {
        m_Earth.reset();
        // The object database is a singleton and would carry over into the next test of the same
        // process. Deleting a null pointer does nothing, which covers a set-up that stopped early.
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // The default group is just emptied, while the theme groups below are removed whole. Those
        // are checked for first, because Ogre throws when asked to destroy a group it does not
        // know.
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        for (const char* group : {"Earth", "Quessa"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Squares under the scene root, one entity each; a name "parent/child"
    // puts the child below that parent.
    void WriteScene(const std::string& file, const std::vector<std::string>& objects) {
        WriteResource(file, scene_fixtures::SquaresScene(objects));
    }

    // The buildings' scene of the names given (of the fixture when none),
    // or else the one given whole; the ships' scene when one is given.
    void WriteContent(std::vector<std::string> buildings = {}, const std::string& buildingsScene = {},
                      const std::string& shipsScene = {}) {
        // The coarse and the fine Earth scene hold the same two objects, so node names such as
        // Continent_Africa are the same whichever of the two is loaded.
        WriteScene("earth_low.SSS", {"Continent_Africa", "Ocean01"});
        WriteScene("earth.SSS", {"Continent_Africa", "Ocean01"});
        if (!shipsScene.empty()) WriteResource("ships.SSS", shipsScene);
        if (!buildingsScene.empty()) {
            WriteResource("buildings_LOD.SSS", buildingsScene);
            buildings = {"Unused"};
        } else if (buildings.empty())
            buildings = {"Build_Tower_001_LOD0",
                         "Build_Tower_001_LOD1",
                         "Build_Las Vegas_fountain01",
                         "HB_Tower01",
                         "HB_Tower_route",
                         "HB_Tower (old)01",
                         "HB_Tower (old)_route",
                         "HB_Tower old01",
                         "HB_Hall01",
                         "AS_Area01",
                         "Route_Atlantic",
                         "Rotation_wheel01",
                         "Rotation_wheel01/Rotation_wheel01_ferriswheelcab01"};
        // Skipped when a whole scene was given, because both go to the same file name and this one
        // would overwrite it.
        if (buildingsScene.empty()) WriteScene("buildings_LOD.SSS", buildings);
        WriteScene("poles_letters.SSS", {"bb_N_letter01", "bb_S_letter01"});
        // The planes' scene and zones; the planes themselves are tested on
        // their own.
        WriteScene("planes.SSS", {"Planes_None"});
        WriteResource("PlaneZones.txt", "Z:\tWest\n-100\t0\t5\n1\nZ:\tEast\n100\t0\t5\n0\n");
        // Mounting comes after all the files are written. Tests with material files of their own
        // write them before they call this method.
        MountResources();
    }

    // Returns a reference into m_Earth, good until TearDown. The Sun's node is added after the
    // build and just when it is missing, since Ogre throws on a second scene node of the same
    // name.
    EarthOnTestEngine& Build() {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", "en"}};
        m_Earth = std::make_unique<EarthOnTestEngine>(SceneManager(), Window(), Viewport(), options);
        m_Earth->Build();
        // The planes turn their lights by the Sun, which the fixture has no
        // scene for.
        if (!SceneManager()->hasSceneNode("bb2_Sun01"))
            SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, -1e6f, 0));
        return *m_Earth;
    }

    // The clock and the frame event have to tell the same time: 100 ms on the clock and 0.1 s in
    // the event. Code that reads either one sees the same step.
    void Frame() {
        m_Milliseconds += 100;
        m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    }

    // The merged meshes' nodes are numbered on: they count as one name.
    std::vector<std::string> RootNodeNames() {
        // The names are a list and not a set, so the number of merged nodes still counts:
        // Build_EEM_3 and Build_EEM_7 become two equal entries, and a merged node left behind
        // makes the list longer.
        std::vector<std::string> names;
        for (Ogre::Node* child : SceneManager()->getRootSceneNode()->getChildren()) {
            const std::string& name = child->getName();
            // rfind with position 0 can match just at the start of the name, which makes it a test
            // for the prefix.
            names.push_back(name.rfind("Build_EEM_", 0) == 0 ? "Build_EEM_" : name);
        }
        // Sorted so that two lists compare by content, whatever order the nodes were created in.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The first object id of every Quessa pick object, in list order.
    std::vector<int> PickIds() {
        // An object without ids is listed as 0, so it still takes its place and shows up in a
        // comparison.
        std::vector<int> ids;
        for (const auto& object : Inside(*m_Earth).QuessaPickObjects())
            ids.push_back(object->ids.empty() ? 0 : *object->ids.begin());
        return ids;
    }

    // Creates the node below the parent, or below the scene root when none is given. Returns the
    // entity, or null when none was wanted; the node itself is then reached by its name. Both
    // share the one name.
    Ogre::Entity* MakeNode(const std::string& name, Ogre::SceneNode* parent = nullptr, bool entity = true) {
        Ogre::SceneNode* node = (parent ? parent : SceneManager()->getRootSceneNode())->createChildSceneNode(name);
        if (!entity) return nullptr;
        Ogre::Entity* made = CreateEntity(name, node);
        // Queue 10 marks an entity the theme has not touched: a test that still reads 10 after the
        // set-up knows that the name was passed over.
        made->setRenderQueueGroup(10);
        return made;
    }

    // The theme's resource group, as its loader makes it.
    static void QuessaGroup() {
        // SetTheme is not called in the tests that need this, so nothing else has made the group.
        // Ogre throws on a duplicate, hence the check. The false keeps the group out of the global
        // pool, so names in it do not clash with those of other groups.
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (!groups.resourceGroupExists("Quessa")) groups.createResourceGroup("Quessa", false);
    }

    // The time the frame clock reads, in milliseconds: 1000 at the start, 1100 after the first
    // Frame.
    std::uint32_t m_Milliseconds = 1000;
    // Owned here and reset in TearDown ahead of the render system. Helpers such as Frame and
    // PickIds use it unchecked, so Build has to come first.
    std::unique_ptr<EarthOnTestEngine> m_Earth;
};

// Goes into the theme and out again twice. State left behind by the first round would show in one
// of two ways: as a difference from the lists taken before any theme, or as larger counts in the
// second snapshot.
TEST_F(ThemeQuessaTest, LoadUnloadLoadRebuildsTheSameSceneAndLeavesNothingBehind) {
    WriteContent();
    CEarth& earth = Build();
    // The map object already knows one building name.
    Inside(earth).EarthMap()->AddEntity("Build_Asia");
    // An Earth that is loaded stays: a reload would bring the node back
    // unscaled.
    if (!Inside(earth).EarthLoaded()) earth.LoadEarth();
    // An unusual scale serves as a mark on the node: a node created anew by a reload would not
    // have it, so finding 7 later shows that the same node survived.
    SceneManager()->getSceneNode("Continent_Africa")->setScale(7, 7, 7);
    // Taken after the Earth is loaded and before the first theme, as the state each unload has to
    // return to.
    const std::vector<std::string> before = RootNodeNames();
    const size_t pickObjectsBefore = Inside(earth).Picker()->GetObjects().size();

    // What one load of the theme produced, kept by value so that it outlives the unload and can be
    // compared with the other load.
    struct Snapshot {
        std::vector<std::string> nodes;
        std::vector<int> pickIds;
        size_t rotationLinks, noiseLinks, routeLinks, modifiers, fogNodes, rotating;
    };
    std::vector<Snapshot> loads;
    for (int round = 0; round < 2; ++round) {
        // The check right after this is an assertion because the lines below it fetch nodes that
        // exist just with the Earth loaded.
        earth.SetTheme("Quessa", kGeographical);
        ASSERT_TRUE(Inside(earth).EarthLoaded());
        EXPECT_EQ(SceneManager()->getSceneNode("Continent_Africa")->getScale(), Ogre::Vector3(7, 7, 7));
        ASSERT_NE(Inside(earth).BuildingsLOD(), nullptr);
        ASSERT_NE(Inside(earth).Planes(), nullptr);
        ASSERT_NE(Inside(earth).ShipControl(), nullptr);
        EXPECT_NE(m_Earth->ThemeTuning(), nullptr);
        for (const char* entry : {"Default.Buildings", "Scattering.Buildings", "Default.Airplanes",
                                  "Scattering.Airplanes"})
            EXPECT_TRUE(Inside(earth).FogSettings().count(entry)) << entry;
        // In the first round the name was already there, so a count of 1 means the load did not
        // add it again. The unload removes all names starting with Build_, this one included, so
        // in the second round a count of 1 means the load itself put it there.
        EXPECT_EQ(std::count(Inside(earth).EarthMap()->m_EntityNames.begin(), Inside(earth).EarthMap()->m_EntityNames.end(),
                             "Build_Asia"),
                  1);
        // The finest level was merged into the manager's meshes.
        EXPECT_FALSE(SceneManager()->hasEntity("Build_Tower_001_LOD0"));
        // The merged entity is gone under its old name, so the merge is recognised by the prefix
        // of the nodes that took its place.
        const std::vector<std::string> nodes = RootNodeNames();
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                                [](const std::string& name) { return name.rfind("Build_EEM_", 0) == 0; }));
        // The values follow the field order of Snapshot. The six counters share one type, so two
        // of them swapped would still compile.
        loads.push_back({RootNodeNames(), PickIds(), Inside(earth).RotationSpeedLinks().size(), Inside(earth).NoiseLinks().size(),
                         Inside(earth).RouteColourLinks().size(), earth.GetNodeModifiers().size(), Inside(earth).FogNodes().size(),
                         Inside(earth).RotatingNodes().size()});

        // The fountain breathes by the application's modifier, frame by frame.
        Ogre::SceneNode* fountain = SceneManager()->getSceneNode("Build_Las Vegas_fountain01");
        // Strength, frequency and scale are all set to non-zero values before the frames run, so
        // that the noise has something to show on the x axis.
        earth.GetMainTuning().SetParameter("Noise.Fountain.Strength.x", 0.5f);
        earth.GetMainTuning().SetParameter("Noise.Fountain.Freq.x", 3.0f);
        earth.GetMainTuning().SetParameter("Noise.Fountain.Scale.x", 1.0f);
        // A set keeps each distinct scale once: four equal readings leave one entry, and a second
        // entry means that the fountain moved between frames.
        std::set<float> scales;
        for (int i = 0; i < 4; ++i) {
            Frame();
            scales.insert(fountain->getScale().x);
        }
        EXPECT_GT(scales.size(), 1u);

        // Switching to another theme is what unloads this one. The checks that follow go through
        // what the load had added, from resource group to picker objects.
        earth.SetTheme("Calvane", kGeographical);
        EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Quessa"));
        EXPECT_TRUE(earth.GetNodeModifiers().empty());
        EXPECT_TRUE(Inside(earth).QuessaPickObjects().empty());
        EXPECT_TRUE(Inside(earth).FogNodes().empty() && Inside(earth).RotatingNodes().empty() && Inside(earth).AnimationPlayers().empty());
        EXPECT_TRUE(Inside(earth).RotationSpeedLinks().empty() && Inside(earth).NoiseLinks().empty() &&
                    Inside(earth).RouteColourLinks().empty());
        EXPECT_EQ(Inside(earth).BuildingsLOD(), nullptr);
        EXPECT_EQ(Inside(earth).Planes(), nullptr);
        EXPECT_EQ(Inside(earth).ShipControl(), nullptr);
        EXPECT_EQ(m_Earth->ThemeTuning(), nullptr);
        EXPECT_TRUE(Inside(earth).PoleMarkerNames().empty());
        for (const char* entry : {"Default.Buildings", "Scattering.Buildings", "Default.Airplanes",
                                  "Scattering.Airplanes"})
            EXPECT_FALSE(Inside(earth).FogSettings().count(entry)) << entry;
        EXPECT_TRUE(std::none_of(Inside(earth).EarthMap()->m_EntityNames.begin(), Inside(earth).EarthMap()->m_EntityNames.end(),
                                 [](const std::string& name) { return name.rfind("Build_", 0) == 0; }));
        // Compared as whole lists, so both a node left over and a node of the Earth removed by
        // mistake would fail.
        EXPECT_EQ(RootNodeNames(), before);
        EXPECT_EQ(Inside(earth).Picker()->GetObjects().size(), pickObjectsBefore);
        // The routes' links are gone with their entities: a change reaches nothing.
        earth.GetMainTuning().SetParameter("Atmosphere.Lighting.RoutesShadeStrength", 0.5f);
        earth.GetMainTuning().SetParameter("Routes.Route_Atlantic.r", 0.5f);
        // Changed while the wheel's node no longer exists. The frame that follows gives a link or
        // rotation entry left behind the chance to act on it.
        earth.GetMainTuning().SetParameter("Rotation.Rotation_wheel01Speed", 0.5f);
        Frame();
    }
    // Stops the test here if a round is missing, since the lines below index both entries.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].nodes, loads[1].nodes);
    EXPECT_EQ(loads[0].pickIds, loads[1].pickIds);
    // Two links for two turning nodes in the fixture's scene: Rotation_wheel01 and the cab below
    // it. The count of rotating nodes further down is 2 for the same reason.
    EXPECT_EQ(loads[1].rotationLinks, 2u);
    EXPECT_EQ(loads[1].noiseLinks, 3u);
    EXPECT_EQ(loads[1].routeLinks, 2u);
    // One modifier for the one fountain in the fixture's scene.
    EXPECT_EQ(loads[1].modifiers, 1u);
    EXPECT_EQ(loads[1].rotating, 2u);
    // Comparing with the first load carries the numbers stated above for the second load, 2, 3 and
    // 2 links, over to the first. The fog nodes have no fixed number and just have to agree.
    for (const Snapshot& load : loads) {
        EXPECT_EQ(load.rotationLinks, loads[0].rotationLinks);
        EXPECT_EQ(load.noiseLinks, loads[0].noiseLinks);
        EXPECT_EQ(load.routeLinks, loads[0].routeLinks);
        EXPECT_EQ(load.fogNodes, loads[0].fogNodes);
    }
}

TEST_F(ThemeQuessaTest, EnteringWithTheEarthUnloadedLoadsItFirst) {
    WriteContent();
    CEarth& earth = Build();
    // Whether Build leaves the Earth loaded is not taken for granted; the assertion after this
    // makes sure the node is absent, so that finding it at the end is the work of SetTheme.
    if (Inside(earth).EarthLoaded()) earth.UnloadEarth();
    ASSERT_FALSE(SceneManager()->hasSceneNode("Continent_Africa"));
    earth.SetTheme("Quessa", kGeographical);
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_TRUE(SceneManager()->hasSceneNode("Continent_Africa"));
}

// Entering the theme, the tour starts over the buildings on which the Sun
// stands highest: they always show, where the ships show only with the object
// types on. The building is in the middle of the view, on the near side.
TEST_F(ThemeQuessaTest, EnteringTheThemeStartsTheTourOverItsSunniestBuilding) {
    // Two buildings per city keep the scene small. Both scenes are built by the content tools and
    // passed whole, in place of the fixture's squares.
    content::PopulationOptions options;
    options.buildingsPerCity = 2;
    std::string buildings, ships;
    ASSERT_TRUE(content::BuildBuildingsScene(options).SerializeToString(&buildings));
    ASSERT_TRUE(content::BuildShipsScene().SerializeToString(&ships));
    WriteContent({}, buildings, ships);
    CEarth& earth = Build();
    // The tour is the AutoView camera, so the test has no meaning unless that is the current one
    // when the theme is entered.
    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    earth.SetTheme("Quessa", kGeographical);
    ASSERT_NE(Inside(earth).ShipControl(), nullptr);
    // Without ships the building would be the sole candidate and the choice between the two would
    // not be tested.
    ASSERT_FALSE(Inside(earth).ShipControl()->m_Ships.empty()) << "ships to start over too";
    ASSERT_NE(Inside(earth).BuildingsLOD(), nullptr);

    // With no Sun object the direction falls back to the Y axis, so there is still a unit vector
    // to measure the buildings by.
    const Ogre::Vector3 sun = Inside(earth).Sun() ? Inside(earth).Sun()->GetDirection() : Ogre::Vector3::UNIT_Y;
    const Ogre::Vector3 place = Inside(earth).CurrentTheme()->StartPlace(sun);
    ASSERT_FALSE(place.isZeroLength());
    bool building = false;
    for (const auto& group : Inside(earth).BuildingsLOD()->m_Records)
        for (const EntityRecord& record : group) {
            // The start place is recognised by position alone: it has to coincide with the centre
            // of some building's world bounds, to within a thousandth of a unit.
            const Ogre::Vector3 centre = record.worldBounds.getCenter();
            building = building || centre.positionEquals(place, 1e-3f);
            // The dot product of two unit vectors is the cosine of the angle between the
            // building's direction from the globe's centre and the Sun's: 1 with the Sun overhead,
            // 0 with it on the horizon. No building may exceed the chosen one; the 1e-6 allows for
            // rounding.
            EXPECT_LE(centre.normalisedCopy().dotProduct(sun), place.normalisedCopy().dotProduct(sun) + 1e-6f);
        }
    EXPECT_TRUE(building) << "the tour starts over a building";

    Ogre::Camera* camera = m_Earth->Camera();
    ASSERT_NE(camera, nullptr);
    const Ogre::Vector3 eye = camera->getDerivedPosition();
    // Normalised because the ray below then gives its hit distance in world units, comparable with
    // the length from eye to place.
    const Ogre::Vector3 towards = (place - eye).normalisedCopy();
    EXPECT_LT(towards.angleBetween(camera->getDerivedDirection()).valueDegrees(), 15.0f) << "near the middle";
    const std::pair<bool, Ogre::Real> globe =
        Ogre::Ray(eye, towards).intersects(Ogre::Sphere(Ogre::Vector3::ZERO, 0.99f * place.length()));
    // The sphere reaches to 99 hundredths of the place's distance from the centre, so for a place
    // at 100 its radius is 99 and the building's own spot does not count as a hit. Meeting the
    // sphere before the place means that the globe stands in between.
    EXPECT_FALSE(globe.first && globe.second < (place - eye).length()) << "on the near side";
}

// The buildings of the sample content seen as the people are, in lines of a
// 1080-line picture: on the tour and fully zoomed out, a building on the
// globe's outline rises no more than a figure of the start theme does there,
// a small mark on the outline and not a tower out into space; fully zoomed in,
// every building in the middle of the view is large enough to be made out.
TEST_F(ThemeQuessaTest, EveryBuildingReadsAsOneOnTheGlobeAtEveryZoom) {
    content::PopulationOptions options;
    options.buildingsPerCity = 8;
    std::string buildings;
    ASSERT_TRUE(content::BuildBuildingsScene(options).SerializeToString(&buildings));
    WriteContent({}, buildings);
    CEarth& earth = Build();
    earth.SetTheme("Quessa", kGeographical);
    ASSERT_NE(Inside(earth).BuildingsLOD(), nullptr);

    // How far each building rises from the globe's surface (its own frame
    // stands upright on it), and its size: the larger of its height and its
    // width.
    float tallest = 0.0f, smallest = 1e9f;
    size_t count = 0;
    for (const auto& group : Inside(earth).BuildingsLOD()->m_Records)
        for (const EntityRecord& record : group) {
            const Ogre::Vector3 size = record.localBounds.getSize();
            // The top of the bounds and not their full height: the part of a building that reaches
            // below its origin, into the ground, does not add to what is seen.
            const float rise = record.localBounds.getMaximum().z;
            tallest = std::max(tallest, rise);
            // A building 2 high and 5 wide counts as 5, so a low but broad one is not taken for
            // small. The smallest of these values is what has to be readable close up.
            smallest = std::min(smallest, std::max({rise, size.x, size.y}));
            ++count;
        }
    // An empty scene would leave both extremes at their starting values and make the limits below
    // meaningless.
    ASSERT_GT(count, 20u);
    ASSERT_GT(tallest, 0.0f);

    Ogre::Camera* camera = m_Earth->Camera();
    ASSERT_NE(camera, nullptr);
    // Lines of the picture a length covers side-on at a distance.
    const auto lines = [camera](float length, float distance) {
        // Half the picture, 540 lines, covers distance times the tangent of half the vertical
        // field of view. With a field of 90 degrees the tangent is 1, so a length of 1 at distance
        // 10 covers 54 lines.
        return length * 540.0f / (distance * std::tan(camera->getFOVy().valueRadians() / 2.0f));
    };
    // Length of the line from the eye that just touches the globe, by Pythagoras: with a radius of
    // 3 and the eye 5 from the centre it is 4. The eye has to be outside the globe, or the root is
    // taken of a negative number.
    const auto toOutline = [camera] {
        const float eye = camera->getDerivedPosition().length();
        return std::sqrt(eye * eye - content::kEarthRadius * content::kEarthRadius);
    };

    // The tour.
    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    // Ten frames, one second of the tour, so the measurement is made with the tour under way.
    for (int i = 0; i < 10; ++i) Frame();
    // Checked before toOutline is first used, which needs the eye outside the globe.
    ASSERT_GT(camera->getDerivedPosition().length(), content::kEarthRadius);
    // Both heights are measured at the same distance, so this compares the building with the
    // figure; the half line is tolerance.
    EXPECT_LE(lines(tallest, toOutline()), lines(content::kFigureHeight, toOutline()) + 0.5f)
        << "the tallest building on the outline on the tour: " << tallest << " units high";

    // Leaves the tour for the orbital camera, the one that the zoom below acts on.
    earth.ToggleInteractiveMode();
    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::Orbital);
    // Sets the zoom and then runs 100 frames, ten seconds of clock time, so that the camera has
    // come to rest before its position is read. Here -1 is fully out and 1 fully in.
    const auto settle = [&](float scale) {
        earth.UpdateScaleDependentAlpha(scale);
        for (int i = 0; i < 100; ++i) Frame();
    };
    settle(-1.0f);
    EXPECT_LE(lines(tallest, toOutline()), 6.0f) << "the tallest building on the outline, fully zoomed out";

    settle(1.0f);
    // The ray through the middle of the view. Its hit distance on the globe stands in for the
    // distance to a building there, and the assertion guards against a view that misses the globe,
    // for which that distance means nothing.
    const Ogre::Ray sight(camera->getDerivedPosition(), camera->getDerivedDirection());
    const std::pair<bool, Ogre::Real> ground = sight.intersects(Ogre::Sphere(Ogre::Vector3::ZERO, content::kEarthRadius));
    ASSERT_TRUE(ground.first) << "the view looks at the globe";
    EXPECT_GE(lines(smallest, ground.second), 20.0f) << "the smallest building in the middle of the view, fully zoomed in";
}

TEST_F(ThemeQuessaTest, PickShapesComeRouteDerivedFirstThenAreasRoutesAndBuildings) {
    WriteContent();
    // The ids are those of kPickShapes. A space sorts before an underscore, so "HB_Tower
    // (old)_route" precedes "HB_Tower_route" and 4005 precedes 4001. Read as a regular expression,
    // "HB_Tower (old)" would match "HB_Tower old", so that name, 4007, shows whether the search
    // takes the brackets literally.
    CEarth& earth = Build();
    earth.SetTheme("Quessa", kGeographical);
    // Routes in name order ("HB_Tower (old)_route" sorts first): each stands
    // for its building's numbered node, found by its exact name; then the
    // areas, the routes and the remaining buildings.
    EXPECT_EQ(PickIds(), (std::vector<int>{4005, 4001, 4003, 4006, 4002, 4004, 4007}));
    // Index 1 is the shape with id 4001 in the list above. The cast gives null for an object of
    // another kind, hence the assertion before the node is asked for.
    const auto* tower = dynamic_cast<CObjectPicker::CGeomObject*>(Inside(earth).QuessaPickObjects()[1].get());
    ASSERT_NE(tower, nullptr);
    ASSERT_NE(tower->GetNode(), nullptr);
    EXPECT_EQ(tower->GetNode()->getName(), "HB_Tower01");
    // Every shape is registered with the picker once.
    for (const auto& object : Inside(earth).QuessaPickObjects())
        EXPECT_EQ(std::count(Inside(earth).Picker()->GetObjects().begin(), Inside(earth).Picker()->GetObjects().end(), object), 1);
}

// A material mode and whether the Default fog entries are the active ones in it; where they are
// not, the Scattering entries are.
struct FogModeCase {
    int mode;
    bool defaultActive;
};

// Adds the mode as a parameter to the same fixture, so each case gets its own database copy, clock
// and Earth.
class ThemeQuessaFogModeTest : public ThemeQuessaTest, public ::testing::WithParamInterface<FogModeCase> {};

TEST_P(ThemeQuessaFogModeTest, BuildingsAndPlanesStartWithTheEntriesOfTheMaterialMode) {
    WriteContent();
    CEarth& earth = Build();
    // Set before the theme, since the test is about the state in which the entries are created and
    // not about a later change of mode.
    earth.SetMaterialMode(GetParam().mode);
    earth.SetTheme("Quessa", kGeographical);
    const bool defaults = GetParam().defaultActive;
    // A missing entry makes at() throw, which fails the test instead of quietly adding an entry as
    // operator[] would.
    EXPECT_EQ(Inside(earth).FogSettings().at("Default.Buildings").active, defaults);
    EXPECT_EQ(Inside(earth).FogSettings().at("Scattering.Buildings").active, !defaults);
    EXPECT_EQ(Inside(earth).FogSettings().at("Default.Airplanes").active, defaults);
    EXPECT_EQ(Inside(earth).FogSettings().at("Scattering.Airplanes").active, !defaults);
}

// Mode 1 starts with the Default entries; modes 2 and 3 both start with the Scattering ones.
INSTANTIATE_TEST_SUITE_P(Modes, ThemeQuessaFogModeTest,
                         ::testing::Values(FogModeCase{1, true}, FogModeCase{2, false}, FogModeCase{3, false}));

TEST_F(ThemeQuessaTest, BuildingsFogReachesShadersAndPassesAndSkipsNodesWithoutEntities) {
    // Written before WriteContent, which mounts the directory.
    for (const auto& [name, text] : theme_fog::FogMaterialFiles("buildings.material", "BuildShader", "BuildFixed"))
        WriteResource(name, text);
    WriteContent();
    CEarth& earth = Build();
    MakeNode("Build_Shader01")->setMaterialName("BuildShader", OgreTest::kGroup);
    MakeNode("Build_Fixed01")->setMaterialName("BuildFixed", OgreTest::kGroup);
    // Nodes without an entity have no material to give fog to, so this one must be left out. Of
    // the three Build_ nodes made here two remain, which is the count of fog nodes expected below.
    MakeNode("Build_Empty01", nullptr, false);
    MakeNode("Rotation_Empty01", nullptr, false);
    Inside(earth).Theme<QuessaTheme>().SetupQuessaNodes();
    Inside(earth).Theme<QuessaTheme>().SetupRotatingObjects();
    ASSERT_EQ(Inside(earth).FogNodes().size(), 2u);
    // For turning, the entity does not matter: Rotation_Empty01 is a bare node and is still
    // listed.
    ASSERT_EQ(Inside(earth).RotatingNodes().size(), 1u);

    // Equal start and end: a finite scale of 0.
    const Ogre::ColourValue colour(0.2f, 0.3f, 0.4f);
    // A range of 500 - 500 = 0 is the case that a plain division by the range could not take.
    Inside(earth).Theme<QuessaTheme>().ApplyBuildingsFog({colour, 500.0f, 500.0f});
    auto pass = [](const char* material) {
        return Ogre::MaterialManager::getSingleton().getByName(material, OgreTest::kGroup)->getTechnique(0)->getPass(0);
    };
    theme_fog::ExpectLinearFog(pass("BuildShader"), pass("BuildFixed"), {colour, 500.0f, 500.0f});
}

TEST_F(ThemeQuessaTest, NodeNamesDecideQueuesFogRotationAndRoutes) {
    // Glass differs from the other two by its alpha blending, which decides the queue of a
    // building. Opaque and Shared have the same content; Shared is there for the routes, to see
    // what happens to a material that several of them use.
    WriteResource("quessa.material",
                  "material Glass { technique { pass { scene_blend alpha_blend } } }\n"
                  "material Opaque { technique { pass { } } }\n"
                  "material Shared { technique { pass { } } }\n");
    WriteContent();
    CEarth& earth = Build();
    QuessaGroup();
    TuningControl& tuning = earth.GetMainTuning();
    // The bare name without an underscore is a near miss: it stays in queue 10 and gets no fog.
    MakeNode("Build")->setMaterialName("Opaque", OgreTest::kGroup);
    MakeNode("Build_Opaque01")->setMaterialName("Opaque", OgreTest::kGroup);
    MakeNode("Build_Glass01")->setMaterialName("Glass", OgreTest::kGroup);
    MakeNode("Build_Foam01")->setMaterialName("Glass", OgreTest::kGroup);
    MakeNode("Water_Foam01")->setMaterialName("Opaque", OgreTest::kGroup);
    // A pump marker with nothing after its last underscore names no pump; the test expects no
    // animation player from it.
    MakeNode("Pump_Dummy01_", nullptr, false);
    Ogre::SceneNode* wheel = MakeNode("Rotation_wheel01")->getParentSceneNode();
    // The nodes below cover each position a Rotation_ name can have: under the scene root,
    // directly under a turning node, two levels down, and under a node that does not turn.
    MakeNode("Rotation_wheel01_ferriswheelcab01", wheel);
    MakeNode("Rotation_wheel01_hub", wheel);
    Ogre::SceneNode* cab = SceneManager()->getSceneNode("Rotation_wheel01_ferriswheelcab01");
    MakeNode("Rotation_deep", cab);
    Ogre::SceneNode* plain = MakeNode("Wheel")->getParentSceneNode();
    MakeNode("Rotation_x", plain);
    for (const char* route : {"Routes_Atlantic", "Route 7-a", "Route_A", "Route_B", "SeaRoute",
                              "Build_Bermudatriangle", "Build_Bermudatriangle2"})
        MakeNode(route)->setMaterialName("Shared", OgreTest::kGroup);

    Inside(earth).Theme<QuessaTheme>().SetupQuessaNodes();
    Inside(earth).Theme<QuessaTheme>().SetupRotatingObjects();
    Inside(earth).Theme<QuessaTheme>().SetupRoutes();

    const auto queue = [this](const char* name) { return SceneManager()->getEntity(name)->getRenderQueueGroup(); };
    const auto fogged = [&earth, this](const char* name) {
        Ogre::SceneNode* node = SceneManager()->getSceneNode(name);
        // Counted and not just looked up, because one node can be in the list twice.
        return std::count(Inside(earth).FogNodes().begin(), Inside(earth).FogNodes().end(), node);
    };
    // Queue 10 means untouched, 50 is for routes, 52 for foam, 53 for opaque and 54 for blended
    // buildings and for the wheel's parts. Foam goes by name ahead of its blended material.
    // Build_Bermudatriangle is taken up by both the building and the route set-up, hence two fog
    // entries and the routes' queue; with a 2 appended it is a building like others.
    const struct {
        const char* name;
        int queue;
        long fogged;
    } cases[] = {
        {"Build", 10, 0},          {"Build_Opaque01", 53, 1},        {"Build_Glass01", 54, 1},
        {"Build_Foam01", 52, 1},   {"Water_Foam01", 10, 0},          {"Rotation_wheel01", 54, 0},
        {"Rotation_wheel01_ferriswheelcab01", 54, 0},               {"Rotation_wheel01_hub", 54, 0},
        {"Rotation_deep", 10, 0},  {"Rotation_x", 10, 0},            {"Routes_Atlantic", 50, 1},
        {"Route 7-a", 50, 1},      {"Build_Bermudatriangle", 50, 2}, {"Build_Bermudatriangle2", 53, 1},
        {"SeaRoute", 10, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queue(c.name), c.queue) << c.name;
        EXPECT_EQ(fogged(c.name), c.fogged) << c.name;
    }
    // Foam is drawn without reading or writing depth, so its place in the picture rests on its
    // queue alone.
    Ogre::Pass* foam = SceneManager()->getEntity("Build_Foam01")->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_FALSE(foam->getDepthWriteEnabled());
    EXPECT_FALSE(foam->getDepthCheckEnabled());
    EXPECT_TRUE(Inside(earth).AnimationPlayers().empty());

    // Parents first, one level deep only; each node turns at its own speed.
    std::vector<std::string> rotating;
    // Rotation_deep, two levels down, and Rotation_x, under a node that does not turn, are
    // expected to be absent.
    for (const auto& entry : Inside(earth).RotatingNodes()) rotating.push_back(entry.node->getName());
    EXPECT_EQ(rotating, (std::vector<std::string>{"Rotation_wheel01", "Rotation_wheel01_ferriswheelcab01",
                                                  "Rotation_wheel01_hub"}));
    // The parameter is the node's name followed by Speed. The yaw expected below is 2.0 x 0.25 x
    // 0.5 = 0.25 radians, the speed times both arguments of the update.
    tuning.SetParameter("Rotation.Rotation_wheel01Speed", 2.0f);
    Inside(earth).Theme<QuessaTheme>().UpdateRotatingNodes(0.25f, 0.5f);
    EXPECT_NEAR(wheel->getOrientation().getYaw().valueRadians(), 0.25f, 1e-5f);
    // A node's orientation is relative to its parent, so the cab reads as unturned although the
    // wheel carries it round; no speed was set for it.
    EXPECT_TRUE(cab->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(0.01f)));

    // A route of any name gets its own parameters, the alpha reading 1.0.
    for (const char* channel : {"r", "g", "b"})
        EXPECT_TRUE(tuning.HasParameter(std::string("Routes.Route_7_a.") + channel)) << channel;
    // The node is called "Route 7-a": in the parameter's path the space and the hyphen have both
    // become underscores.
    EXPECT_FLOAT_EQ(tuning.GetLeaf("Routes.Route_7_a.a").m_Values.front().m_Value, 1.0f);
    // Route has to begin the name, so SeaRoute gets no parameters, and further down it is seen to
    // keep its material.
    EXPECT_FALSE(tuning.HasParameter("Routes.SeaRoute.a"));

    // Routes sharing a material each follow their own colour.
    Ogre::MaterialPtr a = SceneManager()->getEntity("Route_A")->getSubEntity(0)->getMaterial();
    Ogre::MaterialPtr b = SceneManager()->getEntity("Route_B")->getSubEntity(0)->getMaterial();
    // Both routes were given Shared. With one material between them the second colour set would
    // overwrite the first, so each must end up with its own.
    EXPECT_NE(a, b);
    EXPECT_NE(a->getName(), "Shared");
    EXPECT_EQ(a->getTechnique(0)->getName(), "Routes");
    EXPECT_EQ(SceneManager()->getEntity("SeaRoute")->getSubEntity(0)->getMaterialName(), "Shared");
    const auto passOf = [](const Ogre::MaterialPtr& material) { return material->getTechnique(0)->getPass(0); };
    // The Shared material declares no texture unit, and the colour is read back from the colour
    // blend of unit 0, so each pass gets a unit before the parameters are set.
    passOf(a)->createTextureUnitState();
    passOf(b)->createTextureUnitState();
    tuning.SetParameter("Routes.Route_A.r", 0.75f);
    tuning.SetParameter("Routes.Route_B.r", 0.25f);
    EXPECT_FLOAT_EQ(passOf(a)->getTextureUnitState(0)->getColourBlendMode().colourArg1.r, 0.75f);
    EXPECT_FLOAT_EQ(passOf(b)->getTextureUnitState(0)->getColourBlendMode().colourArg1.r, 0.25f);
}

TEST_F(ThemeQuessaTest, EachPumpPlaysItsAnimationsFromOneRandomPhase) {
    WriteContent();
    CEarth& earth = Build();
    // These bare nodes announce the pumps Oil and Gas. The parts belong to a pump by the name in
    // the middle, as in Pump_Oil_Arm01, and the animation of a part is named after it with _anim
    // added.
    MakeNode("Pump_Dummy01_Oil", nullptr, false);
    MakeNode("Pump_Dummy01_Gas", nullptr, false);
    for (const char* part : {"Pump_Oil_Arm01", "Pump_Oil_Beam01", "Pump_Gas_Arm01"}) {
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(part);
        CreateEntity(part, node);
        Ogre::Animation* animation = SceneManager()->createAnimation(std::string(part) + "_anim", 4.0f);
        Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
        // The part moves from x = 0 to x = 4 in 4 seconds, so its x position reads directly as the
        // animation's time.
        track->createNodeKeyFrame(0.0f)->setTranslate(Ogre::Vector3::ZERO);
        track->createNodeKeyFrame(4.0f)->setTranslate(Ogre::Vector3(4, 0, 0));
    }
    // An animation whose node is missing gets no player.
    SceneManager()->createAnimation("Pump_Oil_Gone01_anim", 4.0f);

    // The generator is seeded twice with the same value: once to draw the expected phases here,
    // and again so that the set-up draws the same numbers. This holds as long as the set-up draws
    // once per pump, Oil before Gas, and nothing else draws in between.
    platform::SeedRandom15(20261214);
    // Scales a draw from 0 to 32767 to a phase from 0 to 3 seconds: 0 gives 0, 32767 gives 3.
    const float oil = static_cast<float>(platform::Random15()) / 32767.0f * 3.0f;
    const float gas = static_cast<float>(platform::Random15()) / 32767.0f * 3.0f;
    platform::SeedRandom15(20261214);
    Inside(earth).Theme<QuessaTheme>().SetupQuessaNodes();

    // Four animations exist and three get a player; the one for Pump_Oil_Gone01 has no node to
    // move.
    ASSERT_EQ(Inside(earth).AnimationPlayers().size(), 3u);
    std::map<std::string, float> phases;
    for (const auto& player : Inside(earth).AnimationPlayers()) {
        EXPECT_TRUE(player->m_Playing);
        EXPECT_EQ(player->m_LoopsLeft, -1);
        EXPECT_FLOAT_EQ(player->m_EndTime, 4.0f);
        // The player's clock total right after the set-up, before a frame has run, is the phase it
        // starts from.
        phases[player->m_pNode->getName()] = player->m_Clock.GetTotal();
        EXPECT_EQ(SceneManager()->getEntity(player->m_pNode->getName())->getRenderQueueGroup(), 53);
    }
    EXPECT_FLOAT_EQ(phases["Pump_Oil_Arm01"], oil);
    // The arm and the beam of one pump share a phase, so the parts keep in step with each other.
    EXPECT_FLOAT_EQ(phases["Pump_Oil_Beam01"], oil);
    EXPECT_FLOAT_EQ(phases["Pump_Gas_Arm01"], gas);
    // With equal draws the checks above could not tell one phase per pump from one phase for all.
    EXPECT_NE(oil, gas);
    for (float phase : {oil, gas}) {
        EXPECT_GE(phase, 0.0f);
        EXPECT_LE(phase, 3.0f);
    }

    // The frame plays them on by the power manager's speed factor from there.
    Frame();
    Ogre::SceneNode* arm = SceneManager()->getSceneNode("Pump_Oil_Arm01");
    // One frame adds 0.1 s, so a phase of 2.5 puts the arm at x = 2.6. The remainder keeps the
    // expected time within the 4 seconds of the animation.
    EXPECT_NEAR(arm->getPosition().x, std::fmod(oil + 0.1f, 4.0f), 0.02f);
}

TEST_F(ThemeQuessaTest, AFixedFunctionRoutePassShowsItsTextureTimesTheTunedColourAndAlpha) {
    WriteContent();
    CEarth& earth = Build();
    // The theme's textures and materials live in its group: a light grey
    // texture, fully opaque.
    QuessaGroup();
    // No mipmaps, and one even colour throughout, so the value sampled does not depend on the size
    // or position of the quad.
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        "RouteGrey", "Quessa", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
    {
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, 4, 4);
        image.setTo(Ogre::ColourValue(0.8f, 0.8f, 0.8f, 1.0f));
        texture->loadImage(image);
    }
    // Ogre gives a new material one technique with one pass, so both can be fetched at index 0 at
    // once.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("RouteLine", "Quessa");
    Ogre::Pass* source = material->getTechnique(0)->getPass(0);
    // Lighting is off so that the scene's lights do not enter the result, and alpha blending is on
    // so that the tuned alpha shows against the background.
    source->setLightingEnabled(false);
    source->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    source->createTextureUnitState("RouteGrey");
    // A square of 40 units facing +Z, the side the camera looks from.
    Ogre::MeshManager::getSingleton().createPlane("RouteQuad", "Quessa", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0),
                                                  40, 40, 1, 1, true, 1, 1, 1, Ogre::Vector3::UNIT_Y);
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode("Route_Render");
    node->setPosition(0, 0, 50000);
    Ogre::Entity* route = SceneManager()->createEntity("Route_Render", "RouteQuad", "Quessa");
    route->setMaterialName("RouteLine", "Quessa");
    node->attachObject(route);
    // The set-up comes after the entity has its material, since it is that material the route's
    // own one starts from, and before the tuning below, which needs the route's parameters.
    Inside(earth).Theme<QuessaTheme>().SetupRoutes();
    Inside(earth).MaterialManager()->ApplyMaterialSet();

    TuningControl& tuning = earth.GetMainTuning();
    // A different value for each channel, so that swapped channels would show in the result.
    tuning.SetParameter("Routes.Route_Render.r", 1.0f);
    tuning.SetParameter("Routes.Route_Render.g", 0.5f);
    tuning.SetParameter("Routes.Route_Render.b", 0.25f);
    tuning.SetParameter("Routes.Route_Render.a", 0.5f);

    // The viewport has been in the Earth's hands since Build, so the fixture's own camera, a black
    // background and the clearing are set again for this picture.
    Viewport()->setCamera(Camera());
    Viewport()->setBackgroundColour(Ogre::ColourValue::Black);
    Viewport()->setClearEveryFrame(true);
    // The camera stands 30 units in front of the quad, between the clip distances of 1 and 100 set
    // below. What lies further than 100 units ahead, such as things around the origin, is cut off.
    Camera()->setPosition(0, 0, 50030);
    Camera()->lookAt(0, 0, 50000);
    Camera()->setNearClipDistance(1.0f);
    Camera()->setFarClipDistance(100.0f);
    const Ogre::Image frame = RenderFrame();
    const Ogre::ColourValue centre = PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    // 0.8 x colour x alpha over black.
    EXPECT_NEAR(centre.r, 0.40f, 0.03f);
    // Green is 0.8 x 0.5 x 0.5 = 0.20; red is 0.8 x 1.0 x 0.5 = 0.40 and blue 0.8 x 0.25 x 0.5 =
    // 0.10. The tolerance of 0.03 is about 8 steps of an 8-bit channel.
    EXPECT_NEAR(centre.g, 0.20f, 0.03f);
    EXPECT_NEAR(centre.b, 0.10f, 0.03f);
}

}  // namespace
