// The shader constant of a linear fog range, shared by the theme content and
// the cloud layer.
#pragma once

#include <OgreVector.h>

// (0, start, end, 1 / (end - start)) for the shaders' "fogParameters". An
// empty range (start and end within float precision of each other, as when
// its tuning keys are missing) gives 0 in place of an infinite scale.
Ogre::Vector4 LinearFogParameters(float start, float end);
