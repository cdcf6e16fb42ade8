// How the scene suits the user's screen: the caption size the user chose, the
// caption fonts, and the texture mipmap bias of groups of materials, chosen
// by name, so that texts, points, buildings, stars and the rest stay sharp or
// soft each on its own, with their own values for texts while the camera
// moves. Also the reload of the textures whose size the quality switch
// changes.
#include "Project/earth/TextSettings.h"

#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/places/EarthText.h"
#include "Project/places/ObjectsGroupShared.h"
#include "desktop/Text.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <array>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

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
const std::array<std::regex, TextSettings::kMipmapBiasGroups>& BiasPatterns() {
    static const std::array<std::regex, TextSettings::kMipmapBiasGroups> patterns = {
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
    if (group != kBiasBase) return std::regex_match(name, BiasPatterns()[group]);
    for (int other = 1; other < TextSettings::kMipmapBiasGroups; ++other)
        if (std::regex_match(name, BiasPatterns()[other])) return false;
    return true;
}

// A fragment program that samples with its own bias takes it as a constant;
// its texture units then take none, so the bias does not count twice.
void SetPassMipmapBias(Ogre::Pass* pass, float bias) {
    float unitBias = bias;
    if (pass->hasFragmentProgram()) {
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
        if (DeclaresConstant(parameters, "mipmapBias")) {
            parameters->setNamedConstant("mipmapBias", bias);
            unitBias = 0.0f;
        }
    }
    for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) unit->setTextureMipmapBias(unitBias);
}

// Object groups whose captions are spaced like the italic ones (islands,
// archipelagos, ocean objects, lakes).
constexpr std::size_t kItalicSpacedGroups[] = {2, 3, 6, 8};

bool IsItalicSpaced(std::size_t group) {
    for (std::size_t italic : kItalicSpacedGroups)
        if (italic == group) return true;
    return false;
}


// Fonts, outlines, arrows and the main render target keep their size.
const char* const kKeptTextures = ".*(Font|Outline|Arrow|MainRenderTarget).*";
// The switch's log lines name it, whichever step writes them.
const char* const kFunction = "void CEarth::SetTexturesQuality(bool)";
// Textures from this width up are halved in the low quality.
constexpr std::uint32_t kShrinkThreshold = 2048;

// The texture units of technique 0 of every material that show the texture.
std::vector<Ogre::TextureUnitState*> UnitsShowing(const Ogre::TexturePtr& texture) {
    std::vector<Ogre::TextureUnitState*> units;
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
        const auto material = Ogre::static_pointer_cast<Ogre::Material>(materials.getNext());
        if (!material || material->getNumTechniques() == 0) continue;
        Ogre::Technique* technique = material->getTechnique(0);
        for (unsigned short p = 0; p < technique->getNumPasses(); ++p) {
            Ogre::Pass* pass = technique->getPass(p);
            for (unsigned short u = 0; u < pass->getNumTextureUnitStates(); ++u) {
                Ogre::TextureUnitState* unit = pass->getTextureUnitState(u);
                if (unit->getNumFrames() > 0 && unit->_getTexturePtr() == texture) units.push_back(unit);
            }
        }
    }
    return units;
}

}  // namespace

void TextSettings::SetFontScaling(float value) {
    const float smallest = m_Earth.GetParameter("FontScaling.CustomFontScaleMin", 0.75f);
    const float largest = m_Earth.GetParameter("FontScaling.CustomFontScaleMax", 1.25f);
    m_fFontScale = (1.0f - value) * smallest + value * largest;
    g_ObjectsFontScaling.userScale = m_fFontScale;
    UpdateFontScaling();
    m_Earth.m_bSceneChanging = true;
    m_Earth.m_bCaptionsDirty = true;
}

void TextSettings::UpdateFontScaling() {
    g_ObjectsFontScaling.windowHeightFactor = m_Earth.GetParameter("FontScaling.BaseScaleMax_WindowHeightFactor", 0.0f);
    g_ObjectsFontScaling.scaleAt1200 = m_Earth.GetParameter("FontScaling.h1200", 72.0f);
    g_ObjectsFontScaling.scaleAt768 = m_Earth.GetParameter("FontScaling.h768", 92.0f);
    g_ObjectsFontScaling.minHeightScale = m_Earth.GetParameter("FontScaling.MinHeightScale", 1.2f);
    g_ObjectsFontScaling.minHeight = m_Earth.GetParameter("FontScaling.MinHeight", 1200.0f);
}

