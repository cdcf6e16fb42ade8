#include "Project/places/EarthObjectsGroup.h"

#include "Engine/FrameClock.h"
#include "Engine/MaterialClone.h"
#include "Engine/TextureFont.h"
#include "Engine/util.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/EarthText.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/places/WeatherMarks.h"
#include "desktop/Text.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

// Objects closer than this angle are neighbours.
const float kNeighbourCosine = std::cos(5.0f * Ogre::Math::PI / 180.0f);
// Caption sizes are in text units: 122 to a line of the font.
constexpr float kTextUnitsPerLine = 122.0f;
// The window height assumed when the main camera has no viewport.
constexpr float kDefaultWindowHeight = 1024.0f;
// The part of the screen (0..1) whose objects are drawn; beyond it they hide.
constexpr float kScreenLeft = -0.4f, kScreenRight = 1.15f, kScreenTop = -0.05f, kScreenBottom = 1.15f;
// Above the smallest drawn scale a caption fades in over this many units.
constexpr float kFadeInPerUnit = 0.1f;
// Distance that sky objects' sizes are measured against.
constexpr float kSkyDistance = 300000000.0f;
constexpr float kSkySizeFactor = 500000.0f;

// (value - end) / (start - end) clamped to 0..1; a range whose ends are equal
// is a step: 1 from that value on, else 0.
float RangeFactor(float value, float start, float end) {
    if (start == end) return value >= start ? 1.0f : 0.0f;
    return std::clamp((value - end) / (start - end), 0.0f, 1.0f);
}

bool Overlap(const float a[4], const float b[4]) { return CCaptionCovering::Overlap(a, b); }

// Whether a screen rectangle covers any area: a place without a point mark
// has an empty one, which lies over nothing.
bool HasArea(const float rect[4]) { return rect[2] > 0.0f && rect[3] > 0.0f; }

// Whether what one place draws (its caption, its point mark) lies over what
// another draws: a caption over the other's caption or point, or a point
// under the other's caption. Two points beside each other cover nothing.
bool PlacesOverlap(const float caption[4], const float point[4], const float otherCaption[4],
                   const float otherPoint[4]) {
    return Overlap(caption, otherCaption) || (HasArea(otherPoint) && Overlap(caption, otherPoint)) ||
           (HasArea(point) && Overlap(point, otherCaption));
}

// The fade towards the globe's limb of what stands where the view meets the
// globe at an angle whose cosine is c: 1 when l = 1 - |c| is below the near
// angle, 0 beyond the far one, linear between.
float LimbAlpha(float c) {
    const float l = 1.0f - std::fabs(c);
    const float nearAngle = g_fAlphaPlaneNearAngle, farAngle = g_fAlphaPlaneFarAngle;
    if (l <= nearAngle) return 1.0f;
    if (l < farAngle) return 1.0f - (l - nearAngle) / (farAngle - nearAngle);
    return 0.0f;
}

// The key part made from an object's name.
std::string KeyName(const std::string& name) {
    std::string key = MakeParameterName(name);
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

// Normalised device y of a point.
float ProjectedY(const Ogre::Matrix4& m, const Ogre::Vector3& p) {
    const Ogre::Vector4 clip = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    return clip.w != 0.0f ? clip.y / clip.w : 0.0f;
}

// The spatial index: a uniform grid over the directions from the centre,
// cells wider than the chord of the neighbour angle (0.087).
constexpr int kGridCells = 24;
constexpr int kGridCellCount = kGridCells * kGridCells * kGridCells;
constexpr float kGridMin = -1.2f;
constexpr float kGridStep = 0.1f;
constexpr std::uint32_t kNoSlot = 0xffffffffu;
// Query cells of a direction that lies in no cell: a zero direction meets
// only the loose objects, one that is not a number meets every object.
constexpr int kLooseOnly = -1;
constexpr int kEveryObject = -2;

// The unit direction of a position, as the neighbour test takes it.
Ogre::Vector3 DirectionOf(const Ogre::Vector3& position) {
    Ogre::Vector3 direction = position;
    if (direction.length() > 0.0f) direction.normalise();
    return direction;
}

int GridCoordinate(float value) {
    return std::clamp(static_cast<int>(std::floor((value - kGridMin) / kGridStep)), 0, kGridCells - 1);
}

int CellOf(const Ogre::Vector3& direction) {
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z)) return kEveryObject;
    if (direction == Ogre::Vector3::ZERO) return kLooseOnly;
    return GridCoordinate(direction.x) + kGridCells * (GridCoordinate(direction.y) + kGridCells * GridCoordinate(direction.z));
}

// Calls visit(cell) for the cell and the (up to) 26 around it.
template <class Visit>
void ForEachCellAround(int cell, Visit&& visit) {
    const int x = cell % kGridCells, y = cell / kGridCells % kGridCells, z = cell / (kGridCells * kGridCells);
    for (int dz = std::max(z - 1, 0); dz <= std::min(z + 1, kGridCells - 1); ++dz)
        for (int dy = std::max(y - 1, 0); dy <= std::min(y + 1, kGridCells - 1); ++dy)
            for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, kGridCells - 1); ++dx)
                visit(dx + kGridCells * (dy + kGridCells * dz));
}

// Calls visit(j) for every set bit j, lowest first, clearing the bits.
template <class Visit>
void TakeBits(std::vector<std::uint64_t>& bits, Visit&& visit) {
    for (std::size_t word = 0; word < bits.size(); ++word)
        while (bits[word]) {
            const int bit = std::countr_zero(bits[word]);
            bits[word] &= bits[word] - 1;
            visit(word * 64 + static_cast<std::size_t>(bit));
        }
}

// Most tiles of the screen grid along each axis.
constexpr int kMaxScreenTiles = 128;

bool Finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

int ScreenTile(float value, float origin, float scale, int tiles) {
    return static_cast<int>(std::clamp(std::floor((value - origin) * scale), 0.0f, static_cast<float>(tiles - 1)));
}

// The captions of a tile are kept in falling order of their importance, by
// steps of it: a test that only the more important captions can pass stops
// at the first caption of a lower step. A step never falls as the size
// rises; a size that is not a number takes the highest.
constexpr int kSizeSteps = 256;
std::uint8_t SizeStep(float size) {
    if (!(size >= 0.0f)) return std::isnan(size) ? kSizeSteps - 1 : 0;
    return static_cast<std::uint8_t>(std::min(size * (kSizeSteps - 1), static_cast<float>(kSizeSteps - 1)));
}

float FirstLeafValue(TuningControl* tuning, const std::string& name) {
    TuningControl::CLeaf& leaf = tuning->GetLeaf(name);
    return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
}

}  // namespace

CEarthObjectsGroup::CEarthObjectsGroup() = default;

CEarthObjectsGroup::~CEarthObjectsGroup() {
    if (m_pCaptionCovering) m_pCaptionCovering->RemovePlaceGroup(this);
    if (m_pPoints && m_pPointsSceneManager) {
        m_pPoints->detachFromParent();
        m_pPointsSceneManager->destroyBillboardSet(m_pPoints);
        if (m_pPointsNode) m_pPointsSceneManager->destroySceneNode(m_pPointsNode);
    }
    delete m_pCaptions;
}

void CEarthObjectsGroup::AddObject(EarthObject object) {
    EarthObject& added = m_Objects.emplace_back(std::move(object));
    if (m_pPoints) {
        added.m_pBillboard = m_pPoints->createBillboard(added.m_Position, Ogre::ColourValue::White);
        added.m_bHasBillboard = added.m_pBillboard != nullptr;
    }
    added.m_pGroup = this;
    added.m_SecondPosition = added.m_Position;
}

