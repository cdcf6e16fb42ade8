/*
 * Fetches a text feed of weather on a worker thread and shows it as icons with temperatures at the
 * scene's places. StartDownload launches the worker, which fills the shared download and sets its
 * status last; Step polls that status once per call, parses a finished feed, keeps the records of
 * known places and rebuilds the marks. Rebuilding replaces the icon and text batches of each group
 * and renews the handles stored in the locations, and UpdateMarks then places the visible ones.
 * The first download has to be asked for through StartDownload, since Step only repeats one that
 * has been started before. Apart from the worker, the code expects to run on one thread.
 */
#include "Project/atmosphere/Weather.h"
#include "Project/atmosphere/HttpReader.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/WeatherIcons.h"
#include "Project/atmosphere/WeatherImageBatch.h"
#include "Project/places/EarthText.h"

#include "Engine/Log.h"
#include "Engine/TextureFont.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <unordered_set>

namespace {

constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";
constexpr const char* kAgent = "Kestrune HTTP Reader";

// Fills the download from the reader; runs on the download's worker thread.
// Everything it writes is written before the status, which it sets last.
void RunDownload(WeatherDownload* download, CHttpReader* reader) {
    // The status is 0 for a failure, 1 for a finished download and 2 while one runs. It starts as
    // a failure, so every branch that gives up only has to leave its reason in m_strFailure.
    std::int32_t status = 0;
    if (!reader->SendRequest()) {
        reader->m_strFailure =
            reader->WasBodyTooLarge()
                ? FormatString("The answer is longer than %zu bytes.", CHttpReader::kMaxBody)
                : FormatString("No answer from %s (error %u).", reader->m_strHost.c_str(), reader->GetLastError());
    } else if (reader->GetStatus() != 200) {
        // An error page or any other answer is no feed, whatever its body.
        reader->m_strFailure = FormatString("The server answered with status %ld.", reader->GetStatus());
    } else {
        const int length = reader->GetContentLength();
        // Without a positive length nothing is read, and the download succeeds with the size 0
        // that StartDownload gave it, so Step parses an empty text.
        if (length <= 0) {
            status = 1;
        } else {
            if (reader->m_Buffer.size() < static_cast<std::size_t>(length) + 2)
                reader->m_Buffer.resize(static_cast<std::size_t>(length) + 2);
            // Allocated with malloc because StartDownload and the destructor release it with free.
            auto* data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
            if (!data) {
                reader->m_strFailure = FormatString("No memory for %d bytes.", length);
            } else if (!reader->Read(reader->m_Buffer.data(), length)) {
                reader->m_strFailure = FormatString("The answer ended before its %d bytes.", length);
                std::free(data);
            } else {
                std::memcpy(data, reader->m_Buffer.data(), static_cast<std::size_t>(length));
                // Replaces the block StartDownload put there. The old data is given up only once
                // the whole answer has been read.
                std::free(download->data);
                download->data = data;
                download->size = static_cast<std::uint32_t>(length);
                status = 1;
            }
        }
    }
    // The release store pairs with the acquire loads in Step and StartDownload: whoever sees a
    // status other than 2 also sees the data, size and failure text written before it.
    download->status.store(status, std::memory_order_release);
}

}  // namespace

std::string ReadWeatherHost() {
    std::wstring value;
    // A value that cannot be read and one that is empty both lead to the default host.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, L"WeatherHost", value, true) == S_OK && !value.empty())
        return WideToUtf8(value);
    return kDefaultWeatherHost;
}

CWeather::CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pFont(font), m_pSceneManager(sceneManager), m_strHost(ReadWeatherHost()) {
    if (tuning) LinkParameters();
    // The first Update rebuilds the marks.
    m_ImagesClock.Restart(m_fImagesUpdateInterval);
}

