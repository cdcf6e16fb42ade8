/*
 * Turns the grid lines of one part into triangle strips and looks after their fades, captions,
 * culling and pick objects. Setup runs CreateLineEntities, ReadTuning, FillLineBuffers and
 * EnsureCaptions in that order. Points go from polylines through drawn pieces into the buffers,
 * and new gaps or colours later take the same path. BuildLineRuns reads the finished strip back in
 * short runs, and CullLineRuns rewrites the indices before a view is drawn to keep those that can
 * show. A fade for the whole part and one for its main group meet with the zoom in
 * UpdateAlphaParameters.
 */
#include "Project/grid/EarthGridPart.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/MeshGeometry.h"
#include "Engine/SplinePath.h"
#include "Engine/ThickLineBuilder.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/grid/GridHeightMap.h"
#include "Project/places/CaptionLayout.h"
#include "Project/materials/EarthMaterialManager.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

namespace {

const char* const kLineMaterial = "EarthGrid";
const char* const kShadeKeys[4] = {"Atmosphere.Lighting.GridShade", "Atmosphere.Lighting.GridMainShade",
                                   "Atmosphere.Lighting.GridTextShade", "Atmosphere.Lighting.GridMainTextShade"};
constexpr float kCompleteEpsilon = 1.1920929e-7f;  // 2^-23
// Triangles of a run (even): about eight points, eight degrees of a
// meridian or the equator.
constexpr std::size_t kRunTriangles = 32;
// A run is faded out when every point's facing lies this far below MinAlpha,
// which leaves room for the rounding of the vertex program.
constexpr float kFacingMargin = 1e-4f;
// Pixels beyond the line's width that a run may lie outside the view and
// still be culled.
constexpr float kMarginPixels = 2.0f;

// Red lies in the lowest byte and alpha is full. Fractions are cut off, so (1, 0.5, 0) gives 255,
// 127 and 0, packed as 0xFF007FFF.
std::uint32_t PackColour(float r, float g, float b) {
    const auto channel = [](float value) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(value * 255.0f), 0, 255));
    };
    return 0xFF000000u | channel(b) << 16 | channel(g) << 8 | channel(r);
}

// The first pass of the technique the renderable draws with.
Ogre::Pass* LinePass(CLineRenderable* renderable) {
    if (!renderable) return nullptr;
    const Ogre::MaterialPtr& material = renderable->getMaterial();
    if (!material) return nullptr;
    Ogre::Technique* technique = material->getBestTechnique();
    // Without a supported technique the first one stands in, so that constants can still be set on
    // it.
    if (!technique) technique = material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
    if (!technique || technique->getNumPasses() == 0) return nullptr;
    return technique->getPass(0);
}

void PushVisible(CStaticText3D* text, bool visible) {
    // The early return takes it that the batches already agree with the flag.
    if (!text || text->visible == visible) return;
    text->visible = visible;
    for (Ogre::Entity* entity : text->m_BatchEntities)
        if (entity) entity->setVisible(visible);
}

}  // namespace

CEarthGridPart::CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, GridHeightMap* heightMap)
    : m_pSceneManager(sceneManager), m_pSharedText(sharedText), m_pHeightMap(heightMap) {
    // Without a scene manager the part has no node, no text of its own and no culling, which is
    // why the other methods test for them.
    if (sceneManager) {
        // The listener needs its way back to the part before the scene manager can call it.
        m_RunCulling.m_pPart = this;
        sceneManager->addListener(&m_RunCulling);
        m_pNode = sceneManager->getRootSceneNode()->createChildSceneNode(UniqueName("EarthGrid"));
        m_pOwnText = new CStaticText3D(sceneManager, sharedText ? sharedText->GetFont() : nullptr, nullptr, "",
                                       "StaticText3D");
    }
}

CEarthGridPart::~CEarthGridPart() {
    // The listener is a member of this part, so it is taken off before anything it works on is
    // destroyed.
    if (m_pSceneManager) m_pSceneManager->removeListener(&m_RunCulling);
    if (m_pNode) {
        for (auto& [name, group] : m_LineGroups) {
            DestroyRenderable(group);
            if (group.material) {
                // The name is copied because the part's reference to the material is dropped
                // before the manager is asked to remove it.
                const std::string materialName = group.material->getName();
                group.material.reset();
                Ogre::MaterialManager::getSingleton().remove(materialName, Ogre::RGN_AUTODETECT);
            }
        }
        m_LineGroups.clear();
        if (m_pSceneManager) m_pSceneManager->destroySceneNode(m_pNode);
    }
    delete m_pOwnText;
    m_Captions.clear();
    m_PickObjects.clear();
}

void CEarthGridPart::CreateLineEntities(Ogre::SceneManager* gridScene) {
    // The groups hold plain pointers, so clearing the map alone would leave the renderables
    // attached and unowned.
    for (auto& [name, group] : m_LineGroups) DestroyRenderable(group);
    m_LineGroups.clear();
    if (m_strLinePattern.empty() || !gridScene) return;
    const std::regex pattern(m_strLinePattern, std::regex::ECMAScript);

    for (const auto& [entityName, movable] : gridScene->getMovableObjects("Entity")) {
        std::smatch match;
        if (!std::regex_match(entityName, match, pattern)) continue;
        // Entities whose names give the same first capture share one group: with a pattern like
        // "Line_(Main|Thin)_.*", "Line_Main_1" and "Line_Main_2" both go to "Main". A pattern
        // without a capture puts all into "Lines".
        const std::string groupName = pattern.mark_count() >= 1 ? match[1].str() : "Lines";
        LineGroup& group = m_LineGroups[groupName];

        auto* entity = static_cast<Ogre::Entity*>(movable);
        const Ogre::SceneNode* node = entity->getParentSceneNode();
        std::vector<Ogre::Vector3> points;
        std::vector<std::uint32_t> indices;
        // The points are taken with the node's full placement, since the grid scene is destroyed
        // after setup. Their order in the mesh is the order of the line; the indices are not used.
        ExtractMeshGeometry(node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO,
                            node ? node->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY,
                            node ? node->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE, entity->getMesh(), points,
                            indices);
        group.isMain = false;
        // Counted before the points are moved away. A closed line repeats its first point at the
        // end: 90 points count as 90 when open and 91 when closed.
        group.pointCount += static_cast<int>(points.size()) + (m_bOpenLines ? 0 : 1);
        group.polylines.push_back(std::move(points));
    }
}

