// Values every object group of the program shares. The Earth scene keeps them
// in step with its tuning tree; the groups only read them.
#pragma once

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>

// The colour of the objects' shadows.
extern Ogre::ColourValue g_ObjectShadowColour;
// The view angles between which the captions' alpha planes fade.
extern float g_fAlphaPlaneNearAngle;
extern float g_fAlphaPlaneFarAngle;

// The viewport whose size the captions are measured against; the Earth scene
// publishes its main viewport here before it updates the groups.
extern Ogre::Viewport* g_pObjectsMainViewport;

// The values the caption size is computed from: the user's scale and the
// font-scaling tuning values.
struct ObjectsFontScaling {
    float userScale = 1.0f;
    float scaleAt1200 = 72.0f;
    float scaleAt768 = 92.0f;
    float windowHeightFactor = 0.0f;
    float minHeightScale = 1.2f;
    float minHeight = 1200.0f;
};
extern ObjectsFontScaling g_ObjectsFontScaling;
