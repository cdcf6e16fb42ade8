// The settings dialog as a user opens it and closes it with Escape at once,
// in a process of its own: it reloads its controls from the stored settings
// and sends them all to a running engine, as its Cancel does. Runs on
// controls without a toolkit; the engine is found on the display.
//   app_settings_cancel
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "platform/Window.h"
#include "tests/Settings/FakeDialogControls.h"

int main() {
    settings_tests::FakeDialogControls controls(SettingsDialogTemplate());
    CSettingsDlg dialog;
    dialog.DoModal(controls, 0);
    platform::FlushDisplay();
    return 0;
}
