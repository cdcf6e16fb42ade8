// Engine log lines go to the programs' log (platform/Log.h).
#pragma once

#include "platform/Log.h"

using platform::LogMessage;

// Logs "<function>: not built" the first time in the process that a part
// which is not built yet is asked for; later calls stay silent.
void LogNotBuiltOnce(const char* function);
