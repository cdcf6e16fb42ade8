/*
 * Builds the captions of the globe's grid lines (meridians, parallels, polar circles, tropics,
 * date line and terminator) and answers where they are and whether a ray hits them. Each part
 * derives from CEarthGridPart: ReadTuning links tuning keys to members, and BuildGeometry measures
 * a caption, lays a spline path over the globe and adds the text along it. The handles it keeps
 * serve GetCaptionPositions and CreatePickObjects, which therefore need a build first. Text sizes
 * act as degrees of arc, so along a circle of latitude a width is divided by the cosine of the
 * latitude. The terminator alone also turns its scene node with the Sun.
 */
#include "Project/grid/GridParts.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"
#include "Engine/MaterialClone.h"
#include "Engine/SplinePath.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/CaptionArc.h"
#include "Project/places/CaptionLayout.h"
#include "desktop/Text.h"

#include <OgreLight.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRadiansToDegrees = 180.0f / kPi;
constexpr float kDegreesToRadians = kPi / 180.0f;
// Degrees east of its meridian at which a parallel's number begins.
constexpr float kNumberLongitudeOffset = 3.0f;

// The label the objects database gives a scene identifier; the identifier
// itself without a database.
std::wstring SceneObjectLabel(const std::string& name) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetSceneObjectLabel(name, false) : Utf8ToWide(name);
}

// Forms the language part of the tuning keys, such as "Meridians.en.CaptionLatitudeN" after the
// prefix. Without a database the English keys are used.
std::string LanguageTag() {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetLanguage() : std::string("en");
}

// A language key takes its first value from the English one.
void DeclareLanguageKey(CTuningControlListener& listener, TuningControl* tuning, const std::string& languageKey,
                        const std::string& englishKey, float defaultValue) {
    // A key that already has a value keeps it. The value comes through the listener, so the
    // callers give it the tuning control before calling this.
    if (!tuning->HasParameter(languageKey))
        tuning->SetParameter(languageKey, listener.GetParameter(englishKey, defaultValue));
}

// The centre of a caption's box in world space; nothing for a caption that
// was not built.
void AppendEntryCentre(std::vector<Ogre::Vector3>& positions, const CStaticText3D* text, const TextHandle& handle) {
    // A null text or a box without finite bounds adds nothing, so the list may end up shorter than
    // the number of handles.
    if (!text) return;
    const Ogre::AxisAlignedBox box = text->GetEntryBox(handle);
    if (box.isFinite()) positions.push_back(box.getCenter());
}

// The letter size that lays a text of width w (text units) along the arc.
float LetterSize(float arc, float width) { return width > 0.0f ? arc / width : 0.0f; }

// Latitude and longitude (degrees, longitude in [0, 360)) of a point.
void PointAngles(const Ogre::Vector3& point, float& latitude, float& longitude) {
    Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z, reference = Ogre::Vector3::UNIT_Y;
    float lambda = 0.0f, phi = 0.0f;
    ComputeFrameAngles(point, axis, reference, lambda, phi);
    // Moves western longitudes into the upper half of the circle: -90 degrees becomes 270.
    if (lambda < 0.0f) lambda += 2.0f * kPi;
    latitude = phi * kRadiansToDegrees;
    longitude = lambda * kRadiansToDegrees;
}

// Where a ray from outside meets the globe ahead of it.
bool MeetGlobe(const Ogre::Ray& ray, float radius, float& distance) {
    // With false, a ray that starts inside the sphere gets its exit point instead of a hit at
    // distance 0. The result is the parameter to pass to ray.getPoint.
    const auto hit = Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, radius), false);
    // A globe behind the ray is not met.
    if (!hit.first || hit.second < 0.0f) return false;
    distance = hit.second;
    return true;
}

// The direction of the light "Sun" (from the Sun towards the globe) as its
// node stands now, also before the scene graph's next update; false without
// the light.
bool SunDirection(Ogre::SceneManager* sceneManager, Ogre::Vector3& direction) {
    if (!sceneManager || !sceneManager->hasLight("Sun")) return false;
    const Ogre::Light* light = sceneManager->getLight("Sun");
    const Ogre::Node* node = light->getParentNode();
    // The light's direction is relative to its node, so the node's derived orientation turns it
    // into world space. A light without a node is taken as it is.
    direction = node ? node->_getDerivedOrientation() * light->getDirection() : light->getDirection();
    return true;
}

// The terminator ring's frame for the sunlight: its Z axis along the light,
// its Y axis towards the north.
Ogre::Quaternion RingOrientation(Ogre::Vector3 s) {
    // The double cross product leaves the part of +Z that is perpendicular to the light. For light
    // along +X it gives Y = +Z and X = +Y. Light along the Z axis leaves nothing, and the identity
    // is returned instead of dividing by a zero length.
    if (s.length() > 0.0f) s.normalise();
    Ogre::Vector3 y = s.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(s);
    if (y.length() <= 0.0f) return Ogre::Quaternion::IDENTITY;
    y.normalise();
    const Ogre::Vector3 x = y.crossProduct(s);
    return Ogre::Quaternion(x, y, s);
}

