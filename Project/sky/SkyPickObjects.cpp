#include "Project/sky/SkyPickObjects.h"

#include "Project/sky/SolarSystemObjects.h"
#include "Project/sky/StarrySky.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMath.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

Ogre::Ray ToSkyFrame(const Ogre::Ray& ray) {
    return Ogre::Ray(g_SkyInverseRotation * ray.getOrigin(), g_SkyInverseRotation * ray.getDirection());
}

// A ray against a sphere: a hit only in front of the origin, never from
// inside. The point is where the ray meets the sphere, or the origin.
CObjectPicker::IntersectionResult SphereTest(const Ogre::Ray& ray, const Ogre::Sphere& sphere) {
    const std::pair<bool, Ogre::Real> found = Ogre::Math::intersects(ray, sphere, true);
    CObjectPicker::IntersectionResult result;
    result.hit = found.first && found.second > 0.0f;
    result.point = ray.getPoint(found.second);
    return result;
}

}  // namespace

bool CStarrySkyPickObject::TestBounds(const Ogre::Ray& ray, float x, float y) {
    return TestBoundsInSky(ToSkyFrame(ray), x, y);
}

CObjectPicker::IntersectionResult CStarrySkyPickObject::Intersect(const Ogre::Ray& ray, float x, float y) {
    const Ogre::Ray skyRay = ToSkyFrame(ray);
    const IntersectionResult inSky = IntersectInSky(skyRay, x, y);
    const float directionLength = skyRay.getDirection().length();
    const float t = directionLength > 0.0f ? inSky.point.length() / directionLength : 0.0f;
    IntersectionResult result;
    result.hit = inSky.hit;
    result.point = ray.getOrigin() + ray.getDirection() * t;
    return result;
}

bool CStarrySkyNoRotationPickObject::TestBounds(const Ogre::Ray& ray, float x, float y) {
    return TestBoundsInSky(ray, x, y);
}

CObjectPicker::IntersectionResult CStarrySkyNoRotationPickObject::Intersect(const Ogre::Ray& ray, float x, float y) {
    return IntersectInSky(ray, x, y);
}

CStarPickObject::CStarPickObject(const std::unordered_set<int>& objectIDs, const Ogre::Vector3& centre,
                                 const StarEntry* star)
    : CStarrySkyPickObject(objectIDs), m_Sphere(centre, kRadius), m_pStar(star) {}

CObjectPicker::IntersectionResult CStarPickObject::IntersectInSky(const Ogre::Ray& skyRay, float, float) {
    return SphereTest(skyRay, m_Sphere);
}

Ogre::Vector3 CSpherePickObject::GetPosition() {
    return m_pNode ? m_pNode->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

CObjectPicker::IntersectionResult CSpherePickObject::Intersect(const Ogre::Ray& ray, float, float) {
    return SphereTest(ray, Ogre::Sphere(GetPosition(), GetRadius()));
}

bool CSpherePickObject::IsCovering(const float rect[4]) {
    Ogre::RenderSystem* system = Ogre::Root::getSingletonPtr() ? Ogre::Root::getSingleton().getRenderSystem() : nullptr;
    Ogre::Viewport* viewport = system ? system->_getViewport() : nullptr;
    Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera) return false;
    return IsCovering(*camera, static_cast<float>(viewport->getActualWidth()),
                      static_cast<float>(viewport->getActualHeight()), rect);
}

bool CSpherePickObject::IsCovering(const Ogre::Camera& camera, float viewportWidth, float viewportHeight,
                                   const float rect[4]) {
    const Ogre::Matrix4 m = camera.getProjectionMatrix() * camera.getViewMatrix();
    const Ogre::Vector3 centre = GetPosition();
    const Ogre::Vector3 edge = centre + camera.getDerivedUp() * GetCoveringRadius();
    const Ogre::Vector4 c = m * Ogre::Vector4(centre.x, centre.y, centre.z, 1.0f);
    const Ogre::Vector4 e = m * Ogre::Vector4(edge.x, edge.y, edge.z, 1.0f);
    if (c.w < 0.0f) return false;  // behind the camera
    const auto screen = [&](const Ogre::Vector4& p) {
        return Ogre::Vector2(viewportWidth * (p.x / p.w * 0.5f + 0.5f), viewportHeight * (0.5f - p.y / p.w * 0.5f));
    };
    const Ogre::Vector2 sc = screen(c);
    const float radius = sc.distance(screen(e));
    return DiscCovers(sc.x, sc.y, radius, rect);
}

bool CSpherePickObject::DiscCovers(float x, float y, float radius, const float rect[4]) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
    const Ogre::Vector2 centre(x, y);
    for (const Ogre::Vector2& corner : {Ogre::Vector2(x0, y0), Ogre::Vector2(x1, y0), Ogre::Vector2(x0, y1),
                                        Ogre::Vector2(x1, y1)})
        if (radius > centre.distance(corner)) return true;
    if (x0 <= x && x <= x1 && y0 - radius <= y && y <= y1 + radius) return true;
    return x0 - radius <= x && x <= x1 + radius && y0 <= y && y <= y1;
}

float CPlanetPickObject::GetRadius() {
    if (!m_pBody) return 0.0f;
    // The bodies are drawn far apart on the sky's sphere, but at sizes that
    // a reach many times the drawn one would let one body's sphere (the
    // Moon's above all) take the clicks on its neighbours and on the stars
    // about it.
    const float drawn =
        m_pBody->m_fBaseScale * m_pBody->m_fApparentSize * m_pBody->m_fDisplayFactor * m_pBody->m_fMeshReach;
    // A star's reach on the star sphere, as an angle, at the body's distance
    // (Uranus stands at half the sphere's radius).
    const float point = CStarPickObject::kRadius / CStarrySky::kSphereRadius * GetPosition().length();
    return std::max(drawn, point);
}

float CPlanetPickObject::GetCoveringRadius() {
    // The body's node is scaled by the same product as the pick radius, less
    // the 30: the half extent of its sphere's box is the disc that shows.
    if (!m_pBody || !m_pBody->m_pEntity) return GetRadius();
    const Ogre::Vector3 half = m_pBody->m_pEntity->getBoundingBox().getHalfSize();
    return m_pBody->m_fBaseScale * m_pBody->m_fApparentSize * m_pBody->m_fDisplayFactor *
           std::max({half.x, half.y, half.z});
}
