// One overlay of the geographic grid (meridians, parallels, polar circles,
// tropics, date line, terminator): its line groups taken from the grid scene,
// its fades and its main line, which can be shown while the part is hidden.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"

#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class Ray;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CStaticText3D;
class GridHeightMap;
class CObjectPicker;

class CEarthGridPart : public CTuningControlListener {
public:
    // The lines of one group, taken from the entities whose names map to it.
    struct LineGroup {
        std::vector<std::vector<Ogre::Vector3>> polylines;
        int pointCount = 0;
        float alpha = 1.0f;
        float maxAlpha = 1.0f;
        float alphaDecrement = 0.15f;
        float lineWidth = 1.0f;
        std::uint16_t priority = 0;
        bool isMain = false;
    };

    struct PickResult {
        bool hit = false;
        float distance = 0.0f;
    };

    static constexpr std::uint8_t kDefaultRenderQueue = 99;

    CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    ~CEarthGridPart() override;

    // Collects the polylines of the grid scene's entities whose whole name
    // matches the line pattern, grouped by the pattern's first capture.
    virtual void CreateLineEntities(Ogre::SceneManager* gridScene);
    // Attaches the tuning control; the part's keys begin with prefix + name.
    virtual void ReadTuning(TuningControl* tuning, const std::string& prefix);
    // Line geometry and captions: nothing is drawn yet.
    virtual void FillLineBuffers() {}
    virtual void EnsureCaptions() {}
    virtual void SetAlpha(float zoomFactor) { m_fZoomFactor = zoomFactor; }
    virtual void Update(Ogre::Camera* /*camera*/) {}
    virtual void SetRenderPriority(std::uint8_t queueGroup) { m_nRenderQueueGroup = queueGroup; }
    // Pick objects of the part's captions and lines: none yet.
    virtual void CreatePickObjects(CObjectPicker* /*picker*/) {}
    virtual void RemovePickObjects(CObjectPicker* /*picker*/) {}
    virtual PickResult PickTest(const Ogre::Ray& /*ray*/, int /*lineIndex*/) { return {}; }
    // True for the part's own scene identifiers (its "HG_" names).
    virtual bool IsMyHighlightName(const std::string& name) const = 0;

    // Shows or hides the whole part, fading when animated.
    void SetVisible(bool visible, bool animated);
    // Shows or hides the part's main line alone.
    void SetPrimeLinesVisible(bool visible, bool animated);

    const std::string& GetName() const { return m_strName; }
    const std::string& GetLinePattern() const { return m_strLinePattern; }
    const std::string& GetMainGroupName() const { return m_strMainGroupName; }
    const std::map<std::string, LineGroup>& GetLineGroups() const { return m_LineGroups; }
    bool IsVisible() const { return m_bVisible; }
    bool IsMainVisible() const { return m_bMainVisible; }
    bool IsDashed() const { return m_bDashed; }
    bool HasOpenLines() const { return m_bOpenLines; }
    float GetFadeStart() const { return m_fFadeStart; }
    float GetZoomFactor() const { return m_fZoomFactor; }
    std::uint8_t GetRenderQueueGroup() const { return m_nRenderQueueGroup; }

    // Written directly by the grid owner.
    float m_fScaleFactor = 1.0f;
    bool m_bCaptionsFlag = true;

protected:
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    std::map<std::string, LineGroup> m_LineGroups;
    CStaticText3D* m_pSharedText = nullptr;
    CStaticText3D* m_pOwnText = nullptr;
    bool m_bVisible = true;
    bool m_bDashed = false;
    bool m_bOpenLines = false;
    float m_fEarthRadius = 18550.0f;
    float m_fZoomFactor = 1.0f;
    std::uint8_t m_nRenderQueueGroup = kDefaultRenderQueue;
    AnimationClock m_Clock;
    float m_fFadeStart = -1.0f;
    float m_fAnimationDuration = 0.3f;
    bool m_bFadeTarget = false;
    float m_fPartAlpha = 1.0f;
    bool m_bMainVisible = false;
    bool m_bMainFadeTarget = false;
    float m_fMainFadeStart = -1.0f;
    float m_fMainAlpha = 1.0f;
    std::string m_strName = "EarthGrid";
    std::string m_strLinePattern;
    std::string m_strMainGroupName;
    bool m_bMissingGroupReported = false;
    GridHeightMap* m_pHeightMap = nullptr;
    std::string m_strPrefix;
};
