// Themes: switching the globe's content, what the themes may ask of the
// scene, the theme tuning overlay, the two Crimea variants and the
// night-light Earth.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/InfoPopup.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/camera/Compass.h"
#include "Project/earth/GrassLoader.h"
#include "Project/earth/SceneServices.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/earth/Fader.h"
#include "Project/population/Planes.h"
#include "Project/population/ShipControl.h"
#include "Project/sky/StarrySkyGrid.h"
#include "desktop/Text.h"

#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <new>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Scene node names that ShowCrimeaVariant and RemoveUnusedObjects look up, so they have to match
// the nodes of the loaded scene to the letter. The grey one stands on the political map, the other
// on the remaining map types.
const char* const kCrimeaGrey = "Continent_Crimea grey";
const char* const kCrimea = "Continent_Crimea";

}  // namespace

// The scene as the themes and the grass loader see it.
class CEarth::ThemeServices : public SceneServices {
public:
    explicit ThemeServices(CEarth& earth) : m_Earth(earth) {}

    Ogre::SceneManager* SceneManager() override { return m_Earth.m_pSceneMgr; }
    Ogre::Camera* MainCamera() override { return m_Earth.m_pMainCamera; }
    Ogre::SceneNode* CameraNode() override { return m_Earth.CameraNode(); }
    AnimationClock& SceneClock() override { return m_Earth.m_SceneClock; }
    bool FadingIn() override { return m_Earth.m_bFadeIn; }
    void AddNodeModifier(Ogre::SceneNode* node, ObjectModifier* modifier) override {
        m_Earth.AddNodeModifier(node, modifier);
    }
    void RemoveNodeModifier(ObjectModifier* modifier) override { m_Earth.RemoveNodeModifier(modifier); }

