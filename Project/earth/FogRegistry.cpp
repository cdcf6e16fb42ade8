// Fog that thickens and thins with the zoom: the registered kinds of fogged
// content, their ranges at the three zoom stops and the per-frame update that
// hands each kind its range and spreads the fog colour into the shaders.
#include "Project/earth/FogRegistry.h"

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
#include <unordered_set>

namespace {

// Material modes: plain materials, simple day/night lighting, scattering.
constexpr int kMaterialModePlain = 1;
constexpr int kMaterialModeDayNight = 2;
constexpr int kMaterialModeScattering = 3;

// The camera's normal distance from the globe centre, read by the first fog
// update of the process; the fog ranges are measured from there.
bool g_bOrbitRadiusRead = false;
float g_fFogOrbitRadius = 0.0f;

// A shown material whose technique or pass count changed: no passes read.
constexpr std::size_t kNoPasses = static_cast<std::size_t>(-1);

float LeafValue(TuningControl& tuning, const std::string& name) {
    const TuningControl::CLeaf& leaf = tuning.GetLeaf(name);
    return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
}

// The range between the middle and the outer stop on the side of the scale.
EarthFogSettings Interpolate(const FogRegistry::FogSettingsEntry& entry, float scale) {
    const EarthFogSettings& outer = scale < 0.0f ? entry.minSettings : entry.maxSettings;
    const float w = scale < 0.0f ? std::min(1.0f, std::max(0.0f, -scale)) : std::min(1.0f, scale);
    const EarthFogSettings& mid = entry.midSettings;
    EarthFogSettings result;
    result.colour = outer.colour * w + mid.colour * (1.0f - w);
    result.start = w * outer.start + (1.0f - w) * mid.start;
    result.end = w * outer.end + (1.0f - w) * mid.end;
    return result;
}

}  // namespace

// The entities of the scene are listed once and listed again only when one
// is made or destroyed: a new one makes the scene's count differ from the
// listed count, a destroyed one that was listed calls back, since the list
// is the listener of each entity it holds (no other code listens to
// entities). An entity with a listener of its own cannot be watched so: while
// the scene holds one, the entities are listed afresh every update.
struct FogRegistry::FogTargets : Ogre::MovableObject::Listener {
    FogTargets() = default;
    FogTargets(const FogTargets&) = delete;
    FogTargets& operator=(const FogTargets&) = delete;
    ~FogTargets() override {
        for (Ogre::MovableObject* object : watched)
            if (object->getListener() == this) object->setListener(nullptr);
    }
    void objectDestroyed(Ogre::MovableObject* object) override {
        watched.erase(object);
        listed = false;
    }
    // The scene's entities, listed again when the list may be stale.
    const std::vector<Ogre::Entity*>& Entities(Ogre::SceneManager* sceneManager) {
        const Ogre::SceneManager::MovableObjectMap& objects =
            sceneManager->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME);
        if (listed && scene == sceneManager && listedCount == objects.size()) return sceneEntities;
        sceneEntities.clear();
        fogless.clear();
        bool complete = true;
        for (const auto& [name, object] : objects) {
            sceneEntities.push_back(static_cast<Ogre::Entity*>(object));
            const Ogre::MovableObject::Listener* listener = object->getListener();
            if (listener == this) continue;
            if (listener) {
                complete = false;
                continue;
            }
            object->setListener(this);
            watched.insert(object);
        }
        fogless.assign(sceneEntities.size(), 0);
        listed = complete;
        scene = sceneManager;
        listedCount = objects.size();
        return sceneEntities;
    }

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
        // The same without a copy of the shared pointer (whose count lives
        // elsewhere in memory), for the check that runs every frame; the
        // listed parameters are held, so no other can take their address.
        static const Ogre::GpuProgramParameters* ParametersOf(const Ogre::Pass* pass) {
            return pass->hasVertexProgram() ? pass->getGpuProgramParameters(Ogre::GPT_VERTEX_PROGRAM).get() : nullptr;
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
    // The listed entities, the scene they belong to and its count of them then.
    std::vector<Ogre::Entity*> sceneEntities;
    // Beside each listed entity: whether the material of its first part took
    // no fog when it was last read. Such an entity is passed over while it is
    // hidden: the captions' batches, most of the scene's entities, are each
    // drawn with a material of their own that takes none, and most of them
    // are hidden in any frame.
    std::vector<std::uint8_t> fogless;
    std::unordered_set<Ogre::MovableObject*> watched;
    const Ogre::SceneManager* scene = nullptr;
    std::size_t listedCount = 0;
    bool listed = false;
    // Scratch of the update, kept so that a frame allocates nothing.
    std::vector<Ogre::SubEntity*> subEntities;
    std::vector<Ogre::Material*> materials;
    std::vector<Ogre::Technique*> techniques;
    std::vector<std::pair<Entry*, std::size_t>> shown;
    std::vector<Entry*> entryOf;
    std::vector<const Ogre::Pass*> passes;
    std::vector<std::size_t> firstPass;
    std::vector<const Ogre::GpuProgramParameters*> parameters;
};

