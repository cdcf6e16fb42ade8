#include "content/tools/GrassBuilder.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/PerlinNoise.h"
#include "content/tools/Dice.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace content {

const char* const kGrassBladeTexture = "Grass_blade.png";
const char* const kGrassLightTexture = "Grass_light.png";

namespace {

// The patches float this far above the land so that their rays meet them
// before the globe's own triangles.
constexpr float kLift = 3.0f;
constexpr float kStepDegrees = 1.0f;
// The density textures: a texel of the widest region is under a tenth of a
// degree across, so the grass follows the coasts closely.
constexpr int kDensityWidth = 512, kDensityHeight = 256;
// Half the width of the tallest blade at the default scale (115 units on an
// Earth of radius 18550), in degrees of arc, and a little over: the ground
// this near a texel must be land too, or a blade standing on the texel would
// reach over the water.
constexpr float kShoreMarginDegrees = 0.2f;

// How green the day imagery is around a place, 0 (desert, rock, ice) to 1
// (forest, grassland): green over red, averaged over a few pixels so that a
// single pixel's colour does not cut a hole in a field.
float Vegetation(const Image& day, float latitude, float longitude) {
    const int cx = static_cast<int>(std::floor((longitude + 180.0f) / 360.0f * day.width));
    const int cy = static_cast<int>(std::floor((90.0f - latitude) / 180.0f * day.height));
    float sum = 0;
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int y = std::clamp(cy + dy, 0, day.height - 1);
            const int x = ((cx + dx) % day.width + day.width) % day.width;
            const std::uint8_t* p = day.Pixel(x, y);
            sum += std::clamp((static_cast<float>(p[1]) - static_cast<float>(p[0]) + 25.0f) / 35.0f, 0.0f, 1.0f);
            ++count;
        }
    return sum / static_cast<float>(count);
}

// Thins the grass out towards the region's edges, so that a field never ends
// in a straight line along a parallel or a meridian: 0 on the edge, 1 from a
// band's width (and a wandering margin) inside it. Each pair of sides has a
// band of its own, a share of the region's extent across them: a region far
// wider than it is tall thins out over many degrees towards its west and
// east sides, where the rectangle cuts across land, not over the few of its
// north and south sides. The band's inner line wanders inwards only (on the
// edge itself there is no grass), by up to a band, in broad bays and in
// small ones; the lines where the grass starts then wind as much as the band
// is wide.
float EdgeFade(const GrassRegion& region, float latitude, float longitude) {
    const float cosine = std::max(0.1f, std::cos(latitude * std::numbers::pi_v<float> / 180.0f));
    const float middle = std::cos((region.north + region.south) / 2 * std::numbers::pi_v<float> / 180.0f);
    const float broad = PerlinNoise(longitude / 4.0f, latitude / 4.0f, 0.35f);
    const float fine = PerlinNoise(longitude / 1.5f, latitude / 1.5f, 0.75f);
    const float wander = std::clamp(0.5f + 0.6f * broad + 0.25f * fine, 0.0f, 1.0f);
    const auto fade = [&](float toEdge, float extent) {
        const float band = 0.45f * extent / 2;
        const float t = std::clamp((toEdge - wander * band) / band, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    const float acrossParallels = std::min(latitude - region.south, region.north - latitude);
    const float acrossMeridians = std::min(longitude - region.west, region.east - longitude) * cosine;
    return std::min(fade(acrossParallels, region.north - region.south),
                    fade(acrossMeridians, (region.east - region.west) * middle));
}

void AddMaterial(ScenePack::Scene& scene, const std::string& name, const std::vector<std::pair<const char*, std::string>>& maps,
                 bool alphaTested) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 0, 0, 0, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(alphaTested);
    if (alphaTested) material->set_alpha_reject(128);
    for (const auto& [slot, file] : maps) {
        ScenePack::TextureMap* map = material->add_maps();
        map->set_slot(slot);
        map->set_uv_set(0);
        map->set_width(64);
        map->set_height(64);
        map->add_files(file);
    }
}

}  // namespace

const std::vector<GrassRegion>& GrassRegions() {
    static const std::vector<GrassRegion> regions = {
        {"SAM", -30, 0, -65, -45},  {"NAM", 35, 50, -105, -85}, {"AFR", 5, 15, -18, 30},
        {"AFR_Horn", -5, 10, 33, 45}, {"ASIA", 40, 52, 60, 100}, {"EUR", 45, 55, 0, 30},
        {"OCE", -46, -36, 166, 178}, {"AUS", -32, -20, 125, 150},
    };
    return regions;
}

std::string GrassDensityTexture(const GrassRegion& region) {
    return std::string("Grass_density_") + region.code + ".png";
}

