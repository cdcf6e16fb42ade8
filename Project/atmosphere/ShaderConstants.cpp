#include "Project/atmosphere/ShaderConstants.h"

bool SetShaderFloatIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                             const float& value) {
    if (!parameters || !parameters->_findNamedConstantDefinition(name, false)) return false;
    parameters->setNamedConstant(name, value);
    return true;
}