    TuningControl& Tuning() override { return m_Earth.m_TuningControl; }
    // Asks the theme's own tuning tree first, then the base tree, and falls back on the default
    // through the latter.
    float ThemeParameter(const std::string& name, float defaultValue) override {
        return m_Earth.GetThemeParameter(name, defaultValue);
    }
    // Takes back what a theme changed in the base tree. OnTuningChanged collected the names; with
    // none collected the base values still stand and the file is not read again.
    void LoadTuningValues() override {
        if (m_Earth.m_OverriddenTuningNames.empty()) return;
        // A missing base file leaves the values as they are; the names are still
        // put back in step with their links below.
        try {
            m_Earth.m_TuningControl.LoadFromFile(m_Earth.Option("values.txt"));
        } catch (const Ogre::Exception& error) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.getDescription().c_str()));
        }
        // The value is edited in place in the leaf, so the limits are applied here by hand: with a
        // range of 0 to 1, a loaded 1.7 becomes 1. A bool is then cut to a whole number, so 0.6
        // counts as off and 1.4 as on. Leaves without values are passed over.
        for (const std::string& name : m_Earth.m_OverriddenTuningNames) {
            TuningControl::CLeaf& leaf = m_Earth.m_TuningControl.GetLeaf(name);
            if (leaf.m_Values.empty()) continue;
            const TuningControl::LeafFormat& format = leaf.m_Format;
            float value = leaf.m_Values.front().m_Value;
            if (format.m_HasMin) value = std::max(value, format.m_Min);
            if (format.m_HasMax) value = std::min(value, format.m_Max);
            if (format.m_Type == TuningControl::TYPE_BOOL) value = std::trunc(value) != 0.0f ? 1.0f : 0.0f;
            leaf.m_Values.front().m_Value = value;
            // Writing straight into the leaf tells nobody, hence the explicit notification once
            // the value is final.
            m_Earth.m_TuningControl.NotifyParameter(name);
        }
        m_Earth.m_OverriddenTuningNames.clear();
    }

    // The order matters. The old theme tree goes first and the base values come back, so that
    // nothing of the former theme shows through. The new tree is stored in its member and given
    // its handler before the file is read, because OnTuningChanged accepts a change only from the
    // tree that m_pThemeTuning points to. The file name comes from m_strThemeName, which SetTheme
    // fills in before it calls Load.
    void LoadThemeTuning() override {
        m_Earth.m_pThemeTuning.reset();
        LoadTuningValues();
        m_Earth.m_pThemeTuning = std::make_unique<TuningControl>();
        m_Earth.m_pThemeTuning->SetChangeHandler(&m_Earth);
        // A theme without a tuning file keeps the base values.
        m_Earth.m_pThemeTuning->ReloadParameters(m_Earth.m_strThemeName + ".txt", {".*"});
    }
    // Drops the theme's tree only. The values it pushed into the base tree stay there, with their
    // names still listed, until LoadTuningValues restores them.
    void DropThemeTuning() override { m_Earth.m_pThemeTuning.reset(); }

    std::unique_ptr<CSceneLoader> MakeSceneLoader(const char* group) override {
        return m_Earth.MakeSceneLoader(group);
    }
    bool FullSizeTextures() override { return m_Earth.m_bFullSizeTextures; }
    bool IntelAdapter() override { return m_Earth.m_bIntelAdapter; }
    int MaterialMode() override { return m_Earth.m_nMaterialMode; }

    bool EarthLoaded() override { return m_Earth.m_bEarthLoaded; }
    void LoadEarth() override { m_Earth.LoadEarth(); }
    void UnloadEarth() override { m_Earth.UnloadEarth(); }
    void SetHeightReduction(bool on) override { m_Earth.m_Atmosphere.SetHeightReduction(on); }
    float GlobeOccluderRadius() override { return m_Earth.GlobeOccluderRadius(); }
    // Switches the layers off without forgetting what was asked for: the settings are saved before
    // the setters run and put back after them. ThemeLayers compares against these settings when a
    // theme with the globe comes in, and turns the wanted layers on again.
    void HideGlobeLayers() override {
        const LayerSettings asked = m_Earth.m_LayerSettings;
        m_Earth.SetGeoNames(false);
        m_Earth.SetClouds(false, m_Earth.m_bCloudsGenerated);
        m_Earth.SetEarthGrid(false, false);
        m_Earth.SetWeatherVisible(false);
        m_Earth.SetCurrents(false);
        m_Earth.m_LayerSettings = asked;
    }
    float ZoomScale() override { return m_Earth.m_fZoomScale.load(); }
    void UpdateScaleDependentAlpha(float scale) override { m_Earth.UpdateScaleDependentAlpha(scale); }

    CObjectPicker* Picker() override { return m_Earth.m_pPicker.get(); }
    PickObjects LoadHelpers(const std::string& name) override { return m_Earth.m_Picking.LoadHelpers(name); }
    // Compares the shared pointers, not the contents, so only entries for this very object go; an
    // object that is not listed changes nothing.
    void ForgetEarthPickObject(const std::shared_ptr<CObjectPicker::CObject>& object) override {
        std::erase(m_Earth.m_EarthPickObjects, object);
    }
    void AddFogSettings(const std::string& name, EarthFogCallback callback, bool active) override {
        m_Earth.m_Fog.AddFogSettings(name, std::move(callback), active);
    }
    void RemoveFogSettings(const std::string& name) override { m_Earth.m_Fog.RemoveFogSettings(name); }
    CEarthMaterialManager* Materials() override { return m_Earth.m_pMaterialManager.get(); }
    CEarthMap* Map() override { return m_Earth.m_pEarthMap.get(); }

    // The name is noted even when there is no node to turn, while the billboard entry needs both
    // the letter's node and the camera's. The entry keeps the orientation the node has at this
    // moment, so the letter should be oriented before it is added.
    void AddPoleLetter(const std::string& name, Ogre::SceneNode* node) override {
        m_Earth.m_PoleMarkerNames.push_back(name);
        Ogre::SceneNode* cameraNode = m_Earth.CameraNode();
        if (node && cameraNode) m_Earth.m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), 1});
    }
    // Goes by the noted names rather than by node pointers, then empties the list so that the next
    // theme starts with its own letters.
    void RemovePoleLetters() override {
        for (const std::string& name : m_Earth.m_PoleMarkerNames) m_Earth.m_BillBoards.RemoveNode(name);
        m_Earth.m_PoleMarkerNames.clear();
    }
    // Hands out a reference without a test, so the grass loader has to exist before a theme asks
    // for it.
    CGrassLoader& Grass() override { return *m_Earth.m_pGrassLoader; }
    // The caller borrows the pointer: CEarth keeps the ownership, and the pointer must not be used
    // after DeletePlanes.
    CPlanes* CreatePlanes() override {
        m_Earth.CreatePlanes();
        return m_Earth.m_pPlanes.get();
    }
    CPlanes* Planes() override { return m_Earth.m_pPlanes.get(); }
    void DeletePlanes() override { m_Earth.DeleteRegistered(m_Earth.m_pPlanes); }
    // Takes over the ownership. Ships set earlier are destroyed by the assignment, and an empty
    // pointer simply removes them.
    void SetShips(std::unique_ptr<CShipControl> ships) override { m_Earth.m_pShipControl = std::move(ships); }
    CShipControl* Ships() override { return m_Earth.m_pShipControl.get(); }

    CEarthCameraManager* CameraManager() override { return m_Earth.m_pCameraManager.get(); }
    void RetargetBillboards() override { m_Earth.m_BillBoards.SetTarget(m_Earth.CameraNode()); }
    CStarrySky* StarrySky() override { return m_Earth.m_pStarrySky.get(); }
    void UpdateStarrySky(float timeStep) override { m_Earth.UpdateStarrySky(timeStep); }
    void SetStarrySkyGrid(std::unique_ptr<CStarrySkyGrid> grid) override {
        m_Earth.m_pStarrySkyGrid = std::move(grid);
    }
    CStarrySkyGrid* StarrySkyGrid() override { return m_Earth.m_pStarrySkyGrid.get(); }
    void DeleteStarrySkyGrid() override { m_Earth.DeleteStarrySkyGrid(); }
    CEarthGrid* EarthGrid() override { return m_Earth.m_pEarthGrid.get(); }
    CCompass* Compass() override { return m_Earth.m_pCompass.get(); }
    CSun* Sun() override { return m_Earth.m_pSun.get(); }
    float InterfaceScale() override { return m_Earth.m_fInterfaceScale; }
    bool InteractiveMode() override { return m_Earth.m_bInteractiveMode; }
    float SimpleAtmosphereAlpha() override { return m_Earth.m_fSimpleAtmosphereAlpha; }
    void SetSimpleAtmosphereBillboardAlpha(float alpha) override {
        m_Earth.m_Atmosphere.SetSimpleAtmosphereBillboardAlpha(alpha);
    }

