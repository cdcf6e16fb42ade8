/*
 * Gives scene objects alternative materials and switches whole sets of them at once. The create
 * calls collect objects by name pattern, clone a template chosen by the name of the source
 * material's first technique, copy the source's properties and file the result under the object's
 * name in one of six sets. ApplyMaterialSet then picks one set from the mode, night-light and
 * height-reduction flags and puts its materials on the objects, dropping entries of objects that
 * are gone. The update methods write tuning values into the shader constants of the materials in
 * the sets. Names for night-light materials have to be added before the create calls, because they
 * are read only while a variant is being made.
 */
#include "Project/materials/EarthMaterialManager.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSimpleRenderable.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <unordered_map>

// Ogre's singleton template leaves the storage of its instance pointer to the program, which has
// to define it exactly once.
template <>
CEarthMaterialManager* Ogre::Singleton<CEarthMaterialManager>::msSingleton = nullptr;

namespace {

using TemplateTable = std::unordered_map<std::string, std::string>;

// The movable type the scene manager files these objects under. Collecting by pattern and looking
// up by name both use it, so an object collected here can be found again later.
const char* const kSimpleRenderableType = "SimpleRenderable";

// Paths in the tuning tree. The constructor links to the same strings the update methods read, so
// a changed path stays in step in both places.
const char* const kNightFogFactor = "Atmosphere.Scattering.Objects.NightFogReduceFactor";
const char* const kNightFogLimit = "Atmosphere.Scattering.Objects.NightFogReduceLimit";
const char* const kBorderlineStart = "Atmosphere.NightLight.BorderlineStart";
const char* const kBorderlineWidth = "Atmosphere.NightLight.BorderlineWidth";
const char* const kBorderlinePower = "Atmosphere.NightLight.BorderlinePower";

// Template of the scattering variant, by kind.
const TemplateTable& ScatteringTemplates() {
    // Built on the first call and alive until the program ends, which matters because LitVariant
    // keeps a reference to it. A kind without a row gets no variant: CreateLitMaterials logs the
    // object and goes on.
    static const TemplateTable table = {
        {"SimpleDiffuse", "DiffuseScattering"},
        {"DiffuseAlpha", "DiffuseAlphaScattering"},
        {"DiffuseAlpha-Lightmap", "DiffuseAlphaLightScattering"},
        {"Diffuse-Alpha", "Diffuse-AlphaScattering"},
        {"Diffuse-Bump", "Diffuse-BumpScattering"},
        {"EarthGrid", "EarthGridScattering"},
        {"EarthGridLines", "EarthGridScatteringLines"},
        {"TimeZones", "TimeZonesScattering"},
        {"Planes", "PlanesScattering"},
        {"PlanesTrace", "PlanesTraceScattering"},
        {"Currents", "CurrentsScattering"},
        {"Caption", "CaptionsScattering"},
        {"StaticText3D", "StaticText3DScattering"},
        {"TreeCrown", "TreeCrownScattering"},
        {"TreeTrunk", "TreeTrunkScattering"},
        {"Grass", "GrassScattering"},
        {"Routes", "RoutesScattering"},
    };
    return table;
}

// Template of the simple day/night variant, by kind.
const TemplateTable& DayNightTemplates() {
    // Has the same kinds as the scattering table. A kind added to just one of them would have a
    // variant in one mode and be skipped in the other.
    static const TemplateTable table = {
        {"SimpleDiffuse", "DiffuseDayNight"},
        {"DiffuseAlpha", "DiffuseAlphaDayNight"},
        {"DiffuseAlpha-Lightmap", "DiffuseAlphaLightDayNight"},
        {"Diffuse-Alpha", "Diffuse-AlphaDayNight"},
        {"Diffuse-Bump", "Diffuse-BumpDayNight"},
        {"EarthGrid", "EarthGridDayNight"},
        {"EarthGridLines", "EarthGridDayNightLines"},
        {"TimeZones", "TimeZonesDayNight"},
        {"Planes", "PlanesSimple"},
        {"PlanesTrace", "PlanesTraceSimple"},
        {"Currents", "CurrentsLighting"},
        {"Caption", "CaptionsLighting"},
        {"StaticText3D", "StaticText3DLighting"},
        {"TreeCrown", "TreeCrownLighting"},
        {"TreeTrunk", "TreeTrunkLighting"},
        {"Grass", "GrassLighting"},
        {"Routes", "RoutesLighting"},
    };
    return table;
}

// What the height-reduction set holds for a kind.
enum class HeightReduction { None, Itself, Clone };

// Fills templateName only when it returns Clone; otherwise the string stays as it was.
// "Diffuse-Bump" gives Clone with "Diffuse-BumpHeightReduction", while "Planes" gives None.
HeightReduction HeightReductionOf(const std::string& kind, std::string& templateName) {
    if (kind == "SimpleDiffuse" || kind == "AtmosphereSimple") {
        templateName = "DiffuseHeightReduction";
    } else if (kind == "DiffuseAlpha") {
        templateName = "DiffuseAlphaHeightReduction";
    } else if (kind == "Diffuse-Alpha") {
        templateName = "Diffuse-AlphaHeightReduction";
    } else if (kind == "Diffuse-Bump") {
        templateName = "Diffuse-BumpHeightReduction";
    } else if (kind == "EarthGrid" || kind == "EarthGridLines" || kind == "TimeZones" || kind == "StaticText3D") {
        // These kinds enter the height-reduction set with their own material, so
        // UpdateHeightParameters writes straight into that material rather than into a clone.
        return HeightReduction::Itself;
    } else {
        return HeightReduction::None;
    }
    return HeightReduction::Clone;
}

// Kinds whose lit variants take a lights texture beside the diffuse one.
bool TakesLightsTexture(const std::string& kind) {
    // For other kinds CloneNightLightVariant stops here without looking for a texture;
    // "Diffuse-Bump" has been dealt with before this test.
    return kind == "SimpleDiffuse" || kind == "DiffuseAlpha" || kind == "Planes";
}

// Searches across resource groups, since a variant is cloned into the group of its source,
// whichever that is. Returns null when there is no such material, and the create calls use that to
// tell whether a variant has been built already.
Ogre::MaterialPtr FindMaterial(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

// The kind is the name of the first technique. A material without techniques gives an empty
// string, which matches no row of the template tables.
std::string KindOf(const Ogre::MaterialPtr& material) {
    return material->getNumTechniques() > 0 ? material->getTechnique(0)->getName() : std::string();
}

// Null for a null material, one without techniques or an index past the last pass, so callers can
// ask for a pass without checking the material first.
Ogre::Pass* PassOf(const Ogre::MaterialPtr& material, size_t index) {
    if (!material || material->getNumTechniques() == 0) return nullptr;
    const Ogre::Technique::Passes& passes = material->getTechnique(0)->getPasses();
    return index < passes.size() ? passes[index] : nullptr;
}

// Takes a null pass, so that it can be wrapped directly around PassOf.
Ogre::TextureUnitState* UnitOf(const Ogre::Pass* pass, size_t index) {
    if (!pass || index >= pass->getTextureUnitStates().size()) return nullptr;
    return pass->getTextureUnitStates()[index];
}

// Null when the pass is null or runs no vertex program; WriteFloats accepts that and writes
// nothing.
Ogre::GpuProgramParametersSharedPtr VertexParameters(Ogre::Pass* pass) {
    return pass && pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
}

Ogre::GpuProgramParametersSharedPtr FragmentParameters(Ogre::Pass* pass) {
    return pass && pass->hasFragmentProgram() ? pass->getFragmentProgramParameters() : nullptr;
}

// Writes the leading components of a float constant the program declares.
void WriteFloats(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name,
                 const float* values, size_t count) {
    // Materials in one set use different programs, and many calls offer a constant to all of them.
    // A program that does not declare the name, or declares it as something other than float, is
    // passed over silently.
    if (!parameters) return;
    const Ogre::GpuConstantDefinition* definition = FindDeclaredConstant(parameters, name);
    if (!definition || !definition->isFloat()) return;
    // The raw write takes the count as given, so it is cut to the room the constant has. Two
    // values offered to a constant of one float (element size 1, array size 1) give min(2, 1) = 1,
    // and the constant stored behind it is left alone.
    count = std::min<size_t>(count, definition->elementSize * definition->arraySize);
    parameters->_writeRawConstants(definition->physicalIndex, values, count);
}

// Every pass of technique 0 of every material of the sets.
template <typename Write>
void ForEachPass(std::initializer_list<const CEarthMaterialManager::MaterialSet*> sets, const Write& write) {
    // Objects that share a material appear under several names, so write can run more than once on
    // the same pass. It has to give the same result when repeated.
    for (const CEarthMaterialManager::MaterialSet* set : sets) {
        for (const auto& [name, material] : *set) {
            if (!material || material->getNumTechniques() == 0) continue;
            for (Ogre::Pass* pass : material->getTechnique(0)->getPasses()) write(pass);
        }
    }
}

// A name pattern that must match whole names; an invalid one matches nothing.
std::optional<std::regex> NamePattern(const std::string& pattern, const char* function) {
    // The regex constructor throws on a malformed pattern. Catching it here turns a bad pattern
    // into a log line and an empty result, so the create and remove calls then do nothing.
    try {
        return std::regex(pattern);
    } catch (const std::regex_error&) {
        LogMessage(FormatString("%s: Invalid name pattern %s.", function, pattern.c_str()));
        return std::nullopt;
    }
}

// The lights texture of a diffuse texture, when one of the candidates exists;
// loads it.
bool FindLightsTexture(const std::string& diffuseName, std::string& found) {
    // Candidates are tried in the order LightsTextureCandidates lists them and the first hit wins.
    CSceneLoader loader;
    for (const std::string& candidate : LightsTextureCandidates(diffuseName))
        if (loader.FindTexture(candidate, found)) return true;
    return false;
}

// Whether a diffuse texture has a lights texture, without loading it.
bool HasLightsTexture(const std::string& diffuseName) {
    // Goes through the same candidates as FindLightsTexture but only resolves the file. This lets
    // a night variant be made at creation while the reading waits for LoadLightsTextures.
    CSceneLoader loader;
    std::string found;
    for (const std::string& candidate : LightsTextureCandidates(diffuseName))
        if (loader.ResolveTextureFile(candidate, found)) return true;
    return false;
}

// Looks for the unit by its name in the first pass. The result is empty when the material has no
// such pass or unit, and an empty name yields no lights candidates.
std::string DiffuseTextureName(const Ogre::MaterialPtr& material) {
    const Ogre::Pass* pass = PassOf(material, 0);
    const Ogre::TextureUnitState* unit = pass ? pass->getTextureUnitState("Diffuse") : nullptr;
    return unit ? unit->getTextureName() : std::string();
}

// Does nothing when the material's first pass has no unit of that name.
void SetUnitTexture(const Ogre::MaterialPtr& material, const char* unitName, const std::string& texture) {
    const Ogre::Pass* pass = PassOf(material, 0);
    if (Ogre::TextureUnitState* unit = pass ? pass->getTextureUnitState(unitName) : nullptr)
        ShowTexture(*unit, texture);
}

// Lit variants whose template has a "Night" unit show the world's city
// lights there.
void SetNightTexture(const Ogre::MaterialPtr& material) {
    // The unit is looked for first, so templates without it cost no texture search.
    const Ogre::Pass* pass = PassOf(material, 0);
    Ogre::TextureUnitState* unit = pass ? pass->getTextureUnitState("Night") : nullptr;
    if (!unit) return;
    CSceneLoader loader;
    std::string found;
    if (loader.FindTexture("Continents_GL.dds", found)) ShowTexture(*unit, found);
}

// Kinds whose variants need more than the template and the copied properties.
void AdjustForKind(const std::string& kind, const Ogre::MaterialPtr& source, const Ogre::MaterialPtr& variant) {
    // The kind is the name of technique 0, so a source that arrives here with this kind is known
    // to have that technique.
    if (kind == "StaticText3D") {
        // Texts without an outline pass drop the variant's outline pass; the
        // others keep their own glyph texture in it.
        if (source->getTechnique(0)->getNumPasses() < 2) {
            // With the outline pass gone the remaining passes move down by one, so the variant's
            // former pass 1 becomes pass 0.
            if (PassOf(variant, 0)) variant->getTechnique(0)->removePass(0);
        } else {
            // Source and variant both have the glyphs in the first unit of pass 1 here. A missing
            // unit or an empty name leaves the template's texture in place.
            const Ogre::TextureUnitState* from = UnitOf(PassOf(source, 1), 0);
            Ogre::TextureUnitState* to = UnitOf(PassOf(variant, 1), 0);
            if (from && to && !from->getTextureName().empty())
                to->setTextureName(from->getTextureName(), Ogre::TEX_TYPE_2D);
        }
    } else if (kind == "Currents") {
        // The currents fade by the manual alpha of their blend operation.
        if (const Ogre::TextureUnitState* unit = UnitOf(PassOf(source, 0), 0))
            WriteFloats(FragmentParameters(PassOf(variant, 0)), "alpha", &unit->getAlphaBlendMode().alphaArg2, 1);
    }
}

}  // namespace

// Gives the names to try, in order. "Earth_Day.dds" splits into prefix "Earth_", stem "Earth_Day"
// and extension ".dds", which makes "Earth_Light.dds" and then "Earth_Day_Light.dds". Without an
// underscore the prefix is empty, so "Moon.dds" gives "Light.dds" and "Moon_Light.dds". A name
// without a dot is all stem and has no extension.
std::vector<std::string> LightsTextureCandidates(const std::string& diffuseName) {
    if (diffuseName.empty()) return {};
    const size_t dot = diffuseName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : diffuseName.substr(dot);
    const std::string stem = diffuseName.substr(0, dot);
    const size_t underscore = diffuseName.rfind('_');
    const std::string prefix = underscore == std::string::npos ? std::string() : diffuseName.substr(0, underscore + 1);
    return {prefix + "Light" + extension, stem + "_Light" + extension};
}

// ---------------------------------------------------------------------------

struct CEarthMaterialManager::LitVariant {
    const char* function;  // the create operation, for its log lines
    const char* suffix;
    const char* nightSuffix;
    // Refers to a function's static table, which is built before the static LitVariant that uses
    // it and so outlives it.
    const TemplateTable& templates;
    // Pointers to members rather than to sets, so one static description can be applied to
    // whichever manager object runs the create call.
    MaterialSet CEarthMaterialManager::*set;
    MaterialSet CEarthMaterialManager::*nightSet;
    // Scattering variants go to both effects; day/night ones only to the
    // lighting effect, with the night fog constants.
    bool scattering;
};

CEarthMaterialManager::CEarthMaterialManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                             CMaterialEffect* scattering, CMaterialEffect* lighting)
    : CTuningControlListener(tuning),
      m_pSceneManager(sceneManager),
      m_pScatteringEffect(scattering),
      m_pLightingEffect(lighting) {
    GetParameter(kBorderlinePower, 1.0f);
    // The callbacks ignore the values handed to them. The update methods read the tuning tree
    // themselves, which lets the create calls use the same methods to bring new materials up to
    // date.
    AddParameterLink("HeightReductionFactor", [this](float) { UpdateHeightParameters(); });
    AddParameterLink(kNightFogFactor, kNightFogLimit, [this](float, float) { UpdateNightFogParameters(); });
    AddParameterLink(kBorderlineStart, kBorderlineWidth, kBorderlinePower,
                     [this](float, float, float) { UpdateNightBorderlineParameters(); });
}