// Clamping t keeps the nearest point on the segment: for a segment from 0 to 10 on the X axis and
// q = (13, 4, 0), t is cut from 1.3 to 1 and the distance is 5. A segment of zero length is
// treated as the point a.
float DistanceToSegment(const Ogre::Vector3& q, const Ogre::Vector3& a, const Ogre::Vector3& b) {
    const Ogre::Vector3 ab = b - a;
    const float length2 = ab.squaredLength();
    const float t = length2 > 0.0f ? std::clamp((q - a).dotProduct(ab) / length2, 0.0f, 1.0f) : 0.0f;
    return (q - (a + ab * t)).length();
}

}  // namespace

// ---------------------------------------------------------------- meridians

CEarthGridMeridians::CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Meridians";
    // In a name like "m_Prime_2" the first capture is "Prime", the same word as the main group's
    // name below.
    m_strLinePattern = "m_([^_]+)(_[0-9]+)?";
    m_strMainGroupName = "Prime";
    m_bOpenLines = true;
}

bool CEarthGridMeridians::IsMyHighlightName(const std::string& name) const { return name == "HG_Prime Meridian"; }

// Longitudes near 0 and 180 belong to neither half and get no letter; 45 reads "45° E" and -45
// "45° W". The tolerance of one degree absorbs the rounding left by the conversion from radians.
std::wstring CEarthGridMeridians::LongitudeText(float longitude) {
    const float a = std::fabs(longitude);
    if (a < 1.0f || std::fabs(a - 180.0f) < 1.0f) return FormatWString(L"%.0f\u00B0", a);
    return FormatWString(L"%.0f\u00B0 ", a) + (longitude > 0.0f ? L"E" : L"W");
}

void CEarthGridMeridians::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    // Set before the language keys are declared, because DeclareLanguageKey reads the English
    // value through this listener. Without tuning, the base class gets its call and the members
    // keep their values.
    SetTuningControl(tuning);
    if (!tuning) {
        CEarthGridPart::ReadTuning(tuning, prefix);
        return;
    }
    const std::string P = prefix + m_strName + ".";
    const std::string L = P + LanguageTag() + ".";
    DeclareLanguageKey(*this, tuning, L + "CaptionLatitudeN", P + "en.CaptionLatitudeN", 30.0f);
    DeclareLanguageKey(*this, tuning, L + "CaptionLatitudeS", P + "en.CaptionLatitudeS", -30.0f);
    // Both latitudes arrive in one callback, which only stores them; BuildGeometry places the
    // captions by them when it next runs.
    AddParameterLink(L + "CaptionLatitudeN", L + "CaptionLatitudeS", [this](float north, float south) {
        m_fCaptionLatitudeN = north;
        m_fCaptionLatitudeS = south;
    });
    AddParameterLink(P + "PrimeCaptionDisplacement.x", P + "PrimeCaptionDisplacement.y",
                     P + "PrimeCaptionDisplacement.z",
                     [this](float x, float y, float z) { m_PrimeCaptionDisplacement = Ogre::Vector3(x, y, z); });

    CEarthGridPart::ReadTuning(tuning, prefix);

    // The default is whatever m_fTextSize holds once the base class has read its tuning, so this
    // has to follow that call.
    GetParameter(P + "NumbersSize", m_fTextSize);
    // Stored for the next caption build.
    AddParameterLink(P + "NumbersSize", [this](float size) { m_fNumbersSize = size; });
    // Reached after the base class's tuning; a part without its main group is passed over.
    if (LineGroup* prime = MainGroup()) prime->isMain = true;
}

