/*
 * Turns sky pictures and simple formulas into sphere and ring meshes with their materials, and
 * paints the flat stand-by pictures that such scenes can draw. Geometry takes one path: Grid asks
 * a lambda for eight floats a vertex, AddObject makes an object with one frame, and AddSubMesh
 * hangs the buffers there, tied to its material by name string alone. SpaceBoxDirection and
 * GeneratedDeepSpace use the same mapping from picture position to right ascension and
 * declination, so they must change together. The order of BodyNames is shared too, since
 * BuildPlanetsScene pairs textures with bodies by index. The sky builders return their images
 * beside the scene, under the file names the materials refer to.
 */
#include "content/tools/SkyScenes.h"

#include "content/tools/ContentFiles.h"
#include "content/tools/SceneMeshes.h"
#include "content/tools/SkyBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace content {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radius of the sky boxes in their own units ("Space_node" scales them up).
constexpr float kSpaceBoxRadius = 100.0f;
// The sky's default turn of "Space_node" (radians): yaw, then pitch, then
// roll about its own axes. The boxes are laid against it.
constexpr double kSpaceYaw = -1.02, kSpacePitch = 0.46, kSpaceRoll = -0.19;
// Position, normal and one set of texture coordinates.
constexpr int kPositionNormalTex1 = 0x112;

using Vec = std::array<double, 3>;

// Angles are in radians and turn right-handed: a positive angle here takes +Y towards +Z, in
// RotateY +Z towards +X, and in RotateZ +X towards +Y. SpaceBoxDirection relies on a negated angle
// being the exact inverse.
Vec RotateX(const Vec& p, double a) {
    return {p[0], p[1] * std::cos(a) - p[2] * std::sin(a), p[1] * std::sin(a) + p[2] * std::cos(a)};
}
Vec RotateY(const Vec& p, double a) {
    return {p[0] * std::cos(a) + p[2] * std::sin(a), p[1], -p[0] * std::sin(a) + p[2] * std::cos(a)};
}
Vec RotateZ(const Vec& p, double a) {
    return {p[0] * std::cos(a) - p[1] * std::sin(a), p[0] * std::sin(a) + p[1] * std::cos(a), p[2]};
}

// A self-lit, two-sided material drawing one picture.
void AddMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& slot,
                 const std::string& texture, const Image* image) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 1);
    SetColour(material->mutable_specular(), 0, 0, 0, 1);
    // Full self-illumination with black specular lets the picture show at its own brightness, with
    // no highlight.
    SetColour(material->mutable_self_illumination(), 1, 1, 1, 1);
    material->set_extra_value(0.0f);
    material->set_two_sided(true);
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot(slot);
    map->set_flags(0x28);  // clamp along U and V
    map->set_uv_set(0);
    // A null image leaves the map's size unset; BuildPlanetsScene does this, as it knows textures
    // by name only.
    if (image) {
        map->set_width(image->width);
        map->set_height(image->height);
    }
    map->add_files(texture);
}

ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name) {
    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    // AddSubMesh writes into frame 0, so the frame has to exist before any mesh is added.
    object->add_frames()->set_time(0);
    return object;
}

void AddSubMesh(ScenePack::GeomObject* object, const std::string& material, const std::vector<float>& floats,
                const std::vector<std::uint32_t>& indices) {
    ScenePack::Mesh* mesh = object->mutable_frames(0)->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(kPositionNormalTex1);
    // Eight floats make a vertex: position (3), normal (3), texture coordinates (2). This must
    // agree with kPositionNormalTex1 and with what the Grid lambdas return.
    mesh->set_vertex_count(static_cast<std::int32_t>(floats.size() / 8));
    mesh->set_vertices(FloatBytes(floats));
    mesh->set_index_count(static_cast<std::int32_t>(indices.size()));
    // Indices are stored in 16 bits, so a mesh may hold at most 65536 vertices. The sky part's 17
    // x 25 = 425 and the sphere's 33 x 17 = 561 are far below that.
    mesh->set_indices(Index16Bytes(indices));
}

