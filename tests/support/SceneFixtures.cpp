/*
 * Builds scene messages and texture files in memory for tests. The functions that add an object,
 * material, map, camera or light append a message to the one passed in, which keeps ownership, and
 * return a pointer so the caller can fill in more. Matrices and colours pass through shared
 * setters that turn engine values into the file's fields. A finished scene goes through Bytes,
 * which refuses an incomplete message. The texture builders write header fields at fixed byte
 * offsets with PutU32 and then append the image data.
 */
#include "tests/support/SceneFixtures.h"

#include <OgreQuaternion.h>

#include <cstring>
#include <stdexcept>

namespace scene_fixtures {

// Clears first, because the elements are appended: a message filled twice would otherwise hold 32
// of them. Element 12 reads engine row 0, column 3, so the translation ends up in elements 12 to
// 14.
void SetMatrix(ScenePack::Matrix* out, const Ogre::Matrix4& engine) {
    out->clear_m();
    for (int i = 0; i < 16; ++i) out->add_m(engine[i % 4][i / 4]);  // file element 4c + r = engine (r, c)
}

// Takes orientation before scale, while makeTransform wants scale before orientation.
Ogre::Matrix4 Transform(const Ogre::Vector3& position, const Ogre::Quaternion& orientation, const Ogre::Vector3& scale) {
    Ogre::Matrix4 m;
    m.makeTransform(position, scale, orientation);
    return m;
}

void SetColor(ScenePack::Color* out, const Ogre::ColourValue& colour) {
    out->set_r(colour.r);
    out->set_g(colour.g);
    out->set_b(colour.b);
    out->set_a(colour.a);
}

// Name and parent replace earlier values, but keys are appended in the order given, without
// sorting, so a second call adds to the first one's keys.
void SetProperties(ScenePack::ObjectProperties* out, const std::string& name, const std::string& parent,
                   const Keys& keys) {
    out->set_name(name);
    out->set_parent(parent);
    for (const auto& [time, matrix] : keys) {
        ScenePack::MatrixFrame* key = out->add_keys();
        key->set_time(time);
        SetMatrix(key->mutable_matrix(), matrix);
    }
}

ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                 const Keys& keys) {
    ScenePack::GeomObject* object = scene.add_objects();
    SetProperties(object->mutable_properties(), name, parent, keys);
    return object;
}

ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name, const Ogre::ColourValue& diffuse,
                                 bool twoSided) {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), diffuse);
    SetColor(material->mutable_ambient(), Ogre::ColourValue::White);
    SetColor(material->mutable_specular(), Ogre::ColourValue::Black);
    SetColor(material->mutable_self_illumination(), Ogre::ColourValue::Black);
    material->set_extra_value(0);
    material->set_two_sided(twoSided);
    return material;
}

// Files keep the order of the list; an empty list gives a map with a slot and no file.
ScenePack::TextureMap* AddMap(ScenePack::Material* material, const std::string& slot,
                              const std::vector<std::string>& files, int uvSet) {
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot(slot);
    map->set_uv_set(uvSet);
    for (const std::string& file : files) map->add_files(file);
    return map;
}

ScenePack::Camera* AddCamera(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                             const Keys& keys, float fovY, float aspect, float nearDistance, float farDistance) {
    ScenePack::Camera* camera = scene.add_cameras();
    SetProperties(camera->mutable_properties(), name, parent, keys);
    // The angle is the full vertical one in radians: a quarter turn (pi / 2) gives a scale of 1.
    const float yScale = 1.0f / std::tan(fovY / 2);
    std::vector<float> m(16, 0.0f);
    m[0] = yScale / aspect;
    m[5] = yScale;
    // Depth runs from 0 at the near distance to 1 at the far one, so the two must differ. With 1
    // and 101 these terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101, which the
    // divide by w = z turns into 1.
    m[10] = farDistance / (farDistance - nearDistance);
    m[11] = 1;
    m[14] = -nearDistance * farDistance / (farDistance - nearDistance);
    // The values are already in the file's row-vector order, so they bypass SetMatrix, which would
    // transpose them.
    for (float value : m) camera->mutable_projection()->add_m(value);
    return camera;
}

// Lights hang directly under the scene root; unlike objects and cameras they take no parent.
ScenePack::Light* AddLight(ScenePack::Scene& scene, const std::string& name, ScenePack::LightType type,
                           const Ogre::ColourValue& diffuse, const Ogre::ColourValue& specular, const Keys& keys) {
    ScenePack::Light* light = scene.add_lights();
    SetProperties(light->mutable_properties(), name, "Scene Root", keys);
    light->set_type(type);
    SetColor(light->mutable_diffuse(), diffuse);
    SetColor(light->mutable_specular(), specular);
    SetColor(light->mutable_extra_color(), Ogre::ColourValue::Black);
    return light;
}

