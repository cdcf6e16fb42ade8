// OGRE's default log as a sink of the programs' log (platform/Log.h): lines
// go to it at normal level while a log manager exists.
#pragma once

#include <OgreLogManager.h>

#include <string>

#include "platform/Log.h"

inline void WriteToOgreLog(const std::string& line) {
    if (auto* manager = Ogre::LogManager::getSingletonPtr()) manager->logMessage(line, Ogre::LML_NORMAL);
}

// Adds the sink once; later calls change nothing.
inline void InstallOgreLogSink() { platform::AddLogSink(&WriteToOgreLog); }
