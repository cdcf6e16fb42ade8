// Live settings on the engine's application object started for real on a
// private virtual X server: every id of the settings dialog's message against
// the running scene, the application's kept factors and its render windows;
// refused values; and the message posted by another process.
#include <OgreRenderWindow.h>

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "Engine/DeviceInfo.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Engine/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "desktop/SaverSettings.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Weather.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/EarthMap.h"
#include "Project/earth/Fader.h"
#include "Engine/LineRenderable.h"
#include "Project/grid/EarthGrid.h"
#include "Project/places/StaticText3D.h"
#include "Project/sky/StarrySky.h"
#include "desktop/RegistryUtils.h"
#include "platform/SystemTime.h"
#include "platform/Window.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;


namespace {

// The call registers the environment during static initialisation, before the tests run, so that
// the X server is up when the first one starts. GoogleTest owns the object from then on, so
// nothing here deletes it; the pointer exists only to give the call a place at namespace scope.
[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

using TestApp = app_tests::WallpaperTestApp;

// What the live settings change, for comparing before and after.
struct SceneState {
    // Of() fills these fields by position, so a new field must go in at the same place in both
    // lists. It must also be added to operator==, or a change to it goes unnoticed.
    bool placeNames, planes, vehicles, weather, water, gridVisible, flaresOn, sunLowQuality, skyLowQuality;
    bool celsius;
    float brightness, fontScaling, rotationSpeed;
    // The scene's material mode and the application's remembered one are kept apart because they
    // may differ: with day/night off the scene is in mode 1 while 2 or 3 is remembered. The same
    // holds for the volume, which is 0 with the music off while the last volume stays remembered.
    int materialMode, rememberedMode, mapType, musicVolume, rememberedVolume;
    unsigned fsaa;

    // Reads everything at the moment of the call and returns plain values, so a state outlives the
    // application it came from. A part the scene lacks reads as false, or as -1 for the map type;
    // two states without that part therefore compare equal, and a test that depends on a part
    // asserts its presence first.
    static SceneState Of(TestApp& app) {
        CEarth& earth = app.Earth();
        return {Inside(earth).PlaceNames(),
                Inside(earth).PlanesOn(),
                Inside(earth).ShipsVisible(),
                Inside(earth).WeatherVisible(),
                Inside(earth).AnimatedWater(),
                Inside(earth).EarthGrid() && Inside(earth).EarthGrid()->IsVisible(),
                Inside(earth).Sun() && Inside(earth).Sun()->m_bLensFlaresOn,
                Inside(earth).Sun() && Inside(earth).Sun()->m_bLowQuality,
                Inside(earth).StarrySky() && StarrySkyTestAccess(*Inside(earth).StarrySky()).LowQuality(),
                Inside(earth).Weather() && Inside(earth).Weather()->m_bUseCelsius,
                app.LensFlaresBrightness(),
                app.FontScaling(),
                app.RotationSpeed(),
                Inside(earth).MaterialMode(),
                app.MaterialMode(),
                Inside(earth).EarthMap() ? static_cast<int>(Inside(earth).EarthMap()->m_MapType) : -1,
                app.GetSettingInt(L"MusicVolumePercentage"),
                app.RememberedMusicVolume(),
                earth.GetMainRenderWindow()->getFSAA()};
    }
    // The factors are worked out in floats: equal to a few units in the last place.
    bool operator==(const SceneState& other) const {
        // The tolerance is absolute up to 1 and relative above it: 1e-6 for a factor of 0.5,
        // 1.5e-6 for one of 1.5.
        const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b)); };
        // Everything that is not a float is compared exactly. The tuple holds references into the
        // state, which is enough because both states live through the comparison.
        const auto rest = [](const SceneState& s) {
            return std::tie(s.placeNames, s.planes, s.vehicles, s.weather, s.water, s.gridVisible, s.flaresOn,
                            s.sunLowQuality, s.skyLowQuality, s.celsius, s.materialMode, s.rememberedMode, s.mapType,
                            s.musicVolume, s.rememberedVolume, s.fsaa);
        };
        return near(brightness, other.brightness) && near(fontScaling, other.fontScaling) &&
               near(rotationSpeed, other.rotationSpeed) && rest(*this) == rest(other);
    }
};

class LiveSettings : public app_tests::RunningApp<TestApp> {
protected:
    // Draws one frame at 1000 ms after the start, so each test begins with a scene that has been
    // through a frame. The tests count their later frame times on from there.
    TestApp& Start(const std::map<std::wstring, unsigned>& settings) {
        RunningApp::Start(settings);
        FrameAt(1000);
        return *m_App;
    }

