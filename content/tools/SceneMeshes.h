// Meshes as the builders write them into scene files: eight floats a vertex
// (position, normal, texture coordinates; two more for each further set of
// texture coordinates) and 16-bit indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Scene/Scene.pb.h"

namespace content {

void SetColour(ScenePack::Color* colour, float r, float g, float b, float a);

// An object of the scene named name, under the scene root, its one key
// placing it at (x, y, z) unturned; no frames yet.
ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name, float x, float y, float z);

// Adds an object below the scene root, at the origin, with no frames yet.
inline ScenePack::GeomObject* AddSceneObject(ScenePack::Scene& scene, const std::string& name) {
    return AddObject(scene, name, 0.0f, 0.0f, 0.0f);
}

// Adds one mesh to a frame (see AddMeshFrame).
void AddMesh(ScenePack::MeshFrame* frame, const std::string& material, const std::vector<float>& floats,
             const std::vector<std::uint32_t>& indices, int textureSets = 1);

// Adds a mesh frame at time 0 to the object; with more than one set of
// texture coordinates, each vertex carries two more floats a set.
void AddMeshFrame(ScenePack::GeomObject* object, const std::string& material, const std::vector<float>& floats,
                  const std::vector<std::uint32_t>& indices, int textureSets = 1);

// Adds an object below the scene root, at the origin, holding one such mesh.
void AddMeshObject(ScenePack::Scene& scene, const std::string& name, const std::string& material,
                   const std::vector<float>& floats, const std::vector<std::uint32_t>& indices);

}  // namespace content
