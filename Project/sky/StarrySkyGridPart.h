// The celestial grid's base of every grid part (hour and declination
// circles, ecliptic, horizon). A part draws two kinds of lines (normal and special) on a sphere
// of GridRadius about the sky node's origin, lays its captions into the
// grid's shared 3D-text batch, fades between shown and hidden on its own
// clock and owns the pick objects it hands to the picker.
#pragma once

#include "Engine/Fade.h"
#include "Engine/FrameClock.h"
#include "Engine/LineRenderable.h"
#include "Engine/TuningControl.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/StaticText3D.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgrePrerequisites.h>
#include <OgreRay.h>
#include <OgreVector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CStarrySkyGridPart : public CTuningControlListener {
public:
    struct Caption {
        Ogre::Vector3 anchor = Ogre::Vector3::ZERO;
        TextHandle handle;
        // Never drawn: it would lie over a caption of another part.
        bool leftOut = false;
    };
    struct HitResult {
        bool hit = false;
        float distance = 0.0f;
    };

    static constexpr float kDefaultGridRadius = 18550.0f;

    CStarrySkyGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* text, Ogre::SceneNode* parentNode);
    // Detaches and deletes the line renderables and removes the two material
    // clones. The owner takes the pick objects out of the picker first.
    ~CStarrySkyGridPart() override;
    CStarrySkyGridPart(const CStarrySkyGridPart&) = delete;
    CStarrySkyGridPart& operator=(const CStarrySkyGridPart&) = delete;

    // Two clones of "StarrySkyGrid": [0] for the normal lines, [1] for the special.
    virtual void CreateMaterials();
    // The renderables for the two line sizes; none when the normal size is 0.
    virtual void CreateRenderables();
    virtual void BuildLines() = 0;
    virtual void BuildCaptions() = 0;
    // "alpha" := Alpha x fade alpha on both materials.
    virtual void SetAlpha();
    virtual std::vector<Ogre::Vector3> GetCaptionPositions() = 0;
    // Materials, renderables, the common keys and their links (which build
    // the lines).
    virtual void ReadSettings(TuningControl* tuning, const std::string& prefix);
    // Lays the captions out once: only while there are none.
    virtual void EnsureCaptions();
    virtual void SetRenderQueueGroup(std::uint8_t group);
    virtual void CreatePickObjects(CObjectPicker* picker) = 0;
    // A ray in the sky frame against the part's lines.
    virtual HitResult HitTest(const Ogre::Ray& ray, int lineIndex);
    virtual bool OwnsPickObject(int objectId);
    virtual bool IsNamed(const std::string& name) = 0;
    virtual void SetCaptionAlpha(float /*alpha*/) {}
    // Every caption the part draws (not those left out), where it stands
    // now, with the alpha it is drawn with: 0 while the part or its text is
    // hidden.
    virtual void ForEachCaption(const CCaptionLayer::Visit& visit) const;
    // Leaves out each caption on the grid's text that would lie over one of
    // `kept` (in the text's space) and adds the others to them.
    void LeaveOutCaptionsOver(std::vector<caption_layout::Caption>& kept);

    void SetScaleFactor(float factor);
    // Once a frame: the running fade, then the captions' alpha.
    void UpdateFade();
    // Animated: a fade toward the state starts (a hide keeps the lines drawn
    // until it ends). Not animated: the fade alpha is 1 and the state is set
    // at once, leaving a running fade running.
    void SetVisible(bool visible, bool animated);
    // Whether the camera position lies beyond the plane through the centre
    // perpendicular to the axis.
    bool IsCameraOppositeAxis(const Ogre::Vector3& axis) const;
    // Fills an empty render operation for a line renderable of the size:
    // 4 x size vertices and 4 x size + 1002 indices of an indexed strip.
    static void CreateLineGeometry(Ogre::RenderOperation& operation, unsigned size);

    // The point of the sphere at a right ascension and declination (degrees).
    Ogre::Vector3 SkyPoint(float rightAscension, float declination) const;

    // Shown, or fading out; false once hidden.
    bool IsVisible() const { return m_bVisible; }
    // The fade's alpha: 1 shown, 0 hidden.
    float GetFadeAlpha() const { return m_Fade.GetAlpha(); }
    // The clock time the running fade started at; negative while none runs.
    float GetFadeStart() const { return m_Fade.GetStart(); }
    const std::string& GetName() const { return m_strName; }
    // The main camera's position when the grid was made; the caption
    // builders lay their texts by it.
    void SetCameraPosition(const Ogre::Vector3& position) { m_CameraPosition = position; }
    // Hidden at once, lines and all, at an alpha of 1 whatever the tuning
    // says, until a change of visibility shows it.
    void HideWithFullAlpha();
    const std::vector<std::shared_ptr<CObjectPicker::CObject>>& GetPickObjects() const { return m_PickObjects; }
    // Takes the pick objects out of the picker (null: none) and drops them.
    void RemovePickObjects(CObjectPicker* picker);

