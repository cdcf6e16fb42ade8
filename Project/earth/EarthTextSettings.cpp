// How the scene suits the user's screen: the caption size the user chose and
// the texture mipmap bias of groups of materials, chosen by name, so that
// texts, points, buildings, stars and the rest stay sharp or soft each on
// its own, with their own values for texts while the camera moves.
#include "Project/earth/Earth.h"

#include "Engine/MaterialClone.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/places/ObjectsGroupShared.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <array>
#include <regex>

namespace {

// Each value is an index into BiasPatterns() and the group number that SetMipmapBias takes, so the
// order here and the order of the patterns must change together.
enum BiasGroup {
    kBiasBase = 0,
    kBiasText = 1,
    kBiasPoints = 2,
    kBiasBuildings = 3,
    kBiasWeather = 4,
    kBiasRotating = 5,
    kBiasStars = 6,
    kBiasAnimals = 7,
    kBiasTrees = 8,
};

// Matched against whole material names; the base group takes what none of
// the others does.
const std::array<std::regex, CEarth::kMipmapBiasGroups>& BiasPatterns() {
    // Built on the first call and kept, so the expressions are compiled once and not for each
    // material name. The base pattern matches every name, which is why the searches through the
    // groups start at 1.
    static const std::array<std::regex, CEarth::kMipmapBiasGroups> patterns = {
        std::regex(".*"),
        std::regex("EarthText.*|Font.*"),
        std::regex("bb2_Points 01"),
        std::regex("Sydney_TV 01|Paris 01|Build.*"),
        std::regex("Weather.*"),
        std::regex("Rotation.*"),
        std::regex("Stars.*"),
        std::regex("Animal.*"),
        std::regex("TreeCrown.*"),
    };
    return patterns;
}

bool IsInBiasGroup(const std::string& name, int group) {
    // The whole name has to match: "Stars_02" is in the stars group, "BigStars" is not and falls
    // to the base group.
    if (group != kBiasBase) return std::regex_match(name, BiasPatterns()[group]);
    for (int other = 1; other < CEarth::kMipmapBiasGroups; ++other)
        if (std::regex_match(name, BiasPatterns()[other])) return false;
    return true;
}

// A fragment program that samples with its own bias takes it as a constant;
// its texture units then take none, so the bias does not count twice.
void SetPassMipmapBias(Ogre::Pass* pass, float bias) {
    float unitBias = bias;
    if (pass->hasFragmentProgram()) {
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
        // Asked first because Ogre by default throws when a named constant is set that the program
        // does not declare.
        if (DeclaresConstant(parameters, "mipmapBias")) {
            parameters->setNamedConstant("mipmapBias", bias);
            unitBias = 0.0f;
        }
    }
    // Runs with 0 as well, which clears a bias the units were given earlier.
    for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) unit->setTextureMipmapBias(unitBias);
}

}  // namespace

void CEarth::SetFontScaling(float value) {
    const float smallest = GetParameter("FontScaling.CustomFontScaleMin", 0.75f);
    const float largest = GetParameter("FontScaling.CustomFontScaleMax", 1.25f);
    // A straight blend: with the defaults, 0 gives 0.75, 0.5 gives 1.0 and 1 gives 1.25. The value
    // is not clamped, so callers keep it between 0 and 1 to stay within the two limits.
    m_fFontScale = (1.0f - value) * smallest + value * largest;
    g_ObjectsFontScaling.userScale = m_fFontScale;
    UpdateFontScaling();
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

// Reads the parameters afresh on each call and leaves userScale alone, which SetFontScaling sets.
void CEarth::UpdateFontScaling() {
    g_ObjectsFontScaling.windowHeightFactor = GetParameter("FontScaling.BaseScaleMax_WindowHeightFactor", 0.0f);
    g_ObjectsFontScaling.scaleAt1200 = GetParameter("FontScaling.h1200", 72.0f);
    g_ObjectsFontScaling.scaleAt768 = GetParameter("FontScaling.h768", 92.0f);
    g_ObjectsFontScaling.minHeightScale = GetParameter("FontScaling.MinHeightScale", 1.2f);
    g_ObjectsFontScaling.minHeight = GetParameter("FontScaling.MinHeight", 1200.0f);
}

float CEarth::GetThemeParameter(const std::string& name, float defaultValue) {
    // The theme is asked only for a name it has; otherwise its default would hide a value set for
    // the whole scene.
    if (m_pThemeTuning && m_pThemeTuning->HasParameter(name))
        return m_pThemeTuning->GetParameter(name, defaultValue).m_Value;
    return GetParameter(name, defaultValue);
}

// The first match wins, and a name without one gets the base group. No two patterns from 1 on
// share a name, so this agrees with IsInBiasGroup.
int CEarth::GetMipmapBiasGroup(const std::string& materialName) {
    for (int group = 1; group < kMipmapBiasGroups; ++group)
        if (std::regex_match(materialName, BiasPatterns()[group])) return group;
    return kBiasBase;
}

// Reaches only the materials that exist at the time of the call; one created later keeps its own
// bias until the group is set again.
void CEarth::SetMipmapBias(float bias, int group) {
    // Without a render system there are no textures to bias.
    if (group < 0 || group >= kMipmapBiasGroups || !Ogre::MaterialManager::getSingletonPtr() ||
        !Ogre::TextureManager::getSingletonPtr())
        return;
    // In the manager's order of handles, that is of creation.
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
        auto* material = static_cast<Ogre::Material*>(materials.getNext().get());
        if (!IsInBiasGroup(material->getName(), group)) continue;
        // Every technique is set, not just the one in use, so the bias holds if Ogre picks
        // another.
        for (Ogre::Technique* technique : material->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses()) SetPassMipmapBias(pass, bias);
    }
}

