// The scene's settings from the tuning tree: values read once at the build and
// links that keep members in step with the tree while the scene runs.
#include "Project/earth/Earth.h"

#include "Engine/SunPosition.h"
#include "Engine/TextureFont.h"
#include "Project/places/ObjectsGroupShared.h"

#include <OgreSceneManager.h>

namespace {

// Object groups whose captions are spaced like the italic ones (islands,
// archipelagos, ocean objects, lakes).
constexpr std::size_t kItalicSpacedGroups[] = {2, 3, 6, 8};

bool IsItalicSpaced(std::size_t group) {
    for (std::size_t italic : kItalicSpacedGroups)
        if (italic == group) return true;
    return false;
}

Ogre::ColourValue ColourFrom255(float r, float g, float b) {
    return Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

}  // namespace

void CEarth::InitTuning() {
    // The scene follows some changes of the base tree by name.
    m_TuningControl.SetChangeHandler(this);

    // Fog: one colour for every entry, and the Earth's own two entries, of
    // which the plain one serves first.
    AddParameterLink("Fog.Default.Color.r", "Fog.Default.Color.g", "Fog.Default.Color.b",
                     [this](float r, float g, float b) {
                         const Ogre::ColourValue colour = ColourFrom255(r, g, b);
                         for (auto& [name, entry] : fogSettings)
                             entry.minSettings.colour = entry.midSettings.colour = entry.maxSettings.colour = colour;
                         UpdateFog(m_fZoomScale.load());
                     });
    const FogCallback earthFog = [this](const EarthFogSettings& settings) {
        if (m_pSceneMgr) m_pSceneMgr->setFog(Ogre::FOG_LINEAR, settings.colour, 0.0f, settings.start, settings.end);
    };
    AddFogSettings("Default.Earth", earthFog, true);
    AddFogSettings("Scattering.Earth", earthFog, true);
    SelectFogSettings("Default.*");

    m_fScaleReturnRate = GetParameter("Scale.AnimationSpeed", 0.4f);

    AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                     [](float r, float g, float b) { g_ObjectShadowColour = ColourFrom255(r, g, b); });
    AddParameterLink("Objects.AlphaPlane.NearAngle", "Objects.AlphaPlane.FarAngle", [](float nearAngle, float farAngle) {
        g_fAlphaPlaneNearAngle = nearAngle;
        g_fAlphaPlaneFarAngle = farAngle;
    });
    UpdateFontScaling();

    // Read once: later changes of the mouse speeds do not reach the mouse
    // handling; the keyboard speeds are read again on a "UI." change.
    m_fKeyboardMoveSpeed = GetParameter("UI.Keyboard.MoveSpeed", 100.0f);
    m_fKeyboardScaleSpeed = GetParameter("UI.Keyboard.ScaleSpeed", 0.2f);
    m_fKeyboardRotationSpeed = GetParameter("UI.Keyboard.RotationSpeed", 0.7f);
    m_fMouseRotationSpeed = GetParameter("UI.MouseRotationSpeed", 0.01f);
    m_fMouseLockedRotationSpeed = GetParameter("UI.MouseLockedRotationSpeed", 3.5f);

    LinkMipmapBias();

    GetParameter("UI.TrackpadShiftZoomSpeed", 0.001f);
    GetParameter("UI.TrackpadShiftRotationSpeed", 0.001f);
    // Tuning files of old kept tiny scroll speeds; those give way to the
    // speeds the trackpad was tuned for.
    if (GetParameter("UI.TrackpadScrollSpeed.Mid", 0.0f) < 0.1f) {
        m_TuningControl.SetParameter("UI.TrackpadScrollSpeed.Min", 1.5f);
        m_TuningControl.SetParameter("UI.TrackpadScrollSpeed.Mid", 0.5f);
        m_TuningControl.SetParameter("UI.TrackpadScrollSpeed.Max", 0.15f);
    }
    GetParameter("UI.TrackpadScrollSpeedLumbrae.Min", 1.3f);
    GetParameter("UI.TrackpadScrollSpeedLumbrae.Mid", 1.0f);
    GetParameter("UI.TrackpadScrollSpeedLumbrae.Max", 0.7f);
    LinkTrackpadSpeeds();

    GetTimeOffset();
    DeclareTimeOffsetParameters(m_TuningControl);

    AddParameterLink("EarthRadius", [this](float radius) { earthSphere.setRadius(radius); });
    GetParameter("Atmosphere.HeightFactor", 1.0f);
    GetParameter("Mark.Size.LumbraeFactor", 5000.0f);
    AddParameterLink("Mark.Size.LumbraeFactor", [this](float factor) { m_fLumbraeMarkFactor = factor; });
    AddParameterLink("Atmosphere.HeightFactor", [this](float factor) { m_fAtmosphereHeightFactor = factor; });

    LinkCaptionFonts();
}

void CEarth::LinkTrackpadSpeeds() {
    AddParameterLink("UI.TrackpadShiftZoomSpeed",
                     [this](float speed) { m_PanFactors[kTrackpadShiftZoomSpeed] = speed; });
    AddParameterLink("UI.TrackpadShiftRotationSpeed",
                     [this](float speed) { m_PanFactors[kTrackpadShiftRotationSpeed] = speed; });

    // A scroll speed changes the pan factor of the current zoom at once.
    const auto linkScrollSpeed = [this](const std::string& name, float* slot) {
        AddParameterLink(name, [this, slot](float speed) {
            *slot = speed;
            UpdateScaleDependentAlpha(m_fZoomScale.load());
        });
    };
    const char* const stops[] = {"Min", "Mid", "Max"};
    for (int i = 0; i < 3; ++i) linkScrollSpeed(std::string("UI.TrackpadScrollSpeed.") + stops[i], &m_TrackpadScrollSpeeds[i]);
    for (int i = 0; i < 3; ++i)
        linkScrollSpeed(std::string("UI.TrackpadScrollSpeedLumbrae.") + stops[i], &m_TrackpadScrollSpeedsLumbrae[i]);
}

void CEarth::LinkCaptionFonts() {
    AddParameterLink("FontPaddingX", "FontPaddingY", [this](float x, float y) {
        if (m_pRegularFont) m_pRegularFont->SetPadding(Ogre::Vector2(x, y));
        RebuildObjectCaptions();
    });
    AddParameterLink("FontPaddingItalicX", "FontPaddingItalicY", [this](float x, float y) {
        if (m_pItalicFont) m_pItalicFont->SetPadding(Ogre::Vector2(x, y));
        RebuildObjectCaptions();
    });
    AddParameterLink("TextLetterSpacing", "TextLetterSpacingItalic", [this](float regular, float italic) {
        for (std::size_t group = 0; group < m_ObjectGroups.size(); ++group)
            m_ObjectGroups[group].m_fLetterSpacing = IsItalicSpaced(group) ? italic : regular;
        RebuildObjectCaptions();
    });
}
