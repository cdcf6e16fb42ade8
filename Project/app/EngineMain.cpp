// The engine module's entry: the application on the program's command line.
#include "Project/app/EngineMain.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Project/app/EarthWallpaperApplication.h"
#include "platform/Display.h"
#include "platform/EndSignals.h"
#include "platform/Limits.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ScreenSaverHost.h"
#include "platform/StartupHeap.h"
#include "platform/Window.h"

namespace {

// About what the start of the scene with the 8K Earth allocates.
constexpr std::size_t kStartupHeapBytes = 160u << 20;

// An exception that nothing caught, on any thread: the log says which before
// the crash handler takes the abort.
[[noreturn]] void ReportUnhandledException() {
    std::string what = "std::terminate was called without an exception";
    if (const std::exception_ptr current = std::current_exception()) {
        what = "an exception of an unknown type";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = std::string("an exception (") + e.what() + ")";
        } catch (...) {
        }
    }
    const std::string line = "The program ends: " + what + " was not handled";
    std::fprintf(stderr, "orbisle3d: %s\n", line.c_str());
    platform::LogMessage(line);
    std::abort();
}

}  // namespace

extern "C" int OrbisleEngineMain(int argc, char** argv) {
    // No signal ends the engine without a word: a failed write is the
    // writer's error, every other signal names itself in the log, and a
    // termination signal closes the program in order.
    platform::IgnoreWriteSignals();
    platform::ReportEndingSignals();
    platform::CatchTerminationSignals(true);
    std::set_terminate(ReportUnhandledException);
    platform::UseFewAllocatorArenas();
    // Ready before the first large allocations; given back once the scene
    // has started.
    std::optional<platform::StartupHeap> heap(std::in_place, kStartupHeapBytes);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int result = 0;
    {
        CEarthWallpaperApplication app(commandLine);
        // The settings' defaults ask for it. It goes into the GL driver, as
        // GTK's start in the application's construction does: asked after
        // that, it runs while the start reads the settings, and the first
        // window waits for it.
        platform::StartVideoMemoryQuery();
        // A screen-saver host names its window and ends the program with a
        // signal; the wallpaper has no host.
        if (!app.IsWallpaperMode()) {
            const platform::HostWindow host = platform::ChooseHostWindow(
                std::vector<std::string>(argv + 1, argv + argc), std::getenv("XSCREENSAVER_WINDOW"));
            if (host.source != platform::HostWindowSource::None) app.UseHostWindow(host.window, host.text);
        }
        // A start that fails, short of memory or with anything else the
        // engine throws, ends with the reason; so does memory running out
        // later. Neither is a fault of the program to report as a crash.
        bool created = false;
        try {
            created = app.Create() >= 0;
        } catch (const std::bad_alloc&) {
            app.EndStart("Not enough memory to start: the program ends.", false);
        } catch (const std::system_error& e) {
            // A thread that cannot be had (EAGAIN): the address space or the
            // process limit is used up. No box either: it needs memory too.
            app.EndStart(std::string("Not enough memory to start (") + e.what() + "): the program ends.", false);
        } catch (const std::exception& e) {
            // What could not be opened (the display, a file) may have failed
            // for want of a descriptor: then the limit is the reason.
            const std::string limit = platform::OpenFileLimitReason();
            app.EndStart(limit.empty() ? std::string("The program could not start: ") + e.what()
                                       : limit + ", so the program could not start: " + e.what(),
                         false);
        }
        heap.reset();
        if (created) {
            try {
                result = app.Run();
            } catch (const std::bad_alloc&) {
                app.EndStart("Not enough memory to go on: the program ends.", false);
            } catch (const std::system_error& e) {
                app.EndStart(std::string("Not enough memory to go on (") + e.what() + "): the program ends.", false);
            }
        }
        if (platform::IsWindow(app.GetWindow())) {
            platform::ShowWindow(app.GetWindow(), platform::SW_HIDE);
            platform::DestroyWindow(app.GetWindow());
        }
    }
    // A start that ended early may have left the query in the GL driver,
    // whose exit handlers run next.
    platform::FinishVideoMemoryQuery();
    platform::LogMessage("The program ends (exit code " + std::to_string(result) + ")");
    return result;
}
