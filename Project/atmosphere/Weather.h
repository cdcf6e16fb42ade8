// Live weather beside the place names: the locations with a weather id, the
// parsed feed and the marks (icon and temperature) drawn next to captions.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/grid/WeatherMarks.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace Ogre {
class SceneManager;
}

class CEarthText;
class CHttpReader;
class TextureFont;
class WeatherImageBatch;

// A download shared by the weather object and its worker thread.
struct WeatherDownload {
    std::uint8_t* data = nullptr;  // response body, C allocator
    std::uint32_t size = 0;
    std::int32_t status = 2;       // 2 pending, 1 done, 0 failed
};

// One location of the parsed feed.
struct WeatherRecord {
    float temperature = 0.0f;  // degrees Celsius
    float cloudiness = 0.0f;   // percent
    bool flag3 = false;
    bool flag4 = false;
    bool flag5 = false;
};

class CWeather : public CPowerManagerObject, public CTuningControlListener, public CWeatherMarks {
public:
    static constexpr int kMarkGroups = 3;

    CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning);
    ~CWeather() override;

    // True in a frame in which a feed was parsed.
    bool IsChanging() override { return m_bUpdatedThisFrame; }
    bool GetSecondaryState() override { return false; }

    // Once a frame: the download cycle and the placing of the marks.
    void Update(bool unused = false);
    // Draws the marks the object groups queued this frame and empties the queue.
    void UpdateMarks();
    // Starts a download of the feed. Nothing is downloaded yet.
    void StartDownload();
    // Rebuilds the icon batches and temperature texts of every mark.
    void RebuildMarks();
    // Passes the caption shade colour to the mark texts and icon batches.
    void SetShadeColor(const Ogre::ColourValue& colour);

    // Fields the Earth scene and the object groups write.
    std::vector<WeatherLocation*> m_VisibleMarks;
    std::vector<WeatherLocation*> m_Locations;
    int m_nFailures = 0;
    bool m_bUseCelsius = false;
    Ogre::Vector3 m_SunDirection = Ogre::Vector3::ZERO;
    std::function<void()> m_OnUpdated;

    const Ogre::ColourValue& GetShadeColor() const { return m_ShadeColor; }
    bool HasData() const override { return m_bHasData; }
    int GetStamp() const override { return m_nStamp; }
    CEarthText* GetMarkTexts(int group) const override {
        return group >= 0 && group < kMarkGroups ? m_Texts[group] : nullptr;
    }
    void AddVisibleMark(WeatherLocation* location) override { m_VisibleMarks.push_back(location); }

private:
    void LinkParameters();

    TextureFont* m_pFont = nullptr;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    WeatherImageBatch* m_ImageBatches[kMarkGroups] = {nullptr, nullptr, nullptr};
    CEarthText* m_Texts[kMarkGroups] = {nullptr, nullptr, nullptr};
    Ogre::Vector2 m_Displacement{18.0f, 14.0f};
    Ogre::Vector2 m_PicSize{32.0f, 32.0f};
    Ogre::Vector2 m_TextDisplacement{37.0f, 9.0f};
    Ogre::ColourValue m_TextColour = Ogre::ColourValue::White;
    float m_fTextScale = 0.3f * 122.0f;
    bool m_bHasData = false;
    bool m_bLastOk = true;
    bool m_bPending = false;
    bool m_bPeriodic = false;
    WeatherDownload* m_pDownload = nullptr;
    std::thread m_Worker;
    int m_nStamp = 0;
    std::int64_t m_LastStart = 0;
    std::int64_t m_LastSuccess = 0;
    float m_fUpdateInterval = 2100.0f;
    float m_fRetryTime = 150.0f;
    int m_nMaxRetryCount = 5;
    AnimationClock m_ImagesClock;
    float m_fImagesUpdateInterval = 5.0f;
    std::map<int, WeatherRecord> m_Records;
    float m_fCloudinessLow = 33.0f;
    float m_fCloudinessHigh = 66.0f;
    bool m_bUpdatedThisFrame = false;
    CHttpReader* m_pReader = nullptr;
    Ogre::ColourValue m_ShadeColor = Ogre::ColourValue::White;
};
