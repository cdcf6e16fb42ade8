// Frames per second of the whole Earth scene in its start theme on a
// 1024x768 window, the wall time of each frame, and the processor time of
// the scene's per-frame update alone (thread CPU time around it). Run by hand
// on an X display with the folder of "Resources.dat" (scripts/benchmark-scene.sh,
// scripts/benchmark-engine.sh).
//   earth_scene_benchmark <resource folder> [seconds] [material mode 1-3, 0 as
//                         the scene starts] [fill|view] [screenshot.png]
// "fill" narrows the camera's view until the globe fills the frame; "view"
// keeps the flying view as the program shows it. The environment chooses:
//   ORBISLE_BENCH_SIZE=WxH     the window's size (1024x768)
//   ORBISLE_BENCH_WINDOWS=n    n windows of that size side by side (1), as
//                              the wallpaper makes one per monitor
//   ORBISLE_BENCH_LAYERS=1     after the whole scene, the layers taken away
//                              one by one, each measured as long: the cost of
//                              a layer is the frame time it takes away
//   ORBISLE_BENCH_TOGGLE=clouds or queues:41,48
//                              instead, the cost of the cloud layer or of
//                              those render queue groups: drawn and hidden by
//                              turns for the seconds given, a few frames each
//                              turn, and the processor time of the frames
//                              compared; both halves see the same load, so
//                              the figure holds on a busy machine
// It also reports the number of places and how long their load takes (the
// rows of the objects database read, the twelve groups filled, their keys,
// captions and neighbours made), measured again on groups of its own.
#include "Engine/CustomSceneManager.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/camera/EarthCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/Earth.h"
#include "Project/earth/EarthMap.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/EarthText.h"
#include "tests/support/EarthTestAccess.h"
#include "platform/Random.h"

#include <OgreException.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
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

// The processor time of every thread of the process: on a busy machine the
// renderer's threads wait for cores, so the wall time of a frame says little,
// while the work they do stays the same.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The scene with its per-frame update timed.
class TimedEarth : public CEarth {
public:
    // ORBISLE_BENCH_SEED=n starts the random numbers (the flying view among
    // them) at n rather than at the clock's time, so that runs and builds
    // can be compared over the same views.
    TimedEarth() {
        if (const char* seed = std::getenv("ORBISLE_BENCH_SEED"))
            platform::SeedRandom15(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)));
    }

    bool frameStarted(const Ogre::FrameEvent& event) override {
        UpdateFrameClock(event);
        if (auto* sceneManager = dynamic_cast<CustomSceneManager*>(m_pSceneMgr); sceneManager && m_pMainViewport)
            sceneManager->SetCurrentViewport(m_pMainViewport);
        const double start = ThreadCpuSeconds();
        const bool result = UpdateFrame(event);
        if (m_bMeasuring) m_UpdateSeconds.push_back(ThreadCpuSeconds() - start);
        return result;
    }

    Ogre::SceneManager* SceneManager() const { return m_pSceneMgr; }
    bool m_bMeasuring = false;
    std::vector<double> m_UpdateSeconds;
};

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// The places' load as the scene makes it, on twelve groups of its own.
double MeasurePlacesLoad(TimedEarth& earth, std::size_t& places) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto groups = std::make_unique<std::array<CEarthObjectsGroup, CEarth::kObjectGroupCount>>();
    CObjectsDB& db = CObjectsDB::getSingleton();
    const std::unordered_map<int, int> weatherIds = db.GetWeatherIDs();
    int marks = 0;
    const auto add = [&](const std::string& type, int group, bool flag = false) {
        for (EarthObject& object : db.GetEarthObjects(type, flag)) {
            if (type == "CITY")
                group = object.m_nCustomProperty == 2 ? 10 : object.m_nCustomProperty == 1 ? 9 : 0;
            if (type == "CITY" || type == "ANTARCTICSTATION") marks += weatherIds.count(object.m_nObjectID) ? 1 : 0;
            (*groups)[static_cast<std::size_t>(group)].AddObject(std::move(object));
        }
    };
    add("CITY", 0);
    add("ARCHIPELAGO", 3);
    add("ISLAND", 2);
    add("CAPE", 4);
    add("PENINSULA", 5);
    add("LAKE", 8);
    add("SEA", 8);
    add("OCEAN", 8);
    add("POLE", 7);
    add("GRIDOBJECT", 7);
    add("OCEANOBJECT", 6);
    add("COUNTRY", 11, true);
    add("STATE", 11);
    add("ANTARCTICSTATION", 1);
    add("WATERFALL", 6);
    const auto read = Clock::now();
    places = 0;
    double keys = 0.0, captions = 0.0;
    for (std::size_t i = 0; i < groups->size(); ++i) {
        CEarthObjectsGroup& group = (*groups)[i];
        places += group.GetObjects().size();
        group.m_pFont = Inside(earth).ObjectGroups()[i].m_pFont;
        const auto keysStart = Clock::now();
        group.Init(CEarth::GetObjectGroupName(static_cast<int>(i)), &earth.GetMainTuning());
        const auto captionsStart = Clock::now();
        group.CreateCaptions(i == 1 ? "EarthTextAS" : "EarthText");
        keys += std::chrono::duration<double>(captionsStart - keysStart).count();
        captions += std::chrono::duration<double>(Clock::now() - captionsStart).count();
        group.CollectNeighbours(group);
    }
    constexpr std::array<int, 12> order = {1, 8, 0, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    for (std::size_t p = 0; p < order.size(); ++p)
        for (std::size_t q = p; q < order.size(); ++q) (*groups)[order[p]].CollectNeighbours((*groups)[order[q]]);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double reading = std::chrono::duration<double>(read - start).count();
    std::printf("places load: database %.3f s, keys %.3f s, captions %.3f s, neighbours %.3f s (%d weather ids)\n",
                reading, keys, captions, seconds - reading - keys - captions, marks);
    groups.reset();
    return seconds;
}

