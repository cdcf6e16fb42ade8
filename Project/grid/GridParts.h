// The six overlays of the geographic grid. Each knows its lines in the grid
// scene, its main line and the scene identifiers it answers to.
#pragma once

#include "Project/grid/EarthGridPart.h"

// Meridians with the prime meridian as main line.
class CEarthGridMeridians : public CEarthGridPart {
public:
    CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    bool IsMyHighlightName(const std::string& name) const override;
};

// Parallels with the equator as main line.
class CEarthGridParallels : public CEarthGridPart {
public:
    CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    bool IsMyHighlightName(const std::string& name) const override;
};

// The Arctic and Antarctic circles; no main line.
class CEarthGridPolarCircle : public CEarthGridPart {
public:
    CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    bool IsMyHighlightName(const std::string& name) const override;

    const std::string& GetNorthName() const { return m_strNorthName; }
    const std::string& GetSouthName() const { return m_strSouthName; }

protected:
    std::string m_strNorthName = "HG_Arctic Circle";
    std::string m_strSouthName = "HG_Antarctic Circle";
    float m_fCircleLatitude = 66.562225f;
};

// The tropics of Cancer and Capricorn, dashed.
class CEarthGridTropic : public CEarthGridPolarCircle {
public:
    CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);

protected:
    float m_fDashLength = 0.0f;
};

// The International Date Line; the line itself is the main line.
class CInternationalDateLine : public CEarthGridPart {
public:
    CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    bool IsMyHighlightName(const std::string& name) const override;
};

// The day/night boundary; it takes no lines from the grid scene.
class CTerminatorLine : public CEarthGridPart {
public:
    static constexpr int kRingPoints = 120;

    CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    bool IsMyHighlightName(const std::string& name) const override;
    // The terminator's line is computed, not read from the grid scene.
    void CreateLineEntities(Ogre::SceneManager* gridScene) override;
};
