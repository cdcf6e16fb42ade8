/*
 * Places, lights and picks one constellation of the sky. Its figures are lists of indices into the
 * sky's stars, so those stars must be there before the label point, the looked-at test or the
 * picture is computed. AttachImage sets the label point and lays the picture over the figures;
 * only after it succeeds does Update pass the camera's state on to the picture. Picking works
 * apart from the picture: it tests a ray against the boundary outline and relies on the label
 * point to tell the near side of the sky from the far one.
 */
#include "Project/sky/Constellation.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/sky/ConstellationImage.h"
#include "Project/sky/StarrySky.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

namespace bg = boost::geometry;
using RingPoint = bg::model::d2::point_xy<double>;
using Ring = bg::model::ring<RingPoint>;

// Called while the base class is being built, before any member exists, hence a free function.
// Without a database the constellation has no ids.
std::unordered_set<int> IdsOf(const std::string& key) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetSceneObjectIDs(key) : std::unordered_set<int>();
}

// Lives as long as the program, so FigureSet can return a reference to it.
const std::vector<std::vector<int>> kNoFigures;

}  // namespace

CConstellation::CConstellation(const std::string& key, Ogre::SceneManager* sceneManager, CStarrySky* sky)
    : CStarrySkyPickObject(IdsOf(key)), m_pSceneManager(sceneManager), m_pSky(sky), m_Image(sceneManager),
      m_Name(key) {}

// Points must come in order round the outline, since IntersectInSky joins them as they were added
// and closes the ring itself.
void CConstellation::AddBoundaryPoint(float rightAscension, float declination) {
    m_Boundary.push_back(CStarrySky::SkyPoint(rightAscension, declination));
}

// Mode 0 shows no figure and 1 the main one; every other value gives the alternative one.
const std::vector<std::vector<int>>& CConstellation::FigureSet(int mode) const {
    if (mode == 0) return kNoFigures;
    return mode == 1 ? m_Figures : m_AltFigures;
}

void CConstellation::ComputeLabelPoint() {
    // The limits start inverted so that the first usable star replaces them. With no usable star
    // they cancel out, and the label lands at right ascension 0, declination 0.
    float minRA = 1000.0f, maxRA = -1000.0f, minDec = 1000.0f, maxDec = -1000.0f, minWest = 1000.0f;
    for (const auto* set : {&m_Figures, &m_AltFigures})
        for (const std::vector<int>& polyline : *set)
            for (const int index : polyline) {
                // The at() call throws if a figure names a star beyond the sky's list.
                const StarRecord& star = m_pSky->GetStars().at(static_cast<std::size_t>(index)).m_Record;
                if (!star.IsUsable()) continue;
                minRA = std::min(minRA, star.rightAscension);
                maxRA = std::max(maxRA, star.rightAscension);
                minDec = std::min(minDec, star.declination);
                maxDec = std::max(maxDec, star.declination);
                if (star.rightAscension > 180.0f) minWest = std::min(minWest, star.rightAscension);
            }
    float rightAscension;
    // A span over 180 degrees is read as a figure that straddles 0: stars at 350 and 10 differ by
    // 340, though they lie only 20 apart.
    if (maxRA - minRA > 180.0f) {
        // Across right ascension 0: from the western stars over 360 to the
        // eastern ones.
        rightAscension = (minRA + 360.0f + minWest) * 0.5f;
        if (rightAscension >= 360.0f) rightAscension -= 360.0f;
    } else {
        rightAscension = (maxRA + minRA) * 0.5f;
    }
    const float declination = (maxDec + minDec) * 0.5f;
    // The longitude isn't wrapped: a right ascension of 100 gives about -180.46.
    m_LabelLongitude = rightAscension - 280.46061837f;
    m_LabelLatitude = declination;
    m_LabelPoint = CStarrySky::SkyPoint(rightAscension, declination);
}

// One usable star of the alternative figures within the limit angle is enough; the main figures
// aren't consulted. The camera direction must have unit length, as its dot product is taken for a
// cosine.
bool CConstellation::IsLookedAt(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                                const Ogre::Quaternion& skyRotation) const {
    for (const std::vector<int>& polyline : m_AltFigures)
        for (const int index : polyline) {
            const StarRecord& star = m_pSky->GetStars().at(static_cast<std::size_t>(index)).m_Record;
            if (!star.IsUsable()) continue;
            Ogre::Vector3 d = skyRotation * CStarrySky::SkyPoint(star.rightAscension, star.declination) - cameraPosition;
            if (d.length() > 0.0f) d.normalise();
            // Rounding can push the product of two unit vectors just past 1, where acos would
            // return NaN.
            const float angle = std::acos(std::clamp(d.dotProduct(cameraDirection), -1.0f, 1.0f));
            if (angle < CConstellationImage::s_FixedMaxBrightnessAngle) return true;
        }
    return false;
}

