/*
 * Checks CObjectsDB against fixed answers from a sample database that OGRE serves out of a zip,
 * and against altered copies of it. A global environment brings up the log, the OGRE root and the
 * resource locations before the first test, so each test opens a database by resource name alone.
 * Tests that need a damaged or oddly named database first have it made in a temporary folder,
 * whose location is then indexed again. One log listener is shared by the whole program, so a test
 * that checks for a message empties it first.
 */
#include "ObjectsDB/ObjectsDB.h"

#include <OgreArchiveManager.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Collects the engine log lines.
class LogLines : public Ogre::LogListener {
public:
    // The lock keeps the list whole when several threads log at once, as the queries of the
    // threaded test may do.
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override {
        std::lock_guard lock(m_Mutex);
        m_Lines.push_back(message);
    }
    // Hands over the lines and empties the list under one lock, so a line logged meanwhile lands
    // either in this batch or in the next, never in both.
    std::vector<std::string> Take() {
        std::lock_guard lock(m_Mutex);
        return std::exchange(m_Lines, {});
    }
    // Uses the lines up, whether or not one matches: a second call sees only what was logged
    // since. Two messages from the same step therefore can't be checked with two calls; the step
    // behind the second message has to run after the first check.
    bool Contains(const std::string& text) {
        for (const auto& line : Take())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// One OGRE root for the program (no render system), with the sample database
// in a zip resource location and a folder for databases the tests make.
class OgreResources : public ::testing::Environment {
public:
    void SetUp() override {
        // The log manager comes before the root, which uses an existing one instead of making its
        // own. The listener is attached in between, so it hears the root's start-up lines too.
        m_LogManager = std::make_unique<Ogre::LogManager>();
        // The last argument suppresses file output, so the name given here never becomes a file on
        // disk.
        m_LogManager->createLog("objectsdb-tests.log", true, false, true)->addListener(&log);
        // Empty names for the plugin, configuration and log files: no plugin is loaded, hence no
        // render system.
        m_Root = std::make_unique<Ogre::Root>("", "", "");
        folder = std::make_unique<testing_support::TempDir>();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(OBJECTSDB_TEST_ZIP, "Zip", "Objects");
        groups.addResourceLocation(folder->Path().string(), "FileSystem", "Made");
    }
    // Takes things down in dependency order: the root goes while the log it writes to still
    // stands, the folder goes once the root no longer uses it, and the listener is detached before
    // the log manager is destroyed.
    void TearDown() override {
        m_Root.reset();
        folder.reset();
        m_LogManager->getDefaultLog()->removeListener(&log);
        m_LogManager.reset();
    }

    // Copies the sample database into the made folder under a new name, changes
    // it with the SQL, and indexes it.
    static void MakeDatabase(const std::string& name, const std::string& sql) {
        fs::path target = folder->Path() / name;
        fs::copy_file(OBJECTSDB_TEST_DB, target, fs::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        // A failed ASSERT leaves only this function; the calling test carries on and fails at its
        // own checks.
        ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // The error text stays null on success, so it is tested before being streamed;
        // sqlite3_free accepts the null as well.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // A location's files are indexed when it is added, so it is removed and added again to
        // make the new file findable by name.
        groups.removeResourceLocation(folder->Path().string(), "Made");
        groups.addResourceLocation(folder->Path().string(), "FileSystem", "Made");
    }

    // Static, so that MakeDatabase and the tests reach them without a pointer to the environment
    // object, which gtest owns.
    static inline LogLines log;
    static inline std::unique_ptr<testing_support::TempDir> folder;

private:
    std::unique_ptr<Ogre::LogManager> m_LogManager;
    std::unique_ptr<Ogre::Root> m_Root;
};

// Registered during static initialisation because gtest must know its environments before the
// tests run. gtest deletes the object itself.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OgreResources);

LogLines& Log() { return OgreResources::log; }

// Opens the database just to see it fail and gives the description of the OGRE exception. An empty
// string means that it opened, and the instance is already destroyed again by then.
std::string ThrownDescription(const std::string& name, const std::string& language = "en") {
    try {
        CObjectsDB db(name, language);
    } catch (const Ogre::Exception& e) {
        return e.getDescription();
    }
    return "";
}

TEST(ObjectsDBOpen, OnlyTheResourceNameCounts) {
    // Each pass destroys its instance before the next name is opened, so there is one singleton at
    // a time and none after the loop.
    for (const char* name : {"objects.db", "Resources/objects.db", "no/such/folder/objects.db"}) {
        CObjectsDB db(name, "en");
        EXPECT_EQ(CObjectsDB::getSingletonPtr(), &db);
        EXPECT_EQ(db.GetTypeID("CITY"), 1) << name;
    }
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
}

TEST(ObjectsDBOpen, FailuresThrowAndLeaveNoInstance) {
    Log().Take();
    // A missing file is expected to show up only when the first statement is prepared, as a
    // missing table, and not as a failure to open.
    EXPECT_EQ(ThrownDescription("missing.db"), "Can not prepare statement.");
    EXPECT_TRUE(Log().Contains("no such table")) << "the prepare failure is logged";
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);

    // A table that only an unused statement names is still required.
    OgreResources::MakeDatabase("nophotos.db", "DROP TABLE photos;");
    EXPECT_EQ(ThrownDescription("nophotos.db"), "Can not prepare statement.");
    EXPECT_TRUE(Log().Contains("photos"));
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);

    // A file that is not a database at all.
    testing_support::WriteFile(OgreResources::folder->Path() / "garbage.db", std::string(3000, 'g'));
    // WriteFile only creates the file, so the location is indexed again here, as MakeDatabase does
    // for its copies.
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.removeResourceLocation(OgreResources::folder->Path().string(), "Made");
    groups.addResourceLocation(OgreResources::folder->Path().string(), "FileSystem", "Made");
    EXPECT_EQ(ThrownDescription("garbage.db"), "Can not prepare statement.");
}

TEST(ObjectsDBOpen, PathCharactersAreNotUriSyntax) {
    // '?' and '#' would otherwise start a query or fragment of the URI.
    OgreResources::MakeDatabase("odd?name#1%.db", "");
    // The empty SQL leaves an exact copy, so finding STAR as type 6 shows that this very file was
    // opened and not one with a shortened name.
    CObjectsDB db("odd?name#1%.db", "en");
    EXPECT_EQ(db.GetTypeID("STAR"), 6);
}

class ObjectsDBQuery : public ::testing::Test {
protected:
    std::unique_ptr<CObjectsDB> Open(const std::string& language, const std::string& name = "objects.db") {
        // The test owns the instance and can close it early, which it must do before opening the
        // database in another language.
        return std::make_unique<CObjectsDB>(name, language);
    }
};

TEST_F(ObjectsDBQuery, StatementsByKey) {
    auto db = Open("en");
    EXPECT_NE(db->GetStatement("GetTypeSizeThreshold"), nullptr);
    Log().Take();
    EXPECT_EQ(db->GetStatement("NoSuchStatement"), nullptr);
    EXPECT_TRUE(Log().Contains("Statement \"NoSuchStatement\" not found!"));
}

TEST_F(ObjectsDBQuery, EarthObjectsOfAType) {
    auto db = Open("de");
    // The checks below index into the list, so they rely on the order of the rows as well as on
    // their number: Berlin at 1, Moscow at 2.
    auto cities = db->GetEarthObjects("CITY", false);
    ASSERT_EQ(cities.size(), 7u) << "the city without elevation is left out";
    const EarthObject& moscow = cities[2];
    EXPECT_EQ(moscow.m_nObjectID, 103);
    EXPECT_EQ(moscow.m_Label, L"Moskau");
    EXPECT_EQ(moscow.m_StyleKey, "capital");
    EXPECT_TRUE(moscow.m_bCaptioned);
    // Objects with an elevation lie about 100 units from the origin; the tolerance allows for
    // float rounding in the conversion.
    EXPECT_NEAR(moscow.m_Position.length(), 100.0f, 1e-3f);
    EXPECT_EQ(moscow.m_nVisible, 1);
    EXPECT_FLOAT_EQ(moscow.m_fScale, 1.0f);
    EXPECT_TRUE(cities[1].m_bCaptionOnLeft) << "Berlin";

    auto states = db->GetEarthObjects(3, false);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].m_Label, L"Kalifornien") << "the text after the bar";
    EXPECT_TRUE(states[0].m_bAlternateFade);

    auto stars = db->GetEarthObjects("STAR", false);
    ASSERT_EQ(stars.size(), 2u) << "stars need no elevation";
    EXPECT_EQ(stars[0].m_Position, Ogre::Vector3::ZERO);
    EXPECT_EQ(db->GetEarthObjects("PLANET", false)[0].m_nCustomProperty, 4);

    auto islands = db->GetEarthObjects("ISLAND", false);
    ASSERT_EQ(islands.size(), 3u);
    EXPECT_FALSE(islands[2].m_bCaptioned) << "Corsica's caption is hidden";

    EXPECT_TRUE(db->GetEarthObjects("NOSUCHTYPE", false).empty());
    EarthObject untouched;
    // A marker value: a failed lookup must return false and leave the caller's object as it was,
    // so 42 has to survive both calls.
    untouched.m_nObjectID = 42;
    EXPECT_FALSE(db->GetEarthObject(901, untouched, false));
    EXPECT_FALSE(db->GetEarthObject(99999, untouched, false));
    EXPECT_EQ(untouched.m_nObjectID, 42);
}

