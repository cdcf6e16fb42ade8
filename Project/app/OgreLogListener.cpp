#include "Project/app/OgreLogListener.h"

#include <OgreLogManager.h>

#include <cstdio>

namespace {

std::unique_ptr<OgreLogListener>& Current() {
    static std::unique_ptr<OgreLogListener> listener;
    return listener;
}

}  // namespace

OgreLogListener::OgreLogListener(const std::string& logFile, bool suppressFile) : m_Clock([] { return std::time(nullptr); }) {
    if (!Ogre::LogManager::getSingletonPtr()) m_pLogManager = std::make_unique<Ogre::LogManager>();
    m_pLog = Ogre::LogManager::getSingleton().createLog(logFile, true, true, suppressFile);
    m_pLog->addListener(this);
}

OgreLogListener::~OgreLogListener() {
    // Deleting the manager closes the log file; a manager made by someone else
    // keeps its log, which no longer reports here.
    if (m_pLogManager) {
        m_pLogManager.reset();
    } else if (Ogre::LogManager::getSingletonPtr() && m_pLog) {
        m_pLog->removeListener(this);
    }
}

void OgreLogListener::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                    bool&) {
    // No lock of its own: the log manager serialises the writers of its logs.
    const std::time_t now = m_Clock();
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d: ", local.tm_hour, local.tm_min, local.tm_sec);
    m_strText += stamp;
    m_strText += message;
    m_strText += '\n';
}

OgreLogListener* GetLogListener() { return Current().get(); }

OgreLogListener& CreateLogListener(const std::string& logFile, bool suppressFile) {
    // The previous listener, with the log manager it owns, goes first, so that
    // the new one makes the manager afresh.
    Current().reset();
    Current() = std::make_unique<OgreLogListener>(logFile, suppressFile);
    return *Current();
}

void DestroyLogListener() { Current().reset(); }
