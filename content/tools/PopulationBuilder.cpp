#include "content/tools/PopulationBuilder.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/Dice.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>

namespace content {
namespace {

constexpr int kBuildingsPerCity = 16;
constexpr int kDeerPerPoint = 4;
// A deer is about 120 units long on an Earth of radius 18550, some 0.37
// degrees of arc: it stands this far from any water in each direction.
constexpr float kDeerClearanceDegrees = 0.4f;
constexpr int kDeerPlacingAttempts = 40;

// Vertices in the object's own frame: X east, Y north, Z up.
struct MeshData {
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;

    void Quad(const Ogre::Vector3 (&p)[4], const Ogre::Vector3& normal) {
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i)
            floats.insert(floats.end(), {p[i].x, p[i].y, p[i].z, normal.x, normal.y, normal.z, uv[i][0], uv[i][1]});
        // Clockwise as seen from outside.
        std::uint32_t q[4] = {first, first + 1, first + 2, first + 3};
        if ((p[1] - p[0]).crossProduct(p[2] - p[0]).dotProduct(normal) > 0) std::swap(q[1], q[3]);
        indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }

    // A roof triangle: its normal points up.
    void Triangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
        Ogre::Vector3 normal = (b - a).crossProduct(c - a).normalisedCopy();
        if (normal.z < 0) normal = -normal;
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        for (const Ogre::Vector3& p : {a, b, c})
            floats.insert(floats.end(), {p.x, p.y, p.z, normal.x, normal.y, normal.z, 0.5f, 0.5f});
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
        const Ogre::Vector3 top(0, 0, base + height);
        const Ogre::Vector3 c[4] = {{-halfX, -halfY, base}, {halfX, -halfY, base}, {halfX, halfY, base}, {-halfX, halfY, base}};
        for (int i = 0; i < 4; ++i) Triangle(c[i], c[(i + 1) % 4], top);
    }
};

void AddPlainMaterial(ScenePack::Scene& scene, const std::string& name, float r, float g, float b) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), r, g, b, 1);
    SetColour(material->mutable_ambient(), r, g, b, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 0, 0, 0, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(false);
}

// An object on the globe's surface at the point, turned by heading degrees
// about its up axis.
void AddPlacedObject(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                     const MeshData& mesh, double latitude, double longitude, float heading) {
    Ogre::Vector3 base;
    LatLongToPosition(base, static_cast<float>(latitude), kEarthRadius, static_cast<float>(longitude));
    const Ogre::Vector3 up = base.normalisedCopy();
    Ogre::Vector3 east = Ogre::Vector3(0, 0, 1).crossProduct(up);
    if (east.squaredLength() < 1e-6f) east = Ogre::Vector3::UNIT_X;
    east.normalise();
    const Ogre::Vector3 north = up.crossProduct(east);
    const float turn = heading * std::numbers::pi_v<float> / 180.0f;
    const Ogre::Vector3 x = east * std::cos(turn) + north * std::sin(turn);
    const Ogre::Vector3 y = up.crossProduct(x);

    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    // The file's matrix is row-major with the translation in its last row.
    ScenePack::Matrix* matrix = object->mutable_properties()->mutable_keys(0)->mutable_matrix();
    const Ogre::Vector3 rows[4] = {x, y, up, base};
    for (int r = 0; r < 4; ++r) {
        matrix->set_m(4 * r + 0, rows[r].x);
        matrix->set_m(4 * r + 1, rows[r].y);
        matrix->set_m(4 * r + 2, rows[r].z);
        matrix->set_m(4 * r + 3, r == 3 ? 1.0f : 0.0f);
    }
    AddMeshFrame(object, material, mesh.floats, mesh.indices);
}

std::string Numbered(const char* kind, int number, int lod) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d_LOD%d", kind, number, lod);
    return name;
}

}  // namespace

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

