/*
 * Runs CObjectsDB against a sample SQLite database inside a zip and against altered copies of it,
 * and also drives the SQLite file layer directly. A test that needs a special database copies the
 * sample, changes it with SQL or raw bytes, mounts the folder and only then opens it by name. The
 * open database is reachable as a global instance, so one is destroyed before the next is built.
 * Many expected ids, counts and labels come straight from the sample data, so editing the sample
 * means editing these numbers too.
 */
#include "ObjectsDB/ObjectsDB.h"
#include "ObjectsDB/OgreVfs.h"

#include <OgreException.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testing_support::OgreTest;

// Every test sees the sample database in a zip; databases a test makes go in
// its resource folder, mounted by MountMade().
class ObjectsDBTest : public OgreTest {
protected:
    // Only the zip is mounted here; a test that makes its own database calls MountResources() once
    // the file is written.
    void SetUp() override {
        OgreTest::SetUp();
        MountZip(OBJECTSDB_TEST_ZIP);
    }

    // Copies the sample database under a new name and changes it with the SQL.
    void MakeDatabase(const std::string& name, const std::string& sql) {
        fs::path target = ResourceDir() / name;
        fs::copy_file(OBJECTSDB_TEST_DB, target, fs::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // runs on.
        ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // SQLite leaves the message null on success, and streaming a null char pointer is not
        // allowed, hence the fallback to an empty string.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        // The message was allocated by SQLite and has to be released by it; a null pointer is
        // accepted.
        sqlite3_free(error);
        sqlite3_close(db);
    }

    std::unique_ptr<CObjectsDB> Open(const std::string& language, const std::string& name = "objects.db") {
        return std::make_unique<CObjectsDB>(name, language);
    }
};

// Gives the description of the Ogre exception thrown by the constructor, or an empty string if it
// succeeds. The database is local, so even a successful open leaves no instance behind; other
// kinds of exception pass through to the test.
std::string ThrownDescription(const std::string& name, const std::string& language = "en") {
    try {
        CObjectsDB db(name, language);
    } catch (const Ogre::Exception& e) {
        return e.getDescription();
    }
    return "";
}

TEST_F(ObjectsDBTest, OnlyTheResourceNameCounts) {
    // The three paths differ only in their folders, one of which does not exist, yet they must all
    // reach the zipped file.
    for (const char* name : {"objects.db", "Resources/objects.db", "no/such/folder/objects.db"}) {
        CObjectsDB db(name, "en");
        EXPECT_EQ(CObjectsDB::getSingletonPtr(), &db);
        EXPECT_EQ(db.GetTypeID("CITY"), 1) << name;
    }
    // Each pass destroyed its database, which must also have withdrawn the global pointer.
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
}

TEST_F(ObjectsDBTest, FailuresThrowAndLeaveNoInstance) {
    // A table that only an unused statement names is still required.
    MakeDatabase("nophotos.db", "DROP TABLE photos;");
    // 3000 equal letters lack the header that starts an SQLite file.
    WriteResource("garbage.db", std::string(3000, 'g'));
    MountResources();

    // A missing file does not fail when it is opened but at the first statement that needs a
    // table, which is why the log speaks of a table.
    EXPECT_EQ(ThrownDescription("missing.db"), "Can not prepare statement.");
    EXPECT_TRUE(Log().Contains("no such table")) << "the prepare failure is logged";
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);

    // Without this, messages from the first failure could satisfy the next check.
    Log().Clear();
    EXPECT_EQ(ThrownDescription("nophotos.db"), "Can not prepare statement.");
    EXPECT_TRUE(Log().Contains("photos"));
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);

    // A file that is not a database at all.
    EXPECT_EQ(ThrownDescription("garbage.db"), "Can not prepare statement.");
}

// The name also holds '%', the escape character of URIs. The empty SQL leaves the copy's contents
// as they are in the sample.
TEST_F(ObjectsDBTest, PathCharactersAreNotUriSyntax) {
    // '?' and '#' would otherwise start a query or fragment of the URI.
    MakeDatabase("odd?name#1%.db", "");
    MountResources();
    CObjectsDB db("odd?name#1%.db", "en");
    EXPECT_EQ(db.GetTypeID("STAR"), 6);
}

