/*
 * Builds a scene of line meshes for meridians, parallels, polar circles, tropics and the date
 * line, with wider strips along some of them for picking. Each line starts as a list of points in
 * degrees, latitude first, made by Meridian, Parallel or Densify. AddLine and AddBand turn these
 * into positions through At and add one mesh object each to the scene. A line and its band take
 * the same points and radius, so they coincide. Longitudes in a list may pass 180 or jump by a
 * full turn, so code that subtracts them has to wrap the difference first.
 */
#include "content/tools/GridScene.h"

#include "content/tools/SceneMeshes.h"
#include "Engine/GlobeGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace content {

namespace {

// Just above the globe's surface, so that the lines between their points
// stay clear of it.
constexpr float kLineRadius = 18570.0f;
// Half the width of a pick band, in degrees.
constexpr float kBandHalfWidth = 0.25f;
// The two latitudes add up to 90 degrees, but for rounding, so a change to one calls for a change
// to the other. The southern circles use the same values negated.
constexpr float kArcticLatitude = 66.562225f;
constexpr float kTropicLatitude = 23.4378f;

// Points from one to the next, no more than a degree apart; longitudes are
// taken the short way round.
std::vector<GridPoint> Densify(const std::vector<GridPoint>& corners, bool closed) {
    std::vector<GridPoint> points;
    const size_t count = corners.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 == count && !closed) {
            points.push_back(corners[i]);
            break;
        }
        const GridPoint& a = corners[i];
        const GridPoint& b = corners[(i + 1) % count];
        float dLongitude = b.second - a.second;
        while (dLongitude > 180.0f) dLongitude -= 360.0f;
        while (dLongitude < -180.0f) dLongitude += 360.0f;
        const float dLatitude = b.first - a.first;
        // The larger of the two differences sets the count, and coinciding corners still give one
        // step. From (75, 180) to (68.25, -169) the longitude difference of -349 wraps to 11
        // against 6.75 in latitude, so there are 11 steps.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dLatitude), std::fabs(dLongitude)))));
        // Stops short of b, which the next corner's turn adds, so no corner appears twice.
        // Longitudes are not wrapped back: the example above runs from 180 to 190, and the next
        // corner then follows as -169.
        for (int k = 0; k < steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            points.emplace_back(a.first + t * dLatitude, a.second + t * dLongitude);
        }
    }
    return points;
}

// The start is not repeated at 360 degrees; a closed band joins the last point to the first
// through its indices.
std::vector<GridPoint> Parallel(float latitude) {
    std::vector<GridPoint> points;
    for (int longitude = 0; longitude < 360; ++longitude) points.emplace_back(latitude, static_cast<float>(longitude));
    return points;
}

// Both poles are included, 181 points in all. A chord of one degree sinks 18570 * (1 - cos 0.5°),
// about 0.71 units, below its ends, far less than the 20 units between the line and kEarthRadius.
std::vector<GridPoint> Meridian(float longitude) {
    std::vector<GridPoint> points;
    for (int latitude = -90; latitude <= 90; ++latitude) points.emplace_back(static_cast<float>(latitude), longitude);
    return points;
}

Ogre::Vector3 At(const GridPoint& point, float radius) {
    Ogre::Vector3 position;
    LatLongToPosition(position, point.first, radius, point.second);
    return position;
}

// One vertex a point; the indices make degenerate triangles, as the loader
// wants triangles, and the grid reads the vertices alone.
void AddLine(ScenePack::Scene& scene, const std::string& name, const std::vector<GridPoint>& points) {
    std::vector<float> floats;
    for (const GridPoint& point : points) {
        const Ogre::Vector3 p = At(point, kLineRadius);
        const Ogre::Vector3 n = p.normalisedCopy();
        floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0.0f, 0.0f});
    }
    std::vector<std::uint32_t> indices;
    // Writing the test as i + 1 < size keeps an empty list from wrapping the unsigned size below
    // zero.
    for (std::uint32_t i = 0; i + 1 < points.size(); ++i) indices.insert(indices.end(), {i, i + 1, i + 1});
    AddMeshObject(scene, name, "", floats, indices);
}

