// The particle clouds' cost on a fully overcast grid, without a window: the
// particle count, the milliseconds of one mesh build, and of a frame of the
// queues while a batch runs (which rebuilds the mesh). Run by hand on an
// optimised build; not a test.
//   generated_clouds_benchmark [repetitions]
#include "Engine/FrameClock.h"
#include "Project/atmosphere/GeneratedClouds.h"
#include "Project/atmosphere/Weather.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string UniformFeed(int percent) {
    std::string text = "2019-07-01 12.00.00\n";
    for (int latitude = -90; latitude <= 90; latitude += 15)
        for (int longitude = -165; longitude <= 180; longitude += 15)
            text += std::to_string(latitude) + "\t" + std::to_string(longitude) + "\t0\t" + std::to_string(percent) +
                    "\t0\t0\n";
    return text;
}

void Complete(WeatherDownload* request, const std::string& text) {
    std::free(request->data);
    request->data = static_cast<std::uint8_t*>(std::malloc(text.size() + 1));
    std::memcpy(request->data, text.c_str(), text.size() + 1);
    request->size = static_cast<std::uint32_t>(text.size());
    request->status.store(1);
}

template <typename F>
double Milliseconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    auto logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("benchmark.log", true, false, true);
    auto root = std::make_unique<Ogre::Root>("", "", "");
    auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    Ogre::SceneManager* scene = root->createSceneManager();
    CreateFrameClock([] { return 0u; });
    TuningControl tuning;
    {
        CGeneratedClouds clouds(scene, nullptr);
        clouds.Init(&tuning);
        Complete(clouds.GetRequest(), UniformFeed(100));
        const double generate = Milliseconds([&] { clouds.Update(0.0f); });
        std::vector<double> builds;
        for (int i = 0; i < repetitions; ++i) builds.push_back(Milliseconds([&] { clouds.BuildMesh(); }));

        // A thinner grid: the queues take clouds away in batches, the mesh
        // rebuilt every frame while they run.
        for (auto& row : clouds.Grid().values)
            for (float& value : row) value = 0.5f;
        clouds.UpdateClouds();
        GetFrameClock()->SetFrameDelta(1.0f / 60.0f);
        std::vector<double> frames;
        for (int i = 0; i < repetitions; ++i) frames.push_back(Milliseconds([&] { clouds.ProcessQueues(); }));
        std::printf("particles %zu\nfirst field (sites, clouds, mesh) %.2f ms\nBuildMesh median %.2f ms\n"
                    "ProcessQueues median during a batch %.2f ms\n",
                    clouds.CountParticles(), generate, Median(builds), Median(frames));
    }
    DestroyFrameClock();
    root->destroySceneManager(scene);
    root.reset();
    buffers.reset();
    return 0;
}
