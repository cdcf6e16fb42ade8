#include "content/tools/SmallScenes.h"
#include "content/tools/SceneMeshes.h"

#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "Engine/PerlinNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace content {

namespace {

constexpr float kPi = 3.14159265358979f;
// How far either side of a mended join between cloud tiles the fade reaches.
constexpr float kCloudSeamDegrees = 5.0f;

// A two-sided, self-lit material whose diffuse texture carries alpha,
// drawing the embedded image.
void AddGlowMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& imageName,
                     const Image& image) {
    ScenePack::TextureImage* embedded = scene.add_images();
    embedded->set_name(imageName);
    embedded->set_data(EncodePng(image));

    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    SetColour(material->mutable_self_illumination(), 1, 1, 1, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(true);
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot("DiffuseAlpha");
    map->set_flags(0x28);  // clamp along U and V
    map->set_uv_set(0);
    map->set_width(image.width);
    map->set_height(image.height);
    map->add_files(imageName);
}


// A child of another object, turned by angle radians about its parent's Y
// axis and moved along its own Z axis by distance.
ScenePack::GeomObject* AddTurnedChild(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                      float angle, float distance) {
    ScenePack::GeomObject* object = scene.add_objects();
    ScenePack::ObjectProperties* properties = object->mutable_properties();
    properties->set_name(name);
    properties->set_parent(parent);
    ScenePack::MatrixFrame* key = properties->add_keys();
    key->set_time(0);
    // Rows are the images of the axes, the last row the position.
    const float c = std::cos(angle), s = std::sin(angle);
    const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, s * distance, 0, c * distance, 1};
    for (float value : m) key->mutable_matrix()->add_m(value);
    return object;
}

struct Vertex {
    float x, y, z, u, v;
};

// Vertices in the XZ plane with the normal -Y; triangles as given.
void AddMesh(ScenePack::GeomObject* object, const std::string& material, const std::vector<Vertex>& vertices,
             const std::vector<std::uint16_t>& indices) {
    std::vector<float> floats;
    for (const Vertex& v : vertices) floats.insert(floats.end(), {v.x, v.y, v.z, 0.0f, -1.0f, 0.0f, v.u, v.v});
    AddMeshFrame(object, material, floats, {indices.begin(), indices.end()});
}

// A square of the given half edge in the XZ plane; u runs along -X (so the
// image reads right way round from +Y with Z up), v along -Z.
void AddQuad(ScenePack::GeomObject* object, const std::string& material, float half) {
    AddMesh(object, material,
            {{half, 0, half, 0, 0}, {-half, 0, half, 1, 0}, {-half, 0, -half, 1, 1}, {half, 0, -half, 0, 1}},
            {0, 2, 1, 0, 3, 2});
}

// A round glow: white-yellow core fading to transparent at the rim.
Image SunImage() {
    const int size = 128;
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float core = std::clamp((0.3f - r) / 0.05f, 0.0f, 1.0f);
            const float glow = std::pow(std::clamp(1.0f - r, 0.0f, 1.0f), 3.0f);
            const float alpha = std::max(core, glow);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = 255;
            p[1] = static_cast<std::uint8_t>(235 + 20 * core);
            p[2] = static_cast<std::uint8_t>(180 + 75 * core);
            p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha));
        }
    return image;
}

// Four rays side by side, each 64 pixels wide: brightest at the base (the top
// row) and fading and narrowing towards the tip, each a little different.
Image SunRaysImage() {
    const int cell = 64, width = 4 * cell, height = 256;
    const float widths[4] = {0.22f, 0.14f, 0.3f, 0.18f};
    const float falloffs[4] = {1.6f, 2.4f, 1.2f, 2.0f};
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const float t = (y + 0.5f) / height;
        for (int x = 0; x < width; ++x) {
            const int c = x / cell;
            const float u = ((x % cell) + 0.5f) / cell * 2.0f - 1.0f;
            const float half = widths[c] * (1.0f - 0.6f * t);
            const float alpha = std::exp(-(u / half) * (u / half)) * std::pow(1.0f - t, falloffs[c]);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = 255;
            p[1] = 238;
            p[2] = 200;
            p[3] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(alpha, 0.0f, 1.0f)));
        }
    }
    return image;
}

