// Fog that thickens and thins with the zoom: the registered kinds of fogged
// content, their ranges at the three zoom stops and the per-frame update that
// hands each kind its range and spreads the fog colour into the shaders.
#include "Project/earth/Earth.h"

#include "Engine/MaterialClone.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/Water.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <regex>
#include <unordered_map>

namespace {

// Material modes: plain materials, simple day/night lighting, scattering.
constexpr int kMaterialModePlain = 1;
constexpr int kMaterialModeDayNight = 2;
constexpr int kMaterialModeScattering = 3;

// The camera's normal distance from the globe centre, read by the first fog
// update of the process; the fog ranges are measured from there.
bool g_bOrbitRadiusRead = false;
float g_fFogOrbitRadius = 0.0f;

float LeafValue(TuningControl& tuning, const std::string& name) {
    const TuningControl::CLeaf& leaf = tuning.GetLeaf(name);
    return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
}

// The range between the middle and the outer stop on the side of the scale.
CEarth::EarthFogSettings Interpolate(const CEarth::FogSettingsEntry& entry, float scale) {
    const CEarth::EarthFogSettings& outer = scale < 0.0f ? entry.minSettings : entry.maxSettings;
    const float w = scale < 0.0f ? std::min(1.0f, std::max(0.0f, -scale)) : std::min(1.0f, scale);
    const CEarth::EarthFogSettings& mid = entry.midSettings;
    CEarth::EarthFogSettings result;
    result.colour = outer.colour * w + mid.colour * (1.0f - w);
    result.start = w * outer.start + (1.0f - w) * mid.start;
    result.end = w * outer.end + (1.0f - w) * mid.end;
    return result;
}

}  // namespace

struct CEarth::FogTargets {
    struct Entry {
        // Held, so that no other material takes its address while it is listed.
        Ogre::MaterialPtr material;
        const Ogre::Technique* technique = nullptr;
        // The vertex program parameters of each pass of the technique (null
        // without a vertex program), and the passes among them that take fog.
        std::vector<Ogre::GpuProgramParametersSharedPtr> passes;
        std::vector<std::size_t> fogged;
        std::uint32_t stamp = 0;

        static Ogre::GpuProgramParametersSharedPtr Parameters(const Ogre::Pass* pass) {
            return pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
        }
        bool Matches(const Ogre::MaterialPtr& shown, const Ogre::Technique* current) const {
            if (material != shown || technique != current || passes.size() != current->getNumPasses()) return false;
            for (std::size_t i = 0; i < passes.size(); ++i)
                if (Parameters(current->getPass(static_cast<unsigned short>(i))) != passes[i]) return false;
            return true;
        }
        void Refresh(const Ogre::MaterialPtr& shown, const Ogre::Technique* current, int mode) {
            material = shown;
            technique = current;
            passes.clear();
            fogged.clear();
            for (const Ogre::Pass* pass : current->getPasses()) {
                Ogre::GpuProgramParametersSharedPtr params = Parameters(pass);
                const bool takesFog =
                    params && DeclaresConstant(params, mode == kMaterialModeScattering ? "v3StartVector" : "v4FogColor");
                if (takesFog) fogged.push_back(passes.size());
                passes.push_back(std::move(params));
            }
        }
    };
    std::unordered_map<const Ogre::Material*, Entry> entries;
    int mode = 0;
    std::uint32_t stamp = 0;
};

void CEarth::AddFogSettings(const std::string& name, FogCallback callback, bool active) {
    // The first registration of a name stays, callback, flag and links.
    if (fogSettings.count(name)) return;

    TuningControl& tuning = m_TuningControl;
    const Ogre::ColourValue colour(LeafValue(tuning, "Fog.Default.Color.r") / 255.0f,
                                   LeafValue(tuning, "Fog.Default.Color.g") / 255.0f,
                                   LeafValue(tuning, "Fog.Default.Color.b") / 255.0f, 1.0f);
    FogSettingsEntry& entry = fogSettings[name];
    entry.callback = std::move(callback);
    entry.active = active;
    for (EarthFogSettings* range : {&entry.minSettings, &entry.midSettings, &entry.maxSettings})
        *range = EarthFogSettings{colour, 0.0f, 0.0f};

    // Each range follows its two keys; the links run at once, so the entry
    // holds the tuning values when this returns.
    using RangeMember = EarthFogSettings FogSettingsEntry::*;
    const std::pair<const char*, RangeMember> ranges[] = {
        {"Min", &FogSettingsEntry::minSettings},
        {"Mid", &FogSettingsEntry::midSettings},
        {"Max", &FogSettingsEntry::maxSettings},
    };
    for (const auto& [stop, member] : ranges) {
        const std::string prefix = "Fog." + name + "." + stop;
        const TuningControl::LinkIds2& ids =
            AddParameterLink(prefix + "Start", prefix + "End", [this, name, member = member](float start, float end) {
                const auto found = fogSettings.find(name);
                if (found == fogSettings.end()) return;
                EarthFogSettings& range = found->second.*member;
                range.start = start;
                range.end = end;
                UpdateFog(m_fZoomScale.load());
            });
        entry.links.push_back(ids);
    }
}

