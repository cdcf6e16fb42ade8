// The registry of scattering materials and the atmosphere values that the
// Earth scene exchanges with it: the camera position it integrates the fog
// from, the fog colours per horizon sector and the start vector it gives back.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/MaterialEffect.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <vector>

class CSun;

class CScatteringEffect : public CTuningControlListener, public CMaterialEffect {
public:
    // One registered material.
    struct ScatteringMaterial {
        Ogre::MaterialPtr material;
    };

    CScatteringEffect(CSun* sun, TuningControl* tuning);
    ~CScatteringEffect() override;

    // Registers a material of the objects set once; a second call for the
    // same material keeps the one record.
    void AddMaterial(Ogre::MaterialPtr material) override;
    // Registers a material of the atmosphere set once.
    void AddAtmosphereMaterial(Ogre::MaterialPtr material);
    // Unregisters a material of the objects set; an unknown one changes nothing.
    void RemoveMaterial(Ogre::MaterialPtr material) override;
    bool HasMaterial(const Ogre::MaterialPtr& material) const;
    const std::vector<ScatteringMaterial>& GetMaterials() const { return m_Objects; }
    const std::vector<ScatteringMaterial>& GetAtmosphereMaterials() const { return m_Atmosphere; }

    // Recomputes the derived constants and writes them into every registered
    // material. Nothing is derived yet.
    void UpdateParameters();
    // The fog colour of every horizon sector and the start vector, seen from
    // the camera position. Nothing is integrated yet: the list stays empty.
    void CalculateFogColors();

    void SetCameraPosition(const Ogre::Vector3& position) { m_CameraPosition = position; }
    const Ogre::Vector3& GetCameraPosition() const { return m_CameraPosition; }
    const Ogre::Vector3& GetStartVector() const { return m_StartVector; }
    const std::vector<Ogre::ColourValue>& GetFogColors() const { return m_FogColors; }
    // Relief height reduction factor, used by the next UpdateParameters.
    void SetHeightReductionFactor(float factor) { m_fHeightReductionFactor = factor; }
    float GetHeightReductionFactor() const { return m_fHeightReductionFactor; }
    CSun* GetSun() const { return m_pSun; }

private:
    static void Register(std::vector<ScatteringMaterial>& set, Ogre::MaterialPtr material);

    CSun* m_pSun = nullptr;
    float m_fHeightReductionFactor = 1.0f;
    std::vector<ScatteringMaterial> m_Objects;
    std::vector<ScatteringMaterial> m_Atmosphere;
    Ogre::Vector3 m_CameraPosition = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_StartVector = Ogre::Vector3::ZERO;
    std::vector<Ogre::ColourValue> m_FogColors;
};
