/*
 * Makes one caption pickable by building a strip of triangles over its letters and testing rays
 * against it. PreparePoints samples the caption's path into m_Points, in the coordinates of the
 * text's parent node. TransformPoint maps these points at each use, so a moved node or a new
 * height scale needs no rebuild, while a new text scale does. TestBounds is the cheap check
 * against the caption's box, and Intersect walks the exact strip.
 */
#include "Project/ui/StaticText3DPickerObject.h"

#include "Engine/Log.h"
#include "desktop/Text.h"

#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// Within 0.01 of 1 the height scale counts as 1, which spares the points the radial mapping.
bool Scaling(float heightScale) { return std::fabs(heightScale - 1.0f) > 0.01f; }

}  // namespace

CStaticText3DPickerObject::CStaticText3DPickerObject(CStaticText3D* text, const TextHandle& handle,
                                                     const std::string& name, int objectId)
    : CObject(objectId), m_pText(text), m_Handle(handle), m_strName(name) {
    if (m_pText) {
        if (const CStaticText3D::TextBatch* batch = m_pText->FindBatch(m_Handle))
            m_Centre = batch->centres[m_Handle.index];
    }
    PreparePoints();
}

void CStaticText3DPickerObject::PreparePoints() {
    m_Points.clear();
    if (!m_pText || m_pText->GetEntries().empty()) return;
    const float v = m_pText->scale;
    m_fBuiltScale = v;

    const CStaticText3D::TextEntry& entry = m_pText->FindEntry(m_Handle);
    CSplinePath path = entry.path;
    const float L = path.GetLength();
    const size_t n = entry.text.size();
    const float w = m_pText->MeasureText(entry.text, false);
    if (n == 0) return;

    // The scale narrows the range around its middle: a centred text over the whole path runs from
    // 0.25 L to 0.75 L at v = 0.5. At v = 2 it would run from -0.5 L to 1.5 L and is clamped to
    // the path's ends.
    const float c = entry.centred ? (1.0f - v) / 2.0f : 0.0f;
    const float d0 = std::max(entry.start + c, 0.0f) * L;
    const float d1 = std::min(entry.end - (1.0f - v) / 2.0f, 1.0f) * L;
    // Two steps per character: 4 characters between 0 and 80 give a step of 10, 8 samples and,
    // with the starting pair, 18 points.
    const float step = (d1 - d0) / static_cast<float>(n) / 2.0f;
    // The length of one text unit along the path. Without a letter size of its own the text is
    // sized to fill the path, L / w.
    const float u = (entry.letterSize > kEpsilon ? entry.letterSize : (w > 0.0f ? L / w : 0.0f)) * v;
    const float h = CStaticText3D::kTextUnitsPerLine * u;
    const TextureFont* font = m_pText->GetFont();
    const Ogre::Vector2 pad = font ? font->GetPadding() : Ogre::Vector2::ZERO;

    // Without the first point there is no up direction: no strip.
    Ogre::Vector3 P0;
    if (!path.GetPoint(d0, P0)) return;
    Ogre::Vector3 P = P0, D = path.GetLastDirection();
    const Ogre::Vector3 U = P0.normalisedCopy();

    for (size_t i = 1; i <= 2 * n; ++i) {
        const float t = std::min(d0 + static_cast<float>(i) * step, d1 - 0.1f);
        Ogre::Vector3 point;
        // When a sample fails, the last good point and direction stay in use, so the strip keeps
        // its number of points.
        if (path.GetPoint(t, point)) {
            P = point;
            D = path.GetLastDirection();
        } else {
            LogMessage(FormatString("%s: Failed to get position from spline. (%s)", __PRETTY_FUNCTION__,
                                    m_strName.c_str()));
        }
        Ogre::Vector3 C = D.crossProduct(U);
        if (C.length() > 0.0f) C.normalise();
        const Ogre::Vector3 O =
            u * (D * (entry.offset.x - pad.x) + C * (entry.offset.y - pad.y) + U * entry.offset.z);
        const Ogre::Vector3 Q = P + O;
        if (m_Points.empty()) {
            m_Points.push_back(P0 + O);
            m_Points.push_back(P0 + O + C * h);
        }
        m_Points.push_back(Q);
        m_Points.push_back(Q + C * h);
    }
}

