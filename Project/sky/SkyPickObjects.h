// The sky's clickable objects and their bases. The star sphere turns with sidereal
// time, so its objects are tested in the sphere's own frame: the picker's
// world ray is turned by the inverse of the current turn first.
#pragma once

#include "Project/ui/ObjectPicker.h"
#include "Project/places/EarthObjectsGroup.h"

#include <OgreSphere.h>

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

struct StarEntry;
class CPlanet;

// A catalogue star: a sphere about the point where the star meshes draw it,
// tested in the sky frame. A ray from inside the sphere never hits it.
class CStarPickObject : public CStarrySkyPickObject {
public:
    // Radius of a new star's sphere; "StarrySky.PickObjects.StarsPickSize"
    // scales it afterwards.
    static constexpr float kRadius = 3000000.0f;

    CStarPickObject(const std::unordered_set<int>& objectIDs, const Ogre::Vector3& centre, const StarEntry* star);

    // The centre in the sky frame.
    Ogre::Vector3 GetPosition() override { return m_Sphere.getCenter(); }
    bool TestBoundsInSky(const Ogre::Ray&, float, float) override { return true; }
    IntersectionResult IntersectInSky(const Ogre::Ray& skyRay, float x, float y) override;

    void SetRadius(float radius) { m_Sphere.setRadius(radius); }
    float GetRadius() const { return m_Sphere.getRadius(); }
    const StarEntry* GetStar() const { return m_pStar; }

private:
    Ogre::Sphere m_Sphere;
    const StarEntry* m_pStar = nullptr;
};

// A body of the solar system: a sphere about its scene node, in the world.
// On screen its disc dims the sky's captions that it covers.
class CSpherePickObject : public CObjectPicker::CObject, public CEarthObjectsGroup::CCoveringObject {
public:
    using IntersectionResult = CObjectPicker::IntersectionResult;

    CSpherePickObject(const std::unordered_set<int>& objectIDs, Ogre::SceneNode* node)
        : CObject(objectIDs), m_pNode(node) {}

    bool TestBounds(const Ogre::Ray&, float, float) override { return true; }
    IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    // The node's derived position.
    Ogre::Vector3 GetPosition() override;
    virtual float GetRadius() = 0;
    // The radius of the disc that dims captions: the pick sphere's unless the
    // body is drawn smaller than that.
    virtual float GetCoveringRadius() { return GetRadius(); }

    // Against the camera of the render system's current viewport; no
    // viewport, no camera or a body behind the camera covers nothing.
    bool IsCovering(const float rect[4]) override;
    // The same for a given camera and viewport size in pixels.
    bool IsCovering(const Ogre::Camera& camera, float viewportWidth, float viewportHeight, const float rect[4]);
    // Whether a disc of radius R about (x, y) covers the rectangle {x, y,
    // width, height}: a corner strictly inside it, or the centre within R of
    // the rectangle beside one of its spans.
    static bool DiscCovers(float x, float y, float radius, const float rect[4]);

    Ogre::SceneNode* GetNode() const { return m_pNode; }

private:
    Ogre::SceneNode* m_pNode = nullptr;
};

// The Sun: the radius follows "Sun.ObjectRadius" (× 500000).
class CSunPickObject : public CSpherePickObject {
public:
    using CSpherePickObject::CSpherePickObject;
    float GetRadius() override { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }

private:
    float m_fRadius = 1.0f;
};

// A planet or the Moon: picked within the body as drawn, its rings included
// (its base scale by its apparent size and display factor, the node's scale,
// times its mesh's reach), and never within less than a star's reach, so
// that a body drawn as a point is picked as a star is. Its captions give way
// only to the disc as drawn.
class CPlanetPickObject : public CSpherePickObject {
public:
    CPlanetPickObject(const std::unordered_set<int>& objectIDs, Ogre::SceneNode* node, CPlanet* body)
        : CSpherePickObject(objectIDs, node), m_pBody(body) {}
    float GetRadius() override;
    float GetCoveringRadius() override;
    CPlanet* GetBody() const { return m_pBody; }

private:
    CPlanet* m_pBody = nullptr;
};
