#include "Project/atmosphere/LightingEffect.h"

#include <algorithm>

namespace {

const std::string kPrefix = "Atmosphere.Lighting.";

}  // namespace

CLightingEffect::CLightingEffect(TuningControl* tuning) : CTuningControlListener(tuning) {
    if (tuning) LinkParameters();
}

CLightingEffect::~CLightingEffect() = default;

void CLightingEffect::LinkParameters() {
    GetParameter(kPrefix + "TerminatorOffset", 0.0f);
    GetParameter(kPrefix + "TerminatorClarity", 1.0f);
    GetParameter(kPrefix + "TextShadeStrength", 0.3f);

    AddParameterLink(kPrefix + "TerminatorOffset", kPrefix + "TerminatorClarity", [this](float offset, float clarity) {
        m_fTerminatorOffset = offset;
        m_fTerminatorClarity = clarity;
    });
    // The shade colour keys come from the tuning file; a missing one reads 0.
    AddParameterLink(kPrefix + "TextShadeColor.r", kPrefix + "TextShadeColor.g", kPrefix + "TextShadeColor.b",
                     kPrefix + "TextShadeStrength",
                     [this](float r, float g, float b, float strength) { m_TextShade = {r, g, b, strength}; });
}

bool CLightingEffect::HasMaterial(const Ogre::MaterialPtr& material) const {
    return std::find(m_Materials.begin(), m_Materials.end(), material) != m_Materials.end();
}

void CLightingEffect::AddMaterial(Ogre::MaterialPtr material) {
    if (!material || HasMaterial(material)) return;
    m_Materials.push_back(std::move(material));
}

void CLightingEffect::RemoveMaterial(Ogre::MaterialPtr material) {
    const auto it = std::find(m_Materials.begin(), m_Materials.end(), material);
    if (it != m_Materials.end()) m_Materials.erase(it);
}
