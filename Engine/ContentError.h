// Content the program ships with that cannot be used: a resource archive
// that is no readable archive, or a tuning file or database inside it that
// is missing or damaged. Nothing the user does mends it but installing the
// content again, so the start-up says so as it does for a missing archive,
// rather than taking it for a fault of the program.
#pragma once

#include <OgreException.h>

#include <string>

class DamagedContentError : public Ogre::Exception {
public:
    DamagedContentError(const std::string& description, const std::string& source)
        : Ogre::Exception(Ogre::Exception::ERR_INVALID_STATE, description, source) {}
};
