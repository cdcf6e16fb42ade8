// The geographic grid of the globe: owns its six parts, builds them once from
// the grid scene and forwards visibility, zoom and screen-scale changes.
#pragma once

#include <OgrePrerequisites.h>

#include "Engine/PowerManager.h"
#include "Engine/ScenePart.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/grid/GridHeightMap.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/CaptionLayout.h"

#include <string>
#include <vector>

class CGridPicking;
class CStaticText3D;
class TextureFont;
class TuningControl;

class CEarthGrid : public CPowerManagerObject, public ScenePart, public CCaptionLayer {
public:
    CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font);
    ~CEarthGrid() override;
    CEarthGrid(const CEarthGrid&) = delete;
    CEarthGrid& operator=(const CEarthGrid&) = delete;

    // True while a part fades (also a fade that began at clock time 0).
    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }

    // Appends a part; ignored once the grid is built or for a part already in.
    // The grid owns the parts.
    void AddPart(CEarthGridPart* part);
    // Reads the relief heights from the cache (computing them when they are
    // missing, refused or hold no ground, and writing them when they have
    // some), then builds the parts from "grid.SSS" (the scene file argument
    // is not read) and the shared text.
    void Init(const std::string& sceneFile, TuningControl* tuning, const std::string& prefix, CGridPicking* picking);
    // Once the globe's meshes are in the scene: heights that found no ground
    // are measured again and, when they find some now, written to the cache
    // and every caption is laid out again on them. True when it did so.
    bool RefreshHeights();
    // Line alphas of every part and the shared captions' scale for the
    // camera's zoom factor.
    void SetAlpha(float zoomFactor);
    // The scene's frame: every part's fades and lines for the engine camera,
    // then the shared captions' constants. The zoom factor sets the alphas.
    void UpdateFrame(const SceneFrame& frame) override;
    void SetZoom(const SceneZoom& zoom) override { SetAlpha(zoom.zoomFactor); }
    // Screen scale of the line widths.
    void SetScaleFactor(float factor);
    // The shared captions switch at once, also while the lines fade.
    void SetVisible(bool visible, bool animated);
    // The place-names setting: captions of the parts' own texts on or off.
    void SetCaptionsVisible(bool visible);

    const std::vector<CEarthGridPart*>& GetParts() const { return m_Parts; }
    // The first part that answers to the name, or null.
    CEarthGridPart* FindPartByHighlightName(const std::string& name) const;
    CStaticText3D* GetSharedText() const { return m_pSharedText; }
    // The captions the grid draws where they stand, each as its letters lie
    // at full size (smaller ones lie within): no two of them overlap.
    const std::vector<caption_layout::Caption>& GetFixedCaptions() const { return m_FixedCaptions; }
    // Captions of the scene's other layers (currents, names along paths), in
    // world space: the grid's captions give way to them too.
    void KeepClearOf(std::vector<caption_layout::Caption> captions) override;
    // Each caption reads upright in the view (the camera's view matrix): a
    // caption that the view shows reading backwards turns around in its band,
    // and the grid lays its captions out again on their new letters. Whether
    // any turned.
    bool TurnCaptionsUpright(const Ogre::Matrix4& view);
    // The captions the grid lays out (not those it leaves out), with the
    // alphas they were drawn with in the last frame.
    void ForEachCaption(const Visit& visit) const override;
    bool IsInitialised() const { return m_bInitialised; }
    bool IsVisible() const { return m_bVisible; }
    GridHeightMap& GetHeightMap() { return m_HeightMap; }

private:
    void PushSharedTextVisible(bool visible);
    // Measures the heights in the scene and caches them when they found ground.
    void ComputeHeights();

    Ogre::SceneManager* m_pSceneManager = nullptr;
    TextureFont* m_pFont = nullptr;
    CStaticText3D* m_pSharedText = nullptr;
    std::vector<CEarthGridPart*> m_Parts;
    bool m_bInitialised = false;
    bool m_bVisible = true;
    // Relief heights under the captions.
    GridHeightMap m_HeightMap;

    // Leaves out every caption that would lie over one laid out before it or
    // over another layer's: the lines' names come before the numbers, in the
    // parts' order. The captions that move are kept for the frames' check.
    void LayOutCaptions();
    // A moving caption is drawn only while it lies over no fixed one.
    void LeaveOutCoveringCaptions();
    // The lines of the parts that stand still leave gaps where they would
    // run across the letters of a caption the grid draws (at the captions'
    // size now), and are written again.
    void RefreshLineGaps();
    struct MovingCaption {
        CEarthGridPart* part;
        size_t index;
        caption_layout::Caption local;  // in the space of its text's parent node
    };
    std::vector<caption_layout::Caption> m_FixedCaptions;
    std::vector<caption_layout::Caption> m_OtherCaptions;
    std::vector<MovingCaption> m_MovingCaptions;
};
