// Earth loading and theme switching on the GL render system: a small fixture
// globe, people and pole letters, theme tuning files over a base file.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "Engine/NodeAnimation.h"
#include "Engine/SceneLoader.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Currents.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/atmosphere/Water.h"
#include "Project/earth/Fader.h"
#include "tests/support/SceneFixtures.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PeopleBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "Project/camera/EarthCameraManager.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/ThemeFogFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <sqlite3.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using testing_support::RenderTest;

// The fixture uses the map types as bare numbers. In the English cases at the end of the Crimea
// table, 1 shows the regular Crimea node and 2 the grey one.
constexpr auto kGeographical = static_cast<EarthMapType>(1);
constexpr auto kPolitical = static_cast<EarthMapType>(2);

using TestEarth = earth_tests::EarthOnTestEngine;

// A test writes its extra resource files first, then calls WriteContent, which ends by mounting
// them, then Build, and only then switches themes or runs frames. The Earth, the clock's time and
// the resource directory are shared through the fixture, so the order of these calls matters.
class EarthThemesTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The base fixture's clock gives way to one that reads m_Milliseconds, so time moves only
        // when a test moves it. The lambda holds this, which is why TearDown destroys the clock
        // before the fixture goes.
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });

        std::ifstream sample(ORBISLE_SOURCE_DIR "/content/values.txt");
        std::stringstream values;
        // Two leaves of known value are appended to the sample tuning: Theme.Value at 1 with the
        // range 0 to 10, and the boolean Theme.Flag at 0. The leading newline keeps the first of
        // them on its own line if the sample does not end with one.
        values << sample.rdbuf() << "\nTheme.Value 1 1 <0, 10>\nTheme.Flag 0 (bool)\n";
        WriteResource("values.txt", values.str());
        // The theme changes one value of the base file and a flag beyond
        // the flag's range.
        WriteResource("Orbisle.txt", "Theme.Value 5\nTheme.Flag 3\n");
        // Tests insert rows of their own, so they work on a copy and leave the shared database
        // file as it is.
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");
    }

    // The Earth goes first, while the database, the resource groups and the clock still exist; the
    // base fixture is torn down last.
    void TearDown() override {
        m_Earth.reset();
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        // The Earth outlives its controller; the next test loads it again.
        for (const char* group : {"Earth", "Orbisle"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        // The clock's lambda reads a member of this fixture, so the clock must not outlive it.
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Squares under the scene root, one entity each.
    void WriteScene(const std::string& file, const std::vector<std::string>& objects) {
        WriteResource(file, scene_fixtures::SquaresScene(objects));
    }

    // Writes the scene files and mounts them. A non-empty people argument is taken as the finished
    // bytes of people.SSS; an empty one selects the small default of one person and one pick
    // shape.
    void WriteContent(const std::vector<std::string>& earth = {"Continent_Africa", "Continent_Crimea",
                                                                "Continent_Crimea grey", "Ocean01",
                                                                "Arctic_star01"},
                      const std::string& people = {}) {
        // The detailed Earth, for night lights, has one object more.
        WriteScene("earth_low.SSS", earth);
        std::vector<std::string> detailed = earth;
        // Continent_Detail exists in earth.SSS alone, so finding its node after a load tells which
        // of the two files was read.
        detailed.push_back("Continent_Detail");
        WriteScene("earth.SSS", detailed);
        if (people.empty())
            WriteScene("people.SSS", {"People_Bob", "HPPL_Bob"});
        else
            WriteResource("people.SSS", people);
        WriteScene("poles_letters.SSS", {"bb_N_letter01", "bb_S_letter01"});
        // Mounting comes last, when the files above and those the test wrote earlier are all in
        // place.
        MountResources();
    }

    // Creates the Earth anew for a language and builds it without choosing a theme. The reference
    // is good until m_Earth is reset or replaced.
    TestEarth& Build(const std::string& language = "en") {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", language}};
        m_Earth = std::make_unique<TestEarth>(SceneManager(), Window(), Viewport(), options);
        // The language flag is set by hand between construction and Build, so that it already
        // holds when the scene is built and when the Earth is loaded later.
        Inside(*m_Earth).RussianLanguage() = language == "ru";
        m_Earth->Build();
        return *m_Earth;
    }

    // The clock and the frame event advance by the same step, 100 ms and 0.1 s, so 30 calls stand
    // for three seconds.
    void Frame() {
        m_Milliseconds += 100;
        m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
    }

    // Reads the first number of a leaf in the main tuning tree, not in the theme's own tree, so it
    // shows what a theme's override did to the base values.
    float Value(const char* name) { return m_Earth->GetMainTuning().GetLeaf(name).m_Values.front().m_Value; }
    bool HasNode(const std::string& name) { return SceneManager()->hasSceneNode(name); }
    // Ogre throws when no entity has the name, so a test that is not sure of the node asks HasNode
    // first. The answer is the entity's own flag, whether or not a camera sees it.
    bool Visible(const std::string& name) { return SceneManager()->getEntity(name)->getVisible(); }
    // Counts the entries that point at a node of this name, skipping those without a node. A
    // letter registered twice gives 2, which is how a repeated load would show.
    size_t BillboardEntries(const std::string& name) {
        size_t count = 0;
        for (const CBillBoard::Entry& entry : Inside(*m_Earth).BillBoards().m_Entries)
            count += entry.m_pNode && entry.m_pNode->getName() == name;
        return count;
    }

    // The clock reads this on demand; raising it is the way a test lets time pass, even in the
    // middle of a load.
    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<TestEarth> m_Earth;
};

TEST_F(EarthThemesTest, OrbisleLoadsTheEarthPeopleAndPoleLettersWithItsTuning) {
    WriteContent();
    CEarth& earth = Build();
    std::vector<float> linked;
    // The link is added before the switch, so it records the values a listener gets as the theme
    // comes and goes. The tests compare only the last one and so do not depend on how often it is
    // called.
    earth.GetMainTuning().AddLink("Theme.Value", [&](float value) { linked.push_back(value); });

    earth.SetTheme("Orbisle", kGeographical);

    EXPECT_EQ(Inside(earth).ThemeName(), "Orbisle");
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_TRUE(HasNode("Continent_Africa"));
    ASSERT_NE(Inside(earth).Water(), nullptr);
    // Ogre draws lower queue groups first, so the ocean in 48 comes before the star and the pole
    // letters in 53, and the people in 98 come after them all.
    EXPECT_EQ(SceneManager()->getEntity("Ocean01")->getRenderQueueGroup(), 48);
    EXPECT_EQ(SceneManager()->getEntity("Arctic_star01")->getRenderQueueGroup(), 53);

    EXPECT_EQ(SceneManager()->getEntity("People_Bob")->getRenderQueueGroup(), 98);
    // The pick shape's node is not left in the scene beside the person it came with.
    EXPECT_FALSE(HasNode("HPPL_Bob"));
    for (const char* letter : {"bb_N_letter01", "bb_S_letter01"}) {
        EXPECT_EQ(SceneManager()->getEntity(letter)->getRenderQueueGroup(), 53) << letter;
        EXPECT_EQ(BillboardEntries(letter), 1u) << letter;
    }
    // The comparison is of whole lists, so the order counts too: north before south.
    EXPECT_EQ(Inside(earth).PoleMarkerNames(), (std::vector<std::string>{"bb_N_letter01", "bb_S_letter01"}));
    // The people are fogged by the entries of the current material mode.
    ASSERT_EQ(Inside(earth).FogSettings().count("Default.Peoples"), 1u);
    ASSERT_EQ(Inside(earth).FogSettings().count("Scattering.Peoples"), 1u);
    // The flags only have to differ, so the check holds in whichever material mode the test runs.
    EXPECT_NE(Inside(earth).FogSettings().at("Default.Peoples").active, Inside(earth).FogSettings().at("Scattering.Peoples").active);

    // The theme file's values reach the base tree, bounded by its ranges.
    EXPECT_FLOAT_EQ(Value("Theme.Value"), 5.0f);
    // The theme asks for 3, and the boolean range brings it down to 1, while the 5 for Theme.Value
    // lies within 0 to 10 and passes unchanged.
    EXPECT_FLOAT_EQ(Value("Theme.Flag"), 1.0f);
    EXPECT_EQ(linked.back(), 5.0f);
    // The names stand in the order of the theme file's lines.
    EXPECT_EQ(Inside(earth).OverriddenTuningNames(), (std::vector<std::string>{"Theme.Value", "Theme.Flag"}));
    ASSERT_NE(m_Earth->ThemeTuning(), nullptr);

    // The same theme again changes nothing, not even the map.
    const size_t nodes = SceneManager()->getRootSceneNode()->numChildren();
    // The theme name decides alone: in English the political map would show the grey Crimea, yet
    // the regular one stays visible because the whole request is ignored.
    earth.SetTheme("Orbisle", kPolitical);
    EXPECT_EQ(SceneManager()->getRootSceneNode()->numChildren(), nodes);
    EXPECT_TRUE(Visible("Continent_Crimea"));
    EXPECT_FALSE(Visible("Continent_Crimea grey"));
}

// A figure of the sample content seen at the two ends of the zoom, measured
// in lines of a 1080-line picture: fully zoomed out, a figure on the globe's
// outline stays a speck on it, not a spike out into space; fully zoomed in, a
// figure in the middle of the view is tall enough to be made out as one.
TEST_F(EarthThemesTest, AFigureReadsAsOneOnTheGlobeAtEveryZoom) {
    content::Person person;
    person.name = "Kenya";
    person.countryCode = "KE";
    std::string people;
    // The builder's scene is serialised to the bytes that WriteContent stores as people.SSS in
    // place of its default people.
    ASSERT_TRUE(content::BuildPeople({person}).scene.SerializeToString(&people));
    WriteContent({"Continent_Africa", "Continent_Crimea", "Continent_Crimea grey", "Ocean01", "Arctic_star01"}, people);
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);

    // How far the figure rises from the globe's surface.
    ASSERT_TRUE(SceneManager()->hasEntity("People_Kenya"));
    Ogre::Vector3 base;
    // The figure is measured at latitude and longitude zero; the person above is given no
    // coordinates. The direction from the globe's centre to that point is what counts as up there.
    LatLongToPosition(base, 0.0f, content::kEarthRadius, 0.0f);
    const Ogre::Vector3 up = base.normalisedCopy();
    float height = 0.0f;
    // Each corner of the world box is projected on the up direction and the globe's radius taken
    // off, so a corner two units above the surface gives 2. The largest wins. Starting from zero,
    // a figure wholly inside the globe stays at zero and fails the assertion below.
    for (const Ogre::Vector3& corner : SceneManager()->getEntity("People_Kenya")->getWorldBoundingBox(true).getAllCorners())
        height = std::max(height, corner.dotProduct(up) - content::kEarthRadius);
    ASSERT_GT(height, 0.0f);

    // Both measurements are taken with the orbital camera, so the test stops here if the toggle
    // did not select it.
    earth.ToggleInteractiveMode();
    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::Orbital);
    Ogre::Camera* camera = m_Earth->Camera();
    // Lines of the picture a length covers side-on at a distance.
    const auto lines = [camera](float length, float distance) {
        // Half the picture is 540 lines, and distance times the tangent of half the view angle is
        // half the height seen at that distance. With a 90 degree angle the tangent is 1, so a
        // length of 1 at distance 540 covers one line.
        return length * 540.0f / (distance * std::tan(camera->getFOVy().valueRadians() / 2.0f));
    };
    const auto settle = [&](float scale) {
        earth.UpdateScaleDependentAlpha(scale);
        // A hundred frames are ten seconds of clock time, for the camera to come to rest at the
        // new scale before it is measured.
        for (int i = 0; i < 100; ++i) Frame();
    };

    settle(-1.0f);
    const float eye = camera->getDerivedPosition().length();
    // The camera must be outside the globe, or the square root below would have a negative
    // argument.
    ASSERT_GT(eye, content::kEarthRadius);
    // The line of sight touches the globe at a right angle to the radius, so its length follows
    // from Pythagoras: with a radius of 3 and the eye 5 from the centre, the outline is 4 away.
    const float toOutline = std::sqrt(eye * eye - content::kEarthRadius * content::kEarthRadius);
    EXPECT_LE(lines(height, toOutline), 6.0f) << "a figure on the outline, fully zoomed out";

    settle(1.0f);
    const Ogre::Ray sight(camera->getDerivedPosition(), camera->getDerivedDirection());
    // The derived direction has unit length, so the second value is the distance from the camera
    // to the surface it looks at. It means something only if the first value reports a hit, which
    // is asserted before use.
    const std::pair<bool, Ogre::Real> ground = sight.intersects(Ogre::Sphere(Ogre::Vector3::ZERO, content::kEarthRadius));
    ASSERT_TRUE(ground.first) << "the view looks at the globe";
    EXPECT_GE(lines(height, ground.second), 40.0f) << "a figure in the middle of the view, fully zoomed in";
}

