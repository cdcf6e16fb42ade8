/*
 * Builds two scenes for the globe, buildings clustered round a list of cities and small herds of
 * deer round a list of land points, and the tiny pictures that colour them. For each object the
 * code draws places from seeded dice until one is on land and clear of its neighbours, or gives up
 * and leaves the object out. Meshes are made of boxes and roofs in a local frame, then stood on
 * the surface by a matrix. Each object is written once per level of detail at the same place.
 * Because one run of dice goes through a whole scene, an added, removed or reordered draw can move
 * everything after it.
 */
#include "content/tools/PopulationBuilder.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/Dice.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <OgreVector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>

namespace content {
namespace {

// This count and the one for deer apply when the option is zero or negative.
constexpr int kBuildingsPerCity = 16;
constexpr int kDeerPerPoint = 5;
// Length on the surface of one degree of arc. Dividing a size in scene units by it gives degrees,
// the measure in which places are compared.
constexpr float kUnitsPerDegree = kEarthRadius * std::numbers::pi_v<float> / 180.0f;
// A deer stands this far from any water in each direction (half its length
// and a little more), within this many degrees of its land point, and at
// least its length from the deer of its herd.
constexpr float kDeerClearanceDegrees = 0.55f * kDeerLength / kUnitsPerDegree;
// Applied to latitude and longitude alike, as plain degrees, so a herd's area gets narrower from
// west to east away from the equator.
constexpr float kHerdSpreadDegrees = 2.0f;
constexpr float kDeerSpacingDegrees = kDeerLength / kUnitsPerDegree;
// After this many misses the deer is left out, so a herd on a small island can be smaller than
// asked for, and the loop always ends.
constexpr int kDeerPlacingAttempts = 40;
// The buildings of a city lie within this many degrees of its centre, most of
// them near it.
constexpr float kCityReachDegrees = 2.4f;
constexpr int kBuildingPlacingAttempts = 40;

// The cells of the paint pictures: a row of plain colours, 8 pixels each.
constexpr int kPaintCell = 8;
// The values are column numbers in the picture, and the last one is their count. A new colour goes
// before the count and needs a line in DeerPaint, or its cell stays black.
enum DeerPaintCell { kHide, kRump, kLegs, kAntlers, kDeerCells };
enum BuildingPaintCell { kBrick, kPlaster, kGlass, kGlassTop, kTiles, kBuildingCells };

// Points at the middle of a cell, away from its borders, so texture filtering does not mix in the
// next colour. Cell 1 of 4 gives u = 1.5 / 4 = 0.375, which is pixel 12 of 32, amid the cell's
// pixels 8 to 15.
Ogre::Vector2 PaintCell(int cell, int cells) {
    return Ogre::Vector2((static_cast<float>(cell) + 0.5f) / static_cast<float>(cells), 0.5f);
}

Image PaintImage(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    Image image(kPaintCell * static_cast<int>(colours.size()), kPaintCell);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Whole-number division finds the cell: pixel 17 lies in cell 17 / 8 = 2.
            const auto& c = colours[static_cast<size_t>(x / kPaintCell)];
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return image;
}

// Whether a box round the point, radius degrees of arc each way, is land of
// the day imagery throughout (always without it).
bool LandAround(const Image* day, double latitude, double longitude, float radius) {
    if (!day) return true;
    const auto lat = static_cast<float>(latitude), lon = static_cast<float>(longitude);
    // A degree of longitude shrinks with the cosine of the latitude, so the box is widened to
    // match: at 60 degrees a radius of 1 needs 2 degrees of longitude. The floor of 0.2 limits the
    // widening to five times near the poles.
    const float across = radius / std::max(0.2f, std::cos(lat * std::numbers::pi_v<float> / 180.0f));
    return AllLand(*day, lat - radius, lat + radius, lon - across, lon + across);
}

// Degrees of arc between two nearby points.
float DegreesApart(double latitude1, double longitude1, double latitude2, double longitude2) {
    // Dividing by 360 does two things at once: it halves the sum of the latitudes and turns
    // degrees into radians. The flat formula suits short distances only. Longitudes are not
    // wrapped at 180; the callers compare points offset from the same centre, which do not jump
    // there.
    const double across = (longitude2 - longitude1) * std::cos((latitude1 + latitude2) * std::numbers::pi / 360.0);
    return static_cast<float>(std::hypot(latitude2 - latitude1, across));
}

// Vertices in the object's own frame: X east, Y north, Z up. Every face is
// painted in one colour: its texture coordinates all point at the paint cell
// set last.
struct MeshData {
    // Eight floats a vertex: position, normal and texture coordinates. The size divided by 8 is
    // therefore the index of the next vertex.
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;
    // Read when a face is added, so set it before the faces it should colour; faces already added
    // keep theirs.
    Ogre::Vector2 paint{0.5f, 0.5f};

