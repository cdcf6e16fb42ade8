// Planes on the stand-in scene of the content builder: the scene loaded into
// the resource group "Planes", a Sun node, a frame clock the test moves and a
// generator the test scripts.
#pragma once

#include "Engine/FrameClock.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/population/Dispatcher.h"
#include "Project/population/Plane.h"
#include "Project/population/PlaneGroup.h"
#include "content/tools/PlanesBuilder.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace plane_fixtures {

// The Earth's radius of the sample content.
constexpr float kEarthRadius = 18550.0f;

// The process-wide clock, driven by hand: each Frame moves it by dt.
class ManualClock {
public:
    ManualClock() { CreateFrameClock([] { return 0u; }); }
    ~ManualClock() { DestroyFrameClock(); }
    void Frame(float dt) {
        FrameClock* clock = GetFrameClock();
        clock->SetFrameDelta(dt);
        clock->SetTime(clock->GetTime() + dt);
    }
    void SetTime(float time) { GetFrameClock()->SetTime(time); }
};

// Scripted draws of the planes' generator, 0 when the script has run out.
class ScriptedRandom {
public:
    ScriptedRandom() {
        SetPlaneRandomSource([this] {
            if (m_Draws.empty()) return 0;
            const int value = m_Draws.front();
            m_Draws.pop_front();
            return value;
        });
    }
    ~ScriptedRandom() { SetPlaneRandomSource({}); }
    std::deque<int> m_Draws;
};

// The group settings of the sample content's tuning file.
inline void SampleFlight(CPlaneGroup& group) {
    Inside(group).Tuning().radiusLow = 18850.0f;
    Inside(group).Tuning().radiusHigh = 19050.0f;
    Inside(group).Tuning().speedLow = 0.5f;
    Inside(group).Tuning().speedHigh = 0.8f;
    Inside(group).Tuning().angleSpeed = 12.0f;
}

// Loads the stand-in planes scene ("planes.SSS", planesPerModel planes of each
// model) into the scene manager's group "Planes". Without textures (as
// without a render system) its materials name none.
inline CSceneLoader& LoadPlanesScene(CSceneLoader& loader, Ogre::SceneManager* sceneManager,
                                     const std::string& folder, int planesPerModel, bool textures) {
    content::PlanesOptions options;
    options.planesPerModel = planesPerModel;
    ScenePack::Scene scene = content::BuildPlanesScene(options);
    if (!textures)
        for (ScenePack::Material& material : *scene.mutable_materials()) material.clear_maps();
    std::string bytes;
    scene.SerializeToString(&bytes);
    {
        std::FILE* file = std::fopen((folder + "/planes.SSS").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists("Planes")) groups.createResourceGroup("Planes");
    groups.addResourceLocation(folder, "FileSystem", "Planes");
    groups.initialiseResourceGroup("Planes");
    loader.SetResourceGroup("Planes");
    loader.Load("planes.SSS", sceneManager);
    return loader;
}

inline Ogre::Entity* BodyOf(Ogre::SceneManager* sceneManager, const std::string& plane) {
    return sceneManager->getEntity(plane);
}

// The bank of a plane's node, degrees: the turn of its up axis from the
// globe's up about its heading.
inline float BankOf(const Ogre::SceneNode* node) {
    const Ogre::Vector3 up = node->getPosition().normalisedCopy();
    const Ogre::Vector3 y = node->getOrientation() * Ogre::Vector3::UNIT_Y;
    const Ogre::Vector3 f = node->getOrientation() * Ogre::Vector3::UNIT_Z;
    return Ogre::Radian(std::atan2(up.crossProduct(y).dotProduct(f), up.dotProduct(y))).valueDegrees();
}

}  // namespace plane_fixtures