FogRegistry::FogRegistry(CEarth& earth) : m_Earth(earth) {}

FogRegistry::~FogRegistry() = default;

void FogRegistry::AddFogSettings(const std::string& name, FogCallback callback, bool active) {
    // The first registration of a name stays, callback, flag and links.
    if (fogSettings.count(name)) return;

    TuningControl& tuning = m_Earth.m_TuningControl;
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
            m_Earth.AddParameterLink(prefix + "Start", prefix + "End", [this, name, member = member](float start, float end) {
                const auto found = fogSettings.find(name);
                if (found == fogSettings.end()) return;
                EarthFogSettings& range = found->second.*member;
                range.start = start;
                range.end = end;
                UpdateFog(m_Earth.m_fZoomScale.load());
            });
        entry.links.push_back(ids);
    }
}

void FogRegistry::RemoveFogSettings(const std::string& name) {
    const auto found = fogSettings.find(name);
    if (found == fogSettings.end()) return;
    for (const TuningControl::LinkIds2& ids : found->second.links)
        if (!ids.empty()) m_Earth.ClearParameterLink(ids);
    fogSettings.erase(found);
}

void FogRegistry::SetColour(const Ogre::ColourValue& colour) {
    for (auto& [name, entry] : fogSettings)
        entry.minSettings.colour = entry.midSettings.colour = entry.maxSettings.colour = colour;
}

void FogRegistry::SelectFogSettings(const std::string& pattern) {
    const std::regex expression(pattern);
    for (auto& [name, entry] : fogSettings) entry.active = std::regex_match(name, expression);
}