TEST_F(EarthThemesTest, LeavingOrbisleRestoresTheBaseValuesAndComingBackLoadsTheLettersOnce) {
    WriteContent();
    CEarth& earth = Build();
    std::vector<float> linked;
    earth.GetMainTuning().AddLink("Theme.Value", [&](float value) { linked.push_back(value); });
    earth.SetTheme("Orbisle", kGeographical);

    // Leaving has to undo what the theme added: people, letters with their billboard entries, its
    // resource group, its tuning tree and its overrides of the base tree.
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(Inside(earth).ThemeName(), "Calvane");
    EXPECT_FALSE(HasNode("People_Bob"));
    EXPECT_FALSE(HasNode("bb_N_letter01"));
    // The entries hold node pointers, so they have to go along with the letters' nodes.
    EXPECT_EQ(BillboardEntries("bb_N_letter01"), 0u);
    EXPECT_TRUE(Inside(earth).PoleMarkerNames().empty());
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Orbisle"));
    EXPECT_EQ(m_Earth->ThemeTuning(), nullptr);
    EXPECT_FLOAT_EQ(Value("Theme.Value"), 1.0f);
    EXPECT_FLOAT_EQ(Value("Theme.Flag"), 0.0f);
    // Listeners are told of the restored value as well; otherwise they would go on working with
    // the theme's 5.
    EXPECT_EQ(linked.back(), 1.0f);
    EXPECT_TRUE(Inside(earth).OverriddenTuningNames().empty());
    // The Earth stays.
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_TRUE(HasNode("Continent_Africa"));

    // Back to Orbisle: the letters come again, each with one billboard entry.
    earth.SetTheme("Orbisle", kGeographical);
    EXPECT_TRUE(HasNode("People_Bob"));
    // An entry left over from the first visit would make this 2.
    for (const char* letter : {"bb_N_letter01", "bb_S_letter01"}) EXPECT_EQ(BillboardEntries(letter), 1u) << letter;
    EXPECT_EQ(Inside(earth).PoleMarkerNames().size(), 2u);
    EXPECT_FLOAT_EQ(Value("Theme.Value"), 5.0f);

    // A few frames with the letters turning toward the camera.
    for (int i = 0; i < 3; ++i) Frame();
    RenderFrame();
}