    // The music plays into nothing.
    ScopedEnv m_Driver{"SDL_AUDIODRIVER", "dummy"};
};

// The common starting point. The tests send values that differ from these, so that a change shows:
// the brightness of 50, for one, gives the application's factor 1.0, while 0 gives 0.5 and 100
// gives 1.5.
const std::map<std::wstring, unsigned> kStartSettings = {
    {L"GeoNames", 1},           {L"EarthGrid", 1},          {L"LensFlares", 1},   {L"AnimatedWater", 0},
    {L"LensFlaresBrightness", 50}, {L"FontScaling", 0},      {L"RotationSpeed", 0}, {L"UseCelsius", 1},
    {L"HighQualityGraphics", 1}, {L"DayNightEnabled", 1},    {L"MapType", 1},      {L"MusicVolumePercentage", 100},
    {L"DisableMusic", 0}};

TEST_F(LiveSettings, EachIdChangesItsPartOfTheSceneAndNothingElse) {
    // The weather switched on downloads from a port where nothing listens.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"WeatherHost", L"127.0.0.1:1"), S_OK);
    TestApp& app = Start(kStartSettings);
    ASSERT_NE(Inside(app.Earth()).EarthMap(), nullptr);
    ASSERT_NE(Inside(app.Earth()).Weather(), nullptr);
    ASSERT_NE(Inside(app).MusicPlayer(), nullptr);
    // The automatic view's camera is looked up now, because its two clocks are checked after the
    // table has run. The cast gives null if that slot holds another class of camera.
    CEarthCameraManager* cameras = Inside(app.Earth()).CameraManager().get();
    ASSERT_NE(cameras, nullptr);
    auto* autoview = dynamic_cast<CEarthAutoviewCamera*>(cameras->GetCamera(EarthCameraType::AutoView));
    ASSERT_NE(autoview, nullptr);

    using Change = std::function<void(SceneState&)>;
    // The rows run in order on one application, so each starts from what the rows before it left.
    // GeoNames with -3 shows that a value other than 0 means on, while UseCelsius with 2 means not
    // Celsius. Ids 21 and 0xFFFFFFFF belong to no setting and must change nothing.
    const struct {
        unsigned id;
        int value;
        Change expected;
    } cases[] = {
        {kLiveGeoNames, 0, [](SceneState& s) { s.placeNames = false; }},
        {kLiveGeoNames, -3, [](SceneState& s) { s.placeNames = true; }},
        {kLivePlanes, 1, [](SceneState& s) { s.planes = true; }},
        {kLiveObjectTypes, 1, [](SceneState& s) { s.vehicles = true; }},
        {kLiveLensFlares, 0, [](SceneState& s) { s.flaresOn = false; }},
        {kLiveWeather, 1, [](SceneState& s) { s.weather = true; }},
        {kLiveLensFlaresBrightness, 100, [](SceneState& s) { s.brightness = 1.5f; }},
        {kLiveFontScaling, 50, [](SceneState& s) { s.fontScaling = 0.5f; }},
        {kLiveUseCelsius, 2, [](SceneState& s) { s.celsius = false; }},
        {kLiveUseCelsius, 1, [](SceneState& s) { s.celsius = true; }},
        // The fastest setting turns the view at 1.2 (0 at 0.15).
        {kLiveRotationSpeed, 100, [](SceneState& s) { s.rotationSpeed = 1.2f; }},
        {kLiveAnimatedWater, 1, [](SceneState& s) { s.water = true; }},
        {kLiveMapType, 2, [](SceneState& s) { s.mapType = 2; }},
        {kLiveMapType, 0, [](SceneState& s) { s.mapType = 0; }},
        {kLiveMusicVolume, 60,
         [](SceneState& s) {
             // A volume sent live becomes both the current and the remembered one. The music
             // switch in the next two rows changes only the current one: off makes it 0, and on
             // brings back the remembered 60.
             s.rememberedVolume = 60;
             s.musicVolume = 60;
         }},
        {kLiveMusicOnOff, 0, [](SceneState& s) { s.musicVolume = 0; }},
        {kLiveMusicOnOff, 1, [](SceneState& s) { s.musicVolume = 60; }},
        {21, 1, [](SceneState&) {}},
        {0xFFFFFFFFu, 1, [](SceneState&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " = " << c.value);
        // The expectation is the state just before the message with the row's one change made to
        // it. Whatever the row does not name must therefore stay as it was, which is how side
        // effects are caught.
        SceneState expected = SceneState::Of(app);
        c.expected(expected);
        // The result is 0 for known and unknown ids alike, so it says nothing about whether the
        // value was applied.
        EXPECT_EQ(app.Send(c.id, c.value), 0);
        const SceneState now = SceneState::Of(app);
        EXPECT_TRUE(now == expected);
        // The comparison of whole states only says that something differs. These single checks
        // repeat a few of the fields so that a failure prints their values.
        EXPECT_EQ(now.placeNames, expected.placeNames);
        EXPECT_EQ(now.celsius, expected.celsius);
        EXPECT_FLOAT_EQ(now.rotationSpeed, expected.rotationSpeed);
        EXPECT_EQ(now.mapType, expected.mapType);
        EXPECT_EQ(now.musicVolume, expected.musicVolume);
        FrameAt(m_Milliseconds + 100);
    }
    // The automatic view turns at the new speed; the captions took the new
    // font scale.
    EXPECT_FLOAT_EQ(autoview->GetOrbitClock().GetSpeed(), 1.2f);
    EXPECT_FLOAT_EQ(autoview->GetChangeClock().GetSpeed(), 1.2f);
    // The scale in force here comes from the setting 50 sent in the table. Only the direction is
    // checked: 100 must give larger captions than 50.
    const float halfScale = Inside(app.Earth()).FontScale();
    app.Send(kLiveFontScaling, 100);
    EXPECT_GT(Inside(app.Earth()).FontScale(), halfScale);
    // Id 6 marks the scene as changing for this frame.
    app.Send(kLiveObjectTypes, 0);
    // Checked before another frame is drawn, since the mark is meant for this frame alone. The
    // table had switched the vehicles on, so sending 0 is a real change.
    EXPECT_TRUE(Inside(app.Earth()).SceneChanging());
    EXPECT_FALSE(Inside(app.Earth()).ShipsVisible());
}

// No frame is drawn between the message and the check, so IsVisible() must follow the switch at
// once and not wait for the fade. What is still drawn while the lines fade is the subject of the
// next test.
TEST_F(LiveSettings, TheGridFadesOutWhenSwitchedOff) {
    TestApp& app = Start(kStartSettings);
    ASSERT_NE(Inside(app.Earth()).EarthGrid(), nullptr);
    ASSERT_TRUE(Inside(app.Earth()).EarthGrid()->IsVisible());
    app.Send(kLiveEarthGrid, 0);
    EXPECT_FALSE(Inside(app.Earth()).EarthGrid()->IsVisible());
    app.Send(kLiveEarthGrid, 1);
    EXPECT_TRUE(Inside(app.Earth()).EarthGrid()->IsVisible());
}

// What the grid shows: any of its lines (the main lines among them), any name
// of its own captions, its shared degree captions.
struct GridShows {
    bool lines, names, numbers;

    // One visible line group in any part is enough for lines, so false means that every group is
    // hidden. The degree captions are shared by the whole grid and are read once, outside the
    // loop.
    static GridShows Of(const CEarthGrid& grid) {
        GridShows shows{false, false, grid.GetSharedText()->visible};
        for (const CEarthGridPart* part : grid.GetParts()) {
            for (const auto& [name, group] : part->GetLineGroups())
                shows.lines |= group.renderable && group.renderable->getVisible();
            // A visible text object without captions shows nothing, so it does not count as names.
            shows.names |= part->GetOwnText() && part->GetOwnText()->visible && !part->GetCaptions().empty();
        }
        return shows;
    }
    bool operator==(const GridShows&) const = default;
};

// GoogleTest prints a failed comparison through this operator. It finds it by the argument's
// namespace, so the operator has to stay in the same namespace as GridShows.
std::ostream& operator<<(std::ostream& out, const GridShows& shows) {
    return out << "lines " << shows.lines << ", names " << shows.names << ", numbers " << shows.numbers;
}

TEST_F(LiveSettings, TheGridSwitchHidesEveryLineAndTheNamesSwitchOnlyTheGridsNames) {
    std::map<std::wstring, unsigned> settings = kStartSettings;
    settings[L"EarthGrid"] = 0;
    settings[L"GeoNames"] = 1;
    TestApp& app = Start(settings);
    ASSERT_NE(Inside(app.Earth()).EarthGrid(), nullptr);
    const CEarthGrid& grid = *Inside(app.Earth()).EarthGrid();
    ASSERT_TRUE(Inside(app.Earth()).PlaceNames());
    // The test content's grid has lines and names of its own.
    ASSERT_FALSE(grid.GetParts().empty());
    // Three frames 500 ms apart move the scene's time on by 1.5 seconds. Without them a line that
    // is still fading out would count as visible.
    const auto settle = [&] {
        // Past every fade of the grid.
        for (int i = 0; i < 3; ++i) FrameAt(m_Milliseconds + 500);
    };
    EXPECT_EQ(GridShows::Of(grid), (GridShows{false, false, false})) << "grid off, names on at the start";

    // The steps build on each other. Lines and degree captions follow the grid switch alone, while
    // names need both switches on. The last two steps show that names switched on with the grid
    // off are kept: they appear once the grid returns.
    const struct {
        unsigned id;
        int value;
        GridShows shows;
    } steps[] = {
        {kLiveGeoNames, 0, {false, false, false}},
        {kLiveGeoNames, 1, {false, false, false}},  // names on bring no line back
        {kLiveEarthGrid, 1, {true, true, true}},
        {kLiveGeoNames, 0, {true, false, true}},
        {kLiveEarthGrid, 0, {false, false, false}},
        {kLiveGeoNames, 1, {false, false, false}},
        {kLiveEarthGrid, 1, {true, true, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "id " << step.id << " = " << step.value);
        app.Send(step.id, step.value);
        settle();
        EXPECT_EQ(GridShows::Of(grid), step.shows);
    }

    // Grid on, names off from the start.
    m_App.reset();
    // The application goes first and the objects database singleton after it, so that the second
    // start builds on neither. The references app and grid refer to destroyed objects from here
    // on, which is why the rest goes through second.
    delete CObjectsDB::getSingletonPtr();
    settings[L"EarthGrid"] = 1;
    settings[L"GeoNames"] = 0;
    TestApp& second = Start(settings);
    ASSERT_NE(Inside(second.Earth()).EarthGrid(), nullptr);
    EXPECT_FALSE(Inside(second.Earth()).PlaceNames());
    // Checked once before the fades and once after them: the names must not appear at the start
    // and then fade away, nor come up later.
    EXPECT_EQ(GridShows::Of(*Inside(second.Earth()).EarthGrid()), (GridShows{true, false, true}))
        << "grid on, names off at the start";
    settle();
    EXPECT_EQ(GridShows::Of(*Inside(second.Earth()).EarthGrid()), (GridShows{true, false, true}));
}

TEST_F(LiveSettings, GraphicsQualityAndDayNightShareTheRememberedMaterialMode) {
    // A device of shader model 4 (llvmpipe's own level may be lower).
    DeviceInfo::Record device;
    device.featureLevel = DeviceInfo::kFeatureLevel11_0;
    // The override is in place before Start(), so the application sees this device when it works
    // out its shader model. It ends with the test's scope.
    DeviceInfo::ScopedOverride override(device);
    TestApp& app = Start(kStartSettings);
    ASSERT_TRUE(app.ShaderModel4());
    ASSERT_EQ(Inside(app.Earth()).MaterialMode(), 3);
    // Mode 3 is high quality, 2 low quality and 1 the plain mode. With day/night off the scene
    // stays at 1 and a quality change reaches only the remembered mode: low quality leaves 1 and
    // 2, high quality then 1 and 3, and day/night on brings the scene to 3.
    const struct {
        const char* what;
        std::function<void()> before;
        unsigned id;
        int value;
        int sceneMode, remembered;
        bool lowQuality;
    } steps[] = {
        {"high quality with shader model 4", [] {}, kLiveHighQualityGraphics, 1, 3, 3, false},
        {"low quality", [] {}, kLiveHighQualityGraphics, 0, 2, 2, true},
        {"day/night off", [] {}, kLiveDayNight, 0, 1, 2, true},
        {"high quality while day/night is off is only remembered", [] {}, kLiveHighQualityGraphics, 1, 1, 3, false},
        {"day/night on applies it", [] {}, kLiveDayNight, 1, 3, 3, false},
        {"without shader model 4 the plain mode", [&app] { app.SetShaderModel4(false); }, kLiveHighQualityGraphics,
         1, 1, 1, false},
        {"and day/night stays plain", [] {}, kLiveDayNight, 1, 1, 1, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Runs ahead of the message because it sets the condition the message meets. The loss of
        // shader model 4 in the last row but one also holds for the last row.
        step.before();
        app.Send(step.id, step.value);
        EXPECT_EQ(Inside(app.Earth()).MaterialMode(), step.sceneMode);
        EXPECT_EQ(app.MaterialMode(), step.remembered);
        // The low quality of sun and sky is checked only after a quality message, so the
        // lowQuality column has no effect in the day/night rows. The sun must exist, whereas the
        // sky is checked only if the scene has one.
        if (step.id == kLiveHighQualityGraphics) {
            ASSERT_NE(Inside(app.Earth()).Sun(), nullptr);
            EXPECT_EQ(Inside(app.Earth()).Sun()->m_bLowQuality, step.lowQuality);
            if (Inside(app.Earth()).StarrySky()) {
                EXPECT_EQ(StarrySkyTestAccess(*Inside(app.Earth()).StarrySky()).LowQuality(), step.lowQuality);
            }
        }
        FrameAt(m_Milliseconds + 100);
    }
}

TEST_F(LiveSettings, AStoredValueAndTheSameValueSentLiveLeaveTheSameScene) {
    // A device of shader model 4, so that the graphics quality picks between
    // two material modes.
    DeviceInfo::Record device;
    device.featureLevel = DeviceInfo::kFeatureLevel11_0;
    DeviceInfo::ScopedOverride override(device);
    // One table serves both ways: first its values are stored and the application starts with
    // them, then a second application starts with the common settings and gets the same values as
    // messages. Each value differs from the one in kStartSettings.
    const struct {
        unsigned id;
        const wchar_t* name;
        unsigned value;
    } changes[] = {
        {kLiveGeoNames, L"GeoNames", 0},
        {kLiveLensFlares, L"LensFlares", 0},
        {kLiveAnimatedWater, L"AnimatedWater", 1},
        {kLiveLensFlaresBrightness, L"LensFlaresBrightness", 80},
        {kLiveFontScaling, L"FontScaling", 70},
        {kLiveRotationSpeed, L"RotationSpeed", 40},
        {kLiveUseCelsius, L"UseCelsius", 0},
        {kLiveHighQualityGraphics, L"HighQualityGraphics", 0},
    };
    std::map<std::wstring, unsigned> stored = kStartSettings;
    for (const auto& change : changes) stored[change.name] = change.value;
    const SceneState started = SceneState::Of(Start(stored));

    m_App.reset();
    // The second application needs an objects database of its own, so the first one's is deleted
    // once the application using it is gone. The state in started is a copy and remains valid.
    delete CObjectsDB::getSingletonPtr();
    TestApp& app = Start(kStartSettings);
    // Guards the final comparison: if the stored values had no effect, the two scenes would be
    // equal before a single message was sent and the test would prove nothing.
    ASSERT_FALSE(SceneState::Of(app) == started) << "the changes show in the scene";
    for (const auto& change : changes) app.Send(change.id, static_cast<long>(change.value));
    FrameAt(m_Milliseconds + 100);
    EXPECT_TRUE(SceneState::Of(app) == started);
}

TEST_F(LiveSettings, RefusedValuesAndTheThemeIdChangeNothing) {
    TestApp& app = Start(kStartSettings);
    // The capture begins after the start, so only lines written from here on are counted.
    testing_support::ScopedLogCapture log;
    const SceneState before = SceneState::Of(app);
    // Most of the values lie just outside a limit, such as -1 and 101 for a percentage. 1L << 40
    // does not fit 32 bits, and its low 32 bits are all 0: cut short instead of refused, it would
    // read as 0 and switch the place names off.
    const struct {
        unsigned id;
        long value;
    } refused[] = {{kLiveLensFlaresBrightness, 101}, {kLiveLensFlaresBrightness, -1}, {kLiveFontScaling, 1000},
                   {kLiveRotationSpeed, -5},         {kLiveMusicVolume, 101},        {kLiveAntialiasing, 17},
                   {kLiveAntialiasing, -1},          {kLiveMapType, 5},              {kLiveMapType, -1},
                   {kLiveThemeByIndex, -1},          {kLiveThemeByIndex, 6},         {kLiveGeoNames, 1L << 40}};
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " = " << c.value);
        // A refused value also returns 0, so the sender cannot tell it from an accepted one; only
        // the log shows the refusal.
        EXPECT_EQ(app.Send(c.id, c.value), 0);
        EXPECT_TRUE(SceneState::Of(app) == before);
    }
    EXPECT_EQ(log.CountExact("Live setting 9: value 101 is out of range: ignored"), 1);
    EXPECT_EQ(log.CountExact("Live setting 20: value -1 is out of range: ignored"), 1);
    EXPECT_EQ(log.CountExact("Live setting 0: value -1 is out of range: ignored"), 1);
    EXPECT_EQ(log.CountExact("Live setting 0: value 6 is out of range: ignored"), 1);
    EXPECT_EQ(log.CountExact("Live setting ignored: its id or value does not fit 32 bits"), 1);
}

// Another program sending refused values without end: the log takes a few
// of them a second, then one line with the sum of the rest, and the scene
// stays as it was.
TEST_F(LiveSettings, AFloodOfRefusedValuesIsSummedUpInTheLog) {
    TestApp& app = Start(kStartSettings);
    testing_support::ScopedLogCapture log;
    const SceneState before = SceneState::Of(app);
    constexpr int kCount = 20000;
    const auto start = std::chrono::steady_clock::now();
    // The ids alternate and the values run from 1000 to 20999, so each message is out of range and
    // each has a log line of its own. The first one, with i = 0, goes to the map type with 1000,
    // which is the line looked for below.
    for (int i = 0; i < kCount; ++i) app.Send(i % 2 ? kLiveLensFlaresBrightness : kLiveMapType, 1000 + i);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(SceneState::Of(app) == before);
    EXPECT_EQ(log.CountExact("Live setting 20: value 1000 is out of range: ignored"), 1) << "the first line whole";
    const int whole = log.Count("is out of range: ignored");
    EXPECT_GE(whole, 1);
    // The duration is cut to whole seconds, so one is added for the second that has begun. A flood
    // that takes 0.4 seconds may leave 16 whole lines, one that takes 2.5 seconds 48.
    EXPECT_LE(whole, 16 * (seconds.count() + 1)) << "a few whole lines a second";
    // Once the second is over, a frame sums up the rest.
    long long summed = 0;
    // The frame times go on from the frame at 1000 ms in steps of 20. The sum is written during a
    // frame, so the wait has to keep drawing frames and not only look at the log.
    std::uint32_t at = 1000;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            FrameAt(at += 20);
            // Each try reads the whole log again, so the sum has to start from 0 or earlier lines
            // would be added twice.
            summed = 0;
            // The prefix is 15 characters long, so substr(15) begins at the number and stoll stops
            // at the space after it. With 16 whole lines, for example, the sums must come to
            // 19984. Several such lines may add up to that.
            for (const std::string& line : log.Lines())
                if (line.rfind("Live settings: ", 0) == 0 && line.ends_with(" more refused"))
                    summed += std::stoll(line.substr(15));
            return whole + summed == kCount;
        },
        std::chrono::seconds(30)));
    // Repeats the condition of the wait so that a failure prints the count that was reached.
    EXPECT_EQ(whole + summed, kCount) << "every refusal is counted";
}

