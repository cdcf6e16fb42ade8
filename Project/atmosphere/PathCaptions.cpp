/*
 * Reads curves from a scene file, looks up the database label that belongs to each one and lays it
 * along the curve as a caption on one of two shared texts. Construction does all the loading,
 * building and linking; afterwards tuning handlers find a caption by its key, change its entry and
 * lay its text out again. The handlers that touch entries stay idle until m_bInitialised is set.
 * For each frame, UpdateFading turns cameraScale into one alpha, which ForEachCaption later
 * reports. TurnUpright may reverse captions, so edits of offset and range go through
 * ChangeUnturned.
 */
#include "Project/atmosphere/PathCaptions.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/CaptionLayout.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/ui/StaticText3DPickerObject.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kCaptionMaterial = "StaticText3DFog";
// Sizes below this are taken as unset.
constexpr float kSizeEpsilon = 1.1920929e-7f;
// A published end that differs by less than this is left alone.
constexpr float kEndTolerance = 0.001f;

}  // namespace

// The steps depend on each other: InitCaptions reads textColor and the path rows, so both come
// before it, and it alone can create the alternative text, so the second shade link and
// DisableShadows come after it.
CPathCaptions::CPathCaptions(const std::string& prefix, const std::string& name, const std::string& sceneFile,
                             TuningControl* tuning, TextureFont* font, bool createHelpers)
    : CTuningControlListener(tuning), m_pFont(font), m_strPrefix(prefix), m_strName(name),
      m_bCreateHelpers(createHelpers) {
    // 1.
    m_pMainText = std::make_unique<CStaticText3D>(GetMainSceneManager(), font, nullptr, "", kCaptionMaterial);
    m_pMainText->SetRenderQueueGroup(kRenderQueue);

    // 2.
    const std::string& P = m_strPrefix;
    // The member's own value is the fallback, so a missing key leaves that channel as it was.
    textColor.r = GetParameter(P + ".TextColor.r", textColor.r);
    textColor.g = GetParameter(P + ".TextColor.g", textColor.g);
    textColor.b = GetParameter(P + ".TextColor.b", textColor.b);
    // Switches are numbers in the tuning tree: here more than 0.5 counts as on, while DrawSplines
    // below takes anything above 0.
    uppercase = GetParameter(P + ".Uppercase", 0.0f) > 0.5f;

    // 3.
    LoadPathDummies(sceneFile);
    InitCaptions();

    // 4.
    drawSplines = GetParameter(P + ".DrawSplines", 0.0f) > 0.0f;
    AddParameterLink(P + ".DrawSplines", [this](float value) { drawSplines = value > 0.0f; });
    AddParameterLink(P + ".ShadowColor.r", P + ".ShadowColor.g", P + ".ShadowColor.b",
                     [this](float r, float g, float b) {
                         m_pMainText->SetShadowColor(Ogre::ColourValue(r, g, b, 1.0f));
                     });
    scaleLimitMin = GetParameter(P + ".ScaleLimitMin", -1.0f);
    scaleLimitMax = GetParameter(P + ".ScaleLimitMax", 0.0f);
    AddParameterLink(P + ".ScaleLimitMin", P + ".ScaleLimitMax", [this](float low, float high) {
        scaleLimitMin = low;
        scaleLimitMax = high;
    });
    LinkTextShade(m_pMainText.get(), "TextShade");
    if (m_pAlternativeText) LinkTextShade(m_pAlternativeText.get(), "TextShade2");
    minAlpha = GetParameter(P + ".MinAlpha", 0.0f);
    maxAlpha = GetParameter(P + ".MaxAlpha", 1.0f);
    AddParameterLink(P + ".MinAlpha", P + ".MaxAlpha", [this](float low, float high) {
        minAlpha = low;
        maxAlpha = high;
    });
    // A missing key counts as 1 and leaves the shadows on. The switch is read once, here.
    if (GetParameter(P + ".HasShadow", 1.0f) < 0.5f) DisableShadows();

    // 5.
    m_bInitialised = true;
}

