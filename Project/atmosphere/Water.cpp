/*
 * Builds the ocean's materials on demand and keeps their shader constants current. The constructor
 * finds the ocean entity, remembers the material its scene gave it and makes the plain water at
 * once. SetMaterialMode and SetAnimated then go through CurrentSlot and GetMaterial to MakeSlot,
 * where the lit plain slots copy the plain water and the bumped lit slots copy the animated one.
 * Tuning links either write a program constant directly or store values that
 * UpdateShaderParameters blends each time it runs. Lit slots are registered with the scattering
 * and lighting effects and are removed again in the destructor, so both effects must outlive this
 * object.
 */
#include "Project/atmosphere/Water.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kOceanEntity = "Ocean01";
const char* const kGroup = "General";
const char* const kAnimatedName = "OceanWater";
// The index is shared with the tuned arrays such as m_SpecularLevel: 0, 1 and 2 belong to the
// camera scales -1, 0 and 1 of InterpolateWaterStep, so the order must not change.
const char* const kStepNames[3] = {"Scale_Min", "Scale_Mid", "Scale_Max"};

Ogre::MaterialPtr FindMaterial(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

// The vertex or fragment program parameters of technique 0, pass 0; null when
// the material has no such pass or the pass no such program.
Ogre::GpuProgramParametersSharedPtr VertexParameters(const Ogre::MaterialPtr& material) {
    Ogre::Pass* pass = FirstPass(material);
    return pass && pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
}

Ogre::GpuProgramParametersSharedPtr FragmentParameters(const Ogre::MaterialPtr& material) {
    Ogre::Pass* pass = FirstPass(material);
    return pass && pass->hasFragmentProgram() ? pass->getFragmentProgramParameters() : nullptr;
}

}  // namespace

CWater::CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
               TuningControl* tuning)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager), m_pScattering(scattering),
      m_pLighting(lighting) {
    if (tuning)
        AddParameterLink("EarthRadius", "HeightReductionFactor", [this](float radius, float factor) {
            m_fEarthRadius = radius;
            m_fHeightReductionFactor = factor;
            m_fHeightSpare[0] = m_fHeightSpare[1] = 0.0f;
            // The flag stays as it is; the call is made for its side effect, which writes the new
            // radius and factor into the materials made so far.
            SetHeightReduction(m_bHeightReduction);
        });
    if (!sceneManager || !sceneManager->hasEntity(kOceanEntity)) return;
    m_pOceanEntity = sceneManager->getEntity(kOceanEntity);
    // An entity without sub-entities has no material to start from, so the scene material and
    // every slot stay empty.
    if (m_pOceanEntity->getNumSubEntities() == 0) return;
    Ogre::SubEntity* sub = m_pOceanEntity->getSubEntity(0);
    // Taken before setMaterial below replaces it. It is the source of the plain water's properties
    // and the fallback of GetMaterial.
    m_SceneMaterial = sub->getMaterial();
    // An ocean in one piece gets no culling object, and SectorInView then answers true for it.
    if (m_pOceanEntity->getNumSubEntities() > 1) {
        m_pSectorCulling = std::make_unique<CSubMeshCulling>(sceneManager);
        m_pSectorCulling->Add(m_pOceanEntity);
    }
    // The animated water shows the ocean's own texture and colours.
    if (FindMaterial(kAnimatedName)) CloneMaterialProperties(m_SceneMaterial->getName(), kAnimatedName);

    // The plain water is made here and nowhere else. If the clone fails, kSimple stays empty and
    // MakeDiffuseSlot, which copies from it, can make neither of its two slots.
    if (CloneMaterial("Diffuse", "Simple Water", kGroup)) {
        CloneMaterialProperties(m_SceneMaterial->getName(), "Simple Water");
        m_Slots[kSimple] = FindMaterial("Simple Water");
        if (m_Slots[kSimple]) m_pOceanEntity->setMaterial(m_Slots[kSimple]);
    }
    SetHeightReduction(m_bHeightReduction);
}