void FogRegistry::UpdateFog(float zoomScale) {
    // The fog is measured from the camera, which is built before any entry.
    if (!m_Earth.m_pMainCamera) return;
    if (!g_bOrbitRadiusRead) {
        g_fFogOrbitRadius = LeafValue(m_Earth.m_TuningControl, "Camera.Earth.OrbitRadius");
        g_bOrbitRadiusRead = true;
    }

    // How far the camera stands beyond its normal orbit pushes the fog out.
    const Ogre::Vector3 position = m_Earth.m_pMainCamera->getDerivedPosition();
    const float offset = position.length() - g_fFogOrbitRadius;

    for (const auto& [name, entry] : fogSettings) {
        // An entry without a callback has nothing to fog.
        if (!entry.active || !entry.callback) continue;
        EarthFogSettings settings = Interpolate(entry, zoomScale);
        settings.start += offset;
        settings.end += offset;
        entry.callback(settings);
    }

    if (m_Earth.m_nMaterialMode == kMaterialModePlain || !m_Earth.m_pSceneMgr) return;

    const bool scattering = m_Earth.m_nMaterialMode == kMaterialModeScattering && m_Earth.m_pScatteringEffect;
    if (scattering) {
        m_Earth.m_pScatteringEffect->SetCameraPosition(position);
        m_Earth.m_pScatteringEffect->CalculateFogColors();
    }
    const Ogre::ColourValue fogColour = m_Earth.m_pSceneMgr->getFogColour();

    // Only the first sub-entity's material of each entity takes the colours,
    // and of its passes only those whose vertex programs declare them: which
    // they are is looked up once per material and kept while the material,
    // its technique and its passes' programs stay the same.
    if (!m_pFogTargets) m_pFogTargets = std::make_shared<FogTargets>();
    FogTargets& targets = *m_pFogTargets;
    if (targets.mode != m_Earth.m_nMaterialMode) {
        // Which materials take fog differs between the modes: all are read afresh.
        targets.entries.clear();
        targets.listed = false;
        targets.mode = m_Earth.m_nMaterialMode;
    }
    if (++targets.stamp == 0) {
        for (auto& [material, entry] : targets.entries) entry.stamp = 0;
        targets.stamp = 1;
    }
    const auto write = [&](const Ogre::GpuProgramParametersSharedPtr& params) {
        if (m_Earth.m_nMaterialMode == kMaterialModeScattering) {
            if (!scattering) return;
            const std::vector<Ogre::ColourValue>& colours = m_Earth.m_pScatteringEffect->GetFogColors();
            // No more colours than the program's array holds; the program
            // reads as many sectors as were written.
            size_t written = 0;
            if (!colours.empty() && DeclaresConstant(params, "fogScatteringColors")) {
                const Ogre::GpuConstantDefinition& array = params->getConstantDefinition("fogScatteringColors");
                written = std::min(colours.size(), static_cast<size_t>(array.arraySize));
                params->setNamedConstant("fogScatteringColors", colours.front().ptr(), written, 4);
            }
            params->setNamedConstant("v3StartVector", m_Earth.m_pScatteringEffect->GetStartVector());
            if (DeclaresConstant(params, "nFogSectors")) params->setNamedConstant("nFogSectors", static_cast<int>(written));
        } else {
            params->setNamedConstant("v4FogColor", fogColour);
        }
    };
    // The entities, the first sub-entity of each, its material and the
    // material's first technique are each read in a loop of their own: the
    // objects lie apart in memory and are seldom in the cache by now, and
    // the reads of one entity need not wait for those of the one before.
    const std::vector<Ogre::Entity*>& entities = targets.Entities(m_Earth.m_pSceneMgr);
    const std::size_t count = entities.size();
    std::vector<std::uint8_t>& fogless = targets.fogless;
    std::vector<Ogre::SubEntity*>& subEntities = targets.subEntities;
    subEntities.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Ogre::Entity* entity = entities[i];
        const bool passedOver = fogless[i] && !entity->getVisible();
        subEntities[i] = !passedOver && entity->getNumSubEntities() > 0 ? entity->getSubEntity(0) : nullptr;
    }
    std::vector<Ogre::Material*>& materials = targets.materials;
    materials.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        materials[i] = subEntities[i] ? subEntities[i]->getMaterial().get() : nullptr;
    std::vector<Ogre::Technique*>& techniques = targets.techniques;
    techniques.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        techniques[i] =
            materials[i] && materials[i]->getNumTechniques() > 0 ? materials[i]->getTechnique(0) : nullptr;

    // A material that several entities show takes the colours once.
    std::vector<std::pair<FogTargets::Entry*, std::size_t>>& shown = targets.shown;
    shown.clear();
    std::vector<FogTargets::Entry*>& entryOf = targets.entryOf;
    entryOf.assign(count, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        if (!techniques[i]) continue;
        FogTargets::Entry& entry = targets.entries[materials[i]];
        entryOf[i] = &entry;
        if (entry.stamp == targets.stamp) continue;
        entry.stamp = targets.stamp;
        shown.emplace_back(&entry, i);
    }
    // Whether each shown material is still as listed: the same technique,
    // as many passes, and each pass with the same vertex program parameters.
    // The passes of the materials that may be are gathered first, then their
    // parameters read.
    std::vector<const Ogre::Pass*>& passes = targets.passes;
    std::vector<std::size_t>& firstPass = targets.firstPass;
    passes.clear();
    firstPass.assign(shown.size(), kNoPasses);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const auto& [entry, i] = shown[k];
        const Ogre::Technique* technique = techniques[i];
        if (entry->material.get() != materials[i] || entry->technique != technique ||
            entry->passes.size() != technique->getNumPasses())
            continue;
        firstPass[k] = passes.size();
        for (std::size_t pass = 0; pass < entry->passes.size(); ++pass)
            passes.push_back(technique->getPass(static_cast<unsigned short>(pass)));
    }
    std::vector<const Ogre::GpuProgramParameters*>& parameters = targets.parameters;
    parameters.resize(passes.size());
    for (std::size_t j = 0; j < passes.size(); ++j) parameters[j] = FogTargets::Entry::ParametersOf(passes[j]);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const auto& [entry, i] = shown[k];
        bool listed = firstPass[k] != kNoPasses;
        for (std::size_t pass = 0; listed && pass < entry->passes.size(); ++pass)
            listed = parameters[firstPass[k] + pass] == entry->passes[pass].get();
        if (!listed) entry->Refresh(subEntities[i]->getMaterial(), techniques[i], m_Earth.m_nMaterialMode);
        for (const std::size_t pass : entry->fogged) write(entry->passes[pass]);
    }
    // What each entity read took; one without a material takes none.
    for (std::size_t i = 0; i < count; ++i)
        if (subEntities[i]) fogless[i] = !entryOf[i] || entryOf[i]->fogged.empty();
    // Materials no entity shows any more are let go.
    for (auto it = targets.entries.begin(); it != targets.entries.end();)
        it = it->second.stamp == targets.stamp ? std::next(it) : targets.entries.erase(it);

    if (m_Earth.m_nMaterialMode == kMaterialModeDayNight && m_Earth.m_pWater) m_Earth.m_pWater->SetFogColor(fogColour);
}
