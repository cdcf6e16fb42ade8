// What the scene controller's tests see inside it: its members by reference,
// for the checks no operation of the controller answers.
#pragma once

#include "Project/earth/Earth.h"
#include "Project/earth/GrassLoader.h"
#include "Project/earth/SceneTheme.h"

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A theme of the tests' own: its load and unload run the functions given.
class TestTheme : public SceneTheme {
public:
    // Both functions may be left out; the theme then has a name and its load and unload do
    // nothing.
    explicit TestTheme(std::string name, std::function<void()> load = {}, std::function<void()> unload = {})
        : SceneTheme(std::move(name), -1), m_Load(std::move(load)), m_Unload(std::move(unload)) {}
    void Load() override {
        // Calling an empty std::function throws std::bad_function_call, hence the test here and in
        // Unload.
        if (m_Load) m_Load();
    }
    void Unload() override {
        if (m_Unload) m_Unload();
    }

private:
    // Whatever the functions capture by reference must outlive the theme, which the scene owns
    // once it is handed to AddTheme.
    std::function<void()> m_Load;
    std::function<void()> m_Unload;
};

// What the tests see inside the themes: the state of their content.
class SceneThemeTestAccess {
public:
    // The overloads are chosen by the theme's static type, so callers need the concrete theme,
    // which CEarthTestAccess::Theme finds. Where a member is not public, the theme class has to
    // name this class a friend. The results are references to the live members, not copies.
    static auto& PickObjects(OrbisleTheme& theme) { return theme.m_PickObjects; }
    static auto& PickObjects(TovrinTheme& theme) { return theme.m_PickObjects; }
    static auto& PickObjects(HarrowinTheme& theme) { return theme.m_PickObjects; }
    static auto& PickObjects(QuessaTheme& theme) { return theme.m_PickObjects; }
    static auto& AnimalsLOD(TovrinTheme& theme) { return theme.m_pAnimalsLOD; }
    static auto& MapEntityNames(TovrinTheme& theme) { return theme.m_MapEntityNames; }
    static auto& TreesLeavesLOD(HarrowinTheme& theme) { return theme.m_pTreesLeavesLOD; }
    static auto& TreesBranchesLOD(HarrowinTheme& theme) { return theme.m_pTreesBranchesLOD; }
    static auto& TreesTrunksLOD(HarrowinTheme& theme) { return theme.m_pTreesTrunksLOD; }
    static auto& BuildingsLOD(QuessaTheme& theme) { return theme.m_pBuildingsLOD; }
    static auto& FogNodes(QuessaTheme& theme) { return theme.m_FogNodes; }
    static auto& RotatingNodes(QuessaTheme& theme) { return theme.m_RotatingNodes; }
    static auto& AnimationPlayers(QuessaTheme& theme) { return theme.m_AnimationPlayers; }
    static auto& RotationSpeedLinks(QuessaTheme& theme) { return theme.m_RotationSpeedLinks; }
    static auto& NoiseLinks(QuessaTheme& theme) { return theme.m_NoiseLinks; }
    static auto& RouteColourLinks(QuessaTheme& theme) { return theme.m_RouteColourLinks; }
};

// What the tests see inside the grass loader: the grass it holds.
class CGrassLoaderTestAccess {
public:
    // Gives the owning pointer itself rather than the grass, so a test can check it for null as
    // well as reset or replace it.
    static std::unique_ptr<CEarthGrass>& Grass(CGrassLoader& loader) { return loader.m_pGrass; }
};

// Holds nothing but a reference to the scene, so it is cheap to create and copy, and must not be
// used after the scene is gone. Most accessors hand back the live member: a test sees later
// changes through it, and a write goes straight into the scene without running any of the
// controller's own operations. Content that belongs to a theme is reached in two steps, with Theme
// finding the theme in the scene's list and SceneThemeTestAccess opening it.
class CEarthTestAccess {
public:
    // Takes a const scene so that checks holding only a const reference can look inside too. The
    // scene object itself must not be defined const if a test writes through the accessors, for
    // that would be undefined behaviour.
    explicit CEarthTestAccess(const CEarth& earth) : m_Earth(const_cast<CEarth&>(earth)) {}

