/*
 * Carries a fog range to a pass by one of two routes, chosen by whether the pass has a vertex
 * program: the program's constant, or the pass's fixed-function fog.
 */
#include "Project/materials/LinearFog.h"

#include "Engine/MaterialClone.h"

#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <limits>

namespace {
const char* const kDepthCheckTechnique = "depthCheck";
}

Ogre::Vector4 LinearFogParameters(float start, float end) {
    const float range = end - start;
    // A range from 100 to 300 gives 1 / 200 = 0.005; a reversed one, 300 to 100, passes the test
    // through fabs and gives -0.005.
    const float scale = std::fabs(range) < std::numeric_limits<float>::epsilon() ? 0.0f : 1.0f / range;
    return {0.0f, start, end, scale};
}

void ApplyLinearFog(Ogre::Pass* pass, const Ogre::ColourValue& colour, float start, float end,
                    DepthCheckFog depthCheck) {
    if (!pass) return;
    if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        // A program without the constant ends here too, so its pass gets no fixed-function fog
        // instead.
        if (!DeclaresConstant(parameters, "fogParameters")) return;
        parameters->clearNamedAutoConstant("fogParameters");
        parameters->setNamedConstant("fogParameters", LinearFogParameters(start, end));
        return;
    }
    if (depthCheck == DepthCheckFog::Keep && pass->getParent() &&
        pass->getParent()->getName() == kDepthCheckTechnique)
        return;
    pass->setFog(true, Ogre::FOG_LINEAR, colour, 0.0f, start, end);
}
