// The settings dialog of the screen-saver module.
#pragma once

#include "platform/Window.h"

// Runs the settings dialog modally, owned by that window (0: no owner).
void RunSettingsDialog(platform::HWND owner);
