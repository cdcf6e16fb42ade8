// The scene controller of the engine program: owns the whole globe scene,
// builds it once the engine has started, and steps it every frame.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/NodeAnimation.h"
#include "Engine/PowerManager.h"
#include "Engine/BaseApplication.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/earth/AtmosphereShells.h"
#include "Project/earth/CameraInput.h"
#include "Project/earth/EarthMap.h"
#include "Project/earth/FogRegistry.h"
#include "Project/earth/LightBillboardListener.h"
#include "Project/earth/SceneTheme.h"
#include "Engine/ScenePart.h"
#include "Project/earth/ScenePicking.h"
#include "Project/earth/TextSettings.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/materials/EarthFogSettings.h"

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreRenderQueueListener.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class CCompass;
class COverlayButton;
class CCurrents;
class CEarthCameraManager;
class CEarthGrass;
class CGrassLoader;
class CEarthGrid;
class CStarrySkyGrid;
class CGridPickerLink;
class EarthEntitiesManager;
class CEarthMap;
class CEarthMark;
class CEarthMaterialManager;
class CFader;
class CInfoPopup;
class CLightingEffect;
class COrbitalControlledCamera;
class CPlanes;
class CScatteringEffect;
class CSceneLoader;
class CShipControl;
class CStarrySky;
class CStarrySkyCamera;
class CSun;
class CWater;
class CGlobeDepth;
class CSubMeshCulling;
class CClouds;
class CWeather;
struct WeatherLocation;

class CEarth : public BaseApplication, public Ogre::RenderQueueListener, public CPowerManagerObject {
    // Tests look inside through this one class.
    friend class CEarthTestAccess;

public:
    // The object groups, one per kind of named place.
    static constexpr std::size_t kObjectGroupCount = 12;
    // The render queue of the Sun billboard and its occlusion test.
    static constexpr Ogre::uint8 kSunRenderQueue = SceneServices::kSunRenderQueue;

    CEarth();
    // Deletes the scene objects in a fixed order while the engine still runs.
    ~CEarth() override;

    // Frame events: the only frame listener of the program.
    bool frameStarted(const Ogre::FrameEvent& event) override;
    bool frameRenderingQueued(const Ogre::FrameEvent& event) override;

    void CreateSceneManager() override;

