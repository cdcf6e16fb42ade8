// Engine log lines go to the programs' log (platform/Log.h).
#pragma once

#include "platform/Log.h"

using platform::LogMessage;
