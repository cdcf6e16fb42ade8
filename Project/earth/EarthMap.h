// The map shown on the globe's surfaces. The continents, the ocean poles and
// the animals, people and buildings of the themes exist as one texture per
// map type and theme (base_<map><theme>.dds); the map object keeps the base
// names of the objects that follow the map type and swaps their textures.
#pragma once

#include <OgrePrerequisites.h>

#include <list>
#include <string>
#include <vector>

enum class EarthMapType : int {
    None = 0,
    Geographical = 1,
    Political = 2,
    Vegetation = 3,
    Languages = 4,
};

// "G", "P", "N", "L"; empty for None.
std::string MapTypeLetter(EarthMapType type);

class CEarthMap {
public:
    // "A" Tovrin, "B" Quessa, "T" Harrowin, "P" Orbisle, empty for the others.
    static std::string GetThemeLetter(const std::string& themeName);

    // Registers a base name once; later registrations of it change nothing.
    void AddEntity(const std::string& baseName);
    // Forgets the base names that match the pattern (whole name, std::regex).
    void RemoveEntity(const std::string& pattern);
    // Every texture unit of every material whose texture is a map variant of
    // the base name (base_<letters>, any extension).
    void FindTextureUnits(const std::string& baseName, std::list<Ogre::TextureUnitState*>& units);
    // Shows the map type on every registered object. The flag changes
    // nothing.
    void SetMap(EarthMapType type, bool immediate);

    EarthMapType m_MapType = EarthMapType::None;
    // Follows the scene's texture-quality flag: false loads shrunk textures.
    bool m_bHighQualityTextures = true;
    std::vector<std::string> m_EntityNames;
    std::string m_strThemeLetter;
    std::string m_strMapTypeLetter;

private:
    // Finds and loads the variant to show; false when none exists.
    bool LoadVariant(const std::string& baseName, const std::string& group, std::string& found,
                     std::string& lastCandidate) const;
};
