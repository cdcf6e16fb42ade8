/*
 * Draws the ecliptic as a closed, dashed thick line round the sky, sets captions along it and
 * tests rays against it. CreateRenderables has to run first: it stores the ecliptic pole and the
 * points got by turning the equinox point about it, then hands over to the base class. The line is
 * built from those points, while captions and hit test use the stored pole, so that all three
 * agree. Settings arrive through parameter links that write the fields, and a new dash length is
 * passed on to the materials at once.
 */
#include "Project/sky/StarrySkyEcliptic.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Engine/ThickLineBuilder.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/CaptionArc.h"
#include "Project/sky/StarrySkyGridPickObjects.h"
#include "desktop/Text.h"

#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreQuaternion.h>
#include <OgreSphere.h>
#include <OgreTextureUnitState.h>

#include <cmath>

namespace {

constexpr float kMinimumSegment = 0.001f;
constexpr float kSkyRadius = 3.0e8f;
// Where a hit on a line is reported: the distance of the star sphere.
constexpr float kLineHitDistance = 3.0e8f;
// 1 - cos of the largest angle from the ecliptic that still hits it (about 0.573 degrees).
constexpr double kHitTolerance = 5e-5;
// One more than the 72 steps of 5 degrees, since the last point falls on the first again. It has
// to stay in step with m_nSegments and with the divisor in CreateRenderables.
constexpr unsigned kPointCount = 73;

}  // namespace

CEclipticLine::CEclipticLine(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode)
    : CStarrySkyGridPart(sceneManager, text, parentNode) {
    SetName("Ecliptic");
    m_nSegments = 72;
    m_fDashLength = 5.0f;
    m_bLineTexture = true;
}

CEclipticLine::~CEclipticLine() { m_Points.clear(); }

// Right ascension and declination zero lie on both the equator and the ecliptic, so turning this
// point about the ecliptic pole sweeps out the ecliptic itself.
Ogre::Vector3 CEclipticLine::EquinoxPoint() {
    float latitude = 0.0f, longitude = 0.0f;
    EquatorialToGeographic(latitude, longitude, 0.0, 0.0, 0.0);
    Ogre::Vector3 direction;
    LatLongToPosition(direction, latitude, 1.0f, longitude);
    return direction * kSkyRadius;
}

void CEclipticLine::CreateRenderables() {
    m_Points.clear();
    m_Pole = GetEclipticPoleDirection();
    const Ogre::Vector3 p0 = EquinoxPoint();
    for (unsigned i = 0; i < kPointCount; ++i) {
        const float angle = static_cast<float>(i) * Ogre::Math::TWO_PI / 72.0f;
        m_Points.push_back(Ogre::Quaternion(Ogre::Radian(angle), m_Pole) * p0);
    }
    m_nLinesSize = 2 * m_nSegments;
    CStarrySkyGridPart::CreateRenderables();
}

void CEclipticLine::BuildLines() {
    if (!m_pLines || m_Points.size() < kPointCount) return;
    const std::uint32_t colour = m_Color.getAsABGR();
    ThickLineBuilder builder(*m_pLines, kMinimumSegment);
    const float start[2] = {0.0f, 0.0f};
    builder.MoveTo(m_Points[0], start);
    // The loop stops at point 71, and the line is closed with m_Points[0] rather than point 72,
    // which rounding may have moved slightly. The closing coordinate is 72 and not 0, so the last
    // textured segment runs from 71 to 72 like the others instead of back through the whole
    // pattern.
    for (unsigned i = 1; i < kPointCount - 1; ++i) {
        const float along[2] = {m_bLineTexture ? static_cast<float>(i) : 0.0f, 0.0f};
        builder.AddPoint(m_Points[i], colour, along);
    }
    const float end[2] = {static_cast<float>(kPointCount - 1), 0.0f};
    builder.AddPoint(m_Points[0], colour, end);
    builder.End();
}

void CEclipticLine::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    CStarrySkyGridPart::ReadSettings(tuning, prefix);
    const std::string K = prefix + GetName() + ".";
    m_fDashLength = GetParameter(K + "DashLength", 5.0f);
    AddParameterLink(K + "DashLength", [this](float value) {
        m_fDashLength = value;
        ApplyDashes();
    });
    // A changed longitude is only stored; it shows when BuildCaptions next runs. The index is
    // captured by value because the loop is over when the link is called.
    for (int i = 0; i < kCaptionCount; ++i)
        AddParameterLink(K + FormatString("CaptionLongitude%i", i),
                         [this, i](float value) { m_CaptionLongitudes[i] = value; });
}