    // The accessors are const yet give writable members, because constness of this object does not
    // reach through its reference to the scene. With auto& the result takes the member's own type,
    // so a change of that type needs no change here, though it may in the tests.
    auto& SceneChanging() const { return m_Earth.m_bSceneChanging; }
    // The three queues live in the scene's camera input; an entry a test puts in or takes out
    // bypasses the handling of input events.
    auto& ZoomQueue() const { return m_Earth.m_CameraInput.m_ZoomQueue; }
    auto& PanQueue() const { return m_Earth.m_CameraInput.m_PanQueue; }
    auto& RotationQueue() const { return m_Earth.m_CameraInput.m_RotationQueue; }
    auto& Marker() const { return m_Earth.m_pMarker; }
    auto& Picker() const { return m_Earth.m_pPicker; }
    auto& InfoPopup() const { return m_Earth.m_pInfoPopup; }
    auto& EarthPickObjects() const { return m_Earth.m_EarthPickObjects; }
    // Pick objects of a theme are kept by the theme, not the scene, unlike EarthPickObjects. The
    // theme is looked up on each call whether or not it is current, and a scene without it makes
    // the call throw std::logic_error.
    auto& OrbislePickObjects() const { return SceneThemeTestAccess::PickObjects(Theme<OrbisleTheme>()); }
    auto& TovrinPickObjects() const { return SceneThemeTestAccess::PickObjects(Theme<TovrinTheme>()); }
    // These are the pick objects of HarrowinTheme, the same theme that holds the tree managers
    // below.
    auto& TreePickObjects() const { return SceneThemeTestAccess::PickObjects(Theme<HarrowinTheme>()); }
    auto& SelectedObjectID() const { return m_Earth.m_Picking.m_nSelectedObjectID; }
    auto& SelectedAnchor() const { return m_Earth.m_Picking.m_SelectedAnchor; }
    auto& CameraManager() const { return m_Earth.m_pCameraManager; }
    auto& OrbitCamera() const { return m_Earth.m_pOrbitCamera; }
    auto& Compass() const { return m_Earth.m_pCompass; }
    auto& StarrySky() const { return m_Earth.m_pStarrySky; }
    auto& Sun() const { return m_Earth.m_pSun; }
    auto& ThemeFader() const { return m_Earth.m_pThemeFader; }
    auto& FadeIn() const { return m_Earth.m_bFadeIn; }
    // The theme's name; a name assigned makes that theme current without
    // loading it, as if the scene had switched to it.
    class ThemeNameAccess {
    public:
        explicit ThemeNameAccess(CEarth& earth) : m_Earth(earth) {}
        // Name and theme pointer change together, and neither Load nor Unload runs. A name that no
        // theme bears is still stored, but leaves the scene with no current theme: after assigning
        // "Nowhere", ThemeName() == "Nowhere" holds and CurrentTheme() is null.
        ThemeNameAccess& operator=(const std::string& name) {
            UseTheme(m_Earth, name);
            return *this;
        }
        // Unlike UnloadCurrentTheme, this does not unload the theme it drops.
        void clear() { UseTheme(m_Earth, std::string()); }
        // Lets the result be passed wherever a const std::string& is wanted. The reference is to
        // the scene's own string, so it follows later theme switches.
        operator const std::string&() const { return Name(m_Earth); }
        // Needed beside the conversion: the comparison operators of std::string are templates, and
        // template deduction does not consider user-defined conversions. The stream operator below
        // is there for the same reason, and lets a failed check print the name.
        friend bool operator==(const ThemeNameAccess& access, std::string_view name) {
            return static_cast<const std::string&>(access) == name;
        }
        friend std::ostream& operator<<(std::ostream& out, const ThemeNameAccess& access) {
            return out << static_cast<const std::string&>(access);
        }