// Links the tuning parameters to the part's fields, so later changes arrive through the callbacks.
// The line groups must exist, because each gets its own parameters and material.
void CEarthGridPart::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    m_strPrefix = prefix;
    // Done before the null test, so a part without tuning still gets its materials.
    CreateMaterial();
    if (!tuning) return;

    // With the prefix "Grid." and a part called "Tropic", P is "Grid.Tropic." and L
    // "Grid.Tropic.en." for English, which also stands in when there is no database.
    const std::string P = prefix + m_strName + ".";
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    const std::string L = P + (db ? db->GetLanguage() : std::string("en")) + ".";

    GetParameter(P + "AlphaPower", 2.0f);
    GetParameter(P + "AnimationDuration", 0.3f);
    AddParameterLink(P + "MinAlpha", P + "AlphaPower", P + "AnimationDuration", [this](float a, float b, float c) {
        m_fMinAlpha = a;
        m_fAlphaPower = b;
        m_fAnimationDuration = c;
        UpdateAlphaParameters();
    });

    for (auto& [groupName, unused] : m_LineGroups) {
        // The callbacks outlive this loop, so they capture a copy of the name and look the group
        // up when called instead of keeping a reference into the map.
        const std::string name = groupName;
        const std::string Q = P + name + ".";
        GetParameter(Q + "LineWidth", 1.0f);
        GetParameter(Q + "MaxAlpha", 1.0f);
        GetParameter(Q + "AlphaDecrement", 0.15f);
        AddParameterLink(Q + "LineWidth", [this, name](float value) {
            LineGroup& group = m_LineGroups[name];
            group.lineWidth = value;
            if (group.renderable) {
                group.renderable->m_LineWidth = value;
                group.renderable->ApplyLineWidth();
            }
        });
        AddParameterLink(Q + "Priority", [this, name](float value) {
            // The value loses its fraction, then is cut to 16 bits. SetRenderPriority passes it on
            // to the renderables with the queue group unchanged.
            m_LineGroups[name].priority = static_cast<std::uint16_t>(static_cast<int>(value));
            SetRenderPriority(m_nRenderQueueGroup);
        });
        AddParameterLink(Q + "MaxAlpha", Q + "AlphaDecrement", [this, name](float maxAlpha, float decrement) {
            LineGroup& group = m_LineGroups[name];
            group.maxAlpha = maxAlpha;
            group.alphaDecrement = decrement;
            UpdateAlphaParameters();
        });
        GetParameter(Q + "Color.r", 255.0f);
        GetParameter(Q + "Color.g", 255.0f);
        GetParameter(Q + "Color.b", 255.0f);
        AddParameterLink(Q + "Color.r", Q + "Color.g", Q + "Color.b", [this, name](float r, float g, float b) {
            // The colour is written into the line's vertices, so a change needs the buffers filled
            // again. Before the first renderable exists there is nothing to refill, and setup
            // fills the buffers later.
            m_LineGroups[name].colour = PackColour(r / 255.0f, g / 255.0f, b / 255.0f);
            if (!m_LineGroups.empty() && m_LineGroups.begin()->second.renderable) FillLineBuffers();
        });
    }

    // Language-dependent sizes start from the English ones.
    if (!tuning->HasParameter(L + "TextSize"))
        tuning->SetParameter(L + "TextSize", GetParameter(P + "en.TextSize", 0.0015f));
    if (!tuning->HasParameter(L + "LetterSpacing"))
        tuning->SetParameter(L + "LetterSpacing", GetParameter(P + "en.LetterSpacing", 0.0f));
    for (const char* key : {"TextColor.r", "TextColor.g", "TextColor.b", "SpecialTextColor.r", "SpecialTextColor.g",
                            "SpecialTextColor.b"})
        GetParameter(P + key, 255.0f);
    // This callback just stores the colour; it does not rebuild captions that already stand.
    AddParameterLink(P + "TextColor.r", P + "TextColor.g", P + "TextColor.b", [this](float r, float g, float b) {
        m_TextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    });
    AddParameterLink(P + "SpecialTextColor.r", P + "SpecialTextColor.g", P + "SpecialTextColor.b",
                     [this](float r, float g, float b) {
                         m_SpecialTextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                     });
    AddParameterLink(L + "TextSize", L + "LetterSpacing", P + "TextDisplacement.x", P + "TextDisplacement.y",
                     P + "TextDisplacement.z", [this](float size, float spacing, float x, float y, float z) {
                         m_fTextSize = size;
                         m_fLetterSpacing = spacing;
                         m_TextDisplacement = Ogre::Vector3(x, y, z);
                     });
    // The radius serves CaptionRadius where no height is known, and lines that already stand are
    // filled again.
    AddParameterLink("EarthRadius", [this](float radius) {
        m_fEarthRadius = radius;
        if (!m_LineGroups.empty() && m_LineGroups.begin()->second.renderable) FillLineBuffers();
    });

    // The four shade sets are global: every part follows them.
    const auto keys = [](const char* base) {
        const std::string b = base;
        return std::array<std::string, 4>{b + "Color.r", b + "Color.g", b + "Color.b", b + "Strength"};
    };
    const auto shade = keys(kShadeKeys[0]), mainShade = keys(kShadeKeys[1]), textShade = keys(kShadeKeys[2]),
               mainTextShade = keys(kShadeKeys[3]);
    AddParameterLink(shade[0], shade[1], shade[2], shade[3],
                     [this](float r, float g, float b, float s) { m_GridShade = Ogre::Vector4(r, g, b, s); });
    // The main lines' shade takes the ordinary grid shade as its defaults, so this has to follow
    // the link above.
    for (int i = 0; i < 4; ++i) GetParameter(mainShade[i], m_GridShade[i]);
    AddParameterLink(mainShade[0], mainShade[1], mainShade[2], mainShade[3],
                     [this](float r, float g, float b, float s) { m_GridMainShade = Ogre::Vector4(r, g, b, s); });
    // This shade goes to the shared text, the main text shade further down to the part's own text.
    AddParameterLink(textShade[0], textShade[1], textShade[2], textShade[3], [this](float r, float g, float b, float s) {
        m_GridTextShade = Ogre::Vector4(r, g, b, s);
        if (m_pSharedText) m_pSharedText->shadeColor = Ogre::ColourValue(r, g, b, s);
    });
    for (int i = 0; i < 4; ++i) GetParameter(mainTextShade[i], m_GridShade[i]);
    AddParameterLink(mainTextShade[0], mainTextShade[1], mainTextShade[2], mainTextShade[3],
                     [this](float r, float g, float b, float s) {
                         m_GridMainTextShade = Ogre::Vector4(r, g, b, s);
                         if (m_pOwnText) m_pOwnText->shadeColor = Ogre::ColourValue(r, g, b, s);
                     });
}

