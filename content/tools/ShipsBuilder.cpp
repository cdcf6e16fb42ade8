#include "content/tools/ShipsBuilder.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/SceneMeshes.h"

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

namespace content {
namespace {

constexpr float kEarthRadius = 18550.0f;
// Markers stand at most this far apart along a route.
constexpr float kMarkerSpacingDegrees = 5.0f;
constexpr int kShips = 8;
constexpr int kIcebreakers = 2;

// The paint cells, left to right.
enum Paint { kDarkHull, kRedHull, kWhite, kBlack, kOrange, kBlue, kYellow, kBottomRed, kPaintCells };

// Vertices in the ship's own frame: X to starboard, Y forward, Z up.
struct ShipMesh {
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;

    // A face of one paint, its corners anticlockwise as seen from outside;
    // written clockwise, as the scene files wind their faces.
    void Face(std::initializer_list<Ogre::Vector3> corners, Paint paint) {
        const std::vector<Ogre::Vector3> p(corners);
        Ogre::Vector3 normal = (p[1] - p[0]).crossProduct(p[2] - p[0]);
        normal.normalise();
        const float u = (static_cast<float>(paint) + 0.5f) / static_cast<float>(kPaintCells);
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        for (const Ogre::Vector3& corner : p)
            floats.insert(floats.end(), {corner.x, corner.y, corner.z, normal.x, normal.y, normal.z, u, 0.5f});
        for (std::uint32_t i = 1; i + 1 < p.size(); ++i) indices.insert(indices.end(), {first, first + i + 1, first + i});
    }

