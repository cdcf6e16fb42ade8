// One overlay of the geographic grid (meridians, parallels, polar circles,
// tropics, date line, terminator): its line groups taken from the grid scene,
// its fades and its main line, which can be shown while the part is hidden.
#pragma once

#include "Engine/Fade.h"
#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"
#include "Project/grid/GridPicking.h"
#include "Project/grid/LineGaps.h"
#include "Project/places/StaticText3D.h"

#include <OgreMaterial.h>
#include <OgrePrerequisites.h>
#include <OgreSceneManager.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CLineRenderable;
class GridHeightMap;

class CEarthGridPart : public CTuningControlListener {
public:
    // A stretch of a group's triangle strip: its indices from firstIndex
    // (even, so each triangle keeps its place in the strip's alternation),
    // indexCount of them, with the bounds of the points they use.
    struct LineRun {
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
        Ogre::Vector3 centre = Ogre::Vector3::ZERO;  // bounding sphere, part space
        float radius = 0.0f;
        // Every point's direction from the globe's centre lies within the
        // cone about axis whose half angle has this cosine and sine; a cosine
        // of -1 when a point sits at the centre: never taken for faded out.
        Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
        float cosSpread = -1.0f;
        float sinSpread = 0.0f;
    };

    // The lines of one group, taken from the entities whose names map to it.
    struct LineGroup {
        std::vector<std::vector<Ogre::Vector3>> polylines;
        int pointCount = 0;
        CLineRenderable* renderable = nullptr;  // owned
        Ogre::MaterialPtr material;
        std::uint32_t colour = 0xFFFFFFFFu;  // A<<24 | B<<16 | G<<8 | R
        float alpha = 1.0f;
        float maxAlpha = 1.0f;
        float alphaDecrement = 0.15f;
        float lineWidth = 1.0f;
        std::uint16_t priority = 0;
        bool isMain = false;
        // The whole strip as built, its runs and which of them the index
        // buffer holds now (all after a build).
        std::vector<std::uint16_t> strip;
        std::vector<LineRun> runs;
        std::vector<std::uint8_t> drawnRuns;
        // The lines as written, between the gaps.
        std::vector<LinePiece> drawnPieces;
        // Points the drawn pieces hold, one more for each piece the gaps
        // added, and the points the buffers have room for.
        int drawnPointCount = 0;
        int capacityPoints = 0;
    };

    // One caption and the batcher that holds it.
    struct GridCaption {
        CStaticText3D* text = nullptr;
        Ogre::Vector3 anchor = Ogre::Vector3::ZERO;
        TextHandle handle;
        // Never drawn: it would lie over another caption (the grid's layout).
        bool leftOut = false;
        // The alpha the last Update drew it with; 0 while the part is hidden.
        float alpha = 0.0f;
        // Laid out from the far end of its path, as a view upside down asks.
        bool turned = false;
    };

    struct PickResult {
        bool hit = false;
        float distance = 0.0f;
    };

    static constexpr std::uint8_t kDefaultRenderQueue = 99;
    // Four vertices a point in 16-bit indices.
    static constexpr int kMaxGroupPoints = 16384;

    CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap);
    ~CEarthGridPart() override;
    CEarthGridPart(const CEarthGridPart&) = delete;
    CEarthGridPart& operator=(const CEarthGridPart&) = delete;

    // One clone of the line material per group.
    virtual void CreateMaterial();
    // Makes each group's line renderable afresh, sized for its points.
    virtual void CreateLineRenderables();
    // Places the part's captions (and their pick data).
    virtual void BuildGeometry() = 0;
    // The group alphas for the zoom and the fades, into the line materials.
    virtual void UpdateAlphaParameters();
    // Centres of the captions of an objects-database object.
    virtual void GetCaptionPositions(std::vector<Ogre::Vector3>& positions, int id) = 0;
    // Collects the polylines of the grid scene's entities whose whole name
    // matches the line pattern, grouped by the pattern's first capture.
    virtual void CreateLineEntities(Ogre::SceneManager* gridScene);
    // Attaches the tuning control and links the part's keys, which begin with
    // prefix + name + ".".
    virtual void ReadTuning(TuningControl* tuning, const std::string& prefix);
    // Writes every group's line geometry, leaving out the gaps.
    virtual void FillLineBuffers();
    // The gaps the part's lines leave for captions, in the space of the
    // part's node (none: whole lines). Takes effect with the next write.
    void SetLineGaps(std::shared_ptr<const CLineGaps> gaps);
    // Writes again the groups whose lines the gaps cut otherwise than when
    // they were written.
    void RefillGappedLines();
    // Leaves out of the groups' index buffers the runs that cannot reach a
    // pixel of the viewport: faded to nothing on the globe's far side (every
    // point's facing at or below MinAlpha) or outside the camera's view by
    // more than the line's width. The scene manager's listener calls it
    // before each viewport's draw.
    void CullLineRuns(const Ogre::Camera& camera, const Ogre::Viewport& viewport);
    // Builds the captions once and finishes the own text.
    virtual void EnsureCaptions();
    // Drops the captions and builds them again, for instance on new relief
    // heights; the owner empties the shared text before and builds it after.
    void RebuildCaptions();
    // Line alphas and caption scale for the camera's zoom factor; answers
    // whether the part's captions took a new size.
    virtual bool SetAlpha(float zoomFactor);
    // Once a frame: fades, shading and caption alphas; the fades run by the
    // frame-clock time given (none before the frame clock exists).
    virtual void Update(Ogre::Camera* camera, std::optional<float> time);
    // The same at the frame clock's current time.
    void Update(Ogre::Camera* camera);
    // Turns every caption that the view (the camera's view matrix) shows
    // reading backwards to read from the other end of its stretch, adding
    // the texts it changed to `changed`; they still need laying out again.
    // Whether any turned.
    bool TurnCaptionsUpright(const Ogre::Matrix4& view, std::set<CStaticText3D*>& changed);
    // Lines in the queue group, own captions in the next one.
    virtual void SetRenderPriority(std::uint8_t queueGroup);
    // Makes the pick objects of the part's captions and lines and registers
    // them through the picker's link.
    virtual void CreatePickObjects(CGridPicking* picking) = 0;
    virtual void RemovePickObjects(CGridPicking* picking);
    // Whether the ray meets the part's line, and how far along it.
    virtual PickResult PickTest(const Ogre::Ray& /*ray*/, int /*lineIndex*/) { return {}; }
    virtual bool OwnsPickObject(int objectID) const;
    // True for the part's own scene identifiers (its "HG_" names).
    virtual bool IsMyHighlightName(const std::string& name) const = 0;
    // Whether the part's captions move over the globe as it runs (they turn
    // with the part's node); the grid checks those every frame.
    virtual bool CaptionsMove() const { return false; }

    // Shows or hides the whole part, fading when animated.
    void SetVisible(bool visible, bool animated);
    // Shows or hides the part's main line alone.
    void SetPrimeLinesVisible(bool visible, bool animated);
    // The own text's visibility: captions allowed and part or main line shown.
    void PushOwnTextVisible();

    const std::string& GetName() const { return m_strName; }
    const std::string& GetLinePattern() const { return m_strLinePattern; }
    const std::string& GetMainGroupName() const { return m_strMainGroupName; }
    const std::map<std::string, LineGroup>& GetLineGroups() const { return m_LineGroups; }
    const std::vector<GridCaption>& GetCaptions() const { return m_Captions; }
    void SetCaptionLeftOut(size_t index, bool leftOut) {
        if (index < m_Captions.size()) m_Captions[index].leftOut = leftOut;
    }
    const std::vector<std::shared_ptr<CGridPickEntry>>& GetPickObjects() const { return m_PickObjects; }
    CStaticText3D* GetOwnText() const { return m_pOwnText; }
    Ogre::SceneNode* GetNode() const { return m_pNode; }
    bool IsVisible() const { return m_bVisible; }
    bool IsMainVisible() const { return m_bMainVisible; }
    bool IsDashed() const { return m_bDashed; }
    bool HasOpenLines() const { return m_bOpenLines; }
    float GetFadeStart() const { return m_PartFade.GetStart(); }
    float GetZoomFactor() const { return m_fZoomFactor; }
    float GetPartAlpha() const { return m_PartFade.GetAlpha(); }
    float GetMainAlpha() const { return m_MainFade.GetAlpha(); }
    float GetEarthRadius() const { return m_fEarthRadius; }
    std::uint8_t GetRenderQueueGroup() const { return m_nRenderQueueGroup; }
    const Ogre::Vector4& GetGridShade() const { return m_GridShade; }
    const Ogre::Vector4& GetGridMainShade() const { return m_GridMainShade; }
    const Ogre::Vector4& GetGridTextShade() const { return m_GridTextShade; }
    const Ogre::Vector4& GetGridMainTextShade() const { return m_GridMainTextShade; }

    // Written directly by the grid owner.
    float m_fScaleFactor = 1.0f;
    bool m_bCaptionsFlag = true;

