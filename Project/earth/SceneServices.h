// What the themes and the grass loader may ask of the globe scene: its
// engine objects, its loaders and tuning, the picker, the fog entries, the
// materials and the map, and the few scene objects that take content from a
// theme (pole letters, planes, ships, grass, the celestial grid). The scene
// controller hands out one object that answers them; nothing else of the
// controller is within the themes' reach.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/EarthFogSettings.h"
#include "Project/ui/ObjectPicker.h"

#include <OgrePrerequisites.h>

#include <memory>
#include <string>
#include <vector>

class AnimationClock;
class CCompass;
class CEarthCameraManager;
class CEarthGrid;
class CEarthMap;
class CEarthMaterialManager;
class CGrassLoader;
class CPlanes;
class CSceneLoader;
class CShipControl;
class CStarrySky;
class CStarrySkyGrid;
class CSun;
class ObjectModifier;

class SceneServices {
public:
    using PickObjects = std::vector<std::shared_ptr<CObjectPicker::CObject>>;
    // The render queue of the Sun billboard and its occlusion test.
    static constexpr Ogre::uint8 kSunRenderQueue = 97;

    virtual ~SceneServices() = default;

    // ---- The engine's scene ----
    virtual Ogre::SceneManager* SceneManager() = 0;
    virtual Ogre::Camera* MainCamera() = 0;
    // The engine camera's parent node, or null.
    virtual Ogre::SceneNode* CameraNode() = 0;
    // The time base of the scene's animated content.
    virtual AnimationClock& SceneClock() = 0;
    // The scene still brightens from black at the start.
    virtual bool FadingIn() = 0;
    virtual void AddNodeModifier(Ogre::SceneNode* node, ObjectModifier* modifier) = 0;
    virtual void RemoveNodeModifier(ObjectModifier* modifier) = 0;

    // ---- Tuning ----
    // The base tree, which the theme files override.
    virtual TuningControl& Tuning() = 0;
    // The theme's value of a parameter, else the base tree's.
    virtual float ThemeParameter(const std::string& name, float defaultValue) = 0;
    // Reads the current theme's tuning file over the base values.
    virtual void LoadThemeTuning() = 0;
    // Puts back the base values of the parameters a theme file changed.
    virtual void LoadTuningValues() = 0;
    // The theme's tuning tree goes.
    virtual void DropThemeTuning() = 0;

    // ---- Loading ----
    // A scene loader for the group, as the Earth's content is loaded.
    virtual std::unique_ptr<CSceneLoader> MakeSceneLoader(const char* group) = 0;
    virtual bool FullSizeTextures() = 0;
    virtual bool IntelAdapter() = 0;
    virtual int MaterialMode() = 0;

    // ---- The globe ----
    virtual bool EarthLoaded() = 0;
    virtual void LoadEarth() = 0;
    virtual void UnloadEarth() = 0;
    virtual void SetHeightReduction(bool on) = 0;
    virtual float GlobeOccluderRadius() = 0;
    // The layers the settings switch (place names, clouds, grid, weather,
    // currents) leave the picture; what the settings ask of them is kept.
    virtual void HideGlobeLayers() = 0;
    virtual float ZoomScale() = 0;
    virtual void UpdateScaleDependentAlpha(float scale) = 0;

    // ---- Picking, fog, materials and the map ----
    virtual CObjectPicker* Picker() = 0;
    // Pick geometry of the scene file name + ".SSS", kept with the Earth's
    // pick objects; and an object taken out of those again.
    virtual PickObjects LoadHelpers(const std::string& name) = 0;
    virtual void ForgetEarthPickObject(const std::shared_ptr<CObjectPicker::CObject>& object) = 0;
    virtual void AddFogSettings(const std::string& name, EarthFogCallback callback, bool active) = 0;
    virtual void RemoveFogSettings(const std::string& name) = 0;
    virtual CEarthMaterialManager* Materials() = 0;
    virtual CEarthMap* Map() = 0;

    // ---- Scene objects that take a theme's content ----
    // A pole letter: shown with the pole markers and turned toward the camera.
    virtual void AddPoleLetter(const std::string& name, Ogre::SceneNode* node) = 0;
    // Every pole letter leaves the pole markers and the camera-facing list.
    virtual void RemovePoleLetters() = 0;
    virtual CGrassLoader& Grass() = 0;
    // The planes of "planes.SSS", made again; null when none could be made.
    virtual CPlanes* CreatePlanes() = 0;
    virtual CPlanes* Planes() = 0;
    virtual void DeletePlanes() = 0;
    virtual void SetShips(std::unique_ptr<CShipControl> ships) = 0;
    virtual CShipControl* Ships() = 0;

    // ---- The sky seen from the ground ----
    virtual CEarthCameraManager* CameraManager() = 0;
    // The camera-facing billboards follow the current camera's node.
    virtual void RetargetBillboards() = 0;
    virtual CStarrySky* StarrySky() = 0;
    // Per-frame step of the sky, also run once by hand.
    virtual void UpdateStarrySky(float timeStep) = 0;
    // The celestial grid: handed to the scene, which shows, scales and
    // deletes it.
    virtual void SetStarrySkyGrid(std::unique_ptr<CStarrySkyGrid> grid) = 0;
    virtual CStarrySkyGrid* StarrySkyGrid() = 0;
    virtual void DeleteStarrySkyGrid() = 0;
    virtual CEarthGrid* EarthGrid() = 0;
    virtual CCompass* Compass() = 0;
    virtual CSun* Sun() = 0;
    virtual float InterfaceScale() = 0;
    virtual bool InteractiveMode() = 0;
    virtual float SimpleAtmosphereAlpha() = 0;
    // The fragment program's "alpha" of the simple atmosphere's billboard.
    virtual void SetSimpleAtmosphereBillboardAlpha(float alpha) = 0;
};
