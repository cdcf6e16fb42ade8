#include "Project/sky/SkyPickObjects.h"

#include "Project/sky/StarrySky.h"

namespace {

Ogre::Ray ToSkyFrame(const Ogre::Ray& ray) {
    return Ogre::Ray(g_SkyInverseRotation * ray.getOrigin(), g_SkyInverseRotation * ray.getDirection());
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
