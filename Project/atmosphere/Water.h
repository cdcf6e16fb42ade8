// The ocean: chooses the material of the entity "Ocean01" and feeds the
// water-only shader constants (fog colour, relief height reduction).
#pragma once

#include "Engine/TuningControl.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
}  // namespace Ogre

class CLightingEffect;
class CScatteringEffect;

class CWater : public CTuningControlListener {
public:
    CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
           TuningControl* tuning);
    ~CWater() override;

    // The material for the current look and material mode. For now every
    // look and mode uses the ocean's own scene material.
    Ogre::MaterialPtr GetMaterial();
    // Stores the material mode (1 default, 2 simple day/night, 3 scattering)
    // and gives the ocean the matching material.
    void SetMaterialMode(int mode);
    int GetMaterialMode() const { return m_nMaterialMode; }
    // The fog colour of the simple day/night mode; other modes ignore it.
    void SetFogColor(const Ogre::ColourValue& colour);
    // Relief height reduction: (earth radius, reduction factor, 0, 0) when on,
    // (0, 1, 0, 0) when off, into every water material that declares it.
    void SetHeightReduction(bool on);
    bool IsHeightReduced() const { return m_bHeightReduction; }
    // Once a frame. Nothing moves yet.
    void UpdateShaderParameters(Ogre::Camera* camera, float scale, float time);

    Ogre::Entity* GetOceanEntity() const { return m_pOceanEntity; }

    // Animated (bumped) or plain water; after changing it the caller gives
    // the ocean GetMaterial() itself.
    bool m_bAnimated = false;

private:
    Ogre::Vector4 HeightParameters() const;

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Entity* m_pOceanEntity = nullptr;
    CScatteringEffect* m_pScattering = nullptr;
    CLightingEffect* m_pLighting = nullptr;
    int m_nMaterialMode = 1;
    float m_fEarthRadius = 0.0f;
    float m_fHeightReductionFactor = 0.0f;
    float m_fHeightSpare[2] = {0.0f, 0.0f};
    bool m_bHeightReduction = false;
    Ogre::MaterialPtr m_SceneMaterial;
};
