// Full-size or reduced textures while the scene runs: only the textures whose
// size the switch changes are loaded again, and the materials are pointed at
// their new loads.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Project/earth/EarthMap.h"
#include "Project/sky/StarrySky.h"
#include "desktop/Text.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Fonts, outlines, arrows and the main render target keep their size.
const char* const kKeptTextures = ".*(Font|Outline|Arrow|MainRenderTarget).*";
// The switch's log lines name it, whichever step writes them.
const char* const kFunction = "void CEarth::SetTexturesQuality(bool)";
// Textures from this width up are halved in the low quality.
constexpr std::uint32_t kShrinkThreshold = 2048;

// The texture units of technique 0 of every material that show the texture.
std::vector<Ogre::TextureUnitState*> UnitsShowing(const Ogre::TexturePtr& texture) {
    std::vector<Ogre::TextureUnitState*> units;
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
        const auto material = Ogre::static_pointer_cast<Ogre::Material>(materials.getNext());
        if (!material || material->getNumTechniques() == 0) continue;
        Ogre::Technique* technique = material->getTechnique(0);
        for (unsigned short p = 0; p < technique->getNumPasses(); ++p) {
            Ogre::Pass* pass = technique->getPass(p);
            for (unsigned short u = 0; u < pass->getNumTextureUnitStates(); ++u) {
                Ogre::TextureUnitState* unit = pass->getTextureUnitState(u);
                if (unit->getNumFrames() > 0 && unit->_getTexturePtr() == texture) units.push_back(unit);
            }
        }
    }
    return units;
}

}  // namespace

void CEarth::SetTexturesQuality(bool high) {
    if (high == m_bFullSizeTextures) return;
    m_bFullSizeTextures = high;
    if (m_pEarthMap) m_pEarthMap->m_bHighQualityTextures = high;

    ReloadTextures(high, m_pStarrySky ? m_pStarrySky->GetImageTextureNames() : std::set<std::string>());
}

void CEarth::ReloadTextures(bool high, const std::set<std::string>& skyImages) {
    const std::uint32_t sizeLimit = high ? 1024 : 2048;
    const std::regex kept(kKeptTextures);

    auto& textures = Ogre::TextureManager::getSingleton();
    std::vector<Ogre::TexturePtr> reload;
    auto all = textures.getResourceIterator();
    while (all.hasMoreElements()) {
        const auto texture = Ogre::static_pointer_cast<Ogre::Texture>(all.getNext());
        if (!texture) continue;
        const std::string& name = texture->getName();
        if (skyImages.count(name) ||
            (texture->getWidth() >= sizeLimit && !std::regex_match(name, kept)))
            reload.push_back(texture);
    }

    CSceneLoader loader;
    for (const Ogre::TexturePtr& texture : reload) {
        const std::string name = texture->getName();
        const std::vector<Ogre::TextureUnitState*> units = UnitsShowing(texture);
        loader.SetResourceGroup(texture->getGroup());
        // Without a file to load it from, the texture stays as it is: taking
        // it away first would leave its materials with nothing to show.
        std::string file;
        if (!loader.ResolveTextureFile(name, file)) {
            LogMessage(FormatString("%s: Cannot reload %s, texture not found.", kFunction, name.c_str()));
            continue;
        }
        // Out of the manager, so that the name can be loaded afresh; the old
        // load lives on for as long as a unit still shows it (a unit of
        // another technique, or every unit when the new load fails).
        textures.remove(texture);
        loader.m_ShrinkLargeTextures = !high;
        loader.m_ShrinkThreshold = skyImages.count(name) ? 0 : kShrinkThreshold;
        std::string resolved = name;
        if (!loader.FindTexture(resolved, resolved)) {
            LogMessage(FormatString("%s: Cannot reload %s, texture not found.", kFunction, name.c_str()));
            continue;
        }
        const Ogre::TexturePtr reloaded = textures.getByName(resolved, Ogre::RGN_AUTODETECT);
        if (!reloaded) continue;
        for (Ogre::TextureUnitState* unit : units) unit->setTexture(reloaded);
    }
}