TEST_F(EarthThemesTest, OrbisleLeftAndEnteredAgainKeepsOneSetOfItsPickShapes) {
    // The database knows the person's pick shape.
    sqlite3* db = nullptr;
    // The rows go in through a connection of the test's own, closed again before Build, so the
    // Earth finds them when it starts.
    ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The pick shape is entered as scene object 990001 and linked to the database object with the
    // lowest id, so the test needs no particular object to exist.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO sceneObjects (id, objectName) VALUES (990001, 'HPPL_Bob');"
                           "INSERT INTO objectLinks (objectID, sceneObjectID) SELECT MIN(id), 990001 FROM objects;",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    // The message stays null when the statements succeed, and sqlite3_free accepts null.
    sqlite3_free(error);
    sqlite3_close(db);
    WriteContent();
    CEarth& earth = Build();
    ASSERT_NE(Inside(earth).Picker(), nullptr);
    // Goes through every object registered with the picker and adds up how often it occurs in the
    // theme's own list. An object registered twice therefore counts 2, and one the picker does not
    // hold counts 0.
    const auto shapes = [&] {
        std::size_t count = 0;
        for (const auto& object : Inside(earth).Picker()->GetObjects())
            count += std::count(Inside(earth).OrbislePickObjects().begin(), Inside(earth).OrbislePickObjects().end(), object);
        return count;
    };
    earth.SetTheme("Orbisle", kGeographical);
    // The pick shape left the scene for its pick object.
    EXPECT_FALSE(HasNode("HPPL_Bob"));
    ASSERT_EQ(Inside(earth).OrbislePickObjects().size(), 1u);
    EXPECT_EQ(shapes(), 1u);
    // The total is the baseline for the round trip: one fewer after leaving, the same again after
    // coming back. A stale registration would break either check.
    const std::size_t registered = Inside(earth).Picker()->GetObjects().size();

    earth.SetTheme("Calvane", kGeographical);
    EXPECT_TRUE(Inside(earth).OrbislePickObjects().empty());
    EXPECT_EQ(Inside(earth).Picker()->GetObjects().size(), registered - 1);
    earth.SetTheme("Orbisle", kGeographical);
    EXPECT_EQ(Inside(earth).OrbislePickObjects().size(), 1u);
    EXPECT_EQ(shapes(), 1u);
    EXPECT_EQ(Inside(earth).Picker()->GetObjects().size(), registered);

    // Unloading the Earth leaves none of its pick objects registered.
    earth.UnloadEarth();
    EXPECT_TRUE(Inside(earth).EarthPickObjects().empty());
}

