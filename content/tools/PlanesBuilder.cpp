#include "content/tools/PlanesBuilder.h"

#include "content/tools/SceneMeshes.h"

#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace content {
namespace {

constexpr int kPlanesPerModel = 2;
constexpr int kLiveryRows = 12;
// Texture rows of the first livery: the body texture scrolls by whole rows.
constexpr float kRowTop = 0.004f;
constexpr float kRowBottom = 1.0f / kLiveryRows - 0.004f;

// Vertices in the plane's own frame: Y up, Z forward, so X to the left wing.
struct PlaneMesh {
    std::vector<float> floats;
    std::vector<std::uint32_t> indices;

    // A face; its texture coordinates run along the plane's length (u) and
    // across the first livery row (v, from vTop to vBottom).
    void Quad(const Ogre::Vector3 (&p)[4], const Ogre::Vector3& normal, float length, float vTop, float vBottom) {
        const auto first = static_cast<std::uint32_t>(floats.size() / 8);
        const float v[4] = {vBottom, vBottom, vTop, vTop};
        for (int i = 0; i < 4; ++i) {
            const float u = std::clamp(0.5f + p[i].z / length, 0.0f, 1.0f);
            floats.insert(floats.end(), {p[i].x, p[i].y, p[i].z, normal.x, normal.y, normal.z, u, v[i]});
        }
        // Clockwise as seen from outside, as the scene files wind their faces.
        std::uint32_t q[4] = {first, first + 1, first + 2, first + 3};
        if ((p[1] - p[0]).crossProduct(p[2] - p[0]).dotProduct(normal) > 0) std::swap(q[1], q[3]);
        indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }

    // A closed box; its sides show the livery's body band, top and bottom
    // the band given.
    void Box(const Ogre::Vector3& centre, const Ogre::Vector3& half, float length, float capTop, float capBottom) {
        const Ogre::Vector3 lo = centre - half, hi = centre + half;
        const Ogre::Vector3 faces[6][4] = {
            {{hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}},
            {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
            {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
            {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
            {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
            {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        };
        const Ogre::Vector3 normals[6] = {Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Vector3::UNIT_Y,
                                          Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::UNIT_Z,
                                          Ogre::Vector3::NEGATIVE_UNIT_Z};
        for (int i = 0; i < 6; ++i) {
            const bool cap = i == 2 || i == 3;
            Quad(faces[i], normals[i], length, cap ? capTop : kRowTop, cap ? capBottom : kRowBottom);
        }
    }
};

// The bands of a livery row, as fractions of the first row's height.
float Band(float fraction) { return kRowTop + (kRowBottom - kRowTop) * fraction; }

struct Model {
    const char* group;
    float halfLength;  // of the fuselage
    float radius;      // half the fuselage's width and height
    float span;        // half the wing span
    float chord;       // half the wing's depth
    float wingZ;       // where the wings sit along the fuselage
    bool propeller;
};

PlaneMesh BuildBody(const Model& model) {
    PlaneMesh mesh;
    const float length = 2.0f * model.halfLength;
    const float r = model.radius;
    mesh.Box({0, 0, 0}, {r, r, model.halfLength}, length, Band(0.1f), Band(0.9f));
    // The nose, narrower.
    mesh.Box({0, -0.2f * r, model.halfLength + 0.5f * r}, {0.7f * r, 0.6f * r, 0.5f * r}, length, Band(0.1f),
             Band(0.9f));
    // Wings: the livery's stripe band shows on their tops.
    mesh.Box({0, -0.3f * r, model.wingZ}, {model.span, 0.12f * r, model.chord}, length, Band(0.45f), Band(0.55f));
    // Tail: the horizontal stabiliser and the fin, which shows the tail colour.
    const float tailZ = -model.halfLength + 0.6f * model.chord;
    mesh.Box({0, 0.2f * r, tailZ}, {0.35f * model.span, 0.1f * r, 0.45f * model.chord}, length, Band(0.45f),
             Band(0.55f));
    const Ogre::Vector3 fin[4] = {{0, r, tailZ - 0.6f * model.chord},
                                  {0, r, tailZ + 0.5f * model.chord},
                                  {0, 3.2f * r, tailZ - 0.1f * model.chord},
                                  {0, 3.2f * r, tailZ - 0.7f * model.chord}};
    for (const float side : {1.0f, -1.0f}) {
        Ogre::Vector3 face[4];
        for (int i = 0; i < 4; ++i) face[i] = fin[i] + Ogre::Vector3(0.1f * r * side, 0, 0);
        mesh.Quad(face, Ogre::Vector3(side, 0, 0), length, Band(0.0f), Band(0.25f));
    }
    if (model.propeller) {
        // A blurred propeller disc in front of the nose.
        mesh.Box({0, -0.2f * r, model.halfLength + 1.1f * r}, {1.6f * r, 1.6f * r, 0.05f * r}, length, Band(0.95f),
                 Band(1.0f));
    } else {
        // Two engines under the wings.
        for (const float x : {-0.45f * model.span, 0.45f * model.span})
            mesh.Box({x, -0.9f * r, model.wingZ + 0.4f * model.chord}, {0.3f * r, 0.3f * r, 0.9f * model.chord},
                     length, Band(0.45f), Band(0.55f));
    }
    return mesh;
}

// A square facing up, for a light.
PlaneMesh BuildLightQuad(float half) {
    PlaneMesh mesh;
    const Ogre::Vector3 square[4] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    const auto first = static_cast<std::uint32_t>(0);
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        mesh.floats.insert(mesh.floats.end(), {square[i].x, square[i].y, square[i].z, 0, 1, 0, uv[i][0], uv[i][1]});
    mesh.indices = {first, first + 1, first + 2, first, first + 2, first + 3};
    return mesh;
}

ScenePack::GeomObject* AddChild(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                const Ogre::Vector3& position) {
    ScenePack::GeomObject* object = AddSceneObject(scene, name);
    object->mutable_properties()->set_parent(parent);
    // The file's matrix is row-major with the translation in its last row.
    ScenePack::Matrix* matrix = object->mutable_properties()->mutable_keys(0)->mutable_matrix();
    matrix->set_m(12, position.x);
    matrix->set_m(13, position.y);
    matrix->set_m(14, position.z);
    return object;
}

void AddBodyMaterial(ScenePack::Scene& scene, const std::string& name) {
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
    map->add_files(kPlanesLiveryTexture);
}

void PutColour(Image& image, int x0, int y0, int x1, int y1, const std::uint8_t (&rgb)[3]) {
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            std::uint8_t* pixel = image.Pixel(x, y);
            pixel[0] = rgb[0];
            pixel[1] = rgb[1];
            pixel[2] = rgb[2];
            pixel[3] = 255;
        }
}

}  // namespace

ScenePack::Scene BuildPlanesScene(const PlanesOptions& options) {
    const int count = options.planesPerModel > 0 ? options.planesPerModel : kPlanesPerModel;
    ScenePack::Scene scene;
    // Sizes in scene units (the Earth's radius is 18550): far larger than a
    // real airliner, so that the planes show from orbit.
    const Model models[] = {
        {"Jet", 40.0f, 4.0f, 36.0f, 8.0f, 2.0f, false},
        {"Prop", 28.0f, 3.5f, 30.0f, 6.0f, 8.0f, true},
    };
    const PlaneMesh light = BuildLightQuad(3.0f);
    for (const Model& model : models) {
        const std::string bodyMaterial = std::string("Plane_") + model.group + "_Body";
        AddBodyMaterial(scene, bodyMaterial);
        const PlaneMesh body = BuildBody(model);
        for (int i = 1; i <= count; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", i);
            const std::string suffix = std::string(model.group) + "_" + number;
            const std::string plane = "Plane_" + suffix;
            AddMeshFrame(AddSceneObject(scene, plane), bodyMaterial, body.floats, body.indices);
            // Contrail emitters behind the wing tips or the engines; their +Z
            // points forward like the plane's.
            const float emitterX = model.propeller ? 0.9f * model.span : 0.45f * model.span;
            AddChild(scene, "Dummy_" + suffix + "_L", plane, {-emitterX, -0.5f * model.radius, model.wingZ - model.chord});
            AddChild(scene, "Dummy_" + suffix + "_R", plane, {emitterX, -0.5f * model.radius, model.wingZ - model.chord});
            // A red light on the left wing tip, a white one on the tail.
            AddMeshFrame(AddChild(scene, "bbRedLight_" + suffix, plane, {model.span, 0.2f * model.radius, model.wingZ}),
                         "Planes_RedLight", light.floats, light.indices);
            AddMeshFrame(AddChild(scene, "bbWhiteLight_" + suffix, plane,
                                  {0, 3.4f * model.radius, -model.halfLength + 0.2f * model.chord}),
                         "Planes_WhiteLight", light.floats, light.indices);
        }
    }
    return scene;
}

Image BuildPlanesLivery() {
    // Body colour, stripe colour and tail colour of each livery.
    static const std::uint8_t kLiveries[kLiveryRows][3][3] = {
        {{240, 240, 245}, {20, 60, 160}, {20, 60, 160}},   {{245, 245, 245}, {200, 30, 40}, {200, 30, 40}},
        {{235, 235, 230}, {0, 130, 80}, {230, 180, 20}},   {{250, 250, 250}, {240, 120, 10}, {60, 60, 70}},
        {{30, 50, 110}, {230, 230, 235}, {230, 190, 40}},  {{240, 240, 240}, {110, 40, 140}, {110, 40, 140}},
        {{225, 230, 235}, {0, 150, 200}, {0, 90, 160}},    {{245, 240, 230}, {150, 20, 30}, {240, 200, 60}},
        {{200, 30, 40}, {250, 250, 250}, {250, 250, 250}}, {{240, 240, 245}, {40, 40, 45}, {180, 20, 60}},
        {{250, 245, 235}, {20, 120, 60}, {20, 120, 60}},   {{235, 235, 240}, {230, 90, 140}, {60, 20, 100}},
    };
    const int width = 256, rowHeight = 32;
    Image image(width, rowHeight * kLiveryRows);
    for (int row = 0; row < kLiveryRows; ++row) {
        const int top = row * rowHeight;
        const auto& colours = kLiveries[row];
        PutColour(image, 0, top, width, top + rowHeight, colours[0]);
        // The stripe along the middle and the tail band at the top.
        PutColour(image, 0, top + rowHeight * 45 / 100, width, top + rowHeight * 58 / 100, colours[1]);
        PutColour(image, 0, top, width, top + rowHeight / 4, colours[2]);
        // The propeller disc's band at the bottom: grey.
        const std::uint8_t grey[3] = {90, 90, 95};
        PutColour(image, 0, top + rowHeight * 94 / 100, width, top + rowHeight, grey);
    }
    return image;
}

Image BuildPlanesContrail() {
    const int width = 64, height = 32;
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        // 0 at the edges, 1 along the middle, soft in between.
        const float across = 1.0f - std::fabs((y + 0.5f) / height * 2.0f - 1.0f);
        const float edge = across * across * (3.0f - 2.0f * across);
        for (int x = 0; x < width; ++x) {
            // Two puffs over the repeat, so that the scroll shows.
            const float puffs = 0.85f + 0.15f * std::cos(4.0f * 3.14159265f * (x + 0.5f) / width);
            std::uint8_t* pixel = image.Pixel(x, y);
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<std::uint8_t>(std::lround(255.0f * edge * puffs));
        }
    }
    return image;
}

}  // namespace content