TEST_F(ObjectsDBTest, StatementsByKey) {
    auto db = Open("en");
    EXPECT_NE(db->GetStatement("GetTypeSizeThreshold"), nullptr);
    // Cleared so that the line found below can only come from the failed lookup, which answers
    // with null and a log entry instead of throwing.
    Log().Clear();
    EXPECT_EQ(db->GetStatement("NoSuchStatement"), nullptr);
    EXPECT_TRUE(Log().Contains("Statement \"NoSuchStatement\" not found!"));
}

TEST_F(ObjectsDBTest, EarthObjectsOfAType) {
    // German is chosen so that a label such as "Moskau" proves the language was applied, while the
    // type key stays the same in any language.
    auto db = Open("de");
    auto cities = db->GetEarthObjects("CITY", false);
    ASSERT_EQ(cities.size(), 7u) << "the city without elevation is left out";
    const EarthObject& moscow = cities[2];
    EXPECT_EQ(moscow.m_nObjectID, 103);
    EXPECT_EQ(moscow.m_Label, L"Moskau");
    EXPECT_EQ(moscow.m_StyleKey, "capital");
    EXPECT_TRUE(moscow.m_bCaptioned);
    // Places on the globe lie about 100 units from the origin.
    EXPECT_NEAR(moscow.m_Position.length(), 100.0f, 1e-3f);
    EXPECT_EQ(moscow.m_nVisible, 1);
    EXPECT_FLOAT_EQ(moscow.m_fScale, 1.0f);
    EXPECT_TRUE(cities[1].m_bCaptionOnLeft) << "Berlin";

    // The type can be given by number as well as by key.
    auto states = db->GetEarthObjects(3, false);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].m_Label, L"Kalifornien") << "the text after the bar";
    EXPECT_TRUE(states[0].m_bAlternateFade);

    auto stars = db->GetEarthObjects("STAR", false);
    ASSERT_EQ(stars.size(), 2u) << "stars need no elevation";
    // Without an elevation there is no place on the globe, and the zero vector stands in for it.
    EXPECT_EQ(stars[0].m_Position, Ogre::Vector3::ZERO);
    EXPECT_EQ(db->GetEarthObjects("PLANET", false)[0].m_nCustomProperty, 4);

    auto islands = db->GetEarthObjects("ISLAND", false);
    ASSERT_EQ(islands.size(), 3u);
    EXPECT_FALSE(islands[2].m_bCaptioned) << "Corsica's caption is hidden";

    EXPECT_TRUE(db->GetEarthObjects("NOSUCHTYPE", false).empty());
    EarthObject untouched;
    // 42 is a marker: a lookup that returns false must leave the caller's object untouched.
    untouched.m_nObjectID = 42;
    EXPECT_FALSE(db->GetEarthObject(901, untouched, false));
    EXPECT_FALSE(db->GetEarthObject(99999, untouched, false));
    EXPECT_EQ(untouched.m_nObjectID, 42);
}

