/*
 * Gives tests their scratch folders, environment changes, file locks, child processes, window and
 * screen checks, and file-replacement counts. Commands run through StartProgram, which first
 * checks each program against the list and the installed files; RunProgram and RunProgramOutput
 * add the waiting. Checks on the screen and on windows that may take time poll through WaitUntil.
 * Many set-up problems are recorded as failures of the running test and then reported by return
 * value, so callers still have to handle the failed result.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"

namespace testing_support {

// mkdtemp replaces the X's in the string itself, so the path is taken from it only after the call.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbisle-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

// Copies the old value before setenv, which may invalidate the pointer getenv returned. An unset
// variable leaves m_Previous empty, so the destructor removes it again instead of setting it to an
// empty text. Nested changes of one variable must end in reverse order.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_Name(name) {
    if (const char* previous = std::getenv(name)) m_Previous = previous;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_Previous)
        setenv(m_Name.c_str(), m_Previous->c_str(), 1);
    else
        unsetenv(m_Name.c_str());
}

// Forks a child that locks the file and then sends one byte, so once the constructor has set m_Pid
// the lock is held. LOCK_EX waits, so the constructor also blocks while somebody else holds the
// lock.
ForeignLock::ForeignLock(const std::filesystem::path& file) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // Made before the fork: allocating in the child could hang on a heap lock that another thread
    // held at that moment.
    const std::string name = file.string();
    const pid_t child = fork();
    if (child == 0) {
        // Only what is safe after fork in a process with threads.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) _exit(1);
        // The lock lives as long as the child's descriptor, so the child sleeps until Release
        // kills it.
        for (;;) pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t got = -1;
    if (child > 0)
        while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
    ::close(ready[0]);
    // A child that failed exits without writing. The parent has closed its own write end, so the
    // read then returns 0 instead of waiting forever.
    if (child < 0 || got != 1) {
        ADD_FAILURE() << "no process holds " << name;
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        return;
    }
    m_Pid = child;
}

// Waits for the child's end, not just the kill, because the lock goes only when the kernel closes
// the child's descriptor. Further calls do nothing, as the pid is reset.
void ForeignLock::Release() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    while (waitpid(m_Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
}

// Mounting needs privileges the test may lack; a failure does not throw but leaves m_bMounted
// false.
SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    m_bMounted = mount("tmpfs", m_Folder.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detaching works even while files on the disk are still open. It happens before the members
    // are destroyed, so the folder is no longer a mount point by then.
    if (m_bMounted) umount2(m_Folder.Path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill() {
    const int fd = ::open((Path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    // A short write still counts as progress; the loop ends when a whole request is refused, and
    // the next one fills what is left byte by byte.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes that fit, less than a block.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// A file that cannot be opened reads as empty text, just like an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the parent folders and replaces any earlier content. A failed write is not reported.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

namespace {

// Program name -> package, as tests/support/TestPrograms.txt lists them.
const std::map<std::string, std::string>& ListedPrograms() {
    // Read once, at the first check. If the list cannot be opened the map is empty, and every bare
    // program name then fails the check.
    static const std::map<std::string, std::string> programs = [] {
        std::map<std::string, std::string> listed;
        std::ifstream in(ORBISLE_TEST_PROGRAMS);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string program, package;
            // Lines need both fields, so blank ones drop out; when a program is listed twice the
            // later package wins.
            if (fields >> program >> package && program[0] != '#') listed[program] = package;
        }
        return listed;
    }();
    return programs;
}

// The file a bare program name runs, looked up in PATH; empty when none.
std::filesystem::path FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry, which a shell takes as the current folder, is skipped.
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // Folders usually have the execute bit too, so access alone would accept one.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return {};
}

// The programs a command line runs: the program itself and, behind
// `timeout` or `setpriv`, the one those run.
std::vector<std::string> ProgramsOf(const std::vector<std::string>& arguments) {
    // For timeout 5 xdotool getdisplaygeometry, the walk notes timeout, skips the duration and
    // notes xdotool. An ordinary program ends the walk, since all that follows is its own
    // arguments.
    std::vector<std::string> programs;
    std::size_t at = 0;
    while (at < arguments.size()) {
        const std::string& program = arguments[at];
        programs.push_back(program);
        std::size_t next = arguments.size();
        if (program == "timeout") {
            // Options, then the duration, then the program.
            next = at + 1;
            while (next < arguments.size() && arguments[next].rfind('-', 0) == 0) ++next;
            // Steps over the duration. Options must therefore carry their value in the same word,
            // or the value would be taken for the duration.
            ++next;
        } else if (program == "setpriv") {
            // Relies on the "--" before the inner program. Without it the index passes the end and
            // only setpriv itself is checked.
            next = at + 1;
            while (next < arguments.size() && arguments[next] != "--") ++next;
            ++next;
        }
        at = next;
    }
    return programs;
}

// Fails the calling test unless every program of the command line may run
// and is installed.
bool CheckPrograms(const std::vector<std::string>& arguments) {
    for (const std::string& program : ProgramsOf(arguments)) {
        // A name with a slash is a path: it must be executable but need not be listed.
        if (program.find('/') != std::string::npos) {
            if (access(program.c_str(), X_OK) != 0) {
                ADD_FAILURE() << "the program " << program << " does not exist";
                return false;
            }
            continue;
        }
        const auto listed = ListedPrograms().find(program);
        if (listed == ListedPrograms().end()) {
            ADD_FAILURE() << "the program " << program
                          << " is not listed in tests/support/TestPrograms.txt with the package that installs it";
            return false;
        }
        if (FindInPath(program).empty()) {
            ADD_FAILURE() << "the program " << program << " is not installed (package " << listed->second
                          << "): the test command installs it";
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns -1 without starting anything when the check fails. It does not wait for the program, so
// the caller must do that for the pid it gets.
int StartProgram(const std::vector<std::string>& arguments, platform::ProcessOptions options) {
    if (arguments.empty() || !CheckPrograms(arguments)) return -1;
    options.searchPath = true;
    return platform::StartProcess(arguments[0], {arguments.begin() + 1, arguments.end()}, options);
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty,
// because the search moves on by its length.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Compares each sample with the one before it, not with the first. Several changes between two
// samples, 50 ms apart, count as one, and a change undone between them is missed. The stop
// callback ends the wait early, but the result still depends on the count alone.
bool ScreenChanges(int count, int x, int y, int width, int height, std::chrono::steady_clock::duration timeout,
                   const std::function<bool()>& stop) {
    std::vector<std::uint8_t> last = platform::ReadScreenImage(x, y, width, height);
    int changes = 0;
    WaitUntil(
        [&] {
            std::vector<std::uint8_t> next = platform::ReadScreenImage(x, y, width, height);
            if (next != last) ++changes;
            last = std::move(next);
            return changes >= count || (stop && stop());
        },
        timeout, std::chrono::milliseconds(50));
    return changes >= count;
}

// While one client grabs the X server, requests from others wait, so a process frozen during a
// grab would block the whole display. After each SIGSTOP a harmless query tests this; if it gets
// no answer within 5 seconds the process is resumed and stopped again later. On success the
// process stays stopped, and the caller has to send SIGCONT.
bool StopOutsideServerGrab(int pid, std::chrono::seconds timeout) {
    return WaitUntil(
        [&] {
            if (kill(pid, SIGSTOP) != 0) return false;
            if (RunProgram({"timeout", "5", "xdotool", "getdisplaygeometry"}) == 0) return true;
            kill(pid, SIGCONT);
            return false;
        },
        timeout, std::chrono::milliseconds(100));
}

// Returns -1 when the program could not be started.
int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    platform::ProcessOptions options;
    options.workingDir = folder;
    const int pid = StartProgram(arguments, options);
    return pid > 0 ? platform::ExitCodeOf(platform::WaitForProcess(pid)) : -1;
}

// Collects standard output only and drops the exit code, so a program that failed can look like
// one that printed nothing.
std::string RunProgramOutput(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    platform::ProcessOptions options;
    options.standardOutput = fds[1];
    const int pid = StartProgram(arguments, options);
    // As long as this process held the write end open, the read loop would never see the end of
    // the output.
    close(fds[1]);
    std::string output;
    if (pid > 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
        // Waits only after the pipe is drained; a child with more output than the pipe holds would
        // otherwise block forever.
        platform::WaitForProcess(pid);
    }
    close(fds[0]);
    return output;
}

namespace {

// The first shown window whose title the pattern finds; 0 when none.
platform::HWND VisibleWindow(const std::regex& pattern) {
    for (const platform::DesktopWindow& each : platform::ListDesktopWindows()) {
        const std::optional<std::string> title = platform::WindowTitle(each.window);
        if (title && std::regex_search(*title, pattern) && platform::IsWindowViewable(each.window)) return each.window;
    }
    return 0;
}

}  // namespace

// The pattern ignores case and may match anywhere in the title. The answer is the window's id in
// decimal, or empty text after the timeout.
std::string FindVisibleWindow(const std::string& titlePattern, std::chrono::milliseconds timeout) {
    const std::regex pattern(titlePattern, std::regex::ECMAScript | std::regex::icase);
    platform::HWND window = 0;
    WaitUntil([&] { return (window = VisibleWindow(pattern)) != 0; }, timeout, std::chrono::milliseconds(100));
    return window ? std::to_string(window) : std::string();
}

// Looks once without waiting, so a window still about to open goes unnoticed.
bool NoVisibleWindow(const std::string& titlePattern) {
    return VisibleWindow(std::regex(titlePattern, std::regex::ECMAScript | std::regex::icase)) == 0;
}

std::filesystem::path Fixture(const std::string& relative) {
    return std::filesystem::path(ORBISLE_FIXTURES_DIR) / relative;
}

std::vector<std::string> EngineProcessEnvironment(const std::filesystem::path& stateDir,
                                                  const std::filesystem::path& dataDir) {
    std::vector<std::string> environment;
    std::string asanOptions;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            // Earlier options go in front, because the last setting of an option wins:
            // "abort_on_error=1" becomes "abort_on_error=1:detect_leaks=0".
            asanOptions = text.substr(13) + ":";
            continue;
        }
        // The old entries are dropped, not just followed by new ones, as a name that appears twice
        // has no certain value.
        if (text.rfind("XDG_STATE_HOME=", 0) == 0 || text.rfind("ORBISLE_DATA_DIR=", 0) == 0) continue;
        environment.push_back(text);
    }
    environment.push_back("ASAN_OPTIONS=" + asanOptions + "detect_leaks=0");
    environment.push_back("XDG_STATE_HOME=" + stateDir.string());
    environment.push_back("ORBISLE_DATA_DIR=" + dataDir.string());
    return environment;
}

bool RunsAsRoot() { return ::geteuid() == 0; }

// Without root this does nothing, matching RunAsUser, which then stays the current user.
void GiveToUnprivilegedUser(const std::filesystem::path& path) {
    if (RunsAsRoot() && ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
        ADD_FAILURE() << "chown " << path;
}

std::string RunAsUnprivilegedUser(const std::function<std::string()>& work) {
    return RunAsUser(kUnprivilegedId, work);
}

// Runs the work in a forked child and brings back its text through a pipe. Anything else the work
// changes in memory is lost with the child. Without root the id is ignored and the work runs as
// the current user.
std::string RunAsUser(unsigned id, const std::function<std::string()>& work) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string answer;
        // Groups go first and the user id last: once setuid has given up root, the other two calls
        // would be refused.
        if (RunsAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0))
            answer = "could not become the unprivileged user";
        else
            answer = work();
        std::size_t done = 0;
        // A pipe may take only part of a long answer at a time.
        while (done < answer.size()) {
            const ssize_t wrote = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::_exit(0);  // neither the parent's exit handlers nor its leak check
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child's normal way out is _exit(0), so a signal or another code means the work was cut
    // short, and the answer says so.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += "\nthe child did not end by itself";
    return answer;
}

// Watches the folder, since a watch on the file would follow the old inode and miss its successor.
// Returns -1 when the count cannot be trusted.
int CountReplacements(const std::filesystem::path& file, const std::function<void()>& action) {
    // The kernel merges an event into the one before it when the two are
    // alike and the first is unread: renames over the same name in a row
    // would read as one. Each replacement here comes as a new file's
    // creation, its move away from its temporary name and its move onto the
    // file: events of the creation and the first move part any two moves
    // onto the file, so none merge. A queue that overflowed counts nothing.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "cannot watch " << file.parent_path();
        if (watch >= 0) ::close(watch);
        // Runs even without a watch, so the rest of the test still finds the action's effects.
        action();
        return -1;
    }
    // Events queue up in the kernel while the action runs and are read afterwards. The descriptor
    // does not block, so the loop ends once the queue is empty; a replacement made later is not
    // counted.
    action();
    int replaced = 0;
    bool overflowed = false;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_Q_OVERFLOW) overflowed = true;
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && file.filename() == event->name) ++replaced;
            // Records vary in length: each header is followed by len bytes of padded name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    if (overflowed) {
        ADD_FAILURE() << "the event queue of " << file.parent_path() << " overflowed";
        return -1;
    }
    return replaced;
}

}  // namespace testing_support
