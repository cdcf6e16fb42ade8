// The six overlays of the geographic grid. Each knows its lines in the grid
// scene, its main line and the scene identifiers it answers to.
#pragma once

#include "Project/grid/EarthGridPart.h"

// Meridians with the prime meridian as main line.
class CEarthGridMeridians : public CEarthGridPart {
public:
    CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void BuildGeometry() override {}
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* /*picking*/) override {}
    bool IsMyHighlightName(const std::string& name) const override;
};

// Parallels with the equator as main line.
class CEarthGridParallels : public CEarthGridPart {
public:
    CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void BuildGeometry() override {}
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* /*picking*/) override {}
    bool IsMyHighlightName(const std::string& name) const override;
};

// The Arctic and Antarctic circles; no main line.
class CEarthGridPolarCircle : public CEarthGridPart {
public:
    CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void BuildGeometry() override {}
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* /*picking*/) override {}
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

    // The base keys, then "DashLength".
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    // The base's renderables, then the dash set-up.
    void CreateLineRenderables() override;
    // Gives every line group's material the dash texture and its length.
    void ApplyDashes();
    float GetDashLength() const { return m_fDashLength; }

protected:
    float m_fDashLength = 5.0f;
};

// The International Date Line; the line itself is the main line.
class CInternationalDateLine : public CEarthGridPart {
public:
    CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void BuildGeometry() override {}
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* /*picking*/) override {}
    bool IsMyHighlightName(const std::string& name) const override;
};

// The day/night boundary; it takes no lines from the grid scene.
class CTerminatorLine : public CEarthGridPart {
public:
    static constexpr int kRingPoints = 120;

    CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void BuildGeometry() override {}
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* /*picking*/) override {}
    bool IsMyHighlightName(const std::string& name) const override;
    // The terminator's line is computed, not read from the grid scene.
    void CreateLineEntities(Ogre::SceneManager* gridScene) override;
    // The base step, then the ring turns to stand across the sunlight.
    void Update(Ogre::Camera* camera) override;
};