void CEarthGridPart::CreateMaterial() {
    if (m_LineGroups.empty()) {
        LogMessage(FormatString("%s: No line groups defined.", __PRETTY_FUNCTION__));
        return;
    }
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    // Each group needs a material of its own: alpha and shade are set as constants on the
    // material's vertex program, and a common one would give all groups the last values written.
    for (auto& [name, group] : m_LineGroups) {
        const std::string newName = UniqueName(m_strName + "Material");
        // A group whose clone fails keeps a null material, and its renderable then stays with the
        // base line material.
        if (!CloneMaterial(kLineMaterial, newName, "General")) continue;
        group.material = materials.getByName(newName, Ogre::RGN_AUTODETECT);
        if (!group.material || group.material->getNumTechniques() == 0 ||
            group.material->getTechnique(0)->getNumPasses() == 0)
            continue;
        Ogre::Pass* pass = group.material->getTechnique(0)->getPass(0);
        // Ogre throws when a constant that the program does not declare is set by name.
        if (pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "tc_scale"))
            pass->getVertexProgramParameters()->setNamedConstant("tc_scale", 0.0f);
    }
}

// The part made the renderable with new and only registered it with the scene manager. It is
// therefore extracted, not destroyed, there, then detached from its node and deleted here.
void CEarthGridPart::DestroyRenderable(LineGroup& group) {
    if (!group.renderable) return;
    if (m_pSceneManager && m_pSceneManager->hasMovableObject(group.renderable->getName(),
                                                             group.renderable->getMovableType()))
        m_pSceneManager->extractMovableObject(group.renderable);
    group.renderable->detachFromParent();
    delete group.renderable;
    group.renderable = nullptr;
}

