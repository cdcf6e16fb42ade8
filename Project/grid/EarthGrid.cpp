/*
 * Owns the parts of the globe's grid and keeps their lines and captions fitting together as zoom,
 * view and settings change. Init runs in a fixed order: heights, grid scene, parts, shared text,
 * caption layout; parts can be added only before it ends. LayOutCaptions decides which captions
 * are drawn, and RefreshLineGaps then cuts the lines of the standing parts around them. Whatever
 * changes the captions' size, direction or setting ends in one of these two. The frame update
 * tests only the moving captions again, against the fixed ones and those of other layers.
 */
#include "Project/grid/EarthGrid.h"

#include "Engine/LineRenderable.h"
#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/grid/GridPicking.h"
#include "Project/grid/GridParts.h"
#include "Project/places/StaticText3D.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <set>

namespace {

const char* const kGridScene = "grid.SSS";
const char* const kGeometryGroup = "EarthGridGeometry";
// The globe's radius the grid parts take until the tuning gives one.
constexpr float kDefaultEarthRadius = 18550.0f;

}  // namespace

CEarthGrid::CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font)
    : m_pSceneManager(sceneManager), m_pFont(font) {
    // Made before the parts, which take its pointer and that of the height map. The heights are
    // still empty here; Init fills them before any caption is placed.
    m_pSharedText = new CStaticText3D(sceneManager, font, nullptr, "", "StaticText3D");
    // The order of the parts is also the captions' order of precedence: of two names that overlap,
    // or two numbers, the one from the earlier part stays.
    AddPart(new CEarthGridMeridians(sceneManager, m_pSharedText, &m_HeightMap));
    AddPart(new CEarthGridParallels(sceneManager, m_pSharedText, &m_HeightMap));
    AddPart(new CEarthGridPolarCircle(sceneManager, m_pSharedText, &m_HeightMap));
    AddPart(new CEarthGridTropic(sceneManager, m_pSharedText, &m_HeightMap));
    AddPart(new CInternationalDateLine(sceneManager, m_pSharedText, &m_HeightMap));
    AddPart(new CTerminatorLine(sceneManager, m_pSharedText, &m_HeightMap));
}

CEarthGrid::~CEarthGrid() {
    // The parts hold pointers to the shared text, so they are deleted before it.
    for (CEarthGridPart* part : m_Parts) delete part;
    m_Parts.clear();
    delete m_pSharedText;
}

bool CEarthGrid::IsChanging() {
    return std::any_of(m_Parts.begin(), m_Parts.end(),
                       [](const CEarthGridPart* part) { return part->GetFadeStart() >= 0.0f; });
}

void CEarthGrid::AddPart(CEarthGridPart* part) {
    // A refused part is not stored, so it stays with the caller. A part stored twice would be
    // deleted twice by the destructor.
    if (m_bInitialised || std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return;
    m_Parts.push_back(part);
}

void CEarthGrid::Init(const std::string& /*sceneFile*/, TuningControl* tuning, const std::string& prefix,
                      CGridPicking* picking) {
    // Heights read back must lie near the globe's radius.
    float earthRadius = kDefaultEarthRadius;
    if (tuning && tuning->HasParameter("EarthRadius"))
        earthRadius = tuning->GetParameter("EarthRadius", earthRadius).m_Value;
    m_HeightMap.SetEarthRadius(earthRadius);
    if (!m_HeightMap.Read(GridHeightMap::kFileName)) {
        ComputeHeights();
    } else if (!m_HeightMap.HasGround()) {
        // Measured once before the globe was there: no use to anyone.
        LogMessage(FormatString("%s: %s holds no ground: measured again", __PRETTY_FUNCTION__,
                                GridHeightMap::kFileName));
        ComputeHeights();
    }

    // The grid scene is loaded into a scene manager of its own and thrown
    // away once the parts have taken their lines from it.
    CSceneLoader loader;
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The group holds the grid scene's resources for the length of this method and is destroyed
    // again near its end.
    if (!groups.resourceGroupExists(kGeometryGroup)) groups.createResourceGroup(kGeometryGroup, true);
    loader.SetResourceGroup(kGeometryGroup);
    Ogre::SceneManager* gridScene = Ogre::Root::getSingleton().createSceneManager();
    gridScene->getRootSceneNode()->createChildSceneNode("App");
    try {
        // After a failure the parts work with whatever entities were loaded, perhaps none, and the
        // temporary scene manager and group are still cleaned up below.
        loader.Load(kGridScene, gridScene);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.what()));
    }

    // Each step needs the one before: the tuning makes a material and parameters for every line
    // group found, the buffers take width and colour from it, and the captions take their render
    // queue from the finished lines.
    for (CEarthGridPart* part : m_Parts) {
        part->CreateLineEntities(gridScene);
        part->ReadTuning(tuning, prefix);
        part->FillLineBuffers();
        part->EnsureCaptions();
    }
    // The thin pick bands of the grid's lines.
    if (picking) picking->PrepareObjects("HG_.*", gridScene);

    // The entities go before the resource group that holds their meshes.
    Ogre::Root::getSingleton().destroySceneManager(gridScene);
    groups.destroyResourceGroup(kGeometryGroup);

    // The shared text is built once, after every part has had its turn to add captions to it.
    m_pSharedText->Build();
    m_pSharedText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    LayOutCaptions();
    // Set last: until now zoom, settings and other layers' captions were stored without a new
    // layout, and the layout above has taken them in.
    m_bInitialised = true;
}