private:
    // Not owned. CEarth holds this object in m_pSceneServices, and as a nested class it may reach
    // the private members of the scene.
    CEarth& m_Earth;
};

// The layers the settings switch follow a new theme that shows the globe:
// only what differs changes, the names first, as the currents' captions go
// with them; the grid fades in or out.
class CEarth::ThemeLayers : public ScenePart {
public:
    explicit ThemeLayers(CEarth& earth) : m_Earth(earth) {}
    // A null theme, which SetTheme passes for an unknown name, is treated like one that shows the
    // globe. A theme without the globe leaves the layers and the settings alone.
    void OnThemeChanged(const SceneTheme* theme) override {
        if (theme && !theme->ShowsGlobe()) return;
        // A copy, so that each comparison below uses the settings as they stood on entry, whatever
        // the setters do to the member meanwhile.
        const LayerSettings asked = m_Earth.m_LayerSettings;
        if (m_Earth.m_bPlaceNames != asked.placeNames) m_Earth.SetGeoNames(asked.placeNames);
        if (m_Earth.AreCurrentsShown() != asked.currents) m_Earth.SetCurrents(asked.currents);
        if (m_Earth.AreCloudsShown() != asked.clouds) m_Earth.SetClouds(asked.clouds, asked.cloudsGenerated);
        if (m_Earth.m_bWeatherVisible != asked.weather) m_Earth.SetWeatherVisible(asked.weather);
        if (m_Earth.m_pEarthGrid && m_Earth.IsEarthGridShown() != asked.grid) m_Earth.SetEarthGrid(asked.grid, true);
    }

private:
    CEarth& m_Earth;
};

// The services come first, since each theme is handed a reference to them. The order of the themes
// counts too: FindTheme returns the first match, and UpdateLevelsOfDetail walks the list from its
// end.
void CEarth::RegisterThemes() {
    m_pSceneServices = std::make_unique<ThemeServices>(*this);
    SceneServices& scene = *m_pSceneServices;
    m_Themes.push_back(std::make_unique<OrbisleTheme>(scene));
    m_Themes.push_back(std::make_unique<CalvaneTheme>(scene));
    m_Themes.push_back(std::make_unique<LumbraeTheme>(scene));
    m_Themes.push_back(std::make_unique<TovrinTheme>(scene));
    m_Themes.push_back(std::make_unique<QuessaTheme>(scene));
    m_Themes.push_back(std::make_unique<HarrowinTheme>(scene));
    m_SceneParts.push_back(std::make_unique<ThemeLayers>(*this));
}

// Returns null for an unknown name. The theme found stays the property of m_Themes.
const SceneTheme* CEarth::FindTheme(const std::string& name) const {
    for (const auto& theme : m_Themes)
        if (theme->Name() == name) return theme.get();
    return nullptr;
}

