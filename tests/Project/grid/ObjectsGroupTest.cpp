// Object groups: records that never move, neighbours within 5 degrees, the
// kind's tuning and the lookup by animation controller.
#include "Engine/GlobeGeometry.h"
#include "Project/grid/EarthObjectsGroup.h"
#include "tests/support/OgreFixture.h"

#include <sqlite3.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using testing_support::OgreTest;

// Adds nothing to OgreTest. The tests make their own groups and tuning controls, so no records or
// parameters pass from one test to the next.
class ObjectsGroupTest : public OgreTest {};

// The default radius puts a record far out from the centre, while a radius below 1 gives the
// special centre case of the neighbour test. The label is widened character by character from the
// name, which holds for plain ASCII names.
EarthObject PlaceAt(const std::string& name, float latitude, float longitude, float radius = 18550.0f) {
    Ogre::Vector3 position;
    // The radius stands between latitude and longitude here, unlike in PlaceAt's own parameter
    // list.
    LatLongToPosition(position, latitude, radius, longitude);
    return EarthObject(position, name, std::wstring(name.begin(), name.end()), true, 0.5f);
}

TEST_F(ObjectsGroupTest, AddedObjectsKeepTheirAddress) {
    CEarthObjectsGroup group;
    group.AddObject(PlaceAt("First", 10, 20));
    EarthObject* first = &group.GetObjects().front();
    // The longitudes run from 0 to about 349.93 degrees, short of a full turn. That many additions
    // would make a container that moves its records on growth do so, and other code keeps raw
    // pointers to them, such as m_Neighbours and the result of FindObjectByController.
    for (int i = 0; i < 5000; ++i) group.AddObject(PlaceAt("Later", 0, i * 0.07f));

    // Read through the old address: it must still be the first record.
    EXPECT_EQ(first, &group.GetObjects().front());
    EXPECT_EQ(first->m_StyleKey, "First");
    EXPECT_EQ(first->m_Label, L"First");
    EXPECT_EQ(first->m_pGroup, &group);
    EXPECT_EQ(first->m_SecondPosition, first->m_Position);
    // Without point sprites no billboard is made.
    EXPECT_FALSE(first->m_bHasBillboard);
    EXPECT_EQ(first->m_pBillboard, nullptr);
}

TEST_F(ObjectsGroupTest, NeighboursLieWithinFiveDegrees) {
    CEarthObjectsGroup group, other;
    group.AddObject(PlaceAt("A", 0, 0));
    group.AddObject(PlaceAt("B", 0, 4.9f));
    group.AddObject(PlaceAt("C", 0, 10));
    // This record sits in the direction of A, but so near the centre that direction hardly
    // matters: the others are expected to list it at any angle.
    group.AddObject(PlaceAt("Centre", 0, 0, 0.5f));  // within unit distance of the centre
    other.AddObject(PlaceAt("D", 4.0f, 0));
    other.AddObject(PlaceAt("E", 0, -5.1f));

    group.CollectNeighbours(group);
    // The second call adds to the lists of the first: A keeps B and Centre and gains D.
    group.CollectNeighbours(other);

    // A and B are 4.9 degrees apart, B and C 5.1, A and D 4, A and E 5.1. C lists Centre though it
    // lies 10 degrees off, while Centre's own list follows the angle and leaves C out. No record
    // lists itself, although the group was collected against itself.
    const std::map<std::string, std::set<std::string>> expected = {
        {"A", {"B", "Centre", "D"}},
        {"B", {"A", "Centre"}},
        {"C", {"Centre"}},
        {"Centre", {"A", "B", "D"}},
    };
    for (const EarthObject& object : group.GetObjects()) {
        std::set<std::string> names;
        for (const EarthObject* neighbour : object.m_Neighbours) names.insert(neighbour->m_StyleKey);
        EXPECT_EQ(names, expected.at(object.m_StyleKey)) << object.m_StyleKey;
    }
    // Neighbours are one-directional.
    for (const EarthObject& object : other.GetObjects()) EXPECT_TRUE(object.m_Neighbours.empty());
}

