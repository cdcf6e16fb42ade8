// The material manager with its two effect registries and a tuning tree of
// its own, made on the test's scene manager before each test and deleted
// after it. Base is the OGRE fixture the test runs on.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/materials/EarthMaterialManager.h"

#include <memory>

namespace materials_tests {

template <typename Base>
class MaterialManagerFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        m_pScattering = std::make_unique<CScatteringEffect>(nullptr, &m_Tuning);
        m_pLighting = std::make_unique<CLightingEffect>(&m_Tuning);
        m_pManager = std::make_unique<CEarthMaterialManager>(this->SceneManager(), &m_Tuning, m_pScattering.get(),
                                                             m_pLighting.get());
    }
    void TearDown() override {
        m_pManager.reset();
        m_pLighting.reset();
        m_pScattering.reset();
        Base::TearDown();
    }

    TuningControl m_Tuning;
    std::unique_ptr<CScatteringEffect> m_pScattering;
    std::unique_ptr<CLightingEffect> m_pLighting;
    std::unique_ptr<CEarthMaterialManager> m_pManager;
};

}  // namespace materials_tests
