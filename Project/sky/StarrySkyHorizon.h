// The observer's horizon of the celestial grid: a ring where an observer
// standing on the globe at a given height sees the Earth's edge, four copies
// of its name along the ring on a text batch of its own, and a band (the
// gradient) that rises from the ring in the colour of night, morning, day or
// evening by the Sun's height. It does not turn with the stars: it hangs on a
// node of its own at the globe's centre whose -Z axis follows the camera's
// zenith every frame. The Earth scene shows and hides it on its own.
#pragma once

#include "Project/sky/StarrySkyGridPart.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgrePrerequisites.h>

#include <cstdint>
#include <string>
#include <vector>

class CHorizonLine : public CStarrySkyGridPart {
public:
    static constexpr const char* kSceneName = "HG_Horizon";
    static constexpr const char* kGradientTemplate = "HorizonGradient";
    static constexpr int kCaptionCount = 4;
    // Render queues of the lines, the captions and the band.
    static constexpr std::uint8_t kLinesQueue = 98;
    static constexpr std::uint8_t kCaptionsQueue = 99;
    static constexpr std::uint8_t kBandQueue = 96;
    static constexpr std::uint16_t kBandPriority = 10;

    // The captions' batch shares the grid batch's font; the band's material
    // is a clone of "HorizonGradient" (logged when the template is missing).
    CHorizonLine(Ogre::SceneManager* sceneManager, CStaticText3D* gridText, Ogre::SceneNode* ownNode);
    ~CHorizonLine() override;

    void CreateRenderables() override;
    // The ring at the dip angle below the observer's horizontal plane.
    void BuildLines() override;
    void BuildCaptions() override;
    // "alpha" of the lines := fade alpha x Alpha; of the band := fade alpha.
    void SetAlpha() override;
    std::vector<Ogre::Vector3> GetCaptionPositions() override;
    // The caption longitudes, the Earth's radius, the common keys, the
    // observer's height (both read once), the ring, then the band's keys.
    void ReadSettings(TuningControl* tuning, const std::string& prefix) override;
    // Lays the captions out again on a fresh batch of its own.
    void EnsureCaptions() override;
    // The requested group is ignored: lines 98, captions 99, band 96 / 10.
    void SetRenderQueueGroup(std::uint8_t group) override;
    void CreatePickObjects(CObjectPicker* picker) override;
    // Hits the ring within 1e-4 of the dip angle's cosine, on the world ray;
    // never while the part is hidden.
    HitResult HitTest(const Ogre::Ray& ray, int lineIndex) override;
    bool IsNamed(const std::string& name) override { return name == kSceneName; }
    // The zoom's alpha sizes the captions, in steps larger than 0.02.
    void SetCaptionAlpha(float alpha) override;
    // The cardinal captions on its own text as well.
    void ForEachCaption(const CCaptionLayer::Visit& visit) const override;

    // Once a frame: the node toward the camera's zenith, the band's colour by
    // the Sun's height, the band and captions shown with the lines, and the
    // captions' alpha.
    void Update(Ogre::Camera* camera);

    // The dip angle in degrees: how far below the observer's horizontal plane
    // the globe's edge lies; 0 for a radius and height that make no sense.
    float DipAngle() const;
    // The band's colour for a sine s of the Sun's altitude, rising or setting.
    Ogre::ColourValue BandColour(float s, bool rising) const;
    // Makes the band afresh for the segment count and height; none for a
    // segment count of 0 or without the band's material.
    void RebuildGradient();

    // Fields, in this order.
    float m_CaptionLongitudes[kCaptionCount] = {0.0f, 0.0f, 0.0f, 0.0f};  // degrees in the node's frame
    float m_fEarthRadius = 0.0f;
    float m_fObserverHeight = 0.0f;
    std::vector<Caption> m_OwnCaptions;  // anchors are the captions' centres
    CStaticText3D* m_pOwnText = nullptr;  // owned
    Ogre::Entity* m_pGradient = nullptr;  // owned; null while there is no band
    Ogre::MaterialPtr m_GradientMaterial;
    std::uint32_t m_nGradientSegments = 0;
    float m_fGradientHeight = 0.0f;  // degrees
    Ogre::ColourValue m_MorningColor = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    Ogre::ColourValue m_DayColor = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    Ogre::ColourValue m_EveningColor = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    Ogre::ColourValue m_NightColor = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    // Sines of the Sun's altitude.
    float m_fMorning = 0.0f;
    float m_fMorningLength = 0.0f;
    float m_fEvening = 0.0f;
    float m_fEveningLength = 0.0f;
    // The band's colour of the last step that saw the Sun.
    Ogre::ColourValue m_BandColor = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);

private:
    CStaticText3D* MakeOwnText() const;
    void DestroyGradient();
    // The band's fragment program parameters; null without a band material
    // or fragment program.
    Ogre::GpuProgramParametersSharedPtr GradientParameters() const;
    void SetGradientColour(const char* constant, const Ogre::ColourValue& colour);
    void ShowOwnText(bool visible);
};
