// The engine program's own part: it finds the engine module beside itself,
// and says why it cannot start when the module is missing or broken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Project/app/EngineMain.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const fs::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// Runs the program with "/w" and returns once it has ended. Its standard error goes to a file, so
// nothing has to be read while it runs.
Outcome RunWithErrors(const fs::path& program, const fs::path& errorsFile) {
    const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    platform::ProcessOptions options;
    options.standardError = errors;
    const int pid = platform::StartProcess(program, {"/w"}, options);
    ::close(errors);
    Outcome run;
    // If the start fails, the exit code stays -1, which cannot pass for the 1 the test expects.
    if (pid > 0) run.exitCode = platform::ExitCodeOf(platform::WaitForProcess(pid));
    run.errors = testing_support::ReadFile(errorsFile);
    return run;
}

TEST(ProgramStart, WithoutAWorkingEngineModuleTheProgramSaysWhyAndEnds) {
    const struct {
        const char* what;
        const char* moduleText;  // nullptr: no module beside the program
        // Part of the dynamic loader's own message. "not a library" is 13 bytes, less than an ELF
        // header, hence "file too short"; a text longer than the header would be refused with
        // other words.
        const char* reason;
    } cases[] = {
        {"no module", nullptr, "No such file"},
        {"a module that is no library", "not a library", "file too short"},
    };
    for (const auto& c : cases) {
        testing_support::TempDir folder;
        // A copy in a folder of its own, so that the module built next to the real program is not
        // found.
        const fs::path copy = folder.Path() / "orbisle3d";
        fs::copy_file(kProgram, copy);
        const fs::path module = folder.Path() / kEngineModuleName;
        if (c.moduleText) testing_support::WriteFile(module, c.moduleText);

        const Outcome run = RunWithErrors(copy, folder.Path() / "errors.txt");
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // The full path shows that the module was looked for beside the copy.
        EXPECT_NE(run.errors.find("orbisle3d: cannot load the engine " + module.string() + ": "), std::string::npos)
            << c.what << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << c.what << ": " << run.errors;
    }
}

TEST(ProgramStart, TheProgramLinksNoneOfTheEnginesLibraries) {
    // Starting over for the allocator then costs next to nothing.
    const std::string libraries = testing_support::RunProgramOutput({"ldd", kProgram.string()});
    // Without this, empty output from a failed ldd would pass the checks below, which only look
    // for absent names.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* engineLibrary : {"libOgreMain", "libgtk-3", "libSDL2", "libGL"})
        EXPECT_EQ(libraries.find(engineLibrary), std::string::npos) << engineLibrary << " in\n" << libraries;
}

}  // namespace
