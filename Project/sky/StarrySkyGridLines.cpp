/*
 * Turns steps of right ascension and declination into the line strips and curved captions of the
 * equatorial grid. ReadSettings takes the values the geometry depends on, then runs the base
 * version, which comes back through the virtual CreateRenderables, where buffers are sized, and
 * BuildLines, where they are filled. Captions are laid later on short arcs, and the equator's
 * handles are kept for picking. The sizes must agree with the drawing loops, so a change of step,
 * skip or segment count concerns both.
 */
#include "Project/sky/StarrySkyGridLines.h"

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
#include <OgreSceneNode.h>
#include <OgreSphere.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinimumSegment = 0.001f;
// Where a hit on a line is reported: the distance of the star sphere.
constexpr float kLineHitDistance = 3.0e8f;
// 1 - cos of the largest declination that still hits the equator (about 0.573 degrees).
constexpr double kEquatorHitTolerance = 5e-5;

// Captions divide their width by this to turn a length along a circle into a step of longitude: at
// 60 degrees the cosine is 0.5, so the step doubles and the text keeps its length on the smaller
// circle.
float CosDegrees(float degrees) { return std::cos(Ogre::Math::DegreesToRadians(degrees)); }

// "alpha" := value on the first pass's vertex program of each material.
void SetMinorAlpha(const Ogre::MaterialPtr (&materials)[2], float value) {
    for (const Ogre::MaterialPtr& material : materials) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram()) SetIfDeclared(pass->getVertexProgramParameters(), "alpha", value);
    }
}

}  // namespace

// --- hour circles -----------------------------------------------------------------

CStarrySkyGridMeridians::CStarrySkyGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* text,
                                                 Ogre::SceneNode* parentNode)
    : CStarrySkyGridPart(sceneManager, text, parentNode) {
    SetName("Meridians");
    m_nSegments = 5;
}

CStarrySkyGridMeridians::~CStarrySkyGridMeridians() { m_PickableCaptions.clear(); }

void CStarrySkyGridMeridians::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    const std::string K = prefix + GetName() + ".";
    // Read before the base call, because that call can build the lines at once and their ends
    // depend on this value.
    m_fMaxLatitude = GetParameter(K + "MaxLatitude", 88.0f);
    m_fCaptionLatitudeN = GetParameter(K + "CaptionLatitudeN", 30.0f);
    m_fCaptionLatitudeS = GetParameter(K + "CaptionLatitudeS", -30.0f);
    m_PrimeCaptionDisplacement.z = GetParameter(K + "PrimeCaptionDisplacement.z", 0.0f);
    m_PrimeCaptionDisplacement.y = GetParameter(K + "PrimeCaptionDisplacement.y", 0.0f);
    m_PrimeCaptionDisplacement.x = GetParameter(K + "PrimeCaptionDisplacement.x", 0.0f);
    CStarrySkyGridPart::ReadSettings(tuning, prefix);
    AddParameterLink(K + "MaxLatitude", [this](float value) {
        m_fMaxLatitude = value;
        BuildLines();
    });
    AddParameterLink(K + "CaptionLatitudeN", K + "CaptionLatitudeS", [this](float north, float south) {
        m_fCaptionLatitudeN = north;
        m_fCaptionLatitudeS = south;
    });
    AddParameterLink(K + "PrimeCaptionDisplacement.x", K + "PrimeCaptionDisplacement.y",
                     K + "PrimeCaptionDisplacement.z",
                     [this](float x, float y, float z) { m_PrimeCaptionDisplacement = Ogre::Vector3(x, y, z); });
}

void CStarrySkyGridMeridians::CreateRenderables() {
    // Two units per segment, with the circles on the skip step taken off. A line step of 15, a
    // skip step of 90 and 5 segments give 2 * 5 * (24 - 4) = 200. Both steps are divisors here and
    // must not be zero.
    m_nLinesSize = 2 * m_nSegments * (360 / m_nLineStep - 360 / m_nSkipStep);
    m_nSpecialLinesSize = 8 * m_nSegments;
    CStarrySkyGridPart::CreateRenderables();
}

