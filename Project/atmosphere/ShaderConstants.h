// Setting shader constants by name without failing where a program does not
// declare them: GLSL drops unused uniforms, so every writer asks first.
#pragma once

#include <OgreGpuProgramParams.h>

#include <string>

// Sets the named float constant when the parameter set declares it. Returns
// true when the value was written, false for a null set or an unknown name.
bool SetShaderFloatIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                             const float& value);