ScenePack::Scene BuildBuildingsScene(const PopulationOptions& options) {
    const int perCity = options.buildingsPerCity > 0 ? options.buildingsPerCity : kBuildingsPerCity;
    ScenePack::Scene scene;
    AddPlainMaterial(scene, "Build_Brick", 0.62f, 0.30f, 0.22f);
    AddPlainMaterial(scene, "Build_Plaster", 0.86f, 0.80f, 0.66f);
    AddPlainMaterial(scene, "Build_Glass", 0.45f, 0.55f, 0.68f);
    Dice dice(7919);
    int houses = 0, towers = 0;
    for (const GeoPoint& city : PopulationCities()) {
        for (int i = 0; i < perCity; ++i) {
            // Within about a degree of the centre, denser near it.
            const float angle = dice.Between(0.0f, 2.0f * std::numbers::pi_v<float>);
            const float reach = 1.2f * dice.Next() * dice.Next() + 0.05f;
            const double latitude = city.latitude + reach * std::sin(angle);
            const double longitude =
                city.longitude + reach * std::cos(angle) / std::max(0.2, std::cos(city.latitude * std::numbers::pi / 180.0));
            const float heading = dice.Between(0.0f, 90.0f);
            const bool tower = i % 4 == 0;
            const float halfX = tower ? dice.Between(25, 45) : dice.Between(30, 60);
            const float halfY = tower ? halfX * dice.Between(0.7f, 1.0f) : dice.Between(25, 45);
            MeshData detailed, plain;
            std::string name, material;
            float top;
            if (tower) {
                const float height = dice.Between(250, 520);
                detailed.Box(0, 0, halfX, halfY, 0, height * 0.6f);
                detailed.Box(0, 0, halfX * 0.75f, halfY * 0.75f, height * 0.6f, height * 0.9f);
                detailed.Box(0, 0, halfX * 0.4f, halfY * 0.4f, height * 0.9f, height);
                top = height * 0.8f;
                name = Numbered("Build_Tower", ++towers, 0);
                material = "Build_Glass";
            } else {
                const float walls = dice.Between(50, 90);
                detailed.Box(0, 0, halfX, halfY, 0, walls);
                detailed.Roof(halfX, halfY, walls, dice.Between(30, 50));
                top = walls + 20;
                name = Numbered("Build_House", ++houses, 0);
                material = i % 2 ? "Build_Brick" : "Build_Plaster";
            }
            plain.Box(0, 0, halfX, halfY, 0, top);
            AddPlacedObject(scene, name, material, detailed, latitude, longitude, heading);
            AddPlacedObject(scene, name.substr(0, name.size() - 1) + "1", material, plain, latitude, longitude,
                            heading);
        }
    }
    return scene;
}

ScenePack::Scene BuildAnimalsScene(const PopulationOptions& options, const Image* day) {
    const int perPoint = options.deerPerPoint > 0 ? options.deerPerPoint : kDeerPerPoint;
    ScenePack::Scene scene;
    AddPlainMaterial(scene, "Animals_Deer", 0.55f, 0.36f, 0.20f);
    Dice dice(104729);
    int deer = 0;
    // Whether a deer standing there keeps its whole length on land.
    const auto onLand = [day](double latitude, double longitude) {
        if (!day) return true;
        const auto lat = static_cast<float>(latitude), lon = static_cast<float>(longitude);
        const float across = kDeerClearanceDegrees / std::max(0.2f, std::cos(lat * std::numbers::pi_v<float> / 180.0f));
        return AllLand(*day, lat - kDeerClearanceDegrees, lat + kDeerClearanceDegrees, lon - across, lon + across);
    };
    for (const GeoPoint& point : PopulationLandPoints()) {
        for (int i = 0; i < perPoint; ++i) {
            // A few tries for a place on land near the point, then none.
            double latitude = 0.0, longitude = 0.0;
            bool placed = false;
            for (int attempt = 0; attempt < kDeerPlacingAttempts && !placed; ++attempt) {
                latitude = point.latitude + dice.Between(-0.6f, 0.6f);
                longitude = point.longitude + dice.Between(-0.6f, 0.6f);
                placed = onLand(latitude, longitude);
            }
            const float heading = dice.Between(0, 360);
            if (!placed) continue;
            // A deer about 120 units long, standing 110 high at the head.
            MeshData lod0, lod1, lod2;
            lod0.Box(0, 0, 55, 18, 45, 80);       // body
            lod0.Box(48, 0, 8, 8, 70, 100);       // neck
            lod0.Box(58, 0, 14, 8, 95, 112);      // head
            for (float x : {-42.0f, 42.0f})
                for (float y : {-12.0f, 12.0f}) lod0.Box(x, y, 5, 5, 0, 45);  // legs
            lod1.Box(0, 0, 55, 18, 20, 80);
            lod1.Box(52, 0, 14, 8, 80, 110);
            lod2.Box(0, 0, 55, 18, 0, 90);
            ++deer;
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 0), "Animals_Deer", lod0, latitude, longitude, heading);
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 1), "Animals_Deer", lod1, latitude, longitude, heading);
            AddPlacedObject(scene, Numbered("Animals_Deer", deer, 2), "Animals_Deer", lod2, latitude, longitude, heading);
        }
    }
    return scene;
}

}  // namespace content
