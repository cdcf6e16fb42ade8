// Writes a filled level-of-detail manager as a tree cache (version 123): its
// merged meshes with their textures and alpha rejection, then every group's
// records with their index lists. The program only reads these files; the
// content builder and the tests write them here.
#pragma once

#include <string>

class EarthEntitiesManager;

namespace content {

// The cache bytes of the manager. The LOD lists 1 and up either all hold the
// entities of list 0 (the shared flag) or each hold one entity per group.
// Throws std::runtime_error when the manager is empty or its lists fit neither.
std::string SerializeTreeCache(const EarthEntitiesManager& manager);

// The same, written to path through a temporary file in its folder.
void WriteTreeCache(const EarthEntitiesManager& manager, const std::string& path);

}  // namespace content
