// The themes' fog on their own materials: a material whose vertex program
// takes "fogParameters" (bound to the scene's fog until a theme's fog writes
// it) and draws its fog factor, and a material of one pass without programs,
// which takes fixed-function fog.
#pragma once

#include "Project/materials/EarthFogSettings.h"

#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreVector.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace theme_fog {

// The fog programs and "<file>" with the shader material and the plain one
// (and any further material script after them), for the test to write into
// its resources: name and text of each file.
inline std::vector<std::pair<std::string, std::string>> FogMaterialFiles(const std::string& file,
                                                                        const std::string& shaderMaterial,
                                                                        const std::string& plainMaterial,
                                                                        const std::string& more = "") {
    return {{"fog.vert", "#version 120\nuniform vec4 fogParameters;\nuniform mat4 worldViewProj;\n"
                         "varying float fog;\n"
                         "void main() { gl_Position = worldViewProj * gl_Vertex;\n"
                         "  fog = clamp((fogParameters.z - gl_Position.z) * fogParameters.w, 0.0, 1.0); }\n"},
            {"fog.frag", "#version 120\nvarying float fog;\nvoid main() { gl_FragColor = vec4(fog); }\n"},
            {file, "vertex_program FogVertex glsl { source fog.vert\n"
                   "  default_params { param_named_auto worldViewProj worldviewproj_matrix\n"
                   "                   param_named_auto fogParameters fog_params } }\n"
                   "fragment_program FogFragment glsl { source fog.frag }\n"
                   "material " + shaderMaterial + " { technique { pass {\n"
                   "  vertex_program_ref FogVertex {}\n  fragment_program_ref FogFragment {} } } }\n"
                   "material " + plainMaterial + " { technique { pass { } } }\n" + more}};
}

// The shader pass holds the fog's range as (0, start, end, scale) in place
// of the automatic binding, the scale 1 / (end - start) or 0 for an empty
// range (never infinite); the plain pass has linear fixed-function fog of
// the fog's colour over the same range.
inline void ExpectLinearFog(Ogre::Pass* shader, Ogre::Pass* plain, const EarthFogSettings& fog) {
    const Ogre::GpuProgramParametersSharedPtr parameters = shader->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* constant = parameters->_findNamedConstantDefinition("fogParameters");
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(parameters->findAutoConstantEntry("fogParameters"), nullptr) << "the automatic binding is gone";
    const float* value = parameters->getFloatPointer(constant->physicalIndex);
    const float scale = fog.end == fog.start ? 0.0f : 1.0f / (fog.end - fog.start);
    EXPECT_EQ(Ogre::Vector4(value[0], value[1], value[2], value[3]), Ogre::Vector4(0.0f, fog.start, fog.end, scale));

    EXPECT_TRUE(plain->getFogOverride());
    EXPECT_EQ(plain->getFogMode(), Ogre::FOG_LINEAR);
    EXPECT_EQ(plain->getFogColour(), fog.colour);
    EXPECT_EQ(plain->getFogStart(), fog.start);
    EXPECT_EQ(plain->getFogEnd(), fog.end);
}

}  // namespace theme_fog
