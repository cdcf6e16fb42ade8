#include "platform/Log.h"

#include <OgreLogManager.h>

namespace platform {

void LogMessage(const std::string& line) {
    if (auto* manager = Ogre::LogManager::getSingletonPtr()) manager->logMessage(line, Ogre::LML_NORMAL);
}

}  // namespace platform
