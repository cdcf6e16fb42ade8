// The equatorial grid of the sky: hour circles every 15 degrees of right
// ascension (those every 90 degrees drawn as special lines) with the hour
// captions, declination circles every 15 degrees with their captions and the
// celestial equator as the special line, named four times and pickable, and
// the minor circles every 5 degrees between them.
#pragma once

#include "Project/sky/StarrySkyGridPart.h"

#include <cstdint>
#include <string>
#include <vector>

class ThickLineBuilder;

class CStarrySkyGridMeridians : public CStarrySkyGridPart {
public:
    CStarrySkyGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode);
    ~CStarrySkyGridMeridians() override;

    void CreateRenderables() override;
    void BuildLines() override;
    void BuildCaptions() override;
    std::vector<Ogre::Vector3> GetCaptionPositions() override;
    void ReadSettings(TuningControl* tuning, const std::string& prefix) override;
    void CreatePickObjects(CObjectPicker*) override {}
    bool IsNamed(const std::string&) override { return false; }

    // Hour circles every step degrees from declination -MaxLatitude to
    // +MaxLatitude, n segments each, leaving out those on the skip step.
    void BuildMeridians(CLineRenderable* lines, unsigned segments, unsigned step);

    float m_fMaxLatitude = 88.0f;
    float m_fCaptionLatitudeN = 30.0f;
    float m_fCaptionLatitudeS = -30.0f;
    Ogre::Vector3 m_PrimeCaptionDisplacement = Ogre::Vector3::ZERO;
    std::uint32_t m_nSkipStep = 90;
    std::vector<TextHandle> m_PickableCaptions;
};

class CStarrySkyGridParallels : public CStarrySkyGridPart {
public:
    static constexpr const char* kEquatorName = "HG_Celestial equator";

    CStarrySkyGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode);
    ~CStarrySkyGridParallels() override;

    void CreateRenderables() override;
    void BuildLines() override;
    void BuildCaptions() override;
    std::vector<Ogre::Vector3> GetCaptionPositions() override;
    void ReadSettings(TuningControl* tuning, const std::string& prefix) override;
    // The equator's captions and its line.
    void CreatePickObjects(CObjectPicker* picker) override;
    // Hits the equator within about 0.57 degrees of declination, reported
    // at the distance of the star sphere.
    HitResult HitTest(const Ogre::Ray& ray, int lineIndex) override;
    bool IsNamed(const std::string& name) override;

    // Declination circles every line step, n segments each, leaving out
    // those on the skip step.
    void BuildParallels(CLineRenderable* lines, unsigned segments);
    // A closed circle of that declination through segments points.
    void AddCircle(ThickLineBuilder& builder, float declination, unsigned segments, std::uint32_t colour) const;

    std::uint32_t m_nCaptionCount = 4;
    std::vector<float> m_CaptionLongitudes;  // right ascensions of the equator's captions
    float m_fSpecialTextSize = 0.0f;
    float m_fMaxLatitude = 88.0f;
    std::vector<TextHandle> m_PickableCaptions;  // the equator's captions
    std::uint32_t m_nSkipStep = 360;
};

// The circles every 5 degrees between the major ones of Lines (hour circles
// round 360 degrees, declination circles across 180), leaving out the major
// ones' places; read by the major part's keys, with an alpha of their own
// ("MinorsAlpha") and no captions.
template <class Lines, std::uint32_t kSpanDegrees>
class CStarrySkyGridMinorLines : public Lines {
public:
    CStarrySkyGridMinorLines(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode);

    void CreateRenderables() override;
    void BuildCaptions() override {}
    void SetAlpha() override;
    void ReadSettings(TuningControl* tuning, const std::string& prefix) override;

    float m_fMinorsAlpha = 0.0f;
};

class CStarrySkyGridMeridiansMinor : public CStarrySkyGridMinorLines<CStarrySkyGridMeridians, 360> {
public:
    using CStarrySkyGridMinorLines::CStarrySkyGridMinorLines;
};

class CStarrySkyGridParallelsMinor : public CStarrySkyGridMinorLines<CStarrySkyGridParallels, 180> {
public:
    using CStarrySkyGridMinorLines::CStarrySkyGridMinorLines;
    void CreatePickObjects(CObjectPicker*) override {}
    bool IsNamed(const std::string&) override { return false; }
};
