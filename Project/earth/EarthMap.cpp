/*
 * Swaps the textures of registered objects when the globe's map type changes. For each registered
 * base name, SetMap collects the texture units showing one of its variants through
 * FindTextureUnits, lets LoadVariant pick the replacement and hands it to those units before the
 * old texture goes. The theme letter is only read here, so it must be in place before SetMap runs,
 * while SetMap sets the map letter itself.
 */
#include "Project/earth/EarthMap.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "desktop/Text.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdint>
#include <regex>

namespace {

// Textures above this width are halved when high quality is off.
constexpr std::uint32_t kShrinkThreshold = 2048;

}  // namespace

std::string MapTypeLetter(EarthMapType type) {
    switch (type) {
        case EarthMapType::Geographical: return "G";
        case EarthMapType::Political: return "P";
        case EarthMapType::Vegetation: return "N";
        case EarthMapType::Languages: return "L";
        default: return "";
    }
}

std::string CEarthMap::GetThemeLetter(const std::string& themeName) {
    if (themeName == "Tovrin") return "A";
    if (themeName == "Quessa") return "B";
    if (themeName == "Harrowin") return "T";
    if (themeName == "Orbisle") return "P";
    return "";
}

void CEarthMap::AddEntity(const std::string& baseName) {
    // A duplicate would make SetMap scan the materials and swap the same units twice.
    if (std::find(m_EntityNames.begin(), m_EntityNames.end(), baseName) == m_EntityNames.end())
        m_EntityNames.push_back(baseName);
}

void CEarthMap::RemoveEntity(const std::string& pattern) {
    std::regex names;
    try {
        names.assign(pattern);
    } catch (const std::regex_error&) {
        // A malformed pattern makes std::regex throw; the list is then left as it was.
        LogMessage(FormatString("%s: Invalid name pattern %s.", __PRETTY_FUNCTION__, pattern.c_str()));
        return;
    }
    std::erase_if(m_EntityNames, [&](const std::string& name) { return std::regex_match(name, names); });
}

void CEarthMap::FindTextureUnits(const std::string& baseName, std::list<Ogre::TextureUnitState*>& units) {
    // SetMap reuses one list for all names, so old hits must go first. The pattern below wants a
    // map letter, then at most one theme letter: for base X it takes X_G and X_PA.dds, but not
    // X_GAB.dds or XY_G.dds.
    units.clear();
    // The base is taken literally: names may hold characters a pattern reads.
    const std::regex variant(EscapeRegex(baseName) + R"(_[PGNL][ABTP]?(\..*)?)");
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
        auto* material = static_cast<Ogre::Material*>(materials.getNext().get());
        for (Ogre::Technique* technique : material->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses())
                for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
                    if (std::regex_match(unit->getTextureName(), variant)) units.push_back(unit);
    }
}

bool CEarthMap::LoadVariant(const std::string& baseName, const std::string& group, std::string& found,
                            std::string& lastCandidate) const {
    CSceneLoader loader;
    loader.SetResourceGroup(group);
    loader.m_ShrinkThreshold = kShrinkThreshold;
    loader.m_ShrinkLargeTextures = !m_bHighQualityTextures;

    // The theme's variant of the map, the map alone, the theme's geographical
    // map, then the geographical map alone: a theme without pictures of its
    // own shows the plain map, and so does the map type "none".
    std::vector<std::string> candidates = {baseName + "_" + m_strMapTypeLetter + m_strThemeLetter + ".dds",
                                           baseName + "_" + m_strMapTypeLetter + ".dds",
                                           baseName + "_G" + m_strThemeLetter + ".dds"};
    // Without a theme letter the third candidate already is base_G.dds, so adding it would only
    // repeat the search. For base X, map P and theme A the order is X_PA.dds, X_P.dds, X_GA.dds,
    // X_G.dds.
    if (!m_strThemeLetter.empty()) candidates.push_back(baseName + "_G.dds");
    for (const std::string& candidate : candidates) {
        // Kept for the caller's log message: after a failure it holds the last name tried.
        lastCandidate = candidate;
        if (loader.FindTexture(candidate, found)) return true;
    }
    return false;
}

void CEarthMap::SetMap(EarthMapType type, bool /*immediate*/) {
    m_MapType = type;
    // Must precede the loop, since LoadVariant builds its file names from this letter.
    m_strMapTypeLetter = MapTypeLetter(type);

    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    std::list<Ogre::TextureUnitState*> units;
    for (const std::string& baseName : m_EntityNames) {
        FindTextureUnits(baseName, units);
        if (units.empty()) continue;  // its objects are not loaded

        // The first unit speaks for all: its texture gives the group to search and is the one
        // removed below.
        const std::string oldName = units.front()->getTextureName();
        Ogre::TexturePtr oldTexture = textures.getByName(oldName, Ogre::RGN_AUTODETECT);
        const std::string group = oldTexture ? oldTexture->getGroup() : Ogre::RGN_DEFAULT;

        std::string found, lastCandidate;
        if (!LoadVariant(baseName, group, found, lastCandidate)) {
            LogMessage(FormatString("%s: Texture %s not found.", __PRETTY_FUNCTION__, lastCandidate.c_str()));
            // The units keep the texture they have, and the remaining names are still handled.
            continue;
        }

        if (Ogre::TexturePtr texture = textures.getByName(found, Ogre::RGN_AUTODETECT))
            for (Ogre::TextureUnitState* unit : units) unit->setTexture(texture);

        // The variant shown before is no longer needed.
        if (!oldName.empty() && oldName != found && oldTexture) {
            // Has to follow the swap above. If the search ends on the name already shown, this is
            // skipped, as it would remove the texture in use.
            oldTexture->unload();
            textures.remove(oldTexture);
        }
    }
}
