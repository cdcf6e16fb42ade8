/*
 * Places the captions, point sprites and weather marks of one kind of object on the screen, and
 * fades those that are small, near the globe's rim or covered by others. Init ties the objects to
 * their tuning keys, CreatePoints and CreateCaptions make what is drawn, and CollectNeighbours
 * records which objects can collide. UpdateFading sets the alphas that Update multiplies in, while
 * its covering test reads the visibility and screen rectangles that the last Update left. Object
 * addresses serve as map keys, neighbour links and callback captures, so stored objects must not
 * move once these exist.
 */
#include "Project/grid/EarthObjectsGroup.h"

#include "Engine/FrameClock.h"
#include "Engine/MaterialClone.h"
#include "Engine/TextureFont.h"
#include "Engine/util.h"
#include "Project/grid/EarthText.h"
#include "Project/grid/ObjectsGroupShared.h"
#include "Project/grid/WeatherMarks.h"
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
#include <cmath>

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
    // Equal ends have to be caught here, since the formula below would divide by zero. The start
    // may lie above or below the end: the factor is 1 at the start and 0 at the end either way.
    if (start == end) return value >= start ? 1.0f : 0.0f;
    return std::clamp((value - end) / (start - end), 0.0f, 1.0f);
}

// Rectangles are left, top, width, height. The comparisons are strict, so rectangles that merely
// share an edge do not overlap.
bool Overlap(const float a[4], const float b[4]) {
    return b[0] + b[2] > a[0] && a[0] + a[2] > b[0] && b[1] + b[3] > a[1] && a[1] + a[3] > b[1];
}

// The key part made from an object's name.
std::string KeyName(const std::string& name) {
    std::string key = MakeParameterName(name);
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

// Normalised device y of a point.
float ProjectedY(const Ogre::Matrix4& m, const Ogre::Vector3& p) {
    // The result grows upwards, unlike screen y. A point in the camera's own plane has w = 0 and
    // gives 0 instead of a division by zero.
    const Ogre::Vector4 clip = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    return clip.w != 0.0f ? clip.y / clip.w : 0.0f;
}

// Reads the value once, without a link, so later changes of the leaf do not reach the caller. The
// control must not be null; a leaf without values gives 0.
float FirstLeafValue(TuningControl* tuning, const std::string& name) {
    TuningControl::CLeaf& leaf = tuning->GetLeaf(name);
    return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
}

}  // namespace

CEarthObjectsGroup::CEarthObjectsGroup() = default;

// The set has to go before its node and through the scene manager that made it, so that manager
// must outlive the group. The objects' billboard pointers belong to the set and die with it.
CEarthObjectsGroup::~CEarthObjectsGroup() {
    if (m_pPoints && m_pPointsSceneManager) {
        m_pPoints->detachFromParent();
        m_pPointsSceneManager->destroyBillboardSet(m_pPoints);
        if (m_pPointsNode) m_pPointsSceneManager->destroySceneNode(m_pPointsNode);
    }
    delete m_pCaptions;
}

// Stores a copy and works on that copy, because the billboard and group pointers must belong to
// the stored object. It neither links tuning keys nor makes a caption: an object added after Init
// or CreateCaptions has to wait for the next call of those.
void CEarthObjectsGroup::AddObject(const EarthObject& object) {
    EarthObject& added = m_Objects.emplace_back(object);
    if (m_pPoints) {
        added.m_pBillboard = m_pPoints->createBillboard(added.m_Position, Ogre::ColourValue::White);
        added.m_bHasBillboard = added.m_pBillboard != nullptr;
    }
    added.m_pGroup = this;
    added.m_SecondPosition = added.m_Position;
}

// The kind is stored even without a tuning control, but then nothing is linked or read.
// LinkParameters runs before the loop because the loop needs m_bUppercase, and the individual
// styles start from the group's colour and sizes.
void CEarthObjectsGroup::Init(const std::string& kind, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_strKind = kind;
    if (!tuning) return;
    LinkParameters();
    for (EarthObject& object : m_Objects) {
        if (m_bUppercase && object.m_bCaptioned && CObjectsDB::getSingletonPtr())
            object.m_Label = CObjectsDB::getSingleton().GetSceneObjectLabel(object.Name(), true);
        LinkObjectParameters(object);
    }
    m_fEarthRadius = FirstLeafValue(tuning, "EarthRadius");
    m_fTextLineInterval = FirstLeafValue(tuning, "TextLineInterval");
    // Labels and line spacing are fixed when captions are made, so captions that exist already
    // must be made again to show the new ones.
    if (m_pCaptions) RebuildCaptions();
}