    private:
        CEarth& m_Earth;
    };
    // Returned by value, but assigning to the temporary still changes the scene, since it carries
    // a reference to it: ThemeName() = "name" works as if on the member.
    ThemeNameAccess ThemeName() const { return ThemeNameAccess(m_Earth); }
    // Null when no theme is current. The pointer does not own; the theme belongs to the scene's
    // list.
    SceneTheme* CurrentTheme() const { return m_Earth.m_pTheme; }
    // A further theme the scene switches to by its name.
    void AddTheme(std::unique_ptr<SceneTheme> theme) const { m_Earth.m_Themes.push_back(std::move(theme)); }
    // The current theme unloads and is forgotten, as the scene's teardown
    // does it.
    void UnloadCurrentTheme() const {
        // Unloads while the pointer is still set, then clears pointer and name together so that
        // they agree. With no current theme only the clearing happens. The theme stays in the
        // scene's list and can be made current again.
        if (m_Earth.m_pTheme) m_Earth.m_pTheme->Unload();
        m_Earth.m_pTheme = nullptr;
        m_Earth.m_strThemeName.clear();
    }
    // A further part of the scene, told of theme switches like the others.
    void AddPart(std::unique_ptr<ScenePart> part) const { m_Earth.m_SceneParts.push_back(std::move(part)); }
    // The scene no longer knows the theme (not the current one).
    void RemoveTheme(const std::string& name) const {
        // Erasing destroys the theme, without calling Unload on it first. The current theme is
        // spared because m_pTheme points into this list and would dangle. Every other theme of
        // that name goes, and an unknown name changes nothing.
        std::erase_if(m_Earth.m_Themes, [&](const auto& theme) {
            return theme->Name() == name && theme.get() != m_Earth.m_pTheme;
        });
    }
    auto& ZoomScale() const { return m_Earth.m_fZoomScale; }
    auto& MaterialMode() const { return m_Earth.m_nMaterialMode; }
    auto& InteractiveMode() const { return m_Earth.m_bInteractiveMode; }
    auto& PlaceNames() const { return m_Earth.m_bPlaceNames; }
    auto& Clouds() const { return m_Earth.m_pClouds; }
    auto& SunScale() const { return m_Earth.m_fSunScale; }
    auto& RussianLanguage() const { return m_Earth.m_bRussianLanguage; }
    auto& InteractiveSwitchRequest() const { return m_Earth.m_bInteractiveSwitchRequest; }
    auto& SceneClock() const { return m_Earth.m_SceneClock; }
    auto& EarthNodeNames() const { return m_Earth.m_EarthNodeNames; }
    auto& EarthLoaded() const { return m_Earth.m_bEarthLoaded; }
    auto& ObjectGroups() const { return m_Earth.m_ObjectGroups; }
    auto& CaptionsDirty() const { return m_Earth.m_bCaptionsDirty; }
    auto& MarkerEnabled() const { return m_Earth.m_bMarkerEnabled; }
    // The atmosphere nodes are members of the scene's m_Atmosphere, while the effects
    // ScatteringEffect and LightingEffect are held by the scene directly.
    auto& SimpleAtmosphereNode() const { return m_Earth.m_Atmosphere.m_pSimpleAtmosphereNode; }
    auto& ScatteringAtmosphereNode() const { return m_Earth.m_Atmosphere.m_pScatteringAtmosphereNode; }
    auto& BillBoards() const { return m_Earth.m_BillBoards; }
    auto& PoleMarkerNames() const { return m_Earth.m_PoleMarkerNames; }
    auto& NorthRequest() const { return m_Earth.m_bNorthRequest; }
    auto& ScaleReturnState() const { return m_Earth.m_nScaleReturnState; }
    auto& ScaleReturnRate() const { return m_Earth.m_fScaleReturnRate; }
    auto& LookAtTarget() const { return m_Earth.m_LookAtTarget; }
    auto& EarthSphere() const { return m_Earth.earthSphere; }
    auto& PendingLookAt() const { return m_Earth.m_bPendingLookAt; }
    auto& Weather() const { return m_Earth.m_pWeather; }
    // A flag apart from the object that Weather gives; writing it here does not touch that object.
    auto& WeatherVisible() const { return m_Earth.m_bWeatherVisible; }
    auto& ScreenFader() const { return m_Earth.m_pScreenFader; }
    // Not the same flag as EarthLoaded, so a test that sets up a state by hand may have to set
    // both.
    auto& SceneBuilt() const { return m_Earth.m_bSceneBuilt; }
    auto& LastPickX() const { return m_Earth.m_Picking.m_fLastPickX; }
    auto& LastPickY() const { return m_Earth.m_Picking.m_fLastPickY; }
    auto& FontScale() const { return m_Earth.m_TextSettings.m_fFontScale; }
    // The key flags from here to KeyEscape are plain state. Setting one stands for a held key
    // without any key event, and it stays set until the test or the scene's own code clears it.
    auto& KeyUp() const { return m_Earth.m_CameraInput.m_bKeyUp; }
    auto& KeyDown() const { return m_Earth.m_CameraInput.m_bKeyDown; }
    auto& KeyLeft() const { return m_Earth.m_CameraInput.m_bKeyLeft; }
    auto& KeyRight() const { return m_Earth.m_CameraInput.m_bKeyRight; }
    auto& KeyZoomIn() const { return m_Earth.m_CameraInput.m_bKeyZoomIn; }
    auto& KeyZoomOut() const { return m_Earth.m_CameraInput.m_bKeyZoomOut; }
    auto& KeyShift() const { return m_Earth.m_CameraInput.m_bKeyShift; }
    auto& KeyControl() const { return m_Earth.m_CameraInput.m_bKeyControl; }
    auto& KeyEscape() const { return m_Earth.m_CameraInput.m_bKeyEscape; }
    auto& KeyboardMoveSpeed() const { return m_Earth.m_fKeyboardMoveSpeed; }
    auto& KeyboardScaleSpeed() const { return m_Earth.m_fKeyboardScaleSpeed; }
    auto& KeyboardRotationSpeed() const { return m_Earth.m_fKeyboardRotationSpeed; }
    auto& PanFactors() const { return m_Earth.m_PanFactors; }
    auto& TextMipmapBiasMoving() const { return m_Earth.m_TextSettings.m_fTextMipmapBiasMoving; }
    auto& AutoViewSpeed() const { return m_Earth.m_fAutoViewSpeed; }
    auto& TrackpadScrollSpeeds() const { return m_Earth.m_TrackpadScrollSpeeds; }
    // A second set of speeds, separate from TrackpadScrollSpeeds; writing one leaves the other as
    // it was.
    auto& TrackpadScrollSpeedsLumbrae() const { return m_Earth.m_TrackpadScrollSpeedsLumbrae; }
    auto& EarthGrid() const { return m_Earth.m_pEarthGrid; }
    auto& StarrySkyGrid() const { return m_Earth.m_pStarrySkyGrid; }
    auto& AnimatedWater() const { return m_Earth.m_bAnimatedWater; }
    auto& Water() const { return m_Earth.m_pWater; }
    auto& GlobeDepth() const { return m_Earth.m_pGlobeDepth; }
    auto& SurfaceCulling() const { return m_Earth.m_pSurfaceCulling; }
    auto& Currents() const { return m_Earth.m_pCurrents; }
    // A copy of the area, unlike the references around it, so it does not follow later changes.
    // The keep-out object must exist, for the pointer is dereferenced unchecked.
    Ogre::Vector4 CaptionKeepOut() const { return m_Earth.m_pCaptionKeepOut->m_Area; }
    auto& SplineObjectGroups() const { return m_Earth.m_SplineObjectGroups; }
    auto& CurrentsPickObjects() const { return m_Earth.m_CurrentsPickObjects; }
    // Lends the manager without its ownership, and gives null while the theme holds none. A test
    // must fetch it again after the theme has loaded or unloaded, since the old pointer may no
    // longer be valid. The other LOD accessors work alike.
    EarthEntitiesManager* TreesLeavesLOD() const {
        return SceneThemeTestAccess::TreesLeavesLOD(Theme<HarrowinTheme>()).get();
    }
    EarthEntitiesManager* TreesBranchesLOD() const {
        return SceneThemeTestAccess::TreesBranchesLOD(Theme<HarrowinTheme>()).get();
    }
    EarthEntitiesManager* TreesTrunksLOD() const {
        return SceneThemeTestAccess::TreesTrunksLOD(Theme<HarrowinTheme>()).get();
    }
    EarthEntitiesManager* BuildingsLOD() const {
        return SceneThemeTestAccess::BuildingsLOD(Theme<QuessaTheme>()).get();
    }
    EarthEntitiesManager* AnimalsLOD() const { return SceneThemeTestAccess::AnimalsLOD(Theme<TovrinTheme>()).get(); }
    auto& TovrinMapEntityNames() const { return SceneThemeTestAccess::MapEntityNames(Theme<TovrinTheme>()); }
    auto& Planes() const { return m_Earth.m_pPlanes; }
    // Reaches through the loader, which must exist; the grass pointer it returns may itself be
    // null.
    auto& Grass() const { return CGrassLoaderTestAccess::Grass(*m_Earth.m_pGrassLoader); }
    CGrassLoader& GrassLoader() const { return *m_Earth.m_pGrassLoader; }
    auto& ShipControl() const { return m_Earth.m_pShipControl; }
    // From here to RouteColourLinks, apart from nothing else of the scene, the content is that of
    // QuessaTheme and is found by type, so it can be read even while another theme is current.
    auto& QuessaPickObjects() const { return SceneThemeTestAccess::PickObjects(Theme<QuessaTheme>()); }
    auto& FogNodes() const { return SceneThemeTestAccess::FogNodes(Theme<QuessaTheme>()); }
    auto& RotatingNodes() const { return SceneThemeTestAccess::RotatingNodes(Theme<QuessaTheme>()); }
    auto& AnimationPlayers() const { return SceneThemeTestAccess::AnimationPlayers(Theme<QuessaTheme>()); }
    auto& RotationSpeedLinks() const { return SceneThemeTestAccess::RotationSpeedLinks(Theme<QuessaTheme>()); }
    auto& NoiseLinks() const { return SceneThemeTestAccess::NoiseLinks(Theme<QuessaTheme>()); }
    auto& RouteColourLinks() const { return SceneThemeTestAccess::RouteColourLinks(Theme<QuessaTheme>()); }
    auto& FullSizeTextures() const { return m_Earth.m_bFullSizeTextures; }
    auto& ScatteringCapable() const { return m_Earth.m_bScatteringCapable; }
    auto& HeightReduction() const { return m_Earth.m_Atmosphere.m_bHeightReduction; }
    // Kept in m_Atmosphere and distinct from AtmosphereHeightFactor below, which is a member of
    // the scene itself.
    auto& HeightReductionFactor() const { return m_Earth.m_Atmosphere.m_fHeightReductionFactor; }
    auto& AtmosphereHeightFactor() const { return m_Earth.m_fAtmosphereHeightFactor; }
    auto& StarrySkyCamera() const { return m_Earth.m_pStarrySkyCamera; }
    auto& CloudsGenerated() const { return m_Earth.m_bCloudsGenerated; }
    auto& ScatteringEffect() const { return m_Earth.m_pScatteringEffect; }
    auto& LightingEffect() const { return m_Earth.m_pLightingEffect; }
    auto& CaptionShadeColour() const { return m_Earth.m_Atmosphere.m_CaptionShadeColour; }
    auto& SimpleAtmosphereAlpha() const { return m_Earth.m_fSimpleAtmosphereAlpha; }
    // The on/off flag m_bPlanes, where Planes gives the pointer m_pPlanes; switching the flag here
    // neither creates nor removes the object.
    auto& PlanesOn() const { return m_Earth.m_bPlanes; }
    auto& ShipsVisible() const { return m_Earth.m_bShipsVisible; }
    auto& OverriddenTuningNames() const { return m_Earth.m_OverriddenTuningNames; }
    auto& IntelAdapter() const { return m_Earth.m_bIntelAdapter; }
    auto& MouseRotationSpeed() const { return m_Earth.m_fMouseRotationSpeed; }
    auto& MouseLockedRotationSpeed() const { return m_Earth.m_fMouseLockedRotationSpeed; }
    // A string of its own beside the current theme's name. Assigning to ThemeName leaves it
    // untouched, so a test that needs no switch pending must see to it separately.
    auto& PendingTheme() const { return m_Earth.m_strPendingTheme; }
    auto& FogSettings() const { return m_Earth.m_Fog.fogSettings; }
    auto& LumbraeMarkFactor() const { return m_Earth.m_fLumbraeMarkFactor; }
    auto& EarthMap() const { return m_Earth.m_pEarthMap; }
    auto& MaterialManager() const { return m_Earth.m_pMaterialManager; }
    auto& PickableTypes() const { return m_Earth.m_PickableTypes; }

