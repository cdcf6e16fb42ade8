// Values every object group of the program shares. The Earth scene keeps them
// in step with its tuning tree; the groups only read them.
#pragma once

#include <OgreColourValue.h>

// The colour of the objects' shadows.
extern Ogre::ColourValue g_ObjectShadowColour;
// The view angles between which the captions' alpha planes fade.
extern float g_fAlphaPlaneNearAngle;
extern float g_fAlphaPlaneFarAngle;
