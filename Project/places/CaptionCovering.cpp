/*
 * Settles which captions give way to which. Layers carry a rank and are laid out clear of the
 * captions of lower-ranked layers, so adding, moving or removing one lays out the higher ranks
 * again. Place groups test screen rectangles against the layers' drawn captions through one shared
 * covering object. Those captions are gathered on the first query after m_bFound is cleared, which
 * BeginFrame and every layer change do, so BeginFrame has to run before a frame's queries for them
 * to use its camera and viewport size.
 */
#include "Project/places/CaptionCovering.h"

#include <OgreCamera.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

// The covering area the place groups walk: the layers' drawn captions.
class LayerCaptionsCover : public CEarthObjectsGroup::CCoveringObject {
public:
    explicit LayerCaptionsCover(CCaptionCovering& covering) : m_Covering(covering) {}
    bool IsCovering(const float rect[4]) override { return m_Covering.CoveredByLayers(rect); }

private:
    CCaptionCovering& m_Covering;
};

}  // namespace

// Depth sorting is a setting of the single pass, so the whole technique is walked; a null
// technique is ignored.
void CCaptionCovering::ReadableOverOutline(Ogre::Technique* technique) {
    if (!technique) return;
    for (Ogre::Pass* pass : technique->getPasses())
        if (pass->getTransparentSortingEnabled()) pass->setTransparentSortingEnabled(false);
}

// Leaving the covering here keeps its list free of pointers to destroyed layers.
CCaptionLayer::~CCaptionLayer() {
    if (m_pCovering) m_pCovering->RemoveLayer(this);
}

CCaptionCovering::CCaptionCovering(bool overGlobe)
    : m_pPlaceCover(std::make_shared<LayerCaptionsCover>(*this)), m_bOverGlobe(overGlobe) {}

CCaptionCovering::~CCaptionCovering() {
    // The layers are not owned and may outlive the covering; with the pointer cleared, their
    // destructors skip RemoveLayer.
    for (const LayerEntry& entry : m_Layers) entry.layer->m_pCovering = nullptr;
    for (CEarthObjectsGroup* group : m_PlaceGroups) group->m_pCaptionCovering = nullptr;
}

void CCaptionCovering::AddLayer(CCaptionLayer* layer, int rank) {
    if (!layer) return;
    // A layer belongs to one covering at a time. Adding it again to the same one also passes
    // through here, so it keeps a single entry and can take a new rank.
    if (layer->m_pCovering) layer->m_pCovering->RemoveLayer(layer);
    layer->m_pCovering = this;
    layer->m_nRank = rank;
    m_Layers.push_back({layer, rank});
    m_bFound = false;
    // It keeps clear of those before it, and those after it of it.
    layer->KeepClearOf(CaptionsBefore(layer));
    KeepLayersClear(rank);
}

void CCaptionCovering::RemoveLayer(CCaptionLayer* layer) {
    const auto it = std::find_if(m_Layers.begin(), m_Layers.end(),
                                 [layer](const LayerEntry& entry) { return entry.layer == layer; });
    if (it == m_Layers.end()) return;
    // The rank is copied first because erase invalidates the iterator, and it is still needed to
    // find the layers that may now use the freed room.
    const int rank = it->rank;
    m_Layers.erase(it);
    layer->m_pCovering = nullptr;
    m_bFound = false;
    KeepLayersClear(rank);
}

// To be called after a layer's captions change place; a layer registered elsewhere, or nowhere, is
// ignored.
void CCaptionCovering::CaptionsMoved(const CCaptionLayer* layer) {
    if (!layer || layer->m_pCovering != this) return;
    m_bFound = false;
    KeepLayersClear(layer->m_nRank);
}

std::vector<caption_layout::Caption> CCaptionCovering::CaptionsBefore(const CCaptionLayer* layer) const {
    std::vector<caption_layout::Caption> captions;
    if (!layer || layer->m_pCovering != this) return captions;
    for (const LayerEntry& entry : m_Layers) {
        // Layers of equal rank do not avoid each other: with ranks 1, 2 and 2, both layers of rank
        // 2 get only the captions of rank 1.
        if (entry.rank >= layer->m_nRank) continue;
        // The alpha is ignored, so a faded caption still claims its room in the layout, although
        // it may not count as covering on screen.
        entry.layer->ForEachCaption(
            [&captions](const std::vector<caption_layout::Cell>& cells, const Ogre::Matrix4& transform, float) {
                if (!cells.empty()) captions.push_back(caption_layout::MakeCaption(cells, transform));
            });
    }
    return captions;
}

