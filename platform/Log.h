// The programs' log: OGRE's default log, written at normal level while a log
// manager exists. Every layer logs through this one function.
#pragma once

#include <string>

namespace platform {

// Writes one line to the default log; does nothing when there is no log manager.
void LogMessage(const std::string& line);

}  // namespace platform