TEST_F(LiveSettings, TheThemeIndexRequestsThatThemeThroughTheFade) {
    TestApp& app = Start(kStartSettings);
    ASSERT_NE(Inside(app.Earth()).ThemeFader(), nullptr);
    testing_support::ScopedLogCapture log;
    app.Send(kLiveThemeByIndex, 1);
    EXPECT_EQ(Inside(app.Earth()).PendingTheme(), "Calvane");
    EXPECT_TRUE(Inside(app.Earth()).ThemeFader()->IsRunning());
    // Sent while the fade for the first theme is running: the later request replaces the pending
    // one and does not queue behind it.
    app.Send(kLiveThemeByIndex, 2);
    EXPECT_EQ(Inside(app.Earth()).PendingTheme(), "Lumbrae");
    // A theme the scene has no loader for is refused, and the request stands.
    Inside(app.Earth()).RemoveTheme("Tovrin");
    // Index 3 is within the range of themes, yet it is refused with the same message as an index
    // outside it, because its loader has been removed. The earlier request must survive the
    // refusal.
    app.Send(kLiveThemeByIndex, 3);
    EXPECT_EQ(Inside(app.Earth()).PendingTheme(), "Lumbrae");
    EXPECT_EQ(log.CountExact("Live setting 0: value 3 is out of range: ignored"), 1);
}

