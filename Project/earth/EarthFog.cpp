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

    // Only the first sub-entity's material of each entity takes the colours.
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
        auto* entity = static_cast<Ogre::Entity*>(object);
        if (entity->getNumSubEntities() == 0) continue;
        const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
        if (!material || material->getNumTechniques() == 0) continue;
        for (Ogre::Pass* pass : material->getTechnique(0)->getPasses()) {
            if (!pass->hasVertexProgram()) continue;
            const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
            if (!params) continue;
            if (m_nMaterialMode == kMaterialModeScattering) {
                if (!scattering || !DeclaresConstant(params, "v3StartVector")) continue;
                const std::vector<Ogre::ColourValue>& colours = m_pScatteringEffect->GetFogColors();
                // No more colours than the program's array holds; the
                // program reads as many sectors as were written.
                size_t written = 0;
                if (!colours.empty() && DeclaresConstant(params, "fogScatteringColors")) {
                    const Ogre::GpuConstantDefinition& array = params->getConstantDefinition("fogScatteringColors");
                    written = std::min(colours.size(), static_cast<size_t>(array.arraySize));
                    params->setNamedConstant("fogScatteringColors", colours.front().ptr(), written, 4);
                }
                params->setNamedConstant("v3StartVector", m_pScatteringEffect->GetStartVector());
                if (DeclaresConstant(params, "nFogSectors")) params->setNamedConstant("nFogSectors", static_cast<int>(written));
            } else if (DeclaresConstant(params, "v4FogColor")) {
                params->setNamedConstant("v4FogColor", fogColour);
            }
        }
    }

    if (m_nMaterialMode == kMaterialModeDayNight && m_pWater) m_pWater->SetFogColor(fogColour);
}