    // The Sun's rays and flares are measured when their render queue starts,
    // against the depth of everything drawn before it.
    void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation,
                            bool& skipThisInvocation) override;
    void renderQueueEnded(Ogre::uint8 /*queueGroupId*/, const Ogre::String& /*invocation*/,
                          bool& /*repeatThisInvocation*/) override {}

    bool IsChanging() override { return m_bSceneChanging; }
    bool GetSecondaryState() override { return false; }

    // Removes the point sprites of every object from the groups' sprite sets.
    void RemoveObjectPoints();
    // Makes the light billboards ("bb2_" nodes) below a plane's root node
    // face the camera for as long as they live.
    void AttachLightBillboards(Ogre::SceneNode* planeRoot);

    // ---- Fog that follows the zoom ----
    // A finished fog range, handed to the content it fogs.
    using EarthFogSettings = ::EarthFogSettings;
    using FogCallback = EarthFogCallback;
    // The kinds of fogged content and their ranges (FogRegistry).
    using FogSettingsEntry = FogRegistry::FogSettingsEntry;

    // ---- Zoom scale ----
    // The one writer of the zoom scale: everything that looks different with
    // the zoom follows it.
    void UpdateScaleDependentAlpha(float scale);

    // ---- Earth loading ----
    // Puts the globe into the scene: the Earth scene file, the ocean water
    // and the materials of both. Nothing while the Earth is loaded.
    void LoadEarth();
    // A scene loader for the group: textures reduced from 2048 up unless
    // full-size textures are on, the map's variant letter and theme suffix.
    std::unique_ptr<CSceneLoader> MakeSceneLoader(const char* group) const;
    // Takes everything LoadEarth put into the scene out again.
    void UnloadEarth();
    // Culls the sectors of the continents' meshes per camera.
    void CullSurfaceSectors();
    // The captions along paths of every group go, and the groups with them.
    void DeleteSplineObjectGroups();
    // The covering rules of the scene's captions.
    CCaptionCovering& GetCaptionCovering() { return m_CaptionCovering; }
    // One frame of the captions along paths: faded by the camera scale.
    void UpdatePathCaptions();
    // The names along the currents and the paths and the grid's captions
    // read upright as the camera now sees them.
    void TurnPathCaptionsUpright(const Ogre::Camera* camera);
    // Pick objects on the captions of the small countries, registered with
    // the picker and kept with the Earth's pick objects.
    void AddCaptionPickObjects();
    // Animated or plain ocean; the ocean takes the matching material.
    void SetAnimatedWater(bool on);
    // The radius of the largest sphere about the centre inside the ocean's
    // shell (0 without an ocean): what lies wholly behind it never shows.
    // Measured once a load of the globe.
    float GlobeOccluderRadius() const;
    // Gives the cloud layer the globe that hides its far side (none while
    // the globe is not loaded).
    void UpdateCloudsOccluder();

    // ---- Themes ----
    // Switches at once: unloads the current theme's content, loads the new
    // theme's and sets the map. Nothing when the theme is current.
    void SetTheme(const std::string& theme, EarthMapType mapType);
    // Switches behind the theme fader: the switch runs once the screen is
    // black. A later request within the same fade wins.
    void RequestTheme(const std::string& theme, EarthMapType mapType);
    // The theme fader reached black: the requested switch runs.
    void OnThemeFaderFinished();
    // The theme tree's changes are copied into the base tree.
    void OnTuningChanged(TuningControl* tuning, const std::string& name, float& value) override;
    // Which of the two Crimea nodes shows depends on the map type.
    void ShowCrimeaVariant();
    // Takes the Crimea node that the interface language does not use out of
    // a freshly loaded Earth.
    void RemoveUnusedObjects(CSceneLoader* loader);
    // The Earth is rebuilt without night lights when it had them.
    void DisableNightLights();
    // The detailed Earth goes with night lights.
    bool UseFullDetailEarth();


    // ---- Camera input: queued by the application, applied once a frame ----
    // The keys go to the camera input (CameraInput).
    bool OnKeyPress(const OIS::KeyEvent& event) override;
    bool OnKeyRelease(const OIS::KeyEvent& event) override;
    // A change of the base tuning tree.
    void OnBaseTuningChanged(const std::string& name, float value);

private:
    std::unique_ptr<CEarthMark> m_pMarker;

    // ---- Blocks of the scene's work in classes of their own ----
public:
    // Clicks and what they select (ScenePicking).
    ScenePicking& GetPicking() { return m_Picking; }
    // Drags, zoom steps, turns, keys, the look-at and the scale return
    // (CameraInput).
    CameraInput& GetCameraInput() { return m_CameraInput; }
    // The kinds of fogged content and the fog's update (FogRegistry).
    FogRegistry& GetFogRegistry() { return m_Fog; }
    // The atmosphere shells, the height reduction and the caption shade
    // (AtmosphereShells).
    AtmosphereShells& GetAtmosphere() { return m_Atmosphere; }
    // Caption size, caption fonts and mipmap bias (TextSettings).
    TextSettings& GetTextSettings() { return m_TextSettings; }

private:
    friend class ScenePicking;
    friend class CameraInput;
    friend class FogRegistry;
    friend class AtmosphereShells;
    friend class TextSettings;
    ScenePicking m_Picking{*this};
    CameraInput m_CameraInput{*this};
    FogRegistry m_Fog{*this};
    AtmosphereShells m_Atmosphere{*this};
    TextSettings m_TextSettings{*this};

    std::unique_ptr<CObjectPicker> m_pPicker;
    // The grid parts' way to the picker.
    std::unique_ptr<CGridPickerLink> m_pGridPicking;
    // The balloon of the picked object.
    std::unique_ptr<CInfoPopup> m_pInfoPopup;
    // Every pick object the Earth loading registered.
    std::vector<std::shared_ptr<CObjectPicker::CObject>> m_EarthPickObjects;