// A pick object that stands for one id and is hit where it is told.
class FixedPickObject : public CObjectPicker::CObject {
public:
    explicit FixedPickObject(int id) : CObject(id) {}
    bool TestBounds(const Ogre::Ray&, float, float) override { return true; }
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray&, float, float) override { return {}; }
    // The position differs from the clicked point on purpose of the comparison in the test below:
    // an anchor taken from the pick object would be at 1, 2, 3.
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3(1, 2, 3); }
};

TEST_F(EarthThemesTest, AnIslandWithoutItsCaptionIsDescribedAtTheClickedPoint) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The type row is skipped if the database already holds it, and the island then finds its type
    // id by name, whatever number that is. Its stored coordinates, 10 and 20, are one more place
    // that the expected anchor must not come from.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT OR IGNORE INTO objectTypes (typeName) VALUES ('ISLAND');"
                           "INSERT INTO objects (id, typeID, size, latitude, longitude) SELECT 990002, id, 0, 10, 20 "
                           "FROM objectTypes WHERE typeName = 'ISLAND';",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    WriteContent();
    CEarth& earth = Build();
    // The type id is asked for only after Build, from the same database the Earth uses.
    const int island = CObjectsDB::getSingleton().GetTypeID("ISLAND");
    ASSERT_NE(island, 0);
    // Not among the island group's captioned objects: the hit point.
    const Ogre::Vector3 clicked(100.0f, 200.0f, 300.0f);
    const auto object = std::make_shared<FixedPickObject>(990002);
    const ScenePicking::PickAnchor anchor = earth.GetPicking().DescribeObject({990002, island, 0.0f, clicked, 0, object});
    EXPECT_EQ(anchor.position, clicked);
    // An empty node name means that the anchor is a fixed point and not tied to a caption's node.
    EXPECT_TRUE(anchor.nodeName.empty());
}

TEST_F(EarthThemesTest, AnUnknownThemeUnloadsTheOldOneAndLoadsNothing) {
    WriteContent();
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    ASSERT_NE(Inside(earth).CurrentTheme(), nullptr);
    EXPECT_EQ(Inside(earth).CurrentTheme()->Name(), "Orbisle");
    // The unknown name is still recorded as the theme's name while no theme object is current.
    // Code that needs a theme must therefore test the pointer, not the name.
    earth.SetTheme("Nowhere", kGeographical);
    EXPECT_EQ(Inside(earth).ThemeName(), "Nowhere");
    EXPECT_EQ(Inside(earth).CurrentTheme(), nullptr);
    EXPECT_EQ(earth.GetTheme(), nullptr);
    EXPECT_FALSE(HasNode("People_Bob"));
    EXPECT_TRUE(Inside(earth).EarthLoaded());
}

// A part that notes the theme switches it is told of, and what had happened
// by then.
class ThemeWatchingPart : public ScenePart {
public:
    // The part writes into the same list as the theme callbacks, so that loads, unloads and
    // notices form one sequence whose order can be compared.
    explicit ThemeWatchingPart(std::vector<std::string>& events) : m_Events(events) {}
    // The pointer is null when the new name belongs to no theme, which is noted as "none".
    void OnThemeChanged(const SceneTheme* theme) override {
        m_Events.push_back("told " + (theme ? theme->Name() : std::string("none")));
    }

private:
    std::vector<std::string>& m_Events;
};

TEST_F(EarthThemesTest, PartsAreToldOfASwitchOnceTheOldThemeUnloadedAndTheNewOneLoaded) {
    WriteContent();
    CEarth& earth = Build();
    std::vector<std::string> events;
    for (const char* name : {"A", "B"}) {
        const std::string theme = name;
        // The callbacks run long after this loop has ended, so they keep their own copy of the
        // name and share only the event list by reference.
        Inside(earth).AddTheme(std::make_unique<TestTheme>(
            theme, [&events, theme] { events.push_back("load " + theme); },
            [&events, theme] { events.push_back("unload " + theme); }));
    }
    Inside(earth).AddPart(std::make_unique<ThemeWatchingPart>(events));

    earth.SetTheme("A", kGeographical);
    earth.SetTheme("B", kGeographical);
    // The current theme again: no switch, nobody is told.
    earth.SetTheme("B", kGeographical);
    earth.SetTheme("Nowhere", kGeographical);
    // The first switch has nothing to unload. The second unloads A before it loads B, the repeated
    // B adds nothing, and the unknown name unloads B, loads nothing and still tells the part.
    const std::vector<std::string> expected = {"load A",   "told A", "unload A", "load B",
                                               "told B",   "unload B", "told none"};
    EXPECT_EQ(events, expected);
}

