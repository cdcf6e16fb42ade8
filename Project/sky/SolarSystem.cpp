#include "Project/sky/SolarSystem.h"

CSolarSystem::CSolarSystem() = default;

CSolarSystem::~CSolarSystem() = default;

void CSolarSystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_pSceneManager = sceneManager;
}

void CSolarSystem::Update(CSun* /*sun*/) {}

CPlanet* CSolarSystem::FindBody(const std::string& /*name*/) const { return nullptr; }
