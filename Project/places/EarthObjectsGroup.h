// All named objects of one kind (cities, capes, lakes, stars ...) marked on
// the globe or the sky: their records, point sprites and one caption each.
#pragma once

#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/CaptionLayout.h"

#include <OgreColourValue.h>
#include <OgreMatrix4.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCaptionCovering;
class CEarthText;
class CWeatherMarks;
class TextureFont;
struct WeatherLocation;

class CEarthObjectsGroup : public CTuningControlListener {
public:
    // A rectangle in texture or screen units.
    struct FloatRect {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
    };

    // A screen area that hides the captions under it.
    class CCoveringObject {
    public:
        virtual ~CCoveringObject() = default;
        // Does this object hide the rectangle (x, y, width, height in pixels)?
        virtual bool IsCovering(const float rect[4]) = 0;
    };

    struct IndividualStyle {
        Ogre::ColourValue colour = Ogre::ColourValue::White;
        float sizeMin = 0.0f;
        float sizeMax = 0.0f;
    };

    static constexpr std::uint8_t kPointsRenderQueue = 55;
    static constexpr std::uint8_t kDefaultCaptionQueue = 99;
    static constexpr size_t kPointPoolSize = 400;

    CEarthObjectsGroup();
    ~CEarthObjectsGroup() override;
    CEarthObjectsGroup(const CEarthObjectsGroup&) = delete;
    CEarthObjectsGroup& operator=(const CEarthObjectsGroup&) = delete;

    // Takes the object in (pass an rvalue to move it). Its point sprite is
    // made when the points exist. Added objects never move, so pointers to
    // them stay valid.
    void AddObject(EarthObject object);
    // Attaches the tuning control and reads the kind's values ("Objects." + kind).
    void Init(const std::string& kind, TuningControl* tuning);
    // Makes the point sprites: a billboard set with the material
    // "bb2_Points NN" (a clone of "Points" showing "PointsNN.tga") and the
    // one texture rectangle uv. A null scene manager makes no points.
    void CreatePoints(Ogre::SceneManager* sceneManager, const FloatRect& uv, int textureNumber);
    // Recreates the captions with the source material and queues the text of
    // every captioned object again.
    void CreateCaptions(const std::string& materialName);
    // Records as neighbours of each object the objects of other (which may be
    // this group) within 5 degrees of it, seen from the globe's centre. The
    // relation is kept as the list of groups collected from and a spatial
    // index of each group's directions, taken at this call: a city list of
    // tens of thousands would otherwise hold hundreds of millions of pairs.
    void CollectNeighbours(CEarthObjectsGroup& other);
    // The neighbours of an object of this group, in the order the collected
    // groups were given and, within each, in the order of its objects (a group
    // collected twice lists its objects twice).
    std::vector<const EarthObject*> GetNeighbours(const EarthObject& object) const;
    // The objects' anchors moved (the relief's height factor): the bounds the
    // per-frame pass culls with are measured again before the next frame.
    void InvalidateBounds() { m_bBoundsDirty = true; }
    // An object's importance (m_fSize) changed: the next covering test reads
    // every neighbour afresh rather than the sizes kept by the last Update.
    void InvalidateSizes() { m_bVisibleValid = false; }
    void AddCoveringObject(std::shared_ptr<CCoveringObject> object);
    void RemoveCoveringObject(const std::shared_ptr<CCoveringObject>& object);
    // Fade factors of the camera scale and the covering blend of every
    // caption; runs the covering test when asked. Returns how many covering
    // flags changed (0 without a test).
    int UpdateFading(float cameraScale, bool testMarks, bool runTest, bool animate);
    // The covering test again, against the captions where the last Update
    // laid them out (UpdateFading tests those of the frame before: a caption
    // that came into view or moved under another in this frame was tested
    // where it stood before). What is covered now goes at once; the fades
    // take no step. Returns how many covering flags changed.
    int RetestCovering(bool testMarks);
    // Per-frame placement of points, captions and weather marks.
    void Update(const Ogre::Camera* mainCamera, Ogre::Camera* camera, const Ogre::Matrix4& world, bool hidden,
                bool showMinor);