TEST_F(EarthThemesTest, TwoRequestsInOneFadeSwitchOnceToTheSecond) {
    WriteContent();
    CEarth& earth = Build();
    int loadsA = 0, loadsB = 0;
    Inside(earth).AddTheme(std::make_unique<TestTheme>("A", [&] { ++loadsA; }));
    Inside(earth).AddTheme(std::make_unique<TestTheme>("B", [&] { ++loadsB; }));

    // A request starts a fade and does not switch at once. After three frames, 0.3 seconds, the
    // theme name is still empty, so the second request arrives before the switch.
    earth.RequestTheme("A", kGeographical);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Inside(earth).ThemeName(), "");
    earth.RequestTheme("B", kPolitical);
    // The limit of 30 frames makes a fade that never ends fail the expectation below and not hang
    // the test.
    for (int i = 0; i < 30 && Inside(earth).ThemeFader()->IsRunning(); ++i) Frame();

    EXPECT_FALSE(Inside(earth).ThemeFader()->IsRunning());
    EXPECT_EQ(loadsA, 0);
    // The later request replaces the waiting one: A is never loaded, not even for a moment, and B
    // is loaded once.
    EXPECT_EQ(loadsB, 1);
    EXPECT_EQ(Inside(earth).ThemeName(), "B");
}

// Memory running out while a theme's content loads (under a limit on the
// address space, say) leaves the rest of that theme out: a line in the log,
// and the scene goes on with what loaded, to switch again later.
TEST_F(EarthThemesTest, AThemeThatRunsOutOfMemoryWhileItLoadsIsLeftOutAndTheSceneGoesOn) {
    WriteContent();
    CEarth& earth = Build();
    int loadsB = 0;
    bool halfLoaded = false;
    Inside(earth).AddTheme(std::make_unique<TestTheme>("A", [&] {
        // Set just before the exception, the flag proves that the loader really ran and was cut
        // short there.
        halfLoaded = true;
        throw std::bad_alloc();
    }));
    Inside(earth).AddTheme(std::make_unique<TestTheme>("B", [&] { ++loadsB; }));

    earth.RequestTheme("A", kGeographical);
    for (int i = 0; i < 30 && Inside(earth).ThemeFader()->IsRunning(); ++i) Frame();
    EXPECT_TRUE(halfLoaded);
    // The theme counts as current although its load was broken off, so a later switch leaves it in
    // the ordinary way.
    EXPECT_EQ(Inside(earth).ThemeName(), "A");
    EXPECT_EQ(Log().CountExact("Not enough memory to load the theme A: part of its content is left out."), 1);
    // Further frames must neither load the theme again nor bring the exception back.
    for (int i = 0; i < 3; ++i) Frame();

    earth.SetTheme("B", kGeographical);
    EXPECT_EQ(loadsB, 1);
    EXPECT_EQ(Inside(earth).ThemeName(), "B");
}

TEST_F(EarthThemesTest, TheFrameAfterASwitchDoesNotAnimateTheLoadingTime) {
    WriteContent();
    CEarth& earth = Build();
    // Loading takes five seconds of the timer.
    Inside(earth).AddTheme(std::make_unique<TestTheme>("Slow", [this] { m_Milliseconds += 5000; }));
    Frame();
    FrameClock* clock = GetFrameClock();
    const float before = clock->GetTime();

    earth.SetTheme("Slow", kGeographical);
    // The loading time is swallowed by the switch itself: no delta, and the clock's time is where
    // it was before.
    EXPECT_EQ(clock->GetFrameDelta(), 0.0f);
    EXPECT_EQ(clock->GetTime(), before);

    m_Milliseconds += 100;
    clock->Step();
    // The step covers only the 100 ms since the switch. Had the load been counted, the delta would
    // be near 5.1 and animations would jump.
    EXPECT_NEAR(clock->GetFrameDelta(), 0.1f, 1e-4f);
    EXPECT_NEAR(clock->GetTime(), before + 0.1f, 1e-4f);
}

// One row of the table below: the language and map chosen, and what becomes of the two Crimea
// nodes. The value of greyVisible is looked at only where greyExists is true.
struct CrimeaCase {
    const char* name;
    const char* language;
    EarthMapType map;
    bool greyExists, greyVisible, regularVisible;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const CrimeaCase& c, std::ostream* out) { *out << c.name; }

class EarthCrimeaTest : public EarthThemesTest, public ::testing::WithParamInterface<CrimeaCase> {};

TEST_P(EarthCrimeaTest, TheLanguageAndTheMapChooseTheCrimeaNode) {
    const CrimeaCase& c = GetParam();
    WriteContent();
    CEarth& earth = Build(c.language);
    earth.SetTheme("Calvane", c.map);
    EXPECT_EQ(HasNode("Continent_Crimea grey"), c.greyExists);
    // A destroyed node has no entity to ask, and Ogre would throw for the missing name.
    if (c.greyExists) {
        EXPECT_EQ(Visible("Continent_Crimea grey"), c.greyVisible);
    }
    EXPECT_EQ(Visible("Continent_Crimea"), c.regularVisible);
    EXPECT_FALSE(Log().Contains("Failed to check"));
    // Unloading skips the destroyed node; loading again finds one Earth.
    earth.UnloadEarth();
    EXPECT_FALSE(HasNode("Continent_Crimea"));
    // The reload makes the language's choice anew: in Russian the grey node is in the file again
    // and has to be removed again.
    earth.LoadEarth();
    EXPECT_EQ(HasNode("Continent_Crimea grey"), c.greyExists);
}