CWater::~CWater() {
    m_pSectorCulling.reset();
    // Every lit slot is in both registries.
    for (Slot slot : {kDiffuseDayNight, kBumpDayNight, kDiffuseScattering, kBumpScattering}) {
        // A slot that was never made was never registered either, so there is nothing to remove.
        if (!m_Slots[slot]) continue;
        if (m_pLighting) m_pLighting->RemoveMaterial(m_Slots[slot]);
        if (m_pScattering) m_pScattering->RemoveMaterial(m_Slots[slot]);
    }
    // Links that capture this write into its members, so they are dropped while those members
    // still exist.
    ClearAllParameterLinks();
}

// A mode other than 2 or 3 counts as the default mode. For example, mode 3 with m_bAnimated set
// gives kBumpScattering, while mode 7 without it gives kSimple.
CWater::Slot CWater::CurrentSlot() const {
    switch (m_nMaterialMode) {
        case 2: return m_bAnimated ? kBumpDayNight : kDiffuseDayNight;
        case 3: return m_bAnimated ? kBumpScattering : kDiffuseScattering;
        default: return m_bAnimated ? kAnimated : kSimple;
    }
}

Ogre::MaterialPtr CWater::GetMaterial() {
    const Slot slot = CurrentSlot();
    // A slot that could not be made stays empty, so the attempt is repeated at every call, along
    // with any message it logs. Callers get the scene's material in the meantime.
    if (!m_Slots[slot]) MakeSlot(slot);
    return m_Slots[slot] ? m_Slots[slot] : m_SceneMaterial;
}

void CWater::MakeSlot(Slot slot) {
    switch (slot) {
        case kSimple: break;  // made by the constructor only
        case kAnimated: MakeAnimatedSlot(); break;
        case kDiffuseDayNight:
        case kDiffuseScattering: MakeDiffuseSlot(slot); break;
        case kBumpDayNight:
        case kBumpScattering: MakeBumpSlot(slot); break;
        default: break;
    }
}

void CWater::MakeDiffuseSlot(Slot slot) {
    // The first test keeps a finished slot from being cloned and registered twice.
    if (m_Slots[slot] || !m_Slots[kSimple]) return;
    const bool dayNight = slot == kDiffuseDayNight;
    const std::string name = dayNight ? "OceanWaterDiffuseDayNight" : "OceanWaterDiffuseScattering";
    if (!CloneMaterial(dayNight ? "DiffuseDayNight" : "DiffuseScattering", name, kGroup)) return;
    m_Slots[slot] = FindMaterial(name);
    if (!m_Slots[slot]) return;
    CopyMaterialProperties(m_Slots[kSimple], m_Slots[slot]);
    // Both registrations must stay in step with the destructor, which removes each lit slot from
    // both effects.
    if (m_pScattering) m_pScattering->AddMaterial(m_Slots[slot]);
    if (m_pLighting) m_pLighting->AddMaterial(m_Slots[slot]);
    // A new slot does not know the current height reduction yet. Passing the unchanged flag writes
    // it into this material as well as the others.
    SetHeightReduction(m_bHeightReduction);
}