// Needs m_strKind for the keys and an object that already sits in m_Objects, since its address
// becomes the map key. Without the individual flag no style is stored, and CreateCaptions and
// Update use the group's values.
void CEarthObjectsGroup::LinkObjectParameters(EarthObject& object) {
    const std::string p = "Objects." + m_strKind + ".Captions." + KeyName(object.Name()) + ".";
    object.m_bOwnStyle = GetParameter(p + "UseIndividualParameters", 0.0f) > 0.5f;
    if (!object.m_bOwnStyle) return;

    // An individual caption starts out looking like the others of its kind.
    IndividualStyle& style = m_IndividualStyles[&object];
    // The group colour's alpha carries the current fade (UpdateFading), so red, green and blue are
    // copied and alpha starts at 1.
    style.colour = Ogre::ColourValue(m_NameColour.r, m_NameColour.g, m_NameColour.b, 1.0f);
    style.sizeMin = m_fNameSizeMin;
    style.sizeMax = m_fNameSizeMax;
    // The keys hold colours as 0..255 and the code as 0..1: a red of 0.5 is passed as 127.5, and
    // the callback below divides by 255 again.
    GetParameter(p + "Name.ColorGeo.r", m_NameColour.r * 255.0f);
    GetParameter(p + "Name.ColorGeo.g", m_NameColour.g * 255.0f);
    GetParameter(p + "Name.ColorGeo.b", m_NameColour.b * 255.0f);
    AddParameterLink(p + "Name.ColorGeo.r", p + "Name.ColorGeo.g", p + "Name.ColorGeo.b",
                     [this, &object](float r, float g, float b) {
                         m_IndividualStyles[&object].colour =
                             Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         // AddText takes the colour when the caption is made, so a new colour
                         // needs new captions. The sizes linked below are read at each Update and
                         // need no rebuild.
                         if (m_pCaptions) RebuildCaptions();
                     });
    GetParameter(p + "Name.Size.Min", m_fNameSizeMin);
    GetParameter(p + "Name.Size.Max", m_fNameSizeMax);
    AddParameterLink(p + "Name.Size.Min", p + "Name.Size.Max", [this, &object](float low, float high) {
        IndividualStyle& entry = m_IndividualStyles[&object];
        entry.sizeMin = low;
        entry.sizeMax = high;
    });
    // Update looks up individual shifts in sky mode alone, so the mode has to be set before the
    // parameters are linked.
    if (m_bSkyMode)
        AddParameterLink(p + "Name.Shift.x", p + "Name.Shift.y",
                         [this, &object](float x, float y) { m_IndividualShifts[&object] = {x, y}; });
}

// Does nothing until captions have been created once, so tuning callbacks may run earlier. The
// material name comes from the captions about to be deleted.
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
    // Update uses just the y part, as the upper limit of the text scale.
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
                         // Alpha goes back to 1 here and stays so until the next UpdateFading
                         // writes the fade into it again.
                         m_NameColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         if (m_pCaptions) RebuildCaptions();
                     });
    AddParameterLink(k + ".Name.Size.Min", k + ".Name.Size.Max", [this](float low, float high) {
        m_fNameSizeMin = low;
        m_fNameSizeMax = high;
    });
    m_bUppercase = GetParameter(k + ".Uppercase", 0.0f) > 0.5f;
    GetParameter(k + ".CoverageScale.Min", 0.5f);
    GetParameter(k + ".CoverageScale.Max", 0.85f);
    AddParameterLink(k + ".CoverageScale.Min", k + ".CoverageScale.Max", [this](float low, float high) {
        m_fCoverageScaleMin = low;
        m_fCoverageScaleMax = high;
    });
    GetParameter(k + ".CoverageAnimationSpeed", 5.0f);
    AddParameterLink(k + ".CoverageAnimationSpeed", [this](float value) { m_fCoverageAnimationSpeed = value; });
    GetParameter(k + ".MinVisibleAlpha", 0.05f);
    AddParameterLink(k + ".MinVisibleAlpha", [this](float value) { m_fMinVisibleAlpha = value; });
    AddParameterLink(k + ".LightFactor", [this](float value) { m_fLightFactor = value; });
}