void CEarth::ApplyMipmapBiasSettings() {
    const std::pair<const char*, int> settings[] = {
        {"MipmapBias.Animals", kBiasAnimals}, {"MipmapBias.Buildings", kBiasBuildings},
        {"MipmapBias.RotatingObjects", kBiasRotating}, {"MipmapBias.Stars", kBiasStars},
        {"MipmapBias.Points", kBiasPoints}, {"MipmapBias.Trees", kBiasTrees},
    };
    // A setting that neither the theme nor the scene has becomes 0, so the bias of an earlier
    // theme does not linger.
    for (const auto& [name, group] : settings) SetMipmapBias(GetThemeParameter(name, 0.0f), group);
}

// Without a manager or a current camera the answer is false, so texts and weather then take their
// still values.
bool CEarth::IsCurrentCameraAnimating() const {
    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    return camera && camera->IsAnimating();
}

// The value is always stored but reaches the materials only while the camera moves.
// SetTextMipmapBiasStill does the reverse, so the two never overwrite each other's bias on the
// texts.
void CEarth::SetTextMipmapBiasMoving(float bias) {
    m_fTextMipmapBiasMoving = bias;
    if (IsCurrentCameraAnimating()) SetMipmapBias(bias, kBiasText);
}

void CEarth::SetTextMipmapBiasStill(float bias) {
    m_fTextMipmapBiasStill = bias;
    if (!IsCurrentCameraAnimating()) SetMipmapBias(bias, kBiasText);
}

void CEarth::LinkMipmapBias() {
    AddParameterLink("MipmapBias.Base", [this](float bias) { SetMipmapBias(bias, kBiasBase); });
    AddParameterLink("MipmapBias.TextMoving", [this](float bias) { SetTextMipmapBiasMoving(bias); });
    AddParameterLink("MipmapBias.TextStill", [this](float bias) { SetTextMipmapBiasStill(bias); });
    AddParameterLink("MipmapBias.Points", [this](float bias) { SetMipmapBias(bias, kBiasPoints); });
    GetParameter("MipmapBias.WeatherStill", -0.7f);
    // Both values arrive together, and the one that suits the camera at that moment is applied at
    // once.
    AddParameterLink("MipmapBias.WeatherStill", "MipmapBias.WeatherMoving", [this](float still, float moving) {
        m_fWeatherMipmapBiasStill = still;
        m_fWeatherMipmapBiasMoving = moving;
        SetMipmapBias(IsCurrentCameraAnimating() ? moving : still, kBiasWeather);
    });
    const std::pair<const char*, int> single[] = {
        {"MipmapBias.Animals", kBiasAnimals}, {"MipmapBias.Buildings", kBiasBuildings},
        {"MipmapBias.RotatingObjects", kBiasRotating}, {"MipmapBias.Stars", kBiasStars},
        {"MipmapBias.Trees", kBiasTrees},
    };
    // The group is copied into the lambda because the link outlives the local table. It needs the
    // form with an initializer, since C++17 does not let a lambda capture a structured binding
    // directly.
    for (const auto& [name, group] : single)
        AddParameterLink(name, [this, group = group](float bias) { SetMipmapBias(bias, group); });
}