CEarthMaterialManager::~CEarthMaterialManager() = default;

// Takes the name of a source material, not of an object. CloneNightLightVariant reads the list
// while building, so a name added after an object has its variant changes nothing for that object.
void CEarthMaterialManager::AddNightLightMaterial(const std::string& materialName) {
    m_NightLightMaterials.insert(materialName);
}

// Takes the name of an object. ApplyMaterialSet reads the list on each run, so a later addition
// shows at the next switch.
void CEarthMaterialManager::AddNightLightExclusion(const std::string& objectName) {
    m_NightLightExclusions.insert(objectName);
}

// Maps each matching object to the material it wears at the moment of the call. Variants therefore
// derive from an object's own material only while that material is still on it. The result is a
// separate map, so callers can change the sets while walking it. Where an entity and a simple
// renderable share a name, the entity's material is kept, because emplace does not overwrite.
std::map<std::string, Ogre::MaterialPtr> CEarthMaterialManager::CollectObjects(const std::string& pattern) const {
    std::map<std::string, Ogre::MaterialPtr> objects;
    const std::optional<std::regex> names = NamePattern(pattern, __PRETTY_FUNCTION__);
    if (!names || !m_pSceneManager) return objects;

    // Entities made of parts with different materials have no one material
    // to vary; the parts of a surface in sectors share theirs.
    for (const auto& [name, object] : m_pSceneManager->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
        // The scene manager was asked for the entity type, so the cast needs no check. The test
        // for zero parts has to come before sub-entity 0 is read.
        auto* entity = static_cast<Ogre::Entity*>(object);
        if (entity->getNumSubEntities() == 0 || !std::regex_match(name, *names)) continue;
        const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
        const std::vector<Ogre::SubEntity*>& parts = entity->getSubEntities();
        if (material && std::all_of(parts.begin(), parts.end(), [&](const Ogre::SubEntity* part) {
                return part->getMaterial() == material;
            }))
            objects.emplace(name, material);
    }
    for (const auto& [name, object] : m_pSceneManager->getMovableObjects(kSimpleRenderableType)) {
        // Here the type name is just a string, so the class is checked by the cast and an object
        // of another class is left out.
        auto* renderable = dynamic_cast<Ogre::SimpleRenderable*>(object);
        if (!renderable || !std::regex_match(name, *names)) continue;
        if (const Ogre::MaterialPtr& material = renderable->getMaterial()) objects.emplace(name, material);
    }
    return objects;
}