    struct CoveringResult {
        bool covered = false;
        bool labelCovered = false;
    };
    // Is the object's caption (and its weather mark) hidden by a covering
    // object or by a visible neighbouring caption?
    CoveringResult TestCovering(const EarthObject& object, bool testMark);
    // Whether a caption drawn in the last Update lies over the screen
    // rectangle (x, y, width, height), leaving out the caption of except.
    bool HasCaptionOver(const float rect[4], const EarthObject* except) const;

    // The sizes a caption is measured against, for a window of that height.
    struct ResolutionScale {
        float scale = 0.0f;       // caption scale of one line, in pixels
        float fontCancel = 1.0f;  // undoes the user's font scale
        float res = 0.0f;         // cap factor of the caption scale
    };
    ResolutionScale ComputeResolutionScale(float windowHeight) const;
    // The first object moved by the controller, or null.
    EarthObject* FindObjectByController(const Ogre::Controller<Ogre::Real>* controller);
    void SetNameShift(const Ogre::Vector2& shift) { m_NameShift = shift; }
    // The captions' shadow colour, also handed to the captions when they exist.
    void SetShadowColour(const Ogre::ColourValue& colour);
    const Ogre::ColourValue& GetShadowColour() const { return m_ShadowColour; }
    void SetTextLineInterval(float interval) { m_fTextLineInterval = interval; }
    // The monitor's screen scale factor: caption sizes are measured against
    // the window height divided by it.
    void SetScaleFactor(float factor) { m_fScaleFactor = factor; }
    float GetScaleFactor() const { return m_fScaleFactor; }

    std::deque<EarthObject>& GetObjects() { return m_Objects; }
    const std::deque<EarthObject>& GetObjects() const { return m_Objects; }
    Ogre::BillboardSet* GetPoints() const { return m_pPoints; }
    CEarthText* GetCaptions() const { return m_pCaptions; }
    const std::string& GetKind() const { return m_strKind; }
    float GetEarthRadius() const { return m_fEarthRadius; }
    float GetTextLineInterval() const { return m_fTextLineInterval; }
    float GetFadeFactor() const { return m_NameColour.a; }
    float GetFade2() const { return m_fFade2; }
    const std::map<const EarthObject*, IndividualStyle>& GetIndividualStyles() const { return m_IndividualStyles; }
    const std::map<const EarthObject*, Ogre::Vector2>& GetIndividualShifts() const { return m_IndividualShifts; }

