#include "Project/atmosphere/Water.h"

#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

namespace {

const char* const kOceanEntity = "Ocean01";

// The vertex program parameters of technique 0, pass 0; null when the
// material has no such pass or the pass no vertex program.
Ogre::GpuProgramParametersSharedPtr VertexParameters(const Ogre::MaterialPtr& material) {
    if (!material || material->getNumTechniques() == 0) return {};
    Ogre::Technique* technique = material->getTechnique(0);
    if (technique->getNumPasses() == 0) return {};
    Ogre::Pass* pass = technique->getPass(0);
    if (!pass->hasVertexProgram()) return {};
    return pass->getVertexProgramParameters();
}

void SetVector4IfDeclared(const Ogre::MaterialPtr& material, const std::string& name, const Ogre::Vector4& value) {
    const Ogre::GpuProgramParametersSharedPtr parameters = VertexParameters(material);
    if (parameters && parameters->_findNamedConstantDefinition(name, false)) parameters->setNamedConstant(name, value);
}

}  // namespace

CWater::CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
               TuningControl* tuning)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager), m_pScattering(scattering),
      m_pLighting(lighting) {
    if (sceneManager && sceneManager->hasEntity(kOceanEntity)) {
        m_pOceanEntity = sceneManager->getEntity(kOceanEntity);
        if (m_pOceanEntity->getNumSubEntities() > 0) m_SceneMaterial = m_pOceanEntity->getSubEntity(0)->getMaterial();
    }
    if (tuning)
        AddParameterLink("EarthRadius", "HeightReductionFactor", [this](float radius, float factor) {
            m_fEarthRadius = radius;
            m_fHeightReductionFactor = factor;
            m_fHeightSpare[0] = m_fHeightSpare[1] = 0.0f;
            SetHeightReduction(m_bHeightReduction);
        });
}

CWater::~CWater() = default;

Ogre::MaterialPtr CWater::GetMaterial() { return m_SceneMaterial; }

void CWater::SetMaterialMode(int mode) {
    m_nMaterialMode = mode;
    const Ogre::MaterialPtr material = GetMaterial();
    if (m_pOceanEntity && material && m_pOceanEntity->getNumSubEntities() > 0)
        m_pOceanEntity->getSubEntity(0)->setMaterial(material);
}

void CWater::SetFogColor(const Ogre::ColourValue& colour) {
    if (m_nMaterialMode != 2) return;
    SetVector4IfDeclared(GetMaterial(), "v4FogColor", Ogre::Vector4(colour.r, colour.g, colour.b, colour.a));
}

Ogre::Vector4 CWater::HeightParameters() const {
    if (!m_bHeightReduction) return {0.0f, 1.0f, 0.0f, 0.0f};
    return {m_fEarthRadius, m_fHeightReductionFactor, m_fHeightSpare[0], m_fHeightSpare[1]};
}

void CWater::SetHeightReduction(bool on) {
    m_bHeightReduction = on;
    SetVector4IfDeclared(m_SceneMaterial, "heightParameters", HeightParameters());
}

void CWater::UpdateShaderParameters(Ogre::Camera* /*camera*/, float /*scale*/, float /*time*/) {}