void CEarthMaterialManager::CreateScatteringMaterials(const std::string& pattern) {
    // The flag at the end sends these variants to both effects and leaves out the night fog
    // constants.
    static const LitVariant variant{__PRETTY_FUNCTION__,
                                    "_Scattering",
                                    "_ScatteringNightLight",
                                    ScatteringTemplates(),
                                    &CEarthMaterialManager::m_Scattering,
                                    &CEarthMaterialManager::m_ScatteringNightLight,
                                    true};
    CreateLitMaterials(pattern, variant);
}

void CEarthMaterialManager::CreateDayNightSimpleMaterials(const std::string& pattern) {
    // Differs from the scattering description in its table, suffixes and sets, and in the false
    // flag, which makes CreateLitMaterials write the night fog constants and register with the
    // lighting effect alone.
    static const LitVariant variant{__PRETTY_FUNCTION__,
                                    "_DayNightSimple",
                                    "_DayNightSimpleNightLight",
                                    DayNightTemplates(),
                                    &CEarthMaterialManager::m_DayNightSimple,
                                    &CEarthMaterialManager::m_DayNightSimpleNightLight,
                                    false};
    CreateLitMaterials(pattern, variant);
}

// Builds the lit variant and, where the kind allows, the night-light variant of each matching
// object. Names are derived from the source material, not the object: a material "Ocean" gives
// "Ocean_Scattering" and "Ocean_ScatteringNightLight". An object that gets a lit entry also gets a
// night entry, the lit material standing in when there is no night variant.
void CEarthMaterialManager::CreateLitMaterials(const std::string& pattern, const LitVariant& variant) {
    MaterialSet& set = this->*variant.set;
    MaterialSet& nightSet = this->*variant.nightSet;

    for (const auto& [name, material] : CollectObjects(pattern)) {
        // Entered before any of the skips below, so an object whose kind has no variant is still
        // known to the default mode.
        m_Default.emplace(name, material);  // the first registration stays
        // Overlapping patterns and repeated calls leave objects that already have an entry alone.
        if (set.count(name)) continue;

        const std::string& materialName = material->getName();
        const std::string kind = KindOf(material);
        const std::string& group = material->getGroup();
        const std::string variantName = materialName + variant.suffix;
        const std::string nightName = materialName + variant.nightSuffix;

        // Objects sharing a material share its variants, built once.
        if (Ogre::MaterialPtr existing = FindMaterial(variantName)) {
            // A second object with the same source material takes this path. Without it the clone
            // would be attempted again under a name already in use.
            set[name] = existing;
            const Ogre::MaterialPtr night = FindMaterial(nightName);
            nightSet[name] = night ? night : existing;
            continue;
        }

        const auto templateName = variant.templates.find(kind);
        if (templateName == variant.templates.end()) {
            // The object now has only its default entry. Since ApplyMaterialSet walks the chosen
            // set, switching to this mode leaves the object with whatever it wears.
            LogMessage(FormatString("%s: Skipping %s (%s).", variant.function, name.c_str(), materialName.c_str()));
            continue;
        }
        // Unlike an unknown kind, a template that is not loaded is passed over without a log line
        // from here.
        if (!FindMaterial(templateName->second)) continue;
        // A variant that could not be made is not entered: the sets hold only
        // real materials.
        if (!CloneMaterial(templateName->second, variantName, group)) continue;
        CloneMaterialProperties(materialName, variantName);
        const Ogre::MaterialPtr lit = FindMaterial(variantName);
        if (!lit) continue;

        if (variant.scattering) RegisterWithEffects(variant, lit);
        AdjustForKind(kind, material, lit);
        SetNightTexture(lit);
        // Reports nothing back: whether a night variant was made is found out below by looking up
        // nightName.
        CloneNightLightVariant(variant, material, nightName);
        if (!variant.scattering) {
            RegisterWithEffects(variant, lit);
            WriteNightFogConstants(lit);
        }
        set[name] = lit;

        if (const Ogre::MaterialPtr night = FindMaterial(nightName)) {
            // The night clone starts from its own template, so it needs the source's properties,
            // the effect registration and the night texture just as the lit one did.
            CloneMaterialProperties(materialName, nightName);
            if (!variant.scattering) WriteNightFogConstants(night);
            RegisterWithEffects(variant, night);
            SetNightTexture(night);
            nightSet[name] = night;
        } else {
            // Keeps the night set covering the same objects as the lit set. Otherwise an object
            // without night lights would keep its previous mode's material when night lights go
            // on.
            nightSet[name] = lit;
        }
    }
    // New clones hold their template's borderline values until this runs. It rewrites both night
    // sets, which does no harm to the older entries.
    UpdateNightBorderlineParameters();
}

