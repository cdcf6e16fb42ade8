// Start-up to first frame and frames per second of the empty scene on a
// 1280x720 window. Needs an X display (scripts/benchmark-engine.sh runs it on
// a virtual one).
#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgreSceneManager.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "Engine/BaseApplication.h"

using namespace platform;

namespace {

class EmptyScene : public BaseApplication {
protected:
    // Loads the tuning values and makes a camera but adds no objects, so the measured times are
    // the engine's own cost.
    void BuildScene() override {
        GetMainTuning().LoadFromFile("values.txt");
        m_pMainCamera = m_pSceneMgr->createCamera("MainCamera");
    }
};

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeWindow() {
    RegisterWindowClass("Direct3D Window", Procedure);
    return CreateWindowEx(0, "Direct3D Window", L"benchmark", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720, 0);
}

// Fills in the window record but does not start the engine. The callers do that, so each decides
// whether the start falls inside its measured time.
std::unique_ptr<EmptyScene> MakeApp(HWND window) {
    auto app = std::make_unique<EmptyScene>();
    app->SetDataPath(ORBISLE_ENGINE_DATA_DIR);
    RenderWindowRecord record;
    record.hWnd = window;
    record.nWidth = 1280;
    record.nHeight = 720;
    app->m_WindowRecords.push_back(record);
    return app;
}

void StartupToFirstFrame(benchmark::State& state) {
    const HWND window = MakeWindow();
    for (auto _ : state) {
        // The clock covers making the application, starting it and drawing one frame. The window
        // is made once outside the loop and is not counted.
        const auto start = std::chrono::steady_clock::now();
        auto app = MakeApp(window);
        app->StartEngine();
        app->PumpAndRender(true);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        // The application is destroyed before the next round makes another on the same window, and
        // after the end time was taken, so tearing down costs nothing in the result.
        app.reset();
        state.ResumeTiming();
    }
    DestroyWindow(window);
}
// Manual time makes the library use the value given to SetIterationTime.
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void EmptySceneFrame(benchmark::State& state) {
    const HWND window = MakeWindow();
    auto app = MakeApp(window);
    app->StartEngine();
    for (auto _ : state) app->PumpAndRender(true);
    // A rate counter is divided by the elapsed time: 600 frames in 3 seconds show as 200.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The application must go before the window it draws into.
    app.reset();
    DestroyWindow(window);
}
BENCHMARK(EmptySceneFrame)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The engine's log goes to a file beside the run, not to the console.
    Ogre::LogManager log;
    log.createLog("engine-benchmark.log", true, false, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
