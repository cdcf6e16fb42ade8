// The engine program. It sets up what only a fresh process can have (the
// allocator's large pages, which may mean starting over) and then loads the
// engine module beside it. The engine's libraries are loaded once, after any
// start-over: the program itself needs none of them.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "Project/app/EngineMain.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    platform::RestartWithLargePagesIfUseful(argv);
    const std::filesystem::path program = platform::ExecutablePath();
    if (program.empty()) {
        std::fprintf(stderr, "orbisle3d: cannot find the program's own folder\n");
        return 1;
    }
    // By its full path only: the library search path has no say.
    const std::filesystem::path module = program.parent_path() / kEngineModuleName;
    // Never closed: the engine's threads and exit-time handlers live in it
    // until the process ends.
    void* engine = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = engine ? reinterpret_cast<EngineEntry>(dlsym(engine, kEngineEntryName)) : nullptr;
    if (!entry) {
        const char* error = dlerror();
        std::fprintf(stderr, "orbisle3d: cannot load the engine %s: %s\n", module.c_str(),
                     error ? error : "no entry point");
        return 1;
    }
    return entry(argc, argv);
}
