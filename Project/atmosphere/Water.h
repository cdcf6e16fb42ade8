// The ocean: chooses the material of the entity "Ocean01" among six (plain or
// animated water in each of the three material modes, each made on first
// use) and feeds the water-only shader constants: the moving sunlight and
// bump layers of the animated water, the fog colours, the relief height
// reduction. An ocean in sectors (one sub-entity each) is drawn, for each
// camera, in the sectors that camera can see.
#pragma once

#include "Engine/ScenePart.h"
#include "Engine/SubMeshCulling.h"
#include "Engine/TuningControl.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreSceneManager.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <array>
#include <memory>
#include <vector>

class CLightingEffect;
class CScatteringEffect;

// The value of a quantity tuned at three camera scales (-1, 0 and 1) for a
// scale in [-1, 1]: linear between neighbouring steps.
template <typename T>
T InterpolateWaterStep(const std::array<T, 3>& steps, float scale) {
    const int k = scale >= 0.0f ? 1 : 0;
    const float t = scale < 0.0f ? scale + 1.0f : scale;
    return steps[k] * (1.0f - t) + steps[k + 1] * t;
}

class CWater : public CTuningControlListener, public ScenePart {
public:
    // The material slots: plain and animated water of each material mode.
    enum Slot {
        kSimple = 0,
        kAnimated = 1,
        kDiffuseDayNight = 2,
        kBumpDayNight = 3,
        kDiffuseScattering = 4,
        kBumpScattering = 5,
        kSlotCount = 6
    };

    CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
           TuningControl* tuning);
    ~CWater() override;

    // The material for the current look and material mode, made first when
    // needed. While a water material cannot be made the ocean keeps the
    // material its scene gave it.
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
    // Once a frame: scale is the camera scale in [-1, 1], time the water
    // clock's total in seconds.
    void UpdateShaderParameters(Ogre::Camera* camera, float scale, float time);
    // The scene's frame: the shader constants for the engine camera, the
    // zoom scale and the scene clock.
    void UpdateFrame(const SceneFrame& frame) override {
        UpdateShaderParameters(frame.camera, frame.zoomScale, frame.SceneTime());
    }

    Ogre::Entity* GetOceanEntity() const { return m_pOceanEntity; }
    // The globe that hides the ocean's far sectors: a sphere of that radius
    // about the origin inside the ocean's shell (0: none is hidden so).
    void SetGlobeRadius(float radius) {
        if (m_pSectorCulling) m_pSectorCulling->SetGlobeRadius(radius);
    }
    // Whether a sector (a sub-entity of the ocean) can be seen from the
    // camera: inside its view and not wholly behind the globe.
    bool SectorInView(std::size_t sector, const Ogre::Camera& camera) const;
    // The material of a slot; empty until it is made.
    const Ogre::MaterialPtr& GetSlot(Slot slot) const { return m_Slots[slot]; }

    // Animated (bumped) or plain water, shown at once on every sector of the
    // ocean. Setting m_bAnimated alone leaves the ocean's material to the
    // caller (GetMaterial()).
    void SetAnimated(bool on);
    bool m_bAnimated = false;

private:
    Ogre::Vector4 HeightParameters() const;
    Slot CurrentSlot() const;
    void MakeSlot(Slot slot);
    void MakeDiffuseSlot(Slot slot);
    void MakeAnimatedSlot();
    void MakeBumpSlot(Slot slot);
    // Links the bump tiling and the three bump displacements to the vertex
    // program constants of a material's first pass.
    void LinkBumpConstants(const Ogre::MaterialPtr& material);

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Entity* m_pOceanEntity = nullptr;
    // Hides the sectors of an ocean in pieces that a camera cannot see.
    std::unique_ptr<CSubMeshCulling> m_pSectorCulling;
    CScatteringEffect* m_pScattering = nullptr;
    CLightingEffect* m_pLighting = nullptr;
    int m_nMaterialMode = 1;
    std::array<float, 3> m_SpecularLevel{};
    std::array<float, 3> m_SpecularPower{};
    std::array<float, 3> m_BumpStrength{};
    std::array<Ogre::Vector4, 3> m_Ambient{Ogre::Vector4::ZERO, Ogre::Vector4::ZERO, Ogre::Vector4::ZERO};
    std::array<float, 3> m_SunDistance{};
    float m_fEarthRadius = 0.0f;
    float m_fHeightReductionFactor = 0.0f;
    float m_fHeightSpare[2] = {0.0f, 0.0f};
    bool m_bHeightReduction = false;
    Ogre::MaterialPtr m_SceneMaterial;
    std::array<Ogre::MaterialPtr, kSlotCount> m_Slots;
};