    // The built-in theme of that kind, which every scene has.
    template <typename T>
    T& Theme() const {
        // Takes the first theme in list order whose type is T or derives from it. A TestTheme
        // derives directly from SceneTheme, so adding one does not affect the search for a
        // built-in theme. The reference holds until the theme is removed from the list.
        for (const auto& theme : m_Earth.m_Themes)
            if (auto* found = dynamic_cast<T*>(theme.get())) return *found;
        // Throwing instead of returning null lets the accessors above hand out references without
        // a check of their own, and makes a missing theme fail the test with a message.
        throw std::logic_error("the scene has no such theme");
    }

private:
    // Static and given the scene, because ThemeNameAccess holds only the scene and not the access
    // object around it.
    static void UseTheme(CEarth& earth, const std::string& name) {
        earth.m_strThemeName = name;
        // Cleared before the search so that an unknown name leaves no current theme rather than
        // the former one under a new name.
        earth.m_pTheme = nullptr;
        for (const auto& theme : earth.m_Themes)
            if (theme->Name() == name) {
                // The first theme of that name wins. AddTheme appends, so a theme added under a
                // name already in the list is not the one found here.
                earth.m_pTheme = theme.get();
                break;
            }
    }
    static const std::string& Name(const CEarth& earth) { return earth.m_strThemeName; }

    // Not owned, and not const, so that the accessors can give writable members.
    CEarth& m_Earth;
};

// Short form for use within a check, as in Inside(earth).ZoomScale(). The temporary is gone at the
// end of the statement, but a reference taken from it stays valid because it refers to the scene's
// own member.
inline CEarthTestAccess Inside(const CEarth& earth) { return CEarthTestAccess(earth); }