protected:
    // The language code of the objects database ("en" without one).
    static std::string Language();
    // Queues a caption along five path points, facing the sphere's centre,
    // and records it.
    TextHandle AddCaption(const std::vector<Ogre::Vector3>& points, const Ogre::Vector3& anchor,
                          const std::wstring& text, const Ogre::ColourValue& colour, bool centred, float letterSize);
    // The captions of a text (on its parent node) drawn with one alpha.
    static void VisitCaptions(CStaticText3D* text, const std::vector<Caption>& captions, float alpha,
                              const CCaptionLayer::Visit& visit);
    // Hands the first pass's program parameters that carry "alpha" (vertex,
    // else fragment); null without a program.
    static Ogre::GpuProgramParametersSharedPtr AlphaParameters(const Ogre::MaterialPtr& material);

    void SetName(const std::string& name) { m_strName = name; }
    void AddPickObject(const std::shared_ptr<CObjectPicker::CObject>& object) { m_PickObjects.push_back(object); }
    // The part's own alpha from the tuning (the fade multiplies it).
    float GetPartAlpha() const { return m_fAlpha; }

    // What the parts build their lines and captions from, set by the tuning.
    Ogre::MaterialPtr m_Materials[2];
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::SceneNode* m_pParentNode = nullptr;
    CLineRenderable* m_pLines = nullptr;         // owned
    CLineRenderable* m_pSpecialLines = nullptr;  // owned
    CStaticText3D* m_pText = nullptr;                     // the grid's
    std::vector<Caption> m_Captions;
    // Points along the lines get texture coordinates along the line.
    bool m_bLineTexture = false;
    float m_fGridRadius = kDefaultGridRadius;
    std::uint32_t m_nLineStep = 15;  // degrees between neighbouring lines
    std::uint32_t m_nSegments = 10;  // segments of one line
    // Capacities of the two renderables; 0: no such renderable.
    std::uint32_t m_nLinesSize = 0;
    std::uint32_t m_nSpecialLinesSize = 0;
    float m_fTextSize = 0.0029f;
    float m_fLetterSpacing = 0.0f;
    std::uint8_t m_nRenderQueueGroup = 43;
    std::uint16_t m_nPriority = 0;
    std::uint16_t m_nSpecialPriority = 0;
    Ogre::Vector3 m_TextDisplacement = Ogre::Vector3::ZERO;
    Ogre::ColourValue m_TextColor = Ogre::ColourValue::White;
    Ogre::ColourValue m_SpecialTextColor = Ogre::ColourValue::White;
    Ogre::ColourValue m_Color = Ogre::ColourValue::White;
    Ogre::ColourValue m_SpecialColor = Ogre::ColourValue::White;

private:
    friend class CStarrySkyGridPartTestAccess;

    void DestroyRenderables();
    CLineRenderable* MakeRenderable(unsigned size, const Ogre::MaterialPtr& material);

    float m_fScaleFactor = 1.0f;
    float m_fLineWidth = 1.0f;
    float m_fSpecialLineWidth = 1.0f;
    bool m_bVisible = true;
    float m_fAlpha = 1.0f;
    AnimationClock m_FadeClock;
    float m_fAnimationDuration = 0.3f;
    Fade m_Fade;
    std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;
    std::string m_strName = "StarrySkyGrid";
    // The main camera's position when the grid was made; the caption
    // builders lay their texts by it.
    Ogre::Vector3 m_CameraPosition = Ogre::Vector3::ZERO;
};
