// The themes of the globe scene: each is an object that knows its name and
// index, loads and unloads its content through the scene's services, holds
// the state of that content while it is loaded, and answers what it changes
// in the rest of the scene (fog, the sky camera, the pole letters, the place
// names, where the automatic view starts).
#pragma once

#include "Engine/NodeAnimation.h"
#include "Engine/TuningControl.h"
#include "Project/earth/SceneServices.h"
#include "Project/materials/EarthFogSettings.h"
#include "Project/ui/ObjectPicker.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSceneLoader;
class EarthEntitiesManager;
class SceneThemeTestAccess;

class SceneTheme {
public:
    // Pick objects a theme registered and takes out again when it goes.
    using PickObjects = std::vector<std::shared_ptr<CObjectPicker::CObject>>;

    // The place names a theme leaves shown.
    enum class PlaceNames {
        All,
        // Everything but the cities, capitals, megacities and Antarctic stations.
        NoCities,
        // The archipelagos only, and the oceans' and seas' names along paths.
        IslandsAndSeas,
    };

    SceneTheme(std::string name, int index) : m_Name(std::move(name)), m_Index(index) {}
    virtual ~SceneTheme();
    SceneTheme(const SceneTheme&) = delete;
    SceneTheme& operator=(const SceneTheme&) = delete;

    // The name the theme is switched by, and its index in the live settings.
    const std::string& Name() const { return m_Name; }
    int Index() const { return m_Index; }

    // Puts the theme's content into the scene, and takes it out again.
    virtual void Load() {}
    virtual void Unload() {}

    // The fog follows the zoom (the globe's themes), or there is none.
    virtual bool TakesFog() const { return true; }
    // The view stands on the ground under the stars: the sky cameras take the
    // place of the globe's.
    virtual bool UsesSkyCamera() const { return false; }
    // The globe with its atmosphere and named places is in the picture.
    virtual bool ShowsGlobe() const { return true; }
    // The pole letters show whether or not the grid does.
    virtual bool AlwaysShowsPoleLetters() const { return false; }
    virtual PlaceNames ShownPlaceNames() const { return PlaceNames::All; }
    // The night-light flag as it was when the theme was entered, for themes
    // that load the Earth without night lights; none for the others.
    virtual std::optional<bool> SavedNightLights() const { return std::nullopt; }
    // Where the theme's content stands when it stands in a few places only;
    // nothing for a theme without such content.
    virtual void AddStartPlaces(std::vector<Ogre::Vector3>& /*places*/) const {}
    // Of those places the one where the Sun (the direction toward it) stands
    // highest; zero when the theme has no such place.
    Ogre::Vector3 StartPlace(const Ogre::Vector3& sunDirection) const;

    // Per frame: the theme's moving content by dt times the speed factor, its
    // level-of-detail managers in their order, and the animation time of its
    // shaders.
    virtual void UpdateContent(float /*dt*/, float /*speedFactor*/) {}
    virtual void UpdateLevelsOfDetail(float /*zoomScale*/, Ogre::Camera* /*camera*/) {}
    virtual void UpdateShaderTime() {}

private:
    std::string m_Name;
    int m_Index;
};

// The start theme: people, the languages' pick shapes, grass and pole letters.
// The theme tuning of a theme that shows the Earth without night lights, and
// that Earth: loaded again when it had them. Whether it had them is set
// before the Earth loads, which asks the theme for it.
void LoadEarthWithoutNightLights(SceneServices& scene, bool& nightLights);

class OrbisleTheme : public SceneTheme {
public:
    static constexpr int kIndex = 0;
    explicit OrbisleTheme(SceneServices& scene);
    ~OrbisleTheme() override;
    void Load() override { LoadOrbisleTheme(); }
    void Unload() override { UnloadOrbisleTheme(); }
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // People and pole letters on the globe.
    void LoadOrbisleTheme();
    // Leaving Orbisle: its people, pole letters, resources and tuning go.
    void UnloadOrbisleTheme();
    // Fogs every people entity with a finished fog range.
    void ApplyPeopleFog(const EarthFogSettings& settings);

private:
    friend class SceneThemeTestAccess;
    // The people's textures follow the map type.
    void FollowMapWithPeople(const CSceneLoader& loader);
    // The people follow the zoom's fog like the Earth.
    void RegisterPeopleFogSettings();

