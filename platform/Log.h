// The programs' log: every layer logs through LogMessage, which hands each
// line to the sinks a program has added. The engine program adds OGRE's
// default log (Engine/OgreLogSink.h); the screen-saver module, which runs
// without OGRE, writes a file of its own (StartLogFile).
#pragma once

#include <filesystem>
#include <string>

namespace platform {

using LogSink = void (*)(const std::string& line);

// Writes one line to every sink; does nothing while there is none.
void LogMessage(const std::string& line);

// Adds a sink; adding one that is there already changes nothing.
void AddLogSink(LogSink sink);
void RemoveLogSink(LogSink sink);

// Writes a line once a process: to the sinks there are, to standard error
// when there is none. A line that comes before the program's log is open
// (the log file is opened late in a program's start) is kept, and written
// to the sinks again when it opens: it reaches the log once.
void LogMessageOnce(const std::string& line);

// Tells that the program's log is open and takes lines (the engine's log
// manager exists, the module's log file is open): the lines LogMessageOnce
// kept go to it. Only the first call does anything.
void LogOpened();

// Adds a sink that writes each line, after the time of day, to the file
// (made with mode 0600, emptied at the start; only a private regular file of
// the user's: see OpenPrivateFile). False, with a line, when the file is
// refused or cannot be opened; the other sinks stay. A second call moves
// the log to the new file.
bool StartLogFile(const std::filesystem::path& file);
// Closes the file and takes its sink away.
void StopLogFile();

}  // namespace platform
