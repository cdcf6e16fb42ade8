// The registry of scattering materials and the atmosphere values that the
// Earth scene exchanges with it: the camera position it integrates the fog
// from, the fog colours per horizon sector and the start vector it gives back.
//
// The constants follow O'Neil's real-time atmospheric scattering (GPU Gems 2,
// chapter 16). The arithmetic lives in free functions below that need no
// engine root, so it can be checked on its own.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/MaterialEffect.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSun;

// The constants written into one set of materials.
struct ScatteringParameters {
    Ogre::Vector3 invWavelength4 = Ogre::Vector3::ZERO;
    float g = 0.0f;
    Ogre::Vector4 heightParameters = Ogre::Vector4::ZERO;
    Ogre::Vector4 radiusValues = Ogre::Vector4::ZERO;
    Ogre::Vector3 scaleM = Ogre::Vector3::ZERO;
    float KrESun = 0.0f;
    float KmESun = 0.0f;
    float Kr4PI = 0.0f;
    float Km4PI = 0.0f;
    Ogre::Vector3 scaleR = Ogre::Vector3::ZERO;
    float startFadingHeight = 0.0f;
    float nightFogReduceFactor = 0.0f;
    float nightFogReduceLimit = 0.0f;
};

// The tuning values one set's constants are derived from.
struct ScatteringInputs {
    float earthRadius = 0.0f;      // R
    float heightReduction = 1.0f;  // H
    Ogre::Vector3 waveLengths{0.65f, 0.57f, 0.475f};
    float g = -0.95f;
    float Kr = 0.0025f;
    float Km = 0.001f;
    float ESun = 30.0f;
    float scaleDepthRayleigh = 0.25f;
    float scaleDepthMie = 0.1f;
    float rayleighScaleFuncFactor = 0.5f;
    float innerRadiusFactor = 1.0f;
    float outerRadiusFactor = 1.2f;
    float startFadingHeight = 0.9f;
};

// Fills every field but the night-fog ones. Returns an empty text when the
// result is usable; otherwise the reason, and the record is left untouched.
std::string ComputeScatteringParameters(const ScatteringInputs& inputs, ScatteringParameters& parameters);

// The names of the constants, in the order of a record's index slots.
constexpr std::size_t kScatteringConstantCount = 15;
extern const std::array<const char*, kScatteringConstantCount> kScatteringConstantNames;

// The floats of each constant, in slot order; the Mie start depth is written
// before the Rayleigh one, as the table of the writer lists them.
std::array<std::vector<float>, kScatteringConstantCount> ScatteringConstantValues(const ScatteringParameters& p);

// The sector count of the fog: truncated, then kept within 1 ... 100.
int ClampFogSectors(float value);

// The per-frame fog integration: inputs, the constants derived from them and
// the tables of the reference horizon ray.
struct FogScatteringState {
    bool initialised = false;
    bool valid = false;  // the derived values are finite and usable
    float fogColorHeightFactor = 1.01f;
    int sectors = 100;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    float scaleDepthR = 0.25f;
    float scaleDepthM = 0.1f;
    float samples = 9.0f;
    Ogre::Vector3 invWavelength4 = Ogre::Vector3::ZERO;
    float Kr = 0.0025f, Km = 0.001f, ESun = 30.0f, g = -0.95f;
    float rayleighScaleFuncFactor = 0.5f;

    Ogre::Vector3 k4pi = Ogre::Vector3::ZERO;
    float eyeHeight = 0.0f;
    float sectorAngle = 3.6f;
    float scale = 0.0f;
    float scaleOverScaleDepthR = 0.0f, scaleOverScaleDepthM = 0.0f;
    float startDepthR = 0.0f, startDepthM = 0.0f;
    float g2 = 0.0f;
    Ogre::Vector3 krESun = Ogre::Vector3::ZERO;
    float kmESun = 0.0f;
    float startAngle = 0.0f;
    float startOffsetR = 0.0f, startOffsetM = 0.0f;
    float sampleLength = 0.0f, scaledLength = 0.0f;
    std::vector<float> height, depthR, depthM, cameraScaleR, cameraScaleM;
};

// The polynomial optical-depth scale function and its two uses.
float ScatteringScaleFunction(float x);
float RayleighScale(const FogScatteringState& state, float x);
float MieScale(const FogScatteringState& state, float x);
float MiePhase(float cosPhi, float g);

