// The ecliptic of the celestial grid: the great circle of the Sun's yearly
// path on the star sphere, drawn dashed in the grid's colours, named four
// times along its length and pickable. It lies in the sky frame of day 0, so
// the starry-sky node turns it with the stars; it is built once.
#pragma once

#include "Project/sky/StarrySkyGridPart.h"

#include <string>
#include <vector>

class CEclipticLine : public CStarrySkyGridPart {
public:
    static constexpr const char* kSceneName = "HG_Ecliptic";
    static constexpr const char* kDashTexture = "Dash.png";
    static constexpr int kCaptionCount = 4;

    CEclipticLine(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode);
    ~CEclipticLine() override;

    // The circle's points (about the ecliptic pole of today), then the line
    // renderable for them.
    void CreateRenderables() override;
    // One closed ring; the texture coordinate u counts the segments from the
    // equinox (0) round to the equinox again (72).
    void BuildLines() override;
    void BuildCaptions() override;
    std::vector<Ogre::Vector3> GetCaptionPositions() override;
    // The common keys, then "DashLength" (5) and the caption longitudes.
    void ReadSettings(TuningControl* tuning, const std::string& prefix) override;
    // The captions, then the line.
    void CreatePickObjects(CObjectPicker* picker) override;
    // Hits the ecliptic within about 0.57 degrees, reported at the distance
    // of the star sphere; never while the part is hidden.
    HitResult HitTest(const Ogre::Ray& ray, int lineIndex) override;
    bool IsNamed(const std::string& name) override { return name == kSceneName; }

    // The dash picture on both line materials, stretched over dashLength
    // segments; a material that has a unit with the picture keeps that one.
    void ApplyDashes();

    // Fields, in this order.
    std::vector<Ogre::Vector3> m_Points;  // 73 points, the last equal to the first
    float m_CaptionLongitudes[kCaptionCount] = {0.0f, 0.0f, 0.0f, 0.0f};  // degrees from the equinox
    float m_fDashLength = 5.0f;
    // The pole the circle was built about.
    Ogre::Vector3 m_Pole = Ogre::Vector3::UNIT_Z;

private:
    // The vernal equinox on the star sphere (radius 3e8).
    static Ogre::Vector3 EquinoxPoint();
};