void CEarthObjectsGroup::Init(const std::string& kind, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_strKind = kind;
    if (!tuning) return;
    LinkParameters();
    // The names whose caption keys switch no style of their own, each read
    // once: the cities, tens of thousands of them, all go by an empty name.
    std::unordered_set<std::string> plainNames;
    for (EarthObject& object : m_Objects) {
        if (m_bUppercase && object.m_bCaptioned && CObjectsDB::getSingletonPtr())
            object.m_Label = CObjectsDB::getSingleton().GetSceneObjectLabel(object.Name(), true);
        if (plainNames.contains(object.Name())) {
            object.m_bOwnStyle = false;
            continue;
        }
        LinkObjectParameters(object);
        if (!object.m_bOwnStyle) plainNames.insert(object.Name());
    }
    m_fEarthRadius = FirstLeafValue(tuning, "EarthRadius");
    m_fTextLineInterval = FirstLeafValue(tuning, "TextLineInterval");
    if (m_pCaptions) RebuildCaptions();
}

void CEarthObjectsGroup::LinkObjectParameters(EarthObject& object) {
    const std::string p = "Objects." + m_strKind + ".Captions." + KeyName(object.Name()) + ".";
    object.m_bOwnStyle = GetParameter(p + "UseIndividualParameters", 0.0f) > 0.5f;
    if (!object.m_bOwnStyle) return;

    // An individual caption starts out looking like the others of its kind.
    IndividualStyle& style = m_IndividualStyles[&object];
    style.colour = Ogre::ColourValue(m_NameColour.r, m_NameColour.g, m_NameColour.b, 1.0f);
    style.sizeMin = m_fNameSizeMin;
    style.sizeMax = m_fNameSizeMax;
    GetParameter(p + "Name.ColorGeo.r", m_NameColour.r * 255.0f);
    GetParameter(p + "Name.ColorGeo.g", m_NameColour.g * 255.0f);
    GetParameter(p + "Name.ColorGeo.b", m_NameColour.b * 255.0f);
    AddParameterLink(p + "Name.ColorGeo.r", p + "Name.ColorGeo.g", p + "Name.ColorGeo.b",
                     [this, &object](float r, float g, float b) {
                         m_IndividualStyles[&object].colour =
                             Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         if (m_pCaptions) RebuildCaptions();
                     });
    GetParameter(p + "Name.Size.Min", m_fNameSizeMin);
    GetParameter(p + "Name.Size.Max", m_fNameSizeMax);
    AddParameterLink(p + "Name.Size.Min", p + "Name.Size.Max", [this, &object](float low, float high) {
        IndividualStyle& entry = m_IndividualStyles[&object];
        entry.sizeMin = low;
        entry.sizeMax = high;
    });
    if (m_bSkyMode)
        AddParameterLink(p + "Name.Shift.x", p + "Name.Shift.y",
                         [this, &object](float x, float y) { m_IndividualShifts[&object] = {x, y}; });
}

void CEarthObjectsGroup::RebuildCaptions() {
    if (m_pCaptions) CreateCaptions(m_pCaptions->GetMaterialName());
}

void CEarthObjectsGroup::LinkParameters() {
    const std::string k = "Objects." + m_strKind;
    AddParameterLink(k + ".Scale.StartDisappearing", k + ".Scale.EndDisappearing", [this](float start, float end) {
        m_fStartDisappearing = start;
        m_fEndDisappearing = end;
    });
    AddParameterLink(k + ".Scale.StartDisappearing2", k + ".Scale.EndDisappearing2", [this](float start, float end) {
        m_fStartDisappearing2 = start;
        m_fEndDisappearing2 = end;
    });
    AddParameterLink(k + ".Scale.MinimalVisibleScale", [this](float value) { m_fMinimalVisibleScale = value; });
    AddParameterLink(k + ".Name.Shift.x", k + ".Name.Shift.y", [this](float x, float y) { SetNameShift({x, y}); });
    AddParameterLink(k + ".Scale.BaseScaleMax", [this](float value) { m_BaseScale = {0.0f, value}; });
    GetParameter(k + ".MinimalVisibleAlpha", 0.01f);
    AddParameterLink(k + ".MinimalVisibleAlpha", [this](float value) { m_fMinimalVisibleAlpha = value; });
    AddParameterLink(k + ".BillboardSize", [this](float value) { m_fBillboardSize = value; });
    AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                     [this](float r, float g, float b) {
                         m_ShadowColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         if (m_pCaptions) m_pCaptions->SetShadowColor(m_ShadowColour);
                     });
    AddParameterLink(k + ".Name.ColorGeo.r", k + ".Name.ColorGeo.g", k + ".Name.ColorGeo.b",
                     [this](float r, float g, float b) {
                         m_NameColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         if (m_pCaptions) RebuildCaptions();
                     });
    AddParameterLink(k + ".Name.Size.Min", k + ".Name.Size.Max", [this](float low, float high) {
        m_fNameSizeMin = low;
        m_fNameSizeMax = high;
    });
    m_bUppercase = GetParameter(k + ".Uppercase", 0.0f) > 0.5f;
    // Declared for the tuning tree; a covered caption is hidden at every scale.
    GetParameter(k + ".CoverageScale.Min", 0.5f);
    GetParameter(k + ".CoverageScale.Max", 0.85f);
    GetParameter(k + ".CoverageAnimationSpeed", 5.0f);
    AddParameterLink(k + ".CoverageAnimationSpeed", [this](float value) { m_fCoverageAnimationSpeed = value; });
    GetParameter(k + ".MinVisibleAlpha", 0.05f);
    AddParameterLink(k + ".MinVisibleAlpha", [this](float value) { m_fMinVisibleAlpha = value; });
    AddParameterLink(k + ".LightFactor", [this](float value) { m_fLightFactor = value; });
}

