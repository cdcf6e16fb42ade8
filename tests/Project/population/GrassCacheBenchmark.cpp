// The eight stand-in grass areas: scattered over their surfaces from the
// sample blade, against read back from their cache records. On OGRE's
// software buffers with textures in memory (no render system); run by hand,
// not a test:
//   population_grass_benchmark
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/population/EarthGrassArea.h"
#include "content/tools/GrassBuilder.h"
#include "platform/Random.h"
#include "tests/Project/population/GrassFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreSubEntity.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace grass_fixtures;
using testing_support::OgreHarness;
using testing_support::OgreMode;

// Times two ways of getting the same set of grass areas, over one fixture that both benchmarks
// share. The fixture writes a scene to a temporary folder, loads it, puts in-memory density and
// light textures on the surfaces' materials, then scatters an area per surface and saves the
// records into one string. One benchmark scatters the areas again from the surfaces and the
// sample; the other reads them from that string through a cursor. In both, the areas are built and
// destroyed inside the timed loop.
constexpr const char* kGroup = "Bench";

// "grass.SSS" loaded once, its density textures in memory.
struct Meadows {
    testing_support::TempDir folder;
    Ogre::SceneManager* scene = nullptr;
    std::vector<Ogre::Entity*> surfaces;
    Ogre::Entity* sample = nullptr;
    std::string cache;

    Meadows() {
        scene = OgreHarness::Get(OgreMode::Headless).Root().createSceneManager(
            Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
        // Reached from here on through Ogre's TextureManager singleton, so it has to exist before
        // Uniform and MakeTexture ask for textures below.
        new MemoryTextureManager();
        std::string bytes;
        content::BuildGrassScene().SerializeToString(&bytes);
        testing_support::WriteFile(folder.Path() / "grass.SSS", bytes);
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(folder.Path().string(), "FileSystem", kGroup);
        groups.initialiseResourceGroup(kGroup);
        MakeMaterial("DiffuseAlpha", {}, {"Diffuse"});
        // Units are numbered in the order given: Diffuse is 0 and Lightmap 1, the positions the
        // loop below fills with density and light.
        MakeMaterial("Diffuse-Lightmap", {}, {"Diffuse", "Lightmap"});
        MakeGrassTemplate();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("grass.SSS", scene);
        sample = scene->getEntity("Grass_sample01_01");
        const Ogre::TexturePtr light = Uniform("BenchLight.png", 0.8f);
        for (const content::GrassRegion& region : content::GrassRegions()) {
            const content::Image density = content::GrassDensityImage(region, nullptr);
            // Only red carries the density. Dividing by 255 and converting back to a byte format
            // keeps the value: 128 becomes about 0.502 and then 128 again.
            const Ogre::TexturePtr texture = MakeTexture(
                std::string("Bench") + region.code, density.width, density.height, Ogre::PF_BYTE_RGBA,
                [&](int x, int y) { return Ogre::ColourValue(density.Pixel(x, y)[0] / 255.0f, 0, 0, 1); });
            Ogre::Entity* surface = scene->getEntity(std::string("Grass_surface_") + region.code);
            Ogre::Pass* pass = surface->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
            pass->getTextureUnitState(0)->setTexture(texture);
            pass->getTextureUnitState(1)->setTexture(light);
            surfaces.push_back(surface);
        }
        TuningControl tuning;
        std::vector<std::unique_ptr<CEarthGrassArea>> areas;
        for (Ogre::Entity* surface : surfaces) areas.push_back(std::make_unique<CEarthGrassArea>(&tuning, scene, surface, sample));
        std::ostringstream out;
        // Records follow one another in the order of the surfaces, with no index between them, so
        // the reader takes exactly one per surface.
        for (const auto& area : areas) area->Save(out);
        cache = out.str();
    }
};

Meadows& TheMeadows() {
    // Built on the first call, which both benchmarks make before their timed loop, so the setup
    // stays out of the timings.
    static Meadows* meadows = new Meadows();
    return *meadows;
}

void BM_ScatterStandInGrass(benchmark::State& state) {
    Meadows& meadows = TheMeadows();
    for (auto _ : state) {
        TuningControl tuning;
        // Seeded anew in each iteration, so that every one draws the same random sequence and does
        // the same work.
        platform::SeedRandom15(1);
        std::vector<std::unique_ptr<CEarthGrassArea>> areas;
        for (Ogre::Entity* surface : meadows.surfaces)
            areas.push_back(std::make_unique<CEarthGrassArea>(&tuning, meadows.scene, surface, meadows.sample));
        benchmark::DoNotOptimize(areas.back()->m_Cells.data());
    }
}
BENCHMARK(BM_ScatterStandInGrass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadGrassCache(benchmark::State& state) {
    Meadows& meadows = TheMeadows();
    state.counters["bytes"] = static_cast<double>(meadows.cache.size());
    for (auto _ : state) {
        TuningControl tuning;
        const auto* data = reinterpret_cast<const std::uint8_t*>(meadows.cache.data());
        // Starts at the first record again in each iteration; the constructors below share it,
        // each going on where the one before stopped.
        GrassCacheCursor cursor{data, data + meadows.cache.size()};
        std::vector<std::unique_ptr<CEarthGrassArea>> areas;
        for (std::size_t i = 0; i < meadows.surfaces.size(); ++i) {
            areas.push_back(std::make_unique<CEarthGrassArea>(&tuning, meadows.scene, cursor));
            // Without this, a record rejected early would pass for a very fast read.
            if (areas.back()->IsRefused()) state.SkipWithError("a record was refused");
        }
    }
}
BENCHMARK(BM_ReadGrassCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
