// The Sun, Moon and planets of the sky: their orbits and the scene entities
// that show them.
#pragma once

#include "Engine/TuningControl.h"

#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
}

class CPlanet;
class CSun;

class CSolarSystem : public CTuningControlListener {
public:
    CSolarSystem();
    ~CSolarSystem() override;

    // Attaches the tuning control and binds the bodies to their entities.
    // No bodies exist yet.
    void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Once a frame: places and turns the bodies. Nothing moves yet.
    void Update(CSun* sun);
    // The body of that exact name ("Moon", "Mercury" ... "Pluto"), or null.
    CPlanet* FindBody(const std::string& name) const;

    const std::vector<CPlanet*>& GetBodies() const { return m_Bodies; }

private:
    Ogre::SceneManager* m_pSceneManager = nullptr;
    // The Moon, then Mercury to Pluto.
    std::vector<CPlanet*> m_Bodies;
};