    SceneServices& m_Scene;
    // The pick shapes of the languages and the people.
    PickObjects m_PickObjects;
    std::unique_ptr<EarthEntitiesManager> m_pPeopleLOD;
};

// The plain Earth, its relief flattened.
class CalvaneTheme : public SceneTheme {
public:
    static constexpr int kIndex = 1;
    explicit CalvaneTheme(SceneServices& scene) : SceneTheme("Calvane", kIndex), m_Scene(scene) {}
    void Load() override { LoadCalvaneTheme(); }
    void Unload() override;

    // The plain Earth: no content of its own, no theme tuning file.
    void LoadCalvaneTheme();

private:
    SceneServices& m_Scene;
};

// The sky seen from the ground: no globe, no fog, the sky cameras.
class LumbraeTheme : public SceneTheme {
public:
    static constexpr int kIndex = 2;
    explicit LumbraeTheme(SceneServices& scene) : SceneTheme("Lumbrae", kIndex), m_Scene(scene) {}
    void Load() override { LoadLumbraeTheme(); }
    void Unload() override { UnloadLumbraeTheme(); }
    bool TakesFog() const override { return false; }
    bool UsesSkyCamera() const override { return true; }
    bool ShowsGlobe() const override { return false; }

    // The sky seen from the ground: the Earth goes, the constellations, the
    // celestial grid and the bodies show and the sky camera takes over.
    void LoadLumbraeTheme();
    // Leaving Lumbrae: the constellations and the celestial grid go, and the
    // view goes back to the globe: to the orbit camera in the interactive
    // mode, else to the automatic tour. The layers switched off on entry
    // come back as the settings ask once the next theme has loaded.
    void UnloadLumbraeTheme();

private:
    SceneServices& m_Scene;
};

// Animals and coral reefs on an Earth without night lights.
class TovrinTheme : public SceneTheme {
public:
    static constexpr int kIndex = 3;
    explicit TovrinTheme(SceneServices& scene);
    ~TovrinTheme() override;
    void Load() override { LoadTovrinTheme(); }
    void Unload() override { UnloadTovrinTheme(); }
    PlaceNames ShownPlaceNames() const override { return PlaceNames::NoCities; }
    std::optional<bool> SavedNightLights() const override { return m_bNightLights; }
    void AddStartPlaces(std::vector<Ogre::Vector3>& places) const override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // Animals, coral reefs and pole letters on an Earth without night lights.
    void LoadTovrinTheme();
    // Leaving Tovrin: its content goes and the night lights come back.
    void UnloadTovrinTheme();
    // Fogs the first pass of every merged animal entity of every level.
    void ApplyAnimalFog(const EarthFogSettings& settings);

private:
    friend class SceneThemeTestAccess;
    // The animals and reefs merged by level of detail, and the pole letters.
    void LoadAnimals();
    // The animals follow the zoom's fog like the Earth.
    void RegisterAnimalFogSettings();

    SceneServices& m_Scene;
    // The pick shapes of animals, plants and coral reefs.
    PickObjects m_PickObjects;
    // The base names of the textures that follow the map type.
    std::vector<std::string> m_MapEntityNames;
    // The night-light flag as it was when the theme was entered.
    bool m_bNightLights = false;
    std::unique_ptr<EarthEntitiesManager> m_pAnimalsLOD;
};

// Buildings, routes, fountains, pumps, turning objects, planes and ships. Its
// tuning links are its own and go with it.
class QuessaTheme : public SceneTheme, private CTuningControlListener {
public:
    static constexpr int kIndex = 4;
    // A node turned about its own Y axis at speed radians a second.
    struct RotatingNode {
        Ogre::SceneNode* node = nullptr;
        float speed = 0.0f;
    };