void CEarthGridPart::CreateLineRenderables() {
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    for (auto& [name, group] : m_LineGroups) {
        DestroyRenderable(group);
        // A capacity of zero marks a group that gets no renderable, so RefillGappedLines cannot
        // take its buffers as large enough.
        group.capacityPoints = 0;
        if (group.pointCount <= 0) continue;
        // Gaps cut the lines into more pieces than they came in.
        const int points = std::max(group.pointCount, group.drawnPointCount);
        if (points > kMaxGroupPoints) {
            // Four vertices a point would run past the 16-bit indices.
            LogMessage(FormatString("%s: %s line group \"%s\" has %d points, more than %d: not drawn.",
                                    __PRETTY_FUNCTION__, m_strName.c_str(), name.c_str(), points, kMaxGroupPoints));
            continue;
        }
        // Room for the gaps of other caption layouts, so that the buffers
        // are written again rather than made anew.
        group.capacityPoints = std::min(kMaxGroupPoints, points + points / 4 + 16);
        const size_t vertices = 4 * static_cast<size_t>(group.capacityPoints);
        auto* vertexData = new Ogre::VertexData();
        Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
        ThickLineBuilder::DeclareThickVertex(*declaration);
        vertexData->vertexBufferBinding->setBinding(
            0, buffers.createVertexBuffer(ThickLineBuilder::kThickVertexSize, vertices,
                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
        vertexData->vertexBufferBinding->setBinding(
            1, buffers.createVertexBuffer(ThickLineBuilder::kTexCoordSize, vertices,
                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
        // The counts start at zero: nothing is drawn from the new buffers until WriteLineBuffer
        // has filled them.
        vertexData->vertexCount = 0;

        Ogre::RenderOperation op;
        op.operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;
        op.useIndexes = true;
        op.vertexData = vertexData;
        op.indexData = new Ogre::IndexData();
        // The indices beyond one per vertex also leave room for the joins that WriteShownRuns puts
        // between stretches.
        op.indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, vertices + 1002,
                                                              Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        op.indexData->indexCount = 0;

        group.renderable = new CLineRenderable(kLineMaterial);
        group.renderable->setRenderOperation(op);
        if (group.material) group.renderable->setMaterial(group.material);
        group.renderable->m_LineWidth = group.lineWidth;
        group.renderable->ApplyLineWidth();
        group.renderable->m_ScaleFactor = m_fScaleFactor;
        group.renderable->ApplyLineWidth();
        group.renderable->setRenderQueueGroupAndPriority(m_nRenderQueueGroup, group.priority);
        if (m_pNode) m_pNode->attachObject(group.renderable);
        // Registered so that the scene manager knows it by name; ownership stays with the part,
        // and DestroyRenderable takes it out again.
        if (m_pSceneManager) m_pSceneManager->injectMovableObject(group.renderable);
    }
    // A new renderable starts out visible, so a hidden part has to hide it again.
    ApplyRenderableVisibility();
}

// Stores the gaps and nothing else; the lines change with the next RefillGappedLines or
// FillLineBuffers.
void CEarthGridPart::SetLineGaps(std::shared_ptr<const CLineGaps> gaps) { m_pLineGaps = std::move(gaps); }

// Gives the pieces of a group's lines as they should be drawn now. Without gaps each line is one
// piece starting at distance 0, closed by repeating its first point; with gaps, Cut is told
// whether the line is closed.
std::vector<LinePiece> CEarthGridPart::DrawnPieces(const LineGroup& group) const {
    std::vector<LinePiece> pieces;
    for (const std::vector<Ogre::Vector3>& line : group.polylines) {
        // An empty line has no first point to close it with, nor one for the builder to start
        // from.
        if (line.empty()) continue;
        if (m_pLineGaps && !m_pLineGaps->Empty()) {
            m_pLineGaps->Cut(line, !m_bOpenLines, pieces);
            continue;
        }
        pieces.push_back({line, 0.0f});
        if (!m_bOpenLines) pieces.back().points.push_back(line.front());
    }
    return pieces;
}

// Stores the pieces and counts the points they need. Two lines cut into five pieces with 186
// points in all need 186 + 3 = 189. With fewer pieces than lines the extra is 0, not negative.
void CEarthGridPart::SetDrawnPieces(LineGroup& group, std::vector<LinePiece> pieces) {
    group.drawnPieces = std::move(pieces);
    // Each piece beyond the group's own lines joins the strip through two
    // more indices: a point more (four vertices and as many indices) covers
    // them.
    group.drawnPointCount =
        std::max(0, static_cast<int>(group.drawnPieces.size()) - static_cast<int>(group.polylines.size()));
    for (const LinePiece& piece : group.drawnPieces) group.drawnPointCount += static_cast<int>(piece.points.size());
}

void CEarthGridPart::WriteLineBuffer(LineGroup& group) {
    if (!group.renderable) return;
    ThickLineBuilder builder(*group.renderable, 0.001f);
    for (const LinePiece& piece : group.drawnPieces) {
        // A dashed piece starts at its distance along the uncut line, so the dashes go on after a
        // gap as if the line had run through.
        float uv[2] = {m_bDashed ? piece.startDistance : 0.0f, 0.0f};
        // Every piece needs at least one point.
        builder.MoveTo(piece.points[0], uv);
        for (size_t i = 1; i < piece.points.size(); ++i) {
            // The texture coordinate is the length run so far: from a start distance of 10, steps
            // of 2 and 3 give 12 and 15.
            if (m_bDashed) uv[0] += (piece.points[i] - piece.points[i - 1]).length();
            builder.AddPoint(piece.points[i], group.colour, uv);
        }
    }
    builder.End();
    // The runs are read from the finished buffers, so this has to follow the builder's End.
    BuildLineRuns(group);
}

void CEarthGridPart::FillLineBuffers() {
    // All pieces are set before any buffer is made, since the buffers are sized by the drawn point
    // counts.
    for (auto& [name, group] : m_LineGroups) SetDrawnPieces(group, DrawnPieces(group));
    RecreateLineBuffers();
}

void CEarthGridPart::RecreateLineBuffers() {
    CreateLineRenderables();
    for (auto& [name, group] : m_LineGroups) WriteLineBuffer(group);
    // The alpha constants go through the renderables' materials, so they are set again once the
    // new renderables are there.
    UpdateAlphaParameters();
}

// Applies new gaps at the lowest cost: unchanged groups are skipped, those that still fit are
// written into their buffers, and new buffers are made only when one has outgrown its own.
void CEarthGridPart::RefillGappedLines() {
    std::vector<LineGroup*> changed;
    bool grown = false;
    for (auto& [name, group] : m_LineGroups) {
        std::vector<LinePiece> pieces = DrawnPieces(group);
        // Most layouts leave most lines as they were.
        if (pieces == group.drawnPieces) continue;
        SetDrawnPieces(group, std::move(pieces));
        // A group with points but no renderable counts as grown, since fewer gaps may have brought
        // it back under the point limit.
        if (group.renderable && group.drawnPointCount <= group.capacityPoints)
            changed.push_back(&group);
        else if (group.pointCount > 0)
            grown = true;
    }
    // Making the buffers anew covers every group, so the ones noted as changed need no writing of
    // their own.
    if (grown)
        RecreateLineBuffers();
    else
        for (LineGroup* group : changed) WriteLineBuffer(*group);
}

// Divides the strip into short runs and gives each a bounding sphere and, where possible, a cone
// of directions from the globe's centre. CullLineRuns tests these instead of the single points.
void CEarthGridPart::BuildLineRuns(LineGroup& group) {
    // Cleared before the checks: a group left without runs is passed over by the culling and is
    // drawn whole.
    group.strip.clear();
    group.runs.clear();
    group.drawnRuns.clear();
    if (!group.renderable) return;
    Ogre::RenderOperation op;
    group.renderable->getRenderOperation(op);
    if (op.operationType != Ogre::RenderOperation::OT_TRIANGLE_STRIP || !op.useIndexes || !op.indexData ||
        !op.indexData->indexBuffer || !op.vertexData ||
        op.indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT)
        return;
    const std::size_t indexCount = op.indexData->indexCount;
    const std::size_t vertexCount = op.vertexData->vertexCount;
    const Ogre::VertexElement* position =
        op.vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (indexCount < 3 || vertexCount == 0 || !position) return;

    // This copy stays the source of every later selection, because WriteShownRuns overwrites the
    // index buffer.
    group.strip.resize(indexCount);
    op.indexData->indexBuffer->readData(op.indexData->indexStart * sizeof(std::uint16_t),
                                        indexCount * sizeof(std::uint16_t), group.strip.data());
    const Ogre::HardwareVertexBufferSharedPtr& buffer =
        op.vertexData->vertexBufferBinding->getBuffer(position->getSource());
    const std::size_t stride = buffer->getVertexSize();
    std::vector<std::uint8_t> vertices(vertexCount * stride);
    buffer->readData(op.vertexData->vertexStart * stride, vertices.size(), vertices.data());
    const auto at = [&](std::uint16_t index) {
        Ogre::Vector3 p;
        std::memcpy(p.ptr(), vertices.data() + static_cast<std::size_t>(index) * stride + position->getOffset(),
                    sizeof(float) * 3);
        return p;
    };

    // A strip of 100 indices has 98 triangles. Its runs start at 0, 32, 64 and 96 and take 34, 34,
    // 34 and 4 indices.
    const std::size_t triangles = indexCount - 2;
    for (std::size_t first = 0; first < triangles; first += kRunTriangles) {
        LineRun run;
        run.firstIndex = static_cast<std::uint32_t>(first);
        // The two indices more than triangles close the last triangle, so neighbouring runs
        // overlap by two.
        run.indexCount = static_cast<std::uint32_t>(std::min(kRunTriangles, triangles - first) + 2);
        Ogre::AxisAlignedBox box;
        Ogre::Vector3 directions = Ogre::Vector3::ZERO;
        bool atCentre = false;
        for (std::size_t j = first; j < first + run.indexCount; ++j) {
            const Ogre::Vector3 p = at(group.strip[j]);
            box.merge(p);
            // A point at the globe's centre has no direction, so a run that touches it gets no
            // cone.
            if (p.isZeroLength()) atCentre = true;
            else directions += p.normalisedCopy();
        }
        run.centre = box.getCenter();
        for (std::size_t j = first; j < first + run.indexCount; ++j)
            run.radius = std::max(run.radius, run.centre.distance(at(group.strip[j])));
        // Directions that cancel each other out give no axis either. Such a run can still be
        // culled by the view test.
        if (!atCentre && !directions.isZeroLength()) {
            run.axis = directions.normalisedCopy();
            double spread = 1.0;
            for (std::size_t j = first; j < first + run.indexCount; ++j)
                spread = std::min(spread, static_cast<double>(run.axis.dotProduct(at(group.strip[j]).normalisedCopy())));
            // A little wider than measured, against the rounding above.
            spread = std::max(-1.0, spread - 1e-5);
            run.cosSpread = static_cast<float>(spread);
            run.sinSpread = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - spread * spread)));
        }
        group.runs.push_back(run);
    }
    // The buffer holds the whole strip at this point, which is what all ones stand for.
    group.drawnRuns.assign(group.runs.size(), 1);
}

// Puts only the shown runs into the index buffer, joined into one strip. drawnRuns records what
// the buffer holds, so an unchanged selection costs no write.
void CEarthGridPart::WriteShownRuns(LineGroup& group, const std::vector<std::uint8_t>& shown) {
    if (shown == group.drawnRuns) return;
    Ogre::RenderOperation op;
    group.renderable->getRenderOperation(op);
    const Ogre::HardwareIndexBufferSharedPtr& buffer = op.indexData->indexBuffer;

    std::vector<std::uint16_t> indices;
    indices.reserve(group.strip.size());
    std::vector<std::uint8_t> written = shown;
    // With the runs shown as 1, 1, 0, 1, the first stretch takes indices 0 to 65 and the second
    // starts at 96. The join adds two indices, so the second begins at position 68, even like 96.
    for (std::size_t k = 0; k < group.runs.size();) {
        if (!shown[k]) {
            ++k;
            continue;
        }
        // Neighbouring runs share their last two indices: one stretch.
        std::size_t end = k;
        while (end + 1 < group.runs.size() && shown[end + 1]) ++end;
        const std::size_t from = group.runs[k].firstIndex;
        const std::size_t to = group.runs[end].firstIndex + group.runs[end].indexCount;
        if (!indices.empty()) {
            // Degenerate triangles to the next stretch, which starts at a
            // position of the same parity as in the strip.
            indices.push_back(indices.back());
            indices.push_back(group.strip[from]);
            // In a strip the winding alternates with the position. At the wrong parity the whole
            // stretch would face the other way, so one more index shifts it.
            if (indices.size() % 2 != from % 2) indices.push_back(group.strip[from]);
        }
        indices.insert(indices.end(), group.strip.begin() + static_cast<std::ptrdiff_t>(from),
                       group.strip.begin() + static_cast<std::ptrdiff_t>(to));
        k = end + 1;
    }
    // Many short stretches with their joins can need more room than the buffer has. The whole
    // strip, which came from this buffer, fits, so everything is drawn instead.
    if (indices.size() > buffer->getNumIndexes()) {
        indices = group.strip;
        written.assign(group.runs.size(), 1);
        if (written == group.drawnRuns) return;
    }
    // With nothing shown the old contents may stay, since the index count below becomes 0.
    if (!indices.empty())
        buffer->writeData(0, indices.size() * sizeof(std::uint16_t), indices.data(), true);
    // The operation is a copy, but its index data is reached through a pointer, so the renderable
    // draws with the new count.
    op.indexData->indexStart = 0;
    op.indexData->indexCount = indices.size();
    group.drawnRuns = std::move(written);
}

// Chooses for one camera the runs worth drawing. A run goes when it is wholly faded out or its
// sphere lies outside the view; in doubt it stays.
void CEarthGridPart::CullLineRuns(const Ogre::Camera& camera, const Ogre::Viewport& viewport) {
    if (!m_pNode) return;
    const Ogre::Affine3& world = m_pNode->_getFullTransform();
    const Ogre::Vector3 eye = camera.getDerivedPosition();

    // The fade: the vertex program's facing is zero where d . c <= MinAlpha,
    // d the point's and c the camera's direction from the globe's centre in
    // the part's space. A run whose cone of directions lies wholly beyond
    // the angle acos(MinAlpha) from c is faded out at every point.
    Ogre::Vector3 c = world.inverse() * eye;
    // A camera at the globe's centre has no direction to compare with, so nothing is culled by the
    // fade.
    const bool fades = !c.isZeroLength();
    if (fades) c.normalise();
    const float threshold = std::clamp(m_fMinAlpha - kFacingMargin, -1.0f, 1.0f);
    const float sinThreshold = std::sqrt(std::max(0.0f, 1.0f - threshold * threshold));

    // The view: a line's vertices lie up to its width in pixels off its
    // points on screen. At a depth of at most D, that is no more than
    // width * D / (P00 * viewport width) off a side plane (P the
    // projection; likewise P11 and the height).
    const bool perspective = camera.getProjectionType() == Ogre::PT_PERSPECTIVE;
    const Ogre::Matrix4& projection = camera.getProjectionMatrix();
    // The smaller of the two gives the larger margin, so one value serves all four side planes.
    // With 1 * 1000 pixels across and 1.5 * 600 = 900 down, it is 900.
    const float across = std::min(std::fabs(projection[0][0]) * static_cast<float>(viewport.getActualWidth()),
                                  std::fabs(projection[1][1]) * static_cast<float>(viewport.getActualHeight()));
    // The margin holds for a perspective view only. With another projection the fade alone
    // decides.
    const bool frustum = perspective && across > 0.0f;
    const Ogre::Vector3 scale = m_pNode->_getDerivedScale();
    // The largest axis scale keeps the sphere around the run when the node is scaled unevenly.
    const float radiusScale = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
    // In Ogre a far distance of 0 means that there is no far limit, so that plane is not tested.
    const bool infiniteFar = camera.getFarClipDistance() == 0.0f;
    // The planes once: the camera checks them for updates on every call.
    Ogre::Plane planes[6];
    for (unsigned short plane = 0; plane < 6; ++plane) planes[plane] = camera.getFrustumPlane(plane);

    std::vector<std::uint8_t> shown;
    for (auto& [name, group] : m_LineGroups) {
        // A hidden group keeps its indices as they are; it is culled again for the first view
        // after it shows.
        if (!group.renderable || !group.renderable->isVisible() || group.runs.empty()) continue;
        const float pixels = group.renderable->m_LineWidth * group.renderable->m_ScaleFactor + kMarginPixels;
        shown.assign(group.runs.size(), 1);
        for (std::size_t k = 0; k < group.runs.size(); ++k) {
            const LineRun& run = group.runs[k];
            if (fades && run.cosSpread > -1.0f) {
                // cos(spread + acos(threshold)), when that angle stays below pi.
                const float sum = run.cosSpread * threshold - run.sinSpread * sinThreshold;
                // The sine is positive while the two angles together stay below 180 degrees.
                // Beyond that the cosine would rise again and the comparison would no longer hold.
                const bool below = run.sinSpread * threshold + run.cosSpread * sinThreshold > 0.0f;
                // With a threshold near 0.5, about 60 degrees, and a half angle of 4 degrees, the
                // run goes once its axis is 64 degrees or more from the camera's direction.
                if (below && run.axis.dotProduct(c) <= sum) {
                    shown[k] = 0;
                    continue;
                }
            }
            if (!frustum) continue;
            const Ogre::Vector3 centre = world * run.centre;
            const float radius = run.radius * radiusScale;
            // No point of the run lies deeper than the sphere's far side. With 4 pixels, a reach
            // of 1800 and 900 across, the margin is 4 * 1800 / 900 = 8 units.
            const float margin = pixels * (eye.distance(centre) + radius) / across;
            for (unsigned short plane = 0; plane < 6; ++plane) {
                if (plane == Ogre::FRUSTUM_PLANE_FAR && infiniteFar) continue;
                const bool side = plane != Ogre::FRUSTUM_PLANE_NEAR && plane != Ogre::FRUSTUM_PLANE_FAR;
                // The distance is negative outside a plane. The sphere must lie wholly beyond one
                // of them, and only at the sides by the line's width as well.
                if (planes[plane].getDistance(centre) < -(radius + (side ? margin : 0.0f))) {
                    shown[k] = 0;
                    break;
                }
            }
        }
        WriteShownRuns(group, shown);
    }
}

// Called before the visible objects of a view are gathered, so the indices suit the camera about
// to draw, also when several viewports follow one another.
void CEarthGridPart::RunCulling::preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                                                       Ogre::Viewport* viewport) {
    const Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (m_pPart && camera) m_pPart->CullLineRuns(*camera, *viewport);
}