void CEarthObjectsGroup::CreatePoints(Ogre::SceneManager* sceneManager, const FloatRect& uv, int textureNumber) {
    if (!sceneManager) return;
    const std::string materialName = FormatString("bb2_Points %02lu", static_cast<unsigned long>(textureNumber));
    auto& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr material = materials.getByName(materialName, Ogre::RGN_AUTODETECT);
    if (!material && CloneMaterial("Points", materialName, Ogre::RGN_DEFAULT)) {
        material = materials.getByName(materialName, Ogre::RGN_AUTODETECT);
        Ogre::Pass* pass = material ? material->getTechnique(0)->getPass(0) : nullptr;
        if (pass && pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setTextureName(FormatString("Points%02i.tga", textureNumber),
                                                         Ogre::TEX_TYPE_2D);
    }
    if (material) {
        material->setCullingMode(Ogre::CULL_NONE);
        material->setDepthWriteEnabled(false);
    }

    m_pPointsSceneManager = sceneManager;
    m_pPoints = sceneManager->createBillboardSet(UniqueName("Billboard"), kPointPoolSize);
    if (material) m_pPoints->setMaterial(material);
    m_pPoints->setDefaultDimensions(m_fBillboardSize, m_fBillboardSize);
    m_pPoints->setTextureCoords({Ogre::FloatRect(uv.left, uv.top, uv.right, uv.bottom)});
    m_pPointsNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pPointsNode->attachObject(m_pPoints);
    m_pPoints->setRenderQueueGroup(kPointsRenderQueue);
}

void CEarthObjectsGroup::CreateCaptions(const std::string& materialNameIn) {
    // Callers may pass the old captions' own material name: copied before they go.
    const std::string materialName = materialNameIn;
    delete m_pCaptions;
    m_pCaptions = nullptr;
    if (!m_pFont) return;

    m_pCaptions = new CEarthText(GetMainSceneManager(), m_pFont, m_strOutlineTexture, materialName);
    const float lineHeight = static_cast<float>(m_pFont->GetLineHeight());
    m_pCaptions->m_fLineSpacing =
        m_fTextLineInterval >= 1.0f ? m_fTextLineInterval / kTextUnitsPerLine * lineHeight : lineHeight;
    m_pCaptions->m_fLetterSpacing = lineHeight * m_fLetterSpacing / kTextUnitsPerLine;
    for (EarthObject& object : m_Objects) {
        if (!object.m_bCaptioned) {
            object.m_TextHandle.batch = -1;
            continue;
        }
        const auto style = m_IndividualStyles.find(&object);
        const Ogre::ColourValue colour =
            object.m_bOwnStyle && style != m_IndividualStyles.end() ? style->second.colour : m_NameColour;
        object.m_TextHandle = m_pCaptions->AddText(object.m_Label, colour, m_nTextFlags, object.m_bCaptionOnLeft);
    }
    m_pCaptions->Flush();
    m_pCaptions->SetShadowColor(m_ShadowColour);
    m_pCaptions->SetRenderQueueGroup(m_nRenderQueueGroup);
}

void CEarthObjectsGroup::BuildIndex() {
    const std::size_t n = m_Objects.size();
    m_Directions.resize(n);
    m_ObjectCells.assign(n, kLooseOnly);
    m_Everywhere.assign(n, 0);
    m_CoveredFlags.resize(n);
    m_Loose.clear();
    m_Cells.clear();
    m_CellSlot.assign(kGridCellCount, kNoSlot);

    // Objects within unit distance of the centre are neighbours of all and
    // stay out of the cells, as do those of no direction.
    std::vector<std::uint32_t> count;
    std::vector<int> stored(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const Ogre::Vector3& position = m_Objects[i].m_Position;
        m_Directions[i] = DirectionOf(position);
        m_ObjectCells[i] = CellOf(m_Directions[i]);
        m_Everywhere[i] = !(position.squaredLength() > 1.0f);
        m_CoveredFlags[i] = m_Objects[i].m_bCovered[0];
        if (m_Everywhere[i] || m_ObjectCells[i] < 0) {
            m_Loose.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        std::uint32_t& slot = m_CellSlot[static_cast<std::size_t>(m_ObjectCells[i])];
        if (slot == kNoSlot) {
            slot = static_cast<std::uint32_t>(m_Cells.size());
            m_Cells.push_back(m_ObjectCells[i]);
            count.push_back(0);
        }
        ++count[slot];
        stored[i] = static_cast<int>(slot);
    }
    m_CellStart.assign(m_Cells.size() + 1, 0);
    for (std::size_t slot = 0; slot < m_Cells.size(); ++slot) m_CellStart[slot + 1] = m_CellStart[slot] + count[slot];
    m_CellObjects.resize(m_CellStart.back());
    std::vector<std::uint32_t> fill(m_CellStart.begin(), m_CellStart.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        if (stored[i] >= 0) m_CellObjects[fill[static_cast<std::size_t>(stored[i])]++] = static_cast<std::uint32_t>(i);

    m_nIndexedObjects = n;
    m_bBoundsDirty = true;
    // Every object may hold a state from before: the next passes visit all.
    m_ActiveSlots.resize(m_Cells.size());
    for (std::size_t slot = 0; slot < m_Cells.size(); ++slot) m_ActiveSlots[slot] = static_cast<std::uint32_t>(slot);
    m_SlotActive.assign(m_Cells.size(), 1);
    m_ObjectBits.assign((n + 63) / 64, 0);
    m_bVisibleValid = false;
}

void CEarthObjectsGroup::EnsureIndex() {
    if (m_nIndexedObjects != m_Objects.size()) BuildIndex();
}

template <class Visit>
void CEarthObjectsGroup::ForEachCandidate(const Ogre::Vector3& /*direction*/, int cell, Visit&& visit) const {
    if (cell == kEveryObject) {
        for (std::size_t j = 0; j < m_nIndexedObjects; ++j)
            if (visit(j)) return;
        return;
    }
    for (const std::uint32_t j : m_Loose)
        if (visit(j)) return;
    if (cell < 0) return;
    bool stop = false;
    ForEachCellAround(cell, [&](int around) {
        if (stop) return;
        const std::uint32_t slot = m_CellSlot[static_cast<std::size_t>(around)];
        if (slot == kNoSlot) return;
        for (std::uint32_t k = m_CellStart[slot]; k < m_CellStart[slot + 1] && !stop; ++k) stop = visit(m_CellObjects[k]);
    });
}

bool CEarthObjectsGroup::IsNeighbourOf(const Ogre::Vector3& direction, std::size_t j) const {
    if (m_Everywhere[j]) return true;
    return !(direction.dotProduct(m_Directions[j]) < kNeighbourCosine);
}

void CEarthObjectsGroup::CollectNeighbours(CEarthObjectsGroup& other) {
    // The directions are taken at the first collection; the objects that
    // move later (the sky's) keep the neighbours they had then.
    for (CEarthObjectsGroup* group : {this, &other})
        if (!group->m_bIndexFromCollect || group->m_nIndexedObjects != group->m_Objects.size()) {
            group->BuildIndex();
            group->m_bIndexFromCollect = true;
        }
    m_NeighbourGroups.push_back(&other);
    if (std::find(m_CoveringGroups.begin(), m_CoveringGroups.end(), &other) == m_CoveringGroups.end())
        m_CoveringGroups.push_back(&other);
}

std::vector<const EarthObject*> CEarthObjectsGroup::GetNeighbours(const EarthObject& object) const {
    std::vector<const EarthObject*> neighbours;
    const Ogre::Vector3 direction = DirectionOf(object.m_Position);
    const int cell = CellOf(direction);
    std::vector<std::uint32_t> candidates;
    for (const CEarthObjectsGroup* group : m_NeighbourGroups) {
        candidates.clear();
        group->ForEachCandidate(direction, cell, [&](std::size_t j) {
            candidates.push_back(static_cast<std::uint32_t>(j));
            return false;
        });
        std::sort(candidates.begin(), candidates.end());
        for (const std::uint32_t j : candidates) {
            const EarthObject& candidate = group->m_Objects[j];
            if (&candidate != &object && group->IsNeighbourOf(direction, j)) neighbours.push_back(&candidate);
        }
    }
    return neighbours;
}

void CEarthObjectsGroup::SetShadowColour(const Ogre::ColourValue& colour) {
    m_ShadowColour = colour;
    if (m_pCaptions) m_pCaptions->SetShadowColor(colour);
}

void CEarthObjectsGroup::AddCoveringObject(std::shared_ptr<CCoveringObject> object) {
    m_CoveringObjects.push_back(object);
}

void CEarthObjectsGroup::RemoveCoveringObject(const std::shared_ptr<CCoveringObject>& object) {
    std::erase_if(m_CoveringObjects, [&object](const std::weak_ptr<CCoveringObject>& held) {
        return !held.owner_before(object) && !object.owner_before(held);
    });
}

bool CEarthObjectsGroup::HasCaptionOver(const float rect[4], const EarthObject* except) const {
    const float box[4] = {std::min(rect[0], rect[0] + rect[2]), std::min(rect[1], rect[1] + rect[3]),
                          std::max(rect[0], rect[0] + rect[2]), std::max(rect[1], rect[1] + rect[3])};
    bool found = false;
    ForEachCaptionOver(box, 0, [&](std::uint32_t j, const ScreenCaption* caption) {
        const EarthObject& object = m_Objects[j];
        // A caption that gave way to another is not drawn.
        if (&object == except || (j < m_CoveredFlags.size() && m_CoveredFlags[j])) return false;
        const float* point = caption ? caption->point : object.m_PointRect;
        found = Overlap(rect, caption ? caption->rect : object.m_ScreenRect) || (HasArea(point) && Overlap(rect, point));
        return found;
    });
    return found;
}

void CEarthObjectsGroup::MarkActiveObjects() {
    for (const std::uint32_t slot : m_ActiveSlots)
        for (std::uint32_t k = m_CellStart[slot]; k < m_CellStart[slot + 1]; ++k) {
            const std::uint32_t j = m_CellObjects[k];
            m_ObjectBits[j / 64] |= std::uint64_t{1} << (j % 64);
        }
    for (const std::uint32_t j : m_Loose) m_ObjectBits[j / 64] |= std::uint64_t{1} << (j % 64);
}

bool CEarthObjectsGroup::VisibleListsValid() const {
    return std::all_of(m_CoveringGroups.begin(), m_CoveringGroups.end(), [](const CEarthObjectsGroup* group) {
        return group->m_bVisibleValid && group->m_nIndexedObjects == group->m_Objects.size();
    });
}

int CEarthObjectsGroup::UpdateFading(float cameraScale, bool testMarks, bool runTest, bool animate) {
    // Fade factor 1 lives in the caption colour's alpha.
    m_NameColour.a = RangeFactor(-cameraScale, m_fStartDisappearing, m_fEndDisappearing);
    m_fFade2 = RangeFactor(-cameraScale, m_fStartDisappearing2, m_fEndDisappearing2);
    const FrameClock* clock = GetFrameClock();
    const float delta = clock ? clock->GetFrameDelta() : 0.0f;
    const float step = std::clamp(delta * m_fCoverageAnimationSpeed, 0.0f, 1.0f);
    const float t = animate ? step : 1.0f;

    // Only the objects of the active cells can be on the screen or still
    // fading; the others are at rest with both fades at 1.
    EnsureIndex();
    MarkActiveObjects();
    const bool visibleOnly = runTest && VisibleListsValid();
    int changes = 0;
    TakeBits(m_ObjectBits, [&](std::size_t j) {
        EarthObject& object = m_Objects[j];
        if (!object.m_bCaptioned || !object.m_nVisible) {
            object.m_Fade[0] = object.m_Fade[1] = 1.0f;
            return;
        }
        if (runTest) {
            const CoveringResult result =
                TestCoveringAt(object, m_Directions[j], m_ObjectCells[j], testMarks, visibleOnly);
            if (result.covered != object.m_bCovered[0]) ++changes;
            if (testMarks && result.labelCovered != object.m_bCovered[1]) ++changes;
            object.m_bCovered[0] = result.covered;
            object.m_bCovered[1] = result.labelCovered;
            m_CoveredFlags[j] = result.covered;
        }
        // A covered caption (or mark) goes at once, so that it is never drawn
        // over the one it gives way to; an uncovered one fades in.
        const auto blend = [t](float fade, bool covered) {
            return covered ? 0.0f : std::clamp((1.0f - t) * fade + t, 0.0f, 1.0f);
        };
        object.m_Fade[0] = blend(object.m_Fade[0], object.m_bCovered[0]);
        object.m_Fade[1] = blend(object.m_Fade[1], object.m_bCovered[1]);
    });
    return runTest ? changes : 0;
}

int CEarthObjectsGroup::RetestCovering(bool testMarks) {
    EnsureIndex();
    MarkActiveObjects();
    const bool visibleOnly = VisibleListsValid();
    int changes = 0;
    TakeBits(m_ObjectBits, [&](std::size_t j) {
        EarthObject& object = m_Objects[j];
        if (!object.m_bCaptioned || !object.m_nVisible) return;
        const CoveringResult result = TestCoveringAt(object, m_Directions[j], m_ObjectCells[j], testMarks, visibleOnly);
        if (result.covered != object.m_bCovered[0]) ++changes;
        if (testMarks && result.labelCovered != object.m_bCovered[1]) ++changes;
        object.m_bCovered[0] = result.covered;
        object.m_bCovered[1] = result.labelCovered;
        m_CoveredFlags[j] = result.covered;
        // Covered: gone at once, as in UpdateFading; uncovered: it fades in
        // from where it is in the next frames.
        if (object.m_bCovered[0]) object.m_Fade[0] = 0.0f;
        if (object.m_bCovered[1]) object.m_Fade[1] = 0.0f;
    });
    return changes;
}

CEarthObjectsGroup::CoveringResult CEarthObjectsGroup::TestCovering(const EarthObject& object, bool testMark) {
    // Every neighbour is walked, with the object's direction as it stands.
    EnsureIndex();
    const Ogre::Vector3 direction = DirectionOf(object.m_Position);
    return TestCoveringAt(object, direction, CellOf(direction), testMark, false);
}

CEarthObjectsGroup::CoveringResult CEarthObjectsGroup::TestCoveringAt(const EarthObject& object,
                                                                      const Ogre::Vector3& direction, int cell,
                                                                      bool testMark, bool visibleOnly) {
    CoveringResult result;

    // The weather mark's rectangle: its icon and its temperature text where
    // the last Update put them (not read back from their batches, which a
    // rebuild of the marks empties for a frame).
    bool hasMark = false;
    float markRect[4] = {0, 0, 0, 0};
    if (testMark && m_pWeather && object.m_pWeatherLocation) {
        hasMark = true;
        const Ogre::Vector4 rect = m_pWeather->GetMarkRect(*object.m_pWeatherLocation);
        markRect[0] = rect.x;
        markRect[1] = rect.y;
        markRect[2] = rect.z;
        markRect[3] = rect.w;
    }

    // Covering objects that are gone are dropped, never called.
    for (auto it = m_CoveringObjects.begin(); it != m_CoveringObjects.end();) {
        const std::shared_ptr<CCoveringObject> covering = it->lock();
        if (!covering) {
            it = m_CoveringObjects.erase(it);
            continue;
        }
        // A caption drawn over the place's point hides it as surely as one
        // over its caption.
        if (covering->IsCovering(object.m_ScreenRect) ||
            (HasArea(object.m_PointRect) && covering->IsCovering(object.m_PointRect))) {
            result.covered = true;
            break;
        }
        ++it;
    }
    // The mark gives way to every caption drawn beside it, of any group.
    if (hasMark && m_pCaptionCovering && m_pCaptionCovering->CoversMark(markRect, object))
        result.labelCovered = true;

    const auto done = [&] { return result.covered && (!hasMark || result.labelCovered); };
    // Whether neighbour j of the group, with the screen rectangles of its
    // caption and its point, covers what is still uncovered: the overlaps
    // first, the angle last, for the few that overlap. A caption gives way
    // where it would lie over the neighbour's caption or point, or where the
    // neighbour's caption would hide its own point.
    const auto covers = [&](const CEarthObjectsGroup* group, std::size_t j, const float rect[4],
                            const float point[4]) {
        const bool coversCaption =
            !result.covered && PlacesOverlap(object.m_ScreenRect, object.m_PointRect, rect, point);
        const bool coversMark =
            hasMark && !result.labelCovered && (Overlap(markRect, rect) || (HasArea(point) && Overlap(markRect, point)));
        if (!coversCaption && !coversMark) return false;
        if (!group->IsNeighbourOf(direction, j)) return false;
        result.covered = result.covered || coversCaption;
        result.labelCovered = result.labelCovered || coversMark;
        return done();
    };
    // Does neighbour j of the group cover the caption or the mark? The result
    // is the same in any order of the neighbours; true ends the walk.
    const auto test = [&](const CEarthObjectsGroup* group, std::size_t j) {
        if (done()) return true;
        const EarthObject& neighbour = group->m_Objects[j];
        if (&neighbour == &object || !neighbour.m_bFlag2) return false;
        if (!neighbour.m_nVisible || !object.m_nVisible) return false;
        if (neighbour.m_bCovered[0]) return false;
        // Within a group or a size class the more important caption never
        // gives way.
        if (RankedAlike(neighbour.m_pGroup) && object.m_fSize > neighbour.m_fSize) return false;
        return covers(group, j, neighbour.m_ScreenRect, neighbour.m_PointRect);
    };

    // The box that the caption's and the mark's rectangles span.
    const auto extend = [](float box[4], const float rect[4]) {
        const float x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
        box[0] = std::min({box[0], rect[0], x1});
        box[1] = std::min({box[1], rect[1], y1});
        box[2] = std::max({box[2], rect[0], x1});
        box[3] = std::max({box[3], rect[1], y1});
        // A rectangle that is not a number reaches everywhere.
        if (!Finite(rect[0], rect[1], x1, y1)) box[0] = std::numeric_limits<float>::quiet_NaN();
    };
    constexpr float kLarge = std::numeric_limits<float>::max();
    float box[4] = {kLarge, kLarge, -kLarge, -kLarge};
    extend(box, object.m_ScreenRect);
    if (HasArea(object.m_PointRect)) extend(box, object.m_PointRect);
    if (hasMark) extend(box, markRect);

    for (const CEarthObjectsGroup* group : m_CoveringGroups) {
        if (done()) break;
        if (!visibleOnly) {
            group->ForEachCandidate(direction, cell, [&](std::size_t j) { return test(group, j); });
            continue;
        }
        // Only the captions that were visible in the group's last Update and
        // lie over the box can cover. The test is the one above, without
        // reading the objects: a caption that shows had its object visible
        // in that Update, its size and rectangle are kept beside it, and its
        // covered flag is the group's copy. Within this group or its size
        // class, the captions of a lower step of importance than the object's
        // are not walked.
        const bool alike = RankedAlike(group);
        const std::uint8_t minStep = alike && !std::isnan(object.m_fSize) ? SizeStep(object.m_fSize) : 0;
        group->ForEachCaptionOver(box, minStep, [&](std::uint32_t j, const ScreenCaption* caption) {
            if (!caption) return test(group, j);
            if (done()) return true;
            if ((alike && object.m_fSize > caption->size) || !object.m_nVisible) return false;
            if (group->m_CoveredFlags[j] || &group->m_Objects[j] == &object) return false;
            return covers(group, j, caption->rect, caption->point);
        });
    }
    return result;
}

CEarthObjectsGroup::ResolutionScale CEarthObjectsGroup::ComputeResolutionScale(float h) const {
    const ObjectsFontScaling& fonts = g_ObjectsFontScaling;
    const float e = m_fScaleFactor > 0.0f ? m_fScaleFactor : 1.0f;
    const float f = fonts.userScale;
    const float a = fonts.scaleAt1200, b = fonts.scaleAt768;
    // Through A at 1200 lines and B at 768 lines.
    float s = a + (h / e - 1200.0f) * (a - b) / 432.0f;
    if (fonts.minHeight >= h / e) s *= fonts.minHeightScale;

    ResolutionScale result;
    result.scale = s * f;
    result.fontCancel = (m_nTextFlags & 4) && result.scale != 0.0f ? s / result.scale : 1.0f;
    const float hPrime = h <= fonts.minHeight ? h * fonts.minHeightScale : h;
    result.res = hPrime / e / 1200.0f * f;
    return result;
}

void CEarthObjectsGroup::HideObject(EarthObject& object) {
    if (object.m_pBillboard && m_pPoints) m_pPoints->removeBillboard(object.m_pBillboard);
    object.m_pBillboard = nullptr;
    std::fill(std::begin(object.m_PointRect), std::end(object.m_PointRect), 0.0f);
}

struct CEarthObjectsGroup::FramePlacement {
    Ogre::Matrix4 m, mw, world;
    // Screen to world, for the weather marks' fade at the limb.
    Ogre::Matrix4 inverse;
    Ogre::Vector3 camPos, up, right;
    ResolutionScale resolution;
    float vw = 0.0f, vh = 0.0f, fade1 = 0.0f, lineHeight = 0.0f;
    bool hidden = false, showMinor = false, marksActive = false;
};

void CEarthObjectsGroup::UpdateBounds() {
    m_CellBounds.resize(m_Cells.size());
    for (std::size_t slot = 0; slot < m_Cells.size(); ++slot) {
        Ogre::Vector3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
        bool finite = true;
        for (std::uint32_t k = m_CellStart[slot]; k < m_CellStart[slot + 1]; ++k) {
            const Ogre::Vector3& anchor = m_Objects[m_CellObjects[k]].m_SecondPosition;
            finite = finite && std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.z);
            low.makeFloor(anchor);
            high.makeCeil(anchor);
        }
        // A cell with an anchor that is not a number is never culled.
        const float radius = finite ? (high - low).length() * 0.5f : std::numeric_limits<float>::infinity();
        const Ogre::Vector3 centre = finite ? (low + high) * 0.5f : Ogre::Vector3::ZERO;
        m_CellBounds[slot] = Ogre::Vector4(centre.x, centre.y, centre.z, radius);
    }
    m_bBoundsDirty = false;
}

bool CEarthObjectsGroup::CellMayShow(std::size_t slot, const Ogre::Vector4 planes[5],
                                     const Ogre::Vector3& camPos) const {
    const Ogre::Vector4& bounds = m_CellBounds[slot];
    if (!std::isfinite(bounds.w)) return true;
    const Ogre::Vector3 centre(bounds.x, bounds.y, bounds.z);
    const float radius = bounds.w;
    const float reach = centre.length() + radius;

    // The far side: (P - camera) . P > 0 for every P of the sphere, that is
    // |P - camera / 2|^2 > |camera / 2|^2. A margin keeps the test on the
    // safe side of rounding.
    const Ogre::Vector3 half = camPos * 0.5f;
    const float gap = centre.distance(half) - radius;
    if (gap > 0.0f) {
        const float nearest = gap * gap - half.squaredLength();
        const float scale = reach + half.length();
        if (nearest > 1e-3f * scale * scale) return false;
    }
    // Outside one of the planes of the part of the screen that is drawn.
    for (int i = 0; i < 5; ++i) {
        const Ogre::Vector3 normal(planes[i].x, planes[i].y, planes[i].z);
        const float length = normal.length();
        const float highest = normal.dotProduct(centre) + planes[i].w + radius * length;
        if (highest < -1e-4f * (length * reach + std::fabs(planes[i].w))) return false;
    }
    return true;
}

void CEarthObjectsGroup::IndexVisibleCaptions() {
    m_ScreenCaptions.clear();
    m_UnboundedCaptions.clear();
    m_bVisibleValid = true;

    // The rectangles as boxes (a negative size spans the other way); their
    // extent and mean size set the tiles.
    constexpr float kLarge = std::numeric_limits<float>::max();
    float left = kLarge, top = kLarge, right = -kLarge, bottom = -kLarge;
    double widths = 0.0, heights = 0.0;
    for (const std::uint32_t j : m_Processed) {
        const EarthObject& object = m_Objects[j];
        if (!object.m_bFlag2) continue;
        const float* rect = object.m_ScreenRect;
        const float* point = object.m_PointRect;
        const float x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
        if (!Finite(rect[0], rect[1], x1, y1) || !Finite(point[0], point[1], point[2], point[3])) {
            m_UnboundedCaptions.push_back(j);
            continue;
        }
        // The box holds the point too: a caption over the point meets it.
        ScreenCaption caption{std::min(rect[0], x1),
                              std::min(rect[1], y1),
                              std::max(rect[0], x1),
                              std::max(rect[1], y1),
                              {rect[0], rect[1], rect[2], rect[3]},
                              {point[0], point[1], point[2], point[3]},
                              object.m_fSize,
                              j,
                              0,
                              0,
                              SizeStep(object.m_fSize)};
        if (HasArea(point)) {
            caption.left = std::min(caption.left, point[0]);
            caption.top = std::min(caption.top, point[1]);
            caption.right = std::max(caption.right, point[0] + point[2]);
            caption.bottom = std::max(caption.bottom, point[1] + point[3]);
        }
        left = std::min(left, caption.left);
        top = std::min(top, caption.top);
        right = std::max(right, caption.right);
        bottom = std::max(bottom, caption.bottom);
        widths += caption.right - caption.left;
        heights += caption.bottom - caption.top;
        m_ScreenCaptions.push_back(caption);
    }
    m_TileStart.clear();
    m_TileCaptions.clear();
    m_CaptionsExtent = {left, top, right, bottom};
    if (m_ScreenCaptions.empty()) {
        m_nTilesX = m_nTilesY = 0;
        return;
    }

    // Tiles about the size of a caption, so that each lies in a few.
    const auto count = static_cast<double>(m_ScreenCaptions.size());
    const auto axis = [](float low, float high, double mean, float& scale, int& tiles) {
        const double extent = static_cast<double>(high) - low;
        const double size = std::max({mean, extent / (kMaxScreenTiles - 1), 1.0});
        scale = static_cast<float>(1.0 / size);
        tiles = std::clamp(static_cast<int>(extent / size) + 1, 1, kMaxScreenTiles);
    };
    axis(left, right, widths / count, m_fTileScaleX, m_nTilesX);
    axis(top, bottom, heights / count, m_fTileScaleY, m_nTilesY);
    m_fTileLeft = left;
    m_fTileTop = top;

    // The captions in falling steps of importance (a counting sort, which
    // keeps the order of those of one step).
    std::array<std::uint32_t, kSizeSteps + 1> stepStart{};
    for (const ScreenCaption& caption : m_ScreenCaptions) ++stepStart[kSizeSteps - caption.step];
    for (int step = 0; step < kSizeSteps; ++step) stepStart[step + 1] += stepStart[step];
    m_SortedCaptions.resize(m_ScreenCaptions.size());
    for (const ScreenCaption& caption : m_ScreenCaptions)
        m_SortedCaptions[stepStart[kSizeSteps - 1 - caption.step]++] = caption;
    m_ScreenCaptions.swap(m_SortedCaptions);

    // Every caption filed in each tile it lies in, in that order, each tile's
    // captions side by side.
    const std::size_t tiles = static_cast<std::size_t>(m_nTilesX) * static_cast<std::size_t>(m_nTilesY);
    m_TileStart.assign(tiles + 1, 0);
    const auto forEachTile = [this](const ScreenCaption& caption, auto&& visit) {
        const int x1 = ScreenTile(caption.right, m_fTileLeft, m_fTileScaleX, m_nTilesX);
        const int y1 = ScreenTile(caption.bottom, m_fTileTop, m_fTileScaleY, m_nTilesY);
        for (int y = caption.tileY; y <= y1; ++y)
            for (int x = caption.tileX; x <= x1; ++x) visit(static_cast<std::size_t>(x + m_nTilesX * y));
    };
    for (ScreenCaption& caption : m_ScreenCaptions) {
        caption.tileX = static_cast<std::uint16_t>(ScreenTile(caption.left, m_fTileLeft, m_fTileScaleX, m_nTilesX));
        caption.tileY = static_cast<std::uint16_t>(ScreenTile(caption.top, m_fTileTop, m_fTileScaleY, m_nTilesY));
        forEachTile(caption, [this](std::size_t tile) { ++m_TileStart[tile + 1]; });
    }
    for (std::size_t tile = 0; tile < tiles; ++tile) m_TileStart[tile + 1] += m_TileStart[tile];
    m_TileCaptions.resize(m_TileStart.back());
    std::vector<std::uint32_t>& fill = m_TileFill;
    fill.assign(m_TileStart.begin(), m_TileStart.end() - 1);
    for (const ScreenCaption& caption : m_ScreenCaptions)
        forEachTile(caption, [&](std::size_t tile) { m_TileCaptions[fill[tile]++] = caption; });
}

template <class Visit>
void CEarthObjectsGroup::ForEachCaptionOver(const float box[4], std::uint8_t minStep, Visit&& visit) const {
    for (const std::uint32_t j : m_UnboundedCaptions)
        if (visit(j, nullptr)) return;
    if (m_ScreenCaptions.empty()) return;
    const float left = box[0], top = box[1], right = box[2], bottom = box[3];
    if (!Finite(left, top, right, bottom)) {
        for (const ScreenCaption& caption : m_ScreenCaptions) {
            if (caption.step < minStep) return;
            if (visit(caption.object, &caption)) return;
        }
        return;
    }
    // A box beside the span of all the captions meets none of them: most
    // groups have a few captions far from the box, and the tests of the
    // visible captions ask every group.
    if (!(m_CaptionsExtent.right > left && right > m_CaptionsExtent.left && m_CaptionsExtent.bottom > top &&
          bottom > m_CaptionsExtent.top))
        return;
    // Only boxes that overlap can hold rectangles that overlap; a caption
    // that lies in several of the tiles is visited in the first of them.
    const int x0 = ScreenTile(left, m_fTileLeft, m_fTileScaleX, m_nTilesX);
    const int x1 = ScreenTile(right, m_fTileLeft, m_fTileScaleX, m_nTilesX);
    const int y0 = ScreenTile(top, m_fTileTop, m_fTileScaleY, m_nTilesY);
    const int y1 = ScreenTile(bottom, m_fTileTop, m_fTileScaleY, m_nTilesY);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const auto tile = static_cast<std::size_t>(x + m_nTilesX * y);
            for (std::uint32_t k = m_TileStart[tile]; k < m_TileStart[tile + 1]; ++k) {
                const ScreenCaption& caption = m_TileCaptions[k];
                if (caption.step < minStep) break;
                if (std::max<int>(x0, caption.tileX) != x || std::max<int>(y0, caption.tileY) != y) continue;
                if (!(caption.right > left && right > caption.left && caption.bottom > top && bottom > caption.top))
                    continue;
                if (visit(caption.object, &caption)) return;
            }
        }
}

float CEarthObjectsGroup::MarkLimbAlpha(const WeatherLocation& location, float radius,
                                        const FramePlacement& frame) const {
    if (!m_pWeather || !(frame.vw > 0.0f) || !(frame.vh > 0.0f)) return 1.0f;
    const Ogre::Vector4 rect = m_pWeather->GetMarkRect(location);
    if (!(rect.z > 0.0f) && !(rect.w > 0.0f)) return 1.0f;
    const Ogre::Vector3& eye = frame.camPos;
    // Within the globe's sphere every way meets it from inside: no limb.
    if (!(eye.squaredLength() > radius * radius)) return 1.0f;
    const auto unproject = [&frame](float x, float y, float z, Ogre::Vector3& point) {
        const Ogre::Vector4 at = frame.inverse * Ogre::Vector4(x, y, z, 1.0f);
        if (!(std::fabs(at.w) > 0.0f)) return false;
        point = Ogre::Vector3(at.x, at.y, at.z) / at.w;
        return true;
    };
    float alpha = 1.0f;
    for (const auto& [x, y] : {std::pair{rect.x, rect.y}, {rect.x + rect.z, rect.y}, {rect.x, rect.y + rect.w},
                               {rect.x + rect.z, rect.y + rect.w}}) {
        // The view's ray through the corner, from the near plane on (to a
        // depth short of the far plane, which may lie at infinity).
        const float nx = x / frame.vw * 2.0f - 1.0f, ny = 1.0f - y / frame.vh * 2.0f;
        Ogre::Vector3 origin, beyond;
        if (!unproject(nx, ny, -1.0f, origin) || !unproject(nx, ny, 0.0f, beyond)) return 0.0f;
        Ogre::Vector3 way = beyond - origin;
        if (!(way.squaredLength() > 0.0f)) return 0.0f;
        way.normalise();
        // Where it first meets the sphere through the place: nowhere is out
        // in space.
        const float b = origin.dotProduct(way);
        const float discriminant = b * b - (origin.squaredLength() - radius * radius);
        if (!(discriminant >= 0.0f)) return 0.0f;
        const float t = -b - std::sqrt(discriminant);
        if (!(t >= 0.0f)) return 0.0f;
        const Ogre::Vector3 hit = origin + way * t;
        // The place's fade at the limb, for a place standing there.
        const Ogre::Vector3 d = hit - eye;
        const float lengths = d.length() * hit.length();
        alpha = std::min(alpha, LimbAlpha(lengths > 0.0f ? d.dotProduct(hit) / lengths : 0.0f));
    }
    return alpha;
}

void CEarthObjectsGroup::PlacePointRect(EarthObject& object, const Ogre::Vector3& p, float size,
                                        const FramePlacement& frame) const {
    // The mark's disc fills the middle three fifths of its sprite; the rest
    // is clear.
    constexpr float kDiscShare = 0.6f;
    const float half = size * 0.5f * kDiscShare;
    const Ogre::Vector3 right = frame.right * half, up = frame.up * half;
    float box[4] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    for (const Ogre::Vector3& corner : {p - right - up, p + right - up, p - right + up, p + right + up}) {
        const Ogre::Vector4 clip = frame.mw * Ogre::Vector4(corner.x, corner.y, corner.z, 1.0f);
        // A corner behind the eye: the point is not placed.
        if (!(clip.w > 0.0f)) return;
        const float x = (clip.x / clip.w * 0.5f + 0.5f) * frame.vw, y = (0.5f - clip.y / clip.w * 0.5f) * frame.vh;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }
    if (!Finite(box[0], box[1], box[2], box[3])) return;
    object.m_PointRect[0] = box[0];
    object.m_PointRect[1] = box[1];
    object.m_PointRect[2] = box[2] - box[0];
    object.m_PointRect[3] = box[3] - box[1];
}

void CEarthObjectsGroup::UpdateObject(std::size_t j, const FramePlacement& frame) {
    EarthObject& object = m_Objects[j];
    const bool hidden = frame.hidden, showMinor = frame.showMinor, marksActive = frame.marksActive;
    const Ogre::Matrix4& m = frame.m;
    const Ogre::Matrix4& mw = frame.mw;
    const Ogre::Matrix4& world = frame.world;
    const Ogre::Vector3& camPos = frame.camPos;
    const Ogre::Vector3& up = frame.up;
    const ResolutionScale& resolution = frame.resolution;
    const float vw = frame.vw, vh = frame.vh, fade1 = frame.fade1, lineHeight = frame.lineHeight;

    object.m_bFlag2 = false;
    object.m_nVisible = 0;
    if ((object.m_bMinor && !showMinor) || !object.m_bCaptioned) {
        HideObject(object);
        return;
    }
    if (!object.m_pWeatherLocation && hidden) return;

    const Ogre::Vector3 p = m_bSkyMode ? object.m_Position : object.m_SecondPosition;
    const Ogre::Vector3 d = p - camPos;
    const float lengths = d.length() * p.length();
    const float c = lengths > 0.0f ? d.dotProduct(p) / lengths : 0.0f;
    if (!m_bSkyMode && c > 0.0f) {  // the far side of the globe
        HideObject(object);
        return;
    }
    const Ogre::Vector4 clip = mw * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    if (clip.w < 0.0f) {
        HideObject(object);
        return;
    }
    const float x = clip.x / clip.w * 0.5f + 0.5f;
    const float y = 0.5f - clip.y / clip.w * 0.5f;
    if (!(x >= kScreenLeft && x <= kScreenRight && y >= kScreenTop && y <= kScreenBottom)) {
        HideObject(object);
        return;
    }

    object.m_nVisible = 1;
    float sizeMin = m_fNameSizeMin, sizeMax = m_fNameSizeMax;
    if (object.m_bOwnStyle) {
        const auto style = m_IndividualStyles.find(&object);
        if (style != m_IndividualStyles.end()) {
            sizeMin = style->second.sizeMin;
            sizeMax = style->second.sizeMax;
        }
    }
    const float captionSize = (1.0f - object.m_fSize) * sizeMin + object.m_fSize * sizeMax;
    float px = x * vw, py = y * vh;
    float alpha = 1.0f, shiftScale = 1.0f, ratio = 1.0f, textScale = 0.0f;
    const float cap = m_BaseScale.y * m_fWorldScale * resolution.res;

    if (!m_bSkyMode) {
        const Ogre::Vector3 top = p + up * resolution.scale;
        const float t = (ProjectedY(m, top) - ProjectedY(m, p)) * vh;
        // A point whose scale does not show on the screen is not drawn.
        if (!(t > 0.0f)) {
            HideObject(object);
            return;
        }
        const float c0 = std::min(cap, t);
        ratio = c0 / t;
        textScale = c0 * captionSize;
        alpha = LimbAlpha(c);
    } else {
        const Ogre::Vector3 pw = world * p;
        const float k = p.length() / kSkyDistance * kSkySizeFactor;
        const Ogre::Vector3 top = pw + up * resolution.scale * k;
        const float t = (ProjectedY(m, top) - ProjectedY(m, pw)) * vh;
        const float c0 = std::min(cap, std::max(t, 0.0f));
        if (!(c0 > 0.0f)) {
            HideObject(object);
            return;
        }
        shiftScale = t / c0;
        textScale = c0 * captionSize;
    }

    alpha = (object.m_bAlternateFade ? m_fFade2 : fade1) * object.m_Fade[0] * alpha;
    shiftScale *= resolution.fontCancel;
    object.m_fAlpha = alpha;

    const float minScale = m_fMinimalVisibleScale * m_fWorldScale;
    if (textScale < minScale) {
        HideObject(object);
        return;
    }
    alpha *= std::min(1.0f, (textScale - minScale) * kFadeInPerUnit);
    object.m_fAlpha = alpha;

    // The point sprite.
    const Ogre::ColourValue pointColour(1.0f, 1.0f, 1.0f, alpha);
    if (object.m_pBillboard)
        object.m_pBillboard->setColour(pointColour);
    else if (m_pPoints && !hidden)
        object.m_pBillboard = m_pPoints->createBillboard(p, pointColour);
    std::fill(std::begin(object.m_PointRect), std::end(object.m_PointRect), 0.0f);
    if (object.m_pBillboard) {
        const float size = resolution.scale * m_fBillboardSize * ratio * captionSize;
        object.m_pBillboard->setDimensions(size, size);
        // Where it shows on the screen: its square faces the camera (the
        // sky's marks are left to the sky).
        if (!m_bSkyMode) PlacePointRect(object, p, size, frame);
    }

    // The caption stands beside the point.
    Ogre::Vector2 shift = m_NameShift;
    if (object.m_bOwnStyle && m_bSkyMode) {
        const auto own = m_IndividualShifts.find(&object);
        if (own != m_IndividualShifts.end()) shift = own->second;
    }
    px += textScale * shift.x * (object.m_bCaptionOnLeft ? -1.0f : 1.0f) * shiftScale * object.m_fScale;
    py += textScale * shift.y * shiftScale * object.m_fScale;

    if (m_pWeather && object.m_pWeatherLocation && marksActive) {
        WeatherLocation& location = *object.m_pWeatherLocation;
        const float captionHeight = m_pCaptions ? m_pCaptions->GetTextSize(object.m_TextHandle).y : 0.0f;
        location.m_fScreenX = px;
        location.m_fScreenY = py;
        if (lineHeight > 0.0f) location.m_fScreenY += (captionHeight - lineHeight) * textScale / lineHeight;
        location.m_fAlpha = object.m_Fade[1] * alpha;
        // The mark grows with its caption: its scale is the caption's line on
        // the screen over the font's own line, 1 where the caption stands at
        // the font's size (its icon is then 32 pixels high).
        location.m_fScale = lineHeight > 0.0f ? textScale / lineHeight : textScale / kTextUnitsPerLine;
        location.m_bMirrored = object.m_bCaptionOnLeft;
        // A mark that reaches towards the limb fades where it stands, as a
        // caption does where its place stands, and is gone beyond the limb.
        if (!m_bSkyMode && location.m_fAlpha > 0.0f) location.m_fAlpha *= MarkLimbAlpha(location, p.length(), frame);
        if (location.m_nStamp == m_pWeather->GetStamp()) m_pWeather->AddVisibleMark(&location);
    }

    if (!hidden && m_pCaptions) {
        object.m_bFlag2 = alpha > m_fMinVisibleAlpha;
        const float position[2] = {px, py};
        m_pCaptions->SetTextPlacement(textScale, object.m_TextHandle, position, alpha, 1.0f);
    }
}

void CEarthObjectsGroup::Update(const Ogre::Camera* mainCamera, Ogre::Camera* camera, const Ogre::Matrix4& world,
                                bool hidden, bool showMinor) {
    EnsureIndex();
    // Objects outside the active cells hold no state to clear.
    const bool marksActive = m_bWeatherMarks && m_pWeather && m_pWeather->HasData();
    if ((hidden && !marksActive) || !camera) {
        if (m_pCaptions) m_pCaptions->Update();
        MarkActiveObjects();
        TakeBits(m_ObjectBits, [this](std::size_t j) { m_Objects[j].m_bFlag2 = false; });
        m_Processed.clear();
        IndexVisibleCaptions();
        return;
    }

    FramePlacement frame;
    frame.m = camera->getProjectionMatrix() * camera->getViewMatrix();
    frame.mw = frame.m * world;
    frame.world = world;
    frame.camPos = camera->getDerivedPosition();
    const Ogre::Viewport* cameraViewport = mainCamera ? mainCamera->getViewport() : nullptr;
    const float h = cameraViewport && cameraViewport->getTarget()
                        ? static_cast<float>(cameraViewport->getTarget()->getHeight())
                        : kDefaultWindowHeight;
    frame.resolution = ComputeResolutionScale(h);
    frame.vw = g_pObjectsMainViewport ? static_cast<float>(g_pObjectsMainViewport->getActualWidth()) : 0.0f;
    frame.vh = g_pObjectsMainViewport ? static_cast<float>(g_pObjectsMainViewport->getActualHeight()) : 0.0f;
    frame.fade1 = m_NameColour.a;
    frame.lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f;
    frame.up = camera->getDerivedOrientation() * Ogre::Vector3::UNIT_Y;
    frame.right = camera->getDerivedOrientation() * Ogre::Vector3::UNIT_X;
    frame.hidden = hidden;
    frame.showMinor = showMinor;
    frame.marksActive = marksActive;
    if (marksActive && !m_bSkyMode) frame.inverse = frame.m.inverse();

    // The cells that may show this frame: on the globe's near side and
    // inside the part of the screen that is drawn (sky objects: all). The
    // objects of the cells that were active before are visited too, so that
    // what they showed is taken away.
    if (!m_bSkyMode && m_bBoundsDirty) UpdateBounds();
    const Ogre::Matrix4& mw = frame.mw;
    const Ogre::Vector4 row0(mw[0][0], mw[0][1], mw[0][2], mw[0][3]);
    const Ogre::Vector4 row1(mw[1][0], mw[1][1], mw[1][2], mw[1][3]);
    const Ogre::Vector4 row3(mw[3][0], mw[3][1], mw[3][2], mw[3][3]);
    const Ogre::Vector4 planes[5] = {
        row3,                                         // in front of the camera
        row0 - row3 * (2.0f * kScreenLeft - 1.0f),    // x >= left
        row3 * (2.0f * kScreenRight - 1.0f) - row0,   // x <= right
        row3 * (1.0f - 2.0f * kScreenTop) - row1,     // y >= top
        row1 - row3 * (1.0f - 2.0f * kScreenBottom),  // y <= bottom
    };
    std::vector<std::uint32_t> previous;
    previous.swap(m_ActiveSlots);
    m_ActiveSlots.clear();
    for (std::size_t slot = 0; slot < m_Cells.size(); ++slot) {
        const bool mayShow = m_bSkyMode || CellMayShow(slot, planes, frame.camPos);
        if (mayShow) {
            if (!m_SlotActive[slot]) previous.push_back(static_cast<std::uint32_t>(slot));
            m_SlotActive[slot] = 2;  // seen this frame
        }
    }
    // previous now holds every slot to visit: the active ones and the new.
    m_ActiveSlots.swap(previous);
    MarkActiveObjects();

    m_Processed.clear();
    TakeBits(m_ObjectBits, [&](std::size_t j) {
        UpdateObject(j, frame);
        m_Processed.push_back(static_cast<std::uint32_t>(j));
    });

    // The cells stay active while they can show or an object of theirs still
    // holds a point sprite or a covering fade.
    previous.clear();
    for (const std::uint32_t slot : m_ActiveSlots) {
        bool keep = m_SlotActive[slot] == 2;
        for (std::uint32_t k = m_CellStart[slot]; k < m_CellStart[slot + 1] && !keep; ++k) {
            const EarthObject& object = m_Objects[m_CellObjects[k]];
            keep = object.m_pBillboard || object.m_Fade[0] != 1.0f || object.m_Fade[1] != 1.0f ||
                   object.m_nVisible || object.m_bFlag2;
        }
        m_SlotActive[slot] = keep ? 1 : 0;
        if (keep) previous.push_back(slot);
    }
    m_ActiveSlots.swap(previous);

    if (m_pCaptions) {
        m_pCaptions->Update();
        for (const std::uint32_t j : m_Processed) {
            EarthObject& object = m_Objects[j];
            const Ogre::Vector4 rect = m_pCaptions->GetTextRect(object.m_TextHandle);
            object.m_ScreenRect[0] = rect.x;
            object.m_ScreenRect[1] = rect.y;
            object.m_ScreenRect[2] = rect.z;
            object.m_ScreenRect[3] = rect.w;
        }
    }
    IndexVisibleCaptions();
}

EarthObject* CEarthObjectsGroup::FindObjectByController(const Ogre::Controller<Ogre::Real>* controller) {
    if (!controller) return nullptr;
    const auto it = std::find_if(m_Objects.begin(), m_Objects.end(),
                                 [&](const EarthObject& object) { return object.m_pController == controller; });
    return it == m_Objects.end() ? nullptr : &*it;
}