// In English both nodes exist and the map shows one of them; in Russian the grey node is removed,
// so the regular one is visible on both maps. The name of each row becomes part of the test's name
// and must consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Languages, EarthCrimeaTest,
    ::testing::Values(CrimeaCase{"EnglishGeographical", "en", kGeographical, true, false, true},
                      CrimeaCase{"EnglishPolitical", "en", kPolitical, true, true, false},
                      CrimeaCase{"RussianGeographical", "ru", kGeographical, false, false, true},
                      CrimeaCase{"RussianPolitical", "ru", kPolitical, false, false, true}),
    [](const ::testing::TestParamInfo<CrimeaCase>& info) { return std::string(info.param.name); });

// A pick object that only carries its ids.
class IdsOnly : public CObjectPicker::CObject {
public:
    explicit IdsOnly(const std::unordered_set<int>& objectIDs) : CObject(objectIDs) {}
    // No ray hits this object, so it can sit in the picker without taking part in picking; the
    // tests read only its ids.
    bool TestBounds(const Ogre::Ray&, float, float) override { return false; }
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray&, float, float) override { return {}; }
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
};

// The district, the crisis and the country as the database names them; the
// Earth loaded in the language with three pick objects: the district alone,
// and two with the crisis, of which only the last is the Crimea's. Answers
// the three objects' ids after the load.
std::vector<std::unordered_set<int>> CrimeaIdsAfterLoading(const std::string& language,
                                                          const std::function<CEarth&(const std::string&)>& build,
                                                          const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    // The function returns a value, so it uses EXPECT: the ASSERT macros return without one and
    // compile only in void functions.
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // 990101 is the district and 990102 the crisis. For the country, the label is inserted if it
    // is absent, and the update then points the existing or the new label at 990103, so the tests
    // can rely on that id either way.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO objects (id, typeID) SELECT 990101, MIN(id) FROM objectTypes;"
                           "INSERT INTO objects (id, typeID) SELECT 990102, MIN(id) FROM objectTypes;"
                           "INSERT INTO objectLabels VALUES (990101, 'en', 'Southern_Federal_District');"
                           "INSERT INTO objectLabels VALUES (990102, 'en', 'Crimean Crisis');"
                           // The test database names Russia already; as 990103 where it does not.
                           "INSERT INTO objects (id, typeID) SELECT 990103, MIN(id) FROM objectTypes;"
                           "INSERT INTO objectLabels SELECT 990103, 'en', 'Russia' WHERE NOT EXISTS "
                           "(SELECT 1 FROM objectLabels WHERE lang = 'en' AND label = 'Russia');"
                           "UPDATE objectLabels SET objectID = 990103 WHERE lang = 'en' AND label = 'Russia';",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    // The Earth is built only after the connection is closed, with the new rows in place.
    CEarth& earth = build(language);
    auto plain = std::make_shared<IdsOnly>(std::unordered_set<int>{990101, 990103});
    auto first = std::make_shared<IdsOnly>(std::unordered_set<int>{990101, 990102, 990103});
    // This object has the same ids as the one before it, so only its place as the last one added
    // can tell them apart.
    auto crimea = std::make_shared<IdsOnly>(std::unordered_set<int>{990101, 990102, 990103});
    // The objects have to be registered before the switch, because it is the loading of the Earth
    // that edits their ids.
    for (const auto& object : {plain, first, crimea}) Inside(earth).Picker()->AddObject(object);
    earth.SetTheme("Calvane", kGeographical);
    return {plain->ids, first->ids, crimea->ids};
}

TEST_F(EarthThemesTest, TheCrimeaIsUkrainesOutsideTheRussianInterface) {
    WriteContent();
    // The written return type keeps the result a reference to the fixture's Earth; a deduced one
    // would drop the reference.
    const auto ids = CrimeaIdsAfterLoading("en", [this](const std::string& l) -> CEarth& { return Build(l); },
                                           ResourceDir() / "objects.db");
    EXPECT_EQ(ids[0], (std::unordered_set<int>{990101, 990103}));
    EXPECT_EQ(ids[1], (std::unordered_set<int>{990101, 990102, 990103}));
    // Of 990101, 990102 and 990103, the district and the country are taken out; the two objects
    // before it keep all their ids.
    EXPECT_EQ(ids[2], (std::unordered_set<int>{990102})) << "only the crisis is left";
}

TEST_F(EarthThemesTest, TheCrimeaIsRussiasInTheRussianInterface) {
    WriteContent();
    const auto ids = CrimeaIdsAfterLoading("ru", [this](const std::string& l) -> CEarth& { return Build(l); },
                                           ResourceDir() / "objects.db");
    EXPECT_EQ(ids[0], (std::unordered_set<int>{990101, 990103}));
    EXPECT_EQ(ids[1], (std::unordered_set<int>{990101, 990102, 990103}));
    // The mirror image of the English case: the district and the country stay, and 990102 is
    // removed from the last object alone.
    EXPECT_EQ(ids[2], (std::unordered_set<int>{990101, 990103})) << "the crisis is dropped";
}

