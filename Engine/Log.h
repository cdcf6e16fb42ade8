// Engine log lines go to OGRE's log manager, and only while it exists.
#pragma once

#include "platform/Log.h"

// Writes one line to the default log at normal level; does nothing when there
// is no log manager.
using platform::LogMessage;