void CEarthMaterialManager::CloneNightLightVariant(const LitVariant& variant, const Ogre::MaterialPtr& source,
                                                   const std::string& nightName) {
    // Decides which template, if any, the night variant comes from. Listed "Diffuse-Bump"
    // materials have templates of their own. Kinds that take a lights texture use the listed
    // shortcut for day/night, or else need a lights texture on disk. In the remaining cases
    // nothing is cloned, and the caller falls back to the lit material.
    const std::string kind = KindOf(source);
    const std::string& group = source->getGroup();
    const bool listed = m_NightLightMaterials.count(source->getName()) > 0;

    if (kind == "Diffuse-Bump") {
        if (listed)
            CloneMaterial(variant.scattering ? "Diffuse-BumpScatteringNightLight" : "Diffuse-BumpDayNightSimpleNightLight",
                          nightName, group);
        // Unlisted materials of this kind also end here; they do not go on to the search for a
        // lights texture.
        return;
    }
    if (!TakesLightsTexture(kind)) return;
    // A listed material gets this fixed template whatever its kind and needs no lights texture.
    // For scattering, being listed makes no difference from here on.
    if (listed && !variant.scattering) {
        CloneMaterial("DiffuseDayNightSimpleNightLight", nightName, group);
        return;
    }

    const std::string diffuse = DiffuseTextureName(source);
    if (!HasLightsTexture(diffuse)) return;
    // The template name is put together from the kind: "Planes" gives "PlanesLightScattering" or
    // "PlanesLightDayNight", and "SimpleDiffuse" gives "SimpleDiffuseLightScattering" or
    // "SimpleDiffuseLightDayNight". A new kind in TakesLightsTexture needs templates named to this
    // pattern.
    const std::string templateName = kind + (variant.scattering ? "LightScattering" : "LightDayNight");
    if (CloneMaterial(templateName, nightName, group)) {
        // The lights textures are large and show only while this night-light
        // set is on: ApplyMaterialSet reads each when its set first shows.
        m_LightsToLoad[nightName] = diffuse;
    } else if (!variant.scattering) {
        LogMessage(FormatString("Failed to clone material from DiffuseLightDayNight to %s", nightName.c_str()));
    }
}

