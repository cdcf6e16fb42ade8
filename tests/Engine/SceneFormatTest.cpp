// The scene file messages: what parses and what is refused.
#include "tests/support/SceneFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace scene_fixtures;

// A length-delimited record of a field.
std::string Record(char tag, const std::string& payload) {
    // The tag is a single byte: field number times 8 plus 2 for a length-delimited value. The
    // length follows in groups of seven bits, lowest first, with the high bit set while more
    // follow. A length of 300 becomes 0xAC 0x02, and an empty payload still gets one zero byte.
    std::string out(1, tag);
    for (size_t n = payload.size();; n >>= 7) {
        if (n < 0x80) {
            out += static_cast<char>(n);
            break;
        }
        out += static_cast<char>((n & 0x7F) | 0x80);
    }
    return out + payload;
}

ScenePack::Scene Parse(const std::string& bytes, bool& ok) {
    ScenePack::Scene scene;
    // On failure the scene may be partly filled, so callers look at ok before they read it.
    ok = scene.ParseFromString(bytes);
    return scene;
}

// A scene with one of everything, every required field set.
ScenePack::Scene FullScene() {
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_images();
    image->set_name("a.png");
    image->set_data("bytes");
    ScenePack::Material* material = AddMaterial(scene, "M");
    AddMap(material, "Diffuse", {"a.png"});
    ScenePack::GeomObject* object = AddObject(scene, "Box", "Scene Root", {{0, Ogre::Matrix4::IDENTITY}});
    AddSquare(object, "M")->add_bones()->set_name("Bone");
    // AddSquare has made frame 0 with mesh 0, and the bone added above still needs its index.
    // Every element 0 that the missing-field cases reach into has to exist here.
    object->mutable_frames(0)->mutable_meshes(0)->mutable_bones(0)->set_index(0);
    AddLight(scene, "Sun", ScenePack::LIGHT_DIRECTIONAL, Ogre::ColourValue::White, Ogre::ColourValue::White,
             {{0, Ogre::Matrix4::IDENTITY}});
    AddCamera(scene, "Cam", "Scene Root", {{0, Ogre::Matrix4::IDENTITY}}, 1.0f, 1.0f, 0.1f, 100.0f);
    return scene;
}

