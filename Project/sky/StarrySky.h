// The sky round the globe: the star sphere, the sky boxes of deep space, the
// constellations and the solar system, turned by sidereal time.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/sky/SolarSystem.h"

#include <OgreColourValue.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CConstellation;
class CEarthObjectsGroup;
class CLineRenderable;
class CObjectPicker;
class CSpherePickObject;
class CStarPickObject;
class CSun;
class TextureFont;

// While clear, the starry-sky star field keeps only the stars up to
// magnitude 7; set at start.
extern bool g_AllStarsInStarrySkyMode;

class CStarrySky : public CTuningControlListener {
public:
    // Radius of the star sphere in scene units.
    static constexpr float kSphereRadius = 3.0e8f;

    CStarrySky(TuningControl* tuning, const std::string& language);
    ~CStarrySky() override;
    CStarrySky(const CStarrySky&) = delete;
    CStarrySky& operator=(const CStarrySky&) = delete;

    // Makes the star sphere's node "StarrySky_node" and the sky boxes' node
    // "Space_node". The star catalogue and its meshes come later.
    void InitStars(Ogre::SceneManager* sceneManager);
    // Once a frame: keeps the camera scale and, once the stars are set up,
    // hands the observer to the Moon and moves the solar system.
    void Update(bool starrySkyMode, CSun* sun, float timeStep, float cameraScale);
    // Applies the quality flag and the view mode to the sky boxes and the
    // star meshes. Not built yet: logs so once and changes nothing.
    void UpdateVisibility();
    // Where a star of the objects database stands; zero until the catalogue
    // is read.
    Ogre::Vector3 GetObjectPosition(int objectID) const;

    CSolarSystem& GetSolarSystem() { return m_SolarSystem; }
    Ogre::SceneNode* GetSkyNode() const { return m_pSkyNode; }
    Ogre::SceneNode* GetSpaceNode() const { return m_pSpaceNode; }
    const std::string& GetLanguage() const { return m_strLanguage; }
    float GetCameraScale() const { return m_fCameraScale; }

    // Fields the Earth scene and the application read and write.
    bool m_bStarsReady = false;
    bool m_bConstellationsReady = false;
    bool m_bBoundariesVisible = false;
    CLineRenderable* m_pBoundaryLines = nullptr;
    TextureFont* m_pLabelFont = nullptr;
    Ogre::Entity* m_pStarrySkyModeStars = nullptr;
    Ogre::Entity* m_pConstellationStars = nullptr;
    Ogre::Entity* m_pEarthModeStars = nullptr;
    // Where the observer stands, degrees; written by the Earth scene.
    double m_ObserverLatitude = 0.0;
    double m_ObserverLongitude = 0.0;
    bool m_bLowQuality = true;
    // A Sun body of the sky and its radius. The sky makes none: the Sun is
    // drawn by the atmosphere, and the Moon hides the Sun's rays.
    Ogre::SceneNode* m_pSunBodyNode = nullptr;
    float m_fSunBodyRadius = 1.0f;
    float m_fScaleFactor = 1.0f;

private:
    std::list<std::shared_ptr<CStarPickObject>> m_StarPickObjects;
    std::list<std::shared_ptr<CSpherePickObject>> m_BodyPickObjects;
    float m_fFaintestMagnitude = 31.5f;
    float m_fBrightestMagnitude = -1.47f;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    std::map<std::string, std::shared_ptr<CConstellation>> m_Constellations;
    Ogre::SceneNode* m_pSkyNode = nullptr;
    Ogre::SceneNode* m_pSpaceNode = nullptr;
    Ogre::Quaternion m_SpaceOrientation = Ogre::Quaternion::IDENTITY;
    CLineRenderable* m_pFigureLines = nullptr;
    float m_fLinesWidth = 1.0f;
    float m_fLinesIndent = 0.0f;
    float m_fTwinkleSpeed = 0.0f;
    float m_fTwinkleAmbient = 0.0f;
    float m_fBoundariesLinesWidth = 1.0f;
    float m_fCameraScale = 0.0f;
    float m_fStarsMultiplier = 0.0f;
    Ogre::ColourValue m_LinesColor = Ogre::ColourValue::White;
    Ogre::ColourValue m_BoundariesColor = Ogre::ColourValue::White;
    int m_nConstellationsMode = 0;
    CEarthObjectsGroup* m_pConstellationLabels = nullptr;
    CEarthObjectsGroup* m_pStarLabels = nullptr;
    CEarthObjectsGroup* m_pBodyLabels = nullptr;
    std::string m_strLanguage;
    CObjectPicker* m_pPicker = nullptr;
    CSolarSystem m_SolarSystem;
    std::vector<Ogre::Entity*> m_SkyBoxes;
    Ogre::Entity* m_pLowSkyBox = nullptr;
};
