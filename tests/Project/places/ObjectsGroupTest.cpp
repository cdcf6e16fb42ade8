// Object groups: records that never move, neighbours within 5 degrees, the
// kind's tuning and the lookup by animation controller.
#include "Engine/GlobeGeometry.h"
#include "Project/places/EarthObjectsGroup.h"
#include "tests/support/OgreFixture.h"

#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using testing_support::OgreTest;

// Checks the records of object groups: stable addresses, neighbour lists, the search by controller
// and the values read from tuning and database. PlaceAt turns latitude and longitude into a
// record, and the tests add such records to groups and then call the step under test. The
// neighbour tests depend on the order of the CollectNeighbours calls, because each call adds to
// the lists of the group it is made on. BruteForceNeighbours gives the plain answer against which
// the collected lists are measured.
class ObjectsGroupTest : public OgreTest {};

// The style key is the name itself and the label is the same name widened character by character,
// which suits the plain ASCII names used here. A radius below 1 puts the record near the centre of
// the globe, where the neighbour rule differs.
EarthObject PlaceAt(const std::string& name, float latitude, float longitude, float radius = 18550.0f) {
    Ogre::Vector3 position;
    LatLongToPosition(position, latitude, radius, longitude);
    return EarthObject(position, name, std::wstring(name.begin(), name.end()), true, 0.5f);
}

TEST_F(ObjectsGroupTest, AddedObjectsKeepTheirAddress) {
    CEarthObjectsGroup group;
    group.AddObject(PlaceAt("First", 10, 20));
    EarthObject* first = &group.GetObjects().front();
    // 5000 further records would make a container with one contiguous block move its contents many
    // times. Other code keeps pointers to records, as the neighbour lists do, so growth must not
    // move them.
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
    group.AddObject(PlaceAt("Centre", 0, 0, 0.5f));  // within unit distance of the centre
    other.AddObject(PlaceAt("D", 4.0f, 0));
    other.AddObject(PlaceAt("E", 0, -5.1f));

    group.CollectNeighbours(group);
    group.CollectNeighbours(other);

    // B and C are 5.1 degrees apart and A and E as well, so neither pair counts. Centre is a
    // neighbour of each other record whatever the angle, but its own list still goes by direction:
    // C, 10 degrees away, has Centre, while Centre does not have C.
    const std::map<std::string, std::set<std::string>> expected = {
        {"A", {"B", "Centre", "D"}},
        {"B", {"A", "Centre"}},
        {"C", {"Centre"}},
        {"Centre", {"A", "B", "D"}},
    };
    for (const EarthObject& object : group.GetObjects()) {
        std::set<std::string> names;
        for (const EarthObject* neighbour : group.GetNeighbours(object)) names.insert(neighbour->m_StyleKey);
        EXPECT_EQ(names, expected.at(object.m_StyleKey)) << object.m_StyleKey;
    }
    // Neighbours are one-directional.
    for (const EarthObject& object : other.GetObjects()) EXPECT_TRUE(other.GetNeighbours(object).empty());
}

// The neighbours as every object compared with every other would find them.
std::vector<const EarthObject*> BruteForceNeighbours(const EarthObject& a,
                                                     const std::vector<const CEarthObjectsGroup*>& collected) {
    // Two unit vectors lie within 5 degrees when their dot product is at least cos 5, about
    // 0.9962. The arithmetic is in floats, so rounding decides the pairs at exactly 5 degrees, and
    // the group has to decide them alike.
    const float threshold = std::cos(5.0f * Ogre::Math::PI / 180.0f);
    std::vector<const EarthObject*> found;
    for (const CEarthObjectsGroup* other : collected)
        for (const EarthObject& b : other->GetObjects()) {
            // Identity goes by address, not by position: two records at the same place are
            // neighbours of each other, as the pair named Twice needs.
            if (&a == &b) continue;
            // The exemption looks at b alone. A record a at the very centre keeps a zero vector,
            // its dot product of 0 fails the threshold, and it finds just those b that are near
            // the centre themselves.
            if (b.m_Position.squaredLength() > 1.0f) {
                Ogre::Vector3 da = a.m_Position, db = b.m_Position;
                if (da.length() > 0.0f) da.normalise();
                if (db.length() > 0.0f) db.normalise();
                if (da.dotProduct(db) < threshold) continue;
            }
            found.push_back(&b);
        }
    return found;
}