CWeather::~CWeather() {
    // The worker uses the reader and the download through plain pointers, so it is told to stop
    // and joined before either is freed. The reader itself goes later, with the members.
    if (m_pReader) m_pReader->Abort();
    if (m_Worker.joinable()) m_Worker.join();
    for (int g = 0; g < kMarkGroups; ++g) {
        delete m_ImageBatches[g];
        delete m_Texts[g];
    }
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
    // Gives each key its default before it is linked. The intervals are in seconds: 2100 is 35
    // minutes between updates and 150 is two and a half minutes before a retry.
    for (const auto& key : declared) GetParameter(key.name, key.defaultValue);

    // PlaceMark reads the displacements afresh at each call, so a change needs no rebuild. Picture
    // size, text colour and cloudiness thresholds do need one, as they are used while the marks
    // are being built.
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
    // The default of 0.3 is stored as 0.3 * 122 = 36.6. PlaceMark divides it by the font's line
    // height to get the factor for text sizes.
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

// Seconds from m_pClock when one is set, otherwise from the system clock. StartDownload and Step
// compare only differences of two readings, so the clock's zero point does not matter to them.
double CWeather::Now() const {
    const platform::Clock& clock = m_pClock ? *m_pClock : platform::SystemClock();
    return std::chrono::duration<double>(clock.Now()).count();
}

// Starts a download unless one is running or the last began too recently, and may therefore be
// called at any time from the thread that runs Step. The result is picked up by a later Step.
void CWeather::StartDownload() {
    // A "WeatherHost" that can name no server is refused before anything is
    // asked: said once, not as a silent server at every retry.
    if (!m_strHost.empty()) {
        const std::string refusal = platform::HostAndPortRefusal(m_strHost);
        if (!refusal.empty()) {
            // The refused host is remembered, so the message appears once for each new value
            // instead of at every call.
            if (!m_RefusedHost || *m_RefusedHost != m_strHost) {
                m_RefusedHost = m_strHost;
                // The setting is cut to 200 bytes and its control characters become question
                // marks, so that it cannot break up the log line.
                std::string shown = m_strHost.substr(0, 200);
                for (char& c : shown)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
                LogMessage(FormatString("The setting \"WeatherHost\" (\"%s\") is refused: %s. No weather is fetched.",
                                        shown.c_str(), refusal.c_str()));
            }
            // Stops Step from asking again by itself.
            m_bPeriodic = false;
            return;
        }
    }
    const double now = Now();
    if (!m_pDownload) {
        m_pDownload = new WeatherDownload;
    } else {
        if (m_pDownload->status.load(std::memory_order_acquire) == 2) return;  // one runs
        // Starts are kept at least the shorter of the two intervals apart, 150 seconds with the
        // defaults. After giving up, Step clears m_LastStart, so a new request is not held back by
        // this.
        if (m_LastStart && now - *m_LastStart < std::min(m_fUpdateInterval, m_fRetryTime)) return;
    }
    // The last worker has set its status: it is ending or has ended.
    if (m_Worker.joinable()) m_Worker.join();

    std::free(m_pDownload->data);
    // An answer without content leaves this one-byte block in place together with size 0.
    m_pDownload->data = static_cast<std::uint8_t*>(std::malloc(1));
    m_pDownload->size = 0;
    // Relaxed is enough here: no worker is running, and creating the thread below makes the
    // earlier writes visible to it.
    m_pDownload->status.store(2, std::memory_order_relaxed);
    m_bPending = true;
    m_bPeriodic = true;
    m_LastStart = now;

    m_pReader = std::make_unique<CHttpReader>(m_strHost, kAgent);
    m_pReader->m_strExtraHeaders = "Accept-Language:en-US";
    m_pReader->m_Options = m_DownloadOptions;
    // The caller's options can lower the limit on the answer's size but not raise it above
    // kMaxBody.
    m_pReader->m_Options.maxBody = std::min(m_DownloadOptions.maxBody, CHttpReader::kMaxBody);
    try {
        m_Worker = std::thread(RunDownload, m_pDownload, m_pReader.get());
    } catch (const std::system_error& e) {
        m_pReader->m_strFailure = FormatString("The download could not start: %s", e.what());
        // No worker exists to set the status, so it is set here. The next Step then logs the
        // reason and counts a failure like any other.
        m_pDownload->status.store(0, std::memory_order_release);
    }
}

// The frame's step logs under the name of the update it belongs to.
constexpr const char* kUpdateName = "void CWeather::Update(bool)";

void CWeather::Update(bool /*unused*/) {
    const FrameClock* clock = GetFrameClock();
    // Without a frame clock, Step receives no time and reads its picture clock as it stands.
    Step(clock ? std::optional<float>(clock->GetTime()) : std::nullopt);
}

void CWeather::UpdateFrame(const SceneFrame& frame) {
    // While the weather is hidden this route does not reach Step: finished downloads are not
    // taken, none is repeated and the marks are not renewed.
    if (!frame.weatherShown) return;
    if (frame.sun) m_SunDirection = frame.sun->GetDirection();
    Step(frame.time);
}

void CWeather::Step(std::optional<float> time) {
    m_bUpdatedThisFrame = false;

    // The marks' pictures are made again every few seconds.
    const float imagesTime = time ? m_ImagesClock.AdvanceTo(*time) : m_ImagesClock.GetTotal();
    // The sun's direction decides between day and night pictures only during a rebuild, so this
    // regular renewal is what lets icons change as the sun moves. With the default it comes about
    // every 5 seconds.
    if (imagesTime >= m_fImagesUpdateInterval) {
        RebuildMarks();
        if (time)
            m_ImagesClock.RestartAt(*time);
        else
            m_ImagesClock.Restart();
    }

    if (m_pDownload && m_bPending) {
        const std::int32_t status = m_pDownload->status.load(std::memory_order_acquire);
        if (status != 2) {
            m_bLastOk = status == 1;
            // Stays set once a download has succeeded; later failures do not clear it.
            m_bHasData = m_bHasData || m_bLastOk;
            m_bPending = false;
            if (status == 1) {
                const WeatherFeed feed = ParseWeatherFeed(
                    std::string_view(reinterpret_cast<const char*>(m_pDownload->data), m_pDownload->size));
                if (!feed.accepted) {
                    // Tried again after the retry time, but not counted as a failure.
                    LogMessage(FormatString("%s: The weather feed does not start with a time stamp: \"%s\"",
                                            kUpdateName, feed.firstLine.c_str()));
                    m_bLastOk = false;
                    return;
                }
                ++m_nStamp;
                // Only failures in a row count towards the limit.
                m_nFailures = 0;
                KeepRecords(feed);
                for (const std::string& row : feed.skippedRows)
                    LogMessage(FormatString("%s: %s", kUpdateName, row.c_str()));
                if (feed.skippedCount > static_cast<int>(feed.skippedRows.size()))
                    LogMessage(FormatString("%s: %d more rows skipped.", kUpdateName,
                                            feed.skippedCount - static_cast<int>(feed.skippedRows.size())));
                m_LastSuccess = Now();
                // The records must be stored first, since the rebuild reads them. The callback
                // below then finds the new marks in place.
                RebuildMarks();
                if (m_OnUpdated) m_OnUpdated();
                m_bUpdatedThisFrame = true;
            } else {
                if (m_pReader && !m_pReader->m_strFailure.empty())
                    LogMessage(FormatString("%s: %s", kUpdateName, m_pReader->m_strFailure.c_str()));
                LogMessage("Weather update failed.");
                ++m_nFailures;
            }
            // With the default of 5, the fifth failure in a row ends the automatic retries.
            // StartDownload switches them on again.
            if (m_nFailures >= m_nMaxRetryCount) {
                LogMessage("Giving up.");
                m_bPeriodic = false;
                m_LastStart.reset();
            }
        }
    } else if (m_pDownload && m_bPeriodic) {
        // Counted from the start of the last download, not its end. After a success the next one
        // waits for the update interval, after a failure only for the retry time.
        const double elapsed = m_LastStart ? Now() - *m_LastStart : 0.0;
        if ((m_bLastOk && elapsed > m_fUpdateInterval) || (!m_bLastOk && elapsed > m_fRetryTime)) StartDownload();
    }

    UpdateMarks();
}

void CWeather::KeepRecords(const WeatherFeed& feed) {
    // Only the places the scene has are kept: the feed may name any number of
    // ids, and what it says of the others would pile up from feed to feed.
    std::unordered_set<int> shown;
    shown.reserve(m_Locations.size());
    for (const WeatherLocation* location : m_Locations)
        if (location) shown.insert(location->m_nWeatherId);
    // Records of places no longer in the scene go, but a known place that this feed leaves out
    // keeps its older record and stamp.
    std::erase_if(m_Records, [&shown](const auto& entry) { return !shown.contains(entry.first); });
    std::erase_if(m_RecordStamps, [&shown](const auto& entry) { return !shown.contains(entry.first); });
    for (const auto& [id, record] : feed.rows) {
        if (!shown.contains(id)) continue;
        m_Records[id] = record;
        m_RecordStamps[id] = m_nStamp;
    }
}

// Later tests override earlier ones, so the order matters. With thresholds 33 and 66, cloudiness
// 20 gives icon 1, 50 gives 7 and 80 gives 3. flag4 turns these into 4 up to a cloudiness of 75
// and 2 above it, flag3 counts only without flag4, and flag5 wins over everything.
int CWeather::ChooseIcon(const WeatherRecord& record) const {
    int icon = 1;
    if (record.cloudiness >= m_fCloudinessLow) icon = 7;
    if (record.cloudiness >= m_fCloudinessHigh) icon = 3;
    if (record.flag4)
        icon = record.cloudiness <= 75.0f ? 4 : 2;
    else if (record.flag3)
        icon = 5;
    if (record.flag5) icon = 6;
    return icon;
}

std::wstring CWeather::FormatTemperature(int celsius) const {
    // The conversion cuts the part added to 32 towards zero: 20 gives 32 + 36 = 68, 21 gives 32 +
    // 37 = 69 instead of 69.8, and -5 gives 32 - 9 = 23.
    const int shown = m_bUseCelsius ? celsius : 32 - static_cast<int>(celsius * -1.8);
    return std::to_wstring(shown) + L'\u00B0';
}

void CWeather::RebuildMarks() {
    for (int g = 0; g < kMarkGroups; ++g) RebuildMarkGroup(g);
}

void CWeather::RebuildMarkGroup(int g) {
    if (g < 0 || g >= kMarkGroups) return;
    // The batches are owned here through plain pointers, and deleting a null one is harmless on
    // the first build. Handles into the old batches end with them, which is why every location of
    // the group receives new ones below.
    delete m_ImageBatches[g];
    m_ImageBatches[g] = new WeatherImageBatch(m_pSceneManager, m_PicSize);
    delete m_Texts[g];
    m_Texts[g] = new CEarthText(m_pSceneManager, m_pFont, m_pFont ? m_pFont->GetOutlineTextureName() : std::string(),
                                "EarthText");
    WeatherImageBatch& icons = *m_ImageBatches[g];
    CEarthText& texts = *m_Texts[g];

    for (WeatherLocation* location : m_Locations) {
        if (!location || location->m_nGroup != g) continue;
        const auto record = m_Records.find(location->m_nWeatherId);
        // A place without a record is still drawn, with the temperature, icon and day state its
        // location already holds.
        if (record != m_Records.end()) {
            // The cast drops the fraction towards zero: 12.9 becomes 12 and -0.5 becomes 0.
            location->m_nTemperature = static_cast<int>(record->second.temperature);
            // It is day where the sun stands above the place's horizon, that is, where the angle
            // between the two directions is below 90 degrees.
            location->m_bDay = m_SunDirection.dotProduct(location->m_Direction) > 0.0f;
            location->m_nIcon = ChooseIcon(record->second);
            location->m_nStamp = m_RecordStamps[location->m_nWeatherId];
        }
        location->m_ImageHandle = icons.AddIcon(location->m_nIcon, location->m_bDay);
        location->m_TextHandle = texts.AddText(FormatTemperature(location->m_nTemperature), m_TextColour, 0, false);
    }

    icons.Flush();
    texts.Flush();
    texts.SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 1.0f));
    icons.SetRenderQueueGroup(kMarkQueues[g]);
    texts.SetRenderQueueGroup(kMarkQueues[g]);
    // Fresh batches know nothing of an earlier SetShadeColor, so the stored colour is handed on
    // here.
    icons.SetShadeColor(m_ShadeColor);
    texts.SetShadeColor(m_ShadeColor);
}