    explicit QuessaTheme(SceneServices& scene);
    ~QuessaTheme() override;
    void Load() override { LoadQuessaTheme(); }
    void Unload() override { UnloadQuessaTheme(); }
    bool AlwaysShowsPoleLetters() const override { return true; }
    void AddStartPlaces(std::vector<Ogre::Vector3>& places) const override;
    void UpdateContent(float dt, float speedFactor) override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // Buildings merged by level of detail, their pick shapes, routes,
    // fountains, pumps, turning objects, signs, planes and ships.
    void LoadQuessaTheme();
    // Leaving Quessa: everything the loader made goes, with the theme's
    // resources and tuning.
    void UnloadQuessaTheme();
    // Fogs the fog nodes and the rotating nodes with a finished fog range.
    void ApplyBuildingsFog(const EarthFogSettings& settings);
    // Buildings into their render queues and the buildings fog, pumps
    // playing, signs turned toward the camera.
    void SetupQuessaNodes();
    // The turning objects with their tuned speeds.
    void SetupRotatingObjects();
    // Every route with a material of its own whose shade and colour follow
    // tuning parameters.
    void SetupRoutes();
    // The rotating nodes turn and the animation players play, both by the
    // speed factor.
    void UpdateRotatingNodes(float dt, float speedFactor);
    void UpdateAnimationPlayers(float speedFactor);

private:
    friend class SceneThemeTestAccess;
    // The ships of "ships.SSS", already 3 seconds along their routes.
    void LoadShips();
    // The fog entries of the buildings and of the planes.
    void AddQuessaFogSettings();
    // The fountains' scale follows noise.
    void SetupFountainNoise();
    void SetRouteShade(Ogre::Entity* route, float r, float g, float b, float strength);
    void SetRouteColour(Ogre::Entity* route, float r, float g, float b, float a);

    SceneServices& m_Scene;
    // Every pick object the loader registered.
    PickObjects m_PickObjects;
    // Nodes whose first attached entity takes the buildings fog.
    std::vector<Ogre::SceneNode*> m_FogNodes;
    std::vector<RotatingNode> m_RotatingNodes;
    // One per pump node animation.
    std::vector<std::unique_ptr<Object>> m_AnimationPlayers;
    // One per fountain node, also in the application's node-modifier list.
    std::vector<std::shared_ptr<CNoiseScaling>> m_NodeModifiers;
    std::vector<TuningControl::LinkId> m_RotationSpeedLinks;
    std::vector<TuningControl::LinkIds3> m_NoiseLinks;
    std::vector<TuningControl::LinkIds4> m_RouteColourLinks;
    std::unique_ptr<EarthEntitiesManager> m_pBuildingsLOD;
};

// Forests in three level-of-detail layers and grass, without night lights.
class HarrowinTheme : public SceneTheme {
public:
    static constexpr int kIndex = 5;
    explicit HarrowinTheme(SceneServices& scene);
    ~HarrowinTheme() override;
    void Load() override { LoadHarrowinTheme(); }
    void Unload() override { UnloadHarrowinTheme(); }
    PlaceNames ShownPlaceNames() const override { return PlaceNames::IslandsAndSeas; }
    std::optional<bool> SavedNightLights() const override { return m_bNightLights; }
    void AddStartPlaces(std::vector<Ogre::Vector3>& places) const override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;
    void UpdateShaderTime() override { UpdateTreesTime(); }

    // Forests from their caches (else merged from the tree scene) and grass.
    void LoadHarrowinTheme();
    // Leaving Harrowin: trees, grass, pole letters, resources and tuning go,
    // and the night lights are what they were before the theme.
    void UnloadHarrowinTheme();
    // The tree shaders' "time" from the scene clock.
    void UpdateTreesTime();
    // Fogs the drawn tree layers with a finished fog range.
    void ApplyTreesFog(const EarthFogSettings& settings);

private:
    friend class SceneThemeTestAccess;
    // Fills the three tree layers, from their caches when all three load.
    void LoadTrees();
    // New, empty tree layers in place of the old ones.
    void ReplaceTreeManagers();
    // Deletes the tree layers.
    void DeleteTreeManagers();

    SceneServices& m_Scene;
    // The pick shapes of the trees.
    PickObjects m_PickObjects;
    // The night-light flag as it was when the theme was entered.
    bool m_bNightLights = false;
    // The tree crowns, branches and trunks.
    std::unique_ptr<EarthEntitiesManager> m_pTreesLeavesLOD;
    std::unique_ptr<EarthEntitiesManager> m_pTreesBranchesLOD;
    std::unique_ptr<EarthEntitiesManager> m_pTreesTrunksLOD;
};