const SceneTheme* CEarth::FindTheme(int index) const {
    for (const auto& theme : m_Themes)
        if (theme->Index() == index) return theme.get();
    return nullptr;
}

// Unloads the old theme, loads the new one, then brings the rest of the scene in step. Asking for
// the current theme returns at once, even with another map type. An unknown name leaves m_pTheme
// null but is still kept as the current name, and the scene parts are then told of a null theme.
void CEarth::SetTheme(const std::string& theme, EarthMapType mapType) {
    if (theme == m_strThemeName) return;

    FrameClock* clock = GetFrameClock();
    const float switchStart = clock ? clock->GetTime() : 0.0f;

    // The old theme's content goes, and with it the balloon opened on it:
    // its object is gone, or stands where the next view does not look.
    if (m_pInfoPopup) m_pInfoPopup->Hide();
    // Unload runs while the old name is still set; only then are the pointer and the name cleared,
    // so the clean-up that follows sees no current theme.
    if (m_pTheme) m_pTheme->Unload();
    m_pTheme = nullptr;
    m_strThemeName.clear();
    RemoveObjectPoints();
    m_Picking.ClearClickCycle();
    UpdateScaleDependentAlpha(0.0f);

    m_strThemeName = theme;
    m_pTheme = nullptr;
    for (const auto& known : m_Themes) {
        if (known->Name() != theme) continue;
        m_pTheme = known.get();
        break;
    }
    if (m_pMaterialManager) m_pMaterialManager->RemoveDeletedObjects();
    if (m_pCompass) m_pCompass->SetEnabled(true);
    if (m_pEarthMap) {
        // The letter is stored before SetMap, so that the map change already runs with the new
        // theme's letter.
        m_pEarthMap->m_strThemeLetter = CEarthMap::GetThemeLetter(theme);
        m_pEarthMap->SetMap(mapType, false);
    }

    if (m_pTheme) {
        try {
            // Name, pointer and map are in place by now, as the theme may ask for them through the
            // services. Only a shortage of memory is caught here; the theme then remains current,
            // so its later Unload has to cope with content that is partly there.
            m_pTheme->Load();
        } catch (const std::bad_alloc&) {
            // Short of memory (an address-space limit, say): what loaded stays,
            // the rest of the theme's content is left out, and the program goes on.
            LogMessage(FormatString("Not enough memory to load the theme %s: part of its content is left out.",
                                    theme.c_str()));
        }
    }
    // Every part learns of the new theme.
    for (const auto& part : m_SceneParts) part->OnThemeChanged(m_pTheme);

    m_TextSettings.ApplyMipmapBiasSettings();
    // Has to follow SetMap, because the variant is chosen by the map type then in force.
    ShowCrimeaVariant();
    if (ThemeShowsGlobe()) {
        SettleObjectGroups(m_pMainCamera);
        m_bCaptionsDirty = true;
    }
    // The automatic view starts its tour over the theme's place, so that the
    // theme shows its content as it comes in.
    const Ogre::Vector3 sun = m_pSun ? m_pSun->GetDirection() : Ogre::Vector3::UNIT_Y;
    // A zero vector means that there is no place to start from, and the tour is left as it is. The
    // same goes for a current camera of another kind, for which the cast gives null.
    const Ogre::Vector3 place = m_pTheme ? m_pTheme->StartPlace(sun) : Ogre::Vector3::ZERO;
    if (!place.isZeroLength() && m_pCameraManager)
        if (auto* tour = dynamic_cast<CEarthAutoviewCamera*>(m_pCameraManager->GetCurrentCamera()))
            tour->StartOver(place);
    LogMessage(theme);

    // The time spent switching is not animated: the next frame measures from
    // now and the animation time goes on where it was.
    if (clock) {
        clock->SetFrameDelta(0.0f);
        clock->SetLastTimerReading(clock->ReadTimer());
        clock->SetTime(switchStart);
    }
}

// Only notes the wish and starts the fade; OnThemeFaderFinished does the switch. A second request
// made before that replaces the first, so asking for A and then B loads B alone.
void CEarth::RequestTheme(const std::string& theme, EarthMapType mapType) {
    m_strPendingTheme = theme;
    m_PendingMapType = mapType;
    if (m_pThemeFader) m_pThemeFader->Start();
}

void CEarth::OnThemeFaderFinished() { SetTheme(m_strPendingTheme, m_PendingMapType); }

