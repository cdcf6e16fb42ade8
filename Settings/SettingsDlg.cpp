#include "Settings/SettingsDlg.h"

void RunSettingsDialog(platform::HWND /*owner*/) {}
