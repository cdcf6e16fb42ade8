#include "Project/atmosphere/Weather.h"

#include <cstdlib>

CWeather::CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pFont(font), m_pSceneManager(sceneManager) {
    if (tuning) LinkParameters();
}

CWeather::~CWeather() {
    if (m_pDownload) {
        std::free(m_pDownload->data);
        delete m_pDownload;
    }
}

void CWeather::LinkParameters() {
    const struct {
        const char* name;
        float defaultValue;
    } declared[] = {
        {"Weather.Displacement.x", 18},   {"Weather.Displacement.y", 14},          {"Weather.PicSize.x", 32},
        {"Weather.PicSize.y", 32},        {"Weather.TextDisplacement.x", 37},      {"Weather.TextDisplacement.y", 9},
        {"Weather.TextColour.r", 255},    {"Weather.TextColour.g", 255},           {"Weather.TextColour.b", 255},
        {"Weather.TextScale", 0.3f},      {"Weather.CloudinessThreshold.Low", 33}, {"Weather.CloudinessThreshold.High", 66},
        {"Weather.UpdateInterval", 2100}, {"Weather.UpdateRetryTime", 150},        {"Weather.MaxRetryCount", 5},
        {"Weather.ImagesUpdateInterval", 5},
    };
    for (const auto& key : declared) GetParameter(key.name, key.defaultValue);

    AddParameterLink("Weather.Displacement.x", "Weather.Displacement.y",
                     [this](float x, float y) { m_Displacement = {x, y}; });
    AddParameterLink("Weather.PicSize.x", "Weather.PicSize.y", [this](float x, float y) {
        m_PicSize = {x, y};
        RebuildMarks();
    });
    AddParameterLink("Weather.TextDisplacement.x", "Weather.TextDisplacement.y",
                     [this](float x, float y) { m_TextDisplacement = {x, y}; });
    AddParameterLink("Weather.TextColour.r", "Weather.TextColour.g", "Weather.TextColour.b",
                     [this](float r, float g, float b) {
                         m_TextColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         RebuildMarks();
                     });
    AddParameterLink("Weather.TextScale", [this](float scale) { m_fTextScale = scale * 122.0f; });
    AddParameterLink("Weather.CloudinessThreshold.Low", "Weather.CloudinessThreshold.High",
                     [this](float low, float high) {
                         m_fCloudinessLow = low;
                         m_fCloudinessHigh = high;
                         RebuildMarks();
                     });
    AddParameterLink("Weather.UpdateInterval", [this](float seconds) { m_fUpdateInterval = seconds; });
    AddParameterLink("Weather.UpdateRetryTime", [this](float seconds) { m_fRetryTime = seconds; });
    AddParameterLink("Weather.MaxRetryCount", [this](float count) { m_nMaxRetryCount = static_cast<int>(count); });
    AddParameterLink("Weather.ImagesUpdateInterval",
                     [this](float seconds) { m_fImagesUpdateInterval = seconds; });
}

void CWeather::Update(bool /*unused*/) { m_bUpdatedThisFrame = false; }

void CWeather::UpdateMarks() { m_VisibleMarks.clear(); }

void CWeather::StartDownload() {}

void CWeather::RebuildMarks() {}

void CWeather::SetShadeColor(const Ogre::ColourValue& colour) { m_ShadeColor = colour; }