void CWater::MakeAnimatedSlot() {
    if (m_Slots[kAnimated]) return;
    Ogre::MaterialPtr material = FindMaterial(kAnimatedName);
    if (!material) {
        LogMessage(FormatString("%s: Material \"%s\" not found.", __PRETTY_FUNCTION__, kAnimatedName));
        return;
    }
    material->load();
    Ogre::Pass* pass = FirstPass(material);
    if (!pass) return;
    // The slot counts as made from here on: a bump texture that is missing below costs only its
    // own layer, not the whole material.
    m_Slots[kAnimated] = material;

    // Layer i pairs a file with a texture unit of the same number: i = 2 loads "Sea_bump02.dds"
    // into the unit "Bump2". A missing unit is logged and skipped, so the remaining layers still
    // get their textures.
    for (int i = 1; i <= 3; ++i) {
        char textureName[32];
        char unitName[16];
        std::snprintf(textureName, sizeof(textureName), "Sea_bump%02i.dds", i);
        std::snprintf(unitName, sizeof(unitName), "Bump%i", i);
        Ogre::TextureUnitState* unit = pass->getTextureUnitState(unitName);
        if (!unit) {
            LogMessage(FormatString("%s: Texture unit \"%s\" not found.", __PRETTY_FUNCTION__, unitName));
            continue;
        }
        try {
            unit->setTexture(Ogre::TextureManager::getSingleton().load(textureName, kGroup, Ogre::TEX_TYPE_2D,
                                                                        Ogre::MIP_DEFAULT, 1.0f));
        } catch (const Ogre::Exception& error) {
            // Flat water rather than no water.
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.getFullDescription().c_str()));
        }
    }
    if (Ogre::LogManager::getSingletonPtr()) {
        for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); ++i) {
            const Ogre::TextureUnitState* unit = pass->getTextureUnitState(i);
            LogMessage(FormatString("texture state: %s [%s]", unit->getName().c_str(),
                                    unit->getTextureName().c_str()));
        }
    }

    if (GetTuningControl()) {
        // These calls give the keys their default values before the links below refer to them.
        GetParameter("Water.Bump.Tile", 10.0f);
        GetParameter("Water.Bump.Displ1.x", 0.01f);
        GetParameter("Water.Bump.Displ1.y", 0.01f);
        GetParameter("Water.Bump.Displ2.x", -0.01f);
        GetParameter("Water.Bump.Displ2.y", 0.01f);
        GetParameter("Water.Bump.Displ3.x", 0.01f);
        GetParameter("Water.Bump.Displ3.y", -0.01f);
        GetParameter("Water.Diffuse.Level", 1.0f);
        LinkBumpConstants(material);
        // The link below holds a shared pointer to the parameter set, not this object, and writes
        // the constant directly because the level does not depend on the camera scale.
        const Ogre::GpuProgramParametersSharedPtr fragment = FragmentParameters(material);
        AddParameterLink("Water.Diffuse.Level",
                         [fragment](float level) { SetIfDeclared(fragment, "diffuseLevel", level); });

        for (int i = 0; i < 3; ++i) {
            const std::string prefix = std::string("Water.") + kStepNames[i];
            GetParameter(prefix + ".Bump.Strength", 1.0f);
            GetParameter(prefix + ".Specular.Level", 1.0f);
            GetParameter(prefix + ".Specular.Power", 50.0f);
            // The per-step links only store their value. UpdateShaderParameters reads the three
            // steps at its next run and blends them for the camera scale, so nothing is written to
            // a program here.
            AddParameterLink(prefix + ".Specular.Level", [this, i](float v) { m_SpecularLevel[i] = v; });
            AddParameterLink(prefix + ".Specular.Power", [this, i](float v) { m_SpecularPower[i] = v; });
            AddParameterLink(prefix + ".Bump.Strength", [this, i](float v) { m_BumpStrength[i] = v; });
            AddParameterLink(prefix + ".Ambient.r", prefix + ".Ambient.g", prefix + ".Ambient.b",
                             [this, i](float r, float g, float b) { m_Ambient[i] = Ogre::Vector4(r, g, b, 1.0f); });
            AddParameterLink(prefix + ".Sun_Distance", [this, i](float v) { m_SunDistance[i] = v; });
        }
    }
    SetHeightReduction(m_bHeightReduction);
}

