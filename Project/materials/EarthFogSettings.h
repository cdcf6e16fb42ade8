// A finished fog range of the zoom-following fog, handed to the content it
// fogs.
#pragma once

#include <OgreColourValue.h>

#include <functional>

struct EarthFogSettings {
    Ogre::ColourValue colour = Ogre::ColourValue::White;
    float start = 0.0f;
    float end = 0.0f;
};
using EarthFogCallback = std::function<void(const EarthFogSettings&)>;