void CStarrySkyGridMeridians::BuildMeridians(CLineRenderable* lines, unsigned segments, unsigned step) {
    if (!lines || segments == 0 || step == 0) return;
    const std::uint32_t colour = m_Color.getAsABGR();
    ThickLineBuilder builder(*lines, kMinimumSegment);
    for (unsigned alpha = 0; alpha < 360; alpha += step) {
        if (m_nSkipStep != 0 && alpha % m_nSkipStep == 0) continue;
        for (unsigned i = 0; i <= segments; ++i) {
            // Runs evenly from -90 to 90 and is then cut at the maximum. With 5 segments and a
            // maximum of 88 the points are -88, -54, -18, 18, 54 and 88, so the circles end short
            // of the poles instead of meeting there.
            const float declination =
                std::clamp((static_cast<float>(i) * (2.0f / static_cast<float>(segments)) - 1.0f) * 90.0f,
                           -m_fMaxLatitude, m_fMaxLatitude);
            const Ogre::Vector3 point = SkyPoint(static_cast<float>(alpha), declination);
            if (i == 0)
                builder.MoveTo(point, nullptr);
            else
                builder.AddPoint(point, colour, nullptr);
        }
    }
    builder.End();
}

void CStarrySkyGridMeridians::BuildLines() {
    BuildMeridians(m_pLines, m_nSegments, m_nLineStep);
    if (m_pSpecialLines) {
        // The special circles at 0, 90, 180 and 270 lie on the skip step of 90 and would be left
        // out, so it is switched off for this call. It is put back because the next rebuild of the
        // normal lines needs it.
        const std::uint32_t skip = m_nSkipStep;
        m_nSkipStep = 0;
        BuildMeridians(m_pSpecialLines, m_nSegments, 90);
        m_nSkipStep = skip;
    }
}

void CStarrySkyGridMeridians::BuildCaptions() {
    if (m_nLineStep == 0) return;
    const unsigned count = 360 / m_nLineStep;
    m_PickableCaptions.clear();
    // Chooses which way the text runs: towards growing right ascension when the camera is on the
    // negative side of the z axis, otherwise towards falling. It is decided once, when the
    // captions are built.
    const float side = IsCameraOppositeAxis(Ogre::Vector3::UNIT_Z) ? 1.0f : -1.0f;
    for (unsigned i = 0; i < count; ++i) {
        const float alpha = static_cast<float>(i * (360 / count));
        const std::wstring text = FormatWString(L"%dh", static_cast<int>(i));
        const float w = (m_pText ? m_pText->MeasureText(text, true) : 0.0f) * m_fTextSize;
        for (const float delta : {-60.0f, 0.0f, 60.0f}) {
            // Five points, one text width apart, start on the hour circle and run to one side.
            // AddCaption needs at least three and takes the third for the direction the text
            // faces.
            std::vector<Ogre::Vector3> points;
            for (int k = 0; k <= 4; ++k)
                points.push_back(SkyPoint(alpha + side * static_cast<float>(k) * w / CosDegrees(delta), delta));
            AddCaption(points, SkyPoint(alpha, delta), text, m_TextColor, false, 0.0f);
        }
    }
}

std::vector<Ogre::Vector3> CStarrySkyGridMeridians::GetCaptionPositions() {
    std::vector<Ogre::Vector3> positions;
    if (!m_pText) return positions;
    for (const TextHandle& handle : m_PickableCaptions) positions.push_back(m_pText->GetEntryBox(handle).getCenter());
    return positions;
}

// --- declination circles -------------------------------------------------------------

CStarrySkyGridParallels::CStarrySkyGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* text,
                                                 Ogre::SceneNode* parentNode)
    : CStarrySkyGridPart(sceneManager, text, parentNode) {
    SetName("Parallels");
    m_nSegments = 72;
}