TEST_F(ObjectsDBQuery, InfoLabelsAndLanguages) {
    auto ru = Open("ru");
    ObjectInfo paris = ru->GetObjectInfo(101, false);
    EXPECT_EQ(paris.typeID, 1);
    EXPECT_EQ(paris.label, L"Париж");
    EXPECT_EQ(paris.shortDescription, L"Столица Франции");
    // With false the stored text comes back whole; with true only the part after the bar does.
    EXPECT_EQ(ru->GetObjectInfo(301, false).label, L"США|Калифорния");
    EXPECT_EQ(ru->GetObjectInfo(301, true).label, L"Калифорния");
    ObjectInfo tokyo = ru->GetObjectInfo(104, true);  // a label but no description
    // The missing description empties the entire result, so even the type is 0 although the object
    // has a label.
    EXPECT_EQ(tokyo.typeID, 0);
    EXPECT_TRUE(tokyo.label.empty());
    EXPECT_EQ(ru->GetSceneObjectLabel("HS_Germany", false), L"Германия");
    // A scene object without a label gets its own name back, not an empty string.
    EXPECT_EQ(ru->GetSceneObjectLabel("HG_Equator", false), L"HG_Equator");
    EXPECT_EQ(ru->GetObjectIDByName("Moscow"), 103) << "names are looked up in English";
    EXPECT_EQ(ru->GetObjectIDByName("Москва"), 0);
    ru.reset();

    // A language without labels: no object lists, no info, the rest answers.
    auto es = Open("es");
    EXPECT_TRUE(es->GetEarthObjects("CITY", false).empty());
    EXPECT_TRUE(es->GetObjectInfo(101, true).label.empty());
    EXPECT_EQ(es->GetObjectType(101), 1);
    EXPECT_EQ(es->GetWeatherID(101), 2988507);
    EXPECT_GT(es->GetObjectPosition(101).length(), 99.9f);
}