void CEarthGridPart::EnsureCaptions() {
    // Captions are built once. RebuildCaptions empties the list to get past this test.
    if (!m_Captions.empty()) return;
    BuildGeometry();
    if (!m_pOwnText) return;
    m_pOwnText->Build();
    m_pOwnText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    // The captions go one queue group above the lines, and Ogre draws the higher group later.
    if (!m_LineGroups.empty() && m_LineGroups.begin()->second.renderable)
        m_pOwnText->SetRenderQueueGroup(
            static_cast<std::uint8_t>(m_LineGroups.begin()->second.renderable->getRenderQueueGroup() + 1));
    m_pOwnText->shadeColor =
        Ogre::ColourValue(m_GridMainTextShade.x, m_GridMainTextShade.y, m_GridMainTextShade.z, m_GridMainTextShade.w);
    // The text was just built, so the zoom set earlier has to be applied to its size.
    SetAlpha(m_fZoomFactor);
    if (CEarthMaterialManager* materials = CEarthMaterialManager::getSingletonPtr()) {
        materials->RemoveDeletedObjects();
        materials->CreateHeightReduceMaterials("StaticText.*");
        materials->CreateDayNightSimpleMaterials("StaticText.*");
        materials->CreateScatteringMaterials("StaticText.*");
    }
    // Pick points are prepared last, when the captions have their final size.
    for (const auto& object : m_PickObjects)
        if (object->IsCaption()) object->PreparePoints();
}