    // Fields the owner sets.
    float m_fWorldScale = 1.0f;
    float m_fScaleFactor = 1.0f;
    int m_nTextFlags = 0;
    bool m_bWeatherMarks = false;
    bool m_bSkyMode = false;
    // The captions take the Sun's light term.
    bool m_bDayNightShading = false;
    TextureFont* m_pFont = nullptr;
    // The weather object whose marks follow the captions, or null.
    CWeatherMarks* m_pWeather = nullptr;
    // The covering rules the group takes part in with the other layers of
    // captions, or null (CCaptionCovering::AddPlaceGroup sets it).
    CCaptionCovering* m_pCaptionCovering = nullptr;
    std::string m_strOutlineTexture;
    float m_fLetterSpacing = 0.0f;
    std::uint8_t m_nRenderQueueGroup = kDefaultCaptionQueue;
    // Relief height reduction: objects stand at their base radius plus their
    // height times this factor.
    float m_fHeightFactor = 1.0f;
    // The objects' scene nodes keep their positions whatever the factor.
    bool m_bFixedPosition = false;
    // Groups of one size class (0 or more) hold places of one kind measured
    // alike, such as the cities, the megapolises and the capitals: a caption
    // never gives way to a less important one of its own group or of another
    // group of its class. -1: the group is a class of its own.
    int m_nSizeClass = -1;

private:
    // Cells of a uniform grid over the directions from the globe's centre,
    // wider than the chord of the neighbour angle, so that every neighbour of
    // an object lies in its cell or one of the 26 around it.
    // Directions and cells of the objects as CollectNeighbours found them.
    void BuildIndex();
    void EnsureIndex();
    // Calls visit(j) with the index of every object of this group that may be
    // a neighbour of a direction in the cell (or every object for a direction
    // that is not a number), in no particular order.
    template <class Visit>
    void ForEachCandidate(const Ogre::Vector3& direction, int cell, Visit&& visit) const;
    // The exact neighbour test of a direction against object j.
    bool IsNeighbourOf(const Ogre::Vector3& direction, std::size_t j) const;
    // The group's captions are weighed against this group's by importance:
    // it is this group or one of its size class.
    bool RankedAlike(const CEarthObjectsGroup* group) const {
        return group == this || (m_nSizeClass >= 0 && group && group->m_nSizeClass == m_nSizeClass);
    }
    // The covering test of object i (whose snapshot direction and cell are
    // direction and cell); with visibleOnly, through the cells of the visible
    // captions the neighbour groups kept from their last Update.
    CoveringResult TestCoveringAt(const EarthObject& object, const Ogre::Vector3& direction, int cell, bool testMark,
                                  bool visibleOnly);
    bool VisibleListsValid() const;
    // Sets the bits of the objects of the active cells and of the loose ones.
    void MarkActiveObjects();
    void UpdateBounds();
    bool CellMayShow(std::size_t slot, const Ogre::Vector4 planes[5], const Ogre::Vector3& camPos) const;
    // Files the visible captions found by Update by cell.
    void IndexVisibleCaptions();
    // What Update measures once a frame for the placement of every object.
    struct FramePlacement;
    void UpdateObject(std::size_t j, const FramePlacement& frame);
    // The screen rectangle of the disc of an object's point mark of the world
    // size given, standing at p and facing the camera.
    void PlacePointRect(EarthObject& object, const Ogre::Vector3& p, float size, const FramePlacement& frame) const;
    // The fade at the limb of a place's weather mark as it will stand: that
    // of the corner of its rectangle nearest the limb of the sphere (radius)
    // through the place, 0 when a corner lies beyond it.
    float MarkLimbAlpha(const WeatherLocation& location, float radius, const FramePlacement& frame) const;

    void LinkParameters();
    void LinkObjectParameters(EarthObject& object);
    void RebuildCaptions();
    void HideObject(EarthObject& object);

    // A deque, so that adding never moves the objects already in.
    std::deque<EarthObject> m_Objects;
    Ogre::BillboardSet* m_pPoints = nullptr;
    Ogre::SceneNode* m_pPointsNode = nullptr;
    Ogre::SceneManager* m_pPointsSceneManager = nullptr;
    float m_fBillboardSize = 100.0f;
    float m_fEarthRadius = 0.0f;
    float m_fNameSizeMin = 0.0f;
    float m_fNameSizeMax = 0.0f;
    Ogre::Vector2 m_BaseScale = Ogre::Vector2::ZERO;
    float m_fStartDisappearing = 0.0f;
    float m_fEndDisappearing = 0.0f;
    float m_fStartDisappearing2 = 0.0f;
    float m_fEndDisappearing2 = 0.0f;
    float m_fMinimalVisibleScale = 0.0f;
    float m_fMinimalVisibleAlpha = 0.0f;
    Ogre::Vector2 m_NameShift = Ogre::Vector2::ZERO;
    Ogre::ColourValue m_NameColour = Ogre::ColourValue::White;
    float m_fFade2 = 0.0f;
    std::map<const EarthObject*, IndividualStyle> m_IndividualStyles;
    std::map<const EarthObject*, Ogre::Vector2> m_IndividualShifts;
    CEarthText* m_pCaptions = nullptr;
    Ogre::ColourValue m_ShadowColour = Ogre::ColourValue::White;
    std::string m_strKind;
    std::vector<std::weak_ptr<CCoveringObject>> m_CoveringObjects;
    float m_fMinVisibleAlpha = 0.0f;
    float m_fTextLineInterval = 0.0f;
    float m_fLightFactor = 0.0f;
    float m_fCoverageAnimationSpeed = 1.0f;
    bool m_bUppercase = false;

