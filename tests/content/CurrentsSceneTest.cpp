// The currents' scene: with the day imagery each ribbon keeps to the sea,
// narrowing on a side where land comes within its width; its pick band has
// its outline.
#include "content/tools/CurrentsScene.h"
#include "content/tools/GlobeBuilder.h"
#include "tests/support/DayPictures.h"

#include <gtest/gtest.h>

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