// Appends the degree numbers to the shared text and the meridian's name to the part's own text.
// Either text may be null, and then its captions are left out. The name's handles are also stored
// apart, since m_Captions mixes them with the numbers.
void CEarthGridMeridians::BuildGeometry() {
    m_PrimeCaptionHandles.clear();
    m_Captions.reserve(m_Captions.size() + 72);

    // The longitudes, every 15 degrees from -180 eastwards, at three latitudes.
    if (m_pSharedText) {
        for (int i = 0; i < 24; ++i) {
            // i = 0 gives -180, 12 gives 0 and 15 gives 45; the last, 23, gives 165, so 180 is not
            // written twice.
            const float longitude = (static_cast<float>(i) * 2.0f * kPi / 24.0f - kPi) *
                                    kRadiansToDegrees;
            const std::wstring text = LongitudeText(longitude);
            const float w = m_pSharedText->MeasureText(text, true) * m_fNumbersSize;
            for (const float latitude : {-60.0f, 0.0f, 60.0f}) {
                // A degree of longitude shrinks with the cosine of the latitude, so the step
                // doubles at 60 degrees: a width of 2 gives steps of 4.
                const float step = w / std::cos(latitude * kDegreesToRadians);
                CSplinePath path;
                // Five points make a path four text widths long that starts on the meridian and
                // runs east. The radius is asked for at every point, so the path can follow the
                // relief.
                for (int k = 0; k < 5; ++k) {
                    const float lambda = longitude + static_cast<float>(k) * step;
                    Ogre::Vector3 point;
                    path.AddPoint(LatLongToPosition(point, latitude, CaptionRadius(latitude, lambda), lambda), false);
                }
                GridCaption caption;
                caption.text = m_pSharedText;
                LatLongToPosition(caption.anchor, latitude, m_fEarthRadius, longitude);
                caption.handle = m_pSharedText->AddText(path, m_TextDisplacement, Ogre::Vector3::ZERO, text,
                                                        m_TextColor, false, 0.0f, 1.0f, 0.0f);
                m_Captions.push_back(caption);
            }
        }
    }

    // The prime meridian's name, north and south, running north along it.
    if (!m_pOwnText) return;
    const std::wstring label = SceneObjectLabel("HG_Prime Meridian");
    const float w = m_pOwnText->MeasureText(label, true);
    // Letter spacing falls between letters, one gap fewer than there are letters. The maximum with
    // 1 keeps an empty label from wrapping the unsigned size.
    const float W = w + static_cast<float>(std::max<size_t>(label.size(), 1) - 1) * m_fLetterSpacing;
    float letterSize = 0.0f;
    bool measured = false;
    for (const float c : {m_fCaptionLatitudeN, m_fCaptionLatitudeS}) {
        const float L = m_fTextSize * W / std::cos(c * kDegreesToRadians);
        // Starting two lengths below c centres the path on c, as it is four lengths long.
        const float s = c - 2.0f * L;
        const float R = CaptionRadius(c, 0.0f);
        if (!measured) {
            // Measured for the northern caption and reused for the southern, so both names get the
            // same letter size even where the ground differs in height.
            letterSize = LetterSize(
                MeasureCaptionArc(m_fTextSize * w / std::cos(s * kDegreesToRadians), R, s), w);
            measured = true;
        }
        CSplinePath path;
        // Nine points half a length apart: c = 30 and L = 3 give latitudes 24 to 36 in steps of
        // 1.5, all on longitude 0.
        for (int k = 0; k < 9; ++k) {
            const float latitude = s + static_cast<float>(k) * L / 2.0f;
            Ogre::Vector3 point;
            path.AddPoint(LatLongToPosition(point, latitude, CaptionRadius(latitude, 0.0f), 0.0f), false);
        }
        GridCaption caption;
        caption.text = m_pOwnText;
        LatLongToPosition(caption.anchor, s, R, 0.0f);
        caption.handle = m_pOwnText->AddText(path, m_PrimeCaptionDisplacement, Ogre::Vector3::ZERO, label,
                                             m_SpecialTextColor, true, 0.0f, 1.0f, letterSize);
        m_PrimeCaptionHandles.push_back(caption.handle);
        m_Captions.push_back(caption);
    }
}

void CEarthGridMeridians::GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int /*id*/) {
    // Covers the two captions of the name; the degree numbers are not reported.
    for (const TextHandle& handle : m_PrimeCaptionHandles) AppendEntryCentre(positions, m_pOwnText, handle);
}

void CEarthGridMeridians::CreatePickObjects(CGridPicking* picking) {
    const int id = SceneObjectID("HG_Prime Meridian");
    for (const TextHandle& handle : m_PrimeCaptionHandles) {
        // A record made for the call: the text and the handle are filled in, the anchor is not.
        // The degree numbers get no pick object here.
        GridCaption caption;
        caption.text = m_pOwnText;
        caption.handle = handle;
        AddCaptionPickObject(picking, caption, "HG_Prime Meridian", id);
    }
}

// ---------------------------------------------------------------- parallels

CEarthGridParallels::CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Parallels";
    // In a name like "p_Equator_n1" the first capture is "Equator", the main group's name.
    m_strLinePattern = "p_([^_]+)(_[sn][0-9]+)?";
    m_strMainGroupName = "Equator";
}

bool CEarthGridParallels::IsMyHighlightName(const std::string& name) const { return name == "HG_Equator"; }

// Latitude 0 would read "0°S", but BuildGeometry writes the equator's name there instead of a
// number.
std::wstring CEarthGridParallels::LatitudeText(float latitude) {
    return FormatWString(L"%.0f\u00B0", std::fabs(latitude)) + (latitude > 0.0f ? L"N" : L"S");
}

void CEarthGridParallels::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    // Sized before anything else, so the callbacks below can write by index and BuildGeometry
    // finds the entries even without tuning.
    m_CaptionLongitudes.resize(m_nCaptionCount, 0.0f);
    if (!tuning) {
        CEarthGridPart::ReadTuning(tuning, prefix);
        return;
    }
    const std::string P = prefix + m_strName + ".";
    const std::string language = LanguageTag() + ".";
    for (unsigned i = 0; i < m_nCaptionCount; ++i) {
        const int index = static_cast<int>(i);
        const std::string key = FormatString("%s%s%s%i", P.c_str(), language.c_str(), "CaptionLongitude", index);
        // The default spreads the captions evenly in whole degrees: a count of 4 gives 0, 90, 180
        // and 270. The division is an integer one.
        DeclareLanguageKey(*this, tuning, key, P + "en." + FormatString("CaptionLongitude%i", index),
                           static_cast<float>(index * 360 / static_cast<int>(m_nCaptionCount)));
        // The index is captured by value, as the loop variable is gone when the callback runs
        // later.
        AddParameterLink(key, [this, i](float longitude) { m_CaptionLongitudes[i] = longitude; });
    }

    CEarthGridPart::ReadTuning(tuning, prefix);

    GetParameter(P + "NumbersSize", m_fTextSize);
    // Stored for the next caption build.
    AddParameterLink(P + "NumbersSize", [this](float size) { m_fNumbersSize = size; });
    if (LineGroup* equator = MainGroup()) equator->isMain = true;
}

