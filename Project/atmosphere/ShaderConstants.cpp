/*
 * Writes float constants into the GPU programs that declare them, starting either from a parameter
 * set or from a material. The material setters differ in which passes they reach: one pair goes to
 * the given material itself, the other to its suffixed variants, looked up by name. Both end in
 * SetShaderValuesIfPresent, which checks the declaration first, so a program without the constant
 * is skipped and the others still get it.
 */
#include "Project/atmosphere/ShaderConstants.h"

#include "Engine/MaterialClone.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>

namespace {

const char* const kVariantSuffixes[] = {"_Scattering", "_DayNightSimple"};

// Asks for each kind of program first, because OGRE raises an error when parameters are requested
// from a pass without that program.
void SetOnPass(Ogre::Pass* pass, const std::string& name, const float* values, std::size_t count) {
    if (pass->hasVertexProgram()) SetShaderValuesIfPresent(pass->getVertexProgramParameters(), name, values, count);
    if (pass->hasFragmentProgram())
        SetShaderValuesIfPresent(pass->getFragmentProgramParameters(), name, values, count);
    if (pass->hasGeometryProgram())
        SetShaderValuesIfPresent(pass->getGeometryProgramParameters(), name, values, count);
}

void SetOnMaterial(const Ogre::MaterialPtr& material, const std::string& name, const float* values,
                   std::size_t count) {
    if (!material) return;
    SetOnPass(material->getTechnique(0)->getPass(0), name, values, count);
}

// Variants are expected to have both programs; OGRE's error for a missing one
// reaches the caller.
void SetOnVariants(const Ogre::MaterialPtr& material, const std::string& name, const float* values,
                   std::size_t count) {
    for (const char* suffix : kVariantSuffixes) {
        // The base material's name is read here, so callers must pass a non-null one. A variant
        // that is not found skips only its own suffix.
        const Ogre::MaterialPtr variant =
            Ogre::MaterialManager::getSingleton().getByName(material->getName() + suffix, Ogre::RGN_AUTODETECT);
        if (!variant) continue;
        Ogre::Pass* pass = variant->getTechnique(0)->getPass(0);
        SetShaderValuesIfPresent(pass->getVertexProgramParameters(), name, values, count);
        SetShaderValuesIfPresent(pass->getFragmentProgramParameters(), name, values, count);
    }
}

}  // namespace

bool SetShaderFloatIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                             const float& value) {
    return SetShaderValuesIfPresent(parameters, name, &value, 1);
}

bool SetShaderValuesIfPresent(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                              const float* values, std::size_t count) {
    if (!parameters) return false;
    const Ogre::GpuConstantDefinition* definition = FindDeclaredConstant(parameters, name);
    if (!definition) return false;
    // Capacity in floats. Four floats sent to a constant with element size 3 and array size 1 are
    // cut to min(4, 3) = 3, so the neighbouring constant is not overwritten.
    const std::size_t held = definition->elementSize * definition->arraySize;
    // The multiple of 1 makes the count single floats; OGRE's default of 4 would read it as groups
    // of four.
    parameters->setNamedConstant(name, values, std::min(count, held), 1);
    return true;
}

void SetMaterialShaderVector4(Ogre::MaterialPtr material, const std::string& name, const Ogre::Vector4& value) {
    SetOnMaterial(material, name, value.ptr(), 4);
}

void SetMaterialShaderFloat(Ogre::MaterialPtr material, const std::string& name, float value) {
    SetOnMaterial(material, name, &value, 1);
}

void SetMaterialVariantsShaderFloat(Ogre::MaterialPtr material, const std::string& name, float value) {
    SetOnVariants(material, name, &value, 1);
}

void SetMaterialVariantsShaderVector4(Ogre::MaterialPtr material, const std::string& name,
                                      const Ogre::Vector4& value) {
    SetOnVariants(material, name, value.ptr(), 4);
}
