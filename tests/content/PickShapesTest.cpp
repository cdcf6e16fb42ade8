// The pick shapes and people of the start theme, built from small outline
// dumps: meshes on the globe, bounded triangle counts, closed rings, the rows
// that name each shape, and the same bytes from the same inputs.
#include "content/tools/PeopleBuilder.h"
#include "content/tools/PickShapes.h"
#include "content/tools/GlobeBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "tests/support/DayPictures.h"

#include <OgreVector.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <set>
#include <stdexcept>

namespace {

using content::GeoPoint;
using content::Ring;

// A vertex takes 32 bytes, and its position is the three floats at the start; the other 20 bytes
// are skipped. The size check ties the byte string to vertex_count, so a change of vertex layout
// shows up here before the positions go wrong.
std::vector<Ogre::Vector3> Positions(const ScenePack::Mesh& mesh) {
    std::vector<Ogre::Vector3> positions(static_cast<size_t>(mesh.vertex_count()));
    EXPECT_EQ(mesh.vertices().size(), positions.size() * 32);
    for (size_t i = 0; i < positions.size(); ++i) {
        float f[3];
        // The vertices come as a plain byte string, so the floats are copied out rather than read
        // through a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(f, mesh.vertices().data() + i * 32, sizeof f);
        positions[i] = {f[0], f[1], f[2]};
    }
    return positions;
}

// Sums the triangles of the objects whose name starts with the prefix, three indices to a
// triangle. A shape is split over several numbered entities, so its cost is the sum over all names
// such as HCN_Testland01, HCN_Testland02. rfind with position 0 matches at the start of the name
// and nowhere else.
int Triangles(const ScenePack::Scene& scene, const std::string& prefix) {
    int count = 0;
    for (const auto& object : scene.objects())
        if (object.properties().name().rfind(prefix, 0) == 0) count += object.frames(0).meshes(0).index_count() / 3;
    return count;
}

// A square dump segment, anticlockwise, with a header.
content::Segment Square(const std::string& header, double west, double south, double size) {
    // Five points, the last repeating the first, so the segment arrives already closed.
    // Square(header, 4, 4, 4) runs (4,4), (8,4), (8,8), (4,8), (4,4) and covers 16 square degrees.
    return {header, {{west, south}, {west + size, south}, {west + size, south + size}, {west, south + size}, {west, south}}};
}

// The shore dump as bins cut it: a 20-degree island split across two bins
// (two open segments that meet at the bin edge), a whole lake, and a piece
// of coast that never closes.
std::vector<content::Segment> Shore() {
    // The first half ends at (10,20) where the second begins, and the second ends at (10,0) where
    // the first began, so the two join end to start into one ring. The lake lies inside the
    // island, and the table's places 15 15 and 6 6 fall in the island and the lake.
    return {
        {"> Shore Bin # 1, Level 1", {{10, 0}, {20, 0}, {20, 20}, {10, 20}}},
        {"> Shore Bin # 2, Level 1", {{10, 20}, {0, 20}, {0, 0}, {10, 0}}},
        Square("> Shore Bin # 3, Level 2", 4, 4, 4),
        {"> Shore Bin # 4, Level 1", {{50, 50}, {51, 51}, {52, 50}}},
    };
}

// Fields are kind, name, source and then the labels in English, German, French and Russian. What
// the source holds depends on the kind: a dump's key, a place, a list of codes or an outline. The
// ocean row starts its source with the id of an object that exists already and leaves its four
// labels empty, which a lake row may not do.
const char* const kTable =
    "# kinds\n"
    "continent|Testland|AF|Testland|Testland|Testland|Тестланд\n"
    "continent|Greenish|NA|Greenish|Grünlich|Verdâtre|Зеленоватый\n"
    "island|Square_Island|15 15|Square Island|Quadratinsel|Île carrée|Квадратный остров\n"
    "lake|Square_Lake|6 6|Square Lake|Quadratsee|Lac carré|Квадратное озеро\n"
    "ocean|Wide|90001  -10 10 100 200||||\n"
    "zone|Dunes|desert 30 30  40 30  40 40  30 40|Dunes|Dünen|Dunes|Дюны\n"
    "language|Testish|AA,BB|Testish|Testisch|Testais|Тестовый\n";

// All three segments are filed under AF and there is no NA entry, so the Greenish row, whose
// source is NA, can get its shape only from the Greenland segment. Alpha and Beta share the edge
// at longitude 0 and together make a strip 20 degrees wide and 10 high.
content::PickShapeSources Sources() {
    content::PickShapeSources sources;
    sources.shore = Shore();
    // Two countries of one continent, and one that always counts to North America.
    sources.continents["AF"] = {Square(">  Alpha Segment 0", -10, -10, 10), Square(">  Beta Segment 0", 0, -10, 10),
                                Square(">  Greenland Segment 0", -40, 60, 10)};
    // Unlike the continent's squares these two overlap, by 5 by 5 degrees between -5 and 0.
    sources.languages["Testish"] = {Square(">  Alpha Segment 0", -10, -10, 10), Square(">  Beta Segment 0", -5, -5, 10)};
    return sources;
}

// An SQLite database in memory that lives as long as the object: each test that makes one starts
// empty, loads kSchema and then the generated SQL, and nothing is left behind when it closes.
class Database {
public:
    Database() { sqlite3_open(":memory:", &m_Db); }
    ~Database() { sqlite3_close(m_Db); }
    // sqlite3_exec runs every statement of the text in turn and stops at the first error, so one
    // call loads the schema or a builder's whole output. An error is recorded as a test failure
    // with SQLite's own message, and the false result lets the caller stop.
    bool Run(const std::string& sql) {
        char* error = nullptr;
        const bool ok = sqlite3_exec(m_Db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (error) {
            ADD_FAILURE() << error;
            // The message was allocated by SQLite and has to go back through its own free
            // function.
            sqlite3_free(error);
        }
        return ok;
    }
    // Gives the first column of the first row as text. A failed query, no row and an SQL NULL all
    // come back as an empty string, so a caller can test for a row by testing for text.
    std::string Text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string text;
        // The order matters: the statement is stepped only once prepared and read only once there
        // is a row. The last check keeps a NULL column, which comes as a null pointer, out of the
        // string.
        if (sqlite3_prepare_v2(m_Db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // This must come after the text is copied, since finalizing frees the column's memory, and
        // before the database closes, since sqlite3_close refuses while a statement is open. After
        // a failed prepare the statement is null and the call does nothing.
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* m_Db = nullptr;
};

// An object reaches its scene entity through objectLinks, which pairs objects.id with
// sceneObjects.id; LabelOf follows that path. The type ids are loaded first, and 14, the ocean's,
// is the one the test uses for its own object 90001.
const char* const kSchema = R"(
CREATE TABLE objectTypes (id INTEGER PRIMARY KEY, typeName TEXT);
INSERT INTO objectTypes VALUES (3, 'ISLAND'), (12, 'LAKE'), (14, 'OCEAN'), (17, 'CONTINENT'), (21, 'NATURALZONE'),
  (22, 'LANGUAGE'), (23, 'PEOPLE');
CREATE TABLE objects (id INTEGER PRIMARY KEY, typeID INTEGER NOT NULL, size REAL, latitude REAL, longitude REAL,
  elevation REAL, customProp INTEGER);
CREATE TABLE labelProps (objectID INTEGER, styleKey TEXT, captionHidden INTEGER, captionLeft INTEGER, alternateFade INTEGER);
CREATE TABLE objectLabels (objectID INTEGER, lang TEXT, label TEXT);
CREATE TABLE descriptions (objectID INTEGER, lang TEXT, short TEXT, long TEXT);
CREATE TABLE sceneObjects (id INTEGER PRIMARY KEY, objectName TEXT NOT NULL);
CREATE TABLE objectLinks (objectID INTEGER NOT NULL, sceneObjectID INTEGER NOT NULL);
)";

// The object a pick shape's entity stands for, as the engine looks it up:
// the entity name, else the name without its two-digit counter.
std::string LabelOf(Database& db, const std::string& entity, const std::string& language = "en") {
    // The whole name is tried first because the people's entities have no counter: HPPL_Kenya is
    // found as it is, while HCN_Testland01 finds nothing if only HCN_Testland has a row and is
    // then looked up without its last two characters.
    for (const std::string& name : {entity, entity.substr(0, entity.size() - 2)}) {
        const std::string label = db.Text(
            "SELECT objectLabels.label FROM objectLabels, objectLinks, sceneObjects WHERE objectLabels.objectID = "
            "objectLinks.objectID AND objectLinks.sceneObjectID = sceneObjects.id AND sceneObjects.objectName = '" +
            name + "' AND objectLabels.lang = '" + language + "';");
        if (!label.empty()) return label;
    }
    // No row under either name gives an empty label, which the tests read as a missing row.
    return {};
}

TEST(PickShapes, BinSegmentsChainIntoClosedRings) {
    // Starts at -1 so that the count of 1 below can only come from ChainSegments.
    int open = -1;
    const std::vector<Ring> rings = content::ChainSegments(Shore(), &open);
    // Fatal, because rings[0] and rings[1] are read further down.
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(open, 1) << "the coast that never closes";
    for (const Ring& ring : rings) EXPECT_EQ(ring.front(), ring.back()) << "closed";
    // The lake was closed already; the island is the chain of both halves.
    EXPECT_NEAR(std::fabs(content::RingArea(content::NormaliseRing(rings[0]))), 16.0, 1e-9);
    const Ring island = content::NormaliseRing(rings[1]);
    // The island is 20 by 20 degrees, so 400; one half alone would give 200. The absolute value
    // makes the check independent of the direction in which the ring runs.
    EXPECT_NEAR(std::fabs(content::RingArea(island)), 400.0, 1e-9) << "both halves of the island";
    EXPECT_TRUE(content::RingContains(island, {15, 15}));
    EXPECT_FALSE(content::RingContains(island, {25, 15}));
    EXPECT_EQ(content::ShoreLevel("> Shore Bin # 3, Level 2"), 2);
    // A header without a level gives -1 rather than an error.
    EXPECT_EQ(content::ShoreLevel(">  Angola Segment 0"), -1);
}

TEST(PickShapes, RingsAcrossTheDateLineOrRoundAPoleStayWhole) {
    // Across the date line: longitudes run on past 180.
    const Ring across = content::NormaliseRing({{170, 0}, {-170, 0}, {-170, 10}, {170, 10}, {170, 0}});
    // Five points go in and four come out: the repeated closing point is dropped.
    ASSERT_EQ(across.size(), 4u);
    // -170 becomes 190, so the edge from 170 is a step of 20 degrees east and not 340 degrees
    // west.
    EXPECT_DOUBLE_EQ(across[1].lon, 190);
    // 20 degrees wide by 10 high. Measured the long way round the globe the same ring would cover
    // 3400.
    EXPECT_NEAR(std::fabs(content::RingArea(across)), 200.0, 1e-9);
    // Once round the South Pole: closed through the pole.
    Ring round;
    // Thirteen points, the last at 360 degrees being the same place as the first. The ring closes
    // only by going round the globe, so in plain longitude and latitude it is a line with no
    // inside.
    for (int lon = 0; lon <= 360; lon += 30) round.push_back({static_cast<double>(lon), -70});
    const Ring cap = content::NormaliseRing(round);
    // South of the ring's latitude of -70, so inside only if the ring was closed through the pole.
    EXPECT_TRUE(content::RingContains(cap, {100, -80}));
    const auto triangles = content::FillRings({cap}, 12);
    // The area of a spherical cap is 2 pi R² (1 - sin latitude), here about 15.4 million km² from
    // 70 degrees to the pole. The fill is made of triangles, so 2 percent either way is allowed.
    EXPECT_NEAR(content::TrianglesArea(triangles), 2 * 3.14159265 * 6371.0 * 6371.0 * (1 - std::sin(70 * 3.14159265 / 180)),
                0.02 * 2 * 3.14159265 * 6371.0 * 6371.0 * (1 - std::sin(70 * 3.14159265 / 180)));
}

TEST(PickShapes, FilledOutlinesLieOnTheGlobeInSmallTriangles) {
    // An L-shaped outline, two overlapping squares (their union counts) and a
    // clockwise ring.
    const Ring l = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
    const Ring square = {{50, 0}, {70, 0}, {70, 20}, {50, 20}};
    const Ring overlap = {{60, 10}, {80, 10}, {80, 30}, {60, 30}};
    // Runs north first and then east, against the direction of the other outlines, and must be
    // filled just the same.
    Ring clockwise = {{100, 0}, {100, 10}, {110, 10}, {110, 0}};
    const auto triangles = content::FillRings({l, square, overlap, clockwise}, 12);
    // The L is 30 x 10 plus 10 x 20, so 500. The squares are 400 each and share 10 x 10, which
    // counts once, and the clockwise ring adds 100: 1300 in all.
    const double expected = 500 + 400 + 400 - 100 + 100;  // square degrees, roughly km² near the equator
    double degrees = 0;
    for (const auto& t : triangles) {
        // Half the absolute cross product of two edges. As no triangle can count negative, doubly
        // covered ground would raise the sum above 1300 and a gap would lower it, so the total
        // checks the union as well as the area.
        degrees += std::fabs((t.b.lon - t.a.lon) * (t.c.lat - t.a.lat) - (t.c.lon - t.a.lon) * (t.b.lat - t.a.lat)) / 2;
        for (const auto& [p, q] : {std::pair{t.a, t.b}, {t.b, t.c}, {t.c, t.a}})
            EXPECT_LE(std::hypot(p.lon - q.lon, p.lat - q.lat), 12.5) << "edges span at most the limit";
    }
    EXPECT_NEAR(degrees, expected, 1e-6);
    EXPECT_LT(triangles.size(), 200u);

    ScenePack::Scene scene;
    content::AddPickMesh(scene, "HX_Shape", "Pick shape", triangles, content::kEarthRadius);
    // The outlines reach from longitude 0 to 110, so they cannot fit in a single tile.
    ASSERT_GE(scene.objects_size(), 2) << "one entity a 30-degree tile";
    ASSERT_EQ(scene.materials_size(), 1);
    // The entity's name is the shape's name with a two-digit counter from 01, the form LabelOf
    // takes apart.
    EXPECT_EQ(scene.objects(0).properties().name(), "HX_Shape01");
    size_t total = 0;
    for (const auto& object : scene.objects()) {
        const ScenePack::Mesh& mesh = object.frames(0).meshes(0);
        EXPECT_EQ(mesh.material(), "Pick shape");
        for (const Ogre::Vector3& p : Positions(mesh)) EXPECT_NEAR(p.length(), content::kEarthRadius, 0.5f);
        total += static_cast<size_t>(mesh.index_count() / 3);
    }
    // Cutting the shape into tiles must neither lose a triangle nor put one in two entities.
    EXPECT_EQ(total, triangles.size());
}

TEST(PickShapes, EveryShapeHasItsRowsAndTheSameInputsGiveTheSameBytes) {
    const auto table = content::ParsePickShapeTable(kTable);
    const content::PickShapeOutput first = content::BuildPickShapes(table, Sources());
    // The message prints the first warning, and asks for emptiness again because front() on an
    // empty list is undefined.
    EXPECT_TRUE(first.warnings.empty()) << (first.warnings.empty() ? std::string() : first.warnings.front());

    std::set<std::string> files;
    // The table's seven rows give six scenes, as both continents go into one file.
    for (const auto& [name, scene] : first.scenes) files.insert(name);
    EXPECT_EQ(files, (std::set<std::string>{"continents.SSS", "islands.SSS", "lakes.SSS", "oceans.SSS",
                                            "natural_zones.SSS", "languages.SSS"}));
    for (const auto& [name, scene] : first.scenes) {
        SCOPED_TRACE(name);
        EXPECT_GT(scene.objects_size(), 0);
        for (const auto& object : scene.objects())
            for (const Ogre::Vector3& p : Positions(object.frames(0).meshes(0)))
                EXPECT_NEAR(p.length(), content::kEarthRadius, 0.5f);
    }
    // A few small triangles each: the fill does not blow up.
    EXPECT_LE(Triangles(first.scenes.at("continents.SSS"), "HCN_Testland"), 40);
    EXPECT_LE(Triangles(first.scenes.at("islands.SSS"), "HIS_"), 40);
    EXPECT_LE(Triangles(first.scenes.at("oceans.SSS"), "HOC_"), 200);

    Database db;
    ASSERT_TRUE(db.Run(kSchema));
    // The ocean's row has an id and no labels, so its caption comes from the object inserted here.
    // Without it the loop below would find no label for the HOC_ entities.
    ASSERT_TRUE(db.Run("INSERT INTO objects (id, typeID) VALUES (90001, 14);"
                       "INSERT INTO objectLabels VALUES (90001, 'en', 'Wide Ocean');"));
    ASSERT_TRUE(db.Run(first.sql));
    for (const auto& [name, scene] : first.scenes)
        for (const auto& object : scene.objects())
            EXPECT_FALSE(LabelOf(db, object.properties().name()).empty()) << object.properties().name() << " has a row";
    EXPECT_EQ(LabelOf(db, "HCN_Testland01"), "Testland");
    EXPECT_EQ(LabelOf(db, "HIS_Square_Island01", "fr"), "Île carrée");
    EXPECT_EQ(LabelOf(db, "HLK_Square_Lake01", "de"), "Quadratsee");
    EXPECT_EQ(db.Text("SELECT COUNT(*) FROM objectLinks WHERE objectID = 90001;").empty(), false);
    // Greenland's piece belongs to North America whatever dump it came in.
    EXPECT_FALSE(LabelOf(db, "HCN_Greenish01").empty());
    // The balloon shows the short text: the name; the long one says what it is.
    EXPECT_EQ(db.Text("SELECT short FROM descriptions, objectLabels WHERE descriptions.objectID = objectLabels.objectID "
                      "AND objectLabels.label = 'Dunes' AND descriptions.lang = 'en';"),
              "Dunes");
    EXPECT_EQ(db.Text("SELECT long FROM descriptions, objectLabels WHERE descriptions.objectID = objectLabels.objectID "
                      "AND objectLabels.label = 'Testish' AND descriptions.lang = 'en';"),
              "Language. Official in 2 countries");
    // The continent's two 10-degree squares at the equator: about 2.46 million km².
    const double size = std::stod(db.Text("SELECT size FROM objects, objectLabels WHERE objects.id = objectLabels.objectID "
                                          "AND label = 'Testland' AND lang = 'en';"));
    // On a sphere of 6371 km the strip of 20 degrees of longitude from latitude -10 to 0 covers
    // about 2.46 million km². The Greenland square would add about half a million, far beyond the
    // tolerance, so this also shows that it was not counted to Testland.
    EXPECT_NEAR(size, 2.46e6, 0.05e6);

    // Sources are made afresh, so nothing is carried over from the first build; the SQL is
    // compared as text and each scene in its serialized form.
    const content::PickShapeOutput second = content::BuildPickShapes(table, Sources());
    EXPECT_EQ(first.sql, second.sql);
    for (const auto& [name, scene] : first.scenes) {
        std::string a, b;
        ASSERT_TRUE(scene.SerializeToString(&a));
        ASSERT_TRUE(second.scenes.at(name).SerializeToString(&b));
        EXPECT_EQ(a, b) << name;
    }
}

TEST(PickShapes, ShapesWithoutAnOutlineAreReportedAndLeftOut) {
    // No ring of the shore holds the island's place, and the sources have no dump under the name
    // Unknown.
    const auto table = content::ParsePickShapeTable("island|Nowhere|-45 -150|N|N|N|N\nlanguage|Unknown|ZZ|U|U|U|U\n");
    const content::PickShapeOutput output = content::BuildPickShapes(table, Sources());
    EXPECT_EQ(output.warnings.size(), 2u);
    // The scene is still there, only empty: at() would throw if the file were left out.
    EXPECT_EQ(output.scenes.at("islands.SSS").objects_size(), 0);
    // A shape without an outline must not leave rows that name an entity no scene has.
    EXPECT_EQ(output.sql.find("INSERT"), std::string::npos);
}

TEST(PickShapes, MalformedTablesAndDumpsAreRefused) {
    const char* const tables[] = {
        "continent|Africa|AF|Africa|Afrika|Afrique\n",             // a label short
        "river|Nile|AF|Nile|Nil|Nil|Нил\n",                        // no such kind
        "island|Crete|35 x|Crete|Kreta|Crète|Крит\n",              // not a number
        "island|Crete|35|Crete|Kreta|Crète|Крит\n",                // one coordinate
        "zone|Erg|dunes 1 1 2 2 3 3|Erg|Erg|Erg|Эрг\n",            // no such zone kind
        "lake|Two|1 1|A|A|A|A\nlake|Two|2 2|B|B|B|B\n",            // twice
        "lake|With space|1 1|A|A|A|A\n",                           // a space in the name
        "lake|Empty|1 1|A||A|A\n",                                 // an empty label
    };
    // Only std::runtime_error, or a type derived from it, passes. The std::invalid_argument that
    // standard number parsing throws would fail the test, so bad numbers have to be reported as
    // errors of the table.
    for (const char* table : tables) EXPECT_THROW(content::ParsePickShapeTable(table), std::runtime_error) << table;
    // A point is exactly two finite numbers: one number, a nan and a third number are each
    // refused.
    EXPECT_THROW(content::ParseSegments("> a\n1 2\n3\n"), std::runtime_error);
    EXPECT_THROW(content::ParseSegments("> a\n1 nan\n"), std::runtime_error);
    EXPECT_THROW(content::ParseSegments("> a\n1 2 3\n"), std::runtime_error);
    // Comments are skipped, and a blank line does not end a segment, so both points belong to the
    // first one.
    EXPECT_EQ(content::ParseSegments("# comment\n> a\n1 2\n\n3 4\n").at(0).points.size(), 2u);
}

TEST(People, FiguresStandOnTheGlobeWithTexturesPickBoxesAndRows) {
    // The list takes a name without an underscore and a two-letter code, each name once.
    EXPECT_THROW(content::ParsePeopleList("Two_Words KE\n"), std::runtime_error);
    EXPECT_THROW(content::ParsePeopleList("Kenya KEN\n"), std::runtime_error);
    EXPECT_THROW(content::ParsePeopleList("Kenya KE\nKenya KE\n"), std::runtime_error);
    const auto list = content::ParsePeopleList("# people\nKenya KE\nJapan JP\n");
    ASSERT_EQ(list.size(), 2u);

    std::vector<content::Person> people;
    for (const auto& [name, code] : list) {
        content::Person person;
        person.name = name;
        person.countryCode = code;
        // The same places are written again as floats where the entities are checked; change both
        // together.
        person.latitude = code == "KE" ? -3.3 : 33.7;
        person.longitude = code == "KE" ? 36.8 : 139.7;
        person.countries = {{"en", name}, {"ru", name + " (ru)"}};
        // The city is given in English only, so that the German description further down has to
        // fall back to it.
        person.cities = {{"en", "Capital of " + name}};
        people.push_back(person);
    }
    const content::PeopleOutput first = content::BuildPeople(people);
    std::set<std::string> textures;
    for (const auto& [name, image] : first.textures) textures.insert(name);
    // Four images a person, told apart by the letters before the extension.
    EXPECT_EQ(textures, (std::set<std::string>{"People_Kenya_GP.png", "People_Kenya_PP.png", "People_Kenya_NP.png",
                                               "People_Kenya_LP.png", "People_Japan_GP.png", "People_Japan_PP.png",
                                               "People_Japan_NP.png", "People_Japan_LP.png"}));
    EXPECT_NE(first.textures.at("People_Kenya_GP.png").rgba, first.textures.at("People_Kenya_NP.png").rgba)
        << "the map variants differ";

    std::set<std::string> entities;
    for (const auto& object : first.scene.objects()) {
        const std::string& name = object.properties().name();
        entities.insert(name);
        const bool kenya = name.find("Kenya") != std::string::npos;
        Ogre::Vector3 base;
        // The radius stands between latitude and longitude in this call.
        LatLongToPosition(base, kenya ? -3.3f : 33.7f, content::kEarthRadius, kenya ? 36.8f : 139.7f);
        for (const Ogre::Vector3& p : Positions(object.frames(0).meshes(0))) {
            // The projection of the vertex's offset from the base onto the outward direction
            // there: a point straight above counts its full distance, one to the side nearly
            // nothing, and one sunk into the globe is negative.
            const float height = (p - base).dotProduct(base.normalisedCopy());
            EXPECT_GE(height, -0.5f) << name << " stands on the globe";
            EXPECT_LE(height, 1.06f * content::kFigureHeight) << name;
            // The height alone would hardly notice a figure moved sideways, so the whole distance
            // from the base is bounded too. Both the figure and its HPPL_ entity go through these
            // checks.
            EXPECT_LT((p - base).length(), 1.1f * content::kFigureHeight) << name << " stands at its place";
        }
    }
    // One entity of each kind for a person, with no counter at the end.
    EXPECT_EQ(entities, (std::set<std::string>{"People_Kenya", "HPPL_Kenya", "People_Japan", "HPPL_Japan"}));
    // Stays false if the scene has no such material, so the check covers both the material and its
    // texture's file name.
    bool textured = false;
    for (const auto& material : first.scene.materials())
        if (material.name() == "People_Kenya") textured = material.maps(0).files(0) == "People_Kenya_G.dds";
    EXPECT_TRUE(textured);

    Database db;
    ASSERT_TRUE(db.Run(kSchema));
    ASSERT_TRUE(db.Run(first.sql));
    EXPECT_EQ(LabelOf(db, "HPPL_Kenya"), "People: Kenya");
    EXPECT_EQ(LabelOf(db, "HPPL_Japan", "ru"), "Жители: Japan (ru)");
    // The lowest object id is Kenya's, the first in the list.
    EXPECT_EQ(db.Text("SELECT long FROM descriptions WHERE lang = 'de' ORDER BY objectID LIMIT 1;"), "Capital of Kenya");

    const content::PeopleOutput second = content::BuildPeople(people);
    std::string a, b;
    ASSERT_TRUE(first.scene.SerializeToString(&a));
    ASSERT_TRUE(second.scene.SerializeToString(&b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(first.sql, second.sql);
}

// Each figure stands on the land of the day imagery by its city: clear of the
// city's mark, within reach of it, with land all round its feet; due south
// where that is land. A city with no land within reach is an error.
struct FigurePlaceCase {
    // Put into the trace, so a failure says which case it belongs to.
    const char* name;
    double latitude, longitude;  // the city
    // True where the day picture is to be sea; the picture is made from this function.
    std::function<bool(double latitude, double longitude)> water;
    // Set where the figure must keep the city's longitude and stand south of it. False asks for
    // nothing about the direction.
    bool dueSouth;
};

TEST(People, FiguresStandOnLandByTheirCities) {
    const FigurePlaceCase cases[] = {
        {"all land", 10.0, 20.0, [](double, double) { return false; }, true},
        // A coast just south of the city (Lima's, Rome's): south is sea.
        {"sea to the south", 41.9, 12.5, [](double latitude, double) { return latitude < 41.4; }, false},
        // A city on the south shore of an island a degree and a half wide
        // (Reykjavik's, Wellington's), the sea all round.
        {"island to the north", 64.1, -21.9,
         [](double latitude, double longitude) {
             // Water lies more than 1.5 degrees from the centre at 65.2, -21.9, with longitude
             // scaled by the cosine of the latitude so that the island is round on the globe. The
             // city is 1.1 degrees south of the centre, so the sea begins 0.4 degrees further
             // south.
             return std::hypot(latitude - 65.2, (longitude + 21.9) * std::cos(65.2 * std::numbers::pi / 180.0)) > 1.5;
         },
         false},
        // The land lies across the date line from the city.
        {"across the date line", -17.2, 179.8,
         [](double latitude, double longitude) { return latitude < -17.6 || std::fabs(longitude) < 179.6; }, false},
    };
    for (const FigurePlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The figure is placed from the picture alone, and the land check below reads the same
        // picture, not the case's function.
        const content::Image day = test_support::DayPicture(c.water);
        const content::GeoPosition at = content::PlaceFigureOnLand(day, c.latitude, c.longitude);
        // A place found beyond the date line must come back within -180 to 180.
        EXPECT_LE(std::fabs(at.longitude), 180.0);
        // The difference in longitude the short way round. From a city at 179.8 to a figure at
        // -179.9 the plain difference is -359.7; rounding finds one whole turn, and taking it off
        // leaves 0.3.
        const double across = (at.longitude - c.longitude) - 360.0 * std::round((at.longitude - c.longitude) / 360.0);
        // A degree of longitude shrinks with the cosine of the latitude, to about 0.44 of a degree
        // of latitude at 64.1, so it is scaled before the distance is taken.
        const double apart =
            std::hypot(at.latitude - c.latitude, across * std::cos(c.latitude * std::numbers::pi / 180.0));
        // Clear of the city's mark here and within reach of it below, with a hundredth of a degree
        // for rounding.
        EXPECT_GE(apart, content::kFigureNearestDegrees - 0.01);
        EXPECT_LE(apart, content::kFigureFarthestDegrees + 0.01);
        // Land under the figure and a figure's width round it.
        for (const double dLatitude : {-0.25, 0.0, 0.25})
            for (const double dLongitude : {-0.25, 0.0, 0.25})
                EXPECT_FALSE(test_support::IsWaterAt(day, at.latitude + dLatitude, at.longitude + dLongitude))
                    << at.latitude << ", " << at.longitude;
        if (c.dueSouth) {
            EXPECT_NEAR(at.longitude, c.longitude, 1e-9);
            EXPECT_LT(at.latitude, c.latitude);
        }
    }
    // Open sea all round: no place, and the message says where.
    const content::Image sea = test_support::DayPicture([](double, double) { return true; });
    // Caught by hand rather than with EXPECT_THROW, because the text of the message is checked
    // too.
    try {
        content::PlaceFigureOnLand(sea, -30.0, -140.0);
        ADD_FAILURE() << "a figure placed in the open sea";
    } catch (const std::runtime_error& error) {
        // The message must give the latitude and then the longitude, with two decimals.
        EXPECT_NE(std::string(error.what()).find("-30.00, -140.00"), std::string::npos) << error.what();
    }
}

}  // namespace
