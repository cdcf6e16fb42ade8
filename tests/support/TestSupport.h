// Helpers shared by the test suites.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace testing_support {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Previous;
};

// An empty settings store for one test.
class ScopedRegistry {
public:
    ScopedRegistry() : m_Env("ORBISLE_REGISTRY_ROOT", m_Dir.Path().string()) {}
    const std::filesystem::path& Root() const { return m_Dir.Path(); }

private:
    TempDir m_Dir;
    ScopedEnv m_Env;
};

std::string ReadFile(const std::filesystem::path& path);
// How many times the part stands in the text, none of them overlapping.
std::size_t CountOf(const std::string& text, const std::string& part);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Another process holding an exclusive lock (flock) on the file, made when
// missing, as another program of the user holds the settings store's lock:
// from construction (which returns once it holds it) until Release or
// destruction.
class ForeignLock {
public:
    explicit ForeignLock(const std::filesystem::path& file);
    ~ForeignLock() { Release(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool Held() const { return m_Pid > 0; }
    void Release();

private:
    int m_Pid = -1;
};

// A small file system of its own (tmpfs of that many bytes) mounted on a new
// folder, for a disk that fills up; unmounted when the object goes. Mounting
// needs root: Mounted() is false elsewhere (the caller skips).
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_bMounted; }
    const std::filesystem::path& Path() const { return m_Folder.Path(); }
    // Fills what is left of it with one file.
    void Fill();

private:
    TempDir m_Folder;
    bool m_bMounted = false;
};

// Starts a program with the arguments (arguments[0] is the program: a bare
// name is looked up in PATH) and the options; its process id, or -1. A bare
// name must be listed in tests/support/TestPrograms.txt, and so must the
// program that `timeout` or `setpriv` runs; a program that is not listed, or
// not installed, fails the calling test with its name and is not started.
int StartProgram(const std::vector<std::string>& arguments, platform::ProcessOptions options = {});
// Runs a program as StartProgram does, in the folder when one is given, and
// waits for it: its exit code, or -1 when it could not be started or did not
// exit by itself.
int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {});
// How long a test waits for the engine to start and reach its first frames.
// A sanitized build on a loaded machine (a 2-core CI runner with other tests
// running) takes half a minute and more; a wait that passes never costs it.
inline constexpr std::chrono::seconds kEngineStartTimeout{180};
// The environment for the engine program started as a separate process: this
// process's, with its own state folder (so its own log) and data folder, and
// the leak checker off (the GL driver frees its exit-time allocations after
// it is unloaded, where they cannot be told from leaks; the engine's own
// objects are leak-checked by the in-process tests).
std::vector<std::string> EngineProcessEnvironment(const std::filesystem::path& stateDir,
                                                  const std::filesystem::path& dataDir);
// Runs a program as RunProgram does and answers what it wrote to its standard output.
std::string RunProgramOutput(const std::vector<std::string>& arguments);

// Waits up to the time-out for a shown window of the display whose title the
// pattern (a case-insensitive ECMAScript regular expression) finds, and
// answers its id in decimal; empty when none shows. Windows that close while
// the display is searched are passed over.
std::string FindVisibleWindow(const std::string& titlePattern,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));
// True while no shown window's title matches the pattern.
bool NoVisibleWindow(const std::string& titlePattern);

// Waits up to the time-out until the screen's rectangle has shown `count` new
// pictures: a program drawing there has drawn at least as many frames since
// the call. Gives up early when `stop` answers true. True when they came.
bool ScreenChanges(int count, int x, int y, int width, int height, std::chrono::steady_clock::duration timeout,
                   const std::function<bool()>& stop = {});

// Stops the process (SIGSTOP), but never while it holds the X server: GTK
// grabs it for a moment while it looks for a tray, and a stopped holder would
// freeze every other program on the display. False when the server stayed
// grabbed for the whole time-out.
bool StopOutsideServerGrab(int pid, std::chrono::seconds timeout = std::chrono::seconds(30));

// The user a test takes when a file's mode must hold: nobody when this
// process runs as root (whom modes do not stop), else this process's own.
bool RunsAsRoot();
inline constexpr unsigned kUnprivilegedId = 65534;  // nobody, nogroup
// Gives the file or folder to that user (a no-op unless root).
void GiveToUnprivilegedUser(const std::filesystem::path& path);
// Runs the work in a child process as that user and answers what the work
// answered (its failures, empty when none), or why the child failed.
std::string RunAsUnprivilegedUser(const std::function<std::string()>& work);
// The same as another user and group (root only; else as this process's own).
std::string RunAsUser(unsigned id, const std::function<std::string()>& work);

// How many times the file is replaced (a file renamed over it) while the
// action runs.
int CountReplacements(const std::filesystem::path& file, const std::function<void()>& action);

// Path of a file below tests/fixtures.
std::filesystem::path Fixture(const std::string& relative);

}  // namespace testing_support