void CEarthMaterialManager::RegisterWithEffects(const LitVariant& variant, const Ogre::MaterialPtr& material) {
    // Either effect may be null, in which case its registration is left out.
    if (variant.scattering && m_pScatteringEffect) m_pScatteringEffect->AddMaterial(material);
    if (m_pLightingEffect) m_pLightingEffect->AddMaterial(material);
}

void CEarthMaterialManager::WriteNightFogConstants(const Ogre::MaterialPtr& material) {
    // Gives a new variant the current tuning values at once, as the linked callback runs only when
    // a value changes. It covers the first pass; UpdateNightFogParameters covers every pass.
    const Ogre::GpuProgramParametersSharedPtr parameters = VertexParameters(PassOf(material, 0));
    const float factor = GetParameter(kNightFogFactor, 0.0f);
    const float limit = GetParameter(kNightFogLimit, 0.0f);
    WriteFloats(parameters, "fNightFogReduceFactor", &factor, 1);
    WriteFloats(parameters, "fNightFogReduceLimit", &limit, 1);
}

// Follows the same steps as CreateLitMaterials with three outcomes: no entry, the object's own
// material, or a clone. These materials are not registered with the effects.
void CEarthMaterialManager::CreateHeightReduceMaterials(const std::string& pattern) {
    for (const auto& [name, material] : CollectObjects(pattern)) {
        m_Default.emplace(name, material);
        if (m_HeightReduce.count(name)) continue;

        const std::string& materialName = material->getName();
        const std::string reducedName = materialName + "_HeightReduce";
        // Objects sharing a source material share the clone, which is found by its name, for
        // example "Ocean_HeightReduce" for "Ocean".
        if (Ogre::MaterialPtr existing = FindMaterial(reducedName)) {
            m_HeightReduce[name] = existing;
            continue;
        }

        std::string templateName;
        switch (HeightReductionOf(KindOf(material), templateName)) {
            case HeightReduction::None: break;
            case HeightReduction::Itself: m_HeightReduce[name] = material; break;
            case HeightReduction::Clone:
                // Without its template the object has no height-reduction
                // entry and shows its Default material.
                if (!CloneMaterial(templateName, reducedName, material->getGroup())) break;
                CloneMaterialProperties(materialName, reducedName);
                if (Ogre::MaterialPtr reduced = FindMaterial(reducedName)) m_HeightReduce[name] = reduced;
                break;
        }
    }
    // Writes the radius and factor into the materials just entered, including those that stand for
    // themselves.
    UpdateHeightParameters();
}

