// Setting shader constants by name without failing where a program does not
// declare them: GLSL drops unused uniforms, so every writer asks first. None
// of these logs anything.
#pragma once

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <cstddef>
#include <string>

// Sets the named float constant when the parameter set declares it. Returns
// true when the value was written, false for a null set or an unknown name.
bool SetShaderFloatIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                             const float& value);

// Writes up to count floats into the named constant when the set declares it,
// never more than the constant holds. False for a null set or an unknown name.
bool SetShaderValuesIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                              const float* values, std::size_t count);

// Pass 0 of technique 0: the vertex, fragment and geometry programs, each
// where the pass has one. A null material does nothing.
void SetMaterialShaderVector4(Ogre::MaterialPtr material, const std::string& name, const Ogre::Vector4& value);
void SetMaterialShaderFloat(Ogre::MaterialPtr material, const std::string& name, float value);

// The "_Scattering" and then the "_DayNightSimple" variant of the base
// material, where they exist: pass 0 of technique 0, vertex program, then
// fragment program. The base material itself is not written.
void SetMaterialVariantsShaderFloat(Ogre::MaterialPtr material, const std::string& name, float value);
void SetMaterialVariantsShaderVector4(Ogre::MaterialPtr material, const std::string& name,
                                      const Ogre::Vector4& value);