protected:
    // The first objects-database id linked to the scene identifier; -1 when
    // there is no database or it links none.
    static int SceneObjectID(const std::string& sceneObjectName);
    // Appends a caption pick object and a line pick object as the parts do.
    void AddCaptionPickObject(CGridPicking* picking, const GridCaption& caption, const std::string& identifier,
                              int id);
    void AddLinePickObject(CGridPicking* picking, const std::string& identifier, int id);
    // The radius at which captions lie: the height map's, else the globe's.
    float CaptionRadius(float latitude, float longitude) const;
    // Deletes a group's renderable, when it has one.
    void DestroyRenderable(LineGroup& group);
    LineGroup* MainGroup();
    // Sets a vertex-program constant of the first pass of the technique the
    // renderable uses, when that program declares it.
    static void SetLineConstant(CLineRenderable* renderable, const char* name, const Ogre::Vector4& value);
    // Renderable visibility from the part's and the main line's state.
    void ApplyRenderableVisibility();
    // Splits a group's built strip into runs, reading back its indices and
    // point positions.
    static void BuildLineRuns(LineGroup& group);
    // Writes the shown runs into the group's index buffer, joined by
    // degenerate triangles; the whole strip when they would not fit.
    static void WriteShownRuns(LineGroup& group, const std::vector<std::uint8_t>& shown);

    struct RunCulling : Ogre::SceneManager::Listener {
        void preFindVisibleObjects(Ogre::SceneManager* sceneManager, Ogre::SceneManager::IlluminationRenderStage stage,
                                   Ogre::Viewport* viewport) override;
        CEarthGridPart* m_pPart = nullptr;
    };
    RunCulling m_RunCulling;

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    std::map<std::string, LineGroup> m_LineGroups;
    CStaticText3D* m_pSharedText = nullptr;
    CStaticText3D* m_pOwnText = nullptr;
    std::vector<GridCaption> m_Captions;
    bool m_bVisible = true;
    bool m_bDashed = false;
    bool m_bOpenLines = false;
    float m_fEarthRadius = 18550.0f;
    float m_fZoomFactor = 1.0f;
    float m_fMinAlpha = 0.0f;
    float m_fAlphaPower = 2.0f;
    std::uint8_t m_nRenderQueueGroup = kDefaultRenderQueue;
    float m_fTextSize = 0.0029f;
    float m_fNumbersSize = 0.0f;
    float m_fLetterSpacing = 0.0f;
    Ogre::Vector3 m_TextDisplacement = Ogre::Vector3::ZERO;
    Ogre::ColourValue m_TextColor = Ogre::ColourValue::White;
    Ogre::ColourValue m_SpecialTextColor = Ogre::ColourValue::White;
    AnimationClock m_Clock;
    float m_fAnimationDuration = 0.3f;
    Fade m_PartFade;
    bool m_bMainVisible = false;
    Fade m_MainFade;
    Ogre::Vector4 m_GridShade{1.0f, 1.0f, 1.0f, 1.0f};
    Ogre::Vector4 m_GridMainShade{1.0f, 1.0f, 1.0f, 1.0f};
    Ogre::Vector4 m_GridTextShade{1.0f, 1.0f, 1.0f, 1.0f};
    Ogre::Vector4 m_GridMainTextShade{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<std::shared_ptr<CGridPickEntry>> m_PickObjects;
    std::string m_strName = "EarthGrid";
    std::string m_strLinePattern;
    std::string m_strMainGroupName;
    bool m_bMissingGroupReported = false;
    GridHeightMap* m_pHeightMap = nullptr;
    std::string m_strPrefix;

    std::shared_ptr<const CLineGaps> m_pLineGaps;

    // The group's lines as drawn between the gaps.
    std::vector<LinePiece> DrawnPieces(const LineGroup& group) const;
    static void SetDrawnPieces(LineGroup& group, std::vector<LinePiece> pieces);
    // Writes the group's drawn pieces into its buffers.
    void WriteLineBuffer(LineGroup& group);
    // Makes every group's buffers anew and writes them.
    void RecreateLineBuffers();
};