// ---------------------------------------------------------------------------

bool CEarthMaterialManager::ShowMaterial(const std::string& objectName, const Ogre::MaterialPtr& material) const {
    // The result says whether the object exists, not whether the material was set: a simple
    // renderable that fails the cast still counts as found. The caller takes false as a sign that
    // the object was deleted. On an entity the material goes to all its sub-entities.
    if (!m_pSceneManager) return false;
    if (m_pSceneManager->hasEntity(objectName)) {
        m_pSceneManager->getEntity(objectName)->setMaterial(material);
        return true;
    }
    if (m_pSceneManager->hasMovableObject(objectName, kSimpleRenderableType)) {
        if (auto* renderable = dynamic_cast<Ogre::SimpleRenderable*>(
                m_pSceneManager->getMovableObject(objectName, kSimpleRenderableType)))
            renderable->setMaterial(material);
        return true;
    }
    return false;
}

bool CEarthMaterialManager::ObjectExists(const std::string& objectName) const {
    // Tests the same two kinds of object as ShowMaterial, so names reported missing there are the
    // ones RemoveDeletedObjects drops.
    return m_pSceneManager && (m_pSceneManager->hasEntity(objectName) ||
                               m_pSceneManager->hasMovableObject(objectName, kSimpleRenderableType));
}

