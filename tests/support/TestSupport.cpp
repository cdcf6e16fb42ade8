#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Process.h"

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbisle-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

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

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    platform::ProcessOptions options;
    options.searchPath = true;
    options.workingDir = folder;
    const int pid = platform::StartProcess(arguments.at(0), {arguments.begin() + 1, arguments.end()}, options);
    return pid > 0 ? platform::ExitCodeOf(platform::WaitForProcess(pid)) : -1;
}

std::string RunProgramOutput(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    platform::ProcessOptions options;
    options.searchPath = true;
    options.standardOutput = fds[1];
    const int pid = platform::StartProcess(arguments.at(0), {arguments.begin() + 1, arguments.end()}, options);
    close(fds[1]);
    std::string output;
    if (pid > 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
        platform::WaitForProcess(pid);
    }
    close(fds[0]);
    return output;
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
            asanOptions = text.substr(13) + ":";
            continue;
        }
        if (text.rfind("XDG_STATE_HOME=", 0) == 0 || text.rfind("ORBISLE_DATA_DIR=", 0) == 0) continue;
        environment.push_back(text);
    }
    environment.push_back("ASAN_OPTIONS=" + asanOptions + "detect_leaks=0");
    environment.push_back("XDG_STATE_HOME=" + stateDir.string());
    environment.push_back("ORBISLE_DATA_DIR=" + dataDir.string());
    return environment;
}

}  // namespace testing_support