void CWater::LinkBumpConstants(const Ogre::MaterialPtr& material) {
    // The links keep the parameter set itself, which lives as long as the material.
    const Ogre::GpuProgramParametersSharedPtr vertex = VertexParameters(material);
    AddParameterLink("Water.Bump.Tile", [vertex](float tile) { SetIfDeclared(vertex, "bumpTile", tile); });
    for (int i = 1; i <= 3; ++i) {
        const std::string key = "Water.Bump.Displ" + std::to_string(i);
        const std::string constant = "bumpDispl" + std::to_string(i);
        // With i = 2 the keys "Water.Bump.Displ2.x" and "Water.Bump.Displ2.y" fill the constant
        // "bumpDispl2" as (x, y, 0, 0). The name is captured by value because the link outlives
        // this loop.
        AddParameterLink(key + ".x", key + ".y", [vertex, constant](float x, float y) {
            SetIfDeclared(vertex, constant, Ogre::Vector4(x, y, 0.0f, 0.0f));
        });
    }
}

void CWater::MakeBumpSlot(Slot slot) {
    if (m_Slots[slot]) return;
    // The bumped slots take their properties from the animated water, so that one is made first
    // even if it has never been shown. When it cannot be made, this slot stays empty too.
    if (!m_Slots[kAnimated]) MakeAnimatedSlot();
    if (!m_Slots[kAnimated]) return;
    const char* name = slot == kBumpDayNight ? "OceanWaterBumpDayNight" : "OceanWaterBumpScattering";
    Ogre::MaterialPtr material = FindMaterial(name);
    if (!material) {
        LogMessage(FormatString("%s: Material \"%s\" not found.", __PRETTY_FUNCTION__, name));
        return;
    }
    material->load();
    m_Slots[slot] = material;
    CopyMaterialProperties(m_Slots[kAnimated], material);
    if (m_pScattering) m_pScattering->AddMaterial(material);
    if (m_pLighting) m_pLighting->AddMaterial(material);
    if (slot == kBumpScattering && GetTuningControl()) LinkBumpConstants(material);
    SetHeightReduction(m_bHeightReduction);
}

void CWater::SetMaterialMode(int mode) {
    m_nMaterialMode = mode;
    const Ogre::MaterialPtr material = GetMaterial();
    // Entity::setMaterial gives the material to every sub-entity, so all sectors change together.
    if (m_pOceanEntity && material && m_pOceanEntity->getNumSubEntities() > 0) m_pOceanEntity->setMaterial(material);
}

void CWater::SetAnimated(bool on) {
    m_bAnimated = on;
    // Setting the unchanged mode again picks the slot for the new look, makes it if needed and
    // puts it on the ocean.
    SetMaterialMode(m_nMaterialMode);
}

bool CWater::SectorInView(std::size_t sector, const Ogre::Camera& camera) const {
    return !m_pSectorCulling || m_pSectorCulling->SectorInView(m_pOceanEntity, sector, camera);
}

void CWater::SetFogColor(const Ogre::ColourValue& colour) {
    if (m_nMaterialMode != 2) return;
    // The colour is not kept: it goes into the current look's material only, so after SetAnimated
    // the other material receives it with the next call. GetMaterial may make the slot on the way.
    SetIfDeclared(VertexParameters(GetMaterial()), "v4FogColor", Ogre::Vector4(colour.r, colour.g, colour.b, colour.a));
}

Ogre::Vector4 CWater::HeightParameters() const {
    if (!m_bHeightReduction) return {0.0f, 1.0f, 0.0f, 0.0f};
    return {m_fEarthRadius, m_fHeightReductionFactor, m_fHeightSpare[0], m_fHeightSpare[1]};
}

void CWater::SetHeightReduction(bool on) {
    m_bHeightReduction = on;
    const Ogre::Vector4 value = HeightParameters();
    bool any = false;
    // All slots made so far are written, not just the one on show, so a later change of mode or
    // look needs no further call. Slots made afterwards call this themselves.
    for (const Ogre::MaterialPtr& material : m_Slots) {
        if (!material) continue;
        any = true;
        SetIfDeclared(VertexParameters(material), "heightParameters", value);
    }
    // Until a water material exists the ocean shows its scene material.
    if (!any) SetIfDeclared(VertexParameters(m_SceneMaterial), "heightParameters", value);
}

