// Frames per second of the whole Earth scene in its start theme on a
// 1024x768 window, the wall time of each frame, and the processor time of
// the scene's per-frame update alone (thread CPU time around it). Run by hand
// on an X display with the folder of "Resources.dat" (scripts/benchmark-scene.sh,
// scripts/benchmark-engine.sh).
//   earth_scene_benchmark <resource folder> [seconds] [material mode 1-3, 0 as
//                         the scene starts] [fill] [screenshot.png]
// "fill" narrows the camera's view until the globe fills the frame.
#include "Engine/CustomSceneManager.h"
#include "Project/camera/EarthCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/Earth.h"
#include "Project/earth/EarthMap.h"

#include <OgreException.h>
#include <OgreRenderWindow.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The start-up fade-in and the first texture uploads are left out.
constexpr double kWarmUpSeconds = 3.0;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The scene with its per-frame update timed.
class TimedEarth : public CEarth {
public:
    bool frameStarted(const Ogre::FrameEvent& event) override {
        UpdateFrameClock(event);
        if (auto* sceneManager = dynamic_cast<CustomSceneManager*>(m_pSceneMgr); sceneManager && m_pMainViewport)
            sceneManager->SetCurrentViewport(m_pMainViewport);
        const double start = ThreadCpuSeconds();
        const bool result = UpdateFrame(event);
        if (m_bMeasuring) m_UpdateSeconds.push_back(ThreadCpuSeconds() - start);
        return result;
    }

    bool m_bMeasuring = false;
    std::vector<double> m_UpdateSeconds;
};

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of Resources.dat> [seconds]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const double seconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    const int mode = argc > 3 ? std::stoi(argv[3]) : 0;
    const bool fill = argc > 4 && std::string(argv[4]) == "fill";
    const std::string screenshot = argc > 5 ? argv[5] : "";

    RegisterWindowClass("Direct3D Window", Procedure);
    const HWND window =
        CreateWindowEx(0, "Direct3D Window", L"Earth scene benchmark", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, 0);

    auto earth = std::make_unique<TimedEarth>();
    earth->SetDataPath(folder);
    RenderWindowRecord record;
    record.hWnd = window;
    record.nWidth = kWidth;
    record.nHeight = kHeight;
    earth->m_WindowRecords.push_back(record);
    const BaseApplication::Options options{{"values.txt", "values.txt"},
                                           {"ShaderWaterEnabled", "True"},
                                           {"MapID", "Geographical"},
                                           {"Language", "en"}};
    try {
        earth->StartEngine(&options);
        earth->DisableNightLights();
        earth->SetTheme("Orbisle", earth->m_pEarthMap ? earth->m_pEarthMap->m_MapType : EarthMapType::None);
        if (mode >= 1 && mode <= 3) earth->SetMaterialMode(mode);
        if (fill && earth->m_pCameraManager && earth->m_pCameraManager->GetCurrentCamera()) {
            // The nearest zoom, and half the field of view: the flying view
            // keeps its distance, so only the narrower view brings the globe
            // over the whole frame.
            earth->m_pCameraManager->GetCurrentCamera()->SetScale(1.0f);
            earth->m_pCameraManager->GetCurrentCamera()->SetFOVFactor(0.5f);
        }
    } catch (const Ogre::Exception& error) {
        std::fprintf(stderr, "%s\n", error.getFullDescription().c_str());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto warmUpEnd = Clock::now() + std::chrono::duration<double>(kWarmUpSeconds);
    while (Clock::now() < warmUpEnd) earth->PumpAndRender(true);

    earth->m_bMeasuring = true;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    size_t frames = 0;
    std::vector<double> frameSeconds;
    auto frameStart = Clock::now();
    while (frameStart < end) {
        earth->PumpAndRender(true);
        ++frames;
        const auto frameEnd = Clock::now();
        frameSeconds.push_back(std::chrono::duration<double>(frameEnd - frameStart).count());
        frameStart = frameEnd;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!screenshot.empty()) earth->GetMainRenderWindow()->writeContentsToFile(screenshot);
    earth->m_bMeasuring = false;

    const std::vector<double>& times = earth->m_UpdateSeconds;
    if (times.empty()) {
        std::fprintf(stderr, "no frame was rendered\n");
        return 1;
    }
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    std::printf("frames %zu in %.2f s: %.2f frames per second\n", frames, elapsed, static_cast<double>(frames) / elapsed);
    const double frameMean =
        std::accumulate(frameSeconds.begin(), frameSeconds.end(), 0.0) / static_cast<double>(frameSeconds.size());
    std::printf("frame time (wall): mean %.2f ms, 95th percentile %.2f ms\n", frameMean * 1e3,
                Percentile(frameSeconds, 0.95) * 1e3);
    std::printf("UpdateFrame CPU time per frame: mean %.3f ms, median %.3f ms, 95th percentile %.3f ms\n",
                mean * 1e3, Percentile(times, 0.5) * 1e3, Percentile(times, 0.95) * 1e3);

    earth.reset();
    DestroyWindow(window);
    return 0;
}
