// Full-size or reduced textures while the scene runs: only the textures whose
// size the switch changes are loaded again (TextSettings::ReloadTextures), and
// the materials are pointed at their new loads.
#include "Project/earth/Earth.h"

#include "Project/earth/EarthMap.h"
#include "Project/sky/StarrySky.h"

#include <set>
#include <string>

void CEarth::SetTexturesQuality(bool high) {
    if (high == m_bFullSizeTextures) return;
    m_bFullSizeTextures = high;
    if (m_pEarthMap) m_pEarthMap->m_bHighQualityTextures = high;

    m_TextSettings.ReloadTextures(high, m_pStarrySky ? m_pStarrySky->GetImageTextureNames() : std::set<std::string>());
}