    // The spatial index (BuildIndex).
    std::size_t m_nIndexedObjects = static_cast<std::size_t>(-1);
    std::vector<Ogre::Vector3> m_Directions;
    std::vector<int> m_ObjectCells;          // -1: tested against every object
    std::vector<std::uint8_t> m_Everywhere;  // within unit distance of the centre: a neighbour of all
    // Each object's covered flag (m_bCovered[0]) as the covering tests leave
    // it: the tests of the visible captions read it here, not from the
    // objects, which lie far apart in memory.
    std::vector<std::uint8_t> m_CoveredFlags;
    std::vector<std::uint32_t> m_Loose;      // objects in no cell
    std::vector<int> m_Cells;                // the cells holding objects
    std::vector<std::uint32_t> m_CellSlot;   // cell -> index in m_Cells, or kNoSlot
    std::vector<std::uint32_t> m_CellStart;  // per slot, into m_CellObjects (one more at the end)
    std::vector<std::uint32_t> m_CellObjects;
    // The groups collected from, in call order, and the same without repeats.
    std::vector<const CEarthObjectsGroup*> m_NeighbourGroups;
    std::vector<const CEarthObjectsGroup*> m_CoveringGroups;

    // Culling: a bounding sphere of the anchors of each cell's objects.
    std::vector<Ogre::Vector4> m_CellBounds;  // centre, radius
    bool m_bBoundsDirty = true;
    // Cells whose objects the next pass visits: those that could be seen in
    // the last Update and those whose objects still hold a point sprite or a
    // covering fade.
    std::vector<std::uint32_t> m_ActiveSlots;
    std::vector<std::uint8_t> m_SlotActive;
    std::vector<std::uint64_t> m_ObjectBits;
    std::vector<std::uint32_t> m_Processed;
    bool m_bIndexFromCollect = false;

    // The visible captions of the last Update, for the covering tests of the
    // next frame: their rectangles in one compact array, filed by tiles of
    // the screen, so that a test reads only the captions that may overlap.
    struct ScreenCaption {
        float left, top, right, bottom;
        float rect[4];   // the object's screen rectangle as it stands
        float point[4];  // its point mark's (empty without one)
        float size;     // the object's importance
        std::uint32_t object;
        std::uint16_t tileX, tileY;  // the first tile it lies in
        std::uint8_t step;           // the step of its importance
    };
    // Calls visit(j, caption) for the captions that may lie over the box
    // (caption null for one whose rectangle is not finite); true ends it.
    // Captions of a lower step of importance than minStep may be left out.
    template <class Visit>
    void ForEachCaptionOver(const float rect[4], std::uint8_t minStep, Visit&& visit) const;
    bool m_bVisibleValid = false;
    std::vector<ScreenCaption> m_ScreenCaptions;
    // Captions whose rectangles are not finite, tested against every rectangle.
    std::vector<std::uint32_t> m_UnboundedCaptions;
    // The span of all the finite rectangles.
    FloatRect m_CaptionsExtent;
    float m_fTileLeft = 0.0f, m_fTileTop = 0.0f, m_fTileScaleX = 0.0f, m_fTileScaleY = 0.0f;
    int m_nTilesX = 0, m_nTilesY = 0;
    std::vector<ScreenCaption> m_SortedCaptions;  // scratch of the sort
    std::vector<std::uint32_t> m_TileStart;       // per tile, into m_TileCaptions (one more at the end)
    std::vector<ScreenCaption> m_TileCaptions;    // copies of the captions, tile by tile
    std::vector<std::uint32_t> m_TileFill;
};