// A grid of (columns + 1) x (rows + 1) vertices given by a function of the
// grid's (s, t) in 0..1, two triangles a cell.
template <typename VertexOf>
void Grid(int columns, int rows, std::vector<float>& floats, std::vector<std::uint32_t>& indices, VertexOf vertexOf) {
    // Both ends are included, so a closed shape gets its seam column twice, once with s = 0 and
    // once with s = 1. Sharing those vertices would squeeze the whole texture backwards into the
    // last cell. Columns and rows must be at least 1, because they are divisors.
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const std::array<float, 8> vertex = vertexOf(static_cast<double>(i) / columns, static_cast<double>(j) / rows);
            floats.insert(floats.end(), vertex.begin(), vertex.end());
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // Indices count from 0, so floats must be empty on entry. With 16 columns, the cell i
            // = 2, j = 1 has a = 19, b = 20, c = 36, d = 37, giving triangles 19-36-20 and
            // 20-36-37.
            const auto a = static_cast<std::uint32_t>(j * (columns + 1) + i);
            const std::uint32_t b = a + 1, c = a + static_cast<std::uint32_t>(columns + 1), d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

// One part of the sky sphere: the picture's u from u0 to u1, all of v.
void AddSkyPart(ScenePack::Scene& scene, const std::string& name, const std::string& material, double u0, double u1,
                int columns, int rows) {
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;
    Grid(columns, rows, floats, indices, [&](double s, double t) {
        // The direction follows u across the whole sky, while the stored texture coordinate is s,
        // which runs 0 to 1 within this part's own picture. The normals are the negated direction,
        // facing the viewer inside the sphere.
        const Vec d = SpaceBoxDirection(u0 + (u1 - u0) * s, t);
        return std::array<float, 8>{static_cast<float>(d[0] * kSpaceBoxRadius), static_cast<float>(d[1] * kSpaceBoxRadius),
                                    static_cast<float>(d[2] * kSpaceBoxRadius), static_cast<float>(-d[0]),
                                    static_cast<float>(-d[1]), static_cast<float>(-d[2]), static_cast<float>(s),
                                    static_cast<float>(t)};
    });
    AddSubMesh(AddObject(scene, name), material, floats, indices);
}

// Pads to two digits, so 1 becomes "01" and 12 stays "12". Texture, material and object names are
// all built from it.
std::string Numbered(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// Gives the unit direction, in the box's own frame, of a point in the whole-sky picture. v = 0 is
// the north celestial pole and v = 1 the south; right ascension falls as u grows, from 90 degrees
// at u = 0 through 0 at u = 0.25 to -270 at u = 1, which is 90 again, so the picture's edges meet.
std::array<double, 3> SpaceBoxDirection(double u, double v) {
    const double rightAscension = 90.0 - 360.0 * u;
    const double declination = 90.0 - 180.0 * v;
    Vec d = SkyPoint(rightAscension, declination);
    // SkyPoint answers on the star sphere of radius 3e8; only the direction is wanted, and
    // AddSkyPart applies the box radius itself.
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= length;
    // Undo the turn of "Space_node": roll, pitch, yaw taken back in reverse.
    return RotateZ(RotateX(RotateY(d, -kSpaceYaw), -kSpacePitch), -kSpaceRoll);
}

Image GeneratedDeepSpace(int width, int height) {
    Image image(width, height);
    // The north galactic pole in equatorial coordinates.
    const double d = kPi / 180.0;
    const Vec pole = {std::cos(27.12825 * d) * std::cos(192.85948 * d), std::cos(27.12825 * d) * std::sin(192.85948 * d),
                      std::sin(27.12825 * d)};
    for (int y = 0; y < height; ++y) {
        // The half pixel samples each pixel's centre, so no row falls exactly on a pole.
        const double dec = (90.0 - 180.0 * (y + 0.5) / height) * d;
        for (int x = 0; x < width; ++x) {
            const double ra = (90.0 - 360.0 * (x + 0.5) / width) * d;
            const Vec v = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
            // The dot product of two unit vectors is the sine of the angle above the galactic
            // plane, so b is galactic latitude in degrees. The clamp stops rounding just beyond 1
            // from making asin return NaN.
            const double b = std::asin(std::clamp(v[0] * pole[0] + v[1] * pole[1] + v[2] * pole[2], -1.0, 1.0)) / d;
            // The glow is 22 on the galactic plane and falls to about 8 at 12 degrees from it. The
            // pixel is therefore (20, 22, 32) on the plane and settles to (3, 4, 10) far away,
            // well inside a byte.
            const double band = 22.0 * std::exp(-(b / 12.0) * (b / 12.0));
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(3 + band * 0.8);
            p[1] = static_cast<std::uint8_t>(4 + band * 0.85);
            p[2] = static_cast<std::uint8_t>(10 + band);
            p[3] = 255;
        }
    }
    // No stars: a picture of the whole sky spreads a pixel over a quarter of
    // a degree, so a star painted into it would show as a blurred blotch,
    // stretched towards the poles. The star catalogue draws the stars.
    return image;
}

SceneWithImages BuildSpaceScene(const Image& sky, const std::string& imagePrefix) {
    // Cutting into whole-pixel thirds needs a width divisible by 3, otherwise columns would be
    // lost and the parts would no longer match their u ranges. The test against 3 also refuses a
    // width of 0, which the remainder alone would let through.
    if (sky.width < 3 || sky.width % 3 != 0) throw std::runtime_error("the sky picture's width must be a multiple of 3");
    SceneWithImages result;
    for (int part = 1; part <= 3; ++part) {
        const std::string texture = imagePrefix + Numbered(part) + ".png";
        Image third = Crop(sky, (part - 1) * sky.width / 3, 0, sky.width / 3, sky.height);
        AddMaterial(result.scene, "Space " + Numbered(part), "Diffuse", texture, &third);
        AddSkyPart(result.scene, "Space" + Numbered(part), "Space " + Numbered(part), (part - 1) / 3.0, part / 3.0, 16,
                   24);
        // The move comes last because AddMaterial still reads the picture's width and height.
        result.images.emplace_back(texture, std::move(third));
    }
    return result;
}

SceneWithImages BuildLowSpaceScene(const Image& sky, const std::string& imagePrefix) {
    SceneWithImages result;
    const std::string texture = imagePrefix + "_low01.png";
    // The minimum means a small sky is not enlarged. Each side is limited separately, so the
    // proportions may change: 1536 x 512 becomes 1024 x 512. The mesh is unaffected, as its
    // texture coordinates are fractions.
    Image low = Resize(sky, std::min(sky.width, 1024), std::min(sky.height, 512));
    AddMaterial(result.scene, "Space low 01", "Diffuse", texture, &low);
    AddSkyPart(result.scene, "Space_low01", "Space low 01", 0.0, 1.0, 32, 16);
    result.images.emplace_back(texture, std::move(low));
    return result;
}

GeneratedSkyScenes BuildGeneratedSkyScenes() {
    // 1536 divides by 3, as BuildSpaceScene demands, and gives three square pictures of 512
    // pixels. The two scenes can share a prefix because the second adds "_low" to its file name.
    const Image sky = GeneratedDeepSpace(1536, 512);
    return {BuildSpaceScene(sky, "Space"), BuildLowSpaceScene(sky, "Space")};
}

// The order is a contract: BuildPlanetsScene takes its textures in this sequence. Each name also
// needs a tint in BodyTint and forms the "PLANET_<name>" object name.
const std::vector<std::string>& BodyNames() {
    static const std::vector<std::string> names = {"Moon",   "Mercury", "Venus",   "Mars", "Jupiter",
                                                   "Saturn", "Uranus",  "Neptune", "Pluto"};
    return names;
}

ScenePack::Scene BuildPlanetsScene(const std::vector<std::string>& textureNames, const std::string& ringTextureName) {
    const std::vector<std::string>& bodies = BodyNames();
    if (textureNames.size() != bodies.size()) throw std::runtime_error("one texture a body is needed");
    ScenePack::Scene scene;
    for (size_t i = 0; i < bodies.size(); ++i) AddMaterial(scene, "Planet " + bodies[i], "Diffuse", textureNames[i], nullptr);
    // Saturn and Uranus share this one material; its "DiffuseAlpha" slot goes with a picture such
    // as RingTint's, whose alpha shapes the bands.
    AddMaterial(scene, "Planet rings", "DiffuseAlpha", ringTextureName, nullptr);

    for (size_t i = 0; i < bodies.size(); ++i) {
        ScenePack::GeomObject* object = AddObject(scene, "PLANET_" + bodies[i]);
        // A sphere of radius 0.5, poles on Z, the map's u round the equator.
        std::vector<float> floats;
        std::vector<std::uint32_t> indices;
        // t = 0 is the +Z pole, and s starts on +X and turns towards +Y: s = 0.25, t = 0.5 gives
        // the point (0, 0.5, 0). The normal is the unit direction, and the position is half of it.
        Grid(32, 16, floats, indices, [](double s, double t) {
            const double longitude = 2 * kPi * s, latitude = kPi / 2 - kPi * t;
            const float nx = static_cast<float>(std::cos(latitude) * std::cos(longitude));
            const float ny = static_cast<float>(std::cos(latitude) * std::sin(longitude));
            const float nz = static_cast<float>(std::sin(latitude));
            return std::array<float, 8>{0.5f * nx, 0.5f * ny, 0.5f * nz, nx, ny, nz, static_cast<float>(s),
                                        static_cast<float>(t)};
        });
        AddSubMesh(object, "Planet " + bodies[i], floats, indices);
        if (bodies[i] != "Saturn" && bodies[i] != "Uranus") continue;
        // The rings round the equator, tipped toward the viewer.
        const double inner = bodies[i] == "Saturn" ? 0.62 : 0.8, outer = bodies[i] == "Saturn" ? 1.14 : 1.0;
        const double tilt = 27.0 * kPi / 180.0;
        std::vector<float> ring;
        std::vector<std::uint32_t> ringIndices;
        // One row of cells is enough, as t only separates the inner edge from the outer. It
        // becomes the texture's u, so the picture is read from the inside outwards and repeats
        // unchanged round the ring, with v fixed at the middle.
        Grid(64, 1, ring, ringIndices, [&](double s, double t) {
            const double angle = 2 * kPi * s, r = inner + (outer - inner) * t;
            const Vec p = RotateX({r * std::cos(angle), r * std::sin(angle), 0.0}, tilt);
            const Vec n = RotateX({0.0, 0.0, 1.0}, tilt);
            return std::array<float, 8>{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                                        static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
                                        static_cast<float>(t), 0.5f};
        });
        AddSubMesh(object, "Planet rings", ring, ringIndices);
    }
    return scene;
}

Image BodyTint(const std::string& body) {
    static const std::map<std::string, std::array<std::uint8_t, 3>> tints = {
        {"Moon", {185, 182, 175}},    {"Mercury", {150, 140, 130}}, {"Venus", {232, 212, 165}},
        {"Mars", {192, 104, 62}},     {"Jupiter", {205, 175, 135}}, {"Saturn", {222, 202, 152}},
        {"Uranus", {165, 212, 222}},  {"Neptune", {92, 132, 222}},  {"Pluto", {200, 182, 162}}};
    const auto found = tints.find(body);
    // A body added to BodyNames without a colour here fails loudly instead of getting a default
    // tint.
    if (found == tints.end()) throw std::runtime_error("no such body: " + body);
    Image image(8, 8);
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        image.rgba[p] = found->second[0];
        image.rgba[p + 1] = found->second[1];
        image.rgba[p + 2] = found->second[2];
        image.rgba[p + 3] = 255;
    }
    return image;
}

Image RingTint() {
    const int width = 64;
    Image image(width, 2);
    for (int x = 0; x < width; ++x) {
        // t is the distance across the ring, 0 at the inner edge, matching the u that
        // BuildPlanetsScene assigns. Alpha climbs from 0.5 to 0.72, drops to 0.1 in the gap
        // (columns 35 to 39), then fades from 0.8 to 0.61 at the outer edge.
        const double t = (x + 0.5) / width;
        // Two bright bands with a gap between them.
        const double alpha = t < 0.55 ? 0.5 + 0.4 * t : (t < 0.62 ? 0.1 : 0.8 - 0.5 * (t - 0.62));
        for (int y = 0; y < 2; ++y) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = 215;
            p[1] = 200;
            p[2] = 165;
            p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha));
        }
    }
    return image;
}

Image StarSprite(int number) {
    const int size = 64;
    Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
            const double r = std::sqrt(dx * dx + dy * dy);
            // A soft glow plus a hard core: the second term is 1 up to r = 0.08 and reaches 0 at r
            // = 0.12. Here r is 0 at the centre and 1 at the middle of each side.
            double alpha = std::exp(-r * r * 14.0) + std::clamp((0.12 - r) / 0.04, 0.0, 1.0);
            // Sprite 2 gains a thin halo peaking at r = 0.78, with alpha near 179 of 255; any
            // other number gives the plain star.
            if (number == 2) alpha += 0.7 * std::exp(-std::pow((r - 0.78) / 0.05, 2.0));
            if (r >= 1.0) alpha = 0;
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            // Near the centre glow and core add up to almost 2, so without the clamp the value
            // would not fit a byte. Colour stays white even where alpha is 0, so texture filtering
            // brings no dark fringe to the edge.
            p[3] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(alpha, 0.0, 1.0)));
        }
    return image;
}

}  // namespace content