// The material is shared by name: number 3 gives "bb2_Points 03" with the texture "Points03.tga",
// cloned by the first caller and found by later ones. Objects added before this call have no
// billboard yet; Update creates one when it first draws them.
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
        // Also applied to a material that was found, so it affects all sets sharing it. Without
        // depth writes, the transparent corners of one sprite do not cut holes into what is drawn
        // behind it.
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

// Replaces all captions and gives each captioned object a new text handle; the old handles are
// void from here on. Without a font the group is left with no captions, which the other methods
// test for. New captions have no placement until the next Update.
void CEarthObjectsGroup::CreateCaptions(const std::string& materialNameIn) {
    // Callers may pass the old captions' own material name: copied before they go.
    const std::string materialName = materialNameIn;
    delete m_pCaptions;
    m_pCaptions = nullptr;
    if (!m_pFont) return;

    m_pCaptions = new CEarthText(GetMainSceneManager(), m_pFont, m_strOutlineTexture, materialName);
    const float lineHeight = static_cast<float>(m_pFont->GetLineHeight());
    // The interval is in text units: 61 with a font line of 40 gives 61 / 122 * 40 = 20. An
    // interval below 1 counts as unset and takes the font's own line height.
    m_pCaptions->m_fLineSpacing =
        m_fTextLineInterval >= 1.0f ? m_fTextLineInterval / kTextUnitsPerLine * lineHeight : lineHeight;
    m_pCaptions->m_fLetterSpacing = lineHeight * m_fLetterSpacing / kTextUnitsPerLine;
    for (EarthObject& object : m_Objects) {
        if (!object.m_bCaptioned) {
            // Drops the handle into the deleted captions, which would otherwise point at some
            // other text.
            object.m_TextHandle.batch = -1;
            continue;
        }
        const auto style = m_IndividualStyles.find(&object);
        const Ogre::ColourValue colour =
            object.m_bOwnStyle && style != m_IndividualStyles.end() ? style->second.colour : m_NameColour;
        object.m_TextHandle = m_pCaptions->AddText(object.m_Label, colour, m_nTextFlags, object.m_bCaptionOnLeft);
    }
    m_pCaptions->Flush();
    // Shadow colour and render queue were held by the deleted captions, so they have to be given
    // to the new ones.
    m_pCaptions->SetShadowColor(m_ShadowColour);
    m_pCaptions->SetRenderQueueGroup(m_nRenderQueueGroup);
}

// Works one way: objects here learn of those in the other group, which needs its own call for the
// reverse. The other group may be this one. Pointers are appended without a check for duplicates
// and stay in use, so call it once per pair and keep the other group alive.
void CEarthObjectsGroup::CollectNeighbours(CEarthObjectsGroup& other) {
    for (EarthObject& a : m_Objects) {
        for (EarthObject& b : other.m_Objects) {
            if (&a == &b) continue;
            // An object within one unit of the centre has no useful direction, so it skips the
            // angle test and becomes a neighbour of all objects here. For the rest the cosine must
            // reach about 0.9962, that of 5 degrees.
            if (b.m_Position.squaredLength() > 1.0f) {
                Ogre::Vector3 da = a.m_Position, db = b.m_Position;
                if (da.length() > 0.0f) da.normalise();
                if (db.length() > 0.0f) db.normalise();
                if (da.dotProduct(db) < kNeighbourCosine) continue;
            }
            a.m_Neighbours.push_back(&b);
        }
    }
}

// The shadow colour belongs to the captions as a whole, so no rebuild is needed, unlike a change
// of the name colour.
void CEarthObjectsGroup::SetShadowColour(const Ogre::ColourValue& colour) {
    m_ShadowColour = colour;
    if (m_pCaptions) m_pCaptions->SetShadowColor(colour);
}

// The list does not keep the object alive; the caller must. TestCovering locks each entry and
// erases those that have expired, a null pointer passed here included.
void CEarthObjectsGroup::AddCoveringObject(std::shared_ptr<CCoveringObject> object) {
    m_CoveringObjects.push_back(object);
}

