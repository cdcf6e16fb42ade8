// What a click can select on the celestial grid: a caption laid on the grid
// sphere, and a grid line, tested by its part in the sky frame (or, for lines
// that stay put while the stars turn, on the world ray).
#pragma once

#include "Project/ui/ObjectPicker.h"
#include "Project/places/StaticText3D.h"
#include "Project/sky/SkyPickObjects.h"

#include <string>
#include <unordered_set>

class CStarrySkyGridPart;

class CStarrySkyGridTextObject : public CObjectPicker::CObject {
public:
    CStarrySkyGridTextObject(CStaticText3D* text, const TextHandle& handle, const std::string& name,
                             float sphereRadius, const std::unordered_set<int>& objectIDs);

    // The caption is drawn this frame and the ray meets its box.
    bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
    // Reports where the ray meets the grid sphere.
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    virtual const std::string& GetName() const { return m_strName; }

    CStaticText3D* m_pText = nullptr;
    TextHandle m_Handle;
    std::string m_strName;
    float m_fSphereRadius = 0.0f;
};

class CStarrySkyGridGeomObject : public CStarrySkyPickObject {
public:
    // Stands for the objects linked to the scene name.
    CStarrySkyGridGeomObject(const std::string& sceneName, CStarrySkyGridPart* part);

    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    bool TestBoundsInSky(const Ogre::Ray&, float, float) override { return true; }
    // The part's hit test; the point lies on the ray at the reported distance.
    IntersectionResult IntersectInSky(const Ogre::Ray& skyRay, float x, float y) override;

    CStarrySkyGridPart* m_pPart = nullptr;
    int m_nLineIndex = 0;
};

class CStarrySkyNoRotationGridGeomObject : public CStarrySkyNoRotationPickObject {
public:
    CStarrySkyNoRotationGridGeomObject(const std::string& sceneName, CStarrySkyGridPart* part);

    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    bool TestBoundsInSky(const Ogre::Ray&, float, float) override { return true; }
    IntersectionResult IntersectInSky(const Ogre::Ray& ray, float x, float y) override;

    CStarrySkyGridPart* m_pPart = nullptr;
    int m_nLineIndex = 0;
};

// The ids the objects database links to a scene name; none without a database.
std::unordered_set<int> SceneObjectIDs(const std::string& sceneName);
