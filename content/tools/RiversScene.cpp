/*
 * Turns a fixed table of rivers into caption rows and writes those rows out twice, as scene points
 * and as SQL text. Each river's rough course is sampled at even steps, and each sample is moved
 * onto the closest point of the given river lines. The resulting rows are then passed, together
 * with the rivers, to the scene builder and the SQL builder. Both pair rows with rivers by index
 * alone and stop at the shorter list, so rows must be kept in the same order as the rivers. The
 * only lasting state is the constant table; everything else is computed from the arguments.
 */
#include "content/tools/RiversScene.h"

#include "content/tools/GlobeBuilder.h"
#include "content/tools/PlacesBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The rows stand a little above the ground, so that the letters lie on it.
constexpr double kRowRadius = 1.0005 * kEarthRadius;
// The rivers' objects and their type.
constexpr int kFirstRiverId = 90501;
// One id ties the SQL together: the type row, its map and mode permissions, the path group and
// each river object use it.
constexpr int kRiverType = 26;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Distance in degrees of arc between two places (latitude, longitude).
double ArcDegrees(double lat1, double lon1, double lat2, double lon2) {
    // Spherical law of cosines. The longitude difference enters only through its cosine, so 179
    // and -179 degrees count as 2 degrees apart on the equator, not 358.
    const double a = Radians(lat1), b = Radians(lat2), d = Radians(lon2 - lon1);
    const double c = std::sin(a) * std::sin(b) + std::cos(a) * std::cos(b) * std::cos(d);
    // Rounding can push the cosine just past 1 for two nearly equal places, and acos would then
    // return NaN; the clamp makes that a distance of 0.
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

// The place at a share t of the course's length, along its legs (plain
// interpolation of latitude and longitude within a leg).
std::pair<double, double> AlongCourse(const std::vector<std::pair<float, float>>& course, double t) {
    // Running arc length up to each place of the course, so lengths.back() is the whole length.
    // The course needs at least two places, which RiverCaptionRow checks before it calls this.
    std::vector<double> lengths(course.size(), 0.0);
    for (size_t i = 1; i < course.size(); ++i)
        lengths[i] = lengths[i - 1] + ArcDegrees(course[i - 1].first, course[i - 1].second, course[i].first,
                                                 course[i].second);
    const double at = std::clamp(t, 0.0, 1.0) * lengths.back();
    // Finds the leg that holds the distance and stops at the last leg at the latest. With lengths
    // 0, 3, 5 and t = 0.8, at is 4, k ends at 2 and s is (4 - 3) / 2 = 0.5, the middle of the
    // second leg.
    size_t k = 1;
    while (k + 1 < course.size() && lengths[k] < at) ++k;
    const double leg = lengths[k] - lengths[k - 1];
    // Two equal places in a row make a leg of length 0; its start is taken instead of dividing by
    // zero.
    const double s = leg > 0.0 ? (at - lengths[k - 1]) / leg : 0.0;
    return {course[k - 1].first + (course[k].first - course[k - 1].first) * s,
            course[k - 1].second + (course[k].second - course[k - 1].second) * s};
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its order matters: RiversSql numbers objects by position, so a river inserted in the
// middle shifts the ids of those after it.
const std::vector<RiverSpec>& MajorRivers() {
    // Rough courses through towns on the rivers, from upstream to the mouth.
    static const std::vector<RiverSpec> rivers = {
        {"Amazon", {"Amazon", "Amazonas", "Amazone", "Амазонка"},
         {{-3.75f, -73.25f}, {-4.25f, -69.94f}, {-3.35f, -64.7f}, {-3.14f, -59.9f}, {-1.9f, -55.5f}, {-2.4f, -54.7f},
          {-1.5f, -52.6f}, {-0.1f, -50.5f}},
         0.15f, 0.8f},
        {"Nile", {"Nile", "Nil", "Nil", "Нил"},
         {{15.6f, 32.5f}, {17.7f, 34.0f}, {19.5f, 33.3f}, {19.2f, 30.5f}, {21.8f, 31.3f}, {24.1f, 32.9f},
          {25.7f, 32.6f}, {27.2f, 31.2f}, {30.0f, 31.2f}},
         0.62f, 0.95f},
        {"Mississippi", {"Mississippi", "Mississippi", "Mississippi", "Миссисипи"},
         {{45.0f, -93.3f}, {41.5f, -90.6f}, {38.6f, -90.2f}, {35.1f, -90.1f}, {32.3f, -90.9f}, {30.4f, -91.2f},
          {29.95f, -90.07f}},
         0.15f, 0.85f},
        {"Yangtze", {"Yangtze", "Jangtsekiang", "Yangzi Jiang", "Янцзы"},
         {{28.77f, 104.6f}, {29.56f, 106.55f}, {30.7f, 111.3f}, {30.6f, 114.3f}, {29.7f, 116.0f}, {32.05f, 118.77f},
          {31.4f, 121.5f}},
         0.1f, 0.9f},
        {"Ob", {"Ob", "Ob", "Ob", "Обь"},
         {{53.35f, 83.8f}, {55.0f, 82.9f}, {58.3f, 82.9f}, {60.9f, 76.6f}, {61.25f, 73.4f}, {61.0f, 69.0f},
          {63.9f, 65.0f}, {66.5f, 66.6f}},
         0.3f, 0.75f},
        {"Yenisei", {"Yenisei", "Jenissei", "Ienisseï", "Енисей"},
         {{56.0f, 92.9f}, {58.45f, 92.17f}, {61.6f, 90.1f}, {65.8f, 87.9f}, {67.45f, 86.6f}, {69.4f, 86.2f}},
         0.1f, 0.8f},
        {"Lena", {"Lena", "Lena", "Léna", "Лена"},
         {{57.8f, 108.1f}, {60.7f, 114.9f}, {60.4f, 120.4f}, {62.0f, 129.7f}, {66.8f, 123.4f}, {70.7f, 127.4f}},
         0.1f, 0.6f},
        {"Congo", {"Congo", "Kongo", "Congo", "Конго"},
         {{0.5f, 25.2f}, {1.2f, 23.6f}, {2.15f, 21.5f}, {0.05f, 18.26f}, {-4.3f, 15.3f}},
         0.1f, 0.9f},
        {"Niger", {"Niger", "Niger", "Niger", "Нигер"},
         {{12.65f, -8.0f}, {13.45f, -6.26f}, {14.5f, -4.2f}, {16.7f, -3.0f}, {16.27f, -0.04f}, {13.5f, 2.1f},
          {9.1f, 4.8f}, {7.8f, 6.74f}},
         0.05f, 0.5f},
        {"Volga", {"Volga", "Wolga", "Volga", "Волга"},
         {{57.6f, 39.9f}, {56.33f, 44.0f}, {55.8f, 49.1f}, {53.2f, 50.1f}, {51.5f, 46.0f}, {50.08f, 45.4f}, {48.7f, 44.5f},
          {46.35f, 48.0f}},
         0.05f, 0.5f},
        {"Danube", {"Danube", "Donau", "Danube", "Дунай"},
         {{48.2f, 16.4f}, {47.5f, 19.05f}, {44.8f, 20.5f}, {44.6f, 22.5f}, {43.85f, 25.95f}, {45.4f, 28.0f}},
         0.3f, 0.95f},
        {"Parana", {"Paraná", "Paraná", "Paraná", "Парана"},
         {{-27.4f, -55.9f}, {-27.47f, -58.83f}, {-31.6f, -60.7f}, {-32.95f, -60.65f}},
         0.2f, 1.0f},
        {"Mekong", {"Mekong", "Mekong", "Mékong", "Меконг"},
         {{19.9f, 102.1f}, {17.97f, 102.6f}, {15.1f, 105.8f}, {12.5f, 106.0f}, {11.55f, 104.9f}},
         0.1f, 0.9f},
        {"Ganges", {"Ganges", "Ganges", "Gange", "Ганг"},
         {{26.45f, 80.35f}, {25.43f, 81.88f}, {25.3f, 83.0f}, {25.6f, 85.1f}, {24.8f, 87.9f}},
         0.05f, 0.95f},
        {"Mackenzie", {"Mackenzie", "Mackenzie", "Mackenzie", "Маккензи"},
         {{61.35f, -117.65f}, {61.86f, -121.35f}, {65.28f, -126.83f}, {66.25f, -128.6f}, {67.45f, -133.75f}},
         0.2f, 0.9f},
        {"Murray", {"Murray", "Murray", "Murray", "Муррей"},
         {{-36.13f, 144.75f}, {-35.34f, 143.55f}, {-34.2f, 142.15f}, {-34.17f, 140.75f}, {-35.12f, 139.27f}},
         0.3f, 1.0f},
    };
    return rivers;
}

// Besides a sample without a line in reach, a course of fewer than two places and a row that
// shrinks to fewer than two points also throw, so a returned row has at least two places.
std::vector<std::pair<double, double>> RiverCaptionRow(const RiverSpec& river, const std::vector<Segment>& lines) {
    if (river.course.size() < 2) throw std::runtime_error(river.name + ": a course needs two places");
    std::vector<std::pair<double, double>> row;
    for (int i = 0; i < kRiverCaptionPoints; ++i) {
        // Both ends of the share are sampled, hence the division by one less than the number of
        // points. From 0.2 to 1.0 with nine points the steps are 0.1: 0.2, 0.3 and so on up to
        // 1.0.
        const double t = river.from + (river.to - river.from) * i / (kRiverCaptionPoints - 1);
        const auto [latitude, longitude] = AlongCourse(river.course, t);
        // The major lines first (double-lined and permanent major rivers),
        // so that a row keeps to the river and not to a smaller one beside it.
        const GeoPoint* nearest = nullptr;
        // The second pass runs only if the first finds nothing, and takes in level 2 as well;
        // lines above level 2 are never used. The choice is made anew for each sample, so one row
        // can mix points from both passes.
        for (const int levels : {1, 2}) {
            // Starting at the limit makes the search and the reach test one comparison: a point
            // farther away than this can never become the nearest.
            double best = kMaxRowDistance;
            for (const Segment& line : lines) {
                if (ShoreLevel(line.header) > levels) continue;
                for (const GeoPoint& point : line.points) {
                    const double d = ArcDegrees(latitude, longitude, point.lat, point.lon);
                    if (d <= best) {
                        best = d;
                        nearest = &point;
                    }
                }
            }
            if (nearest) break;
        }
        if (!nearest) {
            char where[64];
            std::snprintf(where, sizeof(where), "%.2f, %.2f", latitude, longitude);
            throw std::runtime_error(river.name + ": no river line near " + where);
        }
        // A point the row has already taken adds nothing.
        const std::pair<double, double> place{nearest->lat, nearest->lon};
        // Neighbouring samples can land on the same line point, so a row may hold fewer than
        // kRiverCaptionPoints places. Exact comparison works because both values are copied from
        // the same stored point. Only the previous place is checked.
        if (row.empty() || row.back() != place) row.push_back(place);
    }
    if (row.size() < 2) throw std::runtime_error(river.name + ": the row has fewer than two places");

    // Reading order, as the currents' names read.
    const double mid = Radians(0.5 * (row.front().first + row.back().first));
    // Degrees of longitude shrink towards the poles, so the cosine of the middle latitude makes
    // east comparable with north; at 60 degrees, 4 degrees of longitude count as 2.
    const double east = (row.back().second - row.front().second) * std::cos(mid);
    const double north = row.back().first - row.front().first;
    // For a row from (24, 33) to (30, 31), east is about -1.8 and north is 6, so it runs mainly
    // north and is turned round to start at its northern end. Equal extents count as west to east.
    const bool reversed = std::fabs(east) >= std::fabs(north) ? east < 0.0 : north > 0.0;
    if (reversed) std::reverse(row.begin(), row.end());
    return row;
}

ScenePack::Scene BuildRiversScene(const std::vector<RiverSpec>& rivers,
                                  const std::vector<std::vector<std::pair<double, double>>>& rows) {
    ScenePack::Scene scene;
    for (size_t r = 0; r < rivers.size() && r < rows.size(); ++r) {
        // Points are numbered from 1 in row order, so the reading order chosen in RiverCaptionRow
        // carries over into names such as "Dummy_Amazon01_1". An empty row adds no points.
        for (size_t i = 0; i < rows[r].size(); ++i) {
            const double lat = Radians(rows[r][i].first), lon = Radians(rows[r][i].second);
            // Longitude 0 faces -y, north is +z, as the globe's maps lie.
            const float x = static_cast<float>(kRowRadius * std::cos(lat) * std::sin(lon));
            const float y = static_cast<float>(-kRowRadius * std::cos(lat) * std::cos(lon));
            const float z = static_cast<float>(kRowRadius * std::sin(lat));
            char name[96];
            // At most nine points: their names sort in row order.
            std::snprintf(name, sizeof(name), "Dummy_%s01_%zu", rivers[r].name.c_str(), i + 1);
            AddObject(scene, name, x, y, z);
        }
    }
    return scene;
}

std::string RiversSql(const std::vector<RiverSpec>& rivers,
                      const std::vector<std::vector<std::pair<double, double>>>& rows) {
    static const char* const kLanguages[4] = {"en", "de", "fr", "ru"};
    std::ostringstream sql;
    // The whole script is one transaction, and the shared type and group rows come before the
    // objects that use them.
    sql << "-- The major rivers: names along the GSHHG river lines (rivers.SSS).\nBEGIN;\n";
    sql << "INSERT INTO objectTypes (id, typeName, image, weight, splineWeight, sizeThreshold, alwaysBig, "
           "defaultScale, infoColor) VALUES ("
        << kRiverType << ", 'RIVER', NULL, 4, 8, 0, 0, 1.0, '4090E0');\n";
    sql << "INSERT INTO allowedTypesForMap (typeID, mapID) VALUES (" << kRiverType << ", 0);\n";
    sql << "INSERT INTO allowedTypesForMode (typeID, modeID) SELECT " << kRiverType << ", id FROM modes;\n";
    sql << "INSERT INTO splineObjectGroups (name, prefix, sss, typeID, italic, createHelpers) VALUES "
           "('Rivers', 'Rivers', 'rivers', "
        << kRiverType << ", 1, 0);\n";
    for (size_t r = 0; r < rivers.size() && r < rows.size(); ++r) {
        const RiverSpec& river = rivers[r];
        // Ids follow the position in the list: the first river gets 90501, the second 90502.
        const int id = kFirstRiverId + static_cast<int>(r);
        // The object stands at the middle of its row.
        const auto& middle = rows[r][rows[r].size() / 2];
        // Four fixed decimals, since the stream's default of six significant digits would cut
        // -117.6512 to -117.651. With nine places the middle is the fifth; with an even number it
        // is the later of the two middle ones. The row must not be empty.
        char place[96];
        std::snprintf(place, sizeof(place), "%.4f, %.4f", middle.first, middle.second);
        sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" << id
            << ", " << kRiverType << ", 0, " << place << ", " << kEarthRadius << ", 0);\n";
        sql << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES (" << id
            << ", '', 0, 0, 0);\n";
        // The language codes and river.labels share the index l, so both must stay in the order
        // en, de, fr, ru. The label also serves as the short description, and the long one stays
        // empty.
        for (int l = 0; l < 4; ++l) {
            sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << id << ", '" << kLanguages[l]
                << "', " << SqlQuote(river.labels[l]) << ");\n";
            sql << "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" << id << ", '" << kLanguages[l]
                << "', " << SqlQuote(river.labels[l]) << ", '');\n";
        }
        // Links the path to its object by name, "Rivers_Amazon" for instance, so the river's name
        // here must match the one in the scene's point names.
        sql << "INSERT INTO splineObjects (splineObjectName, objectID) VALUES (" << SqlQuote("Rivers_" + river.name)
            << ", " << id << ");\n";
    }
    sql << "COMMIT;\n";
    return sql.str();
}

}  // namespace content
