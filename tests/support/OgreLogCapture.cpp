#include "tests/support/OgreLogCapture.h"

#include <OgreLogManager.h>

#include "Engine/OgreLogSink.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

namespace {
// The programs' log reaches OGRE's log, which the captures listen to.
const bool kOgreLogSinkInstalled = (InstallOgreLogSink(), true);
}  // namespace

void OgreLogCapture::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                   bool&) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.push_back(message);
}

std::vector<std::string> OgreLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

bool OgreLogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

int OgreLogCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

int OgreLogCapture::CountExact(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(std::count(m_Lines.begin(), m_Lines.end(), line));
}

void OgreLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
}

ScopedLogCapture::ScopedLogCapture(LogSource source) {
    // Worker threads may be logging while the capture starts.
    auto lock = LockOgreLogForChange();
    if (source == LogSource::OwnManager) {
        m_pOwnManager = std::make_unique<Ogre::LogManager>();
        m_pLog = m_pOwnManager->createLog("test.log", true, false, true);
    } else {
        auto* manager = Ogre::LogManager::getSingletonPtr();
        if (!manager || !manager->getDefaultLog()) throw std::logic_error("no OGRE log to capture");
        m_pLog = manager->getDefaultLog();
    }
    m_pLog->addListener(this);
}

ScopedLogCapture::~ScopedLogCapture() {
    // Worker threads may still be logging: once the lock is held no line is on
    // its way to the manager, and lines after it find no manager (or one
    // without this listener).
    auto lock = LockOgreLogForChange();
    m_pLog->removeListener(this);
    m_pOwnManager.reset();
}

}  // namespace testing_support
