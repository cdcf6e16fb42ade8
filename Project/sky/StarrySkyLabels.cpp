// The sky's name labels: constellations, named stars and the bodies of the
// solar system in three caption groups that dim each other where they meet.
#include "Project/sky/StarrySky.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/TextureFont.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/EarthText.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

// Ogre draws queue groups in rising order, so at 98 the names come in the same group as the
// horizon's lines and before its captions at 99.
constexpr std::uint8_t kLabelsQueue = 98;
// Upper bound for the loop in SettleLabels, which ends even if names that dim each other keep
// changing.
constexpr int kSettlePasses = 10;

// The part of a key that names the constellation in its label keys: no
// "CON_", blanks as "_".
std::string LabelKeyName(const std::string& key) {
    // The first four characters are cut without being compared, so "CON_Ursa Major" gives
    // "Ursa_Major", while a key of four characters or fewer gives an empty name.
    std::string name = key.size() > 4 ? key.substr(4) : std::string();
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Linear search for the first record of that name. The result points into the group's own records,
// so look it up again on each use; null stands for a missing group as well as a missing name.
EarthObject* FindRecord(CEarthObjectsGroup* group, const std::string& name) {
    if (!group) return nullptr;
    for (EarthObject& object : group->GetObjects())
        if (object.Name() == name) return &object;
    return nullptr;
}

// Keeps the material the captions already have. A group without captions is left as it is, and the
// group itself must not be null.
void RecreateCaptions(CEarthObjectsGroup* group) {
    if (group->GetCaptions()) group->CreateCaptions(group->GetCaptions()->GetMaterialName());
}

}  // namespace

