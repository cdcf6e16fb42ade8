// The engine module's entry: the application on the program's command line.
#include "Project/app/EngineMain.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Project/app/EarthWallpaperApplication.h"
#include "platform/Display.h"
#include "platform/Process.h"
#include "platform/ScreenSaverHost.h"
#include "platform/StartupHeap.h"
#include "platform/Window.h"

namespace {

// About what the start of the scene with the 8K Earth allocates.
constexpr std::size_t kStartupHeapBytes = 160u << 20;

}  // namespace

extern "C" int OrbisleEngineMain(int argc, char** argv) {
    // Ready before the first large allocations; given back once the scene
    // has started.
    std::optional<platform::StartupHeap> heap(std::in_place, kStartupHeapBytes);
    // The settings' defaults ask for it; the GL driver loads meanwhile.
    platform::StartVideoMemoryQuery();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int result = 0;
    {
        CEarthWallpaperApplication app(commandLine);
        // A screen-saver host names its window and ends the program with a
        // signal; the wallpaper has no host.
        if (!app.IsWallpaperMode()) {
            const platform::HostWindow host = platform::ChooseHostWindow(
                std::vector<std::string>(argv + 1, argv + argc), std::getenv("XSCREENSAVER_WINDOW"));
            if (host.source != platform::HostWindowSource::None) {
                platform::CatchTerminationSignals();
                app.UseHostWindow(host.window);
            }
        }
        const bool created = app.Create() >= 0;
        heap.reset();
        if (created) result = app.Run();
        if (platform::IsWindow(app.GetWindow())) {
            platform::ShowWindow(app.GetWindow(), platform::SW_HIDE);
            platform::DestroyWindow(app.GetWindow());
        }
    }
    return result;
}