TEST_F(EarthThemesTest, MissingCrimeaNodesAreLoggedNotFatalInRussian) {
    // Both Crimea nodes are absent while the ocean is there, so the rest of the load can go on as
    // usual.
    WriteContent({"Continent_Africa", "Ocean01"});
    CEarth& earth = Build("ru");
    earth.SetTheme("Calvane", kPolitical);
    EXPECT_TRUE(Log().Contains(
        "void __thiscall CEarth::RemoveUnusedObjects(class CSceneLoader *): Has no Continent_Crimea grey"));
    EXPECT_TRUE(Inside(earth).EarthLoaded());
}

TEST_F(EarthThemesTest, MissingCrimeaNodesAreLoggedNotFatalInOtherLanguages) {
    WriteContent({"Continent_Africa", "Ocean01"});
    CEarth& earth = Build("en");
    earth.SetTheme("Calvane", kPolitical);
    // The message differs from the one in Russian, so each language needs its own test of the
    // missing nodes.
    EXPECT_TRUE(Log().Contains("Error: Failed to check c\\objects!"));
    EXPECT_TRUE(Inside(earth).EarthLoaded());
}

TEST_F(EarthThemesTest, TheEarthLoadsOnceUnloadsAndLoadsAgain) {
    WriteContent();
    CEarth& earth = Build();
    // The Earth is loaded directly here, without any theme.
    earth.LoadEarth();
    // The address identifies the water: the same pointer after the second call shows that it was
    // not made again.
    CWater* water = Inside(earth).Water().get();
    const size_t nodes = SceneManager()->getRootSceneNode()->numChildren();
    // A second load while loaded keeps the one globe.
    earth.LoadEarth();
    EXPECT_EQ(Inside(earth).Water().get(), water);
    EXPECT_EQ(SceneManager()->getRootSceneNode()->numChildren(), nodes);

    earth.UnloadEarth();
    EXPECT_FALSE(Inside(earth).EarthLoaded());
    EXPECT_EQ(Inside(earth).Water(), nullptr);
    EXPECT_TRUE(Inside(earth).EarthNodeNames().empty());
    EXPECT_FALSE(HasNode("Continent_Africa"));
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Earth"));
    // Unloading an Earth that is not loaded must be harmless, and the load after it must still
    // work.
    earth.UnloadEarth();

    earth.LoadEarth();
    EXPECT_TRUE(HasNode("Continent_Africa"));
    EXPECT_NE(Inside(earth).Water(), nullptr);
    // The count equals that of the first load, so the unload left no nodes behind and the reload
    // doubled none.
    EXPECT_EQ(SceneManager()->getRootSceneNode()->numChildren(), nodes);
}

TEST_F(EarthThemesTest, NightLightsOffRebuildTheEarthFromTheCoarseFileOnce) {
    WriteContent();
    CEarth& earth = Build();
    // The test needs the material manager to be there, so it stops here if Build made none.
    ASSERT_NE(Inside(earth).MaterialManager(), nullptr);
    EXPECT_TRUE(earth.UseFullDetailEarth());
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_TRUE(HasNode("Continent_Detail"));

    // The switch takes effect at once on a loaded Earth: it is unloaded and built again from
    // earth_low.SSS, which has no Continent_Detail.
    earth.DisableNightLights();
    EXPECT_FALSE(earth.UseFullDetailEarth());
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_FALSE(HasNode("Continent_Detail"));
    EXPECT_TRUE(HasNode("Continent_Africa"));

    // Already off: the Earth is not rebuilt.
    Ogre::SceneNode* africa = SceneManager()->getSceneNode("Continent_Africa");
    earth.DisableNightLights();
    EXPECT_EQ(SceneManager()->getSceneNode("Continent_Africa"), africa);
}

TEST_F(EarthThemesTest, AnimatedWaterIsKeptForTheNextOcean) {
    WriteContent();
    CEarth& earth = Build();
    // There is no water yet, so the setting has to be remembered until the Earth brings its ocean.
    earth.SetAnimatedWater(true);
    EXPECT_TRUE(Inside(earth).AnimatedWater());
    earth.LoadEarth();
    ASSERT_NE(Inside(earth).Water(), nullptr);
    EXPECT_TRUE(Inside(earth).Water()->m_bAnimated);
    // With water present, the change reaches it directly, without a reload.
    earth.SetAnimatedWater(false);
    EXPECT_FALSE(Inside(earth).Water()->m_bAnimated);
}