public:

    // ---- Named places: the object groups and the pickable object types ----
    // The kind name of an object group, also its tuning branch; "Unknown"
    // outside 0..11.
    static std::string GetObjectGroupName(int index);
    // Fills the groups from the objects database and makes their captions.
    void InitEarthObjects();
    // Fades, hides and places every group's captions for this frame; true
    // when a caption's covering changed.
    virtual bool UpdateObjectGroups(Ogre::Camera* camera, bool incremental);
    // How a group is drawn with the current place names, theme and map:
    // hidden whole, and whether its minor objects show.
    struct ObjectGroupVisibility {
        bool hidden = false;
        bool showMinor = true;
    };
    ObjectGroupVisibility GetObjectGroupVisibility(int group) const;
    // Runs the caption pass without animation until the covering settles.
    void SettleObjectGroups(Ogre::Camera* camera);
    // Which object types the user can pick now: follows the map, the theme,
    // the zoom and the switched-on features.
    void UpdateVisibleObjectTypes();
    // The outcome of UpdateVisibleObjectTypes.
    struct PickableTypes {
        std::unordered_set<int> all;
        std::unordered_set<int> allowed;
        // The pick spheres of the named places answer.
        bool sphereObjects = true;
    };
    // Hook of the object picker: the types it lets through and its sphere
    // switch. The types are kept here until the picker takes them.
    void ApplyPickableTypes(const PickableTypes& types);

    // ---- Feature setters ----
    void SetClouds(bool visible, bool generated);
    // On: makes the currents (once) with their pick objects and shows them,
    // their captions with the place names. Off: deletes them.
    void SetCurrents(bool on);
    // Full-size or reduced textures while the scene runs: the textures the
    // switch changes (and the sky's pictures) are loaded again and every
    // technique-0 texture unit that showed one shows its new load.
    void SetTexturesQuality(bool high);
    void SetGeoNames(bool on);
    void SetWeatherVisible(bool on);
    // The layers the settings switch (place names, clouds, grid, weather,
    // currents) as the setters above last asked, whatever a theme did to
    // them since: a theme switch ends with every layer as asked.
    struct LayerSettings {
        bool placeNames = true;
        bool clouds = false;
        bool cloudsGenerated = false;
        bool grid = true;
        bool weather = false;
        bool currents = false;
    };
    const LayerSettings& GetLayerSettings() const { return m_LayerSettings; }
    void SetUseCelsius(bool celsius);
    void SetMapType(EarthMapType type);

    // The theme's value of a parameter, else the base tree's.
    float GetThemeParameter(const std::string& name, float defaultValue);

    // ---- Display setters ----
    // The screen fader's completion: into or out of the interactive mode.
    void ToggleInteractiveMode();
    bool IsInteractiveSwitchPending() const;
    bool IsCameraLocked() const;
    void SetCameraLocked(bool locked, bool animated);
    void SetEarthGrid(bool visible, bool animated);
    // The pole stars and letters show with the grid, and always in Quessa.
    void UpdatePoleMarkers();
    void SetPlanes(bool on);
    void SetMaterialMode(int mode);
    void SetSunHighQuality(bool high);
    void SetLensFlares(bool on);
    // The user's lens-flare brightness factor (0.5 to 1.5).
    void SetLensFlaresBrightness(float factor);
    // The speed of the automatic views of the globe and of the sky.
    void SetRotationSpeed(float speed);
    // The graphics quality: the material mode given (the plain mode 1 while
    // day/night is off), then the sky's and the Sun's quality.
    void SetGraphicsQuality(bool high, int materialMode);
    // Puts another compass in place of the current one (which is deleted):
    // the orbit camera and the power manager follow. Null leaves the scene
    // without a compass.
    void ReplaceCompass(std::unique_ptr<CCompass> compass);
    // The on-screen controls (the application's, which it keeps until it
    // sets others): a pole letter is not drawn while it would lie over one
    // that shows.
    void SetOnScreenControls(std::vector<const COverlayButton*> controls);
    // A screen area (left, top, width, height in pixels of the main view)
    // that the application draws over, as the interactive mode's caption:
    // the places' names keep out of it. An empty area keeps nothing out.
    void SetCaptionKeepOut(const Ogre::Vector4& area);

    // ---- What the application reads of the scene and asks of it ----
    CObjectPicker* GetPicker() const { return m_pPicker.get(); }
    CInfoPopup* GetInfoPopup() const { return m_pInfoPopup.get(); }
    CEarthCameraManager* GetCameraManager() const { return m_pCameraManager.get(); }
    COrbitalControlledCamera* GetOrbitCamera() const { return m_pOrbitCamera; }
    CCompass* GetCompass() const { return m_pCompass.get(); }
    CFader* GetThemeFader() const { return m_pThemeFader.get(); }
    const std::string& GetThemeName() const { return m_strThemeName; }
    // The current theme; null while the theme's name is none of the known
    // themes (before the first switch, or after a switch to another name).
    const SceneTheme* GetTheme() const { return m_pTheme; }
    // The known theme of that name or index; null when there is none.
    const SceneTheme* FindTheme(const std::string& name) const;
    const SceneTheme* FindTheme(int index) const;
    // Whether the theme has content of its own to load.
    bool HasThemeLoader(const std::string& theme) const { return FindTheme(theme) != nullptr; }
    // The map's type; none before the scene build made the map.
    EarthMapType GetMapType() const;
    float GetZoomScale() const { return m_fZoomScale.load(); }
    int GetMaterialMode() const { return m_nMaterialMode; }
    bool IsInteractiveMode() const { return m_bInteractiveMode; }
    bool ArePlaceNamesOn() const { return m_bPlaceNames; }
    bool IsEarthGridShown() const;
    bool AreCurrentsShown() const;
    bool AreCloudsShown() const { return m_pClouds != nullptr; }
    // Set before the scene is built: the Sun's size and the interface
    // language's Crimea variant.
    void SetSunScale(float scale) { m_fSunScale = scale; }
    void SetRussianLanguage(bool russian) { m_bRussianLanguage = russian; }
    // The monitor's interface scale: the grid's lines, the places' captions,
    // the sky and the picker's reach follow it.
    void SetInterfaceScale(float scale);
    // The interactive mode is entered or left behind the screen fader.
    void RequestInteractiveSwitch() { m_bInteractiveSwitchRequest = true; }
    // The ships show, move and may be picked (live setting); the pickable
    // types follow.
    void SetShipsVisible(bool visible);