// Goes through eleven parallels from 75 south to 75 north. The equator is labelled with its name
// in the part's own text, at the tuned longitudes; the others get their number in the shared text,
// four times round the globe.
void CEarthGridParallels::BuildGeometry() {
    m_EquatorCaptionHandles.clear();
    m_Captions.reserve(m_Captions.size() + 44);
    const std::wstring equatorLabel = SceneObjectLabel("HG_Equator");

    // k = 0 gives -75, 5 gives the equator and 10 gives 75.
    for (int k = 0; k <= 10; ++k) {
        const float phi = -75.0f + 15.0f * static_cast<float>(k);
        const bool equator = std::fabs(phi) < 1.0f;
        CStaticText3D* text = equator ? m_pOwnText : m_pSharedText;
        // Skips just the captions of the missing text; the other kind is still built.
        if (!text) continue;
        const std::wstring caption = equator ? equatorLabel : LatitudeText(phi);
        const float w = text->MeasureText(caption, true);
        // The name includes its letter spacing and uses the part's text size, the numbers their
        // own size without spacing.
        const float Lw =
            equator ? m_fTextSize * (w + static_cast<float>(std::max<size_t>(caption.size(), 1) - 1) * m_fLetterSpacing)
                    : m_fNumbersSize * w;
        const float cosPhi = std::cos(phi * kDegreesToRadians);
        // Length in degrees of longitude on this parallel: twice the equator's at 60 degrees.
        const float L = Lw / cosPhi;
        // The equator's name gets a letter size fitted to its arc; the numbers pass 0.
        const float letterSize =
            equator ? LetterSize(MeasureCaptionArc(m_fTextSize * w / cosPhi, m_fEarthRadius, phi), w) : 0.0f;
        const unsigned count = equator ? m_nCaptionCount : 4;
        for (unsigned j = 0; j < count; ++j) {
            // A number begins a little east of its meridian, clear of the
            // meridian's own number and of a name written along the
            // meridian; the equator's name is centred on its longitude.
            const float start = equator ? (j < m_CaptionLongitudes.size() ? m_CaptionLongitudes[j] : 0.0f) - 2.0f * L
                                        : 90.0f * static_cast<float>(j) + kNumberLongitudeOffset;
            CSplinePath path;
            // The five points span four lengths. For the equator's name, which starts two lengths
            // west, the path is thereby centred on the tuned longitude.
            for (int m = 0; m < 5; ++m) {
                const float lambda = start + static_cast<float>(m) * L;
                Ogre::Vector3 point;
                path.AddPoint(LatLongToPosition(point, phi, CaptionRadius(phi, lambda), lambda), false);
            }
            GridCaption record;
            record.text = text;
            LatLongToPosition(record.anchor, phi, m_fEarthRadius, start);
            record.handle = text->AddText(path, m_TextDisplacement, Ogre::Vector3::ZERO, caption,
                                          equator ? m_SpecialTextColor : m_TextColor, equator, 0.0f, 1.0f,
                                          letterSize);
            // Kept apart from m_Captions because the name is what gets reported and picked, not
            // the numbers.
            if (equator) m_EquatorCaptionHandles.push_back(record.handle);
            m_Captions.push_back(record);
        }
    }
}

void CEarthGridParallels::GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int /*id*/) {
    for (const TextHandle& handle : m_EquatorCaptionHandles) AppendEntryCentre(positions, m_pOwnText, handle);
}

void CEarthGridParallels::CreatePickObjects(CGridPicking* picking) {
    const int id = SceneObjectID("HG_Equator");
    // Several captions share one identifier, so a hit on any of them means the equator.
    for (const TextHandle& handle : m_EquatorCaptionHandles) {
        GridCaption caption;
        caption.text = m_pOwnText;
        caption.handle = handle;
        AddCaptionPickObject(picking, caption, "HG_Equator", id);
    }
}

// ---------------------------------------------------- polar circles, tropics

CEarthGridPolarCircle::CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                             GridHeightMap* heightMap, unsigned captionsPerCircle)
    : CEarthGridPart(sceneManager, sharedText, heightMap), m_nCaptionsPerCircle(captionsPerCircle) {
    m_strName = "PolarCircles";
    m_strLinePattern = "pc_(.*)";
    ReadNames();
}

// Labels and identifiers are looked up from the two names as they are now. Whoever changes the
// names has to call this again, as the constructor of CEarthGridTropic does.
void CEarthGridPolarCircle::ReadNames() {
    m_strNorthLabel = SceneObjectLabel(m_strNorthName);
    m_strSouthLabel = SceneObjectLabel(m_strSouthName);
    m_nNorthId = SceneObjectID(m_strNorthName);
    m_nSouthId = SceneObjectID(m_strSouthName);
}

bool CEarthGridPolarCircle::IsMyHighlightName(const std::string& name) const {
    return name == m_strNorthName || name == m_strSouthName;
}

