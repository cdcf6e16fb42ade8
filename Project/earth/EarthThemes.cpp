// Themes: switching the globe's content, the theme tuning overlay, the plain
// Calvane theme, the two Crimea variants and the night-light Earth.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/camera/Compass.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/earth/Fader.h"
#include "desktop/Text.h"

#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

const char* const kCrimeaGrey = "Continent_Crimea grey";
const char* const kCrimea = "Continent_Crimea";

}  // namespace

void CEarth::RegisterThemes() {
    m_Themes.push_back(std::make_unique<OrbisleTheme>());
    m_Themes.push_back(std::make_unique<CalvaneTheme>());
    m_Themes.push_back(std::make_unique<LumbraeTheme>());
    m_Themes.push_back(std::make_unique<TovrinTheme>());
    m_Themes.push_back(std::make_unique<QuessaTheme>());
    m_Themes.push_back(std::make_unique<HarrowinTheme>());
}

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

void CEarth::SetTheme(const std::string& theme, EarthMapType mapType) {
    if (theme == m_strThemeName) return;

    FrameClock* clock = GetFrameClock();
    const float switchStart = clock ? clock->GetTime() : 0.0f;

    UnloadCurrentTheme();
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
        m_pEarthMap->m_strThemeLetter = CEarthMap::GetThemeLetter(theme);
        m_pEarthMap->SetMap(mapType, false);
    }

    if (m_pTheme) m_pTheme->Load(*this);
    if (ThemeShowsGlobe()) FollowLayerSettings();

    m_TextSettings.ApplyMipmapBiasSettings();
    ShowCrimeaVariant();
    if (ThemeShowsGlobe()) {
        SettleObjectGroups(m_pMainCamera);
        m_bCaptionsDirty = true;
    }
    ShowThemeStartView();
    LogMessage(theme);

    // The time spent switching is not animated: the next frame measures from
    // now and the animation time goes on where it was.
    if (clock) {
        clock->SetFrameDelta(0.0f);
        clock->SetLastTimerReading(clock->ReadTimer());
        clock->SetTime(switchStart);
    }
}

void CEarth::FollowLayerSettings() {
    // Only what differs changes: the names first, as the currents' captions
    // go with them; the grid fades in or out.
    const LayerSettings asked = m_LayerSettings;
    if (m_bPlaceNames != asked.placeNames) SetGeoNames(asked.placeNames);
    if (AreCurrentsShown() != asked.currents) SetCurrents(asked.currents);
    if (AreCloudsShown() != asked.clouds) SetClouds(asked.clouds, asked.cloudsGenerated);
    if (m_bWeatherVisible != asked.weather) SetWeatherVisible(asked.weather);
    if (m_pEarthGrid && IsEarthGridShown() != asked.grid) SetEarthGrid(asked.grid, true);
}

Ogre::Vector3 CEarth::ThemeStartPlace() const {
    // Of the places where the content stands, the one where the Sun stands
    // highest: content on the night side would not be made out.
    std::vector<Ogre::Vector3> places;
    if (m_pTheme) m_pTheme->AddStartPlaces(*this, places);
    const Ogre::Vector3 sun = m_pSun ? m_pSun->GetDirection() : Ogre::Vector3::UNIT_Y;
    Ogre::Vector3 best = Ogre::Vector3::ZERO;
    float highest = -2.0f;
    for (const Ogre::Vector3& place : places) {
        if (place.isZeroLength()) continue;
        const float height = place.normalisedCopy().dotProduct(sun);
        if (height > highest) {
            highest = height;
            best = place;
        }
    }
    return best;
}

void CEarth::ShowThemeStartView() {
    const Ogre::Vector3 place = ThemeStartPlace();
    if (place.isZeroLength() || !m_pCameraManager) return;
    if (auto* tour = dynamic_cast<CEarthAutoviewCamera*>(m_pCameraManager->GetCurrentCamera())) tour->StartOver(place);
}

void CEarth::RequestTheme(const std::string& theme, EarthMapType mapType) {
    m_strPendingTheme = theme;
    m_PendingMapType = mapType;
    if (m_pThemeFader) m_pThemeFader->Start();
}

void CEarth::OnThemeFaderFinished() { SetTheme(m_strPendingTheme, m_PendingMapType); }

void CEarth::LoadTuningValues() {
    if (m_OverriddenTuningNames.empty()) return;
    // A missing base file leaves the values as they are; the names are still
    // put back in step with their links below.
    try {
        m_TuningControl.LoadFromFile(Option("values.txt"));
    } catch (const Ogre::Exception& error) {
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.getDescription().c_str()));
    }
    for (const std::string& name : m_OverriddenTuningNames) {
        TuningControl::CLeaf& leaf = m_TuningControl.GetLeaf(name);
        if (leaf.m_Values.empty()) continue;
        const TuningControl::LeafFormat& format = leaf.m_Format;
        float value = leaf.m_Values.front().m_Value;
        if (format.m_HasMin) value = std::max(value, format.m_Min);
        if (format.m_HasMax) value = std::min(value, format.m_Max);
        if (format.m_Type == TuningControl::TYPE_BOOL) value = std::trunc(value) != 0.0f ? 1.0f : 0.0f;
        leaf.m_Values.front().m_Value = value;
        m_TuningControl.NotifyParameter(name);
    }
    m_OverriddenTuningNames.clear();
}

void CEarth::LoadThemeTuning() {
    m_pThemeTuning.reset();
    LoadTuningValues();
    m_pThemeTuning = std::make_unique<TuningControl>();
    m_pThemeTuning->SetChangeHandler(this);
    // A theme without a tuning file keeps the base values.
    m_pThemeTuning->ReloadParameters(m_strThemeName + ".txt", {".*"});
}

void CEarth::OnTuningChanged(TuningControl* tuning, const std::string& name, float& value) {
    if (tuning && tuning == &m_TuningControl) {
        OnBaseTuningChanged(name, value);
        m_TextSettings.OnCaptionTuningChanged(name, value);
    }
    if (!tuning || tuning != m_pThemeTuning.get()) return;
    if (std::find(m_OverriddenTuningNames.begin(), m_OverriddenTuningNames.end(), name) ==
        m_OverriddenTuningNames.end())
        m_OverriddenTuningNames.push_back(name);
    tuning->GetLeaf(name);
    m_TuningControl.SetParameter(name, value);
}

void CEarth::LoadCalvaneTheme() {
    LoadTuningValues();
    if (!m_bEarthLoaded) LoadEarth();
    m_Atmosphere.SetHeightReduction(true);
}

void CEarth::ShowCrimeaVariant() {
    if (m_bRussianLanguage || !m_pSceneMgr) return;
    const bool political = m_pEarthMap && m_pEarthMap->m_MapType == EarthMapType::Political;
    try {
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

void CEarth::DisableNightLights() {
    if (!m_pMaterialManager) return;
    const bool hadNightLights = m_pMaterialManager->m_bNightLights;
    m_pMaterialManager->m_bNightLights = false;
    if (hadNightLights && m_bEarthLoaded) {
        UnloadEarth();
        LoadEarth();
    }
}

bool CEarth::UseFullDetailEarth() {
    // A theme that loads the Earth without night lights consults the flag
    // saved when it was entered; its Earth comes with its content.
    if (m_pTheme)
        if (const std::optional<bool> saved = m_pTheme->SavedNightLights()) return *saved;
    return m_pMaterialManager && m_pMaterialManager->m_bNightLights;
}
