// Posts one registered message to a window of the display, from a process of
// its own: app_post_message <window> <message name> <wParam> <lParam>.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Window.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <window> <message name> <wParam> <lParam>\n", argv[0]);
        return 2;
    }
    const platform::HWND window = std::strtoull(argv[1], nullptr, 0);
    const platform::UINT message = platform::RegisterWindowMessage(argv[2]);
    if (message == 0) return 1;
    const bool posted = platform::PostMessage(window, message, std::strtoul(argv[3], nullptr, 0),
                                              std::strtol(argv[4], nullptr, 0));
    platform::FlushDisplay();
    return posted ? 0 : 1;
}