    // The corners must go round the face in order, in either direction; the normal tells which
    // side is outside.
    void Quad(const Ogre::Vector3 (&p)[4], const Ogre::Vector3& normal) {
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        for (int i = 0; i < 4; ++i)
            floats.insert(floats.end(), {p[i].x, p[i].y, p[i].z, normal.x, normal.y, normal.z, paint.x, paint.y});
        // Clockwise as seen from outside.
        std::uint32_t q[4] = {first, first + 1, first + 2, first + 3};
        // A positive product means the corners run anticlockwise seen from outside. Swapping the
        // second and fourth turns 0 1 2 3 into 0 3 2 1, so both triangles become clockwise while
        // the diagonal stays the same.
        if ((p[1] - p[0]).crossProduct(p[2] - p[0]).dotProduct(normal) > 0) std::swap(q[1], q[3]);
        indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }

    // A roof triangle: its normal points up.
    void Triangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
        Ogre::Vector3 normal = (b - a).crossProduct(c - a).normalisedCopy();
        // The order of the corners may give a normal pointing down, so it is flipped. An upright
        // triangle has no up side, so this does not suit walls.
        if (normal.z < 0) normal = -normal;
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        for (const Ogre::Vector3& p : {a, b, c})
            floats.insert(floats.end(), {p.x, p.y, p.z, normal.x, normal.y, normal.z, paint.x, paint.y});
        // Tested against the flipped normal, so the triangle comes out clockwise from above
        // whichever way its corners were given.
        if ((b - a).crossProduct(c - a).dotProduct(normal) > 0)
            indices.insert(indices.end(), {first, first + 2, first + 1});
        else
            indices.insert(indices.end(), {first, first + 1, first + 2});
    }

