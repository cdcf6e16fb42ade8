// OGRE's default log as a sink of the programs' log (platform/Log.h): lines
// go to it at normal level while a log manager exists.
#pragma once

#include <OgreLogManager.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/Log.h"

// Lines may come from any thread. The sink writes under a shared hold of this
// lock; code that makes or deletes a log manager, or changes what listens to
// its default log, while other threads may still log, takes it exclusively
// (LockOgreLogForChange), so no line reaches a manager that is going away.
inline std::shared_mutex& OgreLogLifetimeMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

inline std::unique_lock<std::shared_mutex> LockOgreLogForChange() {
    return std::unique_lock<std::shared_mutex>(OgreLogLifetimeMutex());
}

inline void WriteToOgreLog(const std::string& line) {
    std::shared_lock<std::shared_mutex> lock(OgreLogLifetimeMutex());
    if (auto* manager = Ogre::LogManager::getSingletonPtr()) manager->logMessage(line, Ogre::LML_NORMAL);
}

// Adds the sink once; later calls change nothing.
inline void InstallOgreLogSink() { platform::AddLogSink(&WriteToOgreLog); }
