// The six overlays of the geographic grid. Each knows its lines in the grid
// scene, its main line, the scene identifiers it answers to, and the captions
// it writes along its lines.
#pragma once

#include "Project/grid/EarthGridPart.h"

#include <string>
#include <vector>

// Meridians with the prime meridian as main line: the longitude of every
// fifteenth meridian at three latitudes, and the prime meridian's name north
// and south of the equator.
class CEarthGridMeridians : public CEarthGridPart {
public:
    CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void BuildGeometry() override;
    // The world centres of the two name captions.
    void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) override;
    void CreatePickObjects(CGridPicking* picking) override;
    bool IsMyHighlightName(const std::string& name) const override;

    // "0°", "180°", else the whole degrees, a space and "E" or "W".
    static std::wstring LongitudeText(float longitude);

    const std::vector<TextHandle>& GetPrimeCaptionHandles() const { return m_PrimeCaptionHandles; }

protected:
    float m_fCaptionLatitudeN = 30.0f;
    float m_fCaptionLatitudeS = -30.0f;
    Ogre::Vector3 m_PrimeCaptionDisplacement = Ogre::Vector3::ZERO;
    std::vector<TextHandle> m_PrimeCaptionHandles;
};

// Parallels with the equator as main line: the latitude of every fifteenth
// parallel four times round, and the equator's name at four longitudes.
class CEarthGridParallels : public CEarthGridPart {
public:
    CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void BuildGeometry() override;
    // The world centres of the equator's name captions.
    void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) override;
    void CreatePickObjects(CGridPicking* picking) override;
    bool IsMyHighlightName(const std::string& name) const override;

    // The whole degrees and "N" or "S", without a space.
    static std::wstring LatitudeText(float latitude);

    const std::vector<float>& GetCaptionLongitudes() const { return m_CaptionLongitudes; }
    const std::vector<TextHandle>& GetEquatorCaptionHandles() const { return m_EquatorCaptionHandles; }

protected:
    unsigned m_nCaptionCount = 4;
    std::vector<float> m_CaptionLongitudes;
    std::vector<TextHandle> m_EquatorCaptionHandles;
};

// The Arctic and Antarctic circles; no main line. Every circle's name is
// written along it at its caption longitudes, the southern circle's first.
class CEarthGridPolarCircle : public CEarthGridPart {
public:
    CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap,
                          unsigned captionsPerCircle = 2);
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void BuildGeometry() override;
    // The world centres of the southern circle's captions for its id, else
    // of the northern circle's.
    void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) override;
    void CreatePickObjects(CGridPicking* picking) override;
    bool IsMyHighlightName(const std::string& name) const override;

    const std::string& GetNorthName() const { return m_strNorthName; }
    const std::string& GetSouthName() const { return m_strSouthName; }
    const std::wstring& GetNorthLabel() const { return m_strNorthLabel; }
    const std::wstring& GetSouthLabel() const { return m_strSouthLabel; }
    int GetNorthId() const { return m_nNorthId; }
    int GetSouthId() const { return m_nSouthId; }
    unsigned GetCaptionsPerCircle() const { return m_nCaptionsPerCircle; }
    const std::vector<float>& GetNorthLongitudes() const { return m_NorthLongitudes; }
    const std::vector<float>& GetSouthLongitudes() const { return m_SouthLongitudes; }

protected:
    // The labels and ids of the two names from the objects database.
    void ReadNames();

    float m_fCircleLatitude = 66.562225f;
    std::string m_strNorthName = "HG_Arctic Circle";
    std::string m_strSouthName = "HG_Antarctic Circle";
    std::wstring m_strNorthLabel;
    std::wstring m_strSouthLabel;
    int m_nNorthId = -1;
    int m_nSouthId = -1;
    unsigned m_nCaptionsPerCircle = 2;
    std::vector<float> m_NorthLongitudes;
    std::vector<float> m_SouthLongitudes;
};

// The tropics of Cancer and Capricorn, dashed.
class CEarthGridTropic : public CEarthGridPolarCircle {
public:
    CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);

    // The circles' keys, then "DashLength".
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    // The base's renderables, then the dash set-up.
    void CreateLineRenderables() override;
    // Gives every line group's material the dash texture and its length.
    void ApplyDashes();
    float GetDashLength() const { return m_fDashLength; }

protected:
    float m_fDashLength = 5.0f;
};

// The International Date Line; the line itself is the main line. Its name is
// written along it north and south of the equator, and a click near the line
// selects it.
class CInternationalDateLine : public CEarthGridPart {
public:
    CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void BuildGeometry() override;
    // The world centres of the two captions.
    void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) override;
    void CreatePickObjects(CGridPicking* picking) override;
    // Hit where the ray meets the globe within 100 x zoom factor of the line.
    PickResult PickTest(const Ogre::Ray& ray, int lineIndex) override;
    bool IsMyHighlightName(const std::string& name) const override;

    float GetCaptionLatitudeN() const { return m_fCaptionLatitudeN; }
    float GetCaptionLatitudeS() const { return m_fCaptionLatitudeS; }

protected:
    // The line as drawn: the first polyline of the first group.
    const std::vector<Ogre::Vector3>* DateLine() const;

    float m_fCaptionLatitudeN = 30.0f;
    float m_fCaptionLatitudeS = -30.0f;
};

// The day/night boundary: a ring across the sunlight with the line's name
// four times along it. It takes no lines from the grid scene; its node turns
// the ring and the captions with the Sun.
class CTerminatorLine : public CEarthGridPart {
public:
    static constexpr int kRingPoints = 120;

    CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    // The base keys, then the ring's and the captions' own shades.
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void BuildGeometry() override;
    // The world centres of the four captions, turned with the ring.
    void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) override;
    void CreatePickObjects(CGridPicking* picking) override;
    // Hit where the ray meets the globe within zoom factor x 0.0025 radians
    // of the ring's plane.
    PickResult PickTest(const Ogre::Ray& ray, int lineIndex) override;
    bool IsMyHighlightName(const std::string& name) const override;
    bool CaptionsMove() const override { return true; }
    // The terminator's line is computed, not read from the grid scene: a ring
    // on the radius the part has when it is made.
    void CreateLineEntities(Ogre::SceneManager* gridScene) override;
    // The own shades, the base step, then the ring turns to stand across the
    // sunlight.
    using CEarthGridPart::Update;
    void Update(Ogre::Camera* camera, std::optional<float> time) override;

    const Ogre::Vector4& GetLineShade() const { return m_LineShade; }
    const Ogre::Vector4& GetTextShade() const { return m_TextShade; }

protected:
    Ogre::Vector4 m_LineShade{1.0f, 1.0f, 1.0f, 1.0f};
    Ogre::Vector4 m_TextShade{1.0f, 1.0f, 1.0f, 1.0f};
};