CStarrySkyGridParallels::~CStarrySkyGridParallels() {
    m_CaptionLongitudes.clear();
    m_PickableCaptions.clear();
}

void CStarrySkyGridParallels::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    const std::string K = prefix + GetName() + ".";
    m_fMaxLatitude = GetParameter(K + "MaxLatitude", 88.0f);
    // The list gets its full length before the links are made, as each callback writes to its own
    // index without a check.
    m_CaptionLongitudes.assign(m_nCaptionCount, 0.0f);
    for (std::uint32_t i = 0; i < m_nCaptionCount; ++i)
        AddParameterLink(K + FormatString("CaptionLongitude%i", static_cast<int>(i)),
                         [this, i](float value) { m_CaptionLongitudes[i] = value; });
    AddParameterLink(K + Language() + ".SpecialTextSize", [this](float value) { m_fSpecialTextSize = value; });
    CStarrySkyGridPart::ReadSettings(tuning, prefix);
    AddParameterLink(K + "MaxLatitude", [this](float value) {
        m_fMaxLatitude = value;
        BuildLines();
    });
}

void CStarrySkyGridParallels::CreateRenderables() {
    // BuildParallels visits both ends of the range, one more than 180 / step, but the equator
    // falls out on the skip step. A step of 15 thus leaves 13 - 1 = 12 circles, and 72 segments
    // give 2 * 72 * 12 = 1728.
    m_nLinesSize = 2 * m_nSegments * (180 / m_nLineStep);
    m_nSpecialLinesSize = 2 * m_nSegments;
    CStarrySkyGridPart::CreateRenderables();
}

void CStarrySkyGridParallels::BuildParallels(CLineRenderable* lines, unsigned segments) {
    if (!lines || segments == 0 || m_nLineStep == 0) return;
    const std::uint32_t colour = m_Color.getAsABGR();
    ThickLineBuilder builder(*lines, kMinimumSegment);
    for (int delta0 = -90; delta0 <= 90; delta0 += static_cast<int>(m_nLineStep)) {
        // With the skip step at 360 only 0 is a multiple within this range, so the equator alone
        // is left to the special line. The sign is dropped before the unsigned modulo, where a
        // negative value would wrap.
        if (m_nSkipStep != 0 && static_cast<unsigned>(std::abs(delta0)) % m_nSkipStep == 0) continue;
        const float delta = std::clamp(static_cast<float>(delta0), -m_fMaxLatitude, m_fMaxLatitude);
        AddCircle(builder, delta, segments, colour);
    }
    builder.End();
}

void CStarrySkyGridParallels::AddCircle(ThickLineBuilder& builder, float declination, unsigned segments,
                                        std::uint32_t colour) const {
    Ogre::Vector3 first;
    for (unsigned i = 0; i < segments; ++i) {
        const Ogre::Vector3 point = SkyPoint(static_cast<float>(i) * 360.0f / static_cast<float>(segments), declination);
        if (i == 0) {
            builder.MoveTo(point, nullptr);
            first = point;
        } else {
            builder.AddPoint(point, colour, nullptr);
        }
    }
    // Closes with the stored first point instead of one computed at 360 degrees, so rounding
    // leaves no gap. Of 72 segments the loop draws 71 and this is the last.
    builder.AddPoint(first, colour, nullptr);
}

void CStarrySkyGridParallels::BuildLines() {
    BuildParallels(m_pLines, m_nSegments);
    if (!m_pSpecialLines || m_nSegments == 0) return;
    const std::uint32_t colour = m_SpecialColor.getAsABGR();
    ThickLineBuilder builder(*m_pSpecialLines, kMinimumSegment);
    AddCircle(builder, 0.0f, m_nSegments, colour);
    builder.End();
}

