// A private virtual X server (Xvfb) for one test program, so tests that change
// the monitor layout or window properties do not disturb each other. Starts on
// construction, sets DISPLAY for the process, stops on destruction.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // The server writes its display number to the pipe's write end, which
        // it inherits (the server's own copy is not close-on-exec).
        const int reportFd = fcntl(fds[1], F_DUPFD, 3);
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        platform::ProcessOptions options;
        options.standardOutput = null;
        options.standardError = null;
        // setpriv makes the server go with the test program, however that ends.
        m_Pid = StartProgram({"setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", std::to_string(reportFd),
                              "-screen", "0", screen, "+extension", "GLX", "+render", "-noreset", "-nolisten", "tcp"},
                             options);
        close(reportFd);
        if (null >= 0) close(null);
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
    ~PrivateXServer() { Stop(); }
    // Ends the server now (its clients see it go).
    void Stop() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            platform::WaitForProcess(m_Pid);
        }
        m_Pid = 0;
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& Display() const { return m_Display; }

private:
    int m_Pid = 0;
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
// test. Register with ::testing::AddGlobalTestEnvironment. The server is not
// ended after the last test: the program's own connection lives until the
// program ends, and a server that went first would take its display away
// under it. The server ends with the program (its death signal).
class PrivateXServerEnvironment : public ::testing::Environment {
public:
    explicit PrivateXServerEnvironment(std::string screen = "1280x1024x24") : m_Screen(std::move(screen)) {}
    void SetUp() override { m_Server = std::make_unique<PrivateXServer>(m_Screen); }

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