// Turns the entries but leaves the letters' geometry to the caller, which refreshes each text in
// the set once after all parts are done.
bool CEarthGridPart::TurnCaptionsUpright(const Ogre::Matrix4& view, std::set<CStaticText3D*>& changed) {
    bool turned = false;
    for (GridCaption& caption : m_Captions)
        if (caption.text && caption_layout::TurnUprightInView(*caption.text, caption.handle, caption.turned, view)) {
            changed.insert(caption.text);
            turned = true;
        }
    // The pick bands follow the captions' entries.
    if (turned)
        for (const auto& object : m_PickObjects)
            if (object->IsCaption()) object->PreparePoints();
    return turned;
}

// The shared text is not emptied here, because it holds other parts' captions too; the caller does
// that once before going through the parts. The records go with the texts, as their handles refer
// to removed entries.
void CEarthGridPart::RebuildCaptions() {
    if (m_pOwnText) m_pOwnText->RemoveTexts();
    m_Captions.clear();
    EnsureCaptions();
}

bool CEarthGridPart::SetAlpha(float zoomFactor) {
    m_fZoomFactor = zoomFactor;
    UpdateAlphaParameters();
    if (!m_pOwnText) return false;
    // Zoom factors above 1 go on lowering the lines' alpha, but the captions stay at full size.
    const float scale = std::clamp(zoomFactor, 0.0f, 1.0f);
    const bool resized = std::fabs(scale - m_pOwnText->scale) > 0.02f;
    if (resized) {
        m_pOwnText->scale = scale;
        m_pOwnText->RefreshGeometry();
    }
    m_pOwnText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    // The tolerance is smaller than the one for resizing, so every resize of the text also renews
    // its pick points.
    for (const auto& object : m_PickObjects)
        if (object->IsCaption() && std::fabs(object->GetBuiltScale() - m_pOwnText->scale) > 0.01f)
            object->PreparePoints();
    // Tells the grid that the gaps in the lines no longer fit this part's captions.
    return resized;
}

