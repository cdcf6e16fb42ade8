// The currents' scene: with the day imagery each ribbon keeps to the sea,
// narrowing on a side where land comes within its width; its pick band has
// its outline. With the GSHHG coastlines each current's path is moved
// offshore, so that its ribbon lies clear of the coasts at its full width.
#include "content/tools/CoastLines.h"
#include "content/tools/CurrentsScene.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PickShapes.h"
#include "tests/support/DayPictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Latitude and longitude (degrees) of the vertices of a ribbon (position,
// normal and two texture sets: ten floats a vertex).
std::vector<std::pair<double, double>> RibbonPoints(const ScenePack::Scene& scene, const std::string& name) {
    std::vector<std::pair<double, double>> points;
    for (const ScenePack::GeomObject& object : scene.objects()) {
        if (object.properties().name() != name) continue;
        const ScenePack::Mesh& mesh = object.frames(0).meshes(0);
        for (int i = 0; i < mesh.vertex_count(); ++i) {
            float p[3];
            std::memcpy(p, mesh.vertices().data() + static_cast<size_t>(i) * 40, sizeof p);
            const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
            points.emplace_back(std::asin(p[2] / length) * 180.0 / M_PI, std::atan2(p[0], -p[1]) * 180.0 / M_PI);
        }
    }
    return points;
}

// A current running south along 20 W, with land east of 19.2 W between 30 N
// and 40 N (a coast within the ribbon's reach) and a small island on its
// path's west side at 25 N.
TEST(CurrentsScene, WithTheDayImageryARibbonNarrowsAwayFromTheLand) {
    const auto isLand = [](double latitude, double longitude) {
        const bool coast = latitude > 30.0 && latitude < 40.0 && longitude > -19.2;
        const bool island = std::fabs(latitude - 25.0) < 0.3 && longitude > -21.0 && longitude < -20.4;
        return coast || island;
    };
    const content::Image day =
        test_support::DayPicture([&isLand](double latitude, double longitude) { return !isLand(latitude, longitude); });
    const std::vector<content::CurrentSpec> currents = {
        {"Test", true, {{45, -20}, {40, -20}, {35, -20}, {30, -20}, {25, -20}, {20, -20}}}};

    const auto onLand = [&day](const std::vector<std::pair<double, double>>& points) {
        int count = 0;
        for (const auto& [latitude, longitude] : points) count += !test_support::IsWaterAt(day, latitude, longitude);
        return count;
    };
    const std::vector<std::pair<double, double>> wide = RibbonPoints(content::BuildCurrentsScene(currents), "Current_Test");
    ASSERT_FALSE(wide.empty());
    EXPECT_GT(onLand(wide), 0) << "without the imagery the ribbon reaches over the coast";

    const std::vector<std::pair<double, double>> kept =
        RibbonPoints(content::BuildCurrentsScene(currents, &day), "Current_Test");
    ASSERT_EQ(kept.size(), wide.size());
    EXPECT_EQ(onLand(kept), 0);
    // It narrows on the land's side only, and only near the land.
    double westmost = 0.0, eastmostNorth = -180.0;
    for (const auto& [latitude, longitude] : kept) {
        if (latitude > 30.5 && latitude < 39.5) westmost = std::min(westmost, longitude);
        if (latitude > 42.0 && latitude < 44.0) eastmostNorth = std::max(eastmostNorth, longitude);
    }
    EXPECT_LT(westmost, -21.0) << "the sea side keeps its width";
    EXPECT_GT(eastmostNorth, -19.2) << "away from the coast the ribbon keeps its width";
}

