// The rivers' caption rows from river-line dumps: rows on the major lines,
// in reading order, a course without a line refused; the scene's rows and the
// database rows that name them in four languages.
#include "content/tools/RiversScene.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using content::GeoPoint;
using content::Segment;

// A river line along a parallel, from west to east, one point a tenth of a degree.
Segment Parallel(const std::string& level, double latitude, double west, double east) {
    Segment segment{"> River Bin # 1, Level " + level, {}};
    for (double lon = west; lon <= east + 1e-9; lon += 0.1) segment.points.push_back({lon, latitude});
    return segment;
}

content::RiverSpec Spec(std::vector<std::pair<float, float>> course) {
    return {"Test", {"Test", "Prüf", "Essai", "Тест"}, std::move(course), 0.0f, 1.0f};
}

TEST(RiversSceneTest, RowsKeepToTheMajorLineAndReadFromWestToEast) {
    // A major river along 10 N, a smaller one half a degree south of the course.
    const std::vector<Segment> lines = {Parallel("1", 10.0, 0.0, 20.0), Parallel("2", 9.7, 0.0, 20.0)};
    // The course runs from east to west, a little south of the major line.
    const auto row = content::RiverCaptionRow(Spec({{9.75f, 18.0f}, {9.75f, 2.0f}}), lines);
    ASSERT_EQ(row.size(), static_cast<size_t>(content::kRiverCaptionPoints));
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_DOUBLE_EQ(row[i].first, 10.0) << "on the major line, not the nearer small one";
        if (i > 0) EXPECT_GT(row[i].second, row[i - 1].second) << "west to east";
    }
    EXPECT_NEAR(row.front().second, 2.0, 0.051);
    EXPECT_NEAR(row.back().second, 18.0, 0.051);

    // Without a major line within reach, the small one carries the row.
    const auto minor = content::RiverCaptionRow(Spec({{9.75f, 18.0f}, {9.75f, 2.0f}}), {lines[1]});
    for (const auto& place : minor) EXPECT_DOUBLE_EQ(place.first, 9.7);

    // A river that runs more north and south reads from north to south.
    Segment meridian{"> River Bin # 2, Level 0", {}};
    for (double lat = -5.0; lat <= 5.0 + 1e-9; lat += 0.1) meridian.points.push_back({30.0, lat});
    const auto north = content::RiverCaptionRow(Spec({{-4.0f, 30.0f}, {4.0f, 30.2f}}), {meridian});
    EXPECT_GT(north.front().first, north.back().first);

    // A course with no line near it is an error of the table, named.
    try {
        content::RiverCaptionRow(Spec({{40.0f, 0.0f}, {40.0f, 10.0f}}), lines);
        FAIL() << "no line near the course";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Test"), std::string::npos);
    }
}

TEST(RiversSceneTest, EveryRiverOfTheTableGetsARowNamedAsItsDatabaseRowsAreLooked) {
    const std::vector<content::RiverSpec>& rivers = content::MajorRivers();
    ASSERT_GE(rivers.size(), 10u);
    // Each river's own straight line along its course.
    std::vector<Segment> lines;
    for (const content::RiverSpec& river : rivers) {
        Segment line{"> River Bin # 1, Level 1", {}};
        for (size_t i = 1; i < river.course.size(); ++i)
            for (int k = 0; k < 50; ++k) {
                const double t = k / 50.0;
                line.points.push_back(
                    {river.course[i - 1].second + (river.course[i].second - river.course[i - 1].second) * t,
                     river.course[i - 1].first + (river.course[i].first - river.course[i - 1].first) * t});
            }
        lines.push_back(line);
    }
    std::vector<std::vector<std::pair<double, double>>> rows;
    for (const content::RiverSpec& river : rivers) rows.push_back(content::RiverCaptionRow(river, lines));

    // The scene: nine points a river, named as path rows, a little above the ground.
    const ScenePack::Scene scene = content::BuildRiversScene(rivers, rows);
    ASSERT_EQ(scene.objects_size(), static_cast<int>(rivers.size()) * content::kRiverCaptionPoints);
    const auto& first = scene.objects(0).properties();
    EXPECT_EQ(first.name(), "Dummy_" + rivers[0].name + "01_1");
    const auto& m = first.keys(0).matrix();
    const double radius = std::sqrt(m.m(12) * m.m(12) + m.m(13) * m.m(13) + m.m(14) * m.m(14));
    EXPECT_NEAR(radius, 18550.0 * 1.0005, 0.5);
    for (const auto& object : scene.objects()) EXPECT_TRUE(object.frames().empty()) << "points only";

    // The database rows, read into the content's schema and types.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const char* file : {"schema.sql", "types.sql"}) {
        std::ifstream in(std::string(CONTENT_OBJECTS_DIR) + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_EQ(sqlite3_exec(db, text.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << file;
    }
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, content::RiversSql(rivers, rows).c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    const auto query = [db](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::string result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!result.empty()) result += "|";
            result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return result;
    };
    EXPECT_EQ(query("SELECT name || ',' || prefix || ',' || sss || ',' || typeID FROM splineObjectGroups"),
              "Rivers,Rivers,rivers,26");
    EXPECT_EQ(query("SELECT typeName FROM objectTypes WHERE id = 26"), "RIVER");
    // The group's captions are looked up as the group name, "_" and the row's name.
    EXPECT_EQ(query("SELECT label FROM objectLabels, splineObjects WHERE objectLabels.objectID = "
                    "splineObjects.objectID AND splineObjectName = 'Rivers_Amazon' ORDER BY lang"),
              "Amazonas|Amazon|Amazone|Амазонка");
    EXPECT_EQ(query("SELECT COUNT(*) FROM splineObjects"), std::to_string(rivers.size()));
    EXPECT_EQ(query("SELECT COUNT(*) FROM descriptions WHERE objectID IN (SELECT objectID FROM splineObjects)"),
              std::to_string(4 * rivers.size()));
    // Shown on every map and in every theme.
    EXPECT_EQ(query("SELECT COUNT(*) FROM allowedTypesForMode WHERE typeID = 26"),
              query("SELECT COUNT(*) FROM modes"));
    EXPECT_EQ(query("SELECT mapID FROM allowedTypesForMap WHERE typeID = 26"), "0");
    sqlite3_close(db);
}

}  // namespace