protected:
    void BuildScene() override;
    // The tuning tree that theme files may override, or the base tree.
    TuningControl& CurrentTuning();

    // The engine camera and the camera behaviours.
    void CreateCameras();
    // The auxiliary scene objects: billboards, compass, weather, faders, grid.
    void CreateSceneHelpers();
    // The star field with its sky boxes and the solar system, planets
    // hidden; without the sky's content the scene goes on without a sky.
    void CreateStarrySky();
    // Per-frame: the observer's place under the camera, then the sky's step.
    void UpdateStarrySky(float timeStep);
    // Takes the celestial grid's pick objects out of the picker, then
    // unregisters and deletes the grid.
    void DeleteStarrySkyGrid();
    // Point sprites of the object groups and the camera-facing entities of
    // the scene loaded so far.
    void RegisterSceneBillboards();
    // The tuning values the scene controller keeps in step with the tree.
    void InitTuning();
    // One frame of the scene.
    bool UpdateFrame(const Ogre::FrameEvent& event);
    // The planes of "planes.SSS" with their lights, drawn over the scene,
    // spread along their routes by 200 steps; a second call replaces them.
    void CreatePlanes();
    // ---- Per-frame steps ----
    // The scene brightens from black over the first 1.5 s.
    void UpdateFadeIn();
    // Tells the power manager whether the current camera moves.
    void UpdateCameraAnimatingState(bool animating);
    // The ships sail by dt times the power manager's speed factor, while the
    // scene's animation runs.
    void UpdateShips(float dt, float speedFactor);
    // Every ship shows while it sails a route and has been revealed.
    void UpdateShipVisibility();
    // The cameras of the other windows show what the first one shows.
    void CopyMainCameraToSecondaryWindows();
    // New weather marks were placed: the captions are laid out again.
    void OnWeatherUpdated();
    // ---- Named places ----
    // The groups take the weather, and the weather every place's mark.
    void HandPlacesToWeather();

