// The module as a program: copied into a folder of its own beside a stub
// engine program that records how it was started.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const fs::path kModule = ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr";

// This process's environment without a display, so no message box waits.
std::vector<std::string> EnvironmentWithoutDisplay() {
    std::vector<std::string> environment;
    // Only a match at position 0 drops an entry, so a variable such as WAYLAND_DISPLAY, which
    // merely contains the text, is kept.
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*entry);
    return environment;
}

// The exit code stays -1 when the module could not be started, which none of the expected codes
// equals.
struct RunResult {
    int exitCode = -1;
    std::string errors;
};

class ModuleCopy : public testing::Test {
protected:
    void SetUp() override {
        // The blank in the folder's name makes each test also check that paths with blanks are
        // passed on whole.
        fs::create_directories(Folder());
        // The module runs from a copy, so each test decides what lies beside it and no engine from
        // the build tree can be found there.
        fs::copy_file(kModule, Module());
    }
    fs::path Folder() const { return m_Temp.Path() / "install dir"; }
    fs::path Module() const { return Folder() / "orbisle3d-scr"; }
    fs::path Record() const { return m_Temp.Path() / "record.txt"; }

    // A stub engine at path that writes its arguments and working folder to the record.
    void WriteStub(const fs::path& path) const {
        // The first line of the record is $0, the path the stub was started by, then one line for
        // each argument, then the working folder. The braces send all of it through one
        // redirection, which replaces an older record.
        WriteFile(path, "#!/bin/sh\n{ for a in \"$0\" \"$@\"; do echo \"arg:$a\"; done; echo \"cwd:$(pwd)\"; } > '" +
                            Record().string() + "'\n");
        // A newly written file is not executable, and without this the module could not start it.
        fs::permissions(path, fs::perms::owner_all);
    }

    RunResult Run(const std::vector<std::string>& arguments, const fs::path& workingDir,
                  const std::vector<std::string>& extraEnvironment = {}) const {
        const fs::path errors = m_Temp.Path() / "stderr.txt";
        // Truncated at each run, so messages of an earlier run in the same test are not read
        // again. The descriptor is closed on exec, leaving the child just the copy it gets as
        // standard error.
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        platform::ProcessOptions options;
        options.workingDir = workingDir;
        options.environment = EnvironmentWithoutDisplay();
        // Added after DISPLAY has been taken out, so a DISPLAY given by a test is the only one in
        // the list.
        options.environment->insert(options.environment->end(), extraEnvironment.begin(), extraEnvironment.end());
        options.standardError = fd;
        const int pid = platform::StartProcess(Module(), arguments, options);
        close(fd);
        RunResult result;
        // Waiting comes before the error file is read, since the module may write to it until it
        // ends.
        if (pid > 0) result.exitCode = platform::ExitCodeOf(platform::WaitForProcess(pid));
        result.errors = ReadFile(errors);
        return result;
    }

    TempDir m_Temp;
};

TEST_F(ModuleCopy, RunStartsTheEngineBesideItWithoutArgumentsAndWaits) {
    WriteStub(Folder() / "orbisle3d");
    const fs::path elsewhere = m_Temp.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/s"}, {"-x"}}) {
        // Without this, the record of the first round could pass for that of the second.
        fs::remove(Record());
        // The module is started from another folder, yet the record must show the install folder:
        // the module sets the engine's working folder itself. Neither /s nor -x may appear among
        // the recorded arguments.
        const RunResult result = Run(arguments, elsewhere);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // The module waited: the record is complete when it has ended.
        EXPECT_EQ(ReadFile(Record()),
                  "arg:" + (Folder() / "orbisle3d").string() + "\ncwd:" + Folder().string() + "\n");
    }
}

TEST_F(ModuleCopy, AnEngineOnlyInTheWorkingFolderIsNotStarted) {
    const fs::path working = m_Temp.Path() / "working";
    fs::create_directories(working);
    // The only engine is in the folder the module is started from, so a search of the working
    // folder would leave a record.
    WriteStub(working / "orbisle3d");
    const RunResult result = Run({"/s"}, working);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(fs::exists(Record()));
    // With no display for a message box, the text is looked for on standard error; the exit code
    // is 0 all the same.
    EXPECT_NE(result.errors.find("Can't find the main file! Please reinstall screensaver."), std::string::npos)
        << result.errors;
}

TEST_F(ModuleCopy, AFolderNamedLikeTheEngineCannotBeStarted) {
    // Something of the right name exists, so the message about a missing file does not apply; the
    // start itself fails and has a message of its own.
    fs::create_directories(Folder() / "orbisle3d");
    const RunResult result = Run({"/s"}, m_Temp.Path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.errors.find("Can't start the screensaver! Please try to restart your computer."),
              std::string::npos)
        << result.errors;
}

TEST_F(ModuleCopy, TestAndPasswordModesEndAtOnceWithoutADisplay) {
    // A working engine is put in place so that starting it by mistake would leave a record, which
    // the last check rules out.
    WriteStub(Folder() / "orbisle3d");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/t"}, {"/a", "123"}}) {
        const RunResult result = Run(arguments, m_Temp.Path());
        EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(arguments) << result.errors;
        EXPECT_TRUE(result.errors.empty()) << result.errors;
    }
    EXPECT_FALSE(fs::exists(Record()));
}

// The settings and the preview have nothing to show on without a display:
// they say so, as the engine does, and end with its status for a start that
// cannot be, whether DISPLAY is unset or names no server.
TEST_F(ModuleCopy, SettingsAndPreviewWithoutADisplaySaySoAndEndWithStatus2) {
    WriteStub(Folder() / "orbisle3d");
    // The empty list stands for a start without a switch, which means the settings.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/c"}, {"/c:5"}, {"/p", "1234"}, {}}) {
        const RunResult result = Run(arguments, m_Temp.Path());
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(arguments) << result.errors;
        EXPECT_NE(result.errors.find("No display: DISPLAY is not set, so there is no X display to draw on."),
                  std::string::npos)
            << testing::PrintToString(arguments) << result.errors;
    }
    // Here DISPLAY is set but names a server that cannot be opened, so the message differs while
    // the status stays 2. The test relies on no X server running as :97.
    const RunResult named = Run({"/p", "1234"}, m_Temp.Path(), {"DISPLAY=:97"});
    EXPECT_EQ(named.exitCode, 2) << named.errors;
    EXPECT_NE(named.errors.find("No display: the X display \":97\" cannot be opened."), std::string::npos)
        << named.errors;
    EXPECT_FALSE(fs::exists(Record()));
}

}  // namespace