// The texts go before the caption records, which only borrow their text pointers. An empty group
// name skips the node sweep, because the pattern would shrink to "_.*" and could match nodes of
// others.
CPathCaptions::~CPathCaptions() {
    m_pMainText.reset();
    m_pAlternativeText.reset();
    // The group's own nodes; its name comes from the database and may hold
    // characters that mean something in a pattern.
    if (!m_strName.empty()) DestroySceneNodesMatching(EscapeRegex(m_strName) + "_.*");
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Ogre throws when asked to destroy a group it does not know, hence the test for existence.
    if (!m_strPrefix.empty() && groups.resourceGroupExists(m_strPrefix)) groups.destroyResourceGroup(m_strPrefix);
    if (m_pPicker)
        for (const auto& object : m_PickObjects) m_pPicker->RemoveObject(object);
    m_PickObjects.clear();
    m_Captions.clear();
    m_PathRows.clear();
}

// The shade name is joined to the prefix without a dot: prefix "Rivers" and shade "TextShade" give
// "Atmosphere.Lighting.RiversTextShadeColor.r".
void CPathCaptions::LinkTextShade(CStaticText3D* text, const std::string& shade) {
    const std::string base = "Atmosphere.Lighting." + m_strPrefix + shade;
    AddParameterLink(base + "Color.r", base + "Color.g", base + "Color.b", base + "Strength",
                     [text](float r, float g, float b, float strength) {
                         // The strength travels in the alpha channel of the shade colour.
                         text->shadeColor = Ogre::ColourValue(r, g, b, strength);
                     });
}

// Groups the loaded path nodes by curve. A load that throws is logged and not passed on; whatever
// nodes the loader holds by then are still sorted, and with none the group simply has no captions.
void CPathCaptions::LoadPathDummies(const std::string& sceneFile) {
    Ogre::SceneManager* sceneManager = GetMainSceneManager();
    if (!sceneManager) return;
    CSceneLoader loader;
    if (!m_strPrefix.empty()) loader.SetResourceGroup(m_strPrefix);
    try {
        loader.Load(sceneFile, sceneManager);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, sceneFile.c_str(), error.what()));
    }
    for (const auto& [nodeName, node] : loader.m_LoadedNodes) {
        if (nodeName.rfind("Dummy", 0) != 0) continue;
        std::string key;
        // For example "Dummy_Rhine01_004" joins the row "Rhine01", which InitCaptions later
        // shortens to "Rhine".
        if (multicaption::MatchPathPoint(nodeName, key)) m_PathRows[key].push_back(nodeName);
    }
}

// May be called for each caption that wants the other shade; after the first call it returns at
// once, so those captions share one text.
void CPathCaptions::CreateAlternativeText() {
    if (m_pAlternativeText) return;
    m_pAlternativeText = std::make_unique<CStaticText3D>(GetMainSceneManager(), m_pFont, nullptr, "", kCaptionMaterial);
    m_pAlternativeText->SetRenderQueueGroup(kRenderQueue);
}