Ogre::Vector3 CStaticText3DPickerObject::TransformPoint(const Ogre::Vector3& point) const {
    const Ogre::SceneNode* parent = m_pText ? m_pText->GetParentNode() : nullptr;
    const Ogre::Affine3 transform = parent ? parent->_getFullTransform() : Ogre::Affine3::IDENTITY;
    if (!Scaling(m_fHeightScale)) return transform * point;
    const float r = point.length();
    const Ogre::Vector3 direction = r > 0.0f ? point / r : point;
    // Only the height above the surface is scaled: radius 100, r = 102 and a scale of 3 give 2 * 3
    // + 100 = 106. As r is measured before the transform, the parent is expected only to turn the
    // point about the globe's centre.
    return (transform * direction) * ((r - m_fEarthRadius) * m_fHeightScale + m_fEarthRadius);
}

bool CStaticText3DPickerObject::Shown() const {
    if (!m_pText || !m_pText->visible) return false;
    const CStaticText3D::TextBatch* batch = m_pText->FindBatch(m_Handle);
    return batch && batch->visibleFlags[m_Handle.index];
}

bool CStaticText3DPickerObject::TestBounds(const Ogre::Ray& ray, float, float) {
    if (!Shown()) return false;
    Ogre::AxisAlignedBox box = m_pText->GetEntryBox(m_Handle);
    // Only a finite box has corners to map. A null box goes on as it is and is never hit, an
    // infinite one always.
    if (Scaling(m_fHeightScale) && box.isFinite()) {
        Ogre::AxisAlignedBox scaled;
        for (const Ogre::Vector3& corner : box.getAllCorners()) scaled.merge(TransformPoint(corner));
        box = scaled;
    }
    return Ogre::Math::intersects(ray, box).first;
}

CObjectPicker::IntersectionResult CStaticText3DPickerObject::Intersect(const Ogre::Ray& ray, float, float) {
    CObjectPicker::IntersectionResult result;
    // Adding to k, rather than subtracting from the unsigned size, keeps an empty strip from
    // wrapping around.
    for (size_t k = 0; k + 2 < m_Points.size(); ++k) {
        const Ogre::Vector3 a = TransformPoint(m_Points[k]);
        const Ogre::Vector3 b = TransformPoint(m_Points[k + 1]);
        const Ogre::Vector3 c = TransformPoint(m_Points[k + 2]);
        const Ogre::Vector3 normal = (b - a).crossProduct(c - a).normalisedCopy();
        // Neighbouring triangles of a strip wind in opposite directions, so both sides must count.
        // The search ends at the first hit in strip order, which need not be the one nearest to
        // the ray's origin.
        const auto hit = Ogre::Math::intersects(ray, a, b, c, normal, true, true);
        if (hit.first) {
            result.hit = true;
            result.point = ray.getOrigin() + ray.getDirection() * hit.second;
            return result;
        }
    }
    return result;
}

void CStaticText3DPickerObject::AddDebugLines() {
    if (!Shown() || m_Points.size() < 3) return;
    std::vector<CObjectPicker::DebugLine>& lines = CObjectPicker::DebugLines();
    for (size_t k = 0; k + 2 < m_Points.size(); ++k) {
        const Ogre::Vector3 a = TransformPoint(m_Points[k]);
        const Ogre::Vector3 b = TransformPoint(m_Points[k + 1]);
        const Ogre::Vector3 c = TransformPoint(m_Points[k + 2]);
        lines.push_back({a, b, Ogre::ColourValue::White});
        lines.push_back({b, c, Ogre::ColourValue::White});
        lines.push_back({c, a, Ogre::ColourValue::White});
    }
}