void CStarrySkyGridParallels::BuildCaptions() {
    if (m_nLineStep == 0) return;
    const int rows = static_cast<int>(180 / m_nLineStep) - 1;
    m_PickableCaptions.clear();
    const float side = IsCameraOppositeAxis(Ogre::Vector3::UNIT_Z) ? 1.0f : -1.0f;
    for (int row = 0; row < rows; ++row) {
        const float delta = -90.0f + static_cast<float>(m_nLineStep) * static_cast<float>(row + 1);
        const bool equator = std::fabs(delta) < 1.0f;

        std::wstring text;
        std::vector<float> rightAscensions;
        Ogre::ColourValue colour;
        int firstStep = 0;
        float width = 0.0f;
        float letterSize = 0.0f;
        if (equator) {
            CObjectsDB* db = CObjectsDB::getSingletonPtr();
            text = db ? db->GetSceneObjectLabel(kEquatorName, false) : Utf8ToWide(kEquatorName);
            const float w = m_pText ? m_pText->MeasureText(text, true) : 0.0f;
            // Spacing lies between letters, so n characters have n - 1 gaps; for an empty text the
            // unsigned size minus 1 would wrap.
            const float characters = text.empty() ? 0.0f : static_cast<float>(text.size() - 1);
            width = m_fSpecialTextSize * (characters * m_fLetterSpacing + w);
            // A text the font cannot measure is stretched over its path.
            letterSize = w > 0.0f ? MeasureCaptionArc(w * m_fSpecialTextSize, m_fGridRadius, delta) / w : 0.0f;
            for (std::uint32_t i = 0; i < m_nCaptionCount; ++i)
                rightAscensions.push_back(i < m_CaptionLongitudes.size() ? m_CaptionLongitudes[i] : 0.0f);
            colour = m_SpecialTextColor;
            // Steps -2 to 2 put the anchor in the middle of the path, to suit the centred layout
            // the equator's captions ask for; the others take steps 0 to 4 and start at their
            // anchor.
            firstStep = -2;
        } else {
            text = FormatWString(L"%.0f\u00B0", static_cast<double>(std::fabs(delta))) + (delta > 0.0f ? L"N" : L"S");
            const float w = m_pText ? m_pText->MeasureText(text, true) : 0.0f;
            width = m_fTextSize * w;
            rightAscensions = {0.0f, 90.0f, 180.0f, 270.0f};
            colour = m_TextColor;
        }

        for (const float alpha : rightAscensions) {
            float latitude = 0.0f, longitude = 0.0f;
            EquatorialToGeographic(latitude, longitude, alpha, delta, 0.0);
            std::vector<Ogre::Vector3> points;
            for (int k = firstStep; k <= firstStep + 4; ++k) {
                Ogre::Vector3 point;
                LatLongToPosition(point, latitude, m_fGridRadius,
                                  longitude + side * static_cast<float>(k) * width / CosDegrees(latitude));
                points.push_back(point);
            }
            Ogre::Vector3 anchor;
            LatLongToPosition(anchor, latitude, m_fGridRadius, longitude);
            const TextHandle handle = AddCaption(points, anchor, text, colour, equator, letterSize);
            if (equator) m_PickableCaptions.push_back(handle);
        }
    }
}

std::vector<Ogre::Vector3> CStarrySkyGridParallels::GetCaptionPositions() {
    std::vector<Ogre::Vector3> positions;
    if (!m_pText) return positions;
    for (const TextHandle& handle : m_PickableCaptions) positions.push_back(m_pText->GetEntryBox(handle).getCenter());
    return positions;
}

void CStarrySkyGridParallels::CreatePickObjects(CObjectPicker* picker) {
    // Needs BuildCaptions to have run, or there are no handles to make text objects from.
    for (const TextHandle& handle : m_PickableCaptions) {
        auto object = std::make_shared<CStarrySkyGridTextObject>(m_pText, handle, kEquatorName, m_fGridRadius,
                                                                 SceneObjectIDs(kEquatorName));
        AddPickObject(object);
        if (picker) picker->AddObject(object);
    }
    auto line = std::make_shared<CStarrySkyGridGeomObject>(kEquatorName, this);
    AddPickObject(line);
    if (picker) picker->AddObject(line);
}

