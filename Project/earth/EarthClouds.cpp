// The cloud layer's switch.
#include "Project/earth/Earth.h"

#include "Project/atmosphere/Clouds.h"

void CEarth::SetClouds(bool visible, bool generated) {
    m_bCloudsGenerated = generated;
    if (!visible) {
        RemoveFogSettings("Default.Clouds");
        RemoveFogSettings("Scattering.Clouds");
        m_pClouds.reset();
        return;
    }
    // Only the textured kind is built; a request for the generated kind keeps
    // whatever layer there is.
    if (!generated && !dynamic_cast<CSimpleClouds*>(m_pClouds.get())) {
        if (m_pClouds) SetClouds(false, generated);
        m_pClouds = std::make_unique<CSimpleClouds>(m_pSceneMgr, m_pLightingEffect.get());
        m_pClouds->Init(&m_TuningControl);
    }
    if (!m_pClouds) return;
    m_pClouds->SetLitMaterial(m_nMaterialMode != 1);
    const auto fog = [this](const EarthFogSettings& settings) {
        if (m_pClouds) m_pClouds->SetFogParameters(settings.start, settings.end, settings.colour);
    };
    AddFogSettings("Default.Clouds", fog, m_nMaterialMode == 1);
    AddFogSettings("Scattering.Clouds", fog, m_nMaterialMode != 1);
    m_pClouds->SetZoom(m_fZoomScale.load());
}
