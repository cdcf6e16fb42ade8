// Which caption gives way where two would lie over each other on the globe:
// the one owner of these rules for every kind of caption the scene draws.
//
// The layers of captions laid on the globe in 3D (the names of the currents
// and those along paths, then the grid's captions) are ranked: a layer keeps
// its captions clear of the captions laid out by the layers ranked before
// it. The place names, laid out on the screen every frame, give way to the
// captions those layers draw, and to each other by their own neighbour rule
// (CEarthObjectsGroup), which also keeps a place name off the point marks of
// the other places. A weather mark gives way to every caption drawn under
// it: a place name of any group but its own place's (not one that gave way
// itself), or a caption of a layer. A caption fainter than kMinCoveringAlpha
// hides nothing.
//
// The sky has a covering of its own: the celestial grid's captions are its
// layer, and the names of the constellations, stars and bodies give way to
// them as the place names do on the globe.
//
// Every kind of caption reads alike by day and night: its letters are drawn
// over their outline, never under it (ReadableOverOutline).
#pragma once

#include "Project/places/CaptionLayout.h"
#include "Project/places/EarthObjectsGroup.h"

#include <OgreMatrix4.h>
#include <OgrePrerequisites.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CCaptionCovering;

// A layer of captions laid on the globe in 3D, as the covering rules see it.
class CCaptionLayer {
public:
    // A caption: its glyph cells, the transform that puts them in world space
    // (its text's parent node's), and the alpha it was last drawn with.
    using Visit =
        std::function<void(const std::vector<caption_layout::Cell>& cells, const Ogre::Matrix4& transform, float alpha)>;

    CCaptionLayer() = default;
    CCaptionLayer(const CCaptionLayer&) = delete;
    CCaptionLayer& operator=(const CCaptionLayer&) = delete;
    // Leaves the covering it takes part in.
    virtual ~CCaptionLayer();

    // Every caption the layer lays out, where it stands now, with the alpha
    // it was drawn with in the last frame (0 when it was not drawn): the
    // layers after it keep clear of all of them, the place names give way to
    // those drawn.
    virtual void ForEachCaption(const Visit& visit) const = 0;
    // The captions (world space) of the layers ranked before this one: this
    // layer's captions keep clear of them. Nothing for a layer that gives
    // way to none.
    virtual void KeepClearOf(std::vector<caption_layout::Caption> /*captions*/) {}

    CCaptionCovering* GetCovering() const { return m_pCovering; }

private:
    friend class CCaptionCovering;
    CCaptionCovering* m_pCovering = nullptr;
    int m_nRank = 0;
};

class CCaptionCovering {
public:
    // A caption fainter than this hides nothing under it.
    static constexpr float kMinCoveringAlpha = 0.05f;
    static bool Covers(float alpha) { return alpha > kMinCoveringAlpha; }
    // Makes a caption's technique draw every outline of its render queue
    // before any letters: places' names, names along paths, the grid's and
    // the sky's captions all stand at one depth, where the engine's depth
    // sort of transparent passes falls back on where each pass lies in
    // memory and may draw a batch's outline over its own or another's
    // letters (a name drawn as a black blot, seen on the night side, where
    // the dark ground leaves nothing else of it). Unsorted, the passes go by
    // their index: the outlines first, then the letters. Safe to call every
    // frame on the technique a batch draws with, which the material sets may
    // have swapped for a lit variant.
    static void ReadableOverOutline(Ogre::Technique* technique);
    // Whether two screen rectangles (x, y, width, height) overlap; rectangles
    // that only touch do not.
    static bool Overlap(const float a[4], const float b[4]) {
        return b[0] + b[2] > a[0] && a[0] + a[2] > b[0] && b[1] + b[3] > a[1] && a[1] + a[3] > b[1];
    }

    // Ranks of the layers of the scene: the names along currents and paths
    // give way to nothing, the grid's captions to them.
    static constexpr int kPathRank = 0;
    static constexpr int kGridRank = 1;

    // Over the globe, a layer's caption beyond the globe's horizon hides
    // nothing; the sky's captions, seen from within their sphere, have no
    // globe before them (overGlobe false).
    explicit CCaptionCovering(bool overGlobe = true);
    // The layers and groups that still take part leave it.
    ~CCaptionCovering();
    CCaptionCovering(const CCaptionCovering&) = delete;
    CCaptionCovering& operator=(const CCaptionCovering&) = delete;

    // A layer takes part with its rank (a layer already in another covering
    // leaves that one); the layers ranked after it keep clear of its
    // captions from now on. The layer leaves as it is destroyed.
    void AddLayer(CCaptionLayer* layer, int rank);
    void RemoveLayer(CCaptionLayer* layer);
    // A layer's captions moved (laid out again, turned): the layers ranked
    // after it keep clear of them where they stand now.
    void CaptionsMoved(const CCaptionLayer* layer);
    // The captions (world space) that a layer keeps clear of: those laid out
    // by the layers ranked before it, in the order the layers were added.
    std::vector<caption_layout::Caption> CaptionsBefore(const CCaptionLayer* layer) const;

    // A group of place names takes part: its captions give way to the
    // layers' drawn captions, and its weather marks to every caption drawn
    // beside them. The group must outlive the covering or leave it first.
    void AddPlaceGroup(CEarthObjectsGroup* group);
    void RemovePlaceGroup(CEarthObjectsGroup* group);

    // A new frame of the place names, seen with the camera on the viewport:
    // the layers' drawn captions are found again when next asked. A null
    // camera or viewport sees none.
    void BeginFrame(const Ogre::Camera* camera, const Ogre::Viewport* viewport);
    // Whether a caption a layer drew lies over the screen rectangle (x, y,
    // width, height in pixels of the viewport).
    bool CoveredByLayers(const float rect[4]);
    // Whether the captions the layers draw stand or show otherwise than when
    // this was last asked: one laid out again, faded in or out, or turned
    // with the Sun (the terminator's names) while the camera stood still.
    // The place names are then tested again, so that none stays under a
    // caption that came over it. The first call answers true.
    bool LayersChanged();
    // Whether a weather mark's screen rectangle lies over a caption drawn
    // beside it: a layer's or a place name other than its own place's.
    bool CoversMark(const float rect[4], const EarthObject& place);

private:
    void FindLayerCaptions();
    // Hands each layer ranked after the rank the captions ranked before it.
    void KeepLayersClear(int afterRank);

    struct LayerEntry {
        CCaptionLayer* layer;
        int rank;
    };
    std::vector<LayerEntry> m_Layers;
    std::vector<CEarthObjectsGroup*> m_PlaceGroups;
    // What the place groups ask as a covering object of theirs.
    std::shared_ptr<CEarthObjectsGroup::CCoveringObject> m_pPlaceCover;

    const Ogre::Camera* m_pCamera = nullptr;
    bool m_bOverGlobe = true;
    float m_fWidth = 0.0f, m_fHeight = 0.0f;
    bool m_bFound = false;
    caption_layout::ScreenCaptions m_Screen;
    // What the layers drew when LayersChanged was last asked (a hash).
    std::uint64_t m_nLayersDrawn = 0;
    bool m_bLayersSeen = false;
};
