// The sky's tuning: its settings with their defaults and what each change
// does. Every link runs once at once, so the values hold from the start.
#include "Project/sky/StarrySky.h"

#include "Engine/LineRenderable.h"
#include "Engine/MaterialClone.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/ConstellationImage.h"
#include "Project/sky/SkyPickObjects.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace {

// The prefixes end in a dot because Key adds no separator.
constexpr const char* kStars = "StarrySky.Stars.";
constexpr const char* kConstellations = "StarrySky.Constellations.";
constexpr const char* kImages = "StarrySky.Images.";
constexpr const char* kSpace = "StarrySky.Space.";

// Key(kStars, "TwinkleSpeed") gives "StarrySky.Stars.TwinkleSpeed". The table and the links build
// their keys separately, so a name has to be spelled alike in both.
std::string Key(const char* prefix, const char* name) { return std::string(prefix) + name; }

// 1.3 becomes 1 and -0.2 becomes 0. With the constant as the first argument of std::max, a NaN
// also comes out as 0.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Writes the colour to the "color" constant of the first pass's vertex program, so no geometry is
// rebuilt. Lines that do not exist yet are skipped; the caller keeps the colour in a member.
void SetLineColour(CLineRenderable* lines, const Ogre::ColourValue& colour) {
    if (!lines) return;
    Ogre::Technique* technique = lines->getTechnique();
    // Ogre treats asking a pass for vertex program parameters as an error when it has no such
    // program, so this is tested first.
    if (!technique || technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = technique->getPass(0)->getVertexProgramParameters();
    SetIfDeclared(parameters, "color", colour);
}

}  // namespace

// Links run while they are being declared, possibly before the mesh is due. Until the flag is set
// a change just stays in its member.
void CStarrySky::RebuildEarthStars() {
    if (m_bStarsReady) CreateEarthStarsMesh();
}

// Has a flag of its own, since the two star meshes become ready separately. The constellation
// stars' mesh is not included, so links that affect it rebuild it themselves.
void CStarrySky::RebuildStarrySkyStars() {
    if (m_bConstellationsReady) CreateStarsMesh();
}