void CConstellation::Update(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                            const Ogre::Quaternion& skyRotation) {
    if (!m_HasImage) return;
    // Looking at a companion lights this picture too, not the other way.
    bool looked = IsLookedAt(cameraPosition, cameraDirection, skyRotation);
    // Companions are asked only about their own stars, not about their companions, so two that
    // name each other cause no endless recursion.
    for (std::size_t i = 0; !looked && i < m_Companions.size(); ++i)
        looked = m_Companions[i]->IsLookedAt(cameraPosition, cameraDirection, skyRotation);
    // The state and the direction are handed over before the brightness is updated, so that it can
    // follow this frame's values.
    m_Image.m_LookedAt = looked ? 1.0f : 0.0f;
    m_Image.SetCameraDirection(cameraDirection);
    m_Image.UpdateBrightness();
}

void CConstellation::AttachImage(TuningControl* tuning, Ogre::Entity* source, Ogre::SceneNode* skyNode) {
    // Done before the checks below, so the label has its place even if the picture is left out.
    ComputeLabelPoint();
    float minRA = 1000.0f, maxRA = -1000.0f, minDec = 1000.0f, maxDec = -1000.0f;
    for (const auto* set : {&m_Figures, &m_AltFigures})
        for (const std::vector<int>& polyline : *set)
            for (const int index : polyline) {
                const StarRecord& star = m_pSky->GetStars().at(static_cast<std::size_t>(index)).m_Record;
                if (!star.IsUsable()) continue;
                minRA = std::min(minRA, star.rightAscension);
                maxRA = std::max(maxRA, star.rightAscension);
                minDec = std::min(minDec, star.declination);
                maxDec = std::max(maxDec, star.declination);
            }
    // The limits are still inverted only when no usable star was found.
    if (minRA > maxRA) {
        LogMessage(FormatString("%s: \"%s\" has no figure star to lay its picture over; it is left out.",
                                __PRETTY_FUNCTION__, m_Name.c_str()));
        return;
    }
    if (!CConstellationImage::IsQuad(source)) {
        LogMessage(FormatString("%s: The picture of \"%s\" is not one quad of 4 vertices and 6 16-bit indices; it is "
                                "left out.",
                                __PRETTY_FUNCTION__, m_Name.c_str()));
        return;
    }
    const Ogre::Vector3 a = CStarrySky::SkyPoint(minRA, maxDec);
    const Ogre::Vector3 b = CStarrySky::SkyPoint(maxRA, maxDec);
    const Ogre::Vector3 c = CStarrySky::SkyPoint(maxRA, minDec);
    const float height = (c - b).length();
    const float width = (a - b).length();
    // The middle of the straight line between two opposite corners of the figure's box.
    const Ogre::Vector3 centre = a + (c - a) * 0.5f;

    m_Image.m_Node = skyNode->createChildSceneNode();
    const std::string material =
        source->getNumSubEntities() > 0 ? source->getSubEntity(0)->getMaterialName() : std::string();
    m_Image.Create(this, material);
    // The factor is 1/512, applied to the longer side so that the picture spans both: a side of
    // 1024 gives 2. If Init fails, m_HasImage stays false and Update leaves the picture alone.
    if (!m_Image.Init(tuning, source, centre, std::max(height, width) * 0.001953125f)) return;
    m_Image.m_Ready = true;
    m_Image.UpdateGeometry();
    m_HasImage = true;
}

// The label point is kept in the sky's own frame; undoing the inverse sky rotation turns it into
// the world's.
Ogre::Vector3 CConstellation::GetPosition() { return g_SkyInverseRotation.Inverse() * m_LabelPoint; }

CObjectPicker::IntersectionResult CConstellation::IntersectInSky(const Ogre::Ray& skyRay, float, float) {
    IntersectionResult result;
    const Ogre::Vector3& origin = skyRay.getOrigin();
    const Ogre::Vector3& direction = skyRay.getDirection();
    Ogre::Vector3 towards = m_LabelPoint - origin;
    if (towards.length() > 0.0f) towards.normalise();
    // Flattening the outline below loses its depth, so without this check a ray pointing away from
    // the constellation could hit it from the far side of the sky.
    if (direction.dotProduct(towards) < 0.0f) return result;  // behind the ray
    // An outline of fewer than three points encloses nothing.
    if (m_Boundary.size() < 3) return result;

    // Look along the ray: the outline seen down -z, the ray's point at the
    // sphere's radius tested against it.
    const Ogre::Quaternion q = direction.getRotationTo(Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
    Ring ring;
    ring.reserve(m_Boundary.size() + 1);
    for (const Ogre::Vector3& point : m_Boundary) {
        const Ogre::Vector3 turned = q * point;
        ring.emplace_back(turned.x, turned.y);
    }
    // Boost's ring type is closed by default and expects its first point again at the end.
    ring.push_back(ring.front());
    const Ogre::Vector3 turnedOrigin = q * origin;
    const Ogre::Vector3 turnedDirection = (q * direction).normalisedCopy();
    // The turned direction is close to (0, 0, -1), so the test point lies almost at the turned
    // origin's x and y.
    const RingPoint test(turnedDirection.x * CStarrySky::kSphereRadius + turnedOrigin.x,
                         turnedDirection.y * CStarrySky::kSphereRadius + turnedOrigin.y);
    // The winding rule; a point on the outline is not inside.
    if (bg::within(test, ring, bg::strategy::within::winding<RingPoint>())) {
        result.hit = true;
        // Lies one sphere radius from the ray's origin, not on the outline itself; this takes a
        // direction of unit length.
        result.point = origin + direction * CStarrySky::kSphereRadius;
    }
    return result;
}