TEST_F(LiveSettings, TheFlareBrightnessReachesTheFlares) {
    TestApp& app = Start(kStartSettings);
    ASSERT_NE(Inside(app.Earth()).Sun(), nullptr);
    ASSERT_NE(Inside(app.Earth()).Sun()->m_pLensFlares, nullptr);
    // The scene's scale reference is the monitor's height over 1600.
    EXPECT_FLOAT_EQ(Inside(app.Earth()).SunScale(), static_cast<float>(app.MonitorHeight()) / 1600.0f);
    EXPECT_FLOAT_EQ(Inside(app.Earth()).Sun()->m_fSunScale, Inside(app.Earth()).SunScale());
    // From the stored setting 50 at the start, then live.
    EXPECT_NEAR(Inside(app.Earth()).Sun()->m_pLensFlares->m_fBrightnessFactor, 1.3f, 1e-5f);
    // The factor of the flares themselves is 1 plus 0.006 for each point of the setting: 50 gives
    // 1.3 and 100 gives 1.6. It is not the application's own factor, which is 1.0 at 50.
    for (const auto& [value, factor] : {std::pair{0, 1.0f}, std::pair{50, 1.3f}, std::pair{100, 1.6f}}) {
        app.Send(kLiveLensFlaresBrightness, value);
        EXPECT_NEAR(Inside(app.Earth()).Sun()->m_pLensFlares->m_fBrightnessFactor, factor, 1e-5f) << value;
    }
}

