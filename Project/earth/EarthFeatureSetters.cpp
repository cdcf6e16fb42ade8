// Features the user switches from the settings: place names, ocean currents,
// weather marks, the temperature unit and the map type.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/Weather.h"
#include "Project/earth/GrassLoader.h"
#include "desktop/Text.h"

#include <OgreBillboardSet.h>

// The setting is stored before the comparison, so it is kept even when the names already have the
// asked state. On a change the groups' points are switched first, then the groups are settled and
// the pickable types updated.
void CEarth::SetGeoNames(bool on) {
    m_LayerSettings.placeNames = on;
    if (on == m_bPlaceNames) return;
    m_bPlaceNames = on;
    for (CEarthObjectsGroup& group : m_ObjectGroups)
        if (Ogre::BillboardSet* points = group.GetPoints()) points->setVisible(on);
    SettleObjectGroups(m_pMainCamera);
    UpdateVisibleObjectTypes();
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

// The currents exist just while they are switched on: the first call with on builds them and
// registers them for picking, and off takes them down again.
void CEarth::SetCurrents(bool on) {
    m_LayerSettings.currents = on;
    if (on) {
        if (!m_pCurrents) {
            m_pCurrents = std::make_unique<CCurrents>("currents.SSS", &m_TuningControl, GetItalicFont(),
                                                      m_pMaterialManager.get());
            if (m_pPicker) {
                // The returned objects are kept, because switching off must remove exactly these
                // from the picker.
                m_CurrentsPickObjects = m_pPicker->PrepareObjects("HCUR_.+", m_pPicker->m_pSceneManager, true);
                m_pCurrents->RegisterPickObjects(m_pPicker.get());
            }
            m_CaptionCovering.AddLayer(m_pCurrents.get(), CCaptionCovering::kPathRank);
        }
        // Runs for existing currents too, so a repeated call passes on the present place name
        // setting.
        m_pCurrents->SetVisible(true, m_bPlaceNames);
        // The currents are picked from now on, not at the next zoom.
        UpdateVisibleObjectTypes();
        return;
    }
    if (m_pPicker) {
        // The pick objects leave the picker before the currents are destroyed, and the cycle list
        // is emptied so that it keeps none of them.
        for (const auto& object : m_CurrentsPickObjects) m_pPicker->RemoveObject(object);
        m_pPicker->CycleList().clear();
    }
    m_CurrentsPickObjects.clear();
    m_pCurrents.reset();
    UpdateVisibleObjectTypes();
}

void CEarth::SetWeatherVisible(bool on) {
    m_LayerSettings.weather = on;
    if (on == m_bWeatherVisible) return;
    m_bWeatherVisible = on;
    if (!on && m_pWeather) {
        // Emptying the list before UpdateMarks makes that call work with no visible marks.
        m_pWeather->m_VisibleMarks.clear();
        m_pWeather->UpdateMarks();
    }
    for (CEarthObjectsGroup& group : m_ObjectGroups) group.m_bWeatherMarks = on;
    if (on && m_pWeather) {
        // A fresh start: failures counted earlier do not weigh on the new download. The groups
        // already carry the weather flag when they are updated below, and the marks follow after
        // them.
        m_pWeather->m_nFailures = 0;
        m_pWeather->StartDownload();
        UpdateObjectGroups(m_pMainCamera, false);
        m_pWeather->Update();
    }
    SettleObjectGroups(m_pMainCamera);
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}

// Needs the weather object; without it the call writes a log line and the unit is not stored.
void CEarth::SetUseCelsius(bool celsius) {
    if (!m_pWeather) {
        LogMessage(FormatString("%s: weather not initialized.", __PRETTY_FUNCTION__));
        return;
    }
    m_pWeather->m_bUseCelsius = celsius;
    // The marks are built again so that they take up the new unit.
    m_pWeather->RebuildMarks();
    m_bSceneChanging = true;
}

// The map changes first, then what depends on it: pickable types, grass and object groups. There
// is no check for an unchanged type, so the same type again repeats all steps.
void CEarth::SetMapType(EarthMapType type) {
    if (m_pEarthMap) m_pEarthMap->SetMap(type, false);
    ShowCrimeaVariant();
    UpdateVisibleObjectTypes();
    if (m_pGrassLoader) m_pGrassLoader->UpdateGrassVisibility();
    SettleObjectGroups(m_pMainCamera);
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;
}
