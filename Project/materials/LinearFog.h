// Linear fog on fogged content: the shaders' constant of a fog range, or a
// pass's own fixed-function fog, set the one way every fogged kind shares.
#pragma once

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

// (0, start, end, 1 / (end - start)) for the shaders' "fogParameters". An
// empty range (start and end within float precision of each other, as when
// its tuning keys are missing) gives 0 in place of an infinite scale.
Ogre::Vector4 LinearFogParameters(float start, float end);

// What a pass without a vertex program whose technique is named "depthCheck"
// does with the fog: take it like any other pass, or keep its own settings.
enum class DepthCheckFog { Apply, Keep };

// A pass with a vertex program: "fogParameters" := LinearFogParameters(start,
// end) where the program declares it, and any automatic binding of that name
// is removed so the value set here stays. A pass without one: its own linear
// fog (overriding the scene's) of that colour, density 0, from start to end,
// unless depthCheck says to keep the fog of a "depthCheck" technique. A null
// pass is left alone.
void ApplyLinearFog(Ogre::Pass* pass, const Ogre::ColourValue& colour, float start, float end,
                    DepthCheckFog depthCheck = DepthCheckFog::Apply);
