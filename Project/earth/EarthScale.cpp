// The zoom scale and everything whose look follows it.
#include "Project/earth/Earth.h"

#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"

#include <OgreCamera.h>

#include <algorithm>
#include <cmath>

namespace {

// Between the middle value at 0 and the outer values at -1 and 1.
float ByZoom(float scale, float min, float mid, float max) {
    return scale > 0.0f ? (1.0f - scale) * mid + scale * max : (1.0f - std::fabs(scale)) * mid + std::fabs(scale) * min;
}

}  // namespace

void CEarth::UpdateScaleDependentAlpha(float scale) {
    if (!m_pOrbitCamera || std::isnan(scale)) return;

    // The click worker reads the scale while we run.
    m_fZoomScale.exchange(scale);
    m_bSceneChanging = true;
    m_bCaptionsDirty = true;

    const float* speeds = ThemeUsesSkyCamera() ? m_TrackpadScrollSpeedsLumbrae : m_TrackpadScrollSpeeds;
    m_PanFactors[kPanFactor] = ByZoom(scale, speeds[0], speeds[1], speeds[2]);

    // Only the orbit camera zooms; the other cameras look at the globe from
    // a fixed stop.
    const EarthCameraType type = m_pCameraManager ? m_pCameraManager->GetCurrentType() : EarthCameraType::None;
    const auto typeValue = static_cast<unsigned int>(type);
    const bool reserved = typeValue >= 1 && typeValue <= 3;
    const float effective = type == EarthCameraType::Orbital ? scale : reserved ? -1.0f : 0.0f;

    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    if (camera) camera->SetScale(scale);
    if (reserved && m_pMainCamera) {
        m_pMainCamera->setNearClipDistance(500.0f);
        m_pMainCamera->setFarClipDistance(50000.0f);
    }
    // What can be picked depends on the zoom.
    UpdateVisibleObjectTypes();

    const float viewScale = ByZoom(effective, m_pOrbitCamera->GetScaleMin(), m_pOrbitCamera->GetScaleMid(),
                                   m_pOrbitCamera->GetScaleMax());
    const float zoomFactor = camera ? camera->GetZoomFactor() : 1.0f;

    const SceneZoom zoom{scale, effective, viewScale, zoomFactor};
    for (ScenePart* part : m_ZoomParts) part->SetZoom(zoom);
}