TEST_F(LiveSettings, BeforeTheSceneIsReadyTheMessageIsNeitherAppliedNorKept) {
    TestApp& app = Start(kStartSettings);
    app.SetSceneReady(false);
    app.Send(kLiveLensFlaresBrightness, 0);
    app.Send(kLiveGeoNames, 0);
    app.SetSceneReady(true);
    // The frames give a message that had been kept the chance to take effect before the checks.
    // The factor of 1.0 belongs to the stored 50; an applied 0 would have made it 0.5.
    FrameAt(1100);
    FrameAt(1200);
    EXPECT_FLOAT_EQ(app.LensFlaresBrightness(), 1.0f);
    EXPECT_TRUE(Inside(app.Earth()).PlaceNames());
    // The same message as before, now with the scene ready, shows that it was the missing
    // readiness that kept it out.
    app.Send(kLiveLensFlaresBrightness, 0);
    EXPECT_FLOAT_EQ(app.LensFlaresBrightness(), 0.5f);
}

TEST_F(LiveSettings, ATextureReloadIsNoAnimationTime) {
    TestApp& app = Start(kStartSettings);
    FrameAt(2000);
    const float before = GetFrameClock()->GetTime();
    // The reload takes 700 ms of the timer; the next frame 100 ms more.
    m_Milliseconds = 2700;
    app.Send(kLiveHighQualityTextures, 1);
    EXPECT_FLOAT_EQ(GetFrameClock()->GetFrameDelta(), 0.0f);
    FrameAt(2800);
    // Only the 100 ms after the reload may count as animation time. Had the reload counted too,
    // the difference would be 0.8 seconds.
    EXPECT_NEAR(GetFrameClock()->GetTime() - before, 0.1f, 1e-3f);
}

