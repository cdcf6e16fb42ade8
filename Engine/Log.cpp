#include "Engine/Log.h"

#include <OgreLogManager.h>

void LogMessage(const std::string& line) {
    if (auto* manager = Ogre::LogManager::getSingletonPtr()) manager->logMessage(line, Ogre::LML_NORMAL);
}