    // A box centred on (x, y), from height bottom to top; without its floor.
    void Box(float x, float y, float halfX, float halfY, float bottom, float top) {
        const Ogre::Vector3 lo(x - halfX, y - halfY, bottom), hi(x + halfX, y + halfY, top);
        const Ogre::Vector3 faces[5][4] = {
            {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
            {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}},
            {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
            {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
            {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        };
        const Ogre::Vector3 normals[5] = {Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Vector3::UNIT_Y,
                                          Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::UNIT_Z};
        for (int i = 0; i < 5; ++i) Quad(faces[i], normals[i]);
    }

    // A hipped roof on a box's top: four triangles to a ridge point.
    void Roof(float halfX, float halfY, float base, float height) {
        // The ridge point stands over the object's origin, so the roof fits only a box centred on
        // (0, 0).
        const Ogre::Vector3 top(0, 0, base + height);
        const Ogre::Vector3 c[4] = {{-halfX, -halfY, base}, {halfX, -halfY, base}, {halfX, halfY, base}, {-halfX, halfY, base}};
        for (int i = 0; i < 4; ++i) Triangle(c[i], c[(i + 1) % 4], top);
    }
};

// A material whose colours come from its paint picture: the lit materials
// of the scene multiply the picture by the light.
void AddPaintedMaterial(ScenePack::Scene& scene, const std::string& name, const char* texture) {
    // The name must be the one later given to AddPlacedObject. White diffuse and ambient colours
    // leave the picture's colours as they are when multiplied, and black specular and
    // self-illumination add nothing.
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 0, 0, 0, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(false);
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot("Diffuse");
    map->set_uv_set(0);
    map->add_files(texture);
}

// An object on the globe's surface at the point, turned by heading degrees
// about its up axis.
void AddPlacedObject(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                     const MeshData& mesh, double latitude, double longitude, float heading) {
    // Builds a frame at the point from up, east and north, turns it about up and stores it as the
    // object's matrix, so the mesh can stay in its local frame with the ground at z = 0.
    Ogre::Vector3 base;
    LatLongToPosition(base, static_cast<float>(latitude), kEarthRadius, static_cast<float>(longitude));
    const Ogre::Vector3 up = base.normalisedCopy();
    Ogre::Vector3 east = Ogre::Vector3(0, 0, 1).crossProduct(up);
    // At the poles up is parallel to the globe's axis and the cross product vanishes. Normalising
    // it would give no direction, so a fixed one stands in.
    if (east.squaredLength() < 1e-6f) east = Ogre::Vector3::UNIT_X;
    east.normalise();
    const Ogre::Vector3 north = up.crossProduct(east);
    const float turn = heading * std::numbers::pi_v<float> / 180.0f;
    // Heading turns anticlockwise seen from above, starting at east: at 0 the local X axis points
    // east, at 90 north.
    const Ogre::Vector3 x = east * std::cos(turn) + north * std::sin(turn);
    // Derived from up and x, so the three axes stay at right angles and the object is neither
    // skewed nor mirrored.
    const Ogre::Vector3 y = up.crossProduct(x);

    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    // The file's matrix is row-major with the translation in its last row.
    ScenePack::Matrix* matrix = object->mutable_properties()->mutable_keys(0)->mutable_matrix();
    // With row vectors each of the first three rows is where a local axis ends up, and the fourth
    // is the position on the surface.
    const Ogre::Vector3 rows[4] = {x, y, up, base};
    for (int r = 0; r < 4; ++r) {
        matrix->set_m(4 * r + 0, rows[r].x);
        matrix->set_m(4 * r + 1, rows[r].y);
        matrix->set_m(4 * r + 2, rows[r].z);
        // The last column is 0, 0, 0, 1, as for any matrix that only turns and moves.
        matrix->set_m(4 * r + 3, r == 3 ? 1.0f : 0.0f);
    }
    AddMeshFrame(object, material, mesh.floats, mesh.indices);
}

// House 7 becomes Build_House_007_LOD0. The level must stay a single digit at the end, because
// BuildBuildingsScene makes the second name by replacing the last character.
std::string Numbered(const char* kind, int number, int lod) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d_LOD%d", kind, number, lod);
    return name;
}

}  // namespace

// The order counts: one run of dice goes through the list, so a city inserted or moved changes the
// layout of those after it. Append new ones to keep the rest in place.
const std::vector<GeoPoint>& PopulationCities() {
    static const std::vector<GeoPoint> cities = {
        {"London", 51.507, -0.128},     {"Paris", 48.857, 2.352},       {"Berlin", 52.520, 13.405},
        {"Moscow", 55.756, 37.617},     {"Cairo", 30.044, 31.236},      {"Lagos", 6.524, 3.379},
        {"Nairobi", -1.286, 36.817},    {"Johannesburg", -26.204, 28.047}, {"Mumbai", 19.076, 72.878},
        {"Beijing", 39.904, 116.407},   {"Tokyo", 35.690, 139.692},     {"Sydney", -33.869, 151.209},
        {"New York", 40.713, -74.006},  {"Chicago", 41.878, -87.630},   {"Mexico City", 19.433, -99.133},
        {"Los Angeles", 34.052, -118.244}, {"Sao Paulo", -23.551, -46.633}, {"Buenos Aires", -34.604, -58.382},
        {"Lima", -12.046, -77.043},     {"Jakarta", -6.209, 106.846},
    };
    return cities;
}

// Only centres for the herds: each deer is placed at random around one and tested for land by
// itself. The order matters here as it does for the cities.
const std::vector<GeoPoint>& PopulationLandPoints() {
    static const std::vector<GeoPoint> points = {
        {"Yukon", 63.0, -135.0},        {"Manitoba", 55.0, -97.0},      {"Quebec", 50.0, -72.0},
        {"Montana", 47.0, -110.0},      {"Colorado", 39.0, -106.0},     {"Scotland", 57.0, -4.5},
        {"Scandinavia", 63.0, 15.0},    {"Poland", 52.5, 21.0},         {"Urals", 58.0, 60.0},
        {"Siberia", 62.0, 100.0},       {"Mongolia", 47.0, 104.0},      {"Hokkaido", 43.5, 143.0},
        {"Serengeti", -2.3, 34.8},      {"Kalahari", -22.0, 23.0},      {"Patagonia", -45.0, -69.0},
        {"Pampas", -36.0, -62.0},       {"Himalaya foothills", 28.5, 84.0}, {"Anatolia", 39.0, 33.0},
        {"Iberia", 40.0, -4.0},         {"New Zealand", -43.5, 171.0},
    };
    return points;
}

Image DeerPaint() {
    // Sized by the enum's count and filled by its names, so the picture and the texture
    // coordinates from PaintCell agree even if the cells are reordered.
    std::vector<std::array<std::uint8_t, 3>> colours(kDeerCells);
    colours[kHide] = {156, 88, 42};
    colours[kRump] = {242, 230, 205};
    colours[kLegs] = {74, 48, 30};
    colours[kAntlers] = {222, 204, 160};
    return PaintImage(colours);
}

Image BuildingsPaint() {
    std::vector<std::array<std::uint8_t, 3>> colours(kBuildingCells);
    colours[kBrick] = {182, 86, 58};
    colours[kPlaster] = {236, 226, 198};
    colours[kGlass] = {112, 154, 196};
    colours[kGlassTop] = {182, 210, 234};
    colours[kTiles] = {186, 62, 42};
    return PaintImage(colours);
}

// For each city, draws a footprint, looks for a free place, draws the shape, then writes a
// detailed mesh and a plain box. Without the day picture every place counts as land and only the
// spacing is tested.
ScenePack::Scene BuildBuildingsScene(const PopulationOptions& options, const Image* day) {
    const int perCity = options.buildingsPerCity > 0 ? options.buildingsPerCity : kBuildingsPerCity;
    ScenePack::Scene scene;
    AddPaintedMaterial(scene, "Build_Paint", kBuildingsPaintTexture);
    const auto paint = [](int cell) { return PaintCell(cell, kBuildingCells); };
    // The fixed seed makes the same options and day picture give the same scene each time.
    Dice dice(7919);
    int houses = 0, towers = 0;
    struct Placed {
        double latitude, longitude;
        float radius;  // degrees
    };
    for (const GeoPoint& city : PopulationCities()) {
        std::vector<Placed> placed;
        for (int i = 0; i < perCity; ++i) {
            // Every fourth building is a tower: of 16, those with i = 0, 4, 8 and 12.
            const bool tower = i % 4 == 0;
            // Footprints and heights as shares of the tallest tower's height.
            const float halfX = kTallestBuilding * (tower ? dice.Between(0.16f, 0.25f) : dice.Between(0.22f, 0.42f));
            const float halfY = tower ? halfX * dice.Between(0.7f, 1.0f) : kTallestBuilding * dice.Between(0.18f, 0.3f);
            // Radius of the circle round the footprint's corners. Since circles are compared, two
            // buildings cannot overlap whatever their headings, which are drawn only afterwards.
            const float radius = std::hypot(halfX, halfY) / kUnitsPerDegree;
            // A few tries for a place near the centre, on land and clear of
            // the buildings placed before, then none.
            double latitude = 0.0, longitude = 0.0;
            bool found = false;
            for (int attempt = 0; attempt < kBuildingPlacingAttempts && !found; ++attempt) {
                const float angle = dice.Between(0.0f, 2.0f * std::numbers::pi_v<float>);
                // Multiplying two draws favours small distances, which crowds the buildings near
                // the centre: two draws of 0.5 give 2.4 * 0.25 + 0.1 = 0.7 degrees. The added 0.1
                // keeps them off the centre point itself.
                const float reach = kCityReachDegrees * dice.Next() * dice.Next() + 0.1f;
                latitude = city.latitude + reach * std::sin(angle);
                // Dividing by the cosine of the latitude keeps the cluster round on the ground
                // instead of squeezed from west to east.
                longitude = city.longitude + reach * std::cos(angle) /
                                                 std::max(0.2, std::cos(city.latitude * std::numbers::pi / 180.0));
                found = LandAround(day, latitude, longitude, radius);
                // Only buildings of this city are compared. A hit clears found, which sends the
                // outer loop on to the next attempt.
                for (const Placed& other : placed)
                    if (found && DegreesApart(latitude, longitude, other.latitude, other.longitude) <
                                     radius + other.radius)
                        found = false;
            }
            const float heading = dice.Between(0.0f, 90.0f);
            MeshData detailed, plain;
            std::string name;
            float top;
            if (tower) {
                const float height = dice.Between(0.6f, 1.0f) * kTallestBuilding;
                detailed.paint = paint(kGlass);
                detailed.Box(0, 0, halfX, halfY, 0, height * 0.6f);
                // The tower is three stacked boxes, each narrower than the one below, ending at
                // 60, 90 and 100 percent of the height.
                detailed.Box(0, 0, halfX * 0.75f, halfY * 0.75f, height * 0.6f, height * 0.9f);
                detailed.paint = paint(kGlassTop);
                detailed.Box(0, 0, halfX * 0.4f, halfY * 0.4f, height * 0.9f, height);
                // The plain box ends between the steps, so the outline changes little when the
                // levels are switched. For a house it ends about halfway up the roof.
                top = height * 0.8f;
                name = Numbered("Build_Tower", ++towers, 0);
                plain.paint = paint(kGlass);
            } else {
                const float walls = kTallestBuilding * dice.Between(0.22f, 0.36f);
                // Odd numbers are brick. As multiples of 4 are towers, plaster is left with i = 2,
                // 6, 10 and so on, so there are twice as many brick houses.
                const int wall = i % 2 ? kBrick : kPlaster;
                detailed.paint = paint(wall);
                detailed.Box(0, 0, halfX, halfY, 0, walls);
                detailed.paint = paint(kTiles);
                detailed.Roof(halfX, halfY, walls, kTallestBuilding * dice.Between(0.14f, 0.21f));
                top = walls + 0.08f * kTallestBuilding;
                name = Numbered("Build_House", ++houses, 0);
                plain.paint = paint(wall);
            }
            // Skipped only now, after the number was taken, so a building without a place leaves a
            // gap in the names.
            if (!found) continue;
            placed.push_back({latitude, longitude, radius});
            plain.Box(0, 0, halfX, halfY, 0, top);
            AddPlacedObject(scene, name, "Build_Paint", detailed, latitude, longitude, heading);
            AddPlacedObject(scene, name.substr(0, name.size() - 1) + "1", "Build_Paint", plain, latitude, longitude,
                            heading);
        }
    }
    return scene;
}

// Works like the buildings, but the three meshes are made once and used for all deer, which differ
// only in place and heading.
ScenePack::Scene BuildAnimalsScene(const PopulationOptions& options, const Image* day) {
    const int perPoint = options.deerPerPoint > 0 ? options.deerPerPoint : kDeerPerPoint;
    ScenePack::Scene scene;
    AddPaintedMaterial(scene, "Animals_Deer", kDeerPaintTexture);
    const auto paint = [](int cell) { return PaintCell(cell, kDeerCells); };
    // A deer drawn 128 units from rump to nose, scaled to its length.
    const float k = kDeerLength / 128.0f;
    // Three levels of falling detail: ten boxes, two, then one. The deer looks along local X and
    // stands on z = 0.
    MeshData lod0, lod1, lod2;
    lod0.paint = paint(kHide);
    lod0.Box(0, 0, 55 * k, 18 * k, 45 * k, 80 * k);              // body
    lod0.Box(48 * k, 0, 8 * k, 8 * k, 70 * k, 100 * k);           // neck
    lod0.Box(58 * k, 0, 14 * k, 8 * k, 95 * k, 112 * k);          // head
    lod0.paint = paint(kRump);
    // The body ends at -55 and this thin box reaches from -57.5 to -54.5, so the pale patch sticks
    // out and is not hidden inside the body.
    lod0.Box(-56 * k, 0, 1.5f * k, 14 * k, 50 * k, 76 * k);       // rump
    lod0.paint = paint(kAntlers);
    for (float y : {-6.0f, 6.0f}) lod0.Box(52 * k, y * k, 2 * k, 2 * k, 112 * k, 132 * k);
    lod0.paint = paint(kLegs);
    // The legs end at 45, where the body begins.
    for (float x : {-42.0f, 42.0f})
        for (float y : {-12.0f, 12.0f}) lod0.Box(x * k, y * k, 5 * k, 5 * k, 0, 45 * k);
    lod1.paint = paint(kHide);
    lod1.Box(0, 0, 55 * k, 18 * k, 20 * k, 80 * k);
    lod1.Box(52 * k, 0, 14 * k, 8 * k, 80 * k, 110 * k);
    lod2.paint = paint(kHide);
    // One box from the ground to 90 stands for legs, body and part of the neck when the deer is
    // only a few pixels tall.
    lod2.Box(0, 0, 55 * k, 18 * k, 0, 90 * k);

    // A generator of its own, so changes to the buildings do not move the deer.
    Dice dice(104729);
    int deer = 0;
    for (const GeoPoint& point : PopulationLandPoints()) {
        // Starts empty at each land point: deer keep their distance within a herd, not from other
        // herds.
        std::vector<std::pair<double, double>> herd;
        for (int i = 0; i < perPoint; ++i) {
            // A few tries for a place on land near the point, clear of the
            // herd, then none.
            double latitude = 0.0, longitude = 0.0;
            bool placed = false;
            for (int attempt = 0; attempt < kDeerPlacingAttempts && !placed; ++attempt) {
                latitude = point.latitude + dice.Between(-kHerdSpreadDegrees, kHerdSpreadDegrees);
                longitude = point.longitude + dice.Between(-kHerdSpreadDegrees, kHerdSpreadDegrees);
                // Land is tested first; a neighbour closer than one deer length then turns the
                // place down again.
                placed = LandAround(day, latitude, longitude, kDeerClearanceDegrees);
                for (const auto& [lat, lon] : herd)
                    if (placed && DegreesApart(latitude, longitude, lat, lon) < kDeerSpacingDegrees) placed = false;
            }
            const float heading = dice.Between(0, 360);
            if (!placed) continue;
            herd.emplace_back(latitude, longitude);
            // Counted only once a place is found, so unlike the buildings the deer are numbered
            // without gaps.
            ++deer;
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 0), "Animals_Deer", lod0, latitude, longitude, heading);
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 1), "Animals_Deer", lod1, latitude, longitude, heading);
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 2), "Animals_Deer", lod2, latitude, longitude, heading);
        }
    }
    return scene;
}

}  // namespace content