void CEarthGridPart::UpdateAlphaParameters() {
    // Counts the zoom beyond 1, up to 10: a factor of 3 gives 2 steps, and with a decrement of
    // 0.15 a maximum alpha of 1 becomes 0.7 before the fade.
    const float steps = std::min(10.0f, std::max(0.0f, m_fZoomFactor - 1.0f));
    // A threshold of 1 leaves no room to fade in: the fade becomes a step.
    const float span = std::max(1.0f - m_fMinAlpha, 1e-6f);
    for (auto& [name, group] : m_LineGroups) {
        // The main group takes the stronger of the two fades, so its lines can stay lit while the
        // rest of the part fades out.
        const float fade = (!m_strMainGroupName.empty() && name == m_strMainGroupName)
                               ? std::max(m_PartFade.GetAlpha(), m_MainFade.GetAlpha())
                               : m_PartFade.GetAlpha();
        group.alpha = (group.maxAlpha - steps * group.alphaDecrement) * fade;
        // The third value is the reciprocal of the span: 1.25 for a MinAlpha of 0.2.
        SetLineConstant(group.renderable, "alpha_params",
                        Ogre::Vector4(m_fMinAlpha, group.alpha, 1.0f / span, m_fAlphaPower));
    }
}

// Does nothing when the renderable, its pass, the program or the constant is missing, so callers
// need not check.
void CEarthGridPart::SetLineConstant(CLineRenderable* renderable, const char* name, const Ogre::Vector4& value) {
    Ogre::Pass* pass = LinePass(renderable);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
    SetIfDeclared(parameters, name, value);
}

// Null both when the part names no main group and when the grid scene held no lines for it.
CEarthGridPart::LineGroup* CEarthGridPart::MainGroup() {
    if (m_strMainGroupName.empty()) return nullptr;
    const auto it = m_LineGroups.find(m_strMainGroupName);
    return it == m_LineGroups.end() ? nullptr : &it->second;
}

void CEarthGridPart::ApplyRenderableVisibility() {
    for (auto& [name, group] : m_LineGroups) {
        if (!group.renderable) continue;
        const bool main = !m_strMainGroupName.empty() && name == m_strMainGroupName;
        // The main lines show with the part or on their own, the others only with the part.
        group.renderable->setVisible(m_bVisible || (main && m_bMainVisible));
    }
}

// The names need their setting switched on, and either the whole part or its main lines showing.
void CEarthGridPart::PushOwnTextVisible() { PushVisible(m_pOwnText, m_bCaptionsFlag && (m_bVisible || m_bMainVisible)); }

void CEarthGridPart::Update(Ogre::Camera* camera) {
    const FrameClock* clock = GetFrameClock();
    // Without a frame clock no time is passed on, and the fades then use the part's own clock as
    // it stands.
    Update(camera, clock ? std::optional<float>(clock->GetTime()) : std::nullopt);
}

// Advances the fades first, then the line constants and caption alphas that depend on them.
void CEarthGridPart::Update(Ogre::Camera* camera, std::optional<float> time) {
    const auto advance = [this, time] { return time ? m_Clock.AdvanceTo(*time) : m_Clock.GetTotal(); };
    if (m_MainFade.IsRunning()) {
        if (m_MainFade.Advance(advance(), m_fAnimationDuration, kCompleteEpsilon)) {
            // The flag follows the fade's direction at its end, so main lines that fade out stay
            // on until now and remain on if the whole part is visible.
            m_bMainVisible = m_MainFade.IsFadingIn();
            if (LineGroup* main = MainGroup(); main && main->renderable)
                main->renderable->setVisible(m_bVisible || m_MainFade.IsFadingIn());
        }
        UpdateAlphaParameters();
    }

    if (m_PartFade.IsRunning()) {
        if (m_PartFade.Advance(advance(), m_fAnimationDuration)) {
            // Only a fade-out has something left to do at its end, since SetVisible shows the
            // lines before a fade-in starts to brighten them.
            if (!m_PartFade.IsFadingIn()) {
                m_bVisible = false;
                ApplyRenderableVisibility();
            }
        }
        PushOwnTextVisible();
        UpdateAlphaParameters();
    }

    if (!(m_bVisible || m_bMainVisible) || m_LineGroups.empty()) {
        // ForEachCaption reports these alphas, so values from the last visible frame must not
        // remain.
        for (GridCaption& caption : m_Captions) caption.alpha = 0.0f;
        return;
    }
    for (auto& [name, group] : m_LineGroups)
        SetLineConstant(group.renderable, "v4ShadeColor", group.isMain ? m_GridMainShade : m_GridShade);

    if (m_pSharedText && !m_Captions.empty()) {
        Ogre::Vector3 c = camera ? camera->getDerivedPosition() : Ogre::Vector3::ZERO;
        if (c.length() > 0.0f) c.normalise();
        const float span = std::max(1.0f - m_fMinAlpha, 1e-6f);
        const LineGroup* main = MainGroup();
        const LineGroup& first = m_LineGroups.begin()->second;
        const Ogre::Quaternion orientation = m_pNode ? m_pNode->getOrientation() : Ogre::Quaternion::IDENTITY;
        for (GridCaption& caption : m_Captions) {
            if (!caption.text) continue;
            // The anchor is turned with the part's node, so captions of a turning part fade by
            // where they are now.
            Ogre::Vector3 d = orientation * caption.anchor;
            if (d.length() > 0.0f) d.normalise();
            // With a MinAlpha of 0.2 and a power of 2, a dot product of 0.6 gives (0.4 / 0.8)^2 =
            // 0.25; points facing away are clamped to 0.
            const float a = std::pow(std::clamp((d.dotProduct(c) - m_fMinAlpha) / span, 0.0f, 1.0f), m_fAlphaPower);
            // Numbers in the shared text fade with the first line group, names with the main group
            // if there is one.
            const LineGroup& reference = (caption.text == m_pSharedText || !main) ? first : *main;
            caption.alpha = caption.leftOut ? 0.0f : a * reference.alpha;
            caption.text->SetEntryAlpha(caption.alpha, caption.handle);
        }
    }
    if (m_pOwnText) m_pOwnText->UpdateShaderParameters();
}

