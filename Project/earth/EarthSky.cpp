// The sky round the globe: the star sphere, the sky boxes and the solar
// system, made once with the scene and turned every frame for the observer
// standing under the camera.
#include "Project/earth/Earth.h"

#include "Engine/GlobeGeometry.h"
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
        sky->GetSolarSystem().Init(m_pSceneMgr, &m_TuningControl);
    } catch (const std::exception& error) {
        // Content without the sky boxes or the star catalogue: the globe
        // turns against black.
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
        return;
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
    if (m_pMainCamera) {
        Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
        Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
        float longitude = 0.0f;
        float latitude = 0.0f;
        const Ogre::Vector3 position = m_pMainCamera->getDerivedPosition();
        ComputeFrameAngles(position, axis, reference, longitude, latitude);
        // Straight over a pole the angles have no frame: the latitude is
        // still the pole's.
        if (position.x == 0.0f && position.y == 0.0f && position.z != 0.0f)
            latitude = std::copysign(Ogre::Math::HALF_PI, position.z);
        if (longitude < 0.0f) longitude += Ogre::Math::TWO_PI;
        m_pStarrySky->SetObserver(static_cast<double>(latitude) * 180.0 / M_PI,
                                  static_cast<double>(longitude) * 180.0 / M_PI);
    }
    m_pStarrySky->Update(ThemeUsesSkyCamera(), m_pSun.get(), timeStep, m_fZoomScale.load());
    if (m_pStarrySkyGrid) {
        for (CStarrySkyGridPart* part : m_pStarrySkyGrid->m_Parts) part->UpdateFade();
        if (m_pStarrySkyGrid->m_pText) m_pStarrySkyGrid->m_pText->UpdateShaderParameters();
        if (m_pStarrySkyGrid->m_pHorizon) m_pStarrySkyGrid->m_pHorizon->Update(m_pMainCamera);
    }
}

void CEarth::DeleteStarrySkyGrid() {
    if (!m_pStarrySkyGrid) return;
    for (CStarrySkyGridPart* part : m_pStarrySkyGrid->m_Parts) part->RemovePickObjects(m_pPicker.get());
    DeleteRegistered(m_pStarrySkyGrid);
}
