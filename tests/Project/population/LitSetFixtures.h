// The material sets' lit modes for the population's render tests: the
// content's ambient colours of the day and night sides, the lit and
// scattering variants of the objects a pattern names, a directional Sun and
// the green of a frame.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/materials/EarthMaterialManager.h"

#include <OgreColourValue.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdint>
#include <string>
#include <utility>

namespace population_fixtures {

// The effects and the material sets, with the content's ambient colours, and
// both lit variants of the objects that the pattern names (night lights off).
struct LitSets {
    LitSets(Ogre::SceneManager* sceneManager, TuningControl& tuning, const std::string& pattern)
        : scattering(nullptr, &SetContentAmbient(tuning)),
          lighting(&tuning),
          manager(sceneManager, &tuning, &scattering, &lighting) {
        manager.CreateScatteringMaterials(pattern);
        manager.CreateDayNightSimpleMaterials(pattern);
        manager.m_bNightLights = false;
    }

    void Show(MaterialMode mode) {
        manager.m_MaterialMode = mode;
        manager.ApplyMaterialSet();
    }

    static TuningControl& SetContentAmbient(TuningControl& tuning) {
        const std::pair<const char*, float> ambient[] = {
            {"NightAmbientColor.r", 0.05f}, {"NightAmbientColor.g", 0.12f}, {"NightAmbientColor.b", 0.3f},
            {"NightAmbientColor.a", 1.0f},  {"DayAmbientColor.a", 1.0f}};
        for (const auto& [name, value] : ambient) tuning.SetParameter(std::string("Atmosphere.Lighting.") + name, value);
        return tuning;
    }

    CScatteringEffect scattering;
    CLightingEffect lighting;
    CEarthMaterialManager manager;
};

// A directional light under the root, pointed by PointSun.
inline Ogre::Light* AddSun(Ogre::SceneManager* sceneManager) {
    Ogre::Light* sun = sceneManager->createLight("Sun");
    sun->setType(Ogre::Light::LT_DIRECTIONAL);
    sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(sun);
    return sun;
}

inline void PointSun(Ogre::Light* sun, const Ogre::Vector3& towardsSun) {
    sun->getParentSceneNode()->setDirection(-towardsSun, Ogre::Node::TS_WORLD);
}

// The sum of the frame's green.
inline double GreenOf(const Ogre::Image& frame) {
    double sum = 0.0;
    for (std::uint32_t y = 0; y < frame.getHeight(); ++y)
        for (std::uint32_t x = 0; x < frame.getWidth(); ++x) sum += frame.getColourAt(x, y, 0).g;
    return sum;
}

}  // namespace population_fixtures
