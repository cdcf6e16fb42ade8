// The screen-saver module: opens the settings, paints the preview or runs the
// engine program as the screen saver, by its switch.
#include <string>
#include <vector>

#include "Settings/ScreenSaver.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return ScreenSaverMain(BuildCommandLine(arguments));
}