// Fills the three groups with records, gives them font, outline and settings, makes the final
// captions, and then links the groups for dimming and picking. The group pointers are overwritten,
// so DestroyLabels has to run before a second call.
void CStarrySky::CreateLabels() {
    const bool russian = m_strLanguage == "ru";
    // DestroyLabels(false) keeps the font, and a later call then reuses it. The language's file
    // and the padding are read only here, so a change of language needs the font destroyed first.
    if (!m_pLabelFont) {
        m_pLabelFont = new TextureFont();
        const char* file = russian ? "Stars_ru.fnt" : "Stars_en.fnt";
        if (!m_pLabelFont->LoadFromResource(file, "Outline.tga"))
            LogMessage(FormatString("%s: Cannot load the font \"%s\"; the sky's names show no text.",
                                    __PRETTY_FUNCTION__, file));
        m_pLabelFont->SetPadding(Ogre::Vector2(GetParameter("FontPaddingX", 0.0f), GetParameter("FontPaddingY", 0.0f)));
    }

    m_pConstellationLabels = new CEarthObjectsGroup();
    m_pStarLabels = new CEarthObjectsGroup();
    m_pBodyLabels = new CEarthObjectsGroup();
    m_pConstellationLabels->m_nTextFlags = 3;
    m_pStarLabels->m_nTextFlags = 6;
    m_pBodyLabels->m_nTextFlags = 6;
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels}) group->m_bSkyMode = true;

    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    for (const auto& [key, constellation] : m_Constellations) {
        // Without the database the raw key is shown, so constellations still have names, whereas
        // stars get none.
        const std::wstring label = db ? db->GetSceneObjectLabel(key, true) : Utf8ToWide(key);
        EarthObject record(constellation->m_LabelPoint, key, label, true, 1.0f);
        // The name stands for the constellation when it is clicked.
        if (!constellation->ids.empty()) record.m_nObjectID = *constellation->ids.begin();
        m_pConstellationLabels->AddObject(record);
        // The record is already in the group, so without tuning the name still appears; it just
        // cannot be resized or shifted.
        if (!m_TuningControl) continue;
        const std::string prefix = "StarrySky.Constellations." + LabelKeyName(key) + ".";
        // Links run once on being added, which is why AddObject comes first. The lambda keeps the
        // name and not the record's address, and the stored id lets DestroyLabels remove the link.
        m_LabelSizeLinks.push_back(AddParameterLink(prefix + "Size", [this, name = key](float size) {
            if (EarthObject* record = FindRecord(m_pConstellationLabels, name)) {
                record->m_fSize = size;
                m_pConstellationLabels->InvalidateSizes();
            }
        }));
        // The link below holds this bare pointer, so the links have to be cleared before the
        // constellation is destroyed.
        CConstellation* shifted = constellation.get();
        m_LabelShiftLinks.push_back(AddParameterLink(
            prefix + "NameShift.x", prefix + "NameShift.y", [this, shifted, name = key](float x, float y) {
                // x moves the name in declination, y in right ascension.
                Ogre::Vector3 point;
                // The shift is added to the constellation's fixed label coordinates and not to the
                // current point, so changes do not pile up: x set to 2 and then to 3 gives
                // latitude + 3, not + 5.
                LatLongToPosition(point, shifted->m_LabelLatitude + x, kSphereRadius, shifted->m_LabelLongitude + y);
                // Kept on the constellation too, because CreateLabels takes this point for the
                // record when the labels are made again.
                shifted->m_LabelPoint = point;
                if (EarthObject* record = FindRecord(m_pConstellationLabels, name)) record->m_Position = point;
            }));
    }

    for (const std::shared_ptr<CStarPickObject>& star : m_StarPickObjects) {
        if (!db || star->ids.empty()) continue;
        EarthObject record;
        // A star without a database record or with an empty label gets no name. Bodies below are
        // added even when their lookup fails.
        if (!db->GetEarthObject(*star->ids.begin(), record, false) || record.m_Label.empty()) continue;
        // The pick object's position replaces the record's, so the name sits where the star is
        // clicked.
        record.m_Position = star->GetPosition();
        m_pStarLabels->AddObject(record);
    }

    for (const std::shared_ptr<CSpherePickObject>& body : m_BodyPickObjects) {
        EarthObject record;
        if (db && !body->ids.empty()) db->GetEarthObject(*body->ids.begin(), record, false);
        record.m_Position = body->GetPosition();
        record.m_bMinor = record.m_nCustomProperty != 0;
        // "STAR_Sun" is found as "Sun", "PLANET_Mars" as "Mars".
        if (const std::size_t bar = record.m_StyleKey.find('_'); bar != std::string::npos)
            record.m_StyleKey = record.m_StyleKey.substr(bar + 1);
        m_pBodyLabels->AddObject(record);
        // Bodies cover the names of stars and constellations. Their own group is left out here and
        // gets just the first body further down.
        m_pStarLabels->AddCoveringObject(body);
        m_pConstellationLabels->AddCoveringObject(body);
    }

    const std::string outline = russian ? "Stars_outline_ru.dds" : "Stars_outline_en.dds";
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels}) {
        group->m_pFont = m_pLabelFont;
        group->m_strOutlineTexture = outline;
        RecreateCaptions(group);
    }
    m_pConstellationLabels->Init("Constellation", m_TuningControl);
    m_pStarLabels->Init("Star", m_TuningControl);
    m_pBodyLabels->Init("CelestialObject", m_TuningControl);
    const float spacing = GetParameter("TextLetterSpacing", 0.0f);
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels}) {
        // The spacing is a plain field, so captions that exist by now are rebuilt after it is set.
        group->m_fLetterSpacing = spacing;
        RecreateCaptions(group);
    }
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels}) {
        group->m_nRenderQueueGroup = kLabelsQueue;
        // Unlike RecreateCaptions this also makes captions for a group that has none, which
        // AddLabelPickObjects would otherwise skip. The render queue is set beforehand.
        group->CreateCaptions("EarthText");
        group->SetScaleFactor(m_fScaleFactor);
    }

    // The pairs are not symmetric: stars are matched with all three groups, constellations with
    // bodies alone, and bodies with each other.
    m_pStarLabels->CollectNeighbours(*m_pStarLabels);
    m_pStarLabels->CollectNeighbours(*m_pConstellationLabels);
    m_pStarLabels->CollectNeighbours(*m_pBodyLabels);
    // The Sun's disc dims the other bodies' names too.
    if (!m_BodyPickObjects.empty()) m_pBodyLabels->AddCoveringObject(m_BodyPickObjects.front());
    m_pBodyLabels->CollectNeighbours(*m_pBodyLabels);
    m_pConstellationLabels->CollectNeighbours(*m_pBodyLabels);
    // Every name gives way to a caption of the sky's layers drawn over it.
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels})
        m_LabelCovering.AddPlaceGroup(group);
    // Pick objects take the captions' pointer and the records' addresses, so this follows the last
    // AddObject and CreateCaptions.
    AddLabelPickObjects();

    if (Ogre::Viewport* viewport = m_pSceneManager ? m_pSceneManager->getCurrentViewport() : nullptr)
        if (viewport->getCamera()) SettleLabels(viewport->getCamera());
}