namespace {

// A caption's glyph cells at full size (the scale every smaller size lies
// within), in the space of its text's parent node.
std::vector<caption_layout::Cell> FullSizeCells(CStaticText3D* text, const TextHandle& handle) {
    if (!text || !text->FindBatch(handle)) return {};
    CStaticText3D::TextEntry& entry = text->FindEntry(handle);
    std::vector<CStaticText3D::TextVertex> scratch;
    // The scale is borrowed for one layout. Measuring at full size keeps the choice of captions
    // independent of the zoom, so none comes or goes because the text shrinks.
    const float scale = text->scale;
    text->scale = 1.0f;
    text->LayoutTexts({&entry}, {}, scratch);
    std::vector<caption_layout::Cell> cells = entry.cells;
    text->scale = scale;
    // LayoutTexts rewrites the entry's cells, so a second run at the old scale puts back those
    // that RefreshLineGaps reads. The scratch vertices are thrown away both times.
    text->LayoutTexts({&entry}, {}, scratch);
    return cells;
}

Ogre::Matrix4 ParentTransform(const CStaticText3D* text) {
    const Ogre::SceneNode* node = text ? text->GetParentNode() : nullptr;
    if (!node) return Ogre::Matrix4::IDENTITY;
    Ogre::Matrix4 transform;
    // The node's own placement: a node under the root, turned this frame.
    transform.makeTransform(node->getPosition(), node->getScale(), node->getOrientation());
    return transform;
}

}  // namespace

void CEarthGrid::LayOutCaptions() {
    m_FixedCaptions.clear();
    m_MovingCaptions.clear();
    // Two passes over all parts: first the names, which lie in the parts' own texts, then the
    // numbers in the shared text. Names thus take their places before any number can.
    for (const bool names : {true, false})
        for (CEarthGridPart* part : m_Parts)
            for (size_t i = 0; i < part->GetCaptions().size(); ++i) {
                const CEarthGridPart::GridCaption& record = part->GetCaptions()[i];
                if ((record.text != m_pSharedText) != names) continue;
                std::vector<caption_layout::Cell> cells = FullSizeCells(record.text, record.handle);
                if (part->CaptionsMove()) {
                    // The caption is kept by its index, so a part that rebuilds its captions needs
                    // a new layout afterwards, as RefreshHeights does. The cells stay in local
                    // space because the node turns.
                    m_MovingCaptions.push_back({part, i, caption_layout::MakeCaption(cells)});
                    continue;
                }
                caption_layout::Caption caption = caption_layout::MakeCaption(cells, ParentTransform(record.text));
                const auto over = [&](const caption_layout::Caption& other) {
                    return caption_layout::CaptionsOverlap(caption, other);
                };
                const bool covers = std::any_of(m_FixedCaptions.begin(), m_FixedCaptions.end(), over) ||
                                    std::any_of(m_OtherCaptions.begin(), m_OtherCaptions.end(), over);
                part->SetCaptionLeftOut(i, covers);
                // A caption left out does not block others: if B overlaps both A and C, and A came
                // first, B goes and C stays.
                if (!covers) m_FixedCaptions.push_back(std::move(caption));
            }
    LeaveOutCoveringCaptions();
    RefreshLineGaps();
}