void CEarthGridPolarCircle::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    // Done with or without tuning, so the callbacks and BuildGeometry find one entry per caption.
    m_NorthLongitudes.resize(m_nCaptionsPerCircle, 0.0f);
    m_SouthLongitudes.resize(m_nCaptionsPerCircle, 0.0f);
    if (tuning) {
        const std::string P = prefix + m_strName + ".";
        const std::string language = LanguageTag() + ".";
        for (unsigned i = 0; i < m_nCaptionsPerCircle; ++i) {
            const int index = static_cast<int>(i);
            // The stem becomes two keys, for example "CaptionLongitude0N" and
            // "CaptionLongitude0S", so the hemispheres can be tuned apart.
            const std::string stem = FormatString("%s%s%s%i", P.c_str(), language.c_str(), "CaptionLongitude", index);
            const float longitude = static_cast<float>(index * 360 / static_cast<int>(m_nCaptionsPerCircle));
            DeclareLanguageKey(*this, tuning, stem + "N", P + FormatString("en.CaptionLongitude%iN", index), longitude);
            DeclareLanguageKey(*this, tuning, stem + "S", P + FormatString("en.CaptionLongitude%iS", index), longitude);
            AddParameterLink(stem + "N", [this, i](float value) { m_NorthLongitudes[i] = value; });
            AddParameterLink(stem + "S", [this, i](float value) { m_SouthLongitudes[i] = value; });
        }
    }
    CEarthGridPart::ReadTuning(tuning, prefix);
    // Both circles are main lines here, unlike the meridians and parallels, where one group is
    // singled out.
    for (auto& [name, group] : m_LineGroups) group.isMain = true;
}

// Writes the name of each circle m_nCaptionsPerCircle times round it, first for the south and then
// for the north. GetCaptionPositions and CreatePickObjects tell the hemispheres apart by this
// order alone: with 4 per circle, entries 0 to 3 are southern and 4 to 7 northern. Nothing else
// may be put in front of them in m_Captions.
void CEarthGridPolarCircle::BuildGeometry() {
    if (!m_pOwnText) return;
    // One cosine serves both hemispheres, as it is the same for a latitude and its negative.
    const float c = std::cos(m_fCircleLatitude * kDegreesToRadians);
    for (const int h : {-1, 1}) {
        const bool north = h > 0;
        const std::wstring& text = north ? m_strNorthLabel : m_strSouthLabel;
        const std::vector<float>& longitudes = north ? m_NorthLongitudes : m_SouthLongitudes;
        const float phi = static_cast<float>(h) * m_fCircleLatitude;
        const float w = m_pOwnText->MeasureText(text, true);
        const float W = w + static_cast<float>(std::max<size_t>(text.size(), 1) - 1) * m_fLetterSpacing;
        const float L = m_fTextSize * W / c;
        for (unsigned i = 0; i < m_nCaptionsPerCircle; ++i) {
            const float lambda = i < longitudes.size() ? longitudes[i] : 0.0f;
            const float R = CaptionRadius(phi, lambda);
            // Measured anew for every caption because the ground under it, and so the arc, may
            // differ. The positive latitude does for the southern circle too.
            const float letterSize = LetterSize(MeasureCaptionArc(m_fTextSize * w / c, R, m_fCircleLatitude), w);
            CSplinePath path;
            for (int m = 0; m < 9; ++m) {
                // Nine points from 2 L west of the longitude to 2 L east of it: a longitude of 90
                // with L = 4 gives 82 to 98 in steps of 2.
                const float longitude = (lambda - 2.0f * L) + static_cast<float>(m) * L / 2.0f;
                Ogre::Vector3 point;
                path.AddPoint(LatLongToPosition(point, phi, CaptionRadius(phi, longitude), longitude), false);
            }
            GridCaption caption;
            caption.text = m_pOwnText;
            // The anchor is the middle of the path; where the path yields no point there, the
            // caption's own longitude stands in.
            if (!path.GetPoint(path.GetLength() / 2.0f, caption.anchor))
                LatLongToPosition(caption.anchor, phi, R, lambda);
            caption.handle = m_pOwnText->AddText(path, m_TextDisplacement, Ogre::Vector3::ZERO, text,
                                                 north ? m_TextColor : m_SpecialTextColor, true, 0.0f, 1.0f,
                                                 letterSize);
            m_Captions.push_back(caption);
        }
    }
}

void CEarthGridPolarCircle::GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) {
    // The southern entries come first. Any identifier other than the southern one selects the
    // north, and the loop stops at the end of the list if the captions were not built.
    const size_t first = id == m_nSouthId ? 0 : m_nCaptionsPerCircle;
    for (size_t r = first; r < first + m_nCaptionsPerCircle && r < m_Captions.size(); ++r)
        AppendEntryCentre(positions, m_Captions[r].text, m_Captions[r].handle);
}

void CEarthGridPolarCircle::CreatePickObjects(CGridPicking* picking) {
    for (size_t r = 0; r < m_Captions.size(); ++r) {
        // The same order as in BuildGeometry decides which name and identifier a caption reports.
        const bool south = r < m_nCaptionsPerCircle;
        AddCaptionPickObject(picking, m_Captions[r], south ? m_strSouthName : m_strNorthName,
                             south ? m_nSouthId : m_nNorthId);
    }
}

CEarthGridTropic::CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                   GridHeightMap* heightMap)
    : CEarthGridPolarCircle(sceneManager, sharedText, heightMap, 4) {
    // The base constructor has already run with the polar circles' names, so the labels and
    // identifiers must be read again once the tropics' names are set.
    m_strName = "Tropics";
    m_strLinePattern = "t_(.*)";
    m_fCircleLatitude = 23.4378f;
    m_bDashed = true;
    m_strNorthName = "HG_Tropic of Cancer";
    m_strSouthName = "HG_Tropic of Capricorn";
    ReadNames();
}

