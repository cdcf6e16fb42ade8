#include "content/tools/CurrentsScene.h"

#include "content/tools/CoastLines.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace content {
namespace {

constexpr float kPi = 3.14159265358979f;
// Half the ribbon's width, in scene units.
constexpr float kRibbonHalfWidth = 380.0f;
// Rounds of moving a current's path away from the coasts.
constexpr int kOffshoreRounds = 300;
// Degrees of arc kept beyond the margin at each sample: the ribbon's edge runs
// straight from one sample to the next, past a coast that may bulge between.
constexpr double kOffshoreSpareDegrees = 0.1;
// Samples between two points of a path.
constexpr int kSamplesPerSegment = 8;
// Position, normal and two sets of texture coordinates.
constexpr int kPositionNormalTex2 = 0x212;
constexpr int kCaptionPoints = 9;

struct Vec3 {
    float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalised(Vec3 a) {
    const float length = std::sqrt(Dot(a, a));
    return length > 0.0f ? a * (1.0f / length) : a;
}

// The unit direction of a place on the globe, as the globe's maps place it.
Vec3 Direction(float latitude, float longitude) {
    const float lat = latitude * kPi / 180.0f, lon = longitude * kPi / 180.0f;
    return {std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat)};
}

// The path as unit directions, smoothed through its points (Catmull-Rom).
std::vector<Vec3> SmoothPath(const std::vector<std::pair<float, float>>& points) {
    std::vector<Vec3> p;
    for (const auto& [latitude, longitude] : points) p.push_back(Direction(latitude, longitude));
    std::vector<Vec3> out;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const Vec3 p0 = p[i == 0 ? 0 : i - 1], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(i + 2, p.size() - 1)];
        for (int s = 0; s < kSamplesPerSegment; ++s) {
            const float t = static_cast<float>(s) / kSamplesPerSegment, t2 = t * t, t3 = t2 * t;
            const Vec3 q = (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
                            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
                           0.5f;
            out.push_back(Normalised(q));
        }
    }
    out.push_back(p.back());
    return out;
}

// Latitude and longitude (degrees) of a unit direction.
std::pair<float, float> LatitudeLongitude(Vec3 direction) {
    return {std::asin(std::clamp(direction.z, -1.0f, 1.0f)) * 180.0f / kPi,
            std::atan2(direction.x, -direction.y) * 180.0f / kPi};
}

// Whether a point of the globe (a direction) is open sea: water of the day
// imagery and at least the margin (and the spare) from the coastlines, as far
// as each is given.
bool OpenSea(Vec3 point, const Image* day, const CoastLines* coast) {
    const auto [latitude, longitude] = LatitudeLongitude(Normalised(point));
    if (day && AnyLand(*day, latitude, latitude, longitude, longitude)) return false;
    if (!coast) return true;
    return !coast->NearestCoast(latitude, longitude, kCurrentCoastMarginDegrees + kOffshoreSpareDegrees).found &&
           !coast->OnLand(latitude, longitude);
}

