/*
 * Fills protobuf scene messages in place. An object is made first, with a single key at time 0;
 * mesh frames are then hung on it, their vertices and indices packed into byte strings.
 * AddMeshObject runs the whole chain for the simple case of one object with one mesh. The scene
 * owns what is added, so the pointers passed along are borrowed from it.
 */
#include "content/tools/SceneMeshes.h"

#include "content/tools/ContentFiles.h"

namespace content {
namespace {

// Position, normal and the number of sets of texture coordinates.
constexpr int kPositionNormal = 0x012;
// The count of texture sets sits above the low eight bits: one set gives 0x112, two give 0x212.
constexpr int kTextureSetShift = 8;

}  // namespace

void SetColour(ScenePack::Color* colour, float r, float g, float b, float a) {
    colour->set_r(r);
    colour->set_g(g);
    colour->set_b(b);
    colour->set_a(a);
}

ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name, float x, float y, float z) {
    ScenePack::GeomObject* object = scene.add_objects();
    ScenePack::ObjectProperties* properties = object->mutable_properties();
    properties->set_name(name);
    properties->set_parent("Scene Root");
    ScenePack::MatrixFrame* key = properties->add_keys();
    key->set_time(0);
    // Row by row with the translation in the last row, so x, y and z land at elements 12 to 14.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (float value : m) key->mutable_matrix()->add_m(value);
    return object;
}

void AddMeshFrame(ScenePack::GeomObject* object, const std::string& material, const std::vector<float>& floats,
                  const std::vector<std::uint32_t>& indices, int textureSets) {
    ScenePack::MeshFrame* frame = object->add_frames();
    frame->set_time(0);
    AddMesh(frame, material, floats, indices, textureSets);
}

void AddMesh(ScenePack::MeshFrame* frame, const std::string& material, const std::vector<float>& floats,
             const std::vector<std::uint32_t>& indices, int textureSets) {
    ScenePack::Mesh* mesh = frame->add_meshes();
    mesh->set_material(material);
    mesh->set_fvf(kPositionNormal | (textureSets << kTextureSetShift));
    // A vertex takes 6 + 2 floats per set: 8 for one set, 10 for two. So 32 floats with one set
    // are 4 vertices; floats must hold whole vertices, as the division drops a remainder.
    mesh->set_vertex_count(static_cast<std::int32_t>(floats.size() / (6 + 2 * textureSets)));
    mesh->set_vertices(FloatBytes(floats));
    mesh->set_index_count(static_cast<std::int32_t>(indices.size()));
    mesh->set_indices(Index16Bytes(indices));
}

void AddMeshObject(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                   const std::vector<float>& floats, const std::vector<std::uint32_t>& indices) {
    AddMeshFrame(AddSceneObject(scene, name), material, floats, indices);
}

}  // namespace content