void CEarthGridTropic::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    CEarthGridPolarCircle::ReadTuning(tuning, prefix);
    if (!tuning) return;
    const std::string key = prefix + m_strName + ".DashLength";
    GetParameter(key, 5.0f);
    // A new dash length goes straight to the materials; the captions need no rebuild for it.
    AddParameterLink(key, [this](float length) {
        m_fDashLength = length;
        ApplyDashes();
    });
}

void CEarthGridTropic::CreateLineRenderables() {
    CEarthGridPart::CreateLineRenderables();
    // Needed after the base class has done its work: ApplyDashes skips groups without a material,
    // so a length read earlier may not have reached any.
    ApplyDashes();
}

// Cuts the lines into dashes with a texture in the first pass of every group's material. It can
// run again at will, since it reuses texture unit 0 and creates one only when the pass has none.
void CEarthGridTropic::ApplyDashes() {
    for (auto& [name, group] : m_LineGroups) {
        if (!group.material || group.material->getNumTechniques() == 0 ||
            group.material->getTechnique(0)->getNumPasses() == 0)
            continue;
        Ogre::Pass* pass = group.material->getTechnique(0)->getPass(0);
        Ogre::TextureUnitState* unit =
            pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
        unit->setTextureName("Dash.png", Ogre::TEX_TYPE_2D);
        // No filtering and no mipmaps, so the dashes keep hard edges instead of fading into grey
        // with distance.
        unit->setTextureFiltering(Ogre::TFO_NONE);
        unit->setNumMipmaps(0);
        // The colour is taken from the vertex alone, and the texture acts through the alpha
        // channel, so it opens gaps without tinting the line.
        unit->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_DIFFUSE, Ogre::LBS_TEXTURE);
        unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT);
        // Wrapping repeats the dash along the line wherever the texture coordinate passes 1.
        unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
        if (pass->hasVertexProgram()) {
            const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
            // Setting a constant the program does not declare would throw, hence the question
            // first.
            if (DeclaresConstant(parameters, "tc_scale"))
                parameters->setNamedConstant("tc_scale", m_fDashLength);
        }
    }
}

// ----------------------------------------------------------------- date line

CInternationalDateLine::CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                               GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "IDL";
    m_strLinePattern = "IDL";
    m_strMainGroupName = "Lines";
    m_bOpenLines = true;
}

bool CInternationalDateLine::IsMyHighlightName(const std::string& name) const { return name == "HG_IDL"; }

// The first polyline of the first group stands for the whole date line. The pointer leads into
// m_LineGroups and holds until that group changes; null means that no line was loaded, which the
// callers test for.
const std::vector<Ogre::Vector3>* CInternationalDateLine::DateLine() const {
    if (m_LineGroups.empty() || m_LineGroups.begin()->second.polylines.empty()) return nullptr;
    return &m_LineGroups.begin()->second.polylines.front();
}

void CInternationalDateLine::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    // Declared outside the block because the link is made after the base class's call, with the
    // same key stem.
    std::string L;
    if (tuning) {
        const std::string P = prefix + m_strName + ".";
        L = P + LanguageTag() + ".";
        DeclareLanguageKey(*this, tuning, L + "CaptionLatitudeN", P + "en.CaptionLatitudeN", 30.0f);
        DeclareLanguageKey(*this, tuning, L + "CaptionLatitudeS", P + "en.CaptionLatitudeS", -30.0f);
    }
    CEarthGridPart::ReadTuning(tuning, prefix);
    if (tuning)
        AddParameterLink(L + "CaptionLatitudeN", L + "CaptionLatitudeS", [this](float north, float south) {
            m_fCaptionLatitudeN = north;
            m_fCaptionLatitudeS = south;
        });
    if (!m_LineGroups.empty()) m_LineGroups.begin()->second.isMain = true;
}