// Serves two trees, told apart by address. A change in the base tree updates the scene's members
// and captions. A change in the theme's tree is copied into the base tree, and its name is noted
// for LoadTuningValues to undo.
void CEarth::OnTuningChanged(TuningControl* tuning, const std::string& name, float& value) {
    if (tuning && tuning == &m_TuningControl) {
        OnBaseTuningChanged(name, value);
        m_TextSettings.OnCaptionTuningChanged(name, value);
    }
    if (!tuning || tuning != m_pThemeTuning.get()) return;
    // Each name is listed once, however often the theme changes it, so it is restored and notified
    // once.
    if (std::find(m_OverriddenTuningNames.begin(), m_OverriddenTuningNames.end(), name) ==
        m_OverriddenTuningNames.end())
        m_OverriddenTuningNames.push_back(name);
    tuning->GetLeaf(name);
    m_TuningControl.SetParameter(name, value);
}

// With the Russian interface RemoveUnusedObjects destroys the grey node, so there is nothing to
// choose between. Otherwise one variant is shown and the other hidden, including their child
// nodes.
void CEarth::ShowCrimeaVariant() {
    if (m_bRussianLanguage || !m_pSceneMgr) return;
    const bool political = m_pEarthMap && m_pEarthMap->m_MapType == EarthMapType::Political;
    try {
        // getSceneNode throws for a name it does not know; if the grey node is missing, the second
        // line is skipped as well and only the log tells.
        m_pSceneMgr->getSceneNode(kCrimeaGrey)->setVisible(political, true);
        m_pSceneMgr->getSceneNode(kCrimea)->setVisible(!political, true);
    } catch (const Ogre::Exception&) {
        LogMessage("Error: Failed to check c\\objects!");
    }
}

void CEarth::RemoveUnusedObjects(CSceneLoader* loader) {
    // The Crimea belongs to one country or the other by the interface
    // language: the southern district's pick object keeps only the ids that
    // language gives it.
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    // An id of 0 stands for not found, also when there is no database. Without the district or the
    // crisis id no pick object is searched for, and the ids stay untouched.
    const int district = db ? db->GetObjectIDByName("Southern_Federal_District") : 0;
    const int crisis = db ? db->GetObjectIDByName("Crimean Crisis") : 0;
    const int russia = db ? db->GetObjectIDByName("Russia") : 0;
    std::shared_ptr<CObjectPicker::CObject> crimea;
    if (m_pPicker && district != 0 && crisis != 0)
        for (const auto& object : m_pPicker->FindObjectsWithId(district))
            if (object->ids.count(crisis)) crimea = object;

    std::vector<std::string> unused;
    if (m_bRussianLanguage) {
        if (crimea) crimea->ids.erase(crisis);
        unused.push_back(kCrimeaGrey);
    } else {
        if (crimea) {
            crimea->ids.erase(district);
            crimea->ids.erase(russia);
        }
        ShowCrimeaVariant();
    }
    for (const std::string& name : unused) {
        // Asked first because getSceneNode throws on a missing name. Once the node is destroyed,
        // its name also leaves the loader's set and m_EarthNodeNames, so that neither goes on
        // listing a node that no longer exists.
        if (m_pSceneMgr->hasSceneNode(name)) {
            DestroySceneNodeTree(m_pSceneMgr->getSceneNode(name));
            if (loader) loader->m_LoadedNodes.erase(name);
            m_EarthNodeNames.erase(std::remove(m_EarthNodeNames.begin(), m_EarthNodeNames.end(), name),
                                   m_EarthNodeNames.end());
        } else {
            LogMessage(FormatString("%s: Has no %s", "void __thiscall CEarth::RemoveUnusedObjects(class CSceneLoader *)",
                                    name.c_str()));
        }
    }
}

// The flag is cleared before the reload, because UseFullDetailEarth may read it. An Earth that is
// not loaded, or was already without night lights, is not loaded again.
void CEarth::DisableNightLights() {
    if (!m_pMaterialManager) return;
    const bool hadNightLights = m_pMaterialManager->m_bNightLights;
    m_pMaterialManager->m_bNightLights = false;
    if (hadNightLights && m_bEarthLoaded) {
        UnloadEarth();
        LoadEarth();
    }
}

// A saved value wins even when it is false: the test asks whether the optional holds anything, not
// what it holds. With true saved and the flag now off, the answer is true. Without a saved value
// or a material manager the answer is false.
bool CEarth::UseFullDetailEarth() {
    // A theme that loads the Earth without night lights consults the flag
    // saved when it was entered; its Earth comes with its content.
    if (m_pTheme)
        if (const std::optional<bool> saved = m_pTheme->SavedNightLights()) return *saved;
    return m_pMaterialManager && m_pMaterialManager->m_bNightLights;
}
