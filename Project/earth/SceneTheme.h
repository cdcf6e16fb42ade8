// The themes of the globe scene: each is an object that knows its name and
// index, loads and unloads its content through the scene controller, holds
// the state of that content while it is loaded, and answers what it changes
// in the rest of the scene (fog, the sky camera, the pole letters, the place
// names, where the automatic view starts).
#pragma once

#include "Engine/NodeAnimation.h"
#include "Engine/TuningControl.h"
#include "Project/ui/ObjectPicker.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CEarth;
class EarthEntitiesManager;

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
    virtual void Load(CEarth& /*earth*/) {}
    virtual void Unload(CEarth& /*earth*/) {}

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
    virtual void AddStartPlaces(const CEarth& /*earth*/, std::vector<Ogre::Vector3>& /*places*/) const {}

    // Per frame: the theme's moving content by dt times the speed factor, and
    // its level-of-detail managers in their order.
    virtual void UpdateContent(float /*dt*/, float /*speedFactor*/) {}
    virtual void UpdateLevelsOfDetail(float /*zoomScale*/, Ogre::Camera* /*camera*/) {}

private:
    std::string m_Name;
    int m_Index;
};

// The start theme: people, the languages' pick shapes, grass and pole letters.
class OrbisleTheme : public SceneTheme {
public:
    static constexpr int kIndex = 0;
    OrbisleTheme();
    ~OrbisleTheme() override;
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // The pick shapes of the languages and the people.
    PickObjects m_PickObjects;
    std::unique_ptr<EarthEntitiesManager> m_pPeopleLOD;
};

// The plain Earth, its relief flattened.
class CalvaneTheme : public SceneTheme {
public:
    static constexpr int kIndex = 1;
    CalvaneTheme() : SceneTheme("Calvane", kIndex) {}
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
};

// The sky seen from the ground: no globe, no fog, the sky cameras.
class LumbraeTheme : public SceneTheme {
public:
    static constexpr int kIndex = 2;
    LumbraeTheme() : SceneTheme("Lumbrae", kIndex) {}
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
    bool TakesFog() const override { return false; }
    bool UsesSkyCamera() const override { return true; }
    bool ShowsGlobe() const override { return false; }
};

// Animals and coral reefs on an Earth without night lights.
class TovrinTheme : public SceneTheme {
public:
    static constexpr int kIndex = 3;
    TovrinTheme();
    ~TovrinTheme() override;
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
    PlaceNames ShownPlaceNames() const override { return PlaceNames::NoCities; }
    std::optional<bool> SavedNightLights() const override { return m_bNightLights; }
    void AddStartPlaces(const CEarth& earth, std::vector<Ogre::Vector3>& places) const override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // The pick shapes of animals, plants and coral reefs.
    PickObjects m_PickObjects;
    // The base names of the textures that follow the map type.
    std::vector<std::string> m_MapEntityNames;
    // The night-light flag as it was when the theme was entered.
    bool m_bNightLights = false;
    std::unique_ptr<EarthEntitiesManager> m_pAnimalsLOD;
};

// Buildings, routes, fountains, pumps, turning objects, planes and ships.
class QuessaTheme : public SceneTheme {
public:
    static constexpr int kIndex = 4;
    // A node turned about its own Y axis at speed radians a second.
    struct RotatingNode {
        Ogre::SceneNode* node = nullptr;
        float speed = 0.0f;
    };

    QuessaTheme();
    ~QuessaTheme() override;
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
    bool AlwaysShowsPoleLetters() const override { return true; }
    void AddStartPlaces(const CEarth& earth, std::vector<Ogre::Vector3>& places) const override;
    void UpdateContent(float dt, float speedFactor) override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // The rotating nodes turn and the animation players play, both by the
    // speed factor.
    void UpdateRotatingNodes(float dt, float speedFactor);
    void UpdateAnimationPlayers(float speedFactor);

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
    HarrowinTheme();
    ~HarrowinTheme() override;
    void Load(CEarth& earth) override;
    void Unload(CEarth& earth) override;
    PlaceNames ShownPlaceNames() const override { return PlaceNames::IslandsAndSeas; }
    std::optional<bool> SavedNightLights() const override { return m_bNightLights; }
    void AddStartPlaces(const CEarth& earth, std::vector<Ogre::Vector3>& places) const override;
    void UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) override;

    // The pick shapes of the trees.
    PickObjects m_PickObjects;
    // The night-light flag as it was when the theme was entered.
    bool m_bNightLights = false;
    // The tree crowns, branches and trunks.
    std::unique_ptr<EarthEntitiesManager> m_pTreesLeavesLOD;
    std::unique_ptr<EarthEntitiesManager> m_pTreesBranchesLOD;
    std::unique_ptr<EarthEntitiesManager> m_pTreesTrunksLOD;
};
