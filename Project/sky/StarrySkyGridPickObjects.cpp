/*
 * Answers whether a pick ray meets a caption or a line of the celestial grid, and at what point. A
 * caption is tested against its box in the text it was laid in, while the reported point comes
 * from the sphere about the origin. A line object holds no geometry: both line classes pass the
 * ray and their line index through LineHit to the part that draws the line. Text and part are
 * borrowed pointers, so an object must not be tested once they are gone.
 */
#include "Project/sky/StarrySkyGridPickObjects.h"

#include "ObjectsDB/ObjectsDB.h"
#include "Project/sky/StarrySkyGridPart.h"

#include <OgreMath.h>
#include <OgreSphere.h>

namespace {

CObjectPicker::IntersectionResult LineHit(CStarrySkyGridPart* part, const Ogre::Ray& ray, int lineIndex) {
    CObjectPicker::IntersectionResult result;
    if (!part) return result;
    const CStarrySkyGridPart::HitResult hit = part->HitTest(ray, lineIndex);
    result.hit = hit.hit;
    // An empty result carries a distance of 0, which puts the point at the ray's origin, so the
    // point means something only while hit is set.
    result.point = ray.getOrigin() + ray.getDirection() * hit.distance;
    return result;
}

}  // namespace

std::unordered_set<int> SceneObjectIDs(const std::string& sceneName) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetSceneObjectIDs(sceneName) : std::unordered_set<int>{};
}

CStarrySkyGridTextObject::CStarrySkyGridTextObject(CStaticText3D* text, const TextHandle& handle,
                                                   const std::string& name, float sphereRadius,
                                                   const std::unordered_set<int>& objectIDs)
    : CObject(objectIDs), m_pText(text), m_Handle(handle), m_strName(name), m_fSphereRadius(sphereRadius) {}

bool CStarrySkyGridTextObject::TestBounds(const Ogre::Ray& ray, float, float) {
    if (!m_pText || !m_pText->visible) return false;
    const CStaticText3D::TextBatch* batch = m_pText->FindBatch(m_Handle);
    // The index is checked against the batch here and against the flags below, because both the
    // flag and the box are looked up with it.
    if (!batch || m_Handle.index < 0 || m_Handle.index >= batch->count) return false;
    if (static_cast<size_t>(m_Handle.index) >= batch->visibleFlags.size() || !batch->visibleFlags[m_Handle.index])
        return false;
    return Ogre::Math::intersects(ray, m_pText->GetEntryBox(m_Handle)).first;
}

CObjectPicker::IntersectionResult CStarrySkyGridTextObject::Intersect(const Ogre::Ray& ray, float x, float y) {
    CObjectPicker::IntersectionResult result;
    if (!TestBounds(ray, x, y)) return result;
    // The false makes a ray that starts inside the sphere report its crossing ahead; the default
    // would answer with distance 0 there.
    const auto [found, t] = Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_fSphereRadius), false);
    result.hit = found;
    result.point = ray.getPoint(t);
    return result;
}

CStarrySkyGridGeomObject::CStarrySkyGridGeomObject(const std::string& sceneName, CStarrySkyGridPart* part)
    : CStarrySkyPickObject(SceneObjectIDs(sceneName)), m_pPart(part) {}

CObjectPicker::IntersectionResult CStarrySkyGridGeomObject::IntersectInSky(const Ogre::Ray& skyRay, float, float) {
    return LineHit(m_pPart, skyRay, m_nLineIndex);
}

CStarrySkyNoRotationGridGeomObject::CStarrySkyNoRotationGridGeomObject(const std::string& sceneName,
                                                                       CStarrySkyGridPart* part)
    : CStarrySkyNoRotationPickObject(SceneObjectIDs(sceneName)), m_pPart(part) {}

CObjectPicker::IntersectionResult CStarrySkyNoRotationGridGeomObject::IntersectInSky(const Ogre::Ray& ray, float,
                                                                                     float) {
    return LineHit(m_pPart, ray, m_nLineIndex);
}