// Across the ring (u from the inner to the outer edge): light blue, rising to
// full strength at the Earth's rim and fading out toward the outer edge.
Image AtmosphereImage() {
    const int width = 64, height = 4;
    Image image(width, height);
    const float rim = (1.0f - 0.99f) / (1.05f - 0.99f);
    for (int x = 0; x < width; ++x) {
        const float t = (x + 0.5f) / width;
        const float alpha = t < rim ? t / rim : std::pow(1.0f - (t - rim) / (1.0f - rim), 2.0f);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = 90;
            p[1] = 150;
            p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha));
        }
    }
    return image;
}

// A letter drawn from a 5x7 pattern, white on transparent, 8 pixels a dot.
Image LetterImage(const char* const rows[7]) {
    const int size = 64, dot = 8;
    Image image(size, size);
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 5; ++column) {
            if (rows[row][column] != '#') continue;
            for (int y = 0; y < dot; ++y)
                for (int x = 0; x < dot; ++x) {
                    std::uint8_t* p = image.Pixel(12 + column * dot + x, 4 + row * dot + y);
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
        }
    return image;
}

}  // namespace

ScenePack::Scene BuildSunScene() {
    // The engine scales the Sun's node by its scale factor (20) across the
    // billboard: the glow reaches 2e7 scene units out each way (3.8 degrees
    // at the Sun's distance), the disc (the glow's core, where the rays
    // start) 6e6.
    const float scale = 20.0f;
    const float glow = 2.0e7f / scale, disc = 6.0e6f / scale;
    const float rayHalfWidth = 1.2e6f / scale, rayLength = 1.8e7f / scale;
    ScenePack::Scene scene;
    AddGlowMaterial(scene, "Sun 01", "Sun01.png", SunImage());
    AddQuad(AddObject(scene, "bb2_Sun01", 0, 0, 0), "Sun 01", glow);

    // Twelve rays round the disc, each on a node of its own whose Z axis
    // points away from the centre; the ray runs along it from the rim. Its
    // quad spans the first cell of the ray strip (u 0 ... 0.25).
    AddGlowMaterial(scene, "Sun rays 01", "SunRays.png", SunRaysImage());
    for (int k = 1; k <= 12; ++k) {
        char name[16];
        std::snprintf(name, sizeof(name), "Sunray01_%02i", k);
        const float angle = 2 * kPi * static_cast<float>(k - 1) / 12;
        AddMesh(AddTurnedChild(scene, name, "bb2_Sun01", angle, disc), "Sun rays 01",
                {{-rayHalfWidth, 0, 0, 0, 0},
                 {rayHalfWidth, 0, 0, 0.25f, 0},
                 {rayHalfWidth, 0, rayLength, 0.25f, 1},
                 {-rayHalfWidth, 0, rayLength, 0, 1}},
                {0, 1, 2, 0, 2, 3});
    }
    return scene;
}

ScenePack::Scene BuildAtmosphereScene() {
    ScenePack::Scene scene;
    AddGlowMaterial(scene, "Atmosphere 01", "Atmosphere01.png", AtmosphereImage());
    const int sectors = 128;
    const float inner = 0.99f * kEarthRadius, outer = 1.05f * kEarthRadius;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    for (int i = 0; i <= sectors; ++i) {
        const float angle = 2 * kPi * static_cast<float>(i) / sectors;
        const float c = std::cos(angle), s = std::sin(angle);
        const float v = static_cast<float>(i) / sectors;
        vertices.push_back({inner * c, 0, inner * s, 0, v});
        vertices.push_back({outer * c, 0, outer * s, 1, v});
    }
    for (int i = 0; i < sectors; ++i) {
        const auto a = static_cast<std::uint16_t>(2 * i);
        indices.insert(indices.end(), {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 3),
                                       a, static_cast<std::uint16_t>(a + 3), static_cast<std::uint16_t>(a + 2)});
    }
    AddMesh(AddObject(scene, "bb2_Atmosphere01", 0, 0, 0), "Atmosphere 01", vertices, indices);
    return scene;
}

