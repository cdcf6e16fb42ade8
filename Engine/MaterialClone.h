// Private copies of template materials, and the carrying of colours, textures
// and shader constants from one material to another.
#pragma once

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePrerequisites.h>

#include <string>

// Clones the material sourceName under newName into group. A material already
// called newName is replaced, and the clone keeps that material's colours,
// textures and shader constants; entities that showed it show the clone.
// Returns false (and logs) when the source does not exist.
bool CloneMaterial(const std::string& sourceName, const std::string& newName, const std::string& group);
// The same, into the group "General".
bool CloneMaterial(const std::string& sourceName, const std::string& newName);

// A copy of source under newName in group whose texture units each have
// sampling settings of their own. OGRE's own clone shares them: a clone's
// addressing or filtering change would reach the source and every other copy
// of it.
Ogre::MaterialPtr CloneWithOwnSamplers(const Ogre::MaterialPtr& source, const std::string& newName,
                                       const std::string& group);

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

// Shows a texture found by name. A texture of that name already made (by
// any group) is taken itself: the unit would otherwise look the name up in
// its material's group, which may not know the picture's folder.
void ShowTexture(Ogre::TextureUnitState& unit, const std::string& name);

// Pass 0 of technique 0 of a material, or of an entity's first sub-entity's
// material; null where there is no such pass.
Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material);
Ogre::Pass* FirstPass(Ogre::Entity* entity);

// Whether a program's parameters declare a named constant. GLSL drops the
// uniforms a shader does not use, and setting an undeclared one throws.
bool DeclaresConstant(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name);
// The definition of a named constant the parameters declare; null where they
// declare none, or there are no parameters.
const Ogre::GpuConstantDefinition* FindDeclaredConstant(const Ogre::GpuProgramParametersSharedPtr& parameters,
                                                        const std::string& name);

// Sets a named constant only where the parameters declare it.
template <typename T>
void SetIfDeclared(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name, const T& value) {
    if (DeclaresConstant(parameters, name)) parameters->setNamedConstant(name, value);
}