TEST_F(ObjectsGroupTest, FindsTheObjectMovedByAController) {
    CEarthObjectsGroup group;
    group.AddObject(PlaceAt("Still", 0, 0));
    group.AddObject(PlaceAt("Moving", 0, 1));
    group.AddObject(PlaceAt("AlsoMoving", 0, 2));
    // Only the addresses are compared; the controllers are never used.
    int first = 0, second = 0, unknown = 0;
    // Addresses of two live local ints are distinct and not null, which is all the comparison
    // needs.
    auto* controllerA = reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&first);
    auto* controllerB = reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&second);
    group.GetObjects()[1].m_pController = controllerA;
    group.GetObjects()[2].m_pController = controllerB;

    EXPECT_EQ(group.FindObjectByController(controllerB), &group.GetObjects()[2]);
    EXPECT_EQ(group.FindObjectByController(controllerA), &group.GetObjects()[1]);
    EXPECT_EQ(group.FindObjectByController(reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&unknown)), nullptr);
    // "Still" was never given a controller, so a null argument must not find it.
    EXPECT_EQ(group.FindObjectByController(nullptr), nullptr);
}

TEST_F(ObjectsGroupTest, InitDeclaresTheKindsKeysAndReadsTheGlobeValues) {
    TuningControl tuning;
    // Set before Init, which reads the globe's values from the control. TextLineInterval is left
    // unset on purpose: it must read as 0 and be declared by Init.
    tuning.SetParameter("EarthRadius", 6371.0f);
    CEarthObjectsGroup group;
    group.Init("Cape", &tuning);

    EXPECT_EQ(group.GetKind(), "Cape");
    EXPECT_FLOAT_EQ(group.GetEarthRadius(), 6371.0f);
    EXPECT_FLOAT_EQ(group.GetTextLineInterval(), 0.0f);
    EXPECT_TRUE(tuning.HasParameter("TextLineInterval"));
    const std::pair<const char*, float> defaults[] = {
        {"Objects.Cape.CoverageScale.Min", 0.5f},   {"Objects.Cape.CoverageScale.Max", 0.85f},
        {"Objects.Cape.CoverageAnimationSpeed", 5}, {"Objects.Cape.MinVisibleAlpha", 0.05f},
        {"Objects.Cape.MinimalVisibleAlpha", 0.01f}, {"Objects.Cape.LightFactor", 0},
    };
    for (const auto& [name, value] : defaults) {
        ASSERT_TRUE(tuning.HasParameter(name)) << name;
        // The -1 matches no default in the table, so it can't pass for a declared value.
        EXPECT_FLOAT_EQ(tuning.GetParameter(name, -1.0f).m_Value, value) << name;
    }

    // Without a font there are no captions.
    group.CreateCaptions("EarthText");
    EXPECT_EQ(group.GetCaptions(), nullptr);
}

// The Uppercase rule swaps a captioned object's label for the label of the
// scene object of its name, which the database keeps in capitals.
TEST_F(ObjectsGroupTest, UppercaseKindsTakeTheSceneObjectsLabel) {
    // If the schema can't be read, its text stays empty and runs without error. The inserts then
    // fail for want of tables, and the assertion on them stops the test.
    std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    // The label is reached through a chain: scene object 7 is named 'Paris' like the record,
    // objectLinks ties it to object 1, and object 1 has the English label 'PARIS'.
    const std::string rows =
        "INSERT INTO objectTypes (id, typeName, alwaysBig) VALUES (1, 'CITY', 0);"
        "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (1, 1, 1, 48.9, "
        "2.35, 100, 0);"
        "INSERT INTO objectLabels (objectID, lang, label) VALUES (1, 'en', 'PARIS');"
        "INSERT INTO descriptions (objectID, lang, short, long) VALUES (1, 'en', '', '');"
        "INSERT INTO sceneObjects (id, objectName) VALUES (7, 'Paris');"
        "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (1, 7);";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
    // The schema must run first, as the rows go into its tables.
    for (const std::string& sql : {schema.str(), rows})
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    MountResources();
    // Never handed to the group: it only has to exist while Init runs, so it is made before the
    // loop and deleted after it.
    auto* objects = new CObjectsDB("objects.db", "en");

    for (const auto& [uppercase, label] : {std::pair{1.0f, L"PARIS"}, {0.0f, L"Paris"}}) {
        TuningControl tuning;
        tuning.SetParameter("Objects.City.Uppercase", uppercase);
        CEarthObjectsGroup group;
        group.AddObject(PlaceAt("Paris", 48.9f, 2.35f));
        // Same name and place as the first record, so the caption flag alone decides between the
        // two labels.
        EarthObject uncaptioned = PlaceAt("Paris", 48.9f, 2.35f);
        uncaptioned.m_bCaptioned = false;
        group.AddObject(uncaptioned);
        // Comes after the parameter is set and the records are added, because the labels are
        // swapped here, for records already in the group.
        group.Init("City", &tuning);
        EXPECT_EQ(group.GetObjects()[0].m_Label, label) << uppercase;
        EXPECT_EQ(group.GetObjects()[1].m_Label, L"Paris") << "only captioned objects";
    }
    delete objects;
}

}  // namespace