    // A closed box; its faces point outwards.
    void Box(const Ogre::Vector3& lo, const Ogre::Vector3& hi, Paint paint) {
        Face({{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}, paint);
        Face({{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}}, paint);
        Face({{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}, paint);
        Face({{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}, paint);
        Face({{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}, paint);
        Face({{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}, paint);
    }

    // A hull from the stern (y0) to where the bow begins (y1), narrowing to
    // its stem at y2; keel at z0, deck at z1. The part below zBand is
    // bottom paint.
    void Hull(float halfWidth, float y0, float y1, float y2, float z0, float zBand, float z1, Paint paint) {
        for (const auto& [lo, hi, colour] : {std::tuple{z0, zBand, kBottomRed}, std::tuple{zBand, z1, paint}}) {
            const float w = halfWidth;
            Face({{w, y0, lo}, {w, y1, lo}, {w, y1, hi}, {w, y0, hi}}, colour);
            Face({{-w, y0, lo}, {-w, y0, hi}, {-w, y1, hi}, {-w, y1, lo}}, colour);
            Face({{w, y1, lo}, {0, y2, lo}, {0, y2, hi}, {w, y1, hi}}, colour);
            Face({{-w, y1, lo}, {-w, y1, hi}, {0, y2, hi}, {0, y2, lo}}, colour);
            Face({{-w, y0, lo}, {w, y0, lo}, {w, y0, hi}, {-w, y0, hi}}, colour);
        }
        Face({{-halfWidth, y0, z1}, {halfWidth, y0, z1}, {halfWidth, y1, z1}, {0, y2, z1}, {-halfWidth, y1, z1}},
             kDarkHull);
        Face({{-halfWidth, y0, z0}, {-halfWidth, y1, z0}, {0, y2, z0}, {halfWidth, y1, z0}, {halfWidth, y0, z0}},
             kBottomRed);
    }
};

ShipMesh BuildCargoShip() {
    ShipMesh mesh;
    // 160 units long (the Earth's radius is 18550): far larger than a real
    // ship, so that it shows from orbit.
    mesh.Hull(14.0f, -80.0f, 55.0f, 80.0f, -3.0f, 1.0f, 9.0f, kDarkHull);
    // Superstructure at the stern, with its funnel.
    mesh.Box({-12.0f, -76.0f, 9.0f}, {12.0f, -58.0f, 24.0f}, kWhite);
    mesh.Box({-4.0f, -74.0f, 24.0f}, {4.0f, -66.0f, 33.0f}, kBlack);
    // Containers on the deck.
    const Paint loads[] = {kOrange, kBlue, kRedHull, kYellow};
    for (int i = 0; i < 4; ++i) {
        const float y = -52.0f + 24.0f * static_cast<float>(i);
        mesh.Box({-11.0f, y, 9.0f}, {11.0f, y + 20.0f, 17.0f}, loads[i]);
    }
    return mesh;
}

ShipMesh BuildIcebreaker() {
    ShipMesh mesh;
    mesh.Hull(16.0f, -60.0f, 30.0f, 60.0f, -4.0f, 1.0f, 10.0f, kRedHull);
    // A tall superstructure forward of the middle, and its yellow funnel.
    mesh.Box({-13.0f, -20.0f, 10.0f}, {13.0f, 20.0f, 22.0f}, kWhite);
    mesh.Box({-10.0f, 0.0f, 22.0f}, {10.0f, 18.0f, 30.0f}, kWhite);
    mesh.Box({-5.0f, -18.0f, 22.0f}, {5.0f, -8.0f, 34.0f}, kYellow);
    return mesh;
}

// The ship's hit volume: a box around its hull.
ShipMesh BuildHitVolume(float halfWidth, float halfLength, float height) {
    ShipMesh mesh;
    mesh.Box({-halfWidth, -halfLength, -4.0f}, {halfWidth, halfLength, height}, kDarkHull);
    return mesh;
}

// The wake: a quad on the water from the bow to far behind the stern. Its
// texture coordinates run across it (u) and from the bow (v = 0) to its end
// (v = 1).
ShipMesh BuildWake(float halfWidth, float bow, float end) {
    ShipMesh mesh;
    const float z = 1.0f;
    const float corners[4][4] = {
        {-halfWidth, bow, 0, 0}, {halfWidth, bow, 1, 0}, {halfWidth, end, 1, 1}, {-halfWidth, end, 0, 1}};
    for (const auto& c : corners) mesh.floats.insert(mesh.floats.end(), {c[0], c[1], z, 0, 0, 1, c[2], c[3]});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

ScenePack::GeomObject* AddNode(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                               const Ogre::Vector3& position, const Ogre::Quaternion& orientation) {
    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    object->mutable_properties()->set_parent(parent);
    // Row-major, the rotation's rows the local axes, the translation last.
    Ogre::Matrix3 axes;
    orientation.ToRotationMatrix(axes);
    ScenePack::Matrix* matrix = object->mutable_properties()->mutable_keys(0)->mutable_matrix();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) matrix->set_m(row * 4 + column, axes[column][row]);
    matrix->set_m(12, position.x);
    matrix->set_m(13, position.y);
    matrix->set_m(14, position.z);
    return object;
}

void AddMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& slot, const char* texture) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 0, 0, 0, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(slot != "Diffuse");
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot(slot);
    map->set_uv_set(0);
    map->add_files(texture);
}

Ogre::Vector3 Direction(float latitude, float longitude) {
    Ogre::Vector3 position;
    return LatLongToPosition(position, latitude, 1.0f, longitude);
}

// The corners of a closed route and points between them, at most the
// marker spacing apart along great circles.
std::vector<Ogre::Vector3> RouteMarkers(const ShipRouteLine& line) {
    std::vector<Ogre::Vector3> markers;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Ogre::Vector3 a = Direction(line[i].first, line[i].second);
        const Ogre::Vector3 b = Direction(line[(i + 1) % line.size()].first, line[(i + 1) % line.size()].second);
        const float angle = std::acos(std::clamp(a.dotProduct(b), -1.0f, 1.0f));
        const int steps = std::max(1, static_cast<int>(std::ceil(Ogre::Radian(angle).valueDegrees() / kMarkerSpacingDegrees)));
        for (int s = 0; s < steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            const Ogre::Vector3 point = angle > 1e-6f
                                            ? (a * std::sin((1 - t) * angle) + b * std::sin(t * angle)) / std::sin(angle)
                                            : a;
            markers.push_back(point.normalisedCopy());
        }
    }
    return markers;
}

std::string Numbered(const std::string& prefix, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return prefix + text;
}

// A node heading along the route from its first marker: Z up, Y forward.
Ogre::Quaternion HeadingAt(const Ogre::Vector3& up, const Ogre::Vector3& towards) {
    Ogre::Vector3 forward = towards - up * up.dotProduct(towards);
    forward.normalise();
    return Ogre::Quaternion(forward.crossProduct(up), forward, up);
}

void AddFleet(ScenePack::Scene& scene, const std::string& prefix, int count, const ShipMesh& body,
              const ShipMesh& hitVolume, const ShipMesh& wake, const std::vector<ShipRouteLine>& lines) {
    const std::string routePrefix = prefix + "_Route";
    std::vector<std::vector<Ogre::Vector3>> routes;
    for (const ShipRouteLine& line : lines) routes.push_back(RouteMarkers(line));
    for (int n = 1; n <= count; ++n) {
        const std::string name = Numbered(prefix, n);
        // Each ship first stands at the start of a route; the control moves it.
        const std::vector<Ogre::Vector3>& route = routes[static_cast<std::size_t>(n - 1) % routes.size()];
        const Ogre::Quaternion heading = HeadingAt(route[0], route[1]);
        AddMeshFrame(AddNode(scene, name, "Scene Root", route[0] * kEarthRadius, heading), "Ship_Paint", body.floats,
                     body.indices);
        // The hit volume first: the first child is where a picked ship's
        // information is shown.
        AddMeshFrame(AddNode(scene, "HV_" + name, name, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY), "Ship_Paint",
                     hitVolume.floats, hitVolume.indices);
        AddMeshFrame(AddNode(scene, "ShipWaves_" + name, name, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY),
                     "Ship_Waves", wake.floats, wake.indices);
    }
    for (std::size_t g = 0; g < routes.size(); ++g)
        for (std::size_t l = 0; l < routes[g].size(); ++l)
            AddNode(scene, Numbered(Numbered(routePrefix, static_cast<int>(g + 1)) + "_", static_cast<int>(l + 1)),
                    "Scene Root", routes[g][l] * kEarthRadius, Ogre::Quaternion::IDENTITY);
}

void PutPixel(Image& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::uint8_t* pixel = image.Pixel(x, y);
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = a;
}

}  // namespace

const std::vector<ShipRouteLine>& ShipRouteLines() {
    // Loops across open water, clear of the coasts and larger islands.
    static const std::vector<ShipRouteLine> lines = {
        {{40, -60}, {45, -45}, {50, -30}, {47, -20}, {40, -24}, {34, -40}, {35, -55}},        // North Atlantic
        {{-10, -25}, {-20, -20}, {-30, -10}, {-35, 5}, {-25, 0}, {-14, -12}},                 // South Atlantic
        {{-5, 65}, {-15, 80}, {-30, 85}, {-35, 70}, {-28, 60}, {-15, 62}},                    // Indian Ocean
        {{30, -140}, {38, -160}, {40, 175}, {32, 160}, {24, 175}, {20, -170}, {24, -150}},  // North Pacific
        {{-20, -120}, {-30, -130}, {-40, -120}, {-35, -100}, {-25, -95}, {-15, -105}},        // South Pacific
        {{0, -140}, {-8, -150}, {-5, -165}, {5, -165}, {8, -145}},                            // Central Pacific
        {{-50, 20}, {-53, 40}, {-50, 62}, {-44, 60}, {-42, 40}, {-44, 20}},                   // Southern Ocean
        {{14, 58}, {10, 63}, {12, 68}, {17, 66}, {19, 62}},                                   // Arabian Sea
        {{10, -110}, {15, -120}, {20, -125}, {15, -132}, {8, -122}},                          // East Pacific
    };
    return lines;
}

const std::vector<ShipRouteLine>& IcebreakerRouteLines() {
    static const std::vector<ShipRouteLine> lines = {
        {{85, 0}, {86, 60}, {85, 120}, {86, 180}, {85, -120}, {86, -60}},      // around the pole
        {{73, 25}, {76, 30}, {78, 40}, {76, 45}, {73, 40}, {71, 32}},           // Barents Sea
        {{73, -150}, {75, -140}, {76, -155}, {75, -168}, {73, -165}},          // Beaufort Sea
    };
    return lines;
}

ScenePack::Scene BuildShipsScene() {
    ScenePack::Scene scene;
    AddMaterial(scene, "Ship_Paint", "Diffuse", kShipsPaintTexture);
    AddMaterial(scene, "Ship_Waves", "DiffuseAlpha", kShipWavesTexture);
    AddFleet(scene, "Ship", kShips, BuildCargoShip(), BuildHitVolume(16.0f, 82.0f, 34.0f), BuildWake(60.0f, 60.0f, -400.0f),
             ShipRouteLines());
    AddFleet(scene, "Icebreaker", kIcebreakers, BuildIcebreaker(), BuildHitVolume(18.0f, 62.0f, 35.0f),
             BuildWake(60.0f, 45.0f, -300.0f), IcebreakerRouteLines());
    return scene;
}

Image BuildShipsPaint() {
    static const std::uint8_t kColours[kPaintCells][3] = {
        {38, 44, 56}, {190, 30, 30}, {240, 240, 236}, {25, 25, 28},
        {230, 120, 20}, {30, 80, 170}, {235, 195, 30}, {140, 35, 30},
    };
    const int cell = 8;
    Image image(cell * kPaintCells, cell);
    for (int x = 0; x < image.width; ++x)
        for (int y = 0; y < image.height; ++y) {
            const auto& c = kColours[x / cell];
            PutPixel(image, x, y, c[0], c[1], c[2], 255);
        }
    return image;
}

Image BuildShipWaves() {
    // Chevrons of foam pointing forward, four along the height; the picture
    // repeats seamlessly from its bottom to its top.
    const int width = 64, height = 128;
    constexpr float kPi = 3.14159265f;
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float across = std::fabs((static_cast<float>(x) + 0.5f) / width - 0.5f) * 2.0f;
            const float along = (static_cast<float>(y) + 0.5f) / height;
            const float wave = std::sin(2.0f * kPi * (4.0f * along - 0.5f * across));
            const float foam = std::pow(std::max(0.0f, wave), 3.0f);
            const float speckle = 0.5f + 0.5f * std::sin(static_cast<float>(x * 7 + y * 13));
            const float alpha = std::clamp(0.25f + 0.75f * foam * (0.7f + 0.3f * speckle), 0.0f, 1.0f);
            PutPixel(image, x, y, 245, 250, 255, static_cast<std::uint8_t>(alpha * 255.0f + 0.5f));
        }
    return image;
}

}  // namespace content