// A click anywhere on the ribbon as drawn meets the current's pick band, and
// one beside it does not: the band has the ribbon's outline, with or without
// the day imagery.
TEST(CurrentsScene, ThePickBandCoversTheRibbonAsDrawn) {
    const content::Image day = test_support::DayPicture(
        [](double latitude, double longitude) { return !(latitude > 30.0 && latitude < 40.0 && longitude > -19.2); });
    const std::vector<content::CurrentSpec> currents = {
        {"Test", true, {{45, -20}, {40, -20}, {35, -20}, {30, -20}, {25, -20}, {20, -20}}}};
    for (const content::Image* imagery : {static_cast<const content::Image*>(nullptr), &day}) {
        const ScenePack::Scene scene = content::BuildCurrentsScene(currents, imagery);
        const std::vector<std::pair<double, double>> ribbon = RibbonPoints(scene, "Current_Test");
        const std::vector<std::pair<double, double>> band = RibbonPoints(scene, "HCUR_Test");
        ASSERT_EQ(band.size(), ribbon.size()) << (imagery ? "with" : "without") << " the imagery";
        for (size_t i = 0; i < ribbon.size(); ++i) {
            EXPECT_NEAR(band[i].first, ribbon[i].first, 1e-4) << "vertex " << i;
            EXPECT_NEAR(band[i].second, ribbon[i].second, 1e-4) << "vertex " << i;
        }
    }
}

}  // namespace