// What something costs a frame, drawn and hidden by turns for the seconds
// given, a few frames a turn; the first frame after a switch is left out of
// the sums. show(drawn) runs before every frame, since the scene may switch
// the same thing itself. Index 0: drawn, 1: hidden.
struct TurnsCost {
    double processor[2] = {0.0, 0.0}, wall[2] = {0.0, 0.0};
    int frames[2] = {0, 0};
    bool Measured() const { return frames[0] > 0 && frames[1] > 0; }
    // Milliseconds a frame, drawn or hidden.
    double ProcessorMs(int hidden) const { return processor[hidden] / frames[hidden] * 1e3; }
    double WallMs(int hidden) const { return wall[hidden] / frames[hidden] * 1e3; }
};

TurnsCost MeasureByTurns(TimedEarth& earth, double seconds, const std::function<void(bool drawn)>& show) {
    using Clock = std::chrono::steady_clock;
    TurnsCost cost;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int turn = 0; Clock::now() < end; ++turn) {
        const int hidden = turn % 2;
        show(hidden == 0);
        earth.PumpAndRender(true);
        for (int frame = 0; frame < 3; ++frame) {
            show(hidden == 0);
            const double start = ProcessCpuSeconds();
            const auto wallStart = Clock::now();
            earth.PumpAndRender(true);
            cost.processor[hidden] += ProcessCpuSeconds() - start;
            cost.wall[hidden] += std::chrono::duration<double>(Clock::now() - wallStart).count();
            ++cost.frames[hidden];
        }
    }
    return cost;
}

// The render queue groups of a list such as "41,48".
std::vector<Ogre::uint8> QueueList(const std::string& list) {
    std::vector<Ogre::uint8> queues;
    for (std::size_t pos = 0; pos < list.size();) {
        const std::size_t next = std::min(list.find(',', pos), list.size());
        queues.push_back(static_cast<Ogre::uint8>(std::stoi(list.substr(pos, next - pos))));
        pos = next + 1;
    }
    return queues;
}