std::string Floats(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::string Indices16(const std::vector<std::uint16_t>& values) {
    std::string bytes(values.size() * 2, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

ScenePack::Mesh* AddSquare(ScenePack::GeomObject* object, const std::string& material, float half) {
    // Reuses the first frame when the object has one, so a second call adds another mesh to that
    // frame instead of a new frame.
    ScenePack::MeshFrame* frame = object->frames_size() ? object->mutable_frames(0) : object->add_frames();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(0x112);
    // Each vertex is eight floats, 32 bytes, so the four records below take 128 bytes. This count
    // and the index count must change along with the lists.
    mesh->set_vertex_count(4);
    // x y z, nx ny nz, u v.
    mesh->set_vertices(Floats({-half, -half, 0, 0, 0, 1, 0, 1,  //
                               half,  -half, 0, 0, 0, 1, 1, 1,  //
                               half,  half,  0, 0, 0, 1, 1, 0,  //
                               -half, half,  0, 0, 0, 1, 0, 0}));
    mesh->set_index_count(6);
    // Front faces wound clockwise as seen from +Z, as the files have them.
    mesh->set_indices(Indices16({0, 2, 1, 0, 3, 2}));
    return mesh;
}

// Checks before serializing, so a forgotten field fails where the fixture is built and not later
// in the loader under test.
std::string Bytes(const ScenePack::Scene& scene) {
    if (!scene.IsInitialized()) throw std::logic_error("fixture scene lacks a required field");
    return scene.SerializeAsString();
}

std::string SquaresScene(const std::vector<std::string>& objects) {
    ScenePack::Scene scene;
    float x = 0.0f;
    for (const std::string& path : objects) {
        // Steps before placing, so the first square sits at x = 3 and not at the origin.
        x += 3.0f;
        // Splits at the first slash only: "a/b" is object b under a, while "a/b/c" is object "b/c"
        // under a.
        const size_t slash = path.find('/');
        const std::string parent = slash == std::string::npos ? "Scene Root" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        AddSquare(AddObject(scene, name, parent, {{0, Transform({x, 0, 0})}}), "");
    }
    return Bytes(scene);
}

namespace {

// Writes the lowest byte first whatever the host's byte order. The string must already reach
// offset + 4, as the index is not checked.
void PutU32(std::string& bytes, size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Channels must lie in 0 to 1; adding 0.5 rounds to the nearest step. Red 0.5 alone becomes 16 in
// the top five bits, 0x8000.
std::uint16_t Rgb565(const Ogre::ColourValue& c) {
    return static_cast<std::uint16_t>(std::uint16_t(c.r * 31 + 0.5f) << 11 | std::uint16_t(c.g * 63 + 0.5f) << 5 |
                                      std::uint16_t(c.b * 31 + 0.5f));
}

}  // namespace

// Reverses PutU32, but throws when the four bytes run past the end. The cast to an unsigned byte
// keeps values from 0x80 up from spreading sign bits into the higher bytes.
std::uint32_t ReadU32(const std::string& bytes, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<std::uint8_t>(bytes.at(offset + i))) << (8 * i);
    return value;
}

std::string Dxt1Dds(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                    const std::vector<Ogre::ColourValue>& colours) {
    // Four bytes of magic and the 124-byte header; fields not set below stay zero.
    std::string bytes(128, '\0');
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(bytes, 4, 124);                            // header size
    PutU32(bytes, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mips, linear size
    PutU32(bytes, 12, height);
    PutU32(bytes, 16, width);
    PutU32(bytes, 20, std::max(1u, width / 4) * std::max(1u, height / 4) * 8);
    PutU32(bytes, 28, levels);
    PutU32(bytes, 76, 32);   // pixel format size
    PutU32(bytes, 80, 0x4);  // four-character code present
    std::memcpy(bytes.data() + 84, "DXT1", 4);
    PutU32(bytes, 108, 0x1000 | 0x8 | 0x400000);  // texture, complex, mip-map
    std::uint32_t w = width, h = height;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Levels beyond the list reuse its last colour. With an empty list, at throws for the
        // first level.
        const Ogre::ColourValue& colour = colours.at(std::min<size_t>(level, colours.size() - 1));
        const std::uint16_t c = Rgb565(colour);
        // Partial blocks count whole. An 8 x 8 image with three levels has 4, 1 and 1 blocks, so
        // 48 bytes follow the header.
        const std::uint32_t blocks = std::max(1u, (w + 3) / 4) * std::max(1u, (h + 3) / 4);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            // Both end colours equal and every texel on colour 0.
            char block[8] = {char(c & 0xFF), char(c >> 8), char(c & 0xFF), char(c >> 8), 0, 0, 0, 0};
            bytes.append(block, 8);
        }
        // Sizes stop at 1, so asking for more levels than the full chain just repeats one-block
        // levels.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return bytes;
}

std::string Pvr3(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint64_t pixelFormat,
                 std::uint32_t metadataSize, size_t dataSize) {
    std::string bytes(52, '\0');
    PutU32(bytes, 0, 0x03525650);
    // The 64-bit format is stored as two words, the low one first.
    PutU32(bytes, 8, static_cast<std::uint32_t>(pixelFormat));
    PutU32(bytes, 12, static_cast<std::uint32_t>(pixelFormat >> 32));
    PutU32(bytes, 24, height);
    PutU32(bytes, 28, width);
    PutU32(bytes, 32, 1);  // depth
    PutU32(bytes, 36, 1);  // surfaces
    PutU32(bytes, 40, 1);  // faces
    PutU32(bytes, 44, levels);
    PutU32(bytes, 48, metadataSize);
    // Filler that only takes up the stated space; it is not laid out as real metadata entries.
    bytes.append(metadataSize, 'M');
    // Every 32-bit word of the data holds its own offset from the data's start.
    const size_t start = bytes.size();
    bytes.append(dataSize, '\0');
    // Leftover bytes stay zero: a size of 10 gets words at 0 and 4, then two zero bytes. The size
    // is the caller's choice and is not checked against the dimensions or levels.
    for (size_t i = 0; i + 4 <= dataSize; i += 4) PutU32(bytes, start + i, static_cast<std::uint32_t>(i));
    return bytes;
}

}  // namespace scene_fixtures