// Makes one caption per row of nodes. A row without a database object, without length or with
// bends too sharp is logged and skipped, yet its nodes are already destroyed by then.
void CPathCaptions::InitCaptions() {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    Ogre::SceneManager* sceneManager = GetMainSceneManager();
    const std::string language = db && !db->GetLanguage().empty() ? db->GetLanguage() : "en";
    const bool english = language == "en";
    const std::string& P = m_strPrefix;
    const float groupSize = GetParameter(P + ".Size", 1.0f);
    const float groupSpacing = GetParameter(P + ".LetterSpacing", 0.0f);

    for (auto& [curveKey, names] : m_PathRows) {
        // The sort compares text, so the points follow their indices only when these have equally
        // many digits: "_10" would come before "_2".
        std::sort(names.begin(), names.end());
        CSplinePath path;
        for (const std::string& nodeName : names) {
            if (!sceneManager || !sceneManager->hasSceneNode(nodeName)) continue;
            Ogre::SceneNode* node = sceneManager->getSceneNode(nodeName);
            // The derived position is the node's place in the world, parents included; it must be
            // read before the node is destroyed on the next line.
            path.AddPoint(node->_getDerivedPosition(), false);
            DestroySceneNodeTree(node);
        }

        // In a group named "Rivers" the base "Rhine" is looked up as "Rivers_Rhine"; a base that
        // already holds an underscore is taken as the whole database name.
        const std::string base = multicaption::BaseName(curveKey);
        const std::string name =
            !m_strName.empty() && base.find('_') == std::string::npos ? m_strName + "_" + base : base;
        const std::unordered_set<int> ids = db ? db->GetSplineObjectIDs(name) : std::unordered_set<int>{};
        // The set is also empty without a database, so past this check db can be used without
        // testing it.
        if (ids.empty()) {
            LogMessage(FormatString("%s: %s not found.", __PRETTY_FUNCTION__, name.c_str()));
            continue;
        }
        // The letters are spread over a share of the curve's length.
        const float curveLength = path.GetLength();
        // Written as a negation so that NaN is refused too; the caption's end is a fraction of
        // this length and would not be finite for 0.
        if (!(curveLength > 0.0f)) {
            LogMessage(FormatString("%s: %s has no length.", __PRETTY_FUNCTION__, name.c_str()));
            continue;
        }
        // The tuning values of a caption hang on this key. Curves "Rhine01" and "Rhine02" share a
        // base, so the first gets "Rhine" and the second "Rhine1"; a skipped curve uses up no key.
        const std::string key = multicaption::UniqueKey(
            MakeParameterName(base), [this](const std::string& k) { return m_Captions.count(k) > 0; });
        // One caption stands for one object; if the name has several ids, the one that the
        // unordered set yields first is used.
        const int objectId = *ids.begin();
        const std::wstring label = db->GetObjectInfo(objectId, true).label;

        const std::string K = CaptionKeyBase(key);
        const Ogre::Vector3 displacement(GetParameter(K + "Displacement.x", 0.0f),
                                         GetParameter(K + "Displacement.y", 0.0f),
                                         GetParameter(K + "Displacement.z", 0.0f));
        // A language without values of its own takes the English ones.
        const float enStart = GetParameter(K + "en.Start", 0.0f);
        float enSize = GetParameter(K + "en.Size", groupSize);
        // A size of 0 means unset. With language "de", a missing or zero de.Size takes en.Size,
        // and a zero en.Size takes the group's Size.
        if (enSize < kSizeEpsilon) enSize = groupSize;
        const float enSpacing = GetParameter(K + "en.LetterSpacing", groupSpacing);
        const float start = GetParameter(K + language + ".Start", enStart);
        float size = GetParameter(K + language + ".Size", enSize);
        if (size < kSizeEpsilon) size = enSize;
        const float spacing = GetParameter(K + language + ".LetterSpacing", enSpacing);

        if (GetParameter(K + "UseAlternativeShade", 0.0f) > 0.5f) CreateAlternativeText();
        CStaticText3D* text = GetParameter(K + "UseAlternativeShade", 0.0f) > 0.5f ? m_pAlternativeText.get()
                                                                                     : m_pMainText.get();

        PathCaption caption;
        caption.text = text;
        // Width and letter count are kept so that UpdateCaptionRange can work out a new end
        // without the label.
        caption.width = text->MeasureText(label, true);
        caption.length = static_cast<int>(label.size());
        // The name reads in order along the curve, smoothed where it bends
        // too sharply for the letters; a curve that no smoothing makes
        // readable gets no name.
        CStaticText3D::TextEntry fitted;
        // This entry is a trial that is not added to the text; just its path and end are taken
        // over below.
        fitted.text = label;
        fitted.path = path;
        fitted.offset = displacement;
        fitted.start = start;
        fitted.letterSize = size;
        // Smoothing changes the length of the path, so the end is computed from the entry's own
        // path and not from curveLength.
        const auto fitRange = [&](CStaticText3D::TextEntry& entry) {
            entry.end = multicaption::CaptionEnd(start, label.size(), spacing, caption.width, size,
                                                 entry.path.GetLength());
        };
        if (!caption_layout::FitToPath(*text, fitted, fitRange)) {
            LogMessage(FormatString("%s: %s bends too sharply for its name.", __PRETTY_FUNCTION__, name.c_str()));
            continue;
        }
        // The smoothed path is stored, since later range changes measure their end along it.
        caption.path = fitted.path;
        const float end = fitted.end;
        if (english && m_TuningControl) {
            // The end is derived from start, size and spacing; en.End merely mirrors it in the
            // tuning tree. The tolerance saves needless writes: 0.4205 published against 0.42
            // stays, 0.422 is replaced.
            const float published = GetParameter(K + "en.End", end);
            if (std::fabs(published - end) > kEndTolerance) m_TuningControl->SetParameter(K + "en.End", end);
        }

        caption.individualColor = GetParameter(K + "IndividualColor", 0.0f) > 0.5f;
        Ogre::ColourValue colour = textColor;
        if (caption.individualColor)
            colour = Ogre::ColourValue(GetParameter(K + "Color.r", textColor.r), GetParameter(K + "Color.g", textColor.g),
                                       GetParameter(K + "Color.b", textColor.b), 1.0f);
        caption.handle =
            text->AddText(caption.path, displacement, Ogre::Vector3::ZERO, label, colour, false, start, end, size);
        caption.customProperty = db->GetObjectCustomProperty(objectId);
        caption.objectId = objectId;
        if (m_bCreateHelpers) caption.name = name;
        // Must be stored before LinkCaption, which finds the caption with at() and would throw
        // otherwise.
        m_Captions[key] = caption;
        LinkCaption(key, language, english);
    }

    m_pMainText->Build();
    if (m_pAlternativeText) m_pAlternativeText->Build();

    const std::string& P2 = m_strPrefix;
    AddParameterLink(P2 + ".TextColor.r", P2 + ".TextColor.g", P2 + ".TextColor.b", [this](float r, float g, float b) {
        textColor = Ogre::ColourValue(r, g, b, 1.0f);
        if (!m_bInitialised) return;
        // Captions with a colour of their own keep it. The others change first, then each text is
        // laid out once.
        for (auto& [key, caption] : m_Captions) {
            if (caption.individualColor) continue;
            caption.text->FindEntry(caption.handle).colour = textColor;
        }
        m_pMainText->RefreshGeometry();
        if (m_pAlternativeText) m_pAlternativeText->RefreshGeometry();
    });
    // The rows name nodes that no longer exist.
    m_PathRows.clear();

    if (m_bCreateHelpers)
        for (const auto& [key, caption] : m_Captions)
            m_PickObjects.push_back(
                std::make_shared<CStaticText3DPickerObject>(caption.text, caption.handle, caption.name, caption.objectId));
}