TEST_F(LiveSettings, AntialiasingIsHandedToTheGlWindowsWhichKeepTheirOwn) {
    TestApp& app = Start(kStartSettings);
    std::vector<unsigned> before;
    // Every window's sample count is noted in the order of the records, because the loop below
    // finds the windows again by their index.
    for (const RenderWindowRecord& record : app.Earth().m_WindowRecords) {
        ASSERT_NE(record.pRenderWindow, nullptr);
        before.push_back(record.pRenderWindow->getFSAA());
    }
    ASSERT_FALSE(before.empty());
    for (int value : {4, 0, 16}) {
        app.Send(kLiveAntialiasing, value);
        FrameAt(m_Milliseconds + 100);
        // OpenGL fixes the sample count when the window is made: the window
        // keeps it, and keeps rendering.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(app.Earth().m_WindowRecords[i].pRenderWindow->getFSAA(), before[i]) << value;
    }
}

// The settings dialog posts from its own process: the message arrives as a
// ClientMessage through the X server and is checked on the way in.
TEST_F(LiveSettings, AMessagePostedByAnotherProcessReachesTheScene) {
    TestApp& app = Start(kStartSettings);
    // Success of the tool only means that the message was posted. It is applied when this process
    // takes it from its queue, which pumpUntil() does.
    const auto post = [&](unsigned id, long value) {
        const std::string tool = POST_MESSAGE_TOOL;
        const std::vector<std::string> arguments = {tool, std::to_string(app.GetWindow()),
                                                    "ChangeWallpaperSettingsOrbisle", std::to_string(id),
                                                    std::to_string(value)};
        EXPECT_EQ(testing_support::RunProgram(arguments), 0);
    };
    // Empties the queue and then tests the condition, again and again for up to 30 seconds. It
    // draws no frame, so dispatching the message must be enough to apply it.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return testing_support::WaitUntil(
            [&] {
                platform::MSG message;
                while (platform::PeekMessage(&message, platform::PM_REMOVE)) platform::DispatchMessage(message);
                return done();
            },
            std::chrono::seconds(30));
    };
    post(kLiveLensFlaresBrightness, 100);
    EXPECT_TRUE(pumpUntil([&] { return app.LensFlaresBrightness() == 1.5f; }));
    // A refused value from outside, then a good one: only the good one applies.
    post(kLiveLensFlaresBrightness, 500);
    // Posted after the refused value, so once the place names are off, the refused value has had
    // its turn as well. Only then does an unchanged brightness mean anything.
    post(kLiveGeoNames, 0);
    EXPECT_TRUE(pumpUntil([&] { return !Inside(app.Earth()).PlaceNames(); }));
    EXPECT_FLOAT_EQ(app.LensFlaresBrightness(), 1.5f);
}