private:
    // Time base of clouds, water, grass, trees, animation players and
    // rotating nodes.
    AnimationClock m_SceneClock;
    // Time base of the timed scale return.
    AnimationClock m_TransitionClock;
    std::vector<std::string> m_EarthNodeNames;
    bool m_bEarthLoaded = false;
    // GlobeOccluderRadius's measure of the loaded ocean; negative until taken.
    mutable float m_fGlobeOccluderRadius = -1.0f;
    // Who gives way to whom among the captions: the place names with their
    // weather marks, the grid's captions, the currents' names and those
    // along paths take part in it.
    CCaptionCovering m_CaptionCovering;
    std::array<CEarthObjectsGroup, kObjectGroupCount> m_ObjectGroups;
    bool m_bCaptionsDirty = true;
    bool m_bMarkerEnabled = true;
    int m_nMarkerState = 0;
    float m_fMarkerSettings = 0.0f;
    // Camera-facing billboards: blend target 1, blend 1, 0.3 s a change.
    CBillBoard m_BillBoards;
    std::vector<std::string> m_PoleMarkerNames;
    std::vector<const COverlayButton*> m_OnScreenControls;
    // The area of SetCaptionKeepOut, a cover of every place group.
    class CKeepOutArea : public CEarthObjectsGroup::CCoveringObject {
    public:
        bool IsCovering(const float rect[4]) override {
            return m_Area.z > 0.0f && m_Area.w > 0.0f && rect[0] < m_Area.x + m_Area.z && rect[0] + rect[2] > m_Area.x &&
                   rect[1] < m_Area.y + m_Area.w && rect[1] + rect[3] > m_Area.y;
        }
        Ogre::Vector4 m_Area = Ogre::Vector4::ZERO;
    };
    std::shared_ptr<CKeepOutArea> m_pCaptionKeepOut = std::make_shared<CKeepOutArea>();
    // The visibility flags of the pole letters left out for a control.
    std::map<std::string, Ogre::uint32> m_PoleLetterFlags;
    // Once a frame: the pole letters that lie over a shown control on the
    // main viewport are left out of it, the others drawn again.
    void KeepPoleLettersOffControls();
    bool m_bPlaceNames = true;
    // -1 zoomed out .. 1 zoomed in; the click worker reads it.
    std::atomic<float> m_fZoomScale{0.0f};
    // Owned by the camera manager.
    COrbitalControlledCamera* m_pOrbitCamera = nullptr;
    std::unique_ptr<CEarthCameraManager> m_pCameraManager;
    // Replaced through ReplaceCompass only.
    std::unique_ptr<CCompass> m_pCompass;
    bool m_bNorthRequest = false;
    float m_fInterfaceScale = 1.0f;
    int m_nScaleReturnState = 0;
    float m_fScaleReturnRate = 0.4f;
    float m_fScaleReturnStart = 0.0f;
    Ogre::Vector3 m_LookAtTarget = Ogre::Vector3::ZERO;
    float m_fScaleReturnStartTime = 0.0f;
    Ogre::Sphere earthSphere{Ogre::Vector3::ZERO, 18600.0f};
    bool m_bPendingLookAt = false;
    std::unique_ptr<CWeather> m_pWeather;
    bool m_bWeatherVisible = false;
    std::unique_ptr<CFader> m_pScreenFader;
    bool m_bSceneBuilt = false;
    float m_fKeyboardMoveSpeed = 0.0f;
    float m_fKeyboardScaleSpeed = 0.0f;
    float m_fKeyboardRotationSpeed = 0.0f;
    float m_PanFactors[3] = {0.0f, 0.0f, 1.0f};
    // Cleared at the start of every frame, set by input and setters.
    bool m_bSceneChanging = false;
    bool m_bInteractiveMode = false;
    bool m_bInteractiveSwitchRequest = false;
    float m_fAutoViewSpeed = 0.1f;
    // Min, Mid, Max.
    float m_TrackpadScrollSpeeds[3] = {0.0f, 0.0f, 0.0f};
    float m_TrackpadScrollSpeedsLumbrae[3] = {0.0f, 0.0f, 0.0f};
    std::unique_ptr<CEarthGrid> m_pEarthGrid;
    // The celestial grid, made by the Lumbrae theme; null outside it.
    std::unique_ptr<CStarrySkyGrid> m_pStarrySkyGrid;
    bool m_bAnimatedWater = false;
    std::unique_ptr<CWater> m_pWater;
    // The globe's depth before the sky, while the globe is loaded.
    std::unique_ptr<CGlobeDepth> m_pGlobeDepth;
    // Hides the continents' sectors that a camera cannot see, while the globe
    // is loaded.
    std::unique_ptr<CSubMeshCulling> m_pSurfaceCulling;
    // The cloud layer while the clouds are on.
    std::unique_ptr<CClouds> m_pClouds;
    // The ocean currents while they are on, and the pick objects of their
    // "HCUR_" shapes.
    std::unique_ptr<CCurrents> m_pCurrents;
    std::vector<std::shared_ptr<CObjectPicker::CObject>> m_CurrentsPickObjects;
    // The captions along the scene's paths, one per group of the objects
    // database, made by the Earth loading; each group owns its captions.
    std::vector<SplineObjectGroup> m_SplineObjectGroups;
    // What the themes and the grass loader may ask of the scene
    // (EarthThemes.cpp): made before them, deleted after them.
    class ThemeServices;
    std::unique_ptr<SceneServices> m_pSceneServices;
    // The part that brings the layers the settings switch back with a theme
    // that shows the globe.
    class ThemeLayers;
    // Every known theme, the built-in ones first in the order of their
    // indices; each holds the state of its content while it is loaded.
    std::vector<std::unique_ptr<SceneTheme>> m_Themes;
    // The theme whose content is loaded, of the name m_strThemeName; null for
    // a name of no known theme.
    SceneTheme* m_pTheme = nullptr;
    // The planes of the theme content that holds them; null otherwise.
    std::unique_ptr<CPlanes> m_pPlanes;
    // The ships of the theme that has them, made by its loader.
    std::unique_ptr<CShipControl> m_pShipControl;
    // The grass of the themes that have it, with its loader; one of the
    // parts.
    CGrassLoader* m_pGrassLoader = nullptr;