namespace {

// A square island of the shore dump's form, 2 degrees a side round (10 N, 20 E).
std::vector<content::Segment> SquareIsland() {
    content::Segment island;
    island.header = "> Shore Bin # 1, Level 1";
    island.points = {{19, 9}, {21, 9}, {21, 11}, {19, 11}, {19, 9}};
    content::Segment lake = island;  // a lake's shore is not a coast
    lake.header = "> Shore Bin # 2, Level 2";
    for (content::GeoPoint& point : lake.points) point.lon += 10.0;
    return {island, lake};
}

TEST(CoastLines, TheNearestCoastIsFoundWithinItsReachWithTheWayOut) {
    const content::CoastLines coast(SquareIsland());
    struct Case {
        double latitude, longitude, reach;
        bool found;
        double degrees, north, east;
        bool land;
    };
    const Case cases[] = {
        {10.0, 22.0, 2.0, true, 1.0 * std::cos(10.0 * M_PI / 180.0), 0.0, 1.0, false},  // east of it
        {12.0, 20.0, 2.0, true, 1.0, 1.0, 0.0, false},                                   // north of it
        {10.0, 20.5, 2.0, true, 0.5 * std::cos(10.0 * M_PI / 180.0), 0.0, -1.0, true},  // inside, nearer the east
        {10.0, 25.0, 2.0, false, 2.0, 0.0, 0.0, false},                                  // beyond the reach
        {10.0, 30.0, 2.0, false, 2.0, 0.0, 0.0, false},                                  // in the lake
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
        const content::CoastLines::Nearest nearest = coast.NearestCoast(c.latitude, c.longitude, c.reach);
        EXPECT_EQ(nearest.found, c.found);
        EXPECT_NEAR(nearest.degrees, c.degrees, 0.01);
        if (c.found) {
            EXPECT_NEAR(nearest.north, c.north, 0.02);
            EXPECT_NEAR(nearest.east, c.east, 0.02);
        }
        EXPECT_EQ(coast.OnLand(c.latitude, c.longitude), c.land);
    }
}

// Degrees of arc between two places.
double ArcDegrees(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double r = M_PI / 180.0;
    const double c = std::sin(latitude1 * r) * std::sin(latitude2 * r) +
                     std::cos(latitude1 * r) * std::cos(latitude2 * r) * std::cos((longitude2 - longitude1) * r);
    return std::acos(std::clamp(c, -1.0, 1.0)) / r;
}

// The content's currents against the GSHHG coastlines as the content build
// dumps them: every ribbon lies on the open sea, the margin off every coast
// (the Gulf Stream ran over the coast of Georgia and the Carolinas and the
// Kuroshio along Kyushu's), and keeps its width along most of its length:
// the path is moved out to sea, not the ribbon narrowed to nothing.
TEST(CurrentsScene, WithTheCoastlinesEveryRibbonLiesOffshoreAtItsWidth) {
    const std::vector<content::Segment> shore =
        content::ParseSegments(testing_support::RunProgramOutput({"gmt", "coast", "-Rd", "-Dl", "-M", "-W", "-A1000"}));
    ASSERT_FALSE(shore.empty()) << "GMT dumps the GSHHG coastlines";
    std::vector<content::Segment> landShores;
    for (const content::Segment& segment : shore)
        if (content::ShoreLevel(segment.header) == 1) landShores.push_back(segment);
    std::vector<content::Ring> land;
    for (const content::Ring& ring : content::ChainSegments(landShores))
        if (content::Ring normal = content::NormaliseRing(ring); normal.size() >= 3) land.push_back(std::move(normal));
    ASSERT_GT(land.size(), 100u);

    const content::CoastLines coast(shore);
    const ScenePack::Scene scene = content::BuildCurrentsScene(content::MajorCurrents(), nullptr, &coast);
    for (const content::CurrentSpec& current : content::MajorCurrents()) {
        SCOPED_TRACE(current.name);
        const std::vector<std::pair<double, double>> ribbon = RibbonPoints(scene, "Current_" + current.name);
        ASSERT_GE(ribbon.size(), 8u);
        // The coast points near the ribbon.
        double south = 90, north = -90, west = 180, east = -180;
        for (const auto& [latitude, longitude] : ribbon) {
            south = std::min(south, latitude), north = std::max(north, latitude);
            west = std::min(west, longitude), east = std::max(east, longitude);
        }
        std::vector<content::GeoPoint> near;
        for (const content::Segment& segment : landShores)
            for (const content::GeoPoint& point : segment.points)
                if (point.lat > south - 2 && point.lat < north + 2 && point.lon > west - 3 && point.lon < east + 3)
                    near.push_back(point);
        // Each vertex, the middle of each edge and of each sample's span.
        std::vector<std::pair<double, double>> looked;
        for (size_t i = 0; i < ribbon.size(); ++i) {
            looked.push_back(ribbon[i]);
            for (size_t j : {i + 1, i + 2})
                if (j < ribbon.size() && (j - i == 2 || i % 2 == 0))
                    looked.emplace_back(0.5 * (ribbon[i].first + ribbon[j].first),
                                        0.5 * (ribbon[i].second + ribbon[j].second));
        }
        int onLand = 0, nearCoast = 0;
        std::string first;
        for (const auto& [latitude, longitude] : looked) {
            bool wet = true;
            for (const content::Ring& ring : land)
                if (content::RingContains(ring, {longitude, latitude})) wet = false;
            double nearest = 180.0;
            for (const content::GeoPoint& point : near)
                nearest = std::min(nearest, ArcDegrees(latitude, longitude, point.lat, point.lon));
            onLand += !wet;
            nearCoast += wet && nearest < content::kCurrentCoastMarginDegrees - 0.01;
            if ((!wet || nearest < content::kCurrentCoastMarginDegrees - 0.01) && first.empty())
                first = std::to_string(latitude) + ", " + std::to_string(longitude);
        }
        EXPECT_EQ(onLand, 0) << "points of the ribbon on land, the first at " << first;
        EXPECT_EQ(nearCoast, 0) << "points of the ribbon within the margin of a coast, the first at " << first;

        // Each edge runs on along the flow: moved as a whole, the path bends
        // no sharper than the ribbon's half width, which would fold it.
        int folds = 0;
        for (size_t i = 0; i + 3 < ribbon.size(); i += 2) {
            const double k = std::cos(ribbon[i].first * M_PI / 180.0);
            const double aheadNorth = (ribbon[i + 2].first + ribbon[i + 3].first - ribbon[i].first - ribbon[i + 1].first);
            const double aheadEast = (ribbon[i + 2].second + ribbon[i + 3].second - ribbon[i].second - ribbon[i + 1].second) * k;
            for (size_t edge : {i, i + 1})
                folds += aheadNorth * (ribbon[edge + 2].first - ribbon[edge].first) +
                             aheadEast * (ribbon[edge + 2].second - ribbon[edge].second) * k <= 0.0;
        }
        EXPECT_EQ(folds, 0) << "edges of the ribbon that turn back";

        // Its width sample by sample (vertex pairs), away from its tapered ends.
        std::vector<double> widths;
        for (size_t i = 0; i + 1 < ribbon.size(); i += 2)
            widths.push_back(ArcDegrees(ribbon[i].first, ribbon[i].second, ribbon[i + 1].first, ribbon[i + 1].second));
        const size_t end = widths.size() / 8;
        const double full = *std::max_element(widths.begin(), widths.end());
        int narrowed = 0;
        for (size_t i = end; i + end < widths.size(); ++i) narrowed += widths[i] < 0.95 * full;
        EXPECT_LE(narrowed, static_cast<int>(widths.size() - 2 * end) / 8) << "samples of the ribbon narrowed";
    }
}

}  // namespace
