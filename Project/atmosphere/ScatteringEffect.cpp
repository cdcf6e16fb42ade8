#include "Project/atmosphere/ScatteringEffect.h"

#include <algorithm>

namespace {

auto FindMaterial(std::vector<CScatteringEffect::ScatteringMaterial>& set, const Ogre::MaterialPtr& material) {
    return std::find_if(set.begin(), set.end(), [&](const auto& record) { return record.material == material; });
}

}  // namespace

CScatteringEffect::CScatteringEffect(CSun* sun, TuningControl* tuning) : CTuningControlListener(tuning), m_pSun(sun) {}

CScatteringEffect::~CScatteringEffect() = default;

void CScatteringEffect::Register(std::vector<ScatteringMaterial>& set, Ogre::MaterialPtr material) {
    if (!material || FindMaterial(set, material) != set.end()) return;
    set.push_back({std::move(material)});
}

void CScatteringEffect::AddMaterial(Ogre::MaterialPtr material) { Register(m_Objects, std::move(material)); }

void CScatteringEffect::AddAtmosphereMaterial(Ogre::MaterialPtr material) {
    Register(m_Atmosphere, std::move(material));
}

void CScatteringEffect::RemoveMaterial(Ogre::MaterialPtr material) {
    const auto it = FindMaterial(m_Objects, material);
    if (it != m_Objects.end()) m_Objects.erase(it);
}

bool CScatteringEffect::HasMaterial(const Ogre::MaterialPtr& material) const {
    return std::any_of(m_Objects.begin(), m_Objects.end(),
                       [&](const ScatteringMaterial& record) { return record.material == material; });
}

void CScatteringEffect::UpdateParameters() {}

void CScatteringEffect::CalculateFogColors() {}
