// What a click in the sky can select: the figure stars, the constellations,
// the Sun, the Moon and the planets.
#include "Project/sky/StarrySky.h"

#include "Engine/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "desktop/Text.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <set>

namespace {

// Without an ObjectsDB singleton the set is empty, so a body still gets its pick object, just
// without IDs.
std::unordered_set<int> SceneObjectIDs(const std::string& name) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetSceneObjectIDs(name) : std::unordered_set<int>();
}

// Each name is used twice: with the prefix PLANET_ for the scene node and the ObjectsDB lookup,
// and bare for m_SolarSystem.FindBody. Changing a spelling here affects both.
constexpr const char* kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

}  // namespace

// Stores the picker first, because both helpers add to it through m_pPicker. The helpers append to
// their lists, so call RemovePickObjects before calling this again.
void CStarrySky::CreatePickObjects(CObjectPicker* picker) {
    m_pPicker = picker;
    CreateStarPickObjects();
    for (const auto& [key, constellation] : m_Constellations) m_pPicker->AddObject(constellation);
    CreateBodyPickObjects();
}

void CStarrySky::CreateStarPickObjects() {
    // A set, because figures share stars: the polylines 5, 7, 9 and 9, 12 give four pick objects,
    // not five.
    std::set<int> indices;
    for (const auto& [key, constellation] : m_Constellations)
        for (const std::vector<int>& polyline : m_nConstellationsMode == 1 ? constellation->m_Figures
                                                                            : constellation->m_AltFigures)
            indices.insert(polyline.begin(), polyline.end());
    for (const int index : indices) {
        // at() throws for an index outside the catalogue; a negative one turns into a huge
        // unsigned value and throws too.
        const StarEntry& star = m_Stars.at(static_cast<std::size_t>(index));
        if (!star.m_Record.IsUsable()) continue;  // drawn and picked nowhere
        // The pick object is handed the address of the entry inside m_Stars, not a copy, so the
        // entries must not move while it is in use.
        auto pick = std::make_shared<CStarPickObject>(
            star.m_ObjectIDs, SkyPoint(star.m_Record.rightAscension, star.m_Record.declination), &star);
        m_StarPickObjects.push_back(pick);
        if (m_pPicker) m_pPicker->AddObject(pick);
    }
}

void CStarrySky::CreateBodyPickObjects() {
    // A body whose node its scene file did not make cannot be picked; the
    // first time the sky misses them, one line names them all.
    std::string missing;
    // Asks hasSceneNode first because Ogre's getSceneNode throws for an unknown name.
    const auto node = [this, &missing](const std::string& name) -> Ogre::SceneNode* {
        if (m_pSceneManager->hasSceneNode(name)) return m_pSceneManager->getSceneNode(name);
        missing += (missing.empty() ? "" : ", ") + name;
        return nullptr;
    };
    if (Ogre::SceneNode* sunNode = node("bb2_Sun01")) {
        auto sun = std::make_shared<CSunPickObject>(SceneObjectIDs("STAR_Sun"), sunNode);
        if (m_TuningControl) {
            // The callback holds its own shared_ptr to the Sun, so the object lives on until the
            // link is cleared, even after it has left m_BodyPickObjects.
            m_SunRadiusLink =
                AddParameterLink("Sun.ObjectRadius", [sun](float radius) { sun->SetRadius(radius * 500000.0f); });
            m_bSunRadiusLinked = true;
        }
        m_BodyPickObjects.push_back(sun);
        if (m_pPicker) m_pPicker->AddObject(sun);
    }

    for (const char* name : kBodies) {
        const std::string sceneName = std::string("PLANET_") + name;
        Ogre::SceneNode* bodyNode = node(sceneName);
        if (!bodyNode) continue;
        auto body = std::make_shared<CPlanetPickObject>(SceneObjectIDs(sceneName), bodyNode,
                                                        m_SolarSystem.FindBody(name));
        m_BodyPickObjects.push_back(body);
        if (m_pPicker) m_pPicker->AddObject(body);
    }
    if (!missing.empty() && !m_bMissingBodiesLogged) {
        m_bMissingBodiesLogged = true;
        LogMessage(FormatString("%s: no scene node %s; they are not picked.", __PRETTY_FUNCTION__, missing.c_str()));
    }
}

// Stars are removed by the stored list rather than by walking the figures again, so the result is
// right even if m_nConstellationsMode has changed since. Constellations leave the picker but stay
// in m_Constellations.
void CStarrySky::RemovePickObjects() {
    if (!m_pPicker) return;
    for (const std::shared_ptr<CStarPickObject>& star : m_StarPickObjects) m_pPicker->RemoveObject(star);
    m_StarPickObjects.clear();
    for (const auto& [key, constellation] : m_Constellations) m_pPicker->RemoveObject(constellation);
    // The link exists only if there was a tuning control when the Sun was made, hence the flag.
    if (m_bSunRadiusLinked) {
        ClearParameterLink(m_SunRadiusLink);
        m_bSunRadiusLinked = false;
    }
    for (const std::shared_ptr<CSpherePickObject>& body : m_BodyPickObjects) m_pPicker->RemoveObject(body);
    m_BodyPickObjects.clear();
}
