// The programs' own files (their logs, the caches, the autostart entry)
// against what a careless user or another local user may have put in their
// places: a named pipe or a device where the log goes, another user's
// folders and files in a home folder shared like /tmp, and a folder open to
// others. The programs run for real without a display: each opens its log,
// says why it cannot draw and ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Project/grid/GridHeightMap.h"
#include "desktop/Autostart.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testing_support::CountOf;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const std::filesystem::path kFolder = ORBISLE_BINARY_DIR "/Project/app";
const std::filesystem::path kEngine = kFolder / "orbisle3d";
const std::filesystem::path kModule = kFolder / "orbisle3d-scr";
constexpr auto kRunTimeout = 120s;

struct ProgramRun {
    bool ended = false;  // by itself, within the time-out
    int exitCode = -1;
    std::string errors;  // what it wrote to its standard error
    std::string output;  // and to its standard output (the engine's log lines are echoed there)

    // Whether the program said the line: once on its standard error at most
    // (with the rest of its log on its standard output).
    bool SaidOnce(const std::string& line) const {
        return CountOf(errors, line) <= 1 && CountOf(errors, line) + CountOf(output, line) >= 1;
    }
};

// Who runs a program or a check: this process's user, or nobody (root only).
using User = std::optional<unsigned>;
const User kNobody = testing_support::kUnprivilegedId;

// The users a test takes turns as: this process's, and nobody where this
// process may become nobody.
std::vector<User> Users() {
    std::vector<User> users = {User()};
    if (testing_support::RunsAsRoot()) users.push_back(kNobody);
    return users;
}
const char* Who(User user) { return user ? " as nobody" : " as the user"; }

// Gives a file, folder or link itself to the user (nothing for this process's).
void GiveTo(const std::filesystem::path& path, User user) {
    if (user && lchown(path.c_str(), *user, *user) != 0) ADD_FAILURE() << "lchown " << path;
}

