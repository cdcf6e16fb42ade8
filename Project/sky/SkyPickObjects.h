// Bases of the sky's clickable objects. The star sphere turns with sidereal
// time, so its objects are tested in the sphere's own frame: the picker's
// world ray is turned by the inverse of the current turn first.
#pragma once

#include "Project/camera/ObjectPicker.h"

#include <unordered_set>

class CStarrySkyPickObject : public CObjectPicker::CObject {
public:
    using IntersectionResult = CObjectPicker::IntersectionResult;

    explicit CStarrySkyPickObject(const std::unordered_set<int>& objectIDs) : CObject(objectIDs) {}

    // The ray turned into the sky frame, then TestBoundsInSky.
    bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
    // The ray turned into the sky frame, then IntersectInSky; the hit is put
    // back on the world ray at the distance of the sky-frame hit point from
    // the world origin.
    IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;

    // The same tests on a ray in the sky frame.
    virtual bool TestBoundsInSky(const Ogre::Ray& skyRay, float x, float y) = 0;
    virtual IntersectionResult IntersectInSky(const Ogre::Ray& skyRay, float x, float y) = 0;
};

// For sky objects that stay put while the stars turn: the world ray goes to
// the sky tests unchanged.
class CStarrySkyNoRotationPickObject : public CStarrySkyPickObject {
public:
    using CStarrySkyPickObject::CStarrySkyPickObject;

    bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
    IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
};