CStarrySkyGridPart::HitResult CStarrySkyGridParallels::HitTest(const Ogre::Ray& ray, int) {
    const auto [found, t] =
        Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_fGridRadius), false);
    if (!IsVisible() || !found) return {};
    const Ogre::Vector3 p = ray.getPoint(t);
    // The celestial pole: the sky node turns about its z axis only.
    const Ogre::Vector3 z = m_pParentNode ? m_pParentNode->getOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
    // The double cross product removes the part of p along the pole and leaves its projection on
    // the equator's plane. The angle between the two is the declination, so c is its cosine: at
    // 0.5 degrees 1 - c is about 3.8e-5 and hits, at 1 degree about 1.5e-4 and misses.
    const Ogre::Vector3 r = z.crossProduct(p).crossProduct(z);
    const Ogre::Vector3 a = p.length() > 0.0f ? p.normalisedCopy() : p;
    // Straight at a pole the projection is zero and stays so; the cosine is then 0 and the test
    // misses.
    const Ogre::Vector3 b = r.length() > 0.0f ? r.normalisedCopy() : r;
    const double c = static_cast<double>(a.dotProduct(b));
    if (1.0 - c > kEquatorHitTolerance) return {};
    return {true, kLineHitDistance};
}

bool CStarrySkyGridParallels::IsNamed(const std::string& name) { return name == kEquatorName; }

// --- minor circles ----------------------------------------------------------------

template <class Lines, std::uint32_t kSpanDegrees>
CStarrySkyGridMinorLines<Lines, kSpanDegrees>::CStarrySkyGridMinorLines(Ogre::SceneManager* sceneManager,
                                                                       CStaticText3D* text, Ogre::SceneNode* parentNode)
    : Lines(sceneManager, text, parentNode) {
    // The order matters: the major step, 15, becomes the skip step before 5 replaces it. The other
    // way round both would be 5 and every circle would be left out.
    this->m_nSkipStep = this->m_nLineStep;
    this->m_nLineStep = 5;
}

template <class Lines, std::uint32_t kSpanDegrees>
void CStarrySkyGridMinorLines<Lines, kSpanDegrees>::CreateRenderables() {
    // Goes straight to the base afterwards, since the version in Lines would overwrite these
    // sizes. With steps of 5 and 15 the hour circles need 2 * 5 * (72 - 24) = 480 and the
    // declination circles 2 * 72 * (36 - 12) = 3456.
    this->m_nLinesSize =
        2 * this->m_nSegments * (kSpanDegrees / this->m_nLineStep - kSpanDegrees / this->m_nSkipStep);
    this->m_nSpecialLinesSize = 0;
    CStarrySkyGridPart::CreateRenderables();
}

template <class Lines, std::uint32_t kSpanDegrees>
void CStarrySkyGridMinorLines<Lines, kSpanDegrees>::SetAlpha() {
    // The minor alpha stands in for the part's general one but is still multiplied by the fade, so
    // UpdateFade in the base dims these lines too.
    SetMinorAlpha(this->m_Materials, m_fMinorsAlpha * this->GetFadeAlpha());
}

template <class Lines, std::uint32_t kSpanDegrees>
void CStarrySkyGridMinorLines<Lines, kSpanDegrees>::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    Lines::ReadSettings(tuning, prefix);
    this->AddParameterLink(prefix + this->GetName() + ".MinorsAlpha", [this](float value) {
        m_fMinorsAlpha = value;
        SetAlpha();
    });
}

// The template bodies are in this source file, so the two forms the header derives from are
// instantiated here; a further form needs its own line to link.
template class CStarrySkyGridMinorLines<CStarrySkyGridMeridians, 360>;
template class CStarrySkyGridMinorLines<CStarrySkyGridParallels, 180>;