// Runs the program with no display in this environment (entries that name
// a variable set here replace this process's; an entry "NAME" alone takes
// NAME away), as the user, and waits for it to end.
ProgramRun RunWithoutDisplay(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& changes, User user = {}) {
    TempDir output;
    GiveTo(output.Path(), user);
    const std::filesystem::path errors = output.Path() / "errors", said = output.Path() / "output";
    const int errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int outputFd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::ProcessOptions options;
    options.environment = testing_support::EngineProcessEnvironment(output.Path() / "state", kFolder);
    options.standardError = errorFd;
    options.standardOutput = outputFd;
    auto& environment = *options.environment;
    const auto remove = [&](const std::string& name) {
        std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
    };
    for (const char* name : {"DISPLAY", "XSCREENSAVER_WINDOW", "ORBISLE_REGISTRY_ROOT"}) remove(name);
    // Locks and events of their own: no instance of another test is met.
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = output.Path() / name;
        mkdir(folder.c_str(), 0700);
        GiveTo(folder, user);
        remove(name);
        environment.push_back(std::string(name) + "=" + folder.string());
    }
    for (const std::string& change : changes) {
        const auto equals = change.find('=');
        remove(change.substr(0, equals));
        if (equals != std::string::npos) environment.push_back(change);
    }
    ProgramRun run;
    std::vector<std::string> command;
    if (user)
        command = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups"};
    command.push_back(program.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int pid = testing_support::StartProgram(command, options);
    close(errorFd);
    close(outputFd);
    if (pid <= 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    std::optional<int> status;
    run.ended = testing_support::WaitUntil([&] { return (status = platform::WaitForProcess(pid, false)).has_value(); },
                                           kRunTimeout, 50ms);
    if (!run.ended) {
        kill(pid, SIGKILL);
        status = platform::WaitForProcess(pid, true);
    }
    run.exitCode = platform::ExitCodeOf(status);
    run.errors = ReadFile(errors);
    run.output = ReadFile(said);
    return run;
}

std::filesystem::path EngineLog(const std::filesystem::path& state) { return state / "orbisle3d" / "Orbisle.log"; }
std::filesystem::path ModuleLog(const std::filesystem::path& state) {
    return state / "orbisle3d" / "Orbisle 3D Screensaver.scr.log";
}

// A named pipe or a device node where a log file goes takes no more than a
// regular file would: the program does not wait on it, leaves it as it is,
// and says once why it keeps no log there. The engine (wallpaper and screen
// saver) and the module ("/live", which ends at once otherwise).
TEST(PrivateFiles, ANamedPipeOrADeviceInALogsPlaceIsPassedOverWithoutWaiting) {
    const struct Program {
        const char* what;
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::filesystem::path (*log)(const std::filesystem::path&);
    } programs[] = {
        {"the wallpaper", kEngine, {"/w"}, &EngineLog},
        {"the screen saver", kEngine, {}, &EngineLog},
        {"the module's /live", kModule, {"/live", "theme=1"}, &ModuleLog},
    };
    const struct Node {
        const char* what;
        mode_t type;
        const char* line;
    } nodes[] = {
        {"a named pipe", S_IFIFO, "refused: it is a named pipe, not a regular file"},
        {"a device node as /dev/null", S_IFCHR, "refused: it is a character device, not a regular file"},
    };
    bool deviceTried = false;
    for (const User user : Users())
    for (const Program& p : programs) {
        for (const Node& n : nodes) {
            SCOPED_TRACE(std::string(p.what) + ", " + n.what + Who(user));
            TempDir state;
            const std::filesystem::path log = p.log(state.Path());
            ASSERT_EQ(mkdir(log.parent_path().c_str(), 0700), 0);
            if (mknod(log.c_str(), n.type | 0600, n.type == S_IFCHR ? makedev(1, 3) : 0) != 0) continue;
            deviceTried = deviceTried || n.type == S_IFCHR;
            for (const auto& path : {state.Path(), log.parent_path(), log}) GiveTo(path, user);
            struct stat before {};
            ASSERT_EQ(lstat(log.c_str(), &before), 0);
            const ProgramRun run =
                RunWithoutDisplay(p.program, p.arguments, {"XDG_STATE_HOME=" + state.Path().string()}, user);
            EXPECT_TRUE(run.ended) << "it waited on the log file";
            EXPECT_TRUE(run.SaidOnce("Log file " + log.string() + " " + n.line)) << run.errors << run.output;
            struct stat after {};
            ASSERT_EQ(lstat(log.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "left where it is";
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    if (!deviceTried) GTEST_SKIP() << "a device node was not tried: only the superuser makes one";
}

// A home folder shared like /tmp, where the log's, the caches' and the
// autostart entry's folders were made first by another user (or are the
// user's own but open to others): the wallpaper writes no line into the log
// file there, the caches and the entry are not written there, and each
// refusal is said once. As the user (root: nobody made the folders) and as
// nobody (root made them).
TEST(PrivateFiles, InAHomeFolderSharedWithOthersNothingGoesIntoFoldersOthersMayChange) {
    const bool root = testing_support::RunsAsRoot();
    const struct Case {
        const char* what;
        bool otherOwner;
    } cases[] = {
        {"another user's folders", true},
        {"the user's folders open to others", false},
    };
    for (const User user : Users()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Who(user));
            if (c.otherOwner && !root) continue;  // said at the end
            // The folders' owner: the other user, or the one who runs.
            const User owner = c.otherOwner ? (user ? User(0) : kNobody) : user;
            TempDir home;
            ASSERT_EQ(chmod(home.Path().c_str(), 01777), 0);
            const std::filesystem::path state = home.Path() / ".local/state/orbisle3d",
                                        cache = home.Path() / ".cache/orbisle3d",
                                        autostart = home.Path() / ".config/autostart";
            std::vector<std::filesystem::path> made;
            for (const auto& folder : {state, cache, autostart}) {
                std::filesystem::path path = home.Path();
                for (const auto& part : std::filesystem::relative(folder, home.Path())) {
                    path /= part;
                    if (mkdir(path.c_str(), 0777) == 0) made.push_back(path);
                    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
                }
            }
            const std::filesystem::path theirLog = state / "Orbisle.log";
            testing_support::WriteFile(theirLog, "their own line\n");
            ASSERT_EQ(chmod(theirLog.c_str(), 0666), 0);
            made.push_back(theirLog);
            for (const auto& path : made) GiveTo(path, owner);

            const ProgramRun run = RunWithoutDisplay(
                kEngine, {"/w"}, {"HOME=" + home.Path().string(), "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"},
                user);
            EXPECT_TRUE(run.ended);
            EXPECT_EQ(ReadFile(theirLog), "their own line\n") << "no line of the wallpaper's in their log";
            EXPECT_TRUE(run.SaidOnce("State folder " + state.string() + " refused: ")) << run.errors << run.output;

            // The caches and the autostart entry, written where the programs
            // write them.
            const auto writeCaches = [&] {
                testing_support::ScopedEnv homeEnv("HOME", home.Path().string());
                for (const char* name : {"XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
                static std::vector<std::string> s_Lines;
                s_Lines.clear();
                const platform::LogSink sink = [](const std::string& line) { s_Lines.push_back(line); };
                platform::AddLogSink(sink);
                std::string out;
                GridHeightMap map;
                if (map.Write(GridHeightMap::kFileName)) out += "the height map was written; ";
                if (WriteAutostartEntry("Orbisle 3D", {"/usr/bin/orbisle3d", "/w"}).empty()) out += "the entry was written; ";
                platform::RemoveLogSink(sink);
                for (const auto& [what, folder] : {std::pair<std::string, std::filesystem::path>{"Cache", cache}, {"Autostart", autostart}}) {
                    const std::string line = what + " folder " + folder.string() + " refused: ";
                    const auto said = std::count_if(s_Lines.begin(), s_Lines.end(),
                                                    [&](const std::string& each) { return each.rfind(line, 0) == 0; });
                    if (said != 1) out += "'" + line + "' said " + std::to_string(said) + " times; ";
                }
                return out;
            };
            EXPECT_EQ(user ? testing_support::RunAsUser(*user, writeCaches) : writeCaches(), "");
            EXPECT_TRUE(std::filesystem::is_empty(cache)) << "no cache in a folder others may change";
            EXPECT_TRUE(std::filesystem::is_empty(autostart)) << "no autostart entry in a folder others may change";
        }
    }
    if (!root) GTEST_SKIP() << "not tried here: another user's folders, and the runs as nobody (only the superuser "
                               "gives a folder away and becomes nobody)";
}

// A refusal that comes before the log file is open (the runtime folder is
// looked at first) reaches the log once it opens, and standard error no more
// than once.
TEST(PrivateFiles, ARefusalBeforeTheLogIsOpenIsWrittenIntoTheLogOnce) {
    for (const User user : Users())
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/w"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(std::string(arguments.empty() ? "the screen saver" : "the wallpaper") + Who(user));
        TempDir state, runtime;
        ASSERT_EQ(chmod(runtime.Path().c_str(), 0777), 0);
        GiveTo(state.Path(), user);
        GiveTo(runtime.Path(), user);
        const std::string line =
            "Runtime folder " + runtime.Path().string() + " refused: other users may change what it holds";
        const ProgramRun run = RunWithoutDisplay(
            kEngine, arguments, {"XDG_STATE_HOME=" + state.Path().string(), "XDG_RUNTIME_DIR=" + runtime.Path().string()},
            user);
        EXPECT_TRUE(run.ended);
        EXPECT_LE(CountOf(run.errors, line), 1u) << run.errors;
        const std::string log = ReadFile(EngineLog(state.Path()));
        EXPECT_EQ(CountOf(log, line), 1u) << log;
        EXPECT_NE(log.find("No display"), std::string::npos) << log;
    }
}

}  // namespace
