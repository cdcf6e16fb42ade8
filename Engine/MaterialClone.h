// Private copies of template materials, and the carrying of colours, textures
// and shader constants from one material to another.
#pragma once

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>

#include <string>

// Clones the material sourceName under newName into group. A material already
// called newName is replaced, and the clone keeps that material's colours,
// textures and shader constants; entities that showed it show the clone.
// Returns false (and logs) when the source does not exist.
bool CloneMaterial(const std::string& sourceName, const std::string& newName, const std::string& group);
// The same, into the group "General".
bool CloneMaterial(const std::string& sourceName, const std::string& newName);

// CopyMaterialProperties between two existing materials found by name; logs
// when one is missing.
void CloneMaterialProperties(const std::string& fromName, const std::string& toName);

// Carries pass colours and states, texture units (matched by name) and shader
// constants from one material to another, technique by technique.
void CopyMaterialProperties(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to);

// Copies every named shader constant of from that to also declares. Never
// writes more values than to's constant holds.
void CopyGpuProgramParameters(const Ogre::GpuProgramParametersSharedPtr& from,
                              const Ogre::GpuProgramParametersSharedPtr& to);