TEST(SceneFormat, EmptyFileIsAnEmptyScene) {
    bool ok = false;
    ScenePack::Scene scene = Parse("", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(scene.images_size() + scene.materials_size() + scene.objects_size() + scene.lights_size() +
                  scene.cameras_size(),
              0);
}

TEST(SceneFormat, FullSceneRoundTrips) {
    bool ok = false;
    ScenePack::Scene scene = Parse(Bytes(FullScene()), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(scene.objects(0).properties().name(), "Box");
    EXPECT_EQ(scene.lights(0).type(), ScenePack::LIGHT_DIRECTIONAL);
    EXPECT_EQ(scene.objects(0).frames(0).meshes(0).vertex_count(), 4);
}

// Each case clears one required field somewhere in the tree: the whole file fails.
TEST(SceneFormat, MissingRequiredFieldFailsTheWholeFile) {
    const std::vector<std::pair<const char*, std::function<void(ScenePack::Scene&)>>> cases = {
        {"material two_sided", [](ScenePack::Scene& s) { s.mutable_materials(0)->clear_two_sided(); }},
        {"material name", [](ScenePack::Scene& s) { s.mutable_materials(0)->clear_name(); }},
        {"colour alpha", [](ScenePack::Scene& s) { s.mutable_materials(0)->mutable_diffuse()->clear_a(); }},
        {"texture map uv_set", [](ScenePack::Scene& s) { s.mutable_materials(0)->mutable_maps(0)->clear_uv_set(); }},
        {"image data", [](ScenePack::Scene& s) { s.mutable_images(0)->clear_data(); }},
        {"object properties", [](ScenePack::Scene& s) { s.mutable_objects(0)->clear_properties(); }},
        {"key time", [](ScenePack::Scene& s) {
             s.mutable_objects(0)->mutable_properties()->mutable_keys(0)->clear_time();
         }},
        {"mesh vertices", [](ScenePack::Scene& s) {
             s.mutable_objects(0)->mutable_frames(0)->mutable_meshes(0)->clear_vertices();
         }},
        {"bone index", [](ScenePack::Scene& s) {
             s.mutable_objects(0)->mutable_frames(0)->mutable_meshes(0)->mutable_bones(0)->clear_index();
         }},
        {"light type", [](ScenePack::Scene& s) { s.mutable_lights(0)->clear_type(); }},
        {"camera projection", [](ScenePack::Scene& s) { s.mutable_cameras(0)->clear_projection(); }},
    };
    for (const auto& [what, clear] : cases) {
        ScenePack::Scene scene = FullScene();
        clear(scene);
        bool ok = true;
        // The partial form is needed because SerializeAsString expects the required fields to be
        // set. It writes the incomplete message as it is and leaves the refusal to the parser.
        Parse(scene.SerializePartialAsString(), ok);
        EXPECT_FALSE(ok) << what;
    }
}

TEST(SceneFormat, LightTypeOutsideTheEnumFailsTheFile) {
    // Light { properties, type = 3 }: the value goes to unknown data and the
    // required field counts as missing.
    ScenePack::Scene scene = FullScene();
    std::string bytes = scene.SerializeAsString();
    ScenePack::Light light = scene.lights(0);
    light.set_type(ScenePack::LIGHT_POINT);
    std::string lightBytes = light.SerializeAsString();
    // 0x10 is field 2 as a varint and 0x00 is the point light value set just above. The length 2
    // is given because a plain C string would end at the zero byte.
    const size_t typeAt = lightBytes.find(std::string("\x10\x00", 2));
    ASSERT_NE(typeAt, std::string::npos);
    lightBytes[typeAt + 1] = 3;
    scene.clear_lights();
    std::string patched = scene.SerializeAsString();
    // 0x22 is field 4, length-delimited, the scene's lights. The list was cleared before, so the
    // patched light is the only one.
    patched += Record('\x22', lightBytes);
    bool ok = true;
    Parse(patched, ok);
    EXPECT_FALSE(ok);

    lightBytes[typeAt + 1] = 2;  // the same record with a known value parses
    patched = scene.SerializeAsString() + Record('\x22', lightBytes);
    Parse(patched, ok);
    EXPECT_TRUE(ok);
}

TEST(SceneFormat, PackedAndUnpackedMatrixReadTheSame) {
    // 0x0A is field 1 as one length-delimited block and 0x40 its length, 64 bytes for sixteen
    // floats of four bytes.
    std::string unpacked, packed = "\x0A\x40";
    for (int i = 0; i < 16; ++i) {
        const float value = 0.5f * i;
        std::string bits(4, '\0');
        std::memcpy(bits.data(), &value, 4);
        // 0x0D is the same field 1 as a single 32-bit value, so the unpacked form repeats this tag
        // before each float.
        unpacked += '\x0D' + bits;
        packed += bits;
    }
    ScenePack::Matrix a, b;
    ASSERT_TRUE(a.ParseFromString(unpacked));
    ASSERT_TRUE(b.ParseFromString(packed));
    ASSERT_EQ(a.m_size(), 16);
    ASSERT_EQ(b.m_size(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m(i), b.m(i));
    EXPECT_FLOAT_EQ(a.m(15), 7.5f);
}

TEST(SceneFormat, UnknownFieldIsSkipped) {
    ScenePack::Scene scene = FullScene();
    ScenePack::GeomObject object = scene.objects(0);
    // GeomObject field 2 (varint 7) does not exist in the schema.
    const std::string objectBytes = object.SerializeAsString() + std::string("\x10\x07", 2);
    scene.clear_objects();
    // 0x1A is field 3, length-delimited, the scene's objects. Record writes a length that includes
    // the two added bytes, so the parser meets them inside the object and has to step over them.
    const std::string bytes = scene.SerializeAsString() + Record('\x1A', objectBytes);
    bool ok = false;
    ScenePack::Scene parsed = Parse(bytes, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(parsed.objects(0).properties().name(), "Box");
}

TEST(SceneFormat, TruncatedFileFails) {
    const std::string bytes = Bytes(FullScene());
    bool ok = true;
    // The cut falls inside the last top-level record, whose stated length then runs past the end
    // of the data.
    Parse(bytes.substr(0, bytes.size() - 3), ok);
    EXPECT_FALSE(ok);
}

}  // namespace
