// Starts the engine program on the current X display several times and
// reports, for each start and as the median: the time from the start to the
// first frame the program draws (the splash's logo is gone), to the first
// frame that shows the globe (the scene past its fade from black: at least a
// fifth of the screen above black, which the globe, lit or in the night with
// its lights, and its halo fill from the start view), and its resident memory
// a while later. A first start, which fills the caches (the GL driver's
// compiled shaders among them), is reported on its own line and left out of
// the medians. Run by hand (scripts/benchmark-engine.sh), not a test.
//   engine_run_benchmark <engine program> <screen width> <screen height> [starts] [memory after seconds]
// The program runs with settings, log and caches in a folder of its own, kept
// across the starts (so the first start writes the caches the others read).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pixel above black: its brightest channel at least this.
constexpr int kLit = 16;
constexpr double kGlobeShare = 0.2;

struct Start {
    double firstFrame = -1;  // seconds; -1 when not seen
    double globe = -1;
    long residentKb = -1;
};

long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double LitShare(const std::vector<std::uint8_t>& rgb) {
    size_t lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) >= kLit) ++lit;
    return rgb.empty() ? 0.0 : static_cast<double>(lit) / static_cast<double>(rgb.size() / 3);
}

double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

Start RunOnce(const fs::path& engine, int width, int height, double memorySeconds, const fs::path& home) {
    // Its own runtime folder too: the single-instance lock of another engine
    // program on this machine must not meet these starts.
    std::vector<std::string> environment;
    const char* const kOwn[] = {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "ORBISLE_REGISTRY_ROOT",
                                "XDG_RUNTIME_DIR"};
    for (const char* name : kOwn) {
        fs::create_directories(home / name);
        fs::permissions(home / name, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back(std::string(name) + "=" + (home / name).string());
    }
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::none_of(std::begin(kOwn), std::end(kOwn), [&](const char* own) { return name == own; }))
            environment.push_back(text);
    }
    platform::ProcessOptions options;
    options.environment = environment;
    const int devNull = ::open("/dev/null", O_WRONLY);
    options.standardOutput = devNull;
    options.standardError = devNull;

    // The splash's logo stands around the window's centre, 2/5 down.
    const int logoWidth = width / 4, logoHeight = height / 10;
    const int logoX = (width - logoWidth) / 2, logoY = height * 2 / 5 - logoHeight / 2;

    Start result;
    const auto begin = Clock::now();
    const int pid = platform::StartProcess(engine, {}, options);
    ::close(devNull);
    if (pid < 0) {
        std::perror("cannot start the engine program");
        return result;
    }
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
    std::vector<std::uint8_t> splash;
    while (seconds() < 60 && result.globe < 0) {
        if (platform::WaitForProcess(pid, false)) {
            std::fprintf(stderr, "the engine program ended early\n");
            return result;
        }
        const std::vector<std::uint8_t> logo = platform::ReadScreenImage(logoX, logoY, logoWidth, logoHeight);
        const double now = seconds();
        if (splash.empty()) {
            if (LitShare(logo) > 0.05) splash = logo;  // the splash's logo is up
        } else if (result.firstFrame < 0 && MeanDifference(logo, splash) > 8.0) {
            result.firstFrame = now;
        }
        if (result.firstFrame >= 0 && LitShare(platform::ReadScreenImage(0, 0, width, height)) >= kGlobeShare)
            result.globe = now;
        std::this_thread::sleep_for(5ms);
    }
    while (seconds() < memorySeconds) std::this_thread::sleep_for(100ms);
    result.residentKb = ResidentKb(pid);

    ::kill(pid, SIGTERM);
    if (!platform::WaitForProcess(pid, 10000ms, platform::SystemClock(), [](unsigned ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        })) {
        ::kill(pid, SIGKILL);
        platform::WaitForProcess(pid);
    }
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <engine program> <screen width> <screen height> [starts] [memory after seconds]\n",
                     argv[0]);
        return 2;
    }
    const fs::path engine = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int starts = argc > 4 ? std::atoi(argv[4]) : 5;
    const double memorySeconds = argc > 5 ? std::atof(argv[5]) : 20.0;

    char pattern[] = "/tmp/engine-run-benchmark-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = pattern;
    std::vector<double> firstFrames, globes, memory;
    std::printf("%-6s %18s %18s %18s\n", "start", "first frame (s)", "globe frame (s)", "resident (MB)");
    const Start cold = RunOnce(engine, width, height, 0.0, home);
    std::printf("%-6s %18.3f %18.3f %18s\n", "cold", cold.firstFrame, cold.globe, "-");
    std::fflush(stdout);
    for (int i = 1; i <= starts; ++i) {
        const Start start = RunOnce(engine, width, height, memorySeconds, home);
        std::printf("%-6d %18.3f %18.3f %18.1f\n", i, start.firstFrame, start.globe,
                    static_cast<double>(start.residentKb) / 1024.0);
        std::fflush(stdout);
        if (start.firstFrame >= 0) firstFrames.push_back(start.firstFrame);
        if (start.globe >= 0) globes.push_back(start.globe);
        if (start.residentKb >= 0) memory.push_back(static_cast<double>(start.residentKb) / 1024.0);
    }
    std::printf("%-6s %18.3f %18.3f %18.1f\n", "median", Median(firstFrames), Median(globes), Median(memory));
    std::error_code error;
    fs::remove_all(home, error);
    return globes.size() == static_cast<size_t>(starts) ? 0 : 1;
}
