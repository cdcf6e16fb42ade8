// The sky round the globe: the star sphere, the sky boxes and the solar
// system, made once with the scene and turned every frame for the observer
// standing under the camera.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Project/atmosphere/Sun.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMath.h>

#include <cmath>
#include <exception>
#include <memory>

void CEarth::CreateStarrySky() {
    auto sky = std::make_unique<CStarrySky>(&m_TuningControl, Option("Language"));
    try {
        sky->InitStars(m_pSceneMgr);
    } catch (const std::exception& error) {
        // Content without the star catalogue: the globe turns against black.
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
        return;
    }
    // The bodies the space scenes lack are left out; a body that cannot be
    // set up leaves the stars and the rest of the sky as they are.
    try {
        sky->GetSolarSystem().Init(m_pSceneMgr, &m_TuningControl);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
    }
    for (CPlanet* planet : sky->GetSolarSystem().GetPlanets())
        if (planet->m_pEntity) planet->m_pEntity->setVisible(false);
    m_pStarrySky = std::move(sky);

    GetParameter("StarrySky.Test.Enabled", 0.0f);
    GetParameter("StarrySky.SimpleAtmosphereAlpha", 0.7f);
    AddParameterLink("StarrySky.SimpleAtmosphereAlpha", [this](float alpha) { m_fSimpleAtmosphereAlpha = alpha; });
}

void CEarth::UpdateStarrySky(float timeStep) {
    if (!m_pStarrySky) return;
    // The sky's and the celestial grid's step of a frame, taken out of turn.
    SceneFrame frame;
    frame.dt = timeStep;
    frame.camera = m_pMainCamera;
    frame.sun = m_pSun.get();
    frame.skyView = ThemeUsesSkyCamera();
    frame.zoomScale = m_fZoomScale.load();
    m_pStarrySky->UpdateFrame(frame);
    if (m_pStarrySkyGrid) m_pStarrySkyGrid->UpdateFrame(frame);
}

void CEarth::DeleteStarrySkyGrid() {
    if (!m_pStarrySkyGrid) return;
    for (CStarrySkyGridPart* part : m_pStarrySkyGrid->m_Parts) part->RemovePickObjects(m_pPicker.get());
    DeleteRegistered(m_pStarrySkyGrid);
}
