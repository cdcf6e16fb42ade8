// The registry of lit materials: every material that takes the lighting
// constants registers here once and receives them at once; from then on every
// change of one of the lighting keys is written into all registered materials.
// Nothing is written per frame. The caption shading values of the lighting
// model are read from here too.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/MaterialEffect.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <list>
#include <string>

// The limb tint of the air's look for an angle in degrees, clamped to 0..90:
// (sin a, cos a, 1 - cos a).
Ogre::Vector3 AngleContortionVector(float degrees);

class CLightingEffect : public CTuningControlListener, public CMaterialEffect {
public:
    explicit CLightingEffect(TuningControl* tuning);
    ~CLightingEffect() override;

    // Registers a material once and writes the constants into it; a second
    // call for the same material does nothing.
    void AddMaterial(Ogre::MaterialPtr material) override;
    // Unregisters a material; one that is not registered changes nothing.
    void RemoveMaterial(Ogre::MaterialPtr material) override;
    bool HasMaterial(const Ogre::MaterialPtr& material) const;
    const std::list<Ogre::MaterialPtr>& GetMaterials() const { return m_Materials; }

    // Writes the constants into every pass of technique 0, vertex program
    // first, then fragment program.
    void ApplyToMaterial(const Ogre::MaterialPtr& material);
    // Writes each constant the parameter set declares.
    void ApplyToParameters(const Ogre::GpuProgramParametersSharedPtr& parameters);

    // Text shade colour and strength (r, g, b, strength).
    Ogre::Vector4 GetTextShade() const { return m_TextShade; }
    float GetTerminatorOffset() const { return m_fTerminatorOffset; }
    float GetTerminatorClarity() const { return m_fTerminatorClarity; }

private:
    void LinkParameters();
    void ApplyToAll();
    std::string Key(const std::string& part) const { return m_KeyPrefix + part; }

    Ogre::Vector3 m_LightColor{0.0f, 0.0f, 0.0f};
    Ogre::Vector4 m_NightAmbientColor{0.0f, 0.0f, 0.0f, 0.0f};
    Ogre::Vector4 m_FogNightAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Ogre::Vector4 m_DayAmbientColor{0.0f, 0.0f, 0.0f, 0.0f};
    Ogre::Vector3 m_AngleContortion{0.0f, 1.0f, 0.0f};
    Ogre::Vector4 m_TextShade{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fTerminatorOffset = 0.0f;
    float m_fTerminatorClarity = 1.0f;
    std::list<Ogre::MaterialPtr> m_Materials;

    // Key names: the prefix joined with a part when a key is declared or linked.
    std::string m_KeyPrefix = "Atmosphere.Lighting.";
    std::string m_LightColorKey = "LightColor.";
    std::string m_FogNightAmbientKey = "FogNightAmbientColor.";
    std::string m_NightAmbientKey = "NightAmbientColor.";
    std::string m_DayAmbientKey = "DayAmbientColor.";
    std::string m_TerminatorOffsetKey = "TerminatorOffset";
    std::string m_TerminatorClarityKey = "TerminatorClarity";
    std::string m_TextShadeColorKey = "TextShadeColor.";
    std::string m_TextShadeStrengthKey = "TextShadeStrength";
    std::string m_AngleContortionKey = "Atmosphere.FakeScattering.AngleContortionAtmosphere";
};
