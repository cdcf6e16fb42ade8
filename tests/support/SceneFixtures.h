// Builders of scene files and texture files for the scene suites: the tests
// make their fixtures as messages and bytes, then write them where OGRE finds
// them.
#pragma once

#include "Engine/Scene/Scene.pb.h"

#include <OgreColourValue.h>
#include <OgreMatrix4.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scene_fixtures {

// The file's row-vector matrix of an engine (column-vector) matrix.
void SetMatrix(ScenePack::Matrix* out, const Ogre::Matrix4& engine);
Ogre::Matrix4 Transform(const Ogre::Vector3& position, const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY,
                        const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE);
void SetColor(ScenePack::Color* out, const Ogre::ColourValue& colour);

using Keys = std::vector<std::pair<int, Ogre::Matrix4>>;  // (milliseconds, engine matrix)

void SetProperties(ScenePack::ObjectProperties* out, const std::string& name, const std::string& parent,
                   const Keys& keys);
ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                 const Keys& keys);
ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name,
                                 const Ogre::ColourValue& diffuse = Ogre::ColourValue::White, bool twoSided = false);
ScenePack::TextureMap* AddMap(ScenePack::Material* material, const std::string& slot,
                              const std::vector<std::string>& files, int uvSet = 0);
// A camera looking down its node's -Z with a Direct3D left-handed projection.
ScenePack::Camera* AddCamera(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                             const Keys& keys, float fovY, float aspect, float nearDistance, float farDistance);
ScenePack::Light* AddLight(ScenePack::Scene& scene, const std::string& name, ScenePack::LightType type,
                           const Ogre::ColourValue& diffuse, const Ogre::ColourValue& specular, const Keys& keys);

// One frame of geometry: a square of edge 2 in the XY plane around the
// origin, facing +Z (wound clockwise from there), with position, normal and one texture set (format 0x112).
ScenePack::Mesh* AddSquare(ScenePack::GeomObject* object, const std::string& material, float half = 1.0f);

// Vertex records of the given format; indices 16-bit.
std::string Floats(const std::vector<float>& values);
std::string Indices16(const std::vector<std::uint16_t>& values);

// The complete scene as file bytes (all required fields must be set).
std::string Bytes(const ScenePack::Scene& scene);

// The bytes of a scene of squares 3 apart along x, one object each; an
// object written "parent/name" hangs under that parent, the others under
// the scene root.
std::string SquaresScene(const std::vector<std::string>& objects);

// A DDS file of DXT1 blocks, levels from width x height down, each level one
// solid colour from the list (the last one repeated).
std::string Dxt1Dds(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                    const std::vector<Ogre::ColourValue>& colours);
// A PVR version 3 header (52 bytes) followed by metadata and zeroed data of
// the given size.
std::string Pvr3(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint64_t pixelFormat,
                 std::uint32_t metadataSize, size_t dataSize);

std::uint32_t ReadU32(const std::string& bytes, size_t offset);

}  // namespace scene_fixtures
