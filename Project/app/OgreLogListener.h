// The owner of OGRE's log manager, which keeps a time-stamped copy of every
// line written to the engine log: the copy goes into an error report when the
// program cannot restart itself after a crash.
#pragma once

#include <OgreLog.h>
#include <OgrePrerequisites.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// How a run opens the log file: afresh unless another run still writes it,
// or after the lines already there in any case (a run that has just ended an
// older instance keeps that one's lines, which tell why it had to be ended).
enum class LogStart { FreshWhenAlone, KeepOldLines };

class OgreLogListener : public Ogre::LogListener {
public:
    // Makes OGRE's log manager (unless one exists) and its default log, with
    // debugger output, and listens to that log; the lines also go to the
    // file logFile (none when suppressFile, or when it cannot be opened),
    // opened by OpenLogForAppending.
    OgreLogListener(const std::string& logFile, bool suppressFile, LogStart start = LogStart::FreshWhenAlone);
    ~OgreLogListener() override;
    OgreLogListener(const OgreLogListener&) = delete;
    OgreLogListener& operator=(const OgreLogListener&) = delete;

    // Appends "hh:mm:ss: <message>\n" in local time, whatever the level; the
    // copy keeps the latest lines, between kMostKeptText and twice as many
    // characters once it has grown that long.
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                       const Ogre::String& logName, bool& skipThisMessage) override;

    // A copy of the lines kept so far.
    std::string GetText() const;
    // The size of that copy, without copying it.
    std::size_t GetTextSize() const;
    // The clock of the time stamps (the calendar time unless a test sets one).
    void SetClock(std::function<std::time_t()> clock);

    static constexpr std::size_t kMostKeptText = 1u << 20;

    std::unique_ptr<Ogre::LogManager> m_pLogManager;  // null when the manager was there before

private:
    // Lines come from every thread that logs (OGRE's workers, the download
    // and writer threads), and OGRE's own log lock is no lock in the library
    // as installed: the copy and the file have a lock of their own.
    mutable std::mutex m_Mutex;
    std::string m_strText;
    Ogre::Log* m_pLog = nullptr;
    int m_LogFd = -1;
    bool m_bWriteFailed = false;  // a line could not be written to the file (said once)
    std::function<std::time_t()> m_Clock;
};

// Opens the log file for appending, made only the user's (mode 0600), and
// holds a shared lock on it while it stays open. Only a private regular file
// of the user's is taken (platform::OpenPrivateFile: never a link, another
// user's file or one others may change, never waiting on a named pipe);
// *why (when given) tells why another is refused. A writer that finds no other
// writer holding the file starts it afresh (empties it); with another writer
// still at it (an instance that is closing) it appends after that one's
// lines, so no writer ever writes over or past what another wrote; with
// LogStart::KeepOldLines it always appends. -1 when the file cannot be opened.
int OpenLogForAppending(const std::string& logFile, LogStart start = LogStart::FreshWhenAlone,
                        std::string* why = nullptr);

// The process-wide listener; null until created. Creating one deletes the
// previous one first; the last one is deleted at process exit.
OgreLogListener* GetLogListener();
OgreLogListener& CreateLogListener(const std::string& logFile, bool suppressFile,
                                   LogStart start = LogStart::FreshWhenAlone);
void DestroyLogListener();
