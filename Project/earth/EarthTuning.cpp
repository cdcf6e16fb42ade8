// The scene's settings from the tuning tree: values read once at the build and
// links that keep members in step with the tree while the scene runs.
#include "Project/earth/Earth.h"

#include "Engine/SunPosition.h"
#include "Engine/TextureFont.h"
#include "Project/places/ObjectsGroupShared.h"

#include <OgreSceneManager.h>

namespace {

Ogre::ColourValue ColourFrom255(float r, float g, float b) {
    return Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void CEarth::InitTuning() {
    // The scene follows some changes of the base tree by name.
    m_TuningControl.SetChangeHandler(this);

    // Fog: one colour for every entry, and the Earth's own two entries, of
    // which the plain one serves first.
    AddParameterLink("Fog.Default.Color.r", "Fog.Default.Color.g", "Fog.Default.Color.b",
                     [this](float r, float g, float b) {
                         const Ogre::ColourValue colour = ColourFrom255(r, g, b);
                         m_Fog.SetColour(colour);
                         m_Fog.UpdateFog(m_fZoomScale.load());
                     });
    const FogCallback earthFog = [this](const EarthFogSettings& settings) {
        if (m_pSceneMgr) m_pSceneMgr->setFog(Ogre::FOG_LINEAR, settings.colour, 0.0f, settings.start, settings.end);
    };
    m_Fog.AddFogSettings("Default.Earth", earthFog, true);
    m_Fog.AddFogSettings("Scattering.Earth", earthFog, true);
    m_Fog.SelectFogSettings("Default.*");

    m_fScaleReturnRate = GetParameter("Scale.AnimationSpeed", 0.4f);

    AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                     [](float r, float g, float b) { g_ObjectShadowColour = ColourFrom255(r, g, b); });
    AddParameterLink("Objects.AlphaPlane.NearAngle", "Objects.AlphaPlane.FarAngle", [](float nearAngle, float farAngle) {
        g_fAlphaPlaneNearAngle = nearAngle;
        g_fAlphaPlaneFarAngle = farAngle;
    });
    m_TextSettings.UpdateFontScaling();

    // Read once: later changes of the mouse speeds do not reach the mouse
    // handling; the keyboard speeds are read again on a "UI." change.
    m_fKeyboardMoveSpeed = GetParameter("UI.Keyboard.MoveSpeed", 100.0f);
    m_fKeyboardScaleSpeed = GetParameter("UI.Keyboard.ScaleSpeed", 0.2f);
    m_fKeyboardRotationSpeed = GetParameter("UI.Keyboard.RotationSpeed", 0.7f);
    m_fMouseRotationSpeed = GetParameter("UI.MouseRotationSpeed", 0.01f);
    m_fMouseLockedRotationSpeed = GetParameter("UI.MouseLockedRotationSpeed", 3.5f);

    m_TextSettings.LinkMipmapBias();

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
    m_CameraInput.LinkTrackpadSpeeds();

    GetTimeOffset();
    DeclareTimeOffsetParameters(m_TuningControl);

    AddParameterLink("EarthRadius", [this](float radius) { earthSphere.setRadius(radius); });
    GetParameter("Atmosphere.HeightFactor", 1.0f);
    GetParameter("Mark.Size.LumbraeFactor", 5000.0f);
    AddParameterLink("Mark.Size.LumbraeFactor", [this](float factor) { m_fLumbraeMarkFactor = factor; });
    AddParameterLink("Atmosphere.HeightFactor", [this](float factor) { m_fAtmosphereHeightFactor = factor; });

    m_TextSettings.LinkCaptionFonts();
}

float CEarth::GetThemeParameter(const std::string& name, float defaultValue) {
    if (m_pThemeTuning && m_pThemeTuning->HasParameter(name))
        return m_pThemeTuning->GetParameter(name, defaultValue).m_Value;
    return GetParameter(name, defaultValue);
}

TuningControl& CEarth::CurrentTuning() { return m_pThemeTuning ? *m_pThemeTuning : m_TuningControl; }

void CEarth::OnBaseTuningChanged(const std::string& name, float /*value*/) {
    if (name.size() > 3 && BeginsWith(name, "UI.")) {
        m_fKeyboardMoveSpeed = GetParameter("UI.Keyboard.MoveSpeed", 0.0f);
        m_fKeyboardScaleSpeed = GetParameter("UI.Keyboard.ScaleSpeed", 0.0f);
        m_fKeyboardRotationSpeed = GetParameter("UI.Keyboard.RotationSpeed", 0.0f);
    } else if ((name.size() > 14 && BeginsWith(name, "Billboard.Size.")) || BeginsWith(name, "Camera.")) {
        UpdateScaleDependentAlpha(m_fZoomScale.load());
    }
}