// Places the name twice along a meridian near the line, once north and once south. Without a line
// there is no longitude to take, so nothing is written.
void CInternationalDateLine::BuildGeometry() {
    const std::vector<Ogre::Vector3>* line = DateLine();
    if (!line || !m_pOwnText) return;
    const std::wstring label = SceneObjectLabel("HG_IDL");
    const float w = m_pOwnText->MeasureText(label, true);
    const float L =
        m_fTextSize * (w + m_fLetterSpacing * static_cast<float>(std::max<size_t>(label.size(), 1) - 1));

    std::vector<float> latitudes(line->size()), longitudes(line->size());
    for (size_t i = 0; i < line->size(); ++i) PointAngles((*line)[i], latitudes[i], longitudes[i]);

    float lambda = 0.0f, letterSize = 0.0f;
    // North has to come first: its longitude is the fallback for the south, and its letter size is
    // used for both.
    for (const bool north : {true, false}) {
        const float c = north ? m_fCaptionLatitudeN : m_fCaptionLatitudeS;
        const float s = c - 2.0f * L;
        // The northern caption takes the first point south of its start from
        // the north; the southern one the first point north of its start
        // from the south, else the northern caption's longitude.
        if (north) {
            lambda = 0.0f;
            // For c = 30 and L = 3 the start is 24, so of vertices at 40, 30 and 20 the last one
            // gives the longitude. This relies on the polyline running from north to south.
            for (size_t i = 0; i < line->size(); ++i)
                if (latitudes[i] < s) {
                    lambda = longitudes[i];
                    break;
                }
        } else {
            // The decrement inside the condition lets the unsigned index reach 0 without wrapping.
            // For a start of -36, with vertices ending in -20 and -40, the one at -20 is taken.
            for (size_t i = line->size(); i-- > 0;)
                if (latitudes[i] > s) {
                    lambda = longitudes[i];
                    break;
                }
        }
        // One radius, taken at the caption's centre, serves the whole path, and the longitude is
        // fixed too, so the name runs straight north without following the line's bends.
        const float R = CaptionRadius(c, lambda);
        CSplinePath path;
        for (int k = 0; k < 5; ++k) {
            Ogre::Vector3 point;
            path.AddPoint(LatLongToPosition(point, s + static_cast<float>(k) * L, R, lambda), false);
        }
        if (north) letterSize = LetterSize(MeasureCaptionArc(m_fTextSize * w, R, s), w);
        GridCaption caption;
        caption.text = m_pOwnText;
        LatLongToPosition(caption.anchor, s, m_fEarthRadius, lambda);
        caption.handle = m_pOwnText->AddText(path, m_TextDisplacement, Ogre::Vector3::ZERO, label, m_TextColor, true,
                                             0.0f, 1.0f, letterSize);
        m_Captions.push_back(caption);
    }
}

void CInternationalDateLine::GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int /*id*/) {
    for (const GridCaption& caption : m_Captions) AppendEntryCentre(positions, caption.text, caption.handle);
}

void CInternationalDateLine::CreatePickObjects(CGridPicking* picking) {
    const int id = SceneObjectID("HG_IDL");
    for (const GridCaption& caption : m_Captions) AddCaptionPickObject(picking, caption, "HG_IDL", id);
    // The line itself can be picked as well as its captions; PickTest decides whether it is hit.
    AddLinePickObject(picking, "HG_IDL", id);
}

// Takes the point where the ray meets the globe and compares its distance from each segment of the
// line with a tolerance. Neither an invisible line nor a ray that misses the globe gives a hit.
CEarthGridPart::PickResult CInternationalDateLine::PickTest(const Ogre::Ray& ray, int /*lineIndex*/) {
    const std::vector<Ogre::Vector3>* line = DateLine();
    float t = 0.0f;
    if (!line || !(m_bVisible || m_bMainVisible) || !MeetGlobe(ray, m_fEarthRadius, t)) return {};
    const Ogre::Vector3 q = ray.getPoint(t);
    // In world units and growing with the zoom factor: 50 units at a factor of 0.5.
    const float threshold = 100.0f * m_fZoomFactor;
    for (size_t i = 1; i < line->size(); ++i)
        if (DistanceToSegment(q, (*line)[i - 1], (*line)[i]) < threshold) return {true, t};
    return {};
}

// ---------------------------------------------------------------- terminator

CTerminatorLine::CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                 GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Terminator";
    m_strMainGroupName = "Line";
    // The captions turn with the ring.
    if (m_pOwnText) {
        // The base class's text has to go before the pointer is overwritten. The new one hangs on
        // the part's node, and the font may be null when there is no shared text.
        delete m_pOwnText;
        m_pOwnText = new CStaticText3D(sceneManager, sharedText ? sharedText->GetFont() : nullptr, m_pNode, "",
                                       "StaticText3D");
    }
}

bool CTerminatorLine::IsMyHighlightName(const std::string& name) const { return name == "HG_Terminator"; }

void CTerminatorLine::CreateLineEntities(Ogre::SceneManager* /*gridScene*/) {
    // A ring of 120 points round the equator of the part's own frame, on the
    // radius the part has now; the part's node turns it to face the Sun.
    LineGroup& group = m_LineGroups[m_strMainGroupName];
    group.pointCount = kRingPoints + 1;
    group.polylines.assign(1, std::vector<Ogre::Vector3>(kRingPoints));
    for (int i = 0; i < kRingPoints; ++i) {
        // Steps of 3 degrees: the last point lies at 357, so the first is not stored twice.
        const float longitude = static_cast<float>(i) * 360.0f / kRingPoints;
        LatLongToPosition(group.polylines[0][i], 0.0f, m_fEarthRadius, longitude);
    }
}

void CTerminatorLine::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    CEarthGridPart::ReadTuning(tuning, prefix);
    if (!tuning) return;
    // Ties three colour channels and a strength to one vector, the strength in w. The callback
    // keeps a reference to the target, which must therefore live as long as the link; both targets
    // are members.
    const auto link = [this](const std::string& stem, Ogre::Vector4& target) {
        AddParameterLink(stem + "Color.r", stem + "Color.g", stem + "Color.b", stem + "Strength",
                         [&target](float r, float g, float b, float strength) {
                             target = Ogre::Vector4(r, g, b, strength);
                         });
    };
    link("Atmosphere.Lighting.GridTerminatorTextShade", m_TextShade);
    link("Atmosphere.Lighting.GridTerminatorShade", m_LineShade);
}