void CCaptionCovering::KeepLayersClear(int afterRank) {
    for (const LayerEntry& entry : m_Layers)
        if (entry.rank > afterRank) entry.layer->KeepClearOf(CaptionsBefore(entry.layer));
}

void CCaptionCovering::AddPlaceGroup(CEarthObjectsGroup* group) {
    if (!group || std::find(m_PlaceGroups.begin(), m_PlaceGroups.end(), group) != m_PlaceGroups.end()) return;
    // The old covering has to let go before the pointer is overwritten, since its RemovePlaceGroup
    // clears that pointer and takes its own covering object off the group.
    if (group->m_pCaptionCovering) group->m_pCaptionCovering->RemovePlaceGroup(group);
    m_PlaceGroups.push_back(group);
    group->m_pCaptionCovering = this;
    group->AddCoveringObject(m_pPlaceCover);
}

void CCaptionCovering::RemovePlaceGroup(CEarthObjectsGroup* group) {
    const auto it = std::find(m_PlaceGroups.begin(), m_PlaceGroups.end(), group);
    if (it == m_PlaceGroups.end()) return;
    m_PlaceGroups.erase(it);
    group->m_pCaptionCovering = nullptr;
    group->RemoveCoveringObject(m_pPlaceCover);
}

void CCaptionCovering::BeginFrame(const Ogre::Camera* camera, const Ogre::Viewport* viewport) {
    // A camera without a viewport counts as no camera, because there is no size to project to.
    m_pCamera = camera && viewport ? camera : nullptr;
    m_fWidth = viewport ? static_cast<float>(viewport->getActualWidth()) : 0.0f;
    m_fHeight = viewport ? static_cast<float>(viewport->getActualHeight()) : 0.0f;
    m_bFound = false;
}

void CCaptionCovering::FindLayerCaptions() {
    // Set before the camera test, so that a frame without a camera is also settled once and not
    // tried again on each query.
    m_bFound = true;
    if (!m_pCamera) {
        m_Screen.Reset(Ogre::Matrix4::IDENTITY, Ogre::Vector3::ZERO, 0.0f, 0.0f);
        return;
    }
    // The view matrix stands on the right because OGRE multiplies column vectors: a point goes to
    // view space first, then through the projection.
    m_Screen.Reset(m_pCamera->getProjectionMatrix() * m_pCamera->getViewMatrix(), m_pCamera->getDerivedPosition(),
                   m_fWidth, m_fHeight, m_bOverGlobe);
    for (const LayerEntry& entry : m_Layers)
        entry.layer->ForEachCaption(
            [this](const std::vector<caption_layout::Cell>& cells, const Ogre::Matrix4& transform, float alpha) {
                if (Covers(alpha)) m_Screen.Add(cells, transform);
            });
}

// Each call stores the new hash, so asking twice with nothing moved gives false the second time.
// The first call gives true whatever the hash, as there is nothing to compare with.
bool CCaptionCovering::LayersChanged() {
    // FNV-1a over where each drawn caption stands: its transform and the
    // first and last corners of its cells (the rest move with them when it
    // is laid out again). A caption too faint to cover anything is left out.
    std::uint64_t hash = 14695981039346656037ull;
    // The result depends on the order of the bytes, so the same captions visited in another order
    // count as a change.
    const auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (const LayerEntry& entry : m_Layers)
        entry.layer->ForEachCaption(
            [&](const std::vector<caption_layout::Cell>& cells, const Ogre::Matrix4& transform, float alpha) {
                if (cells.empty() || !Covers(alpha)) return;
                const std::size_t count = cells.size();
                mix(&count, sizeof count);
                mix(transform[0], sizeof(float) * 16);
                mix(cells.front().corners[0].ptr(), sizeof(float) * 3);
                mix(cells.back().corners[2].ptr(), sizeof(float) * 3);
            });
    const bool changed = !m_bLayersSeen || hash != m_nLayersDrawn;
    m_nLayersDrawn = hash;
    m_bLayersSeen = true;
    return changed;
}

bool CCaptionCovering::CoveredByLayers(const float rect[4]) {
    // Many rectangles can be tested in a frame at the cost of one gathering.
    if (!m_bFound) FindLayerCaptions();
    return m_Screen.Covers(rect);
}

// The groups are asked only when no layer caption covers the mark, and the search ends at the
// first group that reports one.
bool CCaptionCovering::CoversMark(const float rect[4], const EarthObject& place) {
    if (CoveredByLayers(rect)) return true;
    return std::any_of(m_PlaceGroups.begin(), m_PlaceGroups.end(), [&](const CEarthObjectsGroup* group) {
        return group->HasCaptionOver(rect, &place);
    });
}