// The handlers capture the key, not the record, and look the caption up on each call. The colour
// is linked only if the caption had its own colour when it was made.
void CPathCaptions::LinkCaption(const std::string& key, const std::string& language, bool english) {
    const std::string K = CaptionKeyBase(key);
    AddParameterLink(K + "Displacement.x", K + "Displacement.y", K + "Displacement.z",
                     [this, key](float x, float y, float z) {
                         if (!m_bInitialised) return;
                         const PathCaption& caption = m_Captions.at(key);
                         multicaption::ChangeUnturned(caption, [&](CStaticText3D::TextEntry& entry) {
                             entry.offset = Ogre::Vector3(x, y, z);
                         });
                         caption.text->RefreshGeometry();
                     });
    // Only the keys of the active language are followed; the English fallbacks were read once in
    // InitCaptions.
    AddParameterLink(K + language + ".Start", K + language + ".Size", K + language + ".LetterSpacing",
                     [this, key, english](float start, float size, float spacing) {
                         UpdateCaptionRange(key, english, start, size, spacing);
                     });
    if (m_Captions.at(key).individualColor)
        AddParameterLink(K + "Color.r", K + "Color.g", K + "Color.b", [this, key](float r, float g, float b) {
            if (!m_bInitialised) return;
            PathCaption& caption = m_Captions.at(key);
            caption.text->FindEntry(caption.handle).colour = Ogre::ColourValue(r, g, b, 1.0f);
            caption.text->RefreshGeometry();
        });
}