// Leaves the render queue groups out of the frames to come (none: all drawn).
void ExcludeQueues(Ogre::SceneManager& sceneManager, const std::vector<Ogre::uint8>& queues) {
    sceneManager.clearSpecialCaseRenderQueues();
    sceneManager.setSpecialCaseRenderQueueMode(Ogre::SceneManager::SCRQM_EXCLUDE);
    for (const Ogre::uint8 queue : queues) sceneManager.addSpecialCaseRenderQueue(queue);
}

// The render queue groups that hold something shown, each with the names of
// a few of the objects in it.
std::map<Ogre::uint8, std::string> ShownQueues(Ogre::SceneManager& sceneManager) {
    std::map<Ogre::uint8, std::string> queues;
    const auto add = [&](Ogre::uint8 queue, const std::string& name) {
        std::string& names = queues[queue];
        if (names.size() < 60) names += (names.empty() ? "" : ", ") + name;
    };
    std::vector<Ogre::SceneNode*> nodes{sceneManager.getRootSceneNode()};
    while (!nodes.empty()) {
        Ogre::SceneNode* node = nodes.back();
        nodes.pop_back();
        for (Ogre::MovableObject* object : node->getAttachedObjects())
            if (object->isVisible()) add(object->getRenderQueueGroup(), object->getName());
        for (Ogre::Node* child : node->getChildren())
            if (auto* sceneNode = dynamic_cast<Ogre::SceneNode*>(child)) nodes.push_back(sceneNode);
    }
    return queues;
}

// Each shown render queue group drawn and hidden by turns for the seconds
// given: the processor and wall time it costs a frame.
bool ToggleEachQueue(TimedEarth& earth, double seconds) {
    Ogre::SceneManager& sceneManager = *earth.SceneManager();
    for (const auto& [queue, names] : ShownQueues(sceneManager)) {
        const Ogre::uint8 group = queue;
        const TurnsCost cost = MeasureByTurns(earth, seconds, [&](bool drawn) {
            ExcludeQueues(sceneManager, drawn ? std::vector<Ogre::uint8>{} : std::vector<Ogre::uint8>{group});
        });
        ExcludeQueues(sceneManager, {});
        if (!cost.Measured()) return false;
        std::printf("queue %3d: costs %6.2f ms processor time, %6.2f ms wall time a frame (%s)\n", queue,
                    cost.ProcessorMs(0) - cost.ProcessorMs(1), cost.WallMs(0) - cost.WallMs(1), names.c_str());
    }
    return true;
}

// Each named movable object (of any type) shown and hidden by turns for the
// seconds given: the processor and wall time it costs a frame.
bool ToggleObjects(TimedEarth& earth, const std::string& names, double seconds) {
    Ogre::SceneManager* sceneManager = earth.SceneManager();
    for (std::size_t pos = 0; pos < names.size();) {
        const std::size_t next = std::min(names.find(',', pos), names.size());
        const std::string name = names.substr(pos, next - pos);
        pos = next + 1;
        Ogre::MovableObject* object = nullptr;
        for (const char* type : {"Entity", "BillboardSet", "ManualObject"})
            if (!object && sceneManager->hasMovableObject(name, type)) object = sceneManager->getMovableObject(name, type);
        if (!object) {
            std::printf("object %s: not found\n", name.c_str());
            continue;
        }
        const bool shown = object->getVisible();
        const TurnsCost cost = MeasureByTurns(earth, seconds, [&](bool drawn) { object->setVisible(drawn && shown); });
        object->setVisible(shown);
        if (!cost.Measured()) return false;
        std::printf("object %s: costs %6.2f ms processor time, %6.2f ms wall time a frame\n", name.c_str(),
                    cost.ProcessorMs(0) - cost.ProcessorMs(1), cost.WallMs(0) - cost.WallMs(1));
    }
    return true;
}