// Works out where icon and temperature go without changing anything, so that UpdateMarks and
// GetMarkRect agree. It takes a location without valid texts too; the text then has no size.
CWeather::MarkPlacement CWeather::PlaceMark(const WeatherLocation& location) const {
    const CEarthText* texts =
        location.m_nGroup >= 0 && location.m_nGroup < kMarkGroups ? m_Texts[location.m_nGroup] : nullptr;
    MarkPlacement placed;
    const float d = location.m_fScale;
    const float h = location.m_bMirrored ? -1.0f : 1.0f;
    const float wf = WeatherIcon(location.m_nIcon).Of(location.m_bDay).WidthFactor();
    placed.scale = d;
    placed.iconWidth = d * m_PicSize.x * wf;
    placed.iconHeight = d * m_PicSize.y;
    placed.ix = location.m_fScreenX + h * d * m_Displacement.x;
    placed.iy = location.m_fScreenY + d * m_Displacement.y;
    // The gap between icon and text does not depend on the icon's width. At scale 1 with the
    // defaults, a place at (100, 200) has its icon at (118, 214); with width factor 1 the icon
    // ends at 150 and the text starts at 118 + 32 + 37 - 32 = 155, with factor 2 they are at 182
    // and 187.
    placed.tx = placed.ix + d * (m_PicSize.x * wf + m_TextDisplacement.x - m_PicSize.x);
    placed.ty = placed.iy + d * m_TextDisplacement.y;
    if (location.m_bMirrored) {
        const float w = texts ? texts->GetTextSize(location.m_TextHandle).x : 0.0f;
        const float lineHeight = texts ? texts->GetLineHeight() : 1.0f;  // the font's
        const float e = d * w * 122.0f / lineHeight + d * m_PicSize.x * wf + d * (m_TextDisplacement.x - m_PicSize.x);
        // Both parts move left by the same amount, so a mirrored mark still has its icon to the
        // left of its text with the same gap.
        placed.tx -= e;
        placed.ix -= e;
    }
    // The temperature's box as its text batch will measure it: left-aligned
    // at the text point, the top of its last line there.
    if (texts && texts->GetLineHeight() > 0.0f) {
        const Ogre::Vector2 size = texts->GetTextSize(location.m_TextHandle);
        const float k = d * m_fTextScale / texts->GetLineHeight();
        placed.textWidth = size.x * k;
        placed.textHeight = size.y * k;
        // For a single line the size equals the line height and the top is ty. Each further line
        // moves the top up by one line, as y grows downwards.
        placed.textTop = placed.ty - (size.y - texts->GetLineHeight()) * k;
    } else {
        placed.textTop = placed.ty;
    }
    return placed;
}