TEST_F(ObjectsGroupTest, IndexedNeighboursAreThoseOfTheFullComparison) {
    // Deterministic scatterings: uniform over the globe, a dense cluster, the
    // poles, the date line, cell edges, points exactly 5 degrees apart and
    // points at or near the centre.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits of the seed divided by 2^24 give a value from 0 up to, but not
        // including, 1. A float holds 24 bits exactly, so nothing is rounded up to 1.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    const struct {
        const char* name;
        std::function<void(CEarthObjectsGroup&, CEarthObjectsGroup&)> fill;
    } cases[] = {
        {"uniform", [&](CEarthObjectsGroup& a, CEarthObjectsGroup& b) {
             // The arc sine of a uniform value from -1 to 1 spreads the points evenly by area; a
             // uniform latitude would crowd them at the poles. Two thirds of the records go to a,
             // one third to b.
             for (int i = 0; i < 1500; ++i)
                 (i % 3 ? a : b).AddObject(PlaceAt("U", std::asin(next() * 2 - 1) * 180 / Ogre::Math::PI, next() * 360 - 180));
         }},
        {"cluster", [&](CEarthObjectsGroup& a, CEarthObjectsGroup& b) {
             for (int i = 0; i < 800; ++i) (i % 2 ? a : b).AddObject(PlaceAt("C", 48 + next() * 8, 2 + next() * 8));
         }},
        {"poles and date line", [&](CEarthObjectsGroup& a, CEarthObjectsGroup& b) {
             for (int i = 0; i < 200; ++i) {
                 a.AddObject(PlaceAt("N", 84 + next() * 6, next() * 360 - 180));
                 b.AddObject(PlaceAt("S", -90 + next() * 6, next() * 360 - 180));
                 a.AddObject(PlaceAt("D", next() * 20 - 10, 177 + next() * 6));
             }
         }},
        {"exact angles and the centre", [&](CEarthObjectsGroup& a, CEarthObjectsGroup& b) {
             for (float step : {0.0f, 4.999f, 5.0f, 5.001f, 9.99f, 10.0f}) {
                 a.AddObject(PlaceAt("E", 0, step));
                 b.AddObject(PlaceAt("F", step, 0));
                 a.AddObject(PlaceAt("G", 45 - step, 45));
             }
             a.AddObject(PlaceAt("Origin", 0, 0, 0.0f));
             b.AddObject(PlaceAt("Inside", 30, 30, 0.9f));
             b.AddObject(PlaceAt("Twice", 0, 0));
             b.AddObject(PlaceAt("Twice", 0, 0));
             // On the grid's cell borders (0.1 apart in each coordinate).
             for (int i = -10; i <= 10; ++i) {
                 Ogre::Vector3 p(0.1f * static_cast<float>(i), 0.3f, 0.0f);
                 // At i = 10 the squares add up to 1 + 0.09, so the remainder is negative and is
                 // cut to 0 before the square root; otherwise z would not be a number.
                 p.z = std::sqrt(std::max(0.0f, 1.0f - p.x * p.x - p.y * p.y));
                 a.AddObject(EarthObject(p * 18550.0f, "B", L"B", true, 0.5f));
             }
         }},
    };
    for (const auto& c : cases) {
        CEarthObjectsGroup a, b;
        c.fill(a, b);
        // As the Earth scene collects: each group itself, then the later ones
        // (itself again included).
        a.CollectNeighbours(a);
        b.CollectNeighbours(b);
        a.CollectNeighbours(a);
        a.CollectNeighbours(b);
        b.CollectNeighbours(b);
        std::size_t pairs = 0;
        for (const auto& [group, collected] :
             {std::pair<CEarthObjectsGroup*, std::vector<const CEarthObjectsGroup*>>{&a, {&a, &a, &b}},
              {&b, {&b, &b}}})
            for (const EarthObject& object : group->GetObjects()) {
                const std::vector<const EarthObject*> expected = BruteForceNeighbours(object, collected);
                // Whole vectors are compared, so order and repeats count. Group a collected itself
                // twice and then b, hence its list must hold its own neighbours twice, followed by
                // those from b.
                ASSERT_EQ(group->GetNeighbours(object), expected) << c.name << " " << object.m_StyleKey;
                pairs += expected.size();
            }
        // Guards against an empty success: if no record had a neighbour, the comparisons above
        // would pass without having tested anything.
        EXPECT_GT(pairs, 0u) << c.name;
    }
}