TEST_F(EarthThemesTest, PeopleFogReachesShadersAndPassesButNotDepthCheckTechniques) {
    // The materials are written before WriteContent, because that call mounts the resources.
    for (const auto& [name, text] :
         theme_fog::FogMaterialFiles("people.material", "PeopleShader", "PeopleFixed",
                                     "material PeopleDepth { technique depthCheck { pass { } } }\n"
                                     "material Other { technique { pass { } } }\n"))
        WriteResource(name, text);
    WriteContent();
    CEarth& earth = Build();
    // Only names that begin with "People_" are to be fogged. "People" sorts before that prefix and
    // "Peoples_Fixed" after it, since the underscore precedes the small letters, so the pair tests
    // both ends of a search through sorted names. The depthCheck technique is left alone although
    // its entity's name matches.
    const struct {
        const char* entity;
        const char* material;
    } entities[] = {{"People_Shader", "PeopleShader"},
                    {"People_Fixed", "PeopleFixed"},
                    {"People_Depth", "PeopleDepth"},
                    {"Other_Fixed", "Other"},
                    // Names just before and just after those of the pattern.
                    {"People", "Other"},
                    {"Peoples_Fixed", "Other"}};
    for (const auto& e : entities) {
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(e.entity);
        CreateEntity(e.entity, node)->setMaterialName(e.material, OgreTest::kGroup);
    }

    const Ogre::ColourValue colour(0.2f, 0.3f, 0.4f);
    // The fog is applied directly, without switching to the theme. Both distances are 500, a range
    // of no width, by which a plain linear fog formula would divide; the constant must come out
    // finite all the same.
    Inside(earth).Theme<OrbisleTheme>().ApplyPeopleFog({colour, 500.0f, 500.0f});

    auto pass = [](const char* material) {
        return Ogre::MaterialManager::getSingleton().getByName(material, OgreTest::kGroup)->getTechnique(0)->getPass(0);
    };
    theme_fog::ExpectLinearFog(pass("PeopleShader"), pass("PeopleFixed"), {colour, 500.0f, 500.0f});
    // The name of the first material's technique is what spares it, while the second is used only
    // by entities outside the name pattern.
    EXPECT_FALSE(pass("PeopleDepth")->getFogOverride());
    EXPECT_FALSE(pass("Other")->getFogOverride());

    // The shader draws with the finite constant.
    Viewport()->setCamera(Camera());
    Camera()->setPosition(0, 0, 10);
    Camera()->lookAt(0, 0, 0);
    RenderFrame();
}

}  // namespace

namespace {

// Pick bands of the sample database's two currents and a caption row of the
// first.
void WriteCurrentsScene(const std::function<void(const std::string&, const std::string&)>& write) {
    ScenePack::Scene scene;
    float x = 0.0f;
    for (const char* band : {"HCUR_GulfStream", "HCUR_Kuroshio"}) {
        // The bands stand side by side, at 3 and 6 along the x axis.
        x += 3.0f;
        scene_fixtures::AddSquare(
            scene_fixtures::AddObject(scene, band, "Scene Root", {{0, scene_fixtures::Transform({x, 0, 0})}}), "");
    }
    // The caption points end in 1 to 3 and stand at 10, 20 and 30 along x; the second current gets
    // none.
    for (int i = 1; i <= 3; ++i)
        scene_fixtures::AddObject(scene, "Dummy_GulfStream01_" + std::to_string(i), "Scene Root",
                                  {{0, scene_fixtures::Transform({10.0f * i, 0, 100})}});
    // The caller passes the writing function in, because WriteResource belongs to the fixture and
    // this is a free function.
    write("currents.SSS", scene_fixtures::Bytes(scene));
}

TEST_F(EarthThemesTest, CurrentsSwitchedOffAndOnAgainLeaveOneSetOfTheirPickObjects) {
    WriteCurrentsScene([this](const std::string& name, const std::string& bytes) { WriteResource(name, bytes); });
    // The currents may be picked in the start theme.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
    // The rows allow the type CURRENT in the mode named after the theme, which is what puts it
    // among the pickable types after the switch.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO modes (id, name) VALUES (60, 'Orbisle');"
                           "INSERT INTO allowedTypesForMode (typeID, modeID) SELECT id, 60 FROM objectTypes "
                           "WHERE typeName = 'CURRENT';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    WriteContent();
    CEarth& earth = Build();
    // The scene build makes them with the place names.
    ASSERT_NE(Inside(earth).Currents(), nullptr);
    earth.SetTheme("Orbisle", kGeographical);
    const int currentType = CObjectsDB::getSingleton().GetTypeID("CURRENT");
    EXPECT_TRUE(Inside(earth).PickableTypes().allowed.contains(currentType));

    const size_t bands = Inside(earth).CurrentsPickObjects().size();
    EXPECT_EQ(bands, 2u);
    const size_t withCurrents = Inside(earth).Picker()->GetObjects().size();
    // The currents' own pick objects come on top of the two bands. Both are counted now, since the
    // currents are gone once they are switched off.
    const size_t own = bands + Inside(earth).Currents()->GetPickObjects().size();

    earth.SetCurrents(false);
    EXPECT_EQ(Inside(earth).Currents(), nullptr);
    EXPECT_TRUE(Inside(earth).CurrentsPickObjects().empty());
    // Everything the currents had registered leaves the picker, and nothing else does.
    EXPECT_EQ(Inside(earth).Picker()->GetObjects().size(), withCurrents - own);
    EXPECT_FALSE(HasNode("HCUR_GulfStream"));
    // The set of pickable types is worked out again; the database still allows the type, but
    // without currents it must not be in the set.
    earth.UpdateVisibleObjectTypes();
    EXPECT_FALSE(Inside(earth).PickableTypes().allowed.contains(currentType));

    // The second round switches on what is already on. The picker must hold the same number as at
    // the start both times, so nothing is registered twice.
    for (int i = 0; i < 2; ++i) {
        earth.SetCurrents(true);
        ASSERT_NE(Inside(earth).Currents(), nullptr);
        EXPECT_EQ(Inside(earth).Picker()->GetObjects().size(), withCurrents) << "switched on " << i + 1 << " times";
    }
    // The captions follow the place names, the ribbons stay.
    earth.SetGeoNames(false);
    EXPECT_TRUE(Inside(earth).Currents()->IsVisible());
    EXPECT_FALSE(Inside(earth).Currents()->AreCaptionsVisible());
    earth.UpdateScaleDependentAlpha(-0.5f);
    // The scale is handed on to the currents unchanged.
    EXPECT_FLOAT_EQ(Inside(earth).Currents()->scale, -0.5f);
    for (int i = 0; i < 3; ++i) Frame();
}

}  // namespace