void CStarrySky::AddLabelPickObjects() {
    if (!m_pPicker) return;
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels}) {
        if (!group || !group->GetCaptions()) continue;
        for (EarthObject& record : group->GetObjects()) {
            // An id of 0 means there is no object to report for a click, as for a constellation
            // without ids.
            if (record.m_nObjectID == 0 || !record.m_bCaptioned) continue;
            // The click's point lies on the star sphere, far enough out to
            // count in the sky.
            auto pick = std::make_shared<CObjectPicker::CTextObject>(record.m_nObjectID, group->GetCaptions(), &record,
                                                                     kSphereRadius);
            m_pPicker->AddObject(pick);
            m_LabelPickObjects.push_back(pick);
        }
    }
}

// Repeats fading and layout for one camera until no group's covering changes, so new names start
// out settled instead of adjusting over the first frames.
void CStarrySky::SettleLabels(Ogre::Camera* camera) {
    if (!m_pConstellationLabels || !camera) return;
    const Ogre::Matrix4 sky = m_pSkyNode ? m_pSkyNode->_getFullTransform() : Ogre::Matrix4::IDENTITY;
    m_LabelCovering.BeginFrame(camera, camera->getViewport());
    // Star and constellation points turn with the sky node, while the bodies' positions are used
    // as they stand.
    const std::pair<CEarthObjectsGroup*, Ogre::Matrix4> groups[] = {
        {m_pStarLabels, sky}, {m_pConstellationLabels, sky}, {m_pBodyLabels, Ogre::Matrix4::IDENTITY}};
    for (int pass = 0; pass < kSettlePasses; ++pass) {
        for (const auto& [group, transform] : groups) {
            // The result is ignored here; the second loop is the one that asks whether the
            // covering changed, after all three groups have been laid out.
            group->UpdateFading(m_fCameraScale, false, false, false);
            group->Update(camera, camera, transform, false, false);
        }
        bool changed = false;
        for (const auto& [group, transform] : groups)
            if (group->UpdateFading(m_fCameraScale, false, true, false) != 0) {
                // One change ends the check, and the next pass lays everything out again before
                // the remaining groups are tested.
                changed = true;
                break;
            }
        if (!changed) break;
    }
}

// Returns true when a group's covering changed in this frame. The order is a priority:
// constellations wait until the stars are quiet, and bodies wait for both, though all three groups
// are still laid out.
bool CStarrySky::UpdateLabels(Ogre::Camera* camera) {
    if (!m_pConstellationLabels || !camera) return false;
    const Ogre::Matrix4 sky = m_pSkyNode ? m_pSkyNode->_getFullTransform() : Ogre::Matrix4::IDENTITY;
    // The layers' captions where this frame's camera sees them.
    m_LabelCovering.BeginFrame(camera, camera->getViewport());
    // Once one group's covering changed, the others keep theirs this frame.
    bool changed = m_pStarLabels->UpdateFading(m_fCameraScale, false, true, true) != 0;
    m_pStarLabels->Update(camera, camera, sky, false, false);
    if (!changed) changed = m_pConstellationLabels->UpdateFading(m_fCameraScale, false, true, true) != 0;
    m_pConstellationLabels->Update(camera, camera, sky, false, false);
    if (!changed) changed = m_pBodyLabels->UpdateFading(m_fCameraScale, false, true, true) != 0;
    m_pBodyLabels->Update(camera, camera, Ogre::Matrix4::IDENTITY, false, true);
    return changed;
}

// Takes things down in order of dependence: links that reach into groups and constellations, pick
// objects, groups, then the font. Cleared lists and null pointers make a repeated call do nothing.
void CStarrySky::DestroyLabels(bool destroyFont) {
    for (const TuningControl::LinkId& link : m_LabelSizeLinks) ClearParameterLink(link);
    for (const TuningControl::LinkIds2& links : m_LabelShiftLinks) ClearParameterLink(links);
    m_LabelSizeLinks.clear();
    m_LabelShiftLinks.clear();
    // The names' pick objects point into the groups' records.
    if (m_pPicker)
        for (const auto& pick : m_LabelPickObjects) m_pPicker->RemoveObject(pick);
    m_LabelPickObjects.clear();
    for (CEarthObjectsGroup** group : {&m_pConstellationLabels, &m_pStarLabels, &m_pBodyLabels}) {
        delete *group;
        *group = nullptr;
    }
    // The groups carry this pointer in m_pFont, so the font goes after them.
    if (destroyFont) {
        delete m_pLabelFont;
        m_pLabelFont = nullptr;
    }
}