// Returns left, top, width and height of the box around icon and text. An icon from (118, 214) to
// (150, 246) with a 30 by 20 text at (155, 223) gives (118, 214, 67, 32).
Ogre::Vector4 CWeather::GetMarkRect(const WeatherLocation& location) const {
    const MarkPlacement placed = PlaceMark(location);
    float left = placed.ix, top = placed.iy;
    float right = placed.ix + placed.iconWidth, bottom = placed.iy + placed.iconHeight;
    // A temperature without a text to draw takes no room.
    if (placed.textWidth > 0.0f && placed.textHeight > 0.0f) {
        left = std::min(left, placed.tx);
        top = std::min(top, placed.textTop);
        right = std::max(right, placed.tx + placed.textWidth);
        bottom = std::max(bottom, placed.textTop + placed.textHeight);
    }
    return {left, top, right - left, bottom - top};
}

// Runs after any rebuild in Step, so the handles used here belong to the current batches.
void CWeather::UpdateMarks() {
    for (WeatherLocation* location : m_VisibleMarks) {
        if (!location || location->m_nGroup < 0 || location->m_nGroup >= kMarkGroups) continue;
        WeatherImageBatch* icons = m_ImageBatches[location->m_nGroup];
        CEarthText* texts = m_Texts[location->m_nGroup];
        const MarkPlacement placed = PlaceMark(*location);
        // The temperatures take the captions' shading only: a light factor of
        // 1 keeps their colour (0 would draw them black).
        const float position[2] = {placed.tx, placed.ty};
        if (texts)
            texts->SetTextPlacement(placed.scale * m_fTextScale, location->m_TextHandle, position, location->m_fAlpha,
                                    1.0f);
        if (icons) icons->SetIconPlacement(location->m_ImageHandle, placed.ix, placed.iy, placed.scale, location->m_fAlpha);
    }
    // The list serves one pass only; marks to be placed again must be entered before the next one.
    m_VisibleMarks.clear();
    for (int g = 0; g < kMarkGroups; ++g) {
        if (m_ImageBatches[g]) m_ImageBatches[g]->Update();
        if (m_Texts[g]) m_Texts[g]->Update();
    }
}

void CWeather::SetShadeColor(const Ogre::ColourValue& colour) {
    // Kept as well as passed on, because the next rebuild replaces the batches that receive it
    // here.
    m_ShadeColor = colour;
    for (int g = 0; g < kMarkGroups; ++g) {
        if (m_Texts[g]) m_Texts[g]->SetShadeColor(colour);
        if (m_ImageBatches[g]) m_ImageBatches[g]->SetShadeColor(colour);
    }
}

Ogre::Vector4 CWeather::GetIconRect(const WeatherLocation& location) const {
    const WeatherImageBatch* icons = GetImageBatch(location.m_nGroup);
    // Asks the batch about the icon alone, whereas GetMarkRect computes its box from the location.
    // Without a batch the result is all zeros.
    return icons ? icons->GetIconRect(location.m_ImageHandle) : Ogre::Vector4::ZERO;
}