TEST_F(ObjectsDBTest, InfoLabelsAndLanguages) {
    auto ru = Open("ru");
    ObjectInfo paris = ru->GetObjectInfo(101, false);
    EXPECT_EQ(paris.typeID, 1);
    EXPECT_EQ(paris.label, L"Париж");
    EXPECT_EQ(paris.shortDescription, L"Столица Франции");
    // The flag decides about the part before the bar: false keeps the stored label whole, true
    // returns only what follows the bar.
    EXPECT_EQ(ru->GetObjectInfo(301, false).label, L"США|Калифорния");
    EXPECT_EQ(ru->GetObjectInfo(301, true).label, L"Калифорния");
    // A missing description voids the whole answer, so even the type stays 0 and the existing
    // label is not returned.
    ObjectInfo tokyo = ru->GetObjectInfo(104, true);  // a label but no description
    EXPECT_EQ(tokyo.typeID, 0);
    EXPECT_TRUE(tokyo.label.empty());
    EXPECT_EQ(ru->GetSceneObjectLabel("HS_Germany", false), L"Германия");
    // A scene object without a translation falls back to its own name, unlike the next one, which
    // yields an empty label.
    EXPECT_EQ(ru->GetSceneObjectLabel("HG_Equator", false), L"HG_Equator");
    EXPECT_EQ(ru->GetSceneObjectLabel("HCUR_Kuroshio", false), L"") << "linked, but without a description";
    EXPECT_EQ(ru->GetObjectIDByName("Moscow"), 103) << "names are looked up in English";
    EXPECT_EQ(ru->GetObjectIDByName("Москва"), 0);
    // The Russian instance has to go before the Spanish one is built, since both would claim the
    // global pointer.
    ru.reset();

    // A language without labels: no object lists, no info, the rest answers.
    auto es = Open("es");
    EXPECT_TRUE(es->GetEarthObjects("CITY", false).empty());
    EXPECT_TRUE(es->GetObjectInfo(101, true).label.empty());
    // The type, weather id and position do not depend on the language, so they still answer for
    // the object whose info was empty above.
    EXPECT_EQ(es->GetObjectType(101), 1);
    EXPECT_EQ(es->GetWeatherID(101), 2988507);
    EXPECT_GT(es->GetObjectPosition(101).length(), 99.9f);
}

