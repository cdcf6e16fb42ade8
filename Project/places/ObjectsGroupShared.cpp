/*
 * Defines the shared caption and shadow values, with the defaults held until written.
 */
#include "Project/places/ObjectsGroupShared.h"

Ogre::ColourValue g_ObjectShadowColour = Ogre::ColourValue::Black;
float g_fAlphaPlaneNearAngle = 0.0f;
float g_fAlphaPlaneFarAngle = 0.0f;
Ogre::Viewport* g_pObjectsMainViewport = nullptr;
ObjectsFontScaling g_ObjectsFontScaling;