TEST_F(ObjectsDBQuery, LookupsAndDefaults) {
    auto db = Open("en");
    // Each lookup has its own value for "nothing found": -1 for the weather, 0 for the type and
    // the zero vector for the position.
    EXPECT_EQ(db->GetWeatherID(201), -1);
    EXPECT_EQ(db->GetObjectType(99999), 0);
    EXPECT_EQ(db->GetObjectPosition(99999), Ogre::Vector3::ZERO);
    EXPECT_EQ(db->GetObjectCustomProperty(701), 4);
    EXPECT_EQ(db->GetObjectCustonProp(701), 4);
    EXPECT_EQ(db->GetObjectTypeList(), (std::unordered_set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(db->GetBigObjectTypes(), (std::unordered_set<int>{2, 6, 7}));

    Ogre::ColourValue orange = db->GetInfoColorForType(2);
    EXPECT_FLOAT_EQ(orange.r, 1.0f);
    // 128 / 255 = 0.50196, a green byte of 0x80.
    EXPECT_NEAR(orange.g, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(orange.b, 0.0f);
    EXPECT_EQ(db->GetInfoColorForType(99), Ogre::ColourValue::White);

    auto weights = db->GetTypeWeights();
    EXPECT_EQ(weights[8].weight, 4);
    EXPECT_EQ(weights[8].splineWeightDelta, 8);
    EXPECT_EQ(weights[1].splineWeightDelta, 0) << "no spline weight";

    // Types 1 and 8 are allowed in the Earth mode even on an unknown map; Political adds 2 and 3.
    // An unknown mode allows nothing.
    EXPECT_EQ(db->GetAllowedTypesForModeAndMap("Earth", "Political"), (std::unordered_set<int>{1, 2, 3, 8}));
    EXPECT_EQ(db->GetAllowedTypesForModeAndMap("Earth", "Unknown"), (std::unordered_set<int>{1, 8}));
    EXPECT_TRUE(db->GetAllowedTypesForModeAndMap("Unknown", "Political").empty());

    EXPECT_EQ(db->GetSplineObjectIDs("HCUR_GulfStream_Path"), (std::unordered_set<int>{801}));
    EXPECT_EQ(db->GetSplineObjectIDs("HCUR_Kuroshio"), (std::unordered_set<int>{802})) << "falls back to links";
    auto groups = db->GetSplineObjectGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].sss, "Currents.SSS");
    EXPECT_EQ(groups[0].prefix, "HCUR_");
    EXPECT_TRUE(groups[0].italic);
    EXPECT_FALSE(groups[0].createHelpers);
}

TEST_F(ObjectsDBQuery, SizeNormalisation) {
    auto db = Open("en");
    // Ranges of the sample data: cities 1000..13960000, countries 357588..17098246,
    // islands 3508..2166086.
    auto inRange = [](double minimum, double maximum, double l) {
        return static_cast<float>(minimum + l * (maximum - minimum));
    };
    // A tolerance of 0 asks for the exact value. The middle of the range tells the curves apart:
    // cities give 0.5^0.2 = 0.871, countries the square root 0.707. Near the bottom, a city at
    // 0.001 must give 0.01, where the fifth root alone would give 0.251.
    struct Case {
        int type;
        float size;
        float expected;
        float tolerance;
    } cases[] = {
        {1, inRange(1000, 13960000, 1.0), 1.0f, 1e-6f},
        {1, inRange(1000, 13960000, 0.5), std::pow(0.5f, 0.2f), 1e-4f},
        {1, inRange(1000, 13960000, 0.001), 0.01f, 1e-4f},
        {4, inRange(3508, 2166086, 0.0), 0.0f, 1e-6f},
        {4, inRange(3508, 2166086, 0.01), 0.821f, 1e-3f},
        {4, inRange(3508, 2166086, 0.4), 0.999999f, 1e-5f},
        {4, inRange(3508, 2166086, 1.0), 0.999999f, 1e-5f},
        {2, inRange(357588, 17098246, 0.5), 0.70710678f, 1e-4f},
        {8, 0.25f, 0.25f, 0.0f},   // one size only: no range, plain curve
        {8, 7.0f, 1.0f, 0.0f},
        {99, -3.0f, 0.0f, 0.0f},   // unknown type: raw size, clamped
    };
    for (const auto& c : cases) EXPECT_NEAR(db->NormalizeSize(c.type, c.size), c.expected, c.tolerance) << c.type;
    EXPECT_FLOAT_EQ(db->GetObjectSize(104), 1.0f) << "Tokyo is the largest city";
    EXPECT_FLOAT_EQ(db->GetObjectSize(99999), 0.0f);
}

TEST_F(ObjectsDBQuery, BadTextGivesDefaultsNotExceptions) {
    // The casts store raw bytes as text: FF can't occur in UTF-8, and C3 opens a two-byte
    // character that never ends. The second colour is all hex digits but twice as long as a
    // six-digit one.
    OgreResources::MakeDatabase("damaged.db",
                                "UPDATE objectLabels SET label = CAST(X'FF41' AS TEXT) WHERE objectID = 101;"
                                "UPDATE descriptions SET long = CAST(X'C3' AS TEXT) WHERE objectID = 102;"
                                "UPDATE objectTypes SET infoColor = 'not a colour' WHERE id = 2;"
                                "UPDATE objectTypes SET infoColor = 'FFFFFFFFFFFF' WHERE id = 3;");
    auto db = Open("en", "damaged.db");
    // Drops what opening the database logged, so the checks below see only the lines of their own
    // queries.
    Log().Take();
    EarthObject paris;
    EXPECT_NO_THROW(EXPECT_FALSE(db->GetEarthObject(101, paris, false)));
    EXPECT_TRUE(Log().Contains("not valid UTF-8"));
    // Only Paris drops out of the seven cities. Berlin stays, since just its long description is
    // broken, but its info comes back empty.
    EXPECT_EQ(db->GetEarthObjects("CITY", false).size(), 6u);
    ObjectInfo berlin;
    EXPECT_NO_THROW(berlin = db->GetObjectInfo(102, true));
    EXPECT_TRUE(berlin.label.empty());
    EXPECT_EQ(berlin.typeID, 0);
    EXPECT_EQ(db->GetInfoColorForType(2), Ogre::ColourValue::White);
    EXPECT_EQ(db->GetInfoColorForType(3), Ogre::ColourValue::White);
    EXPECT_TRUE(Log().Contains("Bad colour"));
}

TEST_F(ObjectsDBQuery, QueriesFromSeveralThreads) {
    auto db = Open("en");
    std::vector<std::thread> threads;
    // The threads only count mismatches, 2 * 50 queries each on the one shared instance; the
    // verdict falls after the join, which also keeps the database alive until the last query is
    // done.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (db->GetEarthObjects("CITY", false).size() != 7u) ++wrong;
                if (db->GetObjectInfo(103, true).label != L"Moscow") ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