// Recomputes the end from the stored width, letter count and path, then lays the text out again.
// The path stays as InitCaptions fitted it.
void CPathCaptions::UpdateCaptionRange(const std::string& key, bool english, float start, float size,
                                       float letterSpacing) {
    if (!m_bInitialised) return;
    PathCaption& caption = m_Captions.at(key);
    const float end = multicaption::CaptionEnd(start, static_cast<size_t>(caption.length), letterSpacing,
                                               caption.width, size, caption.path.GetLength());
    if (english && m_TuningControl) {
        const std::string published = CaptionKeyBase(key) + "en.End";
        // No link of this class listens to en.End, so this write does not lead back here.
        if (std::fabs(GetParameter(published, end) - end) > kEndTolerance) m_TuningControl->SetParameter(published, end);
    }
    multicaption::ChangeUnturned(caption, [&](CStaticText3D::TextEntry& entry) {
        entry.start = start;
        entry.end = end;
        entry.letterSize = size;
    });
    caption.text->RefreshGeometry();
}

// Shadows are hidden by a fully transparent colour.
void CPathCaptions::DisableShadows() {
    const Ogre::ColourValue none(0.0f, 0.0f, 0.0f, 0.0f);
    m_pMainText->SetShadowColor(none);
    if (m_pAlternativeText) m_pAlternativeText->SetShadowColor(none);
}

std::vector<Ogre::Vector3> CPathCaptions::GetCaptionPositions(int objectId) {
    return multicaption::CaptionCentres(m_Captions, objectId);
}

// The pointer is borrowed and used again in the destructor, so the picker must outlive this
// object. Null is allowed and leaves both steps out.
void CPathCaptions::RegisterPickObjects(CObjectPicker* picker) {
    m_pPicker = picker;
    if (!picker) return;
    for (const auto& object : m_PickObjects) picker->AddObject(object);
}

void CPathCaptions::SetVisible(bool shown) {
    visible = shown;
    for (CStaticText3D* text : {m_pMainText.get(), m_pAlternativeText.get()}) {
        // A text already in the wanted state is skipped with all its entities.
        if (!text || text->visible == shown) continue;
        text->visible = shown;
        for (Ogre::Entity* entity : text->m_BatchEntities)
            if (entity) entity->setVisible(shown);
    }
}

void CPathCaptions::UpdateFading() {
    const float f = multicaption::ScaleFade(cameraScale, scaleLimitMin, scaleLimitMax);
    // With minAlpha 0.2, maxAlpha 1 and a camera scale halfway through the range, the alpha is 0.2
    // + 0.8 * 0.5 = 0.6.
    const float alpha = minAlpha + (maxAlpha - minAlpha) * f;
    m_fDrawnAlpha = alpha;
    for (const auto& [key, caption] : m_Captions)
        caption.text->SetEntryAlpha(caption.customProperty == 0 || showCustomCaptions ? alpha : 0.0f, caption.handle);
    // Comes after the loop, so each text updates its shader parameters once for all its captions.
    m_pMainText->UpdateShaderParameters();
    if (m_pAlternativeText) m_pAlternativeText->UpdateShaderParameters();
}

bool CPathCaptions::TurnUpright(const Ogre::Matrix4& view) {
    if (!multicaption::TurnUpright(m_Captions, view)) return false;
    // The pick strips were prepared for the old layout; without this step they would no longer
    // match the turned captions.
    PreparePickStrips();
    return true;
}

void CPathCaptions::PreparePickStrips() {
    for (const auto& object : m_PickObjects) object->PreparePoints();
}

void CPathCaptions::ForEachCaption(const Visit& visit) const {
    // The condition has to stay the same as in UpdateFading, or visitors would be told another
    // alpha than the one set. Hidden captions are still visited, with alpha 0.
    multicaption::VisitCaptions(
        m_Captions, visible ? m_fDrawnAlpha : 0.0f,
        [this](const PathCaption& caption) { return caption.customProperty == 0 || showCustomCaptions; }, visit);
}
