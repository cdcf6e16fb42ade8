// The lighting variants of the globe's lit objects. Every object can be drawn
// with its plain material, a simple day/night shader or the scattering shader
// (the two lit modes also with city lights on the night side), and a fourth
// set serves the relief height reduction. The manager clones the variants
// from template materials chosen by the kind of the object's material (the
// name of its first technique), remembers per object name what it shows in
// each set, keeps the variants' shader constants in step with the tuning
// values and switches all recorded objects to one set at once.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/MaterialEffect.h"

#include <OgreMaterial.h>
#include <OgrePrerequisites.h>
#include <OgreSingleton.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

// The set ApplyMaterialSet puts on the objects. Any other value acts as
// Default.
enum class MaterialMode : int {
    Default = 1,         // Default, or HeightReduce while height reduction is on
    DayNightSimple = 2,  // DayNightSimple / DayNightSimpleNightLight
    Scattering = 3,      // Scattering / ScatteringNightLight
};

// The names tried, in order, for the lights texture of a diffuse texture
// X_Y.dds: X_Light.dds, then X_Y_Light.dds. None for an empty name.
std::vector<std::string> LightsTextureCandidates(const std::string& diffuseName);

class CEarthMaterialManager : public Ogre::Singleton<CEarthMaterialManager>, public CTuningControlListener {
public:
    // Object name (entity or "SimpleRenderable") -> the material it shows in
    // the set. The pointer keeps the material alive.
    using MaterialSet = std::map<std::string, Ogre::MaterialPtr>;

    // The scattering variants go to both effects, the day/night ones only to
    // the lighting effect; either may be missing.
    CEarthMaterialManager(Ogre::SceneManager* sceneManager, TuningControl* tuning, CMaterialEffect* scattering,
                          CMaterialEffect* lighting);
    // Releases the sets; the materials stay in OGRE's material manager.
    ~CEarthMaterialManager() override;

    // Each builds its set's entries for the objects whose whole name matches
    // the pattern (std::regex, default grammar).
    void CreateScatteringMaterials(const std::string& pattern);
    void CreateDayNightSimpleMaterials(const std::string& pattern);
    void CreateHeightReduceMaterials(const std::string& pattern);

    // Puts the materials of the set chosen by the mode and the two flags on
    // the objects; objects that went away are forgotten. A night-light
    // variant's lights texture is loaded the first time its set is put on.
    void ApplyMaterialSet();

    // Forgets the matching objects in all sets and destroys their materials.
    void RemoveMaterials(const std::string& pattern);
    // Forgets, in all sets, the objects the scene manager no longer has.
    void RemoveDeletedObjects();

    // The object's material in each set that holds it, in the order Default,
    // Scattering, HeightReduce, DayNightSimple, ScatteringNightLight,
    // DayNightSimpleNightLight.
    std::vector<Ogre::MaterialPtr> FindMaterials(const std::string& objectName) const;

    // Materials of that name take the continental night-light variant.
    void AddNightLightMaterial(const std::string& materialName);
    // Objects of that name keep the plain lit material while height
    // reduction is on.
    void AddNightLightExclusion(const std::string& objectName);

    // Shader constants of the variants, written only where a program
    // declares them.
    void UpdateHeightParameters();
    void UpdateNightFogParameters();
    void UpdateNightBorderlineParameters();

    MaterialSet m_Default;
    MaterialSet m_DayNightSimple;
    MaterialSet m_Scattering;
    MaterialSet m_HeightReduce;
    MaterialSet m_ScatteringNightLight;
    MaterialSet m_DayNightSimpleNightLight;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    CMaterialEffect* m_pScatteringEffect = nullptr;
    CMaterialEffect* m_pLightingEffect = nullptr;
    // Callers set the mode and the two flags, then call ApplyMaterialSet.
    MaterialMode m_MaterialMode = MaterialMode::Default;
    bool m_bHeightReduction = false;
    bool m_bNightLights = true;
    std::unordered_set<std::string> m_NightLightMaterials;
    std::unordered_set<std::string> m_NightLightExclusions;

private:
    // Night-light variants whose "Light" unit is still empty: material name ->
    // the diffuse texture name its lights texture is found by.
    std::map<std::string, std::string> m_LightsToLoad;

    // Which variant pair a lit create operation builds.
    struct LitVariant;

    // Name -> material of the matching one-sub-entity entities, then of the
    // matching "SimpleRenderable" objects.
    std::map<std::string, Ogre::MaterialPtr> CollectObjects(const std::string& pattern) const;
    void CreateLitMaterials(const std::string& pattern, const LitVariant& variant);
    // Builds the night-light clone of a plain lit variant, when the kind has one.
    void CloneNightLightVariant(const LitVariant& variant, const Ogre::MaterialPtr& source,
                                const std::string& nightName);
    // Loads the lights textures the set's night-light variants still lack.
    void LoadLightsTextures(const MaterialSet& set);
    void RegisterWithEffects(const LitVariant& variant, const Ogre::MaterialPtr& material);
    void WriteNightFogConstants(const Ogre::MaterialPtr& material);

    // Shows the material on the object of that name; false when there is no
    // such entity or "SimpleRenderable" object.
    bool ShowMaterial(const std::string& objectName, const Ogre::MaterialPtr& material) const;
    bool ObjectExists(const std::string& objectName) const;
    std::vector<MaterialSet*> SetsInRemovalOrder();
    // Whether an entry of any set holds the material.
    bool IsHeld(const Ogre::MaterialPtr& material);
};