// An animated call only starts the fade, and Update carries it on. Showing makes the lines visible
// at once so that the fade can be seen, while hiding keeps them until it ends.
void CEarthGridPart::SetVisible(bool visible, bool animated) {
    if (animated) {
        m_PartFade.Start(visible, m_Clock.Advance());
    } else {
        m_PartFade.SetAlpha(1.0f);
        // Lines left at the end of an earlier fade-out show at once.
        UpdateAlphaParameters();
    }
    // An animated hide completes when the fade ends.
    if (animated && !visible) return;
    m_bVisible = visible;
    ApplyRenderableVisibility();
    PushOwnTextVisible();
    // The whole part now shows the main lines as well, so their separate fade is no longer needed.
    if (visible) m_MainFade.Stop();
}

// Shows or hides the main group on its own, with the same rule as SetVisible: an animated hide
// leaves the flag to Update.
void CEarthGridPart::SetPrimeLinesVisible(bool visible, bool animated) {
    if (m_strMainGroupName.empty()) return;
    // Hiding gives way to a running fade-in of the whole part.
    if (!visible && m_PartFade.IsRunning() && m_PartFade.IsFadingIn()) return;
    LineGroup* main = MainGroup();
    if (!main) {
        // Asked again with every zoom change: the part says it once.
        if (!m_bMissingGroupReported) LogMessage(FormatString("%s: Group not found.", __PRETTY_FUNCTION__));
        m_bMissingGroupReported = true;
        return;
    }
    if (animated) {
        m_MainFade.Start(visible, m_Clock.Advance());
    } else {
        m_MainFade.SetAlpha(1.0f);
    }
    if (animated && !visible) return;
    m_bMainVisible = visible;
    // Hiding takes effect only if the whole part is hidden too; otherwise the main lines belong to
    // what is shown.
    if (main->renderable) main->renderable->setVisible(!(!visible && !m_bVisible));
}

void CEarthGridPart::SetRenderPriority(std::uint8_t queueGroup) {
    // Remembered for renderables made later and for priority changes, which apply the queue again.
    m_nRenderQueueGroup = queueGroup;
    for (auto& [name, group] : m_LineGroups)
        if (group.renderable) group.renderable->setRenderQueueGroupAndPriority(queueGroup, group.priority);
    // The captions keep their place one group above the lines. The sum has to fit in eight bits,
    // so the lines' group must stay below 255.
    if (m_pOwnText) m_pOwnText->SetRenderQueueGroup(static_cast<std::uint8_t>(queueGroup + 1));
}

// Takes the objects out of the picking as well. The destructor merely clears the part's list.
void CEarthGridPart::RemovePickObjects(CGridPicking* picking) {
    if (picking)
        for (const auto& object : m_PickObjects) picking->Remove(object);
    m_PickObjects.clear();
}

bool CEarthGridPart::OwnsPickObject(int objectID) const {
    return std::any_of(m_PickObjects.begin(), m_PickObjects.end(),
                       [objectID](const auto& object) { return object && object->HasObjectID(objectID); });
}

int CEarthGridPart::SceneObjectID(const std::string& sceneObjectName) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    if (!db) return -1;
    // Gives -1 without a database or for a name with no ids; of the ids 7 and 3 it gives 3.
    const std::unordered_set<int> ids = db->GetSceneObjectIDs(sceneObjectName);
    // The lowest id, so that the choice does not depend on the set's order.
    return ids.empty() ? -1 : *std::min_element(ids.begin(), ids.end());
}

void CEarthGridPart::AddCaptionPickObject(CGridPicking* picking, const GridCaption& caption,
                                          const std::string& identifier, int id) {
    if (!picking) return;
    // A null result is not stored, so the loops over the pick objects can use each entry directly.
    if (auto object = picking->AddCaption(caption.text, caption.handle, identifier, id)) m_PickObjects.push_back(object);
}

void CEarthGridPart::AddLinePickObject(CGridPicking* picking, const std::string& identifier, int id) {
    if (!picking) return;
    if (auto object = picking->AddLine(this, identifier, 0, id)) m_PickObjects.push_back(object);
}

// A height of zero or less counts as not measured, and the caption then lies at the plain globe
// radius, as it does without a height map.
float CEarthGridPart::CaptionRadius(float latitude, float longitude) const {
    if (!m_pHeightMap) return m_fEarthRadius;
    const float radius = m_pHeightMap->GetRadius(latitude, longitude);
    return radius > 0.0f ? radius : m_fEarthRadius;
}
