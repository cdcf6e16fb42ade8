// Live weather beside the place names: the locations with a weather id, the
// feed downloaded from the weather server, and the marks (icon and
// temperature) drawn next to captions.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/WeatherFeed.h"
#include "Project/places/WeatherMarks.h"
#include "platform/Clock.h"
#include "platform/Http.h"

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CEarthText;
class CHttpReader;
class TextureFont;
class WeatherImageBatch;

// A download shared by its owner and the worker thread that fills it. The
// worker writes data and size, then status (release); the owner reads data
// and size only after it has seen status leave 2 (acquire).
struct WeatherDownload {
    std::uint8_t* data = nullptr;  // response body, C allocator
    std::uint32_t size = 0;
    std::atomic<std::int32_t> status{2};  // 2 pending, 1 done, 0 failed
};

// The weather server as the setting "WeatherHost" (HKLM "Software\Kestrune")
// names it, "name" or "name:port"; a reserved name by default.
std::string ReadWeatherHost();
inline constexpr const char* kDefaultWeatherHost = "weather.kestrune.example";

class CWeather : public CPowerManagerObject, public CTuningControlListener, public CWeatherMarks, public ScenePart {
public:
    static constexpr int kMarkGroups = 3;
    // Render queues of the marks of groups 0, 1 and 2: those of their captions.
    static constexpr std::uint8_t kMarkQueues[kMarkGroups] = {70, 88, 90};

    // The weather server is "WeatherHost"; tests put theirs with SetHost.
    CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning);
    // Stops a running download and waits for its worker.
    ~CWeather() override;

    // True in a frame in which a feed was parsed.
    bool IsChanging() override { return m_bUpdatedThisFrame; }
    bool GetSecondaryState() override { return false; }

    // Once a frame: the download cycle and the placing of the marks.
    void Update(bool unused = false);
    // The scene's frame, while the weather marks are switched on: the Sun's
    // direction, then the download cycle and the marks by the frame's time.
    void UpdateFrame(const SceneFrame& frame) override;
    // Draws the marks the object groups queued this frame and empties the queue.
    void UpdateMarks();
    // Starts a download of the feed unless one runs or the last one started
    // too short a time ago.
    void StartDownload();
    // Rebuilds the icon batches and temperature texts of every mark.
    void RebuildMarks();
    void RebuildMarkGroup(int group);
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
    Ogre::Vector4 GetIconRect(const WeatherLocation& location) const override;
    Ogre::Vector4 GetMarkRect(const WeatherLocation& location) const override;
    void AddVisibleMark(WeatherLocation* location) override { m_VisibleMarks.push_back(location); }

    // The server, the clock the download intervals are measured on (null:
    // the system's steady clock) and the download's limits.
    void SetHost(const std::string& host) { m_strHost = host; }
    const std::string& GetHost() const { return m_strHost; }
    void SetClock(const platform::Clock* clock) { m_pClock = clock; }
    void SetDownloadOptions(const platform::HttpFetchOptions& options) { m_DownloadOptions = options; }

    const WeatherDownload* GetDownload() const { return m_pDownload; }
    bool IsPending() const { return m_bPending; }
    bool IsPeriodic() const { return m_bPeriodic; }
    bool LastDownloadOk() const { return m_bLastOk; }
    const std::map<int, WeatherRecord>& GetRecords() const { return m_Records; }
    WeatherImageBatch* GetImageBatch(int group) const {
        return group >= 0 && group < kMarkGroups ? m_ImageBatches[group] : nullptr;
    }
    // The picture of a record by the cloudiness thresholds and its flags.
    int ChooseIcon(const WeatherRecord& record) const;
    // The temperature as the marks write it: degrees in the chosen unit and "°".
    std::wstring FormatTemperature(int celsius) const;

private:
    // Where a mark's icon and temperature stand for the location's caption
    // point, scale and side, in pixels.
    struct MarkPlacement {
        float scale = 0.0f;
        float ix = 0.0f, iy = 0.0f, iconWidth = 0.0f, iconHeight = 0.0f;
        float tx = 0.0f, ty = 0.0f, textTop = 0.0f, textWidth = 0.0f, textHeight = 0.0f;
    };
    MarkPlacement PlaceMark(const WeatherLocation& location) const;
    void LinkParameters();
    double Now() const;
    // The download cycle and the marks at the frame-clock time (none before
    // the frame clock exists).
    void Step(std::optional<float> time);
    // Takes a finished download: parses it or counts the failure.
    void FinishDownload();
    // Takes the rows of a parsed feed for the places in m_Locations; records
    // of ids that no place has are dropped.
    void KeepRecords(const WeatherFeed& feed);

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
    std::optional<double> m_LastStart;  // seconds on m_pClock; none: the next start goes at once
    double m_LastSuccess = 0.0;
    float m_fUpdateInterval = 2100.0f;
    float m_fRetryTime = 150.0f;
    int m_nMaxRetryCount = 5;
    AnimationClock m_ImagesClock;
    float m_fImagesUpdateInterval = 5.0f;
    // Only for the weather ids of m_Locations, so it stays as small as the
    // scene's list of places whatever the feeds hold.
    std::map<int, WeatherRecord> m_Records;
    // The stamp of the feed that last carried each record's row: a place is
    // current only when the latest feed had a row for it.
    std::map<int, int> m_RecordStamps;
    float m_fCloudinessLow = 33.0f;
    float m_fCloudinessHigh = 66.0f;
    bool m_bUpdatedThisFrame = false;
    std::unique_ptr<CHttpReader> m_pReader;
    Ogre::ColourValue m_ShadeColor = Ogre::ColourValue::White;
    std::string m_strHost;
    // The host last refused (and logged as such).
    std::optional<std::string> m_RefusedHost;
    const platform::Clock* m_pClock = nullptr;
    platform::HttpFetchOptions m_DownloadOptions;
};