// Answers how many covered flags changed, at most two per object, and 0 when no test ran. Objects
// are tested in list order and their flags stored at once, so later objects already see the new
// state of earlier ones.
int CEarthObjectsGroup::UpdateFading(float cameraScale, bool testMarks, bool runTest, bool animate) {
    // Fade factor 1 lives in the caption colour's alpha.
    m_NameColour.a = RangeFactor(-cameraScale, m_fStartDisappearing, m_fEndDisappearing);
    // The scale is negated to match the keys. With a start of -100 and an end of -200, a camera
    // scale of 150 gives (-150 + 200) / 100 = 0.5.
    m_fFade2 = RangeFactor(-cameraScale, m_fStartDisappearing2, m_fEndDisappearing2);
    // Covered captions dim more as the camera scale falls. With limits 0.5 and 0.85, a scale of
    // 0.675 gives 0.25 + 0.75 * 0.5 = 0.625; from 0.85 up covering has no effect, and at 0.5 or
    // below a quarter remains.
    m_fCoveredAlpha = 0.25f + 0.75f * RangeFactor(cameraScale, m_fCoverageScaleMax, m_fCoverageScaleMin);
    const FrameClock* clock = GetFrameClock();
    const float delta = clock ? clock->GetFrameDelta() : 0.0f;
    // The share of the remaining way covered this frame, held to 1 so that a long frame cannot
    // overshoot. A delta of 0.02 at speed 5 gives 0.1, taking a fade from 1 towards 0.25 to 0.925.
    // Without a clock animated fades stand still, while unanimated ones jump to their target.
    const float step = std::clamp(delta * m_fCoverageAnimationSpeed, 0.0f, 1.0f);
    const float t = animate ? step : 1.0f;

    int changes = 0;
    for (EarthObject& object : m_Objects) {
        if (!object.m_bCaptioned || !object.m_nVisible) {
            // An object that comes back into view starts at full alpha instead of resuming an old
            // fade.
            object.m_Fade[0] = object.m_Fade[1] = 1.0f;
            continue;
        }
        if (runTest) {
            const CoveringResult result = TestCovering(object, testMarks);
            if (result.covered != object.m_bCovered[0]) ++changes;
            if (testMarks && result.labelCovered != object.m_bCovered[1]) ++changes;
            object.m_bCovered[0] = result.covered;
            // Without testMarks the result is false here, so the mark's own fade returns to 1.
            object.m_bCovered[1] = result.labelCovered;
        }
        const float target = object.m_bCovered[0] ? m_fCoveredAlpha : 1.0f;
        const float labelTarget = object.m_bCovered[1] ? m_fCoveredAlpha : 1.0f;
        object.m_Fade[0] = std::clamp((1.0f - t) * object.m_Fade[0] + t * target, 0.0f, 1.0f);
        object.m_Fade[1] = std::clamp((1.0f - t) * object.m_Fade[1] + t * labelTarget, 0.0f, 1.0f);
    }
    return runTest ? changes : 0;
}

// Decides separately whether the caption and the weather mark are covered. External covering
// objects affect the caption alone; neighbours can cover both.
CEarthObjectsGroup::CoveringResult CEarthObjectsGroup::TestCovering(const EarthObject& object, bool testMark) {
    CoveringResult result;

    // The weather mark's rectangle: its icon and its temperature text.
    bool hasMark = false;
    float markRect[4] = {0, 0, 0, 0};
    if (testMark && m_pWeather && object.m_pWeatherLocation) {
        hasMark = true;
        const WeatherLocation& location = *object.m_pWeatherLocation;
        const Ogre::Vector4 icon = m_pWeather->GetIconRect(location);
        const CEarthText* texts = m_pWeather->GetMarkTexts(location.m_nGroup);
        const Ogre::Vector4 text = texts ? texts->GetTextRect(location.m_TextHandle) : Ogre::Vector4::ZERO;
        // The smallest rectangle round both, as left, top, width, height. An icon at 10, 10 of 20
        // by 20 and a text at 25, 15 of 30 by 10 give 10, 10, 45, 20.
        const float left = std::min(icon.x, text.x), top = std::min(icon.y, text.y);
        markRect[0] = left;
        markRect[1] = top;
        markRect[2] = std::max(icon.x + icon.z, text.x + text.z) - left;
        markRect[3] = std::max(icon.y + icon.w, text.y + text.w) - top;
    }

    // Covering objects that are gone are dropped, never called.
    for (auto it = m_CoveringObjects.begin(); it != m_CoveringObjects.end();) {
        const std::shared_ptr<CCoveringObject> covering = it->lock();
        if (!covering) {
            it = m_CoveringObjects.erase(it);
            continue;
        }
        if (covering->IsCovering(object.m_ScreenRect)) {
            result.covered = true;
            break;
        }
        ++it;
    }

    for (const EarthObject* neighbour : object.m_Neighbours) {
        // Stops once both answers are known; without a mark the caption's alone is enough.
        if (result.covered && (!hasMark || result.labelCovered)) break;
        // Update sets this flag for captions drawn with enough alpha, so one that can hardly be
        // seen covers nothing.
        if (!neighbour->m_bFlag2) continue;
        if (!neighbour->m_nVisible || !object.m_nVisible) continue;
        // A caption that has given way does not push others away. Of two equal ones that overlap,
        // the first tested becomes covered, and the second then ignores it and stays, so the pair
        // does not flicker.
        if (neighbour->m_bCovered[0]) continue;
        // Within a group the more important caption never gives way.
        if (neighbour->m_pGroup == this && object.m_fSize > neighbour->m_fSize) continue;
        if (!result.covered) result.covered = Overlap(object.m_ScreenRect, neighbour->m_ScreenRect);
        if (hasMark && !result.labelCovered) result.labelCovered = Overlap(markRect, neighbour->m_ScreenRect);
    }
    return result;
}