void CWater::UpdateShaderParameters(Ogre::Camera* camera, float scale, float time) {
    if (m_bAnimated) {
        const Slot slot = m_nMaterialMode == 2 ? kBumpDayNight : m_nMaterialMode == 3 ? kBumpScattering : kAnimated;
        // The slot is read directly rather than through GetMaterial, so a frame makes no material;
        // an empty slot is passed over.
        const Ogre::MaterialPtr& material = m_Slots[slot];
        if (material) {
            const Ogre::GpuProgramParametersSharedPtr vertex = VertexParameters(material);
            if (camera && DeclaresConstant(vertex, "sun_position")) {
                const Ogre::Vector3 position = camera->getDerivedPosition();
                // The globe's centre is the origin, so the normalised camera position is the local
                // upward direction. The length tests here and below leave a zero vector as it is,
                // which puts the light at the camera itself.
                const Ogre::Vector3 up = position.length() > 0.0f ? position.normalisedCopy() : position;
                Ogre::Vector3 across = camera->getDerivedRight().crossProduct(up);
                if (across.length() > 0.0f) across.normalise();
                // The light lies beside the camera, at right angles to the radius. A camera at (0,
                // 0, 10) with its right along (1, 0, 0) gives across = (0, -1, 0), and a distance
                // of 4 places the light at (0, 4, 10).
                const Ogre::Vector3 sun = position - across * InterpolateWaterStep(m_SunDistance, scale);
                vertex->setNamedConstant("sun_position", sun);
                SetIfDeclared(vertex, "time", time);
            }
            const Ogre::GpuProgramParametersSharedPtr fragment = FragmentParameters(material);
            // Each value is blended between its two neighbouring steps: with steps 2, 4 and 8,
            // scale -0.25 gives 2 * 0.25 + 4 * 0.75 = 3.5 and scale 0.5 gives 6.
            SetIfDeclared(fragment, "specularLevel", InterpolateWaterStep(m_SpecularLevel, scale));
            SetIfDeclared(fragment, "specularPower", InterpolateWaterStep(m_SpecularPower, scale));
            SetIfDeclared(fragment, "bumpStrength", InterpolateWaterStep(m_BumpStrength, scale));
            SetIfDeclared(fragment, "ambient", InterpolateWaterStep(m_Ambient, scale));
        }
    }
    if (m_nMaterialMode == 3 && m_pScattering) {
        const Ogre::MaterialPtr& material = m_Slots[m_bAnimated ? kBumpScattering : kDiffuseScattering];
        const Ogre::GpuProgramParametersSharedPtr vertex = VertexParameters(material);
        if (!vertex) return;
        const std::vector<Ogre::ColourValue>& colours = m_pScattering->GetFogColors();
        // Stays 0 when the program declares no colour array or the effect has no colours, and
        // nFogSectors then tells the program to read none.
        size_t written = 0;
        if (DeclaresConstant(vertex, "fogScatteringColors") && !colours.empty()) {
            std::vector<float> values;
            values.reserve(colours.size() * 4);
            for (const Ogre::ColourValue& c : colours) values.insert(values.end(), {c.r, c.g, c.b, c.a});
            const Ogre::GpuConstantDefinition& definition = vertex->getConstantDefinition("fogScatteringColors");
            // Capped at the size the program declares, so the write stays inside its array. With
            // 40 colours and an array of 32, 32 colours of four floats each are written and
            // nFogSectors becomes 32.
            written = std::min(colours.size(), static_cast<size_t>(definition.arraySize));
            vertex->setNamedConstant("fogScatteringColors", values.data(), written, 4);
        }
        SetIfDeclared(vertex, "v3StartVector", m_pScattering->GetStartVector());
        // The program reads as many sectors as were written.
        SetIfDeclared(vertex, "nFogSectors", static_cast<int>(written));
    }
}
