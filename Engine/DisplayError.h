// A display the engine cannot draw on: OGRE's render system finds no GL
// configuration for the window (an 8-bit screen, a server without GLX).
// Nothing the program does mends it, so the start-up says so and ends,
// rather than taking it for a fault of the program.
#pragma once

#include <OgreException.h>

#include <string>

class DisplayUnusableError : public Ogre::Exception {
public:
    DisplayUnusableError(const std::string& description, const std::string& source)
        : Ogre::Exception(Ogre::Exception::ERR_RENDERINGAPI_ERROR, description, source) {}
};