// Turns the window height into the scale of sprites and text, the correction for caption shifts
// and the factor for the size limit. With 2 at 1200 lines and 1 at 768, a height of 984 gives 2 -
// 216 / 432 = 1.5, before the small-window and user factors.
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
    // With this text flag the user scale is taken out of the caption's shift again: a user scale
    // of 1.25 gives 0.8. A scale of zero would divide by zero and gives 1.
    result.fontCancel = (m_nTextFlags & 4) && result.scale != 0.0f ? s / result.scale : 1.0f;
    const float hPrime = h <= fonts.minHeight ? h * fonts.minHeightScale : h;
    result.res = hPrime / e / 1200.0f * f;
    return result;
}

// Gives the sprite back to the set's pool and forgets it, so Update makes a new one when the
// object returns. The visible flag is left to the caller.
void CEarthObjectsGroup::HideObject(EarthObject& object) {
    if (object.m_pBillboard && m_pPoints) m_pPoints->removeBillboard(object.m_pBillboard);
    object.m_pBillboard = nullptr;
}

// Projects each object, drops those that cannot show, then sizes and fades its sprite, caption and
// weather mark. Screen rectangles are read back at the end for the next covering test. While
// hidden it still runs if weather marks are active, because their places derive from the
// captions'.
void CEarthObjectsGroup::Update(const Ogre::Camera* mainCamera, Ogre::Camera* camera, const Ogre::Matrix4& world,
                                bool hidden, bool showMinor) {
    const bool marksActive = m_bWeatherMarks && m_pWeather && m_pWeather->HasData();
    if ((hidden && !marksActive) || !camera) {
        if (m_pCaptions) m_pCaptions->Update();
        for (EarthObject& object : m_Objects) object.m_bFlag2 = false;
        return;
    }

    const Ogre::Matrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
    const Ogre::Matrix4 mw = m * world;
    const Ogre::Vector3 camPos = camera->getDerivedPosition();
    const Ogre::Viewport* cameraViewport = mainCamera ? mainCamera->getViewport() : nullptr;
    const float h = cameraViewport && cameraViewport->getTarget()
                        ? static_cast<float>(cameraViewport->getTarget()->getHeight())
                        : kDefaultWindowHeight;
    const ResolutionScale resolution = ComputeResolutionScale(h);
    // Without the viewport both are 0, so projected sizes are 0 too and the objects are hidden by
    // the scale tests below.
    const float vw = g_pObjectsMainViewport ? static_cast<float>(g_pObjectsMainViewport->getActualWidth()) : 0.0f;
    const float vh = g_pObjectsMainViewport ? static_cast<float>(g_pObjectsMainViewport->getActualHeight()) : 0.0f;
    const float fade1 = m_NameColour.a;
    const float lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f;
    const Ogre::Vector3 up = camera->getDerivedOrientation() * Ogre::Vector3::UNIT_Y;

    for (EarthObject& object : m_Objects) {
        object.m_bFlag2 = false;
        object.m_nVisible = 0;
        if ((object.m_bMinor && !showMinor) || !object.m_bCaptioned) {
            HideObject(object);
            continue;
        }
        if (!object.m_pWeatherLocation && hidden) continue;

        const Ogre::Vector3 p = m_bSkyMode ? object.m_Position : object.m_SecondPosition;
        const Ogre::Vector3 d = p - camPos;
        const float lengths = d.length() * p.length();
        // Cosine between the line of sight and the object's direction from the centre. With the
        // camera at z = 3, a point at z = 1 gives -1 and faces it; a point at z = -1 gives +1 and
        // lies behind the globe.
        const float c = lengths > 0.0f ? d.dotProduct(p) / lengths : 0.0f;
        if (!m_bSkyMode && c > 0.0f) {  // the far side of the globe
            HideObject(object);
            continue;
        }
        const Ogre::Vector4 clip = mw * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
        if (clip.w < 0.0f) {
            HideObject(object);
            continue;
        }
        const float x = clip.x / clip.w * 0.5f + 0.5f;
        const float y = 0.5f - clip.y / clip.w * 0.5f;
        // Written as a negated test so that a w of 0, which makes x and y infinite or not a
        // number, also ends up hidden.
        if (!(x >= kScreenLeft && x <= kScreenRight && y >= kScreenTop && y <= kScreenBottom)) {
            HideObject(object);
            continue;
        }

        // Set before the scale tests, so an object too small to draw is still tested and faded by
        // UpdateFading, while its cleared m_bFlag2 keeps it from covering others.
        object.m_nVisible = 1;
        float sizeMin = m_fNameSizeMin, sizeMax = m_fNameSizeMax;
        if (object.m_bOwnStyle) {
            const auto style = m_IndividualStyles.find(&object);
            if (style != m_IndividualStyles.end()) {
                sizeMin = style->second.sizeMin;
                sizeMax = style->second.sizeMax;
            }
        }
        // A blend by importance: m_fSize 0 takes the smallest size and 1 the largest, so 0.25
        // between 20 and 40 gives 25.
        const float captionSize = (1.0f - object.m_fSize) * sizeMin + object.m_fSize * sizeMax;
        float px = x * vw, py = y * vh;
        float alpha = 1.0f, shiftScale = 1.0f, ratio = 1.0f, textScale = 0.0f;
        const float cap = m_BaseScale.y * m_fWorldScale * resolution.res;

        if (!m_bSkyMode) {
            // Measures how tall a step of resolution.scale along the camera's up direction appears
            // at the object, so perspective sets the text scale.
            const Ogre::Vector3 top = p + up * resolution.scale;
            const float t = (ProjectedY(m, top) - ProjectedY(m, p)) * vh;
            // A point whose scale does not show on the screen is not drawn.
            if (!(t > 0.0f)) {
                HideObject(object);
                continue;
            }
            const float c0 = std::min(cap, t);
            // The sprite is sized in world units, so it needs the limit as a ratio: a height of 50
            // held to 30 gives 0.6 and shrinks it along with the text.
            ratio = c0 / t;
            textScale = c0 * captionSize;
            // Runs from 0 where the surface is seen straight on to 1 at the rim, and the two
            // limits are compared with this value, not with angles. Limits of 0.6 and 0.8 give a
            // value of 0.7 half alpha. Equal limits never reach the division.
            const float l = 1.0f - std::fabs(c);
            const float nearAngle = g_fAlphaPlaneNearAngle, farAngle = g_fAlphaPlaneFarAngle;
            if (l <= nearAngle)
                alpha = 1.0f;
            else if (l < farAngle)
                alpha = 1.0f - (l - nearAngle) / (farAngle - nearAngle);
            else
                alpha = 0.0f;
        } else {
            const Ogre::Vector3 pw = world * p;
            // The measuring step grows with distance, so sky objects keep their apparent size
            // however far away they are; at kSkyDistance it is 500000 times the scale.
            const float k = p.length() / kSkyDistance * kSkySizeFactor;
            const Ogre::Vector3 top = pw + up * resolution.scale * k;
            const float t = (ProjectedY(m, top) - ProjectedY(m, pw)) * vh;
            const float c0 = std::min(cap, std::max(t, 0.0f));
            if (!(c0 > 0.0f)) {
                HideObject(object);
                continue;
            }
            // Undoes the limit for the shift: textScale times this is t * captionSize, so the
            // caption's offset follows the unlimited size.
            shiftScale = t / c0;
            textScale = c0 * captionSize;
        }

        alpha = (object.m_bAlternateFade ? m_fFade2 : fade1) * object.m_Fade[0] * alpha;
        shiftScale *= resolution.fontCancel;
        object.m_fAlpha = alpha;

        const float minScale = m_fMinimalVisibleScale * m_fWorldScale;
        if (textScale < minScale) {
            HideObject(object);
            continue;
        }
        // Prevents popping at the threshold: with a minimum of 12, a text scale of 15 gets 0.3 of
        // its alpha, and full alpha comes at 22.
        alpha *= std::min(1.0f, (textScale - minScale) * kFadeInPerUnit);
        object.m_fAlpha = alpha;

        // The point sprite.
        const Ogre::ColourValue pointColour(1.0f, 1.0f, 1.0f, alpha);
        // While the group is hidden no new sprite is made, since just the weather marks are
        // wanted. The pool may also yield none, hence the test that follows.
        if (object.m_pBillboard)
            object.m_pBillboard->setColour(pointColour);
        else if (m_pPoints && !hidden)
            object.m_pBillboard = m_pPoints->createBillboard(p, pointColour);
        if (object.m_pBillboard) {
            const float size = resolution.scale * m_fBillboardSize * ratio * captionSize;
            object.m_pBillboard->setDimensions(size, size);
        }

        // The caption stands beside the point.
        Ogre::Vector2 shift = m_NameShift;
        if (object.m_bOwnStyle && m_bSkyMode) {
            const auto own = m_IndividualShifts.find(&object);
            if (own != m_IndividualShifts.end()) shift = own->second;
        }
        // The shift is in multiples of the text scale and is mirrored for captions on the left: a
        // scale of 20 and a shift of 0.5 move it 10 pixels right, or 10 left, with the other
        // factors at 1.
        px += textScale * shift.x * (object.m_bCaptionOnLeft ? -1.0f : 1.0f) * shiftScale * object.m_fScale;
        py += textScale * shift.y * shiftScale * object.m_fScale;

        if (m_pWeather && object.m_pWeatherLocation && marksActive) {
            WeatherLocation& location = *object.m_pWeatherLocation;
            const float captionHeight = m_pCaptions ? m_pCaptions->GetTextSize(object.m_TextHandle).y : 0.0f;
            location.m_fScreenX = px;
            location.m_fScreenY = py;
            // Moves the mark down by the caption's lines beyond the first. A caption 80 high in a
            // font of 40, at text scale 20, lowers it by 20 pixels.
            if (lineHeight > 0.0f) location.m_fScreenY += (captionHeight - lineHeight) * textScale / lineHeight;
            // alpha already holds the caption's covering fade, so the mark dims with its caption
            // and further when it is covered itself.
            location.m_fAlpha = object.m_Fade[1] * alpha;
            location.m_fScale = textScale / kTextUnitsPerLine;
            location.m_bMirrored = object.m_bCaptionOnLeft;
            if (location.m_nStamp == m_pWeather->GetStamp()) m_pWeather->AddVisibleMark(&location);
        }

        if (!hidden && m_pCaptions) {
            object.m_bFlag2 = alpha > m_fMinVisibleAlpha;
            const float position[2] = {px, py};
            m_pCaptions->SetTextPlacement(textScale, object.m_TextHandle, position, alpha, 1.0f);
        }
    }

    if (m_pCaptions) {
        // The rectangles are read after this call so that they match the placements just set;
        // TestCovering compares them on its next run.
        m_pCaptions->Update();
        for (EarthObject& object : m_Objects) {
            const Ogre::Vector4 rect = m_pCaptions->GetTextRect(object.m_TextHandle);
            object.m_ScreenRect[0] = rect.x;
            object.m_ScreenRect[1] = rect.y;
            object.m_ScreenRect[2] = rect.z;
            object.m_ScreenRect[3] = rect.w;
        }
    }
}

// The null test matters because a null argument would match the first object without a controller.
// The pointer answered leads into m_Objects, which keeps ownership.
EarthObject* CEarthObjectsGroup::FindObjectByController(const Ogre::Controller<Ogre::Real>* controller) {
    if (!controller) return nullptr;
    const auto it = std::find_if(m_Objects.begin(), m_Objects.end(),
                                 [&](const EarthObject& object) { return object.m_pController == controller; });
    return it == m_Objects.end() ? nullptr : &*it;
}