// The path moved off the coasts: each sample is pushed across the drawn path away
// from the nearest coast until it lies the ribbon's half width and the margin
// out at sea, so that the whole ribbon lies offshore. The pushes are smoothed
// along the path, which stays a smooth line. In a strait narrower than the
// ribbon the pushes from both shores meet in the middle, and the ribbon
// narrows there.
std::vector<Vec3> KeepOffshore(std::vector<Vec3> path, float radius, float halfWidth, const CoastLines* coast) {
    if (!coast || coast->Empty() || path.size() < 2) return path;
    const double clearance = halfWidth / radius * 180.0 / kPi + kCurrentCoastMarginDegrees + kOffshoreSpareDegrees;
    // The direction across the drawn path at each sample, north and east.
    std::vector<std::pair<double, double>> acrossDrawn(path.size(), {0.0, 0.0});
    for (size_t i = 0; i < path.size(); ++i) {
        const auto [latitude, longitude] = LatitudeLongitude(path[i]);
        const auto [aheadLatitude, aheadLongitude] = LatitudeLongitude(path[std::min(i + 1, path.size() - 1)]);
        const auto [behindLatitude, behindLongitude] = LatitudeLongitude(path[i == 0 ? 0 : i - 1]);
        const double alongNorth = aheadLatitude - behindLatitude;
        const double alongEast =
            std::remainder(aheadLongitude - behindLongitude, 360.0f) * std::cos(latitude * kPi / 180.0);
        const double length = std::hypot(alongNorth, alongEast);
        if (length > 0.0) acrossDrawn[i] = {-alongEast / length, alongNorth / length};
    }
    for (int round = 0; round < kOffshoreRounds; ++round) {
        // Each sample's push in degrees north and east.
        std::vector<std::pair<double, double>> push(path.size(), {0.0, 0.0});
        bool clear = true;
        for (size_t i = 0; i < path.size(); ++i) {
            const auto [latitude, longitude] = LatitudeLongitude(path[i]);
            const CoastLines::Nearest nearest = coast->NearestCoast(latitude, longitude, clearance);
            if (!nearest.found) continue;
            clear = false;
            // On land the way out is towards the coast and beyond it.
            const bool land = coast->OnLand(latitude, longitude);
            const double distance = land ? clearance + nearest.degrees : clearance - nearest.degrees;
            const double sign = land ? -1.0 : 1.0;
            // Across the path as it was drawn only: a push along it would
            // bunch the samples up and fold the ribbon.
            const auto [acrossNorth, acrossEast] = acrossDrawn[i];
            const double across = sign * distance * (nearest.north * acrossNorth + nearest.east * acrossEast);
            push[i] = {across * acrossNorth, across * acrossEast};
        }
        if (clear) break;
        // Smoothed with the neighbours' pushes and taken half at a time, so
        // that the path stays a smooth line as it moves.
        std::vector<Vec3> moved = path;
        for (size_t i = 0; i < path.size(); ++i) {
            double north = 0.0, east = 0.0, weights = 0.0;
            for (int k = -2; k <= 2; ++k) {
                const auto j = static_cast<std::ptrdiff_t>(i) + k;
                if (j < 0 || j >= static_cast<std::ptrdiff_t>(path.size())) continue;
                const double weight = 3.0 - std::abs(k);
                north += weight * push[static_cast<size_t>(j)].first;
                east += weight * push[static_cast<size_t>(j)].second;
                weights += weight;
            }
            north = 0.5 * north / weights;
            east = 0.5 * east / weights;
            const auto [latitude, longitude] = LatitudeLongitude(path[i]);
            const float movedLatitude = std::clamp(latitude + static_cast<float>(north), -89.0f, 89.0f);
            const float movedLongitude =
                longitude + static_cast<float>(east / std::max(0.05, std::cos(latitude * kPi / 180.0)));
            moved[i] = Direction(movedLatitude, movedLongitude);
        }
        path = std::move(moved);
    }
    return path;
}

// How far the strip reaches to either side of each sample (scene units):
// halfWidth, narrowed on a side where it would leave the open sea (the day
// imagery's land, the coastlines and their margin), so that the strip lies
// on the sea only. A sample takes the narrower reach of its neighbours too,
// as land may lie between two samples.
std::vector<std::pair<float, float>> StripReach(const std::vector<Vec3>& path, const std::vector<Vec3>& sides,
                                                float radius, float halfWidth, const Image* day,
                                                const CoastLines* coast) {
    std::vector<std::pair<float, float>> reach(path.size(), {halfWidth, halfWidth});
    if (!day && !coast) return reach;
    constexpr int kSteps = 16;  // of the reach, looked at from the middle out
    for (size_t i = 0; i < path.size(); ++i)
        for (int side = 0; side < 2; ++side) {
            const float sign = side == 0 ? -1.0f : 1.0f;
            float keep = 0.0f;
            for (int step = 1; step <= kSteps; ++step) {
                const float out = halfWidth * static_cast<float>(step) / kSteps;
                if (!OpenSea(path[i] * radius + sides[i] * (sign * out), day, coast)) break;
                keep = out;
            }
            (side == 0 ? reach[i].first : reach[i].second) = keep;
        }
    std::vector<std::pair<float, float>> narrowest = reach;
    for (size_t i = 0; i < path.size(); ++i)
        for (size_t j = i == 0 ? 0 : i - 1; j <= std::min(i + 1, path.size() - 1); ++j) {
            narrowest[i].first = std::min(narrowest[i].first, reach[j].first);
            narrowest[i].second = std::min(narrowest[i].second, reach[j].second);
        }
    return narrowest;
}

