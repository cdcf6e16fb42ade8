// The cloud layer's switch.
#include "Project/earth/Earth.h"

#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/GeneratedClouds.h"

// Both choices are stored before the early return, so hiding the layer still records which kind
// was asked for. With visible set, a layer of the right kind is kept and one of the other kind is
// replaced. The material, fog, zoom and occluder steps then run for a kept layer too, so a
// repeated call brings it up to date.
void CEarth::SetClouds(bool visible, bool generated) {
    m_LayerSettings.clouds = visible;
    m_LayerSettings.cloudsGenerated = generated;
    m_bCloudsGenerated = generated;
    const auto remove = [this] {
        m_Fog.RemoveFogSettings("Default.Clouds");
        m_Fog.RemoveFogSettings("Scattering.Clouds");
        m_pClouds.reset();
    };
    if (!visible) {
        remove();
        return;
    }
    // A layer of the asked kind stays; one of the other kind goes first.
    const bool present = generated ? dynamic_cast<CGeneratedClouds*>(m_pClouds.get()) != nullptr
                                   : dynamic_cast<CSimpleClouds*>(m_pClouds.get()) != nullptr;
    // A null pointer fails either cast, so a missing layer counts as not present and is built
    // without a removal first.
    if (!present) {
        if (m_pClouds) remove();
        if (generated) {
            m_pClouds = std::make_unique<CGeneratedClouds>(m_pSceneMgr, m_pLightingEffect.get());
        } else {
            auto clouds = std::make_unique<CSimpleClouds>(m_pSceneMgr, m_pLightingEffect.get());
            // Set through the concrete type, before the move into m_pClouds and before Init runs.
            clouds->m_bShrinkTextures = !m_bFullSizeTextures;
            m_pClouds = std::move(clouds);
        }
        m_pClouds->Init(&m_TuningControl);
    }
    m_pClouds->SetLitMaterial(m_nMaterialMode != 1);
    // The callback looks m_pClouds up when it is called, so it holds no pointer to a layer that
    // may since have been replaced.
    const auto fog = [this](const EarthFogSettings& settings) {
        if (m_pClouds) m_pClouds->SetFogParameters(settings.start, settings.end, settings.colour);
    };
    m_Fog.AddFogSettings("Default.Clouds", fog, m_nMaterialMode == 1);
    m_Fog.AddFogSettings("Scattering.Clouds", fog, m_nMaterialMode != 1);
    m_pClouds->SetZoom(m_fZoomScale.load());
    UpdateCloudsOccluder();
}

// A radius of 0 is passed while the globe is not loaded.
void CEarth::UpdateCloudsOccluder() {
    if (m_pClouds) m_pClouds->SetGlobeOccluder(m_bEarthLoaded ? GlobeOccluderRadius() : 0.0f);
}