// Writes the name four times on the ring, in the ring's own frame. There the ring is the equator,
// so lengths need no cosine and one letter size fits all four.
void CTerminatorLine::BuildGeometry() {
    if (!m_pOwnText) return;
    const std::wstring label = SceneObjectLabel("HG_Terminator");
    const float w = m_pOwnText->MeasureText(label, true);
    const float length =
        m_fTextSize * (w + static_cast<float>(std::max<size_t>(label.size(), 1) - 1) * m_fLetterSpacing);
    const float letterSize = LetterSize(MeasureCaptionArc(m_fTextSize * w, m_fEarthRadius, 0.0f), w);
    // Each caption runs the way it reads upright where the ring stands now:
    // on a ring through the poles one side runs north and the other south.
    // The Sun turns the ring about the axis through the poles day by day,
    // which keeps every caption's reading way, so the choice holds.
    Ogre::Vector3 sun;
    // Worked out from the Sun here, since the node may not have been turned yet when the captions
    // are built. Without a Sun the ring's own frame is used.
    const Ogre::Quaternion orientation =
        SunDirection(m_pSceneManager, sun) ? RingOrientation(sun) : Ogre::Quaternion::IDENTITY;
    for (const float a : {45.0f, 135.0f, 225.0f, 315.0f}) {
        Ogre::Vector3 from, to;
        LatLongToPosition(from, 0.0f, m_fEarthRadius, a - 2.0f * length);
        LatLongToPosition(to, 0.0f, m_fEarthRadius, a + 2.0f * length);
        // The test needs world directions, so the ends are turned first: their difference is the
        // running direction, their sum points outwards through the caption's middle.
        const bool forward = caption_layout::ReadsForward(orientation * (to - from), orientation * (from + to));
        // A negative length reverses the path: for a = 45 and a length of 3 it runs from 51 down
        // to 39 instead of from 39 up to 51.
        const float L = forward ? length : -length;
        CSplinePath path;
        for (int k = 0; k < 5; ++k) {
            const float longitude = (a - 2.0f * L) + static_cast<float>(k) * L;
            Ogre::Vector3 point;
            path.AddPoint(LatLongToPosition(point, 0.0f, m_fEarthRadius, longitude), false);
        }
        GridCaption caption;
        caption.text = m_pOwnText;
        // Anchored at the middle of the path, or at the caption's own longitude when the path
        // yields no point.
        if (!path.GetPoint(path.GetLength() / 2.0f, caption.anchor))
            LatLongToPosition(caption.anchor, 0.0f, m_fEarthRadius, a);
        caption.handle = m_pOwnText->AddText(path, m_TextDisplacement, Ogre::Vector3::ZERO, label, m_TextColor, true,
                                             0.0f, 1.0f, letterSize);
        m_Captions.push_back(caption);
    }
}

void CTerminatorLine::GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int /*id*/) {
    for (const GridCaption& caption : m_Captions) AppendEntryCentre(positions, caption.text, caption.handle);
}

void CTerminatorLine::CreatePickObjects(CGridPicking* picking) {
    const int id = SceneObjectID("HG_Terminator");
    for (const GridCaption& caption : m_Captions) AddCaptionPickObject(picking, caption, "HG_Terminator", id);
    AddLinePickObject(picking, "HG_Terminator", id);
}

// Turns the ray's hit on the globe back into the ring's frame, where the ring is the equator; the
// latitude there is the angle between the point and the line. No distances to segments are needed,
// as they are for the date line.
CEarthGridPart::PickResult CTerminatorLine::PickTest(const Ogre::Ray& ray, int /*lineIndex*/) {
    float t = 0.0f;
    if (!(m_bVisible || m_bMainVisible) || !MeetGlobe(ray, m_fEarthRadius, t)) return {};
    const Ogre::Quaternion orientation = m_pNode ? m_pNode->getOrientation() : Ogre::Quaternion::IDENTITY;
    const Ogre::Vector3 q = orientation.Inverse() * ray.getPoint(t);
    float latitude = 0.0f, longitude = 0.0f;
    PointAngles(q, latitude, longitude);
    // The tolerance is an angle in radians: a zoom factor of 1 allows 0.0025, about 0.14 degrees
    // to either side.
    if (std::fabs(latitude * kDegreesToRadians) <= m_fZoomFactor * 0.0025f) return {true, t};
    return {};
}

// Hands the tuned shades on, lets the base class update and then turns the node to the Sun. The
// callbacks merely store the shades, so a change shows from the next call.
void CTerminatorLine::Update(Ogre::Camera* camera, std::optional<float> time) {
    m_GridShade = m_LineShade;
    if (m_pOwnText)
        m_pOwnText->shadeColor = Ogre::ColourValue(m_TextShade.x, m_TextShade.y, m_TextShade.z, m_TextShade.w);
    CEarthGridPart::Update(camera, time);
    Ogre::Vector3 s;
    // Without a node or a Sun the ring keeps its last orientation.
    if (!m_pNode || !SunDirection(m_pSceneManager, s)) return;
    // Sunlight along the axis leaves no north in the ring's plane.
    if (s.crossProduct(Ogre::Vector3::UNIT_Z).isZeroLength()) return;
    // Puts the node's Z axis along the light. The ring lies in the plane across that axis, which
    // is where day and night meet, and the captions follow because their text hangs on the same
    // node.
    m_pNode->setOrientation(RingOrientation(s));
}