ScenePack::Scene BuildPoleLettersScene() {
    static const char* const kN[7] = {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"};
    static const char* const kS[7] = {".####", "#....", "#....", ".###.", "....#", "....#", "####."};
    ScenePack::Scene scene;
    AddGlowMaterial(scene, "Pole letter N 01", "PoleLetterN.png", LetterImage(kN));
    AddGlowMaterial(scene, "Pole letter S 01", "PoleLetterS.png", LetterImage(kS));
    // High enough that a letter leant back stands clear of the globe's rim
    // when the pole is seen from the side.
    const float height = 1.06f * kEarthRadius, half = 600.0f;
    // The engine turns a letter about the globe's axis toward the eye, so an
    // upright letter would show its edge to an eye straight above its pole:
    // each is leant back from the eye, away from the globe, and reads from
    // the side and from above alike.
    const float c = std::cos(kPoleLetterLean), s = std::sin(kPoleLetterLean);
    for (const float pole : {1.0f, -1.0f}) {
        // The quad of AddQuad (read from +Y, Z up), turned about X so that
        // its face looks out along the axis as much as toward the eye.
        const auto leant = [&](float x, float z, float u, float v) {
            return std::array<float, 8>{x, -pole * z * s, z * c, 0.0f, -c, -pole * s, u, v};
        };
        std::vector<float> floats;
        for (const auto& vertex : {leant(half, half, 0, 0), leant(-half, half, 1, 0), leant(-half, -half, 1, 1),
                                   leant(half, -half, 0, 1)})
            floats.insert(floats.end(), vertex.begin(), vertex.end());
        const bool north = pole > 0.0f;
        AddMeshFrame(AddObject(scene, north ? "bb_N_letter01" : "bb_S_letter01", 0, 0, pole * height),
                     north ? "Pole letter N 01" : "Pole letter S 01", floats, {0, 2, 1, 0, 3, 2});
    }
    return scene;
}

ScenePack::Scene BuildCloudsScene(const Image& cover) {
    ScenePack::Scene scene;
    AddGlowMaterial(scene, "Clouds 01", "Clouds01.png", cover);
    scene.mutable_materials(scene.materials_size() - 1)->mutable_maps(0)->set_flags(0x20);  // wrap along U
    const int rings = 64, segments = 128;
    const float radius = 1.01f * kEarthRadius;
    // The globe's maps: longitude = atan2(x, -y).
    const auto direction = [](float latitude, float longitude) {
        return std::array<float, 3>{std::cos(latitude) * std::sin(longitude),
                                    -std::cos(latitude) * std::cos(longitude), std::sin(latitude)};
    };
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;
    for (int patchRing = 0; patchRing < rings; patchRing += kCloudPatchRings)
        for (int patchSegment = 0; patchSegment < segments; patchSegment += kCloudPatchSegments) {
            const float centreLatitude = kPi * (0.5f - (patchRing + 0.5f * kCloudPatchRings) / rings);
            const float centreLongitude = 2 * kPi * ((patchSegment + 0.5f * kCloudPatchSegments) / segments - 0.5f);
            const std::array<float, 3> centre = direction(centreLatitude, centreLongitude);
            // The patch's vertices are its own (none shared with the next
            // patch), so that all of them can be told apart from the rest.
            const auto first = static_cast<std::uint32_t>(floats.size() / kCloudVertexFloats);
            float reach = 0.0f;
            for (int r = patchRing; r <= patchRing + kCloudPatchRings; ++r)
                for (int s = patchSegment; s <= patchSegment + kCloudPatchSegments; ++s) {
                    const float u = static_cast<float>(s) / segments, v = static_cast<float>(r) / rings;
                    const std::array<float, 3> n = direction(kPi * (0.5f - v), 2 * kPi * (u - 0.5f));
                    const float cosine = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
                    reach = std::max(reach, std::acos(std::clamp(cosine, -1.0f, 1.0f)));
                    floats.insert(floats.end(), {radius * n[0], radius * n[1], radius * n[2], n[0], n[1], n[2], u, v,
                                                 centreLongitude, centreLatitude, 0.0f, 0.0f});
                }
            // The angle from the centre to the farthest vertex, a little over.
            const std::size_t patchVertices = (kCloudPatchRings + 1) * (kCloudPatchSegments + 1);
            for (std::size_t k = 0; k < patchVertices; ++k)
                floats[(first + k) * kCloudVertexFloats + 10] = reach + 1e-3f;
            const int row = kCloudPatchSegments + 1;
            for (int r = 0; r < kCloudPatchRings; ++r)
                for (int s = 0; s < kCloudPatchSegments; ++s) {
                    const std::uint32_t a = first + r * row + s, b = a + row;
                    indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
                }
        }
    AddMeshFrame(AddObject(scene, "Clouds01", 0, 0, 0), "Clouds 01", floats, indices, 3);
    return scene;
}

Image CloudCoverFromTiles(const std::string& folder) {
    std::vector<Image> tiles;
    for (const char* half : {"N", "S"})
        for (int i = 1; i <= 4; ++i) tiles.push_back(LoadImage(folder + "/clouds_" + half + std::to_string(i) + ".png"));
    Image joined = JoinTiles(tiles, 4, kImageryTileBorder);
    // White clouds; the tiles' grey and cover together give the opacity.
    for (size_t i = 0; i < joined.rgba.size(); i += 4) {
        const int grey = joined.rgba[i];
        joined.rgba[i + 3] = static_cast<std::uint8_t>(grey * joined.rgba[i + 3] / 255);
        joined.rgba[i] = joined.rgba[i + 1] = joined.rgba[i + 2] = 255;
    }
    // The tiles' clouds were seen at other times: at the prime meridian and
    // the date line whole bands of cloud end at a tile's edge, where the next
    // tile is clear.
    MendTileSeams(joined, 4, 2, std::max(2, static_cast<int>(std::lround(joined.width * kCloudSeamDegrees / 360.0f))));
    // Half the tiles' detail is plenty for a layer that fades as the camera comes close.
    if (joined.width > 4096) joined = Resize(joined, 4096, std::max(1, joined.height * 4096 / joined.width));
    return joined;
}

Image GeneratedCloudCover(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const float latitude = kPi * (0.5f - (y + 0.5f) / height);
        for (int x = 0; x < width; ++x) {
            const float longitude = 2 * kPi * ((x + 0.5f) / width - 0.5f);
            // Sampled on the sphere, so the picture joins at the date line.
            const float px = std::cos(latitude) * std::cos(longitude), py = std::cos(latitude) * std::sin(longitude),
                        pz = std::sin(latitude);
            float noise = 0.0f, amplitude = 0.5f, frequency = 3.0f;
            for (int octave = 0; octave < 5; ++octave) {
                noise += amplitude * PerlinNoise(px * frequency + 17.0f, py * frequency, pz * frequency);
                amplitude *= 0.5f;
                frequency *= 2.0f;
            }
            const float cover = std::clamp((noise + 0.05f) * 2.5f, 0.0f, 1.0f);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(cover * 255.0f));
        }
    }
    return image;
}

const std::vector<std::string>& EmptySceneFiles() {
    static const std::vector<std::string> files = {
        "planets.SSS",  "continents.SSS",
        "islands.SSS", "oceans.SSS",    "lakes.SSS",   "natural_zones.SSS", "people.SSS",
        "languages.SSS",
    };
    return files;
}

}  // namespace content