void CEclipticLine::ApplyDashes() {
    for (const Ogre::MaterialPtr& material : m_Materials) {
        Ogre::Pass* pass = FirstPass(material);
        if (!pass) continue;
        Ogre::TextureUnitState* unit = nullptr;
        // Looks for the unit that already carries the dash texture, so that repeated calls do not
        // pile up units.
        for (unsigned short i = 0; i < pass->getNumTextureUnitStates() && !unit; ++i)
            if (pass->getTextureUnitState(i)->getTextureName() == kDashTexture) unit = pass->getTextureUnitState(i);
        if (!unit) unit = pass->createTextureUnitState();
        unit->setTextureName(kDashTexture, Ogre::TEX_TYPE_2D);
        unit->setTextureFiltering(Ogre::TFO_NONE);
        unit->setNumMipmaps(0);
        // The coordinate along the line grows far beyond 1, so the texture has to repeat; clamped,
        // the dashes would end after the first repeat.
        unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
        // The colour comes from the diffuse source alone; the texture acts only through its alpha,
        // which cuts the gaps.
        unit->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_DIFFUSE, Ogre::LBS_TEXTURE);
        unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT);
        if (pass->hasVertexProgram()) SetIfDeclared(pass->getVertexProgramParameters(), "tc_scale", m_fDashLength);
    }
}

void CEclipticLine::BuildCaptions() {
    // The pole the line was built about, so that the names lie on it.
    const Ogre::Vector3 n = m_Pole;
    const Ogre::Vector3 p0 = EquinoxPoint();
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    const std::wstring label = db ? db->GetSceneObjectLabel(kSceneName, false) : Utf8ToWide(kSceneName);
    const float w = m_pText ? m_pText->MeasureText(label, true) : 0.0f;
    const float characters = label.empty() ? 0.0f : static_cast<float>(label.size() - 1);
    const float length = (characters * m_fLetterSpacing + w) * m_fTextSize;
    const float side = IsCameraOppositeAxis(n) ? 1.0f : -1.0f;
    // A text the font cannot measure is stretched over its path.
    const float letterSize = w > 0.0f ? MeasureCaptionArc(w * m_fTextSize, kSkyRadius, 0.0f) / w : 0.0f;

    m_Captions.reserve(m_Captions.size() + kCaptionCount);
    for (const float longitude : m_CaptionLongitudes) {
        const Ogre::Vector3 c = Ogre::Quaternion(Ogre::Degree(longitude), n) * p0;
        std::vector<Ogre::Vector3> points;
        // Five points from -2 to 2 times length, in degrees about the caption's centre. Nine
        // letters with spacing 0.5, w 6 and text size 2 give (8 * 0.5 + 6) * 2 = 20, so the path
        // runs from -40 to 40.
        for (int j = 0; j <= 4; ++j)
            points.push_back(Ogre::Quaternion(Ogre::Degree(static_cast<float>(j - 2) * side * length), n) * c);
        AddCaption(points, c, label, m_TextColor, false, letterSize);
    }
}

std::vector<Ogre::Vector3> CEclipticLine::GetCaptionPositions() {
    std::vector<Ogre::Vector3> positions;
    if (!m_pText) return positions;
    for (const Caption& caption : m_Captions) positions.push_back(m_pText->GetEntryBox(caption.handle).getCenter());
    return positions;
}

void CEclipticLine::CreatePickObjects(CObjectPicker* picker) {
    for (const Caption& caption : m_Captions) {
        auto object = std::make_shared<CStarrySkyGridTextObject>(m_pText, caption.handle, kSceneName, m_fGridRadius,
                                                                 SceneObjectIDs(kSceneName));
        AddPickObject(object);
        if (picker) picker->AddObject(object);
    }
    auto line = std::make_shared<CStarrySkyGridGeomObject>(kSceneName, this);
    AddPickObject(line);
    if (picker) picker->AddObject(line);
}

CStarrySkyGridPart::HitResult CEclipticLine::HitTest(const Ogre::Ray& ray, int) {
    if (!IsVisible()) return {};
    // With false as the last argument, a ray that starts inside the sphere gives the point where
    // it leaves, not a hit at distance 0.
    const auto [found, t] = Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_fGridRadius), false);
    if (!found) return {};
    const Ogre::Vector3 p = ray.getPoint(t);
    // The double cross product is the part of p at right angles to the pole, its projection on the
    // ecliptic plane, so the dot product below is the cosine of the angle from the ecliptic. Half
    // a degree off gives about 3.8e-5, a hit; one degree gives about 1.5e-4, a miss. Straight at
    // the pole r is practically zero and the ray misses.
    const Ogre::Vector3 r = m_Pole.crossProduct(p).crossProduct(m_Pole);
    const Ogre::Vector3 d = p.length() > 0.0f ? p.normalisedCopy() : p;
    const Ogre::Vector3 k = r.length() > 0.0f ? r.normalisedCopy() : r;
    if (1.0 - static_cast<double>(d.dotProduct(k)) > kHitTolerance) return {};
    return {true, kLineHitDistance};
}