// Registers the defaults first and then ties keys to members, shaders and meshes. Each link stores
// its values before it rebuilds anything, because the rebuilding methods take no arguments and
// have to find the new values in the members.
void CStarrySky::DeclareParameters() {
    const struct {
        const char* prefix;
        const char* name;
        float value;
    } kDeclared[] = {
        {kStars, "StarrySkyMode.MinVisibleMagnitude", 7.0f},
        {kStars, "StarrySkyMode.MinVisibleScale", 0.5f},
        {kStars, "StarrySkyMode.MaxVisibleScale", 2.0f},
        {kStars, "StarrySkyMode.AlphaBegin", 0.2f},
        {kStars, "StarrySkyMode.AlphaEnd", 0.8f},
        {kStars, "EarthMode.MinVisibleMagnitude", 7.0f},
        {kStars, "EarthMode.MinVisibleScale", 0.5f},
        {kStars, "EarthMode.MaxVisibleScale", 2.0f},
        {kStars, "EarthMode.AlphaBegin", 0.2f},
        {kStars, "EarthMode.AlphaEnd", 0.8f},
        {kConstellations, "LinesWidth", 1.0f},
        {"StarrySky.Test.", "ConstellationsMode", 1.0f},
        {"StarrySky.Test.", "Boundaries", 1.0f},
        {kStars, "TwinkleSpeed", 1.0f},
        {kStars, "TwinkleAmbient", 0.5f},
        {kConstellations, "StarsMultipler", 2.0f},
        {kConstellations, "LinesIndent", 3.0f},
        {kConstellations, "Color.a", 1.0f},
        {kConstellations, "Color.r", 1.0f},
        {kConstellations, "Color.g", 1.0f},
        {kConstellations, "Color.b", 1.0f},
        {kImages, "Color.alpha", 1.0f},
        {kImages, "Color.r", 1.0f},
        {kImages, "Color.g", 1.0f},
        {kImages, "Color.b", 1.0f},
        {kImages, "MinBrightness", 0.0f},
        {kImages, "MaxBrightness", 1.0f},
        {kImages, "FixedMaxBrightnessAngle", 10.0f},
        {kImages, "MinBrightnessAngle", 40.0f},
        {kImages, "MaxBrightnessAngle", 5.0f},
        {kSpace, "Roll", -0.19f},
        {kSpace, "Pitch", 0.46f},
        {kSpace, "Yaw", -1.02f},
        {kSpace, "Scale", 1.0f},
        {kSpace, "Offset", 0.0f},
    };
    // The returned value is dropped: this call is for the key and its default, and the members are
    // filled by the links below.
    for (const auto& row : kDeclared) GetParameter(Key(row.prefix, row.name), row.value);
    // Without tuning the defaults above are still declared, but no link runs and the members keep
    // the values they had.
    if (!m_TuningControl) return;

    // The starry-sky stars' magnitude and scale only reach their shader.
    AddParameterLink(Key(kStars, "StarrySkyMode.MinVisibleMagnitude"), Key(kStars, "StarrySkyMode.MinVisibleScale"),
                     Key(kStars, "StarrySkyMode.MaxVisibleScale"), [this](float magnitude, float minScale, float maxScale) {
                         // Writes both scale members through its last two arguments, so they are
                         // set before the shader parameters are applied.
                         sky::ClampScales(minScale, maxScale, m_fStarrySkyMinVisibleScale, m_fStarrySkyMaxVisibleScale);
                         m_fStarrySkyMinVisibleMagnitude = magnitude;
                         if (m_bConstellationsReady) ApplyStarsShaderParameters();
                     });
    // The starry-sky stars have no alpha range: only a rebuild.
    AddParameterLink(Key(kStars, "StarrySkyMode.AlphaBegin"), Key(kStars, "StarrySkyMode.AlphaEnd"),
                     [this](float, float) {
                         // Both values are ignored. The readiness test is repeated on the next
                         // line because this call guards just its own mesh.
                         RebuildStarrySkyStars();
                         if (m_bConstellationsReady) CreateConstellationStarsMesh();
                     });
    AddParameterLink(Key(kStars, "EarthMode.MinVisibleMagnitude"), Key(kStars, "EarthMode.MinVisibleScale"),
                     Key(kStars, "EarthMode.MaxVisibleScale"), [this](float magnitude, float minScale, float maxScale) {
                         // Unlike the starry-sky mode above, a change here makes the mesh again
                         // instead of updating shader parameters.
                         sky::ClampScales(minScale, maxScale, m_fEarthMinVisibleScale, m_fEarthMaxVisibleScale);
                         m_fEarthMinVisibleMagnitude = magnitude;
                         RebuildEarthStars();
                     });
    AddParameterLink(Key(kStars, "EarthMode.AlphaBegin"), Key(kStars, "EarthMode.AlphaEnd"),
                     [this](float begin, float end) {
                         // Each end is limited to 0..1 on its own, so 1.4 becomes 1; their order
                         // is left as given.
                         m_fEarthAlphaBegin = Clamp01(begin);
                         m_fEarthAlphaEnd = Clamp01(end);
                         RebuildEarthStars();
                     });
    AddParameterLink(Key(kConstellations, "StarsMultipler"), [this](float multiplier) {
        // Three meshes are made again after this: the starry-sky stars, the constellation stars
        // and the Earth scene's stars, the last under its own readiness flag.
        m_fStarsMultiplier = multiplier;
        RebuildStarrySkyStars();
        if (m_bConstellationsReady) CreateConstellationStarsMesh();
        RebuildEarthStars();
    });
    AddParameterLink(Key(kConstellations, "LinesIndent"), [this](float indent) {
        // The setting counts in star quad units: the default 3 is stored as 3 x kStarQuadUnit. The
        // indent changes the lines' geometry, so they are created anew, while a width is applied
        // in place.
        m_fLinesIndent = indent * sky::kStarQuadUnit;
        if (m_bConstellationsReady) CreateConstellationLines();
    });
    AddParameterLink(Key(kConstellations, "LinesWidth"), Key(kConstellations, "BoundariesLinesWidth"),
                     [this](float width, float boundariesWidth) {
                         // A negative width becomes 0. The member is set even when the lines do
                         // not exist yet, so the value is not lost.
                         m_fLinesWidth = std::max(0.0f, width);
                         if (m_pFigureLines) {
                             m_pFigureLines->m_LineWidth = m_fLinesWidth;
                             m_pFigureLines->ApplyLineWidth();
                         }
                         // Both widths share one link, so a change of either key applies the two
                         // again.
                         m_fBoundariesLinesWidth = std::max(0.0f, boundariesWidth);
                         if (m_pBoundaryLines) {
                             m_pBoundaryLines->m_LineWidth = m_fBoundariesLinesWidth;
                             m_pBoundaryLines->ApplyLineWidth();
                         }
                     });
    AddParameterLink("StarrySky.Test.ConstellationsMode", [this](float value) {
        // No readiness test stands here and the link runs on being added, so SetConstellationsMode
        // has to accept a call at that stage of the set-up.
        SetConstellationsMode(sky::ConstellationsModeOf(value));
    });
    AddParameterLink("StarrySky.Test.Boundaries", [this](float value) {
        // Remembered in the member because the boundary lines may not exist when the link first
        // runs.
        m_bBoundariesVisible = sky::BoundariesVisibleOf(value);
        if (m_pBoundaryLines) m_pBoundaryLines->setVisible(m_bBoundariesVisible);
    });
    // Just stored, with no mesh rebuilt, unlike the ambient share below.
    AddParameterLink(Key(kStars, "TwinkleSpeed"), [this](float speed) { m_fTwinkleSpeed = speed; });
    AddParameterLink(Key(kStars, "TwinkleAmbient"), [this](float ambient) {
        m_fTwinkleAmbient = ambient;
        RebuildEarthStars();
        RebuildStarrySkyStars();
    });
    AddParameterLink(Key(kConstellations, "Color.a"), Key(kConstellations, "Color.r"), Key(kConstellations, "Color.g"),
                     Key(kConstellations, "Color.b"), [this](float a, float r, float g, float b) {
                         // The keys arrive alpha first but ColourValue takes alpha last: a = 0.5,
                         // r = 1, g = 0, b = 0 becomes (1, 0, 0, 0.5).
                         m_LinesColor = Ogre::ColourValue(r, g, b, a);
                         if (m_bConstellationsReady) SetLineColour(m_pFigureLines, m_LinesColor);
                     });
    AddParameterLink(Key(kConstellations, "BoundariesColor.a"), Key(kConstellations, "BoundariesColor.r"),
                     Key(kConstellations, "BoundariesColor.g"), Key(kConstellations, "BoundariesColor.b"),
                     [this](float a, float r, float g, float b) {
                         // The same reordering as for the figure lines; the member holds the
                         // colour until the constellations are ready.
                         m_BoundariesColor = Ogre::ColourValue(r, g, b, a);
                         if (m_bConstellationsReady) SetLineColour(m_pBoundaryLines, m_BoundariesColor);
                     });
    // The constellation pictures share their colour, brightness range,
    // angles and animation time.
    AddParameterLink(Key(kImages, "Color.alpha"), Key(kImages, "Color.r"), Key(kImages, "Color.g"),
                     Key(kImages, "Color.b"), [this](float alpha, float r, float g, float b) {
                         // The colour is static and shared by the pictures, yet it is part of
                         // their geometry, so each constellation's picture is updated after the
                         // change.
                         CConstellationImage::s_Colour = CConstellationImage::PackColour(r, g, b, alpha);
                         for (const auto& [key, constellation] : m_Constellations)
                             constellation->m_Image.UpdateGeometry();
                     });
    AddParameterLink(Key(kImages, "MinBrightness"), Key(kImages, "MaxBrightness"),
                     Key(kImages, "FixedMaxBrightnessAngle"), Key(kImages, "MinBrightnessAngle"),
                     Key(kImages, "MaxBrightnessAngle"),
                     [this](float minimum, float maximum, float fixedMaxAngle, float minAngle, float maxAngle) {
                         // The three angles are set in degrees and kept in radians: the defaults
                         // 10, 40 and 5 become about 0.175, 0.698 and 0.087. The two brightness
                         // values pass unchanged.
                         constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
                         CConstellationImage::s_MinBrightness = minimum;
                         CConstellationImage::s_MaxBrightness = maximum;
                         CConstellationImage::s_FixedMaxBrightnessAngle = fixedMaxAngle * kDegree;
                         CConstellationImage::s_MinBrightnessAngle = minAngle * kDegree;
                         CConstellationImage::s_MaxBrightnessAngle = maxAngle * kDegree;
                         for (const auto& [key, constellation] : m_Constellations)
                             if (constellation->m_HasImage) constellation->m_Image.ApplyBrightnessParameters();
                     });
    // The time is static and just stored, so the lambda needs no access to the sky object.
    AddParameterLink(Key(kImages, "AnimationTime"),
                     [](float seconds) { CConstellationImage::s_AnimationTime = seconds; });
    AddParameterLink(Key(kSpace, "Roll"), Key(kSpace, "Pitch"), Key(kSpace, "Yaw"), Key(kSpace, "Scale"),
                     Key(kSpace, "Offset"), [this](float roll, float pitch, float yaw, float scale, float offset) {
                         // Nothing is stored when the node is missing, so it has to exist before
                         // this link first runs for the settings to reach it from here.
                         if (!m_pSpaceNode) return;
                         // Turns in Ogre add to the current orientation, so without the reset
                         // every change would pile on the last one.
                         m_pSpaceNode->resetOrientation();
                         // These angles are radians, unlike the pictures' degrees: the default yaw
                         // of -1.02 is about -58 degrees. Each turn is about the node's already
                         // turned axes, so another order would give another orientation.
                         m_pSpaceNode->yaw(Ogre::Radian(yaw));
                         m_pSpaceNode->pitch(Ogre::Radian(pitch));
                         m_pSpaceNode->roll(Ogre::Radian(roll));
                         m_SpaceOrientation = m_pSpaceNode->getOrientation();
                         // Moves the node along its own turned Z axis, so this needs the finished
                         // orientation. An offset of 0 leaves it at the parent's origin, and 0.5
                         // moves it by half of kSpaceScale.
                         m_pSpaceNode->setPosition(m_SpaceOrientation.zAxis() * kSpaceScale * offset);
                         // The setting stretches Z alone; 1 keeps the three axes equal.
                         m_pSpaceNode->setScale(kSpaceScale, kSpaceScale, kSpaceScale * scale);
                     });
    AddParameterLink("StarrySky.PickObjects.StarsPickSize", [this](float size) {
        // The size is a factor on the fixed kRadius, not on the current radius: 2 and then 3 gives
        // three times kRadius, not six. It reaches the pick objects that exist at the time of the
        // call.
        for (const std::shared_ptr<CStarPickObject>& star : m_StarPickObjects)
            star->SetRadius(size * CStarPickObject::kRadius);
    });
    // The same key sets the planets' display-factor clock; nothing here.
    AddParameterLink("StarrySky.Planets.ScaleAnimationSpeed", [](float) {});
    // The groups are null until CreateLabels has run and again after DestroyLabels, hence the
    // test; the interval is not stored in the sky itself.
    AddParameterLink("TextLineInterval", [this](float interval) {
        for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels})
            if (group) group->SetTextLineInterval(interval);
    });
    // CreateLabels reads the same key itself, so groups made later start with the current spacing.
    AddParameterLink("TextLetterSpacing", [this](float spacing) {
        for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels})
            if (group) group->m_fLetterSpacing = spacing;
    });
}