TEST_F(ObjectsDBTest, LookupsAndDefaults) {
    auto db = Open("en");
    // The value for "nothing found" differs by method: -1 for a weather id, 0 for a type, the zero
    // vector for a position and white for a colour.
    EXPECT_EQ(db->GetWeatherID(201), -1);
    EXPECT_EQ(db->GetObjectType(99999), 0);
    EXPECT_EQ(db->GetObjectPosition(99999), Ogre::Vector3::ZERO);
    EXPECT_EQ(db->GetObjectCustomProperty(701), 4);
    // Both spellings are callable and must agree.
    EXPECT_EQ(db->GetObjectCustonProp(701), 4);
    EXPECT_EQ(db->GetObjectTypeList(), (std::unordered_set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(db->GetBigObjectTypes(), (std::unordered_set<int>{2, 6, 7}));

    Ogre::ColourValue orange = db->GetInfoColorForType(2);
    EXPECT_FLOAT_EQ(orange.r, 1.0f);
    // 0.50196 is 128 / 255, a colour byte scaled to the range 0 to 1.
    EXPECT_NEAR(orange.g, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(orange.b, 0.0f);
    EXPECT_EQ(db->GetInfoColorForType(99), Ogre::ColourValue::White);

    auto weights = db->GetTypeWeights();
    EXPECT_EQ(weights[8].weight, 4);
    EXPECT_EQ(weights[8].splineWeightDelta, 8);
    EXPECT_EQ(weights[1].splineWeightDelta, 0) << "no spline weight";

    EXPECT_EQ(db->GetAllowedTypesForModeAndMap("Earth", "Political"), (std::unordered_set<int>{1, 2, 3, 8}));
    // An unknown map still leaves types 1 and 8, whereas an unknown mode leaves nothing.
    EXPECT_EQ(db->GetAllowedTypesForModeAndMap("Earth", "Unknown"), (std::unordered_set<int>{1, 8}));
    EXPECT_TRUE(db->GetAllowedTypesForModeAndMap("Unknown", "Political").empty());

    EXPECT_EQ(db->GetSplineObjectIDs("HCUR_GulfStream_Path"), (std::unordered_set<int>{801}));
    EXPECT_EQ(db->GetSplineObjectIDs("HCUR_Kuroshio"), (std::unordered_set<int>{802})) << "falls back to links";
    auto groups = db->GetSplineObjectGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].sss, "currents");  // the scene file without its extension
    EXPECT_EQ(groups[0].prefix, "HCUR_");
    EXPECT_TRUE(groups[0].italic);
    EXPECT_FALSE(groups[0].createHelpers);
}

TEST_F(ObjectsDBTest, SizeNormalisation) {
    auto db = Open("en");
    // Ranges of the sample data: cities 1000..13960000, countries 357588..17098246,
    // islands 3508..2166086.
    auto inRange = [](double minimum, double maximum, double l) {
        // Turns a fraction of a type's range into a raw size: 0.5 for cities is 1000 + 0.5 *
        // 13959000 = 6980500. The sum is done in double and rounded to float once.
        return static_cast<float>(minimum + l * (maximum - minimum));
    };
    // The curve depends on the type. At half the range, cities give the fifth root, about 0.871,
    // and countries the square root, about 0.707. Near the bottom, cities leave that curve: 0.001
    // gives 0.01, not the root's 0.251. Islands climb steeply, reaching 0.821 at 0.01, and level
    // off at 0.999999 even for the largest. A tolerance of 0 demands the exact value.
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

TEST_F(ObjectsDBTest, BadTextGivesDefaultsNotExceptions) {
    // The casts store raw bytes as text: FF never occurs in UTF-8, and C3 announces a second byte
    // that does not follow. Of the two colours, one is not hexadecimal and the other has twelve
    // digits, too many for 32 bits.
    MakeDatabase("damaged.db",
                                "UPDATE objectLabels SET label = CAST(X'FF41' AS TEXT) WHERE objectID = 101;"
                                "UPDATE descriptions SET long = CAST(X'C3' AS TEXT) WHERE objectID = 102;"
                                "UPDATE objectTypes SET infoColor = 'not a colour' WHERE id = 2;"
                                "UPDATE objectTypes SET infoColor = 'FFFFFFFFFFFF' WHERE id = 3;");
    MountResources();
    auto db = Open("en", "damaged.db");
    // Drops whatever opening the database logged, so the checks below see only messages from the
    // queries.
    Log().Clear();
    EarthObject paris;
    EXPECT_NO_THROW(EXPECT_FALSE(db->GetEarthObject(101, paris, false)));
    EXPECT_TRUE(Log().Contains("not valid UTF-8"));
    // One of the seven cities is lost, Paris with its broken label. Berlin stays, because only its
    // description is damaged and the list does not suffer from that.
    EXPECT_EQ(db->GetEarthObjects("CITY", false).size(), 6u);
    ObjectInfo berlin;
    EXPECT_NO_THROW(berlin = db->GetObjectInfo(102, true));
    // A broken description empties the whole info, including the label and type that could be
    // read.
    EXPECT_TRUE(berlin.label.empty());
    EXPECT_EQ(berlin.typeID, 0);
    EXPECT_EQ(db->GetInfoColorForType(2), Ogre::ColourValue::White);
    EXPECT_EQ(db->GetInfoColorForType(3), Ogre::ColourValue::White);
    EXPECT_TRUE(Log().Contains("Bad colour"));
}

// A place whose coordinate, elevation or size is not finite as a float (SQL
// keeps infinities, and doubles beyond the float range) has no position: its
// row is skipped, with one line for the query, and the other places stay.
TEST_F(ObjectsDBTest, PlacesThatAreNotFiniteAreSkipped) {
    // 9e999 is beyond a double and becomes infinity in SQL; 1e300 is a valid double but far above
    // the float maximum of about 3.4e38, so it turns infinite only when narrowed.
    const struct {
        const char* column;
        const char* value;
    } cases[] = {
        {"latitude", "9e999"}, {"longitude", "-9e999"}, {"elevation", "9e999"},
        {"elevation", "1e300"}, {"size", "9e999"},      {"size", "-9e999"},
    };
    // The index is the distance from the start of the array, so the argument must be a reference
    // to an element; a copy of a case would give a meaningless number. The names run from
    // nowhere0.db to nowhere5.db.
    const auto name = [&cases](const auto& c) { return "nowhere" + std::to_string(&c - cases) + ".db"; };
    for (const auto& c : cases)
        MakeDatabase(name(c), "UPDATE objects SET " + std::string(c.column) + " = " + c.value + " WHERE id IN (101, 103);");
    // All six databases exist before this single mount.
    MountResources();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        auto db = Open("en", name(c));
        // Placed after opening, so that the counts below cover just the one list query.
        Log().Clear();
        const auto cities = db->GetEarthObjects("CITY", false);
        EXPECT_EQ(cities.size(), 5u) << "Paris and Moscow skipped";
        for (const EarthObject& city : cities) {
            EXPECT_TRUE(std::isfinite(city.m_Position.length())) << city.m_nObjectID;
            EXPECT_TRUE(std::isfinite(city.m_fSize)) << city.m_nObjectID;
            EXPECT_NE(city.m_nObjectID, 101);
        }
        // Two rows are dropped but only one line is written, carrying the number 2; a line for
        // each row would make this count 2.
        EXPECT_EQ(Log().Count("row(s) with a position, elevation or size that is not finite skipped"), 1);
        EXPECT_EQ(Log().Count("2 row(s)"), 1);

        EarthObject paris;
        EXPECT_FALSE(db->GetEarthObject(101, paris, false));
        EarthObject berlin;
        // Berlin was not altered, so a single lookup next to the skipped places must still
        // succeed.
        EXPECT_TRUE(db->GetEarthObject(102, berlin, false));
        const Ogre::Vector3 position = db->GetObjectPosition(101);
        // Asking directly for a skipped place must not leak an infinity or NaN to the caller.
        EXPECT_TRUE(std::isfinite(position.length()));
    }
}

// Four threads share one database and mix two queries, 200 rounds in all, so results mixed up
// between threads would show as a wrong count or label.
TEST_F(ObjectsDBTest, QueriesFromSeveralThreads) {
    auto db = Open("en");
    std::vector<std::thread> threads;
    // Mismatches are counted atomically and judged once after the threads have ended.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (db->GetEarthObjects("CITY", false).size() != 7u) ++wrong;
                if (db->GetObjectInfo(103, true).label != L"Moscow") ++wrong;
            }
        });
    }
    // The lambdas hold references to locals of this test, so the threads must be joined before it
    // returns.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