// The screen-saver module's "/live" from the command line reaches the scene
// with the settings the dialog never sends.
TEST_F(LiveSettings, TheModulesLiveCommandReachesTheScene) {
    TestApp& app = Start(kStartSettings);
    // Planes and vehicles have to be off at the start, or finding them on at the end would prove
    // nothing.
    ASSERT_FALSE(Inside(app.Earth()).PlanesOn());
    ASSERT_FALSE(Inside(app.Earth()).ShipsVisible());
    EXPECT_EQ(testing_support::RunProgram({ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr", "/live", "planes=1",
                                           "objecttypes=1", "weather=1", "theme=Calvane"}),
              0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The theme comes last on the command line, so the loop waits for it and the other three
    // settings are checked only afterwards.
    const auto done = [&] { return Inside(app.Earth()).PendingTheme() == "Calvane"; };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        platform::MSG message;
        while (platform::PeekMessage(&message, platform::PM_REMOVE)) platform::DispatchMessage(message);
        // Waits briefly for the next message, so the loop does not use the processor without pause
        // until the deadline.
        platform::WaitForMessage(50);
    }
    // The loop also ends at the deadline, so the condition has to be checked once more.
    EXPECT_TRUE(done());
    EXPECT_TRUE(Inside(app.Earth()).PlanesOn());
    EXPECT_TRUE(Inside(app.Earth()).ShipsVisible());
    EXPECT_TRUE(Inside(app.Earth()).WeatherVisible());
    ASSERT_NE(Inside(app.Earth()).ThemeFader(), nullptr);
    EXPECT_TRUE(Inside(app.Earth()).ThemeFader()->IsRunning()) << "the switch fades to black first";
}

