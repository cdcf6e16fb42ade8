// The screen-saver module: opens the settings, paints the preview or runs the
// engine program as the screen saver, by its switch.
#include <string>
#include <vector>

#include "Settings/LiveCommand.h"
#include "Settings/ScreenSaver.h"
#include "platform/EndSignals.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"

#if defined(__SANITIZE_ADDRESS__)
// What GTK and the libraries under it (GLib, fontconfig, the accessibility
// bridge's D-Bus connection) keep until the process ends is not ours to free;
// nor is the C library's name of a mixed locale that GTK's setlocale makes.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:__argz_add_sep\n";
}
#endif

int main(int argc, char** argv) {
    // A write past the file-size limit, or to a pipe nobody reads, fails
    // as the write's error: it does not end the program.
    platform::IgnoreWriteSignals();
    std::vector<std::string> arguments(argv, argv + argc);
    // The module's own log, beside the engine program's. None without a
    // private folder of the user's (a refused one is said once).
    if (const std::filesystem::path folder = platform::PrivateFolder(platform::StateDir(), "State", true);
        !folder.empty())
        platform::StartLogFile(folder / "Orbisle 3D Screensaver.scr.log");
    // "/live name=value ...": live settings for the running engines.
    const int result = arguments.size() >= 2 && IsLiveSwitch(arguments[1])
                           ? LiveSettingsMain(std::vector<std::string>(arguments.begin() + 2, arguments.end()))
                           : ScreenSaverMain(BuildCommandLine(arguments));
    platform::StopLogFile();
    return result;
}