int TextSettings::GetMipmapBiasGroup(const std::string& materialName) {
    for (int group = 1; group < kMipmapBiasGroups; ++group)
        if (std::regex_match(materialName, BiasPatterns()[group])) return group;
    return kBiasBase;
}

void TextSettings::SetMipmapBias(float bias, int group) {
    // Without a render system there are no textures to bias.
    if (group < 0 || group >= kMipmapBiasGroups || !Ogre::MaterialManager::getSingletonPtr() ||
        !Ogre::TextureManager::getSingletonPtr())
        return;
    // In the manager's order of handles, that is of creation.
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
        auto* material = static_cast<Ogre::Material*>(materials.getNext().get());
        if (!IsInBiasGroup(material->getName(), group)) continue;
        for (Ogre::Technique* technique : material->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses()) SetPassMipmapBias(pass, bias);
    }
}

void TextSettings::ApplyMipmapBiasSettings() {
    const std::pair<const char*, int> settings[] = {
        {"MipmapBias.Animals", kBiasAnimals}, {"MipmapBias.Buildings", kBiasBuildings},
        {"MipmapBias.RotatingObjects", kBiasRotating}, {"MipmapBias.Stars", kBiasStars},
        {"MipmapBias.Points", kBiasPoints}, {"MipmapBias.Trees", kBiasTrees},
    };
    for (const auto& [name, group] : settings) SetMipmapBias(m_Earth.GetThemeParameter(name, 0.0f), group);
}

bool TextSettings::IsCurrentCameraAnimating() const {
    CEarthCamera* camera = m_Earth.m_pCameraManager ? m_Earth.m_pCameraManager->GetCurrentCamera() : nullptr;
    return camera && camera->IsAnimating();
}

void TextSettings::SetTextMipmapBiasMoving(float bias) {
    m_fTextMipmapBiasMoving = bias;
    if (IsCurrentCameraAnimating()) SetMipmapBias(bias, kBiasText);
}

void TextSettings::SetTextMipmapBiasStill(float bias) {
    m_fTextMipmapBiasStill = bias;
    if (!IsCurrentCameraAnimating()) SetMipmapBias(bias, kBiasText);
}

void TextSettings::LinkMipmapBias() {
    m_Earth.AddParameterLink("MipmapBias.Base", [this](float bias) { SetMipmapBias(bias, kBiasBase); });
    m_Earth.AddParameterLink("MipmapBias.TextMoving", [this](float bias) { SetTextMipmapBiasMoving(bias); });
    m_Earth.AddParameterLink("MipmapBias.TextStill", [this](float bias) { SetTextMipmapBiasStill(bias); });
    m_Earth.AddParameterLink("MipmapBias.Points", [this](float bias) { SetMipmapBias(bias, kBiasPoints); });
    m_Earth.GetParameter("MipmapBias.WeatherStill", -0.7f);
    m_Earth.AddParameterLink("MipmapBias.WeatherStill", "MipmapBias.WeatherMoving", [this](float still, float moving) {
        m_fWeatherMipmapBiasStill = still;
        m_fWeatherMipmapBiasMoving = moving;
        SetMipmapBias(IsCurrentCameraAnimating() ? moving : still, kBiasWeather);
    });
    const std::pair<const char*, int> single[] = {
        {"MipmapBias.Animals", kBiasAnimals}, {"MipmapBias.Buildings", kBiasBuildings},
        {"MipmapBias.RotatingObjects", kBiasRotating}, {"MipmapBias.Stars", kBiasStars},
        {"MipmapBias.Trees", kBiasTrees},
    };
    for (const auto& [name, group] : single)
        m_Earth.AddParameterLink(name, [this, group = group](float bias) { SetMipmapBias(bias, group); });
}