// A thin strip along the line, for the picker.
void AddBand(ScenePack::Scene& scene, const std::string& name, const std::vector<GridPoint>& points, bool closed) {
    std::vector<float> floats;
    for (size_t i = 0; i < points.size(); ++i) {
        const GridPoint& here = points[i];
        // At either end of the list the point stands in for its missing neighbour, so the
        // direction there comes from one side only.
        const GridPoint& next = points[std::min(i + 1, points.size() - 1)];
        const GridPoint& previous = points[i == 0 ? 0 : i - 1];
        // Across the line: the direction along it turned by a right angle.
        float dLatitude = next.first - previous.first;
        float dLongitude = next.second - previous.second;
        while (dLongitude > 180.0f) dLongitude -= 360.0f;
        while (dLongitude < -180.0f) dLongitude += 360.0f;
        // Scales longitude to degrees of arc, so that the right angle is true on the ground away
        // from the equator.
        dLongitude *= std::cos(here.first * 3.14159265f / 180.0f);
        // The floor avoids a division by zero where both neighbours coincide.
        const float length = std::max(std::hypot(dLatitude, dLongitude), 1e-6f);
        const float acrossLatitude = -dLongitude / length * kBandHalfWidth;
        // Turns arc back into longitude: at latitude 60 a meridian's band reaches 0.25 / 0.5 = 0.5
        // degrees to each side. The floor of 0.05 limits this to 5 degrees at the poles, where the
        // cosine vanishes.
        const float acrossLongitude = dLatitude / length * kBandHalfWidth /
                                      std::max(std::cos(here.first * 3.14159265f / 180.0f), 0.05f);
        for (float side : {-1.0f, 1.0f}) {
            const Ogre::Vector3 p =
                At({here.first + side * acrossLatitude, here.second + side * acrossLongitude}, kLineRadius);
            const Ogre::Vector3 n = p.normalisedCopy();
            floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0.0f, 0.0f});
        }
    }
    std::vector<std::uint32_t> indices;
    const std::uint32_t count = static_cast<std::uint32_t>(points.size());
    const std::uint32_t segments = closed ? count : count - 1;
    for (std::uint32_t i = 0; i < segments; ++i) {
        // Point i owns vertices 2i and 2i + 1, one for each side. The modulo matters only for a
        // closed band, whose last quad returns to vertices 0 and 1.
        const std::uint32_t a = 2 * i, b = 2 * ((i + 1) % count);
        indices.insert(indices.end(), {a, a + 1, b + 1, a, b + 1, b});
    }
    AddMeshObject(scene, name, "", floats, indices);
}

}  // namespace

// Runs from pole to pole as an open line. The list is built on the first call and kept, so the
// reference stays valid for later callers.
const std::vector<GridPoint>& DateLinePoints() {
    // Round the east of Asia, west of the Aleutians, east of Kiribati and
    // west of Samoa's eastern islands.
    static const std::vector<GridPoint> points = Densify(
        {
            {90.0f, 180.0f},   {75.0f, 180.0f},   {68.25f, -169.0f}, {65.5f, -169.0f}, {52.5f, 170.0f},
            {48.0f, 180.0f},   {5.0f, 180.0f},    {5.0f, -150.0f},   {-10.0f, -150.0f}, {-10.0f, -172.5f},
            {-45.0f, -172.5f}, {-51.2f, 180.0f},  {-90.0f, 180.0f},
        },
        false);
    return points;
}

ScenePack::Scene BuildGridScene() {
    ScenePack::Scene scene;
    AddLine(scene, "m_Prime", Meridian(0.0f));
    for (int longitude = 15; longitude < 360; longitude += 15)
        AddLine(scene, "m_Meridians_" + std::to_string(longitude), Meridian(static_cast<float>(longitude)));
    AddLine(scene, "p_Equator", Parallel(0.0f));
    // Stops at 75, since a parallel at 90 would shrink to a point.
    for (int latitude = 15; latitude < 90; latitude += 15) {
        AddLine(scene, "p_Parallels_n" + std::to_string(latitude), Parallel(static_cast<float>(latitude)));
        AddLine(scene, "p_Parallels_s" + std::to_string(latitude), Parallel(-static_cast<float>(latitude)));
    }
    AddLine(scene, "pc_Arctic", Parallel(kArcticLatitude));
    AddLine(scene, "pc_Antarctic", Parallel(-kArcticLatitude));
    AddLine(scene, "t_Cancer", Parallel(kTropicLatitude));
    AddLine(scene, "t_Capricorn", Parallel(-kTropicLatitude));
    AddLine(scene, "IDL", DateLinePoints());

    AddBand(scene, "HG_Prime Meridian", Meridian(0.0f), false);
    AddBand(scene, "HG_Equator", Parallel(0.0f), true);
    AddBand(scene, "HG_Arctic Circle", Parallel(kArcticLatitude), true);
    AddBand(scene, "HG_Antarctic Circle", Parallel(-kArcticLatitude), true);
    AddBand(scene, "HG_Tropic of Cancer", Parallel(kTropicLatitude), true);
    AddBand(scene, "HG_Tropic of Capricorn", Parallel(-kTropicLatitude), true);
    AddBand(scene, "HG_IDL", DateLinePoints(), false);
    return scene;
}

}  // namespace content