// Unlike the layout, this uses the cells at the present size, so a gap narrows with its caption.
// Captions that are left out or switched off leave no gap.
void CEarthGrid::RefreshLineGaps() {
    std::vector<caption_layout::Caption> captions;
    for (const CEarthGridPart* part : m_Parts) {
        // The captions that turn with their part cross other lines as they go.
        if (part->CaptionsMove()) continue;
        for (const CEarthGridPart::GridCaption& caption : part->GetCaptions()) {
            CStaticText3D* text = caption.text;
            if (!text || caption.leftOut || !text->FindBatch(caption.handle)) continue;
            // The names come and go with the place-names setting.
            if (text != m_pSharedText && !part->m_bCaptionsFlag) continue;
            captions.push_back(caption_layout::MakeCaption(text->FindEntry(caption.handle).cells, ParentTransform(text)));
        }
    }
    // One immutable set of gaps is shared by all standing parts and lives as long as one of them
    // holds it.
    const auto gaps = std::make_shared<const CLineGaps>(captions);
    for (CEarthGridPart* part : m_Parts) {
        // A turning part's lines would carry the gaps round with them.
        if (part->CaptionsMove()) continue;
        part->SetLineGaps(gaps);
        part->RefillGappedLines();
    }
}

// Moves the stored full-size cells by the present placement of their node and tests them again.
// Moving captions are not tested against one another.
void CEarthGrid::LeaveOutCoveringCaptions() {
    for (const MovingCaption& moving : m_MovingCaptions) {
        const CEarthGridPart::GridCaption& record = moving.part->GetCaptions()[moving.index];
        const caption_layout::Caption caption =
            caption_layout::MakeCaption(moving.local.cells, ParentTransform(record.text));
        const auto over = [&](const caption_layout::Caption& other) {
            return caption_layout::CaptionsOverlap(caption, other);
        };
        const bool covers = std::any_of(m_FixedCaptions.begin(), m_FixedCaptions.end(), over) ||
                            std::any_of(m_OtherCaptions.begin(), m_OtherCaptions.end(), over);
        moving.part->SetCaptionLeftOut(moving.index, covers);
    }
}

void CEarthGrid::ComputeHeights() {
    m_HeightMap.Compute(1.0f, m_pSceneManager);
    if (m_HeightMap.HasGround()) m_HeightMap.Write(GridHeightMap::kFileName);
}

// False as well when ground was found before Init: the heights are then in place and no captions
// stand yet to be rebuilt.
bool CEarthGrid::RefreshHeights() {
    if (m_HeightMap.HasGround()) return false;
    ComputeHeights();
    if (!m_HeightMap.HasGround() || !m_bInitialised) return false;
    // The shared text is emptied once here, because a part clears only its own text before adding
    // its captions anew.
    m_pSharedText->RemoveTexts();
    for (CEarthGridPart* part : m_Parts) part->RebuildCaptions();
    m_pSharedText->Build();
    m_pSharedText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    LayOutCaptions();
    return true;
}

void CEarthGrid::SetAlpha(float zoomFactor) {
    bool resized = false;
    // The call stands left of the "or", so every part gets the zoom even after one has reported a
    // new size.
    for (CEarthGridPart* part : m_Parts) resized = part->SetAlpha(zoomFactor) || resized;
    const float scale = std::clamp(zoomFactor, 0.0f, 1.0f);
    // Measured against the scale last built, so small steps add up: from 0.50, a zoom of 0.51
    // changes nothing and 0.53 rebuilds.
    if (std::fabs(scale - m_pSharedText->scale) > 0.02f) {
        m_pSharedText->scale = scale;
        m_pSharedText->RefreshGeometry();
        resized = true;
    }
    m_pSharedText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    // The lines' gaps follow the captions' new size.
    if (resized && m_bInitialised) RefreshLineGaps();
}