void TextSettings::FollowCameraState(bool animating) {
    SetMipmapBias(animating ? m_fTextMipmapBiasMoving : m_fTextMipmapBiasStill, kBiasText);
    SetMipmapBias(animating ? m_fWeatherMipmapBiasMoving : m_fWeatherMipmapBiasStill, kBiasWeather);
}

void TextSettings::LinkCaptionFonts() {
    m_Earth.AddParameterLink("FontPaddingX", "FontPaddingY", [this](float x, float y) {
        if (m_Earth.m_pRegularFont) m_Earth.m_pRegularFont->SetPadding(Ogre::Vector2(x, y));
        RebuildObjectCaptions();
    });
    m_Earth.AddParameterLink("FontPaddingItalicX", "FontPaddingItalicY", [this](float x, float y) {
        if (m_Earth.m_pItalicFont) m_Earth.m_pItalicFont->SetPadding(Ogre::Vector2(x, y));
        RebuildObjectCaptions();
    });
    m_Earth.AddParameterLink("TextLetterSpacing", "TextLetterSpacingItalic", [this](float regular, float italic) {
        for (std::size_t group = 0; group < m_Earth.m_ObjectGroups.size(); ++group)
            m_Earth.m_ObjectGroups[group].m_fLetterSpacing = IsItalicSpaced(group) ? italic : regular;
        RebuildObjectCaptions();
    });
}

void TextSettings::RebuildObjectCaptions() {
    for (CEarthObjectsGroup& group : m_Earth.m_ObjectGroups)
        if (CEarthText* captions = group.GetCaptions()) group.CreateCaptions(captions->GetMaterialName());
}

void TextSettings::OnCaptionTuningChanged(const std::string& name, float value) {
    static const std::string kFontScaling = "FontScaling.";
    if (name.size() > kFontScaling.size() && name.compare(0, kFontScaling.size(), kFontScaling) == 0) {
        UpdateFontScaling();
    } else if (name == "TextLineInterval") {
        for (CEarthObjectsGroup& group : m_Earth.m_ObjectGroups) group.SetTextLineInterval(value);
        RebuildObjectCaptions();
    }
}

void TextSettings::ReloadTextures(bool high, const std::set<std::string>& skyImages) {
    const std::uint32_t sizeLimit = high ? 1024 : 2048;
    const std::regex kept(kKeptTextures);

    auto& textures = Ogre::TextureManager::getSingleton();
    std::vector<Ogre::TexturePtr> reload;
    auto all = textures.getResourceIterator();
    while (all.hasMoreElements()) {
        const auto texture = Ogre::static_pointer_cast<Ogre::Texture>(all.getNext());
        if (!texture) continue;
        const std::string& name = texture->getName();
        if (skyImages.count(name) ||
            (texture->getWidth() >= sizeLimit && !std::regex_match(name, kept)))
            reload.push_back(texture);
    }

    CSceneLoader loader;
    for (const Ogre::TexturePtr& texture : reload) {
        const std::string name = texture->getName();
        const std::vector<Ogre::TextureUnitState*> units = UnitsShowing(texture);
        loader.SetResourceGroup(texture->getGroup());
        // Without a file to load it from, the texture stays as it is: taking
        // it away first would leave its materials with nothing to show.
        std::string file;
        if (!loader.ResolveTextureFile(name, file)) {
            LogMessage(FormatString("%s: Cannot reload %s, texture not found.", kFunction, name.c_str()));
            continue;
        }
        // Out of the manager, so that the name can be loaded afresh; the old
        // load lives on for as long as a unit still shows it (a unit of
        // another technique, or every unit when the new load fails).
        textures.remove(texture);
        loader.m_ShrinkLargeTextures = !high;
        loader.m_ShrinkThreshold = skyImages.count(name) ? 0 : kShrinkThreshold;
        std::string resolved = name;
        if (!loader.FindTexture(resolved, resolved)) {
            LogMessage(FormatString("%s: Cannot reload %s, texture not found.", kFunction, name.c_str()));
            continue;
        }
        const Ogre::TexturePtr reloaded = textures.getByName(resolved, Ogre::RGN_AUTODETECT);
        if (!reloaded) continue;
        for (Ogre::TextureUnitState* unit : units) unit->setTexture(reloaded);
    }
}
