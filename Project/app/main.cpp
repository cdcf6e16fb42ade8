// The engine program.
#include <string>

#include "Project/app/EarthWallpaperApplication.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int result = 0;
    {
        CEarthWallpaperApplication app(commandLine);
        if (app.Create() >= 0) result = app.Run();
        if (platform::IsWindow(app.m_hWnd)) {
            platform::ShowWindow(app.m_hWnd, platform::SW_HIDE);
            platform::DestroyWindow(app.m_hWnd);
        }
    }
    return result;
}