// A strip along the path at the radius, halfWidth to each side (less where
// it would leave the open sea): two vertices a sample, u across (0 on the
// left of the flow), v along the whole strip on the first set, and on the
// second in units of the strip's width.
void AddStrip(ScenePack::GeomObject* object, const std::string& material, const std::vector<Vec3>& path,
              float radius, float halfWidth, bool taper, const Image* day, const CoastLines* coast) {
    std::vector<float> lengths(path.size(), 0.0f);
    for (size_t i = 1; i < path.size(); ++i)
        lengths[i] = lengths[i - 1] + std::sqrt(Dot(path[i] - path[i - 1], path[i] - path[i - 1])) * radius;
    const float total = lengths.back();

    std::vector<Vec3> sides(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const Vec3 ahead = path[std::min(i + 1, path.size() - 1)] - path[i == 0 ? 0 : i - 1];
        sides[i] = Normalised(Cross(ahead, path[i]));  // to the right of the flow
    }
    const std::vector<std::pair<float, float>> reach = StripReach(path, sides, radius, halfWidth, day, coast);

    std::vector<float> floats;
    for (size_t i = 0; i < path.size(); ++i) {
        const Vec3 up = path[i];
        const Vec3 side = sides[i];
        const float along = total > 0.0f ? lengths[i] / total : 0.0f;
        // The ends narrow a little, so that the ribbon ends in a point.
        const float narrowing = taper ? std::min(1.0f, 0.35f + 0.65f * std::min(along, 1.0f - along) / 0.08f) : 1.0f;
        const float half = halfWidth * narrowing;
        const float repeat = lengths[i] / (2.0f * halfWidth);
        for (int edge = 0; edge < 2; ++edge) {
            const float out = std::min(half, edge == 0 ? reach[i].first : reach[i].second);
            const Vec3 position = up * radius + side * (edge == 0 ? -out : out);
            floats.insert(floats.end(), {position.x, position.y, position.z, up.x, up.y, up.z,
                                         static_cast<float>(edge), along, static_cast<float>(edge), repeat});
        }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i + 1 < path.size(); ++i) {
        const std::uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        // Wound to face away from the centre.
        indices.insert(indices.end(), {a, c, b, b, c, d});
    }

    ScenePack::MeshFrame* frame = object->add_frames();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(kPositionNormalTex2);
    mesh->set_vertex_count(static_cast<std::int32_t>(floats.size() / 10));
    mesh->set_vertices(FloatBytes(floats));
    mesh->set_index_count(static_cast<std::int32_t>(indices.size()));
    mesh->set_indices(Index16Bytes(indices));
}

ScenePack::GeomObject* AddPoint(ScenePack::Scene& scene, const std::string& name, Vec3 position) {
    return AddObject(scene, name, position.x, position.y, position.z);
}

// Across the ribbon: pale sea green, strongest in the middle, soft at the
// edges; along it, faded in and out at the ends.
Image RibbonImage() {
    const int width = 32, height = 128;
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const float v = (y + 0.5f) / height;
        const float ends = std::clamp(std::min(v, 1.0f - v) / 0.06f, 0.0f, 1.0f);
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width;
            const float across = std::pow(std::sin(kPi * u), 0.7f);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = 170;
            p[1] = 235;
            p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(230.0f * across * ends));
        }
    }
    return image;
}

// Arrows pointing along the flow (rows downwards): a bright chevron in each
// cell over a faint ground, with soft edges.
Image ArrowsImage() {
    const int size = 64;
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
        const float v = (y + 0.5f) / size;
        for (int x = 0; x < size; ++x) {
            const float u = (x + 0.5f) / size;
            // Lines of equal phase bend back from the middle: a chevron whose
            // tip points to growing v.
            const float phase = v + std::fabs(u - 0.5f) * 0.8f;
            const float d = phase - std::floor(phase);
            const float stripe = std::clamp(1.0f - std::fabs(d - 0.5f) / 0.14f, 0.0f, 1.0f);
            const float alpha = 0.35f + 0.65f * std::sqrt(stripe);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(255.0f * alpha));
        }
    }
    return image;
}

void AddImage(ScenePack::Scene& scene, const std::string& name, const Image& image) {
    ScenePack::TextureImage* embedded = scene.add_images();
    embedded->set_name(name);
    embedded->set_data(EncodePng(image));
}

ScenePack::TextureMap* AddMap(ScenePack::Material* material, const std::string& slot, const std::string& file,
                              int uvSet, int flags, int size) {
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot(slot);
    map->set_flags(flags);
    map->set_uv_set(uvSet);
    map->set_width(size);
    map->set_height(size);
    map->add_files(file);
    return map;
}

ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 1, 1, 1, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(false);
    return material;
}

}  // namespace

