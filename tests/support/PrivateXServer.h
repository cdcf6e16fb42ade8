// A private virtual X server (Xvfb) for one test program, so tests that change
// the monitor layout or window properties do not disturb each other. Starts on
// construction, sets DISPLAY for the process, stops on destruction.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// Runs a program (searched in PATH) with the arguments and waits for it;
// answers its exit status, -1 when it could not be started.
inline int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (auto& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program and answers what it wrote to its standard output.
inline std::string RunProgramOutput(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (auto& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(fds[0]);
    return output;
}

class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                              "+extension", "GLX", "+render", "-noreset", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        m_Pid = fork();
        if (m_Pid == 0) {
            // The server goes with the test program, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (m_Pid < 0) {
            close(fds[0]);
            throw std::runtime_error("Xvfb could not be started");
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not report its display");
        m_Display = ":" + number;
        setenv("DISPLAY", m_Display.c_str(), 1);
    }
    ~PrivateXServer() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& Display() const { return m_Display; }

private:
    pid_t m_Pid = 0;
    std::string m_Display;
};

// A monitor for `xrandr --setmonitor`: name (a leading '*' makes it the
// primary), geometry "WxH+X+Y" and the output it takes ("none" for none).
struct FakeMonitor {
    std::string name;
    std::string geometry;
    std::string output = "none";
};

// A private X server for the whole test program, started before its first
// test. Register with ::testing::AddGlobalTestEnvironment.
class PrivateXServerEnvironment : public ::testing::Environment {
public:
    explicit PrivateXServerEnvironment(std::string screen = "1280x1024x24") : m_Screen(std::move(screen)) {}
    void SetUp() override { m_Server = std::make_unique<PrivateXServer>(m_Screen); }
    void TearDown() override { m_Server.reset(); }

private:
    std::string m_Screen;
    std::unique_ptr<PrivateXServer> m_Server;
};

// Replaces the monitors set up by the previous call with these.
inline void SetFakeMonitors(const std::vector<FakeMonitor>& monitors) {
    static std::vector<std::string> previous;
    for (const std::string& name : previous) RunProgram({"xrandr", "--delmonitor", name});
    previous.clear();
    for (const FakeMonitor& monitor : monitors) {
        // WxH+X+Y becomes W/0xH/0+X+Y (no physical size).
        const std::string& g = monitor.geometry;
        const auto x = g.find('x');
        const auto plus = g.find('+');
        const std::string geometry = g.substr(0, x) + "/0x" + g.substr(x + 1, plus - x - 1) + "/0" + g.substr(plus);
        if (RunProgram({"xrandr", "--setmonitor", monitor.name, geometry, monitor.output}) != 0)
            throw std::runtime_error("xrandr --setmonitor failed for " + monitor.name);
        previous.push_back(monitor.name[0] == '*' ? monitor.name.substr(1) : monitor.name);
    }
}

}  // namespace testing_support