void CEarthGrid::UpdateFrame(const SceneFrame& frame) {
    for (CEarthGridPart* part : m_Parts) part->Update(frame.camera, frame.time);
    // The parts have turned: the moving captions' places for the next frame.
    LeaveOutCoveringCaptions();
    if (m_pSharedText) m_pSharedText->UpdateShaderParameters();
}

void CEarthGrid::SetScaleFactor(float factor) {
    for (CEarthGridPart* part : m_Parts) {
        // Kept in the part too, for renderables that it creates later.
        part->m_fScaleFactor = factor;
        for (const auto& [name, group] : part->GetLineGroups()) {
            if (!group.renderable) continue;
            group.renderable->m_ScaleFactor = factor;
            group.renderable->ApplyLineWidth();
        }
    }
}

void CEarthGrid::SetVisible(bool visible, bool animated) {
    m_bVisible = visible;
    for (CEarthGridPart* part : m_Parts) part->SetVisible(visible, animated);
    PushSharedTextVisible(visible);
}

void CEarthGrid::SetCaptionsVisible(bool visible) {
    bool changed = false;
    for (CEarthGridPart* part : m_Parts) {
        // Compared before the flag is overwritten; the gaps are computed again only if at least
        // one part really switched.
        changed = changed || part->m_bCaptionsFlag != visible;
        part->m_bCaptionsFlag = visible;
        part->PushOwnTextVisible();
    }
    // The shared numbers follow the grid's visibility, not the names setting.
    PushSharedTextVisible(m_bVisible);
    // The lines close where the names went, and open where they come back.
    if (changed && m_bInitialised) RefreshLineGaps();
}

void CEarthGrid::PushSharedTextVisible(bool visible) {
    if (m_pSharedText->visible == visible) return;
    m_pSharedText->visible = visible;
    for (Ogre::Entity* entity : m_pSharedText->m_BatchEntities)
        if (entity) entity->setVisible(visible);
}

CEarthGridPart* CEarthGrid::FindPartByHighlightName(const std::string& name) const {
    const auto it = std::find_if(m_Parts.begin(), m_Parts.end(),
                                 [&](const CEarthGridPart* part) { return part->IsMyHighlightName(name); });
    return it == m_Parts.end() ? nullptr : *it;
}

// Hidden captions are visited as well, with an alpha of 0, so a visitor sees their places;
// captions left out are skipped.
void CEarthGrid::ForEachCaption(const Visit& visit) const {
    for (const CEarthGridPart* part : m_Parts)
        for (const CEarthGridPart::GridCaption& caption : part->GetCaptions()) {
            CStaticText3D* text = caption.text;
            if (!text || caption.leftOut || !text->FindBatch(caption.handle)) continue;
            const Ogre::SceneNode* node = text->GetParentNode();
            visit(text->FindEntry(caption.handle).cells, node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY,
                  m_bVisible && text->visible ? caption.alpha : 0.0f);
        }
}

bool CEarthGrid::TurnCaptionsUpright(const Ogre::Matrix4& view) {
    if (!m_bInitialised) return false;
    // Several parts can turn captions in the same shared text, and the set has its geometry
    // refreshed once.
    std::set<CStaticText3D*> changed;
    bool turned = false;
    for (CEarthGridPart* part : m_Parts) turned = part->TurnCaptionsUpright(view, changed) || turned;
    if (!turned) return false;
    for (CStaticText3D* text : changed) text->RefreshGeometry();
    LayOutCaptions();
    return true;
}

void CEarthGrid::KeepClearOf(std::vector<caption_layout::Caption> captions) {
    // Before Init the captions are just kept, and its first layout takes them into account.
    m_OtherCaptions = std::move(captions);
    if (m_bInitialised) LayOutCaptions();
}