void CEarthMaterialManager::ApplyMaterialSet() {
    if (!m_pSceneManager) return;
    MaterialSet* chosen = nullptr;
    // The plain lit set of the same mode, set only while night lights are on. The exclusions take
    // their material from it.
    MaterialSet* fallback = nullptr;
    switch (m_MaterialMode) {
        case MaterialMode::Scattering:
            chosen = m_bNightLights ? &m_ScatteringNightLight : &m_Scattering;
            if (m_bNightLights) fallback = &m_Scattering;
            break;
        case MaterialMode::DayNightSimple:
            chosen = m_bNightLights ? &m_DayNightSimpleNightLight : &m_DayNightSimple;
            if (m_bNightLights) fallback = &m_DayNightSimple;
            break;
        // Night lights have no part in the default mode; here height reduction alone decides.
        default: chosen = m_bHeightReduction ? &m_HeightReduce : &m_Default; break;
    }

    // Has to come before the materials are shown, so that a night variant does not appear without
    // its lights texture.
    if (!m_LightsToLoad.empty()) LoadLightsTextures(*chosen);

    // Only noted during the loops. Removing entries on the spot would erase from the map being
    // walked and invalidate its iterator.
    bool missing = false;
    const auto show = [&](const std::string& name, const Ogre::MaterialPtr& material) {
        if (ShowMaterial(name, material)) return;
        missing = true;
        LogMessage(FormatString("%s: Object not found: %s.", __PRETTY_FUNCTION__, name.c_str()));
    };
    for (const auto& [name, material] : *chosen) show(name, material);

    // The excluded objects keep the plain lit material under the relief.
    if (fallback && m_bHeightReduction) {
        // Runs after the whole set has been shown, so it overrides the night-light material these
        // objects have just received. Names without a lit entry, and those that are not entities,
        // are passed over.
        for (const std::string& name : m_NightLightExclusions) {
            const auto entry = fallback->find(name);
            if (entry == fallback->end() || !m_pSceneManager->hasEntity(name)) continue;
            m_pSceneManager->getEntity(name)->setMaterial(entry->second);
        }
    }

    // Objects without a height-reduction variant show their own material.
    if (chosen == &m_HeightReduce) {
        // Without this step, objects of kinds that have no height reduction would keep the lit
        // variant from the mode shown before.
        for (const auto& [name, material] : m_Default)
            if (!m_HeightReduce.count(name)) show(name, material);
    }

    if (missing) RemoveDeletedObjects();
}

void CEarthMaterialManager::LoadLightsTextures(const MaterialSet& set) {
    for (const auto& [name, material] : set) {
        const auto entry = m_LightsToLoad.find(material->getName());
        if (entry == m_LightsToLoad.end()) continue;
        std::string lights;
        if (FindLightsTexture(entry->second, lights)) SetUnitTexture(material, "Light", lights);
        // Erased whether or not a texture was found, so each material is tried once and objects
        // sharing it do not load it again.
        m_LightsToLoad.erase(entry);
    }
}

std::vector<CEarthMaterialManager::MaterialSet*> CEarthMaterialManager::SetsInRemovalOrder() {
    // The list of all sets, used by both removal methods and by IsHeld. A new set has to be added
    // here, or its entries would outlive their objects; FindMaterials and the update methods have
    // lists of their own.
    return {&m_Default,      &m_Scattering,           &m_DayNightSimple,
            &m_HeightReduce, &m_ScatteringNightLight, &m_DayNightSimpleNightLight};
}

// Takes matching objects out of every set and also removes their materials from the effects and
// the material manager. This includes the source materials held in m_Default, not just the clones.
// The scene objects themselves are not touched.
void CEarthMaterialManager::RemoveMaterials(const std::string& pattern) {
    const std::optional<std::regex> names = NamePattern(pattern, __PRETTY_FUNCTION__);
    if (!names) return;
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    for (MaterialSet* set : SetsInRemovalOrder()) {
        for (auto entry = set->begin(); entry != set->end();) {
            if (!std::regex_match(entry->first, *names)) {
                ++entry;
                continue;
            }
            if (m_pScatteringEffect) m_pScatteringEffect->RemoveMaterial(entry->second);
            if (m_pLightingEffect) m_pLightingEffect->RemoveMaterial(entry->second);
            // Shared materials come up again under other names: once gone, done.
            m_LightsToLoad.erase(entry->second->getName());
            if (Ogre::MaterialPtr registered = FindMaterial(entry->second->getName())) materials.remove(registered);
            // Comes last because entry is still read above; erase returns the next entry, so the
            // loop does not advance it again.
            entry = set->erase(entry);
        }
    }
}