Image GrassBladeImage() {
    Image image(64, 64);
    Dice dice(69621);
    // Tapering blades from the foot (bottom row) towards the top, leaning a little.
    for (int blade = 0; blade < 9; ++blade) {
        const float foot = dice.Between(6, 58), lean = dice.Between(-10, 10), top = dice.Between(2, 20);
        const float width = dice.Between(2.0f, 3.5f), shade = dice.Between(0.6f, 1.0f);
        for (int y = 0; y < 64; ++y) {
            const float t = (63.0f - y) / (63.0f - top);  // 0 at the foot, 1 at the tip
            if (t < 0 || t > 1) continue;
            const float centre = foot + lean * t * t, half = width * (1 - t) + 0.3f;
            for (int x = 0; x < 64; ++x) {
                if (std::fabs(x + 0.5f - centre) > half) continue;
                std::uint8_t* p = image.Pixel(x, y);
                p[0] = static_cast<std::uint8_t>((60 + 40 * t) * shade);
                p[1] = static_cast<std::uint8_t>((140 + 60 * t) * shade);
                p[2] = static_cast<std::uint8_t>(40 * shade);
                p[3] = 255;
            }
        }
    }
    return image;
}

Image GrassLightImage() {
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = PerlinNoise(x / 12.0f, y / 12.0f, 0.5f);
            const auto level = static_cast<std::uint8_t>(std::clamp(215.0f + 40.0f * n, 0.0f, 255.0f));
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return image;
}

Image GrassDensityImage(const GrassRegion& region, const Image* day) {
    const int width = kDensityWidth, height = kDensityHeight;
    Image image(width, height);
    const float texelWidth = (region.east - region.west) / width, texelHeight = (region.north - region.south) / height;
    for (int y = 0; y < height; ++y) {
        const float north = region.north - texelHeight * y, south = north - texelHeight;
        const float latitude = north - texelHeight / 2;
        // The margin in longitude: degrees of arc grow towards the poles.
        const float cosine = std::max(0.1f, std::cos(latitude * std::numbers::pi_v<float> / 180.0f));
        const float across = kShoreMarginDegrees / cosine;
        for (int x = 0; x < width; ++x) {
            const float west = region.west + texelWidth * x, east = west + texelWidth;
            const float longitude = west + texelWidth / 2;
            // A blade may stand anywhere on the texel's ground.
            const bool land = !day || AllLand(*day, south - kShoreMarginDegrees, north + kShoreMarginDegrees,
                                              west - across, east + across);
            // Patches: most of the noise lies above the blades' lowest scale;
            // the grass grows where the imagery is green and thins out
            // towards the region's edges.
            const float n = PerlinNoise(longitude / 3.0f, latitude / 3.0f, 0.25f);
            const float patches = std::clamp(0.7f + 0.8f * n, 0.0f, 1.0f);
            const float green = day ? Vegetation(*day, latitude, longitude) : 1.0f;
            const float density = land ? patches * green * EdgeFade(region, latitude, longitude) : 0.0f;
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(std::lround(255.0f * density));
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
    return image;
}

ScenePack::Scene BuildGrassScene() {
    ScenePack::Scene scene;
    AddMaterial(scene, "Grass_sample", {{"DiffuseAlpha", kGrassBladeTexture}}, true);
    // The blade: two crossed quads of unit width and height on z = 0, v 0 at the tips.
    {
        std::vector<float> floats;
        std::vector<std::uint32_t> indices;
        for (int q = 0; q < 2; ++q) {
            const Ogre::Vector3 along = q ? Ogre::Vector3::UNIT_Y : Ogre::Vector3::UNIT_X;
            const Ogre::Vector3 normal = q ? Ogre::Vector3::UNIT_X : Ogre::Vector3::UNIT_Y;
            const auto first = static_cast<std::uint32_t>(floats.size() / 8);
            const Ogre::Vector3 corners[4] = {-along * 0.5f, along * 0.5f, along * 0.5f + Ogre::Vector3::UNIT_Z,
                                              -along * 0.5f + Ogre::Vector3::UNIT_Z};
            const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int i = 0; i < 4; ++i)
                floats.insert(floats.end(), {corners[i].x, corners[i].y, corners[i].z, normal.x, normal.y, normal.z,
                                             uv[i][0], uv[i][1]});
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
        AddMeshObject(scene, "Grass_sample01_01", "Grass_sample", floats, indices);
    }
    for (const GrassRegion& region : GrassRegions()) {
        const std::string material = std::string("Grass_surface_") + region.code;
        AddMaterial(scene, material, {{"Diffuse", GrassDensityTexture(region)}, {"Light", kGrassLightTexture}},
                    false);
        const int columns = std::max(1, static_cast<int>(std::ceil((region.east - region.west) / kStepDegrees)));
        const int rows = std::max(1, static_cast<int>(std::ceil((region.north - region.south) / kStepDegrees)));
        std::vector<float> floats;
        std::vector<std::uint32_t> indices;
        for (int j = 0; j <= rows; ++j) {
            for (int i = 0; i <= columns; ++i) {
                const float u = static_cast<float>(i) / columns, v = static_cast<float>(j) / rows;
                const float latitude = region.north + (region.south - region.north) * v;
                const float longitude = region.west + (region.east - region.west) * u;
                Ogre::Vector3 position;
                LatLongToPosition(position, latitude, kEarthRadius + kLift, longitude);
                const Ogre::Vector3 normal = position.normalisedCopy();
                floats.insert(floats.end(), {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v});
            }
        }
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const auto a = static_cast<std::uint32_t>(j * (columns + 1) + i), b = a + 1,
                           c = a + static_cast<std::uint32_t>(columns + 1), d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        AddMeshObject(scene, material, material, floats, indices);
    }
    return scene;
}

}  // namespace content