// The settings dialog's Cancel from its own process: it sends the stored
// music volume and then the music switch, and the engine ends at the volume
// sent, not at the one the dialog's drag had set.
TEST_F(LiveSettings, TheDialogsCancelInAnotherProcessBringsBackTheStoredMusicVolume) {
    TestApp& app = Start(kStartSettings);
    ASSERT_NE(Inside(app).MusicPlayer(), nullptr);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"DisableAnalytics", L"1", true), S_OK);
    // The user drags the volume to 30 ...
    app.Send(kLiveMusicVolume, 30);
    ASSERT_EQ(app.GetSettingInt(L"MusicVolumePercentage"), 30);
    // ... and cancels: the dialog sends the stored 100 and "music on".
    EXPECT_EQ(testing_support::RunProgram({SETTINGS_CANCEL_TOOL}), 0);
    int received = 0;
    // The result of the wait is not used, because the check of the count below fails on a timeout
    // and prints how many messages came.
    testing_support::WaitUntil(
        [&] {
            platform::MSG message;
            while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
                // Counted before the dispatch and only for the settings message, since other
                // window messages pass through the same queue. The inner loop empties the queue
                // before the count is tested, so a sixteenth update already waiting there would
                // fail the check for exactly 15.
                if (message.message == app.SettingsMessage()) ++received;
                platform::DispatchMessage(message);
            }
            return received >= 15;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(received, 15) << "every update of the dialog's send-all";
    EXPECT_EQ(app.GetSettingInt(L"MusicVolumePercentage"), 100);
}

}  // namespace
