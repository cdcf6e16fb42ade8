// The layout of the settings dialog (dialog template 2003).
#pragma once

#include "platform/Dialog.h"

inline constexpr int IDD_SETTINGS = 2003;

const platform::DialogTemplate& SettingsDialogTemplate();