private:
    // Full-size textures (false: shrunk).
    bool m_bFullSizeTextures = true;
    bool m_bScatteringCapable = true;
    int m_nMaterialMode = 0;
    bool m_bHeightReductionApplied = false;
    float m_fAtmosphereHeightFactor = 1.0f;
    std::unique_ptr<CSun> m_pSun;
    std::unique_ptr<CStarrySky> m_pStarrySky;
    // Owned by the camera manager.
    CStarrySkyCamera* m_pStarrySkyCamera = nullptr;
    bool m_bCloudsGenerated = false;
    LayerSettings m_LayerSettings;
    std::unique_ptr<CScatteringEffect> m_pScatteringEffect;
    std::unique_ptr<CLightingEffect> m_pLightingEffect;
    float m_fSimpleAtmosphereAlpha = 0.0f;
    bool m_bPlanes = false;
    // The ships (vehicles) are shown, move and may be picked (live setting).
    bool m_bShipsVisible = false;
    std::string m_strThemeName;
    // Parameters that the theme's tuning file has changed.
    std::vector<std::string> m_OverriddenTuningNames;
    bool m_bIntelAdapter = false;
    float m_fMouseRotationSpeed = 0.0f;
    float m_fMouseLockedRotationSpeed = 0.0f;
    // Set by the application before the scene is built.
    float m_fSunScale = 1.0f;
    bool m_bRussianLanguage = false;
    std::string m_strPendingTheme;
    std::unique_ptr<CFader> m_pThemeFader;

    // Light-billboard listeners whose nodes still live.
    LightBillboardListener::Registry m_LightBillboardListeners;

    // ---- Values the tuning links keep ----