struct Measurement {
    double framesPerSecond = 0.0, frameMean = 0.0, frame95 = 0.0, updateMean = 0.0, updateMedian = 0.0,
           update95 = 0.0, processorPerFrame = 0.0;
};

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
    int width = kWidth, height = kHeight, windows = 1;
    if (const char* size = std::getenv("ORBISLE_BENCH_SIZE")) std::sscanf(size, "%dx%d", &width, &height);
    if (const char* count = std::getenv("ORBISLE_BENCH_WINDOWS")) windows = std::max(1, std::atoi(count));
    const bool layers = std::getenv("ORBISLE_BENCH_LAYERS") && std::string(std::getenv("ORBISLE_BENCH_LAYERS")) == "1";

    RegisterWindowClass("Direct3D Window", Procedure);
    std::vector<HWND> windowHandles;
    auto earth = std::make_unique<TimedEarth>();
    earth->SetDataPath(folder);
    for (int i = 0; i < windows; ++i) {
        const HWND window = CreateWindowEx(0, "Direct3D Window", L"Earth scene benchmark", WS_POPUP | WS_VISIBLE,
                                           i * width, 0, width, height, 0);
        windowHandles.push_back(window);
        RenderWindowRecord record;
        record.hWnd = window;
        record.nWidth = width;
        record.nHeight = height;
        earth->m_WindowRecords.push_back(record);
    }
    const BaseApplication::Options options{{"values.txt", "values.txt"},
                                           {"ShaderWaterEnabled", "True"},
                                           {"MapID", "Geographical"},
                                           {"Language", "en"}};
    try {
        earth->StartEngine(&options);
        earth->DisableNightLights();
        earth->SetTheme("Orbisle", Inside(*earth).EarthMap() ? Inside(*earth).EarthMap()->m_MapType : EarthMapType::None);
        if (!fill) {
            // Every layer on, as the program's default settings have it.
            earth->SetClouds(true, false);
            earth->SetAnimatedWater(true);
            earth->SetCurrents(true);
            earth->SetEarthGrid(true, false);
            earth->SetGeoNames(true);
            earth->SetLensFlares(true);
        }
        if (mode >= 1 && mode <= 3) earth->SetMaterialMode(mode);
        if (fill && Inside(*earth).CameraManager() && Inside(*earth).CameraManager()->GetCurrentCamera()) {
            // The nearest zoom, and half the field of view: the flying view
            // keeps its distance, so only the narrower view brings the globe
            // over the whole frame.
            Inside(*earth).CameraManager()->GetCurrentCamera()->SetScale(1.0f);
            Inside(*earth).CameraManager()->GetCurrentCamera()->SetFOVFactor(0.5f);
        }
    } catch (const Ogre::Exception& error) {
        std::fprintf(stderr, "%s\n", error.getFullDescription().c_str());
        return 1;
    }

    // Render queue groups left out of the whole run ("53,98").
    if (const char* hide = std::getenv("ORBISLE_BENCH_HIDE")) ExcludeQueues(*earth->SceneManager(), QueueList(hide));

    using Clock = std::chrono::steady_clock;
    const auto warmUpEnd = Clock::now() + std::chrono::duration<double>(kWarmUpSeconds);
    while (Clock::now() < warmUpEnd) earth->PumpAndRender(true);

    const auto measure = [&](Measurement& result) {
        earth->m_UpdateSeconds.clear();
        earth->m_bMeasuring = true;
        const auto start = Clock::now();
        const double processorStart = ProcessCpuSeconds();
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
        const double processor = ProcessCpuSeconds() - processorStart;
        earth->m_bMeasuring = false;
        const std::vector<double>& times = earth->m_UpdateSeconds;
        if (times.empty()) return false;
        result.framesPerSecond = static_cast<double>(frames) / elapsed;
        result.processorPerFrame = processor / static_cast<double>(frames) * 1e3;
        result.frameMean = std::accumulate(frameSeconds.begin(), frameSeconds.end(), 0.0) /
                           static_cast<double>(frameSeconds.size()) * 1e3;
        result.frame95 = Percentile(frameSeconds, 0.95) * 1e3;
        result.updateMean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size()) * 1e3;
        result.updateMedian = Percentile(times, 0.5) * 1e3;
        result.update95 = Percentile(times, 0.95) * 1e3;
        std::printf("frames %zu in %.2f s: %.2f frames per second\n", frames, elapsed, result.framesPerSecond);
        return true;
    };

    if (const char* toggle = std::getenv("ORBISLE_BENCH_TOGGLE")) {
        const std::string what = toggle;
        std::vector<Ogre::uint8> queues;
        if (what == "each") return ToggleEachQueue(*earth, seconds) ? 0 : 1;
        if (what.rfind("objects:", 0) == 0) return ToggleObjects(*earth, what.substr(8), seconds) ? 0 : 1;
        if (what.rfind("queues:", 0) == 0)
            queues = QueueList(what.substr(7));
        else if (what != "clouds" || !Inside(*earth).Clouds()) {
            std::fprintf(stderr, "ORBISLE_BENCH_TOGGLE: clouds (with the layer on) or queues:<id>,<id>...\n");
            return 2;
        }
        Ogre::SceneManager& sceneManager = *earth->SceneManager();
        const TurnsCost cost = MeasureByTurns(*earth, seconds, [&](bool drawn) {
            if (queues.empty())
                Inside(*earth).Clouds()->SetVisible(drawn);
            else
                ExcludeQueues(sceneManager, drawn ? std::vector<Ogre::uint8>{} : queues);
        });
        if (!cost.Measured()) return 1;
        const double drawn = cost.ProcessorMs(0), without = cost.ProcessorMs(1);
        std::printf("toggle %s: processor time per frame drawn %.2f ms, hidden %.2f ms: costs %.2f ms (%d and %d frames)\n",
                    toggle, drawn, without, drawn - without, cost.frames[0], cost.frames[1]);
        return 0;
    }

    Measurement whole;
    if (!measure(whole)) {
        std::fprintf(stderr, "no frame was rendered\n");
        return 1;
    }
    if (!screenshot.empty()) earth->GetMainRenderWindow()->writeContentsToFile(screenshot);
    std::printf("frame time (wall): mean %.2f ms, 95th percentile %.2f ms\n", whole.frameMean, whole.frame95);
    std::printf("UpdateFrame CPU time per frame: mean %.3f ms, median %.3f ms, 95th percentile %.3f ms\n",
                whole.updateMean, whole.updateMedian, whole.update95);
    std::printf("processor time per frame (every thread, rendering included): %.2f ms\n", whole.processorPerFrame);
    if (Ogre::RenderWindow* window = earth->GetMainRenderWindow())
        std::printf("last frame: %zu triangles in %zu batches\n", window->getStatistics().triangleCount,
                    window->getStatistics().batchCount);

    if (layers) {
        // Each step takes one more layer away; its cost is what it saves.
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"clouds", [&] { earth->SetClouds(false, false); }},
            {"grid", [&] { earth->SetEarthGrid(false, false); }},
            {"names", [&] { earth->SetGeoNames(false); }},
            {"currents", [&] { earth->SetCurrents(false); }},
            {"water", [&] { earth->SetAnimatedWater(false); }},
            {"scattering (high quality)", [&] { earth->SetMaterialMode(2); }},
            {"day and night", [&] { earth->SetMaterialMode(1); }},
        };
        double before = whole.frameMean, processorBefore = whole.processorPerFrame;
        for (const auto& [name, takeAway] : steps) {
            takeAway();
            const auto settle = Clock::now() + std::chrono::duration<double>(1.0);
            while (Clock::now() < settle) earth->PumpAndRender(true);
            Measurement without;
            if (!measure(without)) return 1;
            std::printf("layer %s: %.2f ms per frame (frame time without it %.2f ms); processor time %.2f ms per frame "
                        "(without it %.2f ms)\n",
                        name, before - without.frameMean, without.frameMean, processorBefore - without.processorPerFrame,
                        without.processorPerFrame);
            before = without.frameMean;
            processorBefore = without.processorPerFrame;
        }
    }

    std::size_t places = 0;
    const double load = MeasurePlacesLoad(*earth, places);
    std::printf("places %zu, load %.3f s\n", places, load);

    earth.reset();
    for (const HWND window : windowHandles) DestroyWindow(window);
    return 0;
}
