// One constellation of the sky: its stick figures (two sets of polylines of
// catalogue stars), its boundary outline on the star sphere, the point its
// name stands at, and a click inside the outline.
#pragma once

#include "Project/sky/ConstellationImage.h"
#include "Project/sky/SkyPickObjects.h"

#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <memory>
#include <string>
#include <vector>

class CStarrySky;

class CConstellation : public CStarrySkyPickObject {
public:
    // The objects-database ids of the key are the constellation's ids.
    CConstellation(const std::string& key, Ogre::SceneManager* sceneManager, CStarrySky* sky);

    // Appends the star-sphere point of a right ascension and declination
    // (degrees) to the outline.
    void AddBoundaryPoint(float rightAscension, float declination);
    // The label point: the middle of the right-ascension and declination
    // spans of every figure star of both sets. A figure across right
    // ascension 0 takes the middle between its smallest right ascension past
    // 360 and its smallest one above 180. No figure star: (0, 0).
    void ComputeLabelPoint();
    // Whether a star of the second figure set lies within the pictures'
    // looked-at angle of the camera's direction; the stars are turned by the
    // sky's current turn.
    bool IsLookedAt(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                    const Ogre::Quaternion& skyRotation) const;
    // The picture of the scene file's entity: its node under the sky node,
    // laid over the figure stars' span and sized by it. The label point is
    // set first. A source that is not one quad leaves no picture.
    void AttachImage(TuningControl* tuning, Ogre::Entity* source, Ogre::SceneNode* skyNode);
    // Once a frame: with a picture, whether it or one of its companions is
    // looked at, and the picture's camera direction and brightness step.
    void Update(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                const Ogre::Quaternion& skyRotation);

    // The label point turned with the sky into the world.
    Ogre::Vector3 GetPosition() override;
    bool TestBoundsInSky(const Ogre::Ray&, float, float) override { return true; }
    // A hit when the ray, continued to the star sphere's radius, passes
    // strictly inside the outline; the point is 3e8 along the ray.
    IntersectionResult IntersectInSky(const Ogre::Ray& skyRay, float x, float y) override;

    // The figure set a figure mode draws: none for 0, the first for 1, the
    // second for any other value.
    const std::vector<std::vector<int>>& FigureSet(int mode) const;

    Ogre::SceneManager* m_pSceneManager = nullptr;
    CStarrySky* m_pSky = nullptr;
    std::vector<std::vector<int>> m_Figures;
    std::vector<std::vector<int>> m_AltFigures;
    std::vector<Ogre::Vector3> m_Boundary;
    CConstellationImage m_Image;
    bool m_HasImage = false;
    Ogre::Vector3 m_LabelPoint = Ogre::Vector3::ZERO;
    float m_LabelLongitude = 0.0f;
    float m_LabelLatitude = 0.0f;
    std::vector<std::shared_ptr<CConstellation>> m_Companions;
    std::string m_Name;
};