const std::vector<CurrentSpec>& MajorCurrents() {
    // Approximate mean paths, in the direction the water flows.
    static const std::vector<CurrentSpec> currents = {
        {"GulfStream", false, {{25, -80}, {29, -79.8f}, {33, -77.5f}, {36, -73}, {38.5f, -67}, {40, -60}, {41.5f, -52}, {44, -44}}},
        {"Labrador", true, {{63, -61}, {59.5f, -59}, {56, -57}, {52.5f, -53.5f}, {49, -50.5f}, {45.5f, -49}}},
        {"Canary", true, {{42, -13}, {37.5f, -13}, {33, -14.5f}, {28.5f, -18.8f}, {24, -19.5f}, {19.5f, -22}}},
        {"Brazil", false, {{-10, -34.5f}, {-15, -37.5f}, {-20, -39.5f}, {-25, -43.5f}, {-30, -47.5f}, {-35, -51.5f}}},
        {"Benguela", true, {{-34, 16}, {-30, 13.5f}, {-26, 12}, {-22, 11}, {-18, 9.5f}, {-13.5f, 8}}},
        {"Kuroshio", false, {{18, 123.5f}, {23, 123.5f}, {27.5f, 127}, {31, 132}, {34, 138}, {36, 145}, {38, 153}}},
        {"California", true, {{48, -128.5f}, {43, -127.5f}, {38.5f, -126}, {34, -123.5f}, {29.5f, -120}, {24.5f, -116}}},
        {"Humboldt", true, {{-44, -78.5f}, {-38, -76.5f}, {-31, -74.5f}, {-24, -73.5f}, {-17, -76.5f}, {-10, -81}}},
        {"EastAustralian", false, {{-15, 155}, {-20, 155}, {-25, 154.5f}, {-30, 154}, {-34, 152.5f}, {-38, 154}}},
    };
    return currents;
}

ScenePack::Scene BuildCurrentsScene(const std::vector<CurrentSpec>& currents, const Image* day,
                                   const CoastLines* coast) {
    ScenePack::Scene scene;
    const Image ribbon = RibbonImage(), arrows = ArrowsImage();
    AddImage(scene, "CurrentRibbon.png", ribbon);
    AddImage(scene, "CurrentArrows.png", arrows);
    ScenePack::Material* ribbonMaterial = AddMaterial(scene, "Currents ribbon");
    AddMap(ribbonMaterial, "DiffuseAlpha", "CurrentRibbon.png", 0, 0x28, ribbon.width);  // clamped
    AddMap(ribbonMaterial, "Alpha", "CurrentArrows.png", 1, 0, arrows.width);            // wrapped
    ribbonMaterial->mutable_maps(0)->set_height(ribbon.height);
    ScenePack::Material* bandMaterial = AddMaterial(scene, "Currents pick band");
    AddMap(bandMaterial, "DiffuseAlpha", "CurrentRibbon.png", 0, 0x28, ribbon.width);

    const float radius = kCurrentRibbonRadius * kEarthRadius;
    for (const CurrentSpec& current : currents) {
        const std::vector<Vec3> path = KeepOffshore(SmoothPath(current.path), radius, kRibbonHalfWidth, coast);
        AddStrip(AddSceneObject(scene, "Current_" + current.name), "Currents ribbon", path, radius, kRibbonHalfWidth,
                 true, day, coast);
        // The pick band is the ribbon's own shape: a click anywhere on the
        // ribbon as drawn opens the current, and beside it the sea or the
        // land does.
        AddStrip(AddSceneObject(scene, "HCUR_" + current.name), "Currents pick band", path, radius,
                 kRibbonHalfWidth, true, day, coast);
        // The caption runs along the middle three fifths of the current, a
        // little above its ribbon, and reads from west to east (from north to
        // south where the current runs more north and south).
        const auto& first = current.path.front();
        const auto& last = current.path.back();
        const float midLatitude = 0.5f * (first.first + last.first) * kPi / 180.0f;
        const float east = (last.second - first.second) * std::cos(midLatitude);
        const float north = last.first - first.first;
        const bool reversed = std::fabs(east) >= std::fabs(north) ? east < 0.0f : north > 0.0f;
        for (int i = 1; i <= kCaptionPoints; ++i) {
            const float step = static_cast<float>(reversed ? kCaptionPoints - i : i - 1) / (kCaptionPoints - 1);
            const float t = 0.2f + 0.6f * step;
            const float at = t * static_cast<float>(path.size() - 1);
            const size_t k = std::min(static_cast<size_t>(at), path.size() - 2);
            const Vec3 direction = Normalised(path[k] + (path[k + 1] - path[k]) * (at - static_cast<float>(k)));
            char name[96];
            std::snprintf(name, sizeof(name), "Dummy_%s01_%d", current.name.c_str(), i);
            AddPoint(scene, name, direction * (radius * 1.0005f));
        }
    }
    return scene;
}

}  // namespace content