TEST_F(ObjectsGroupTest, FindsTheObjectMovedByAController) {
    CEarthObjectsGroup group;
    group.AddObject(PlaceAt("Still", 0, 0));
    group.AddObject(PlaceAt("Moving", 0, 1));
    group.AddObject(PlaceAt("AlsoMoving", 0, 2));
    // Only the addresses are compared; the controllers are never used.
    int first = 0, second = 0, unknown = 0;
    auto* controllerA = reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&first);
    auto* controllerB = reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&second);
    group.GetObjects()[1].m_pController = controllerA;
    group.GetObjects()[2].m_pController = controllerB;

    EXPECT_EQ(group.FindObjectByController(controllerB), &group.GetObjects()[2]);
    EXPECT_EQ(group.FindObjectByController(controllerA), &group.GetObjects()[1]);
    EXPECT_EQ(group.FindObjectByController(reinterpret_cast<Ogre::Controller<Ogre::Real>*>(&unknown)), nullptr);
    // Searching for null must find nothing, although the record Still was never given a
    // controller.
    EXPECT_EQ(group.FindObjectByController(nullptr), nullptr);
}

TEST_F(ObjectsGroupTest, InitDeclaresTheKindsKeysAndReadsTheGlobeValues) {
    TuningControl tuning;
    // Set before Init, which reads it. TextLineInterval is not set, so Init has to declare it and
    // read back 0.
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
        // The fallback of -1 equals none of the expected values, so a key that is not found cannot
        // pass as its default.
        EXPECT_FLOAT_EQ(tuning.GetParameter(name, -1.0f).m_Value, value) << name;
    }

    // Without a font there are no captions.
    group.CreateCaptions("EarthText");
    EXPECT_EQ(group.GetCaptions(), nullptr);
}

// The Uppercase rule swaps a captioned object's label for the label of the
// scene object of its name, which the database keeps in capitals.
TEST_F(ObjectsGroupTest, UppercaseKindsTakeTheSceneObjectsLabel) {
    std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    // The rows form a chain: scene object 7, named Paris like the record, is linked to object 1,
    // whose English label is PARIS.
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
    for (const std::string& sql : {schema.str(), rows})
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    MountResources();
    // The group is never handed this database and reaches it by itself, so the object must exist
    // before Init runs and is deleted after both rounds.
    auto* objects = new CObjectsDB("objects.db", "en");

    for (const auto& [uppercase, label] : {std::pair{1.0f, L"PARIS"}, {0.0f, L"Paris"}}) {
        TuningControl tuning;
        tuning.SetParameter("Objects.City.Uppercase", uppercase);
        CEarthObjectsGroup group;
        group.AddObject(PlaceAt("Paris", 48.9f, 2.35f));
        EarthObject uncaptioned = PlaceAt("Paris", 48.9f, 2.35f);
        uncaptioned.m_bCaptioned = false;
        group.AddObject(uncaptioned);
        // Init comes after the objects are added, because it is the step that swaps the labels of
        // the records already in the group.
        group.Init("City", &tuning);
        EXPECT_EQ(group.GetObjects()[0].m_Label, label) << uppercase;
        EXPECT_EQ(group.GetObjects()[1].m_Label, L"Paris") << "only captioned objects";
    }
    delete objects;
}

}  // namespace
