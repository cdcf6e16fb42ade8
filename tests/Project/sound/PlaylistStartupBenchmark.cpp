// The music's share of start-up with a playlist of 1, 100 and 1,000 files,
// without the optional library: from the first track added to the end of the
// first frame's music step, and the most threads and open files of the
// process during that and the next 2 s of frames. "OnDemand" is the player
// as it is (a file opened when its track is about to play); "Eager" opens
// every file's media graph while the tracks are added, for comparison.
//   sound_playlist_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Engine/FrameClock.h"
#include "Project/sound/MusicPlayer.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

std::size_t Entries(const char* folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
}

struct Peak {
    std::size_t threads = 0, files = 0;
    void Sample() {
        threads = std::max(threads, Entries("/proc/self/task"));
        files = std::max(files, Entries("/proc/self/fd"));
    }
};

// The playlist's files: copies of one 3 s WAV file.
const std::vector<std::wstring>& Files(std::size_t count) {
    static testing_support::TempDir folder;
    static std::vector<std::wstring> files;
    if (files.size() < count) {
        const auto first = folder.Path() / "song0.wav";
        if (files.empty()) sound_test::WriteWavSine(first, 3.0);
        for (std::size_t i = files.size(); i < count; ++i) {
            const auto path = folder.Path() / ("song" + std::to_string(i) + ".wav");
            if (i > 0) std::filesystem::copy_file(first, path, std::filesystem::copy_options::overwrite_existing);
            files.push_back(path.wstring());
        }
    }
    static std::vector<std::wstring> slice;
    slice.assign(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
    return slice;
}

void Run(benchmark::State& state, bool eager) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::wstring>& files = Files(count);
    DirectShowObject::SetDefaultGraphFactory(
        [](HRESULT& hr) { return platform::CreatePlaybinGraph({"fakesink sync=true", "fakesink"}, hr); });
    std::uint32_t milliseconds = 0;
    CreateFrameClock([&milliseconds] { return milliseconds; });
    Peak peak;
    for (auto _ : state) {
        peak = Peak{};
        peak.Sample();
        const auto start = std::chrono::steady_clock::now();
        CMusicPlayer player;
        std::vector<std::unique_ptr<DirectShowObject>> opened;
        for (const std::wstring& file : files) {
            if (eager) {
                // What adding a track used to do: the file's graph made and made ready.
                auto object = std::make_unique<DirectShowObject>();
                if (object->Init() && object->RenderFile(file)) opened.push_back(std::move(object));
                peak.Sample();
            }
            player.AddTrackFromFile(file, 2);
        }
        player.SetVolume(0);
        player.Play(false, false);
        const auto firstFrame = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(firstFrame - start).count());
        // 2 s of frames at 60 a second.
        for (int frame = 0; frame < 120; ++frame) {
            milliseconds += 16;
            GetFrameClock()->Step();
            player.Update();
            peak.Sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        state.counters["playing"] = player.GetPlayingIndex() >= 0 && player.GetTrack(0).IsPlaying() ? 1 : 0;
        state.PauseTiming();
        opened.clear();
        state.ResumeTiming();
    }
    state.counters["peak_threads"] = static_cast<double>(peak.threads);
    state.counters["peak_open_files"] = static_cast<double>(peak.files);
    DestroyFrameClock();
    DirectShowObject::SetDefaultGraphFactory({});
}

void OnDemand(benchmark::State& state) { Run(state, false); }
void Eager(benchmark::State& state) { Run(state, true); }

BENCHMARK(OnDemand)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Eager)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
