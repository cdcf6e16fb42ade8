// One frame of the planes controller on the stand-in planes scene with 30
// planes in flight in each of its two groups (flights, contrails, the
// contrail meshes rewritten). On OGRE's software buffers (no render system);
// run by hand, not a test:
//   population_planes_benchmark
#include "Engine/FrameClock.h"
#include "Project/population/Dispatcher.h"
#include "Project/population/Plane.h"
#include "Project/population/PlaneGroup.h"
#include "Project/population/Planes.h"
#include "content/tools/PlanesBuilder.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using testing_support::OgreHarness;
using testing_support::OgreMode;

// The material goes into the "Bench" resource group. With an empty technique name, the first
// technique keeps the name it was created with.
void MakeMaterial(const std::string& name, const std::string& technique = "") {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, "Bench");
    if (!technique.empty()) material->getTechnique(0)->setName(technique);
    material->getTechnique(0)->getPass(0)->createTextureUnitState();
}

// The controller with every group full, once per run.
struct Sky {
    testing_support::TempDir folder;
    // Owned by the OGRE root that creates it, so it is held here as a plain pointer.
    Ogre::SceneManager* scene = nullptr;
    std::unique_ptr<Ogre::DefaultTextureManager> textures;
    TuningControl tuning;
    std::unique_ptr<CPlanes> planes;

    Sky() {
        scene = OgreHarness::Get(OgreMode::Headless).Root().createSceneManager(
            Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
        // Must exist before the MakeMaterial calls below: they create texture units, which need a
        // texture manager, and the headless root has none.
        textures = std::make_unique<Ogre::DefaultTextureManager>();
        ScenePack::Scene planesScene = content::BuildPlanesScene();
        // The folder gets just the scene and the zones file, so the materials must not name
        // texture maps that could not be found there.
        for (ScenePack::Material& material : *planesScene.mutable_materials()) material.clear_maps();
        std::string bytes;
        planesScene.SerializeToString(&bytes);
        testing_support::WriteFile(folder.Path() / "planes.SSS", bytes);
        testing_support::WriteFile(folder.Path() / "PlaneZones.txt",
                                   "Z:\tWest\n-100\t0\t5\n1\nZ:\tEast\n100\t0\t5\n0\n");
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // OGRE lists a folder's files when the location is added, so both files have to be on disk
        // by now.
        groups.addResourceLocation(folder.Path().string(), "FileSystem", "Bench");
        groups.initialiseResourceGroup("Bench");
        MakeMaterial("Diffuse");
        MakeMaterial("Planes", "Planes");
        MakeMaterial("Planes_RedLight");
        MakeMaterial("Planes_WhiteLight");
        MakeMaterial("PlanesTrace", "PlanesTrace");
        scene->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, -1e6f, 0));

        // The sample content's flight settings.
        tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
        tuning.SetParameter("Airplane.Radius.High", 19050.0f);
        tuning.SetParameter("Airplane.Speed.Low", 0.5f);
        tuning.SetParameter("Airplane.Speed.High", 0.8f);
        tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
        tuning.SetParameter("Airplane.TraceTCSpeed", 0.1f);
        tuning.SetParameter("Airplane.TraceTCParam", 1.0f);
        tuning.SetParameter("Airplane.TraceAlpha", 0.6f);
        tuning.SetParameter("Airplane.TraceNoiseFrequency", 0.2f);
        tuning.SetParameter("Airplane.TraceNoiseStrenght", 30.0f);
        // The time source is a constant 0, so no real time enters the run. Frame writes the delta
        // and the time itself, which makes the simulated steps equal on any machine.
        CreateFrameClock([] { return 0u; });
        CPlane::SetCameraPosition(Ogre::Vector3(0.0f, -30000.0f, 0.0f));
        planes = std::make_unique<CPlanes>(scene, nullptr);
        planes->Init("planes.SSS", &tuning);
        // One start a frame: 30 frames fill a group; then the contrails fill.
        for (int frame = 0; frame < 200; ++frame) Frame();
    }
    // Advances the simulation by 1/30 s, so the 200 warm-up calls cover about 6.7 s. The clock is
    // moved first, so that the update already sees the new time.
    void Frame() {
        FrameClock* clock = GetFrameClock();
        clock->SetFrameDelta(1.0f / 30.0f);
        clock->SetTime(clock->GetTime() + 1.0f / 30.0f);
        planes->Update(nullptr);
    }
};

// Built on the first call and kept for later ones, because the library may call the benchmark
// function several times while it settles on an iteration count. It is never deleted, so no
// destructor runs at exit against OGRE objects that may already be gone.
Sky& TheSky() {
    static Sky* sky = new Sky();
    return *sky;
}

void BM_PlanesUpdate(benchmark::State& state) {
    Sky& sky = TheSky();
    size_t flying = 0;
    for (const CPlaneGroup* group : sky.planes->GetGroups())
        for (const auto& plane : group->GetPlanes()) flying += plane->m_bActive ? 1 : 0;
    // With two groups this expects 60 planes. After SkipWithError the loop below runs no
    // iterations, so a half-filled sky reports an error and not a time.
    if (flying != 30 * sky.planes->GetGroups().size()) state.SkipWithError("the groups are not full");
    // Each iteration moves the same sky on by one frame. State carries over between iterations and
    // is not reset.
    for (auto _ : state) sky.Frame();
    state.counters["planes"] = static_cast<double>(flying);
}
BENCHMARK(BM_PlanesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
