// World-space triangles of a mesh.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

// Fills `vertices` with the mesh's vertex positions transformed by scale, then
// orientation, then position, and `indices` with the triangle-list indices of
// every sub-mesh (a whole number of triangles each), rebased onto `vertices`.
// The mesh's shared vertex data is copied once; each sub-mesh's own vertex data
// follows. Both outputs are replaced.
void ExtractMeshGeometry(Ogre::Vector3 position, Ogre::Quaternion orientation, Ogre::Vector3 scale,
                         Ogre::MeshPtr mesh, std::vector<Ogre::Vector3>& vertices,
                         std::vector<std::uint32_t>& indices);

// The bounds of each sub-mesh's vertices in the mesh's own space, in the
// order of the sub-meshes (of the shared vertices, for one that uses them).
std::vector<Ogre::AxisAlignedBox> SubMeshBounds(const Ogre::MeshPtr& mesh);