TEST_F(ObjectsDBTest, FileLayerServesTheResourceImage) {
    sqlite3_vfs* vfs = objectsdb::OgreVfs();
    // SQLite's file layers build their file object in memory supplied by the caller, and szOsFile
    // says how many bytes this one needs. The buffer must outlive the open file.
    std::vector<unsigned char> storage(static_cast<size_t>(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    ASSERT_EQ(vfs->xOpen(vfs, "objects.db", file, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_int64 size = 0;
    ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    ASSERT_EQ(size, static_cast<sqlite3_int64>(fs::file_size(OBJECTSDB_TEST_DB)));
    // This flag tells SQLite that the content cannot change, so it can do without locking and
    // change checks.
    EXPECT_EQ(file->pMethods->xDeviceCharacteristics(file), SQLITE_IOCAP_IMMUTABLE);
    int reserved = 0;
    EXPECT_EQ(file->pMethods->xCheckReservedLock(file, &reserved), SQLITE_OK);
    // With a reserved lock reported as held, SQLite takes a journal to be in use by a writer and
    // does not try to roll it back.
    EXPECT_EQ(reserved, 1);

    char header[16] = {};
    EXPECT_EQ(file->pMethods->xRead(file, header, 16, 0), SQLITE_OK);
    // The header's sixteenth byte is a zero, so only the 15 visible characters are compared.
    EXPECT_EQ(std::string(header, 15), "SQLite format 3");

    // A read that runs past the end: the tail is zero-filled.
    std::vector<unsigned char> tail(64, 0xAA);
    // 16 of the 64 bytes exist and the other 48 must be cleared. SQLite relies on this after a
    // short read; the 0xAA filling would expose bytes left untouched.
    EXPECT_EQ(file->pMethods->xRead(file, tail.data(), 64, size - 16), SQLITE_IOERR_SHORT_READ);
    for (size_t i = 16; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0) << i;
    std::vector<unsigned char> beyond(8, 0xAA);
    // Here the offset itself lies past the end, so no byte can be copied and the whole buffer must
    // become zero.
    EXPECT_EQ(file->pMethods->xRead(file, beyond.data(), 8, size + 100), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(beyond, std::vector<unsigned char>(8, 0));
    EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);

    // A missing resource opens as an empty file.
    ASSERT_EQ(vfs->xOpen(vfs, "missing.db", file, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    // SQLite accepts a file of zero bytes as a database without tables, which agrees with the "no
    // such table" failure for missing.db.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);
}

// The ids run from 100000 to 139999. 7919 shares no factor with 40000, so the eight-digit prefixes
// are all different and out of order: id 100000 gives 00020000 and the next 00027919. The 60
// random bytes add 120 hex digits to make the rows bulky.
TEST_F(ObjectsDBTest, LargeSortsSpillToTemporaryFilesThatCanBeWritten) {
    // 40,000 long labels: sorting them all goes past the sorter's memory.
    MakeDatabase("many.db",
                 "WITH RECURSIVE n(i) AS (SELECT 100000 UNION ALL SELECT i + 1 FROM n WHERE i < 139999) "
                 "INSERT INTO objects(id, typeID) SELECT i, 1 FROM n;"
                 "INSERT INTO objectLabels(objectID, lang, label) SELECT id, 'en', printf('%08d', (id * 7919) % 40000)"
                 " || hex(randomblob(60)) FROM objects WHERE id >= 100000;");
    MountResources();
    auto db = Open("en", "many.db");
    sqlite3_stmt* statement = db->GetStatement("FindObjectsByName");
    ASSERT_NE(statement, nullptr);
    // The statement belongs to the database and may have been used before; SQLite refuses to bind
    // values to one that is still running.
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, "en", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, "%", -1, SQLITE_TRANSIENT);
    int rows = 0;
    std::string previous;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        // Result columns count from 0 although the parameters above count from 1. The text is
        // copied because SQLite's pointer is valid only until the next step.
        const std::string label = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        // 8 digits plus 120 hex digits make 128 characters. Labels of another length are counted
        // but take no part in the order check.
        if (label.size() == 128) {
            EXPECT_LE(previous, label);
            previous = label;
        }
    }
    // An error while sorting, such as a failed write to a temporary file, would also end the loop,
    // but with a different code.
    EXPECT_EQ(result, SQLITE_DONE);
    EXPECT_GE(rows, 40000);
    // Leaves the shared statement ready for its next user.
    sqlite3_reset(statement);
}

TEST_F(ObjectsDBTest, CorruptDatabaseGivesDefaultsAndALogLine) {
    MakeDatabase("corrupt.db", "");
    const fs::path file = ResourceDir() / "corrupt.db";
    int objectsRoot = 0, pageSize = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // Asks SQLite where the table starts and how large a page is, so the damage hits the right
        // spot even if the sample's layout changes.
        sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_master "
                               "WHERE name = 'objects';", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        objectsRoot = sqlite3_column_int(statement, 0);
        pageSize = sqlite3_column_int(statement, 1);
        // A statement that is not finalized would keep the connection from closing.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    // The objects table's root page turns into garbage.
    std::string bytes = testing_support::ReadFile(file);
    // Makes sure the page lies inside the file before it is overwritten.
    ASSERT_GE(bytes.size(), static_cast<size_t>(objectsRoot) * pageSize);
    // Pages count from 1, so page 3 of 4096 bytes would cover offsets 8192 to 12287. The first
    // byte becomes 0x5A, which is none of SQLite's b-tree page types. Page 1 with the schema stays
    // intact, so the tables can still be found.
    for (int k = 0; k < pageSize; ++k) bytes[(objectsRoot - 1) * pageSize + k] = static_cast<char>(0x5A + k % 7);
    testing_support::WriteFile(file, bytes);
    MountResources();

    std::unique_ptr<CObjectsDB> db;
    // Two outcomes are accepted: the constructor may refuse the file, or it may open it and log
    // the damage.
    try {
        db = Open("en", "corrupt.db");
    } catch (const Ogre::Exception&) {
        return;  // refusing the file at once is as good
    }
    EXPECT_TRUE(Log().Contains("SQLite error")) << "the damaged table is logged";
    // Type keys must still resolve, since only the page of the objects table was overwritten.
    EXPECT_EQ(db->GetTypeID("CITY"), 1) << "the undamaged tables still answer";
}

}  // namespace