public:
    // Slots of m_PanFactors: the trackpad's shift zoom and shift rotation
    // speeds, and the pan factor that follows the zoom.
    enum PanFactorSlot { kTrackpadShiftZoomSpeed = 0, kTrackpadShiftRotationSpeed = 1, kPanFactor = 2 };

private:
    // Size of the marker in the Lumbrae theme.
    float m_fLumbraeMarkFactor = 0.0f;

    // ---- Themes ----
    EarthMapType m_PendingMapType{};

    // Map textures and material sets: made by the scene build, deleted by
    // the destructor.
    std::unique_ptr<CEarthMap> m_pEarthMap;
    std::unique_ptr<CEarthMaterialManager> m_pMaterialManager;

    // ---- Named places ----
    // The weather marks of the places, made with the groups and kept for the
    // process; the weather and the groups point into them.
    std::vector<std::unique_ptr<WeatherLocation>> m_WeatherLocations;
    // The types the picker lets through, as last worked out.
    PickableTypes m_PickableTypes;

private:
    // Makes the built-in themes, in the order of their indices.
    void RegisterThemes();
    // What the current theme asks of the scene; a name of no known theme asks
    // what the globe's themes ask.
    bool ThemeTakesFog() const { return !m_pTheme || m_pTheme->TakesFog(); }
    bool ThemeUsesSkyCamera() const { return m_pTheme && m_pTheme->UsesSkyCamera(); }
    bool ThemeShowsGlobe() const { return !m_pTheme || m_pTheme->ShowsGlobe(); }
    SceneTheme::PlaceNames ShownPlaceNames() const {
        return m_pTheme ? m_pTheme->ShownPlaceNames() : SceneTheme::PlaceNames::All;
    }
    // Reads "values.txt" into the tuning tree; a file missing from the
    // archive, empty or garbled is damaged content (DamagedContentError).
    void LoadSceneTuning();
    // Graphics device checks: what the scene can use on this adapter.
    void CheckDeviceCapabilities();
    // Loads the Sun, space and planet scenes with the build's loader.
    void LoadSpaceScenery(CSceneLoader& loader);
    // The weather marks show the texture "Weather256" where it exists.
    void UseWeatherMarkTexture();
    // Reads the start-up option; empty when it is not set.
    std::string Option(const std::string& name) const;
    // The engine camera's parent node, or null.
    Ogre::SceneNode* CameraNode() const;
    // The parts of the scene (EarthParts.cpp), and the orders that the frame,
    // the zoom and the teardown walk them in.
    struct Parts;
    void RegisterSceneParts();
    // The frame's own steps among the parts: the fog (none in the Lumbrae
    // theme), the requested switch of the interactive mode and the
    // level-of-detail managers.
    void UpdateFogForFrame();
    void UpdateInteractiveSwitchRequest();
    void UpdateLevelsOfDetail();
    // The current camera's step; whether it moves.
    bool UpdateCurrentCamera();
    // Deletes an object after taking it off the power manager's list.
    template <typename T>
    void DeleteRegistered(std::unique_ptr<T>& object) {
        if (!object) return;
        if (CPowerManager* powerManager = GetPowerManager()) powerManager->Unregister(object.get());
        object.reset();
    }

    std::vector<std::unique_ptr<ScenePart>> m_SceneParts;
    // The frame's parts before the current camera moves, and after it.
    std::vector<ScenePart*> m_ContentFrameParts;
    std::vector<ScenePart*> m_ViewFrameParts;
    std::vector<ScenePart*> m_ZoomParts;
    std::vector<ScenePart*> m_TeardownParts;
};
