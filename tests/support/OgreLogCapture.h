// The one way tests keep the lines written to OGRE's log.
#pragma once

#include <OgreLog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ogre {
class LogManager;
}

namespace testing_support {

// Keeps the lines written to the log it listens to. OGRE's worker threads log
// too, so every access takes a lock.
class OgreLogCapture : public Ogre::LogListener {
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                       const Ogre::String& logName, bool& skipThisMessage) override;

    std::vector<std::string> Lines() const;
    // True when a kept line contains the text.
    bool Contains(const std::string& text) const;
    // How many kept lines contain the text.
    int Count(const std::string& text) const;
    // How many kept lines are exactly the line.
    int CountExact(const std::string& line) const;
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// Keeps the default log's lines while it lives. With LogSource::OwnManager it
// first makes a log manager of its own (for tests without an OGRE root), whose
// default log writes no file, and deletes it again at the end.
class ScopedLogCapture : public OgreLogCapture {
public:
    enum class LogSource { ExistingManager, OwnManager };

    explicit ScopedLogCapture(LogSource source = LogSource::ExistingManager);
    ~ScopedLogCapture() override;
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

private:
    std::unique_ptr<Ogre::LogManager> m_pOwnManager;
    Ogre::Log* m_pLog = nullptr;
};

}  // namespace testing_support