// Derives the constants and the reference-ray tables from the inputs and the
// Earth radius. Returns false (state.valid false) when they are not finite.
bool PrepareFogState(FogScatteringState& state, float earthRadius);
// The point at eye height where a line from the camera touches that sphere.
Ogre::Vector3 FogStartVector(const FogScatteringState& state, const Ogre::Vector3& camera);
// One colour per sector, seen from the camera with the sun in direction sun.
void ComputeFogColors(const FogScatteringState& state, const Ogre::Vector3& camera, const Ogre::Vector3& sun,
                      Ogre::Vector3& startVector, std::vector<Ogre::ColourValue>& colours);

class CScatteringEffect : public CTuningControlListener, public CMaterialEffect {
public:
    // One registered material, with the physical index of every constant in
    // the vertex program of each pass of technique 0 (-1 where undeclared).
    struct ScatteringMaterial {
        Ogre::MaterialPtr material;
        std::vector<std::array<std::int32_t, kScatteringConstantCount>> indices;
        // How many floats each constant holds, beside its index.
        std::vector<std::array<std::int32_t, kScatteringConstantCount>> sizes;
    };

    CScatteringEffect(CSun* sun, TuningControl* tuning);
    ~CScatteringEffect() override;

    // Registers a material of the objects set once and writes the objects'
    // constants into it, also when it was registered before.
    void AddMaterial(Ogre::MaterialPtr material) override;
    // The same for the atmosphere set, with the atmosphere's constants.
    void AddAtmosphereMaterial(Ogre::MaterialPtr material);
    // Unregisters a material of the objects set; an unknown one changes nothing.
    void RemoveMaterial(Ogre::MaterialPtr material) override;
    bool HasMaterial(const Ogre::MaterialPtr& material) const;
    const std::vector<ScatteringMaterial>& GetMaterials() const { return m_Objects; }
    const std::vector<ScatteringMaterial>& GetAtmosphereMaterials() const { return m_Atmosphere; }

    // Recomputes both sets' constants from the tuning tree and writes them into
    // every registered material. Values that make no sense (no Earth radius,
    // an outer radius not above the inner one) are logged and not written.
    void UpdateParameters();
    // Writes the current constants into every registered material.
    void ApplyToAllMaterials();
    static void ApplyScatteringParameters(const ScatteringMaterial& record, const ScatteringParameters& parameters);

    // The constants and the tables of the fog integration.
    void PrepareFogIntegration();
    // The fog colour of every horizon sector and the start vector, seen from
    // the camera position.
    void CalculateFogColors();

    void SetCameraPosition(const Ogre::Vector3& position) { m_CameraPosition = position; }
    const Ogre::Vector3& GetCameraPosition() const { return m_CameraPosition; }
    const Ogre::Vector3& GetStartVector() const { return m_StartVector; }
    const std::vector<Ogre::ColourValue>& GetFogColors() const { return m_FogColors; }
    // Relief height reduction factor, used by the next UpdateParameters.
    void SetHeightReductionFactor(float factor) { m_fHeightReductionFactor = factor; }
    float GetHeightReductionFactor() const { return m_fHeightReductionFactor; }
    CSun* GetSun() const { return m_pSun; }

    const ScatteringParameters& GetObjectsParameters() const { return m_ObjectsParameters; }
    const ScatteringParameters& GetAtmosphereParameters() const { return m_AtmosphereParameters; }
    const FogScatteringState& GetFogState() const { return m_Fog; }

private:
    static ScatteringMaterial BuildRecord(Ogre::MaterialPtr material);
    static void Register(std::vector<ScatteringMaterial>& set, Ogre::MaterialPtr material,
                         const ScatteringParameters& parameters);
    std::string Key(const std::string& part) const { return "Atmosphere.Scattering." + part; }
    float Value(const std::string& part) const;

    CSun* m_pSun = nullptr;
    float m_fEarthRadius = 0.0f;
    float m_fHeightReductionFactor = 1.0f;
    std::vector<ScatteringMaterial> m_Objects;
    std::vector<ScatteringMaterial> m_Atmosphere;
    ScatteringParameters m_ObjectsParameters;
    ScatteringParameters m_AtmosphereParameters;
    FogScatteringState m_Fog;
    Ogre::Vector3 m_CameraPosition = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_StartVector = Ogre::Vector3::ZERO;
    std::vector<Ogre::ColourValue> m_FogColors;
};
