/*
 * Keeps one set of lighting values and pushes it into the shader parameters of the registered
 * materials. LinkParameters ties the tuning keys to callbacks that store a new value and then call
 * ApplyToAll, which goes through ApplyToMaterial and ApplyToParameters for each material.
 * AddMaterial takes the same path for a single newcomer, so it starts with the current values. The
 * list holds shared pointers, so a material stays alive until it is removed or the registry is
 * destroyed.
 */
#include "Project/atmosphere/LightingEffect.h"

#include "Project/atmosphere/ShaderConstants.h"

#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

Ogre::Vector3 AngleContortionVector(float degrees) {
    const float clamped = std::clamp(degrees, 0.0f, 90.0f);
    // Converts to radians; 45 degrees give about (0.707, 0.707, 0.293), while 0 and anything below
    // give (0, 1, 0).
    const float a = clamped * Ogre::Math::PI / 180.0f;
    return {std::sin(a), std::cos(a), 1.0f - std::cos(a)};
}

CLightingEffect::CLightingEffect(TuningControl* tuning) : CTuningControlListener(tuning) {
    m_TextShade = {1.0f, 1.0f, 1.0f, 1.0f};
    m_Materials.clear();
    // Without a tuning control nothing is linked: the members keep their initial values, and
    // registered materials receive those.
    if (tuning) LinkParameters();
}

CLightingEffect::~CLightingEffect() { m_Materials.clear(); }

void CLightingEffect::LinkParameters() {
    // The colour parts end in a dot, so adding a channel letter completes the key, as in
    // "Atmosphere.Lighting.LightColor.r".
    const std::string light = Key(m_LightColorKey), fog = Key(m_FogNightAmbientKey),
                      night = Key(m_NightAmbientKey), day = Key(m_DayAmbientKey);

    GetParameter(light + "r", 5.4f);
    GetParameter(light + "g", 2.2f);
    GetParameter(light + "b", 2.5f);
    GetParameter(fog + "r", 0.0f);
    GetParameter(fog + "g", 0.0f);
    GetParameter(fog + "b", 0.0f);
    GetParameter(night + "r", 0.2f);
    GetParameter(night + "g", 0.5f);
    GetParameter(night + "b", 0.9f);
    GetParameter(day + "r", 0.9f);
    GetParameter(day + "g", 0.9f);
    GetParameter(day + "b", 0.9f);
    GetParameter(Key(m_TerminatorOffsetKey), 0.0f);
    GetParameter(Key(m_TerminatorClarityKey), 1.0f);
    // This name is already complete and must not go through Key, which would put the lighting
    // prefix before it.
    GetParameter(m_AngleContortionKey, 45.0f);
    GetParameter(Key(m_TextShadeStrengthKey), 0.3f);

    // The alphas and the shade colour are not declared here: they come from
    // the tuning file, and read 0 where it does not set them.
    AddParameterLink(light + "r", light + "g", light + "b", [this](float r, float g, float b) {
        m_LightColor = {r, g, b};
        ApplyToAll();
    });
    AddParameterLink(fog + "r", fog + "g", fog + "b", [this](float r, float g, float b) {
        // Fog has no alpha key; its fourth component is fixed at 1, unlike the night and day
        // colours.
        m_FogNightAmbientColor = {r, g, b, 1.0f};
        ApplyToAll();
    });
    AddParameterLink(night + "r", night + "g", night + "b", night + "a", [this](float r, float g, float b, float a) {
        m_NightAmbientColor = {r, g, b, a};
        ApplyToAll();
    });
    AddParameterLink(day + "r", day + "g", day + "b", day + "a", [this](float r, float g, float b, float a) {
        m_DayAmbientColor = {r, g, b, a};
        ApplyToAll();
    });
    AddParameterLink(m_AngleContortionKey, [this](float degrees) {
        m_AngleContortion = AngleContortionVector(degrees);
        ApplyToAll();
    });
    AddParameterLink(Key(m_TerminatorOffsetKey), Key(m_TerminatorClarityKey), [this](float offset, float clarity) {
        m_fTerminatorOffset = offset;
        m_fTerminatorClarity = clarity;
        ApplyToAll();
    });
    const std::string shade = Key(m_TextShadeColorKey);
    AddParameterLink(shade + "r", shade + "g", shade + "b", Key(m_TextShadeStrengthKey),
                     [this](float r, float g, float b, float strength) {
                         // The shade is not among the constants ApplyToParameters writes; it is
                         // fetched through GetTextShade.
                         m_TextShade = {r, g, b, strength};
                         ApplyToAll();
                     });
}

void CLightingEffect::ApplyToAll() {
    for (const Ogre::MaterialPtr& material : m_Materials) ApplyToMaterial(material);
}

bool CLightingEffect::HasMaterial(const Ogre::MaterialPtr& material) const {
    // Compares pointers, not names, so two clones of one material count as different entries.
    return std::find(m_Materials.begin(), m_Materials.end(), material) != m_Materials.end();
}

void CLightingEffect::AddMaterial(Ogre::MaterialPtr material) {
    // Refusing null and duplicates keeps each material in the list once, so a change is written to
    // it once and a single RemoveMaterial is enough.
    if (!material || HasMaterial(material)) return;
    m_Materials.push_back(material);
    ApplyToMaterial(material);
}

void CLightingEffect::RemoveMaterial(Ogre::MaterialPtr material) {
    const auto it = std::find(m_Materials.begin(), m_Materials.end(), material);
    // The material keeps the constants written last; it just receives no later changes.
    if (it != m_Materials.end()) m_Materials.erase(it);
}

void CLightingEffect::ApplyToMaterial(const Ogre::MaterialPtr& material) {
    // Asking Ogre for technique 0 of a material that has none would fail.
    if (!material || material->getNumTechniques() == 0) return;
    for (Ogre::Pass* pass : material->getTechnique(0)->getPasses()) {
        if (pass->hasVertexProgram()) ApplyToParameters(pass->getVertexProgramParameters());
        if (pass->hasFragmentProgram()) ApplyToParameters(pass->getFragmentProgramParameters());
    }
}

void CLightingEffect::ApplyToParameters(const Ogre::GpuProgramParametersSharedPtr& parameters) {
    // The last argument is the number of floats and has to match the member behind the pointer: 3
    // for a Vector3, 4 for a Vector4, 1 for a single float.
    SetShaderValuesIfPresent(parameters, "v3LightCol", m_LightColor.ptr(), 3);
    SetShaderValuesIfPresent(parameters, "v4FogNightAmbientColor", m_FogNightAmbientColor.ptr(), 4);
    // The night colour goes out under the plain ambient name; only the day colour has "Day" in its
    // constant.
    SetShaderValuesIfPresent(parameters, "v4AmbientColor", m_NightAmbientColor.ptr(), 4);
    SetShaderValuesIfPresent(parameters, "v4DayAmbientColor", m_DayAmbientColor.ptr(), 4);
    SetShaderValuesIfPresent(parameters, "v3AngleContortionColor", m_AngleContortion.ptr(), 3);
    SetShaderValuesIfPresent(parameters, "fTerminatorOffset", &m_fTerminatorOffset, 1);
    SetShaderValuesIfPresent(parameters, "fTerminatorClarity", &m_fTerminatorClarity, 1);
}