void CEarth::RemoveFogSettings(const std::string& name) {
    const auto found = fogSettings.find(name);
    if (found == fogSettings.end()) return;
    for (const TuningControl::LinkIds2& ids : found->second.links)
        if (!ids.empty()) ClearParameterLink(ids);
    fogSettings.erase(found);
}

void CEarth::SelectFogSettings(const std::string& pattern) {
    const std::regex expression(pattern);
    for (auto& [name, entry] : fogSettings) entry.active = std::regex_match(name, expression);
}

void CEarth::UpdateFog(float zoomScale) {
    // The fog is measured from the camera, which is built before any entry.
    if (!m_pMainCamera) return;
    if (!g_bOrbitRadiusRead) {
        g_fFogOrbitRadius = LeafValue(m_TuningControl, "Camera.Earth.OrbitRadius");
        g_bOrbitRadiusRead = true;
    }

    // How far the camera stands beyond its normal orbit pushes the fog out.
    const Ogre::Vector3 position = m_pMainCamera->getDerivedPosition();
    const float offset = position.length() - g_fFogOrbitRadius;

    for (const auto& [name, entry] : fogSettings) {
        // An entry without a callback has nothing to fog.
        if (!entry.active || !entry.callback) continue;
        EarthFogSettings settings = Interpolate(entry, zoomScale);
        settings.start += offset;
        settings.end += offset;
        entry.callback(settings);
    }

    if (m_nMaterialMode == kMaterialModePlain || !m_pSceneMgr) return;

    const bool scattering = m_nMaterialMode == kMaterialModeScattering && m_pScatteringEffect;
    if (scattering) {
        m_pScatteringEffect->SetCameraPosition(position);
        m_pScatteringEffect->CalculateFogColors();
    }
    const Ogre::ColourValue fogColour = m_pSceneMgr->getFogColour();

    // Only the first sub-entity's material of each entity takes the colours,
    // and of its passes only those whose vertex programs declare them: which
    // they are is looked up once per material and kept while the material,
    // its technique and its passes' programs stay the same.
    if (!m_pFogTargets) m_pFogTargets = std::make_shared<FogTargets>();
    FogTargets& targets = *m_pFogTargets;
    if (targets.mode != m_nMaterialMode) {
        targets.entries.clear();
        targets.mode = m_nMaterialMode;
    }
    if (++targets.stamp == 0) {
        for (auto& [material, entry] : targets.entries) entry.stamp = 0;
        targets.stamp = 1;
    }
    const auto write = [&](const Ogre::GpuProgramParametersSharedPtr& params) {
        if (m_nMaterialMode == kMaterialModeScattering) {
            if (!scattering) return;
            const std::vector<Ogre::ColourValue>& colours = m_pScatteringEffect->GetFogColors();
            // No more colours than the program's array holds; the program
            // reads as many sectors as were written.
            size_t written = 0;
            if (!colours.empty() && DeclaresConstant(params, "fogScatteringColors")) {
                const Ogre::GpuConstantDefinition& array = params->getConstantDefinition("fogScatteringColors");
                written = std::min(colours.size(), static_cast<size_t>(array.arraySize));
                params->setNamedConstant("fogScatteringColors", colours.front().ptr(), written, 4);
            }
            params->setNamedConstant("v3StartVector", m_pScatteringEffect->GetStartVector());
            if (DeclaresConstant(params, "nFogSectors")) params->setNamedConstant("nFogSectors", static_cast<int>(written));
        } else {
            params->setNamedConstant("v4FogColor", fogColour);
        }
    };
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
        auto* entity = static_cast<Ogre::Entity*>(object);
        if (entity->getNumSubEntities() == 0) continue;
        const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
        if (!material || material->getNumTechniques() == 0) continue;
        FogTargets::Entry& entry = targets.entries[material.get()];
        // A material that several entities show takes the colours once.
        if (entry.stamp == targets.stamp) continue;
        entry.stamp = targets.stamp;
        Ogre::Technique* technique = material->getTechnique(0);
        if (!entry.Matches(material, technique)) entry.Refresh(material, technique, m_nMaterialMode);
        for (const std::size_t pass : entry.fogged) write(entry.passes[pass]);
    }
    // Materials no entity shows any more are let go.
    for (auto it = targets.entries.begin(); it != targets.entries.end();)
        it = it->second.stamp == targets.stamp ? std::next(it) : targets.entries.erase(it);

    if (m_nMaterialMode == kMaterialModeDayNight && m_pWater) m_pWater->SetFogColor(fogColour);
}