void CEarthMaterialManager::RemoveDeletedObjects() {
    // Works in two rounds. A material can sit in several sets or under several names, so whether
    // it is still in use can be judged only after all sets have been swept. The copies kept here
    // hold the materials alive in between. Unlike RemoveMaterials, this leaves them in the
    // material manager.
    std::vector<Ogre::MaterialPtr> released;
    for (MaterialSet* set : SetsInRemovalOrder()) {
        for (auto entry = set->begin(); entry != set->end();) {
            if (ObjectExists(entry->first)) {
                ++entry;
                continue;
            }
            released.push_back(entry->second);
            entry = set->erase(entry);
        }
    }
    // A variant that objects still alive show keeps its effect registration,
    // or its constants would stop following the atmosphere.
    for (const Ogre::MaterialPtr& material : released) {
        if (IsHeld(material)) continue;
        if (m_pScatteringEffect) m_pScatteringEffect->RemoveMaterial(material);
        if (m_pLightingEffect) m_pLightingEffect->RemoveMaterial(material);
    }
}

bool CEarthMaterialManager::IsHeld(const Ogre::MaterialPtr& material) {
    // Compares the pointers, not the names, and walks every entry of every set for each question,
    // which is acceptable because it is asked only after objects were deleted.
    for (const MaterialSet* set : SetsInRemovalOrder())
        for (const auto& [name, held] : *set)
            if (held == material) return true;
    return false;
}

std::vector<Ogre::MaterialPtr> CEarthMaterialManager::FindMaterials(const std::string& objectName) const {
    // The object's own material comes first if it is known. The same material can appear twice: a
    // "TimeZones" object has its own under both m_Default and m_HeightReduce, and a lit variant
    // may also stand in the night set.
    std::vector<Ogre::MaterialPtr> found;
    for (const MaterialSet* set : {&m_Default, &m_Scattering, &m_HeightReduce, &m_DayNightSimple,
                                   &m_ScatteringNightLight, &m_DayNightSimpleNightLight}) {
        const auto entry = set->find(objectName);
        if (entry != set->end()) found.push_back(entry->second);
    }
    return found;
}

// ---------------------------------------------------------------------------

void CEarthMaterialManager::UpdateHeightParameters() {
    // Two floats written as one constant: the radius, then the factor. With height reduction off
    // the factor is 1 whatever the tuning says, so the lit variants, which are shown in both
    // states, need no separate material.
    const float heightParameters[2] = {
        GetParameter("EarthRadius", 0.0f),
        m_bHeightReduction ? GetParameter("HeightReductionFactor", 0.0f) : 1.0f,
    };
    // m_Default is not listed. Its materials are reached only where they also stand in
    // m_HeightReduce as their own variant.
    ForEachPass({&m_HeightReduce, &m_DayNightSimple, &m_Scattering, &m_ScatteringNightLight,
                 &m_DayNightSimpleNightLight},
                [&](Ogre::Pass* pass) { WriteFloats(VertexParameters(pass), "heightParameters", heightParameters, 2); });
}

void CEarthMaterialManager::UpdateNightFogParameters() {
    const float factor = GetParameter(kNightFogFactor, 0.0f);
    const float limit = GetParameter(kNightFogLimit, 0.0f);
    // The scattering sets are left out, matching CreateLitMaterials, which writes these constants
    // for day/night variants only.
    ForEachPass({&m_DayNightSimple, &m_DayNightSimpleNightLight}, [&](Ogre::Pass* pass) {
        const Ogre::GpuProgramParametersSharedPtr parameters = VertexParameters(pass);
        WriteFloats(parameters, "fNightFogReduceFactor", &factor, 1);
        WriteFloats(parameters, "fNightFogReduceLimit", &limit, 1);
    });
}

void CEarthMaterialManager::UpdateNightBorderlineParameters() {
    const float start = GetParameter(kBorderlineStart, 0.0f);
    const float width = GetParameter(kBorderlineWidth, 0.0f);
    const float power = GetParameter(kBorderlinePower, 0.0f);
    // Lit materials standing in for a night variant are visited too; WriteFloats skips them if
    // their program does not declare these constants.
    ForEachPass({&m_ScatteringNightLight, &m_DayNightSimpleNightLight}, [&](Ogre::Pass* pass) {
        const Ogre::GpuProgramParametersSharedPtr parameters = FragmentParameters(pass);
        WriteFloats(parameters, "nightBorderlineAngleStart", &start, 1);
        WriteFloats(parameters, "nightBorderlineAngleWidth", &width, 1);
        WriteFloats(parameters, "nightBorderlinePower", &power, 1);
    });
}
