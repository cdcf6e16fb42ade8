// The program's music: the built-in track or the user's playlist handed to the
// real music player, its start and fade-in on a frame clock the tests move,
// and the live volume changes after it. The player plays through a stand-in
// of the optional BASS library that records what it is asked; the last test
// plays the built-in track of the sample content through SDL2's disk driver
// and measures what a listener would hear.
#include <OgreLogManager.h>
#include <OgreZip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "Engine/FrameClock.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "desktop/LiveSettingsProtocol.h"
#include "Project/sound/DirectSound.h"
#include "Project/sound/MusicPlayer.h"
#include "desktop/RegistryUtils.h"
#include "platform/SharedLibrary.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;


namespace {

const wchar_t* const kSettingsKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";
const std::filesystem::path kSampleStartupArchive = ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat";

using MusicApp = app_tests::WallpaperTestApp;

// A start-up archive of the given files, zipped as the program's is.
std::shared_ptr<Ogre::Archive> ZipArchive(const std::filesystem::path& folder,
                                          const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path zip = folder / "StartupResources.dat";
    std::vector<std::string> command = {"zip", "-q", "-j", zip.string()};
    for (const auto& file : files) command.push_back(file.string());
    EXPECT_EQ(testing_support::RunProgram(command), 0);
    std::shared_ptr<Ogre::Archive> archive(Ogre::ZipArchiveFactory().createInstance(zip.string(), true));
    archive->load();
    return archive;
}

std::shared_ptr<Ogre::Archive> SampleArchive() {
    std::shared_ptr<Ogre::Archive> archive(
        Ogre::ZipArchiveFactory().createInstance(kSampleStartupArchive.string(), true));
    archive->load();
    return archive;
}

class EarthMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(FAKE_BASS_FULL, m_Data.Path() / "libbass.so");
    }
    void TearDown() override {
        m_App.reset();
        m_Bass.reset();
        DestroyFrameClock();
        ReleaseDirectSound();
    }

    // The application with its settings read and then these values in memory.
    MusicApp& App(const std::map<std::wstring, int>& settings) {
        // The scene of an application that went took the frame clock with it.
        m_App.reset();
        CreateFrameClock([this] { return m_Milliseconds; });
        m_App = std::make_unique<MusicApp>("");
        m_App->ReadSettings();
        for (const auto& [name, value] : settings) Inside(*m_App).Settings().GetValue(name) = Node::Value(value);
        m_App->SetStartupArchive(SampleArchive());
        return *m_App;
    }

    // The calls the player made to the library since the last look.
    std::string TakeCalls() {
        if (!m_Bass) m_Bass = std::make_unique<platform::SharedLibrary>(m_Data.Path() / "libbass.so");
        auto take = reinterpret_cast<const char* (*)()>(m_Bass->Symbol("FakeBass_TakeCalls"));
        return take ? take() : "no library";
    }

    // One frame: the frame clock moves to that time, then the music step.
    void FrameAt(std::uint32_t milliseconds) {
        m_Milliseconds = milliseconds;
        GetFrameClock()->Step();
        m_App->UpdateMusicVolume();
    }

    TempDir m_Data;
    ScopedEnv m_DataEnv{"ORBISLE_DATA_DIR", m_Data.Path().string()};
    ScopedEnv m_Driver{"SDL_AUDIODRIVER", "dummy"};
    testing_support::ScopedRegistry m_Registry;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<MusicApp> m_App;
    std::unique_ptr<platform::SharedLibrary> m_Bass;
};

TEST(MusicTrackKind, OnlyANameEndingInLowerCaseOggIsAnOggFile) {
    const struct {
        const wchar_t* path;
        int kind;
    } cases[] = {{L"a.ogg", 1}, {L"/music/x.ogg", 1}, {L"ogg", 1}, {L"X.OGG", 2}, {L"song.Ogg", 2},
                 {L"gg", 2},    {L"", 2},             {L"/music/a.mp3", 2}, {L"/music/ogg.flac", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CEarthWallpaperApplication::MusicTrackKind(c.path), c.kind) << std::filesystem::path(c.path);
}

TEST_F(EarthMusicTest, TheBuiltInTrackStartsSilentLoopedAndRisesAlongAQuarterSine) {
    MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 0}, {L"MusicVolumePercentage", 100}});
    app.InitSound();
    ASSERT_TRUE(Inside(app).MusicReady());
    ASSERT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 1u);
    const std::string added = TakeCalls();
    EXPECT_NE(added.find(";memory "), std::string::npos) << "the track comes from the archive: " << added;
    EXPECT_EQ(added.substr(added.rfind(';') + 1), "vol 0") << "a new track is silent";

    // The first frame starts the loop at volume 0; then sin(t / 1.5 x pi / 2)
    // of the volume: 0.707 at 0.75 s, all of it at 1.5 s.
    Inside(app).AppClock().Advance();
    FrameAt(1000);
    EXPECT_EQ(TakeCalls(), "loop 1 1;play 1;vol 0");
    FrameAt(1750);
    EXPECT_EQ(TakeCalls(), "vol 7000");
    FrameAt(2500);
    const std::string top = TakeCalls();
    EXPECT_TRUE(top == "vol 10000" || top == "vol 9900") << top;
    FrameAt(3250);
    EXPECT_EQ(TakeCalls(), "vol 10000");
    FrameAt(4000);
    EXPECT_EQ(TakeCalls(), "") << "an unchanged volume is not set again";
    EXPECT_EQ(Inside(app).MusicPlayer()->GetPlayingIndex(), 0);
    EXPECT_EQ(Inside(app).MusicPlayer()->GetCurrentCommand(), MusicCommand::Idle) << "a looped track is not waited for";
}

TEST_F(EarthMusicTest, AfterTheFadeInLiveVolumeChangesAndTheMonitorAreHeard) {
    MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 0}, {L"MusicVolumePercentage", 100}});
    app.SetRememberedMusicVolume(100);  // read at the scene's start
    app.InitSound();
    for (std::uint32_t t = 1000; t <= 3000; t += 500) FrameAt(t);
    TakeCalls();

    const struct {
        const char* what;
        std::function<void()> change;
        const char* heard;
    } steps[] = {
        {"volume 60", [&] { app.OnSettingsMessage(kLiveMusicVolume, 60); }, "vol 6000"},
        {"music off", [&] { app.OnSettingsMessage(kLiveMusicOnOff, 0); }, "vol 0"},
        {"music on: the volume last sent", [&] { app.OnSettingsMessage(kLiveMusicOnOff, 1); }, "vol 6000"},
        // The dialog's Cancel, Close and Restore Defaults send the volume and
        // then the music switch: the pair ends at the volume sent.
        {"volume 30, music on", [&] {
             app.OnSettingsMessage(kLiveMusicVolume, 30);
             app.OnSettingsMessage(kLiveMusicOnOff, 1);
         }, "vol 3000"},
        {"volume 80, music off: silent", [&] {
             app.OnSettingsMessage(kLiveMusicVolume, 80);
             app.OnSettingsMessage(kLiveMusicOnOff, 0);
         }, "vol 0"},
        {"a volume while the music is off stays silent", [&] { app.OnSettingsMessage(kLiveMusicVolume, 40); }, ""},
        {"music on at that volume", [&] { app.OnSettingsMessage(kLiveMusicOnOff, 1); }, "vol 4000"},
        {"refused volume", [&] { app.OnSettingsMessage(kLiveMusicVolume, 101); }, ""},
        // The monitor's silence lasts until it comes on again.
        {"monitor off", [&] { app.OnMonitorPower(0, 0, 1, 0); }, "vol 0"},
        {"monitor still off", [] {}, ""},
        {"monitor on", [&] { app.OnMonitorPower(0, 0, 0, 0); }, "vol 4000"},
    };
    std::uint32_t t = 3000;
    for (const auto& step : steps) {
        step.change();
        FrameAt(t += 500);
        EXPECT_EQ(TakeCalls(), step.heard) << step.what;
    }
    EXPECT_EQ(app.GetSettingInt(L"MusicVolumePercentage"), 40);
}

TEST_F(EarthMusicTest, BeforeTheSoundStartsTheMusicIdsChangeNothing) {
    MusicApp& app = App({{L"MusicVolumePercentage", 80}});
    app.SetRememberedMusicVolume(80);
    ASSERT_FALSE(app.HasMusicPlayer());
    app.OnSettingsMessage(kLiveMusicVolume, 60);
    app.OnSettingsMessage(kLiveMusicOnOff, 0);
    EXPECT_EQ(app.GetSettingInt(L"MusicVolumePercentage"), 80);
    EXPECT_EQ(app.RememberedMusicVolume(), 80);
}

TEST_F(EarthMusicTest, APlaylistPlaysItsExistingFilesOnceThroughInOrder) {
    TempDir music;
    for (const char* name : {"a.ogg", "b.mp3", "X.OGG"}) testing_support::WriteFile(music.Path() / name, "");
    const std::wstring folder = music.Path().wstring() + L"/";
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList",
                                  folder + L"a.ogg\n#" + folder + L"b.mp3\n\n" + folder + L"gone.ogg\n" + folder +
                                      L"b.mp3\n" + folder + L"X.OGG\n",
                                  true),
              S_OK);
    MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 1}, {L"ShufflePlayList", 0},
                         {L"MusicVolumePercentage", 50}});
    app.InitSound();
    ASSERT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 3u);
    const std::string added = TakeCalls();
    EXPECT_NE(added.find("file a.ogg;vol 0;file b.mp3;vol 0;file X.OGG;vol 0"), std::string::npos) << added;
    EXPECT_EQ(added.find("memory"), std::string::npos) << "no built-in track with a playlist";

    FrameAt(1000);
    EXPECT_EQ(TakeCalls(), "loop 1 0;play 1;vol 0");
    EXPECT_EQ(Inside(app).MusicPlayer()->GetCurrentCommand(), MusicCommand::WaitForEnd);
}

// The engine reads the stored list whole: a line with a NUL is dropped with
// a log line and the songs after it still play (the settings dialog keeps
// the same ones); a missing file is named in the log.
TEST_F(EarthMusicTest, APlaylistLineWithANulIsDroppedAndTheSongsAfterItKept) {
    TempDir music;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) testing_support::WriteFile(music.Path() / name, "");
    const std::wstring folder = music.Path().wstring() + L"/";
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList",
                                  folder + L"a.mp3\n" + folder + std::wstring(L"b.mp3\0x", 7) + L"\n" + folder +
                                      L"gone.mp3\n" + folder + L"c.mp3\n",
                                  true),
              S_OK);
    MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 1}, {L"ShufflePlayList", 0}});
    app.InitSound();
    ASSERT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 2u);
    const std::string added = TakeCalls();
    EXPECT_NE(added.find("file a.mp3;vol 0;file c.mp3;vol 0"), std::string::npos) << added;
    EXPECT_EQ(m_Log.CountExact("Playlist: line with a NUL character skipped: " + music.Path().string() + "/b.mp3\\0x"),
              1);
    EXPECT_EQ(m_Log.CountExact("Playlist: " + music.Path().string() + "/gone.mp3 skipped: not found"), 1);
}

TEST_F(EarthMusicTest, APlaylistWithoutPlayableFilesPlaysNothing) {
    const struct {
        const char* what;
        std::optional<std::wstring> playList;
    } cases[] = {{"no PlayList value", std::nullopt},
                 {"empty PlayList", L""},
                 {"files that do not exist", L"/no/such/folder/a.ogg\n/no/such/b.mp3\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases in order: the value is missing only in the first.
        if (c.playList) {
            ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList", *c.playList, true), S_OK);
        }
        MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 1}, {L"MusicVolumePercentage", 100}});
        app.InitSound();
        ASSERT_TRUE(Inside(app).MusicReady());
        EXPECT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 0u);
        TakeCalls();
        FrameAt(m_Milliseconds);
        FrameAt(m_Milliseconds + 750);
        EXPECT_EQ(TakeCalls(), "");
        EXPECT_EQ(Inside(app).MusicPlayer()->GetPlayingIndex(), -1);
        m_App.reset();
        ReleaseDirectSound();
    }
}

TEST_F(EarthMusicTest, AStartUpArchiveWithoutTheTrackIsLoggedAndPlaysNothing) {
    TempDir folder;
    testing_support::WriteFile(folder.Path() / "SplashScreen.png", "not a picture");
    MusicApp& app = App({{L"DisableMusic", 0}, {L"UsePlaylist", 0}, {L"MusicVolumePercentage", 100}});
    app.SetStartupArchive(ZipArchive(folder.Path(), {folder.Path() / "SplashScreen.png"}));
    EXPECT_NO_THROW(app.InitSound());
    EXPECT_TRUE(m_Log.Contains("Music: music01.ogg not found in the start-up archive"));
    EXPECT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 0u);
    TakeCalls();
    FrameAt(1000);
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(EarthMusicTest, WithoutASoundDeviceThePlayerExistsButNothingStartsOrFades) {
    const struct {
        const char* what;
        const char* driver;
        int disableMusic;
    } cases[] = {{"music switched off", "dummy", 1}, {"no sound device", "no-such-driver", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"DisableMusic",
                                      L"2: " + std::to_wstring(c.disableMusic), true),
                  S_OK);
        MusicApp& app = App({{L"UsePlaylist", 0}, {L"MusicVolumePercentage", 100}});
        app.InitSound();
        ASSERT_TRUE(app.HasMusicPlayer());
        EXPECT_FALSE(Inside(app).MusicReady());
        EXPECT_EQ(GetDirectSound(), nullptr);
        EXPECT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 0u);
        // A failed start turns the music off for this run only.
        EXPECT_EQ(app.GetSettingInt(L"DisableMusic"), 1);
        std::wstring stored;
        ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"DisableMusic", stored, true), S_OK);
        EXPECT_EQ(stored, L"2: " + std::to_wstring(c.disableMusic));

        TakeCalls();
        for (std::uint32_t t : {0u, 750u, 1500u, 2250u}) FrameAt(m_Milliseconds + t);
        EXPECT_EQ(TakeCalls(), "") << "no fade volumes and nothing played";
        m_App.reset();
    }
}

// The built-in track of the sample content through the whole chain without
// the library: decoded, faded in and written by SDL's disk driver in real
// time as a listener would hear it.
TEST(EarthMusicHeard, TheSampleContentsTrackIsHeardAfterTheFadeIn) {
    TempDir data;
    ScopedEnv dataEnv("ORBISLE_DATA_DIR", data.Path().string());
    testing_support::ScopedRegistry registry;
    testing_support::ScopedLogCapture log{testing_support::ScopedLogCapture::LogSource::OwnManager};
    const std::filesystem::path heard = data.Path() / "heard.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", heard.string());
    std::uint32_t milliseconds = 1000;
    CreateFrameClock([&milliseconds] { return milliseconds; });
    {
        MusicApp app("");
        app.ReadSettings();
        Inside(app).Settings().GetValue(L"DisableMusic") = Node::Value(0);
        Inside(app).Settings().GetValue(L"UsePlaylist") = Node::Value(0);
        Inside(app).Settings().GetValue(L"MusicVolumePercentage") = Node::Value(100);
        app.SetStartupArchive(SampleArchive());
        app.InitSound();
        ASSERT_TRUE(Inside(app).MusicReady());
        ASSERT_EQ(Inside(app).MusicPlayer()->GetTrackCount(), 1u);
        for (; milliseconds <= 2500; milliseconds += 250) {
            GetFrameClock()->Step();
            app.UpdateMusicVolume();
        }
        EXPECT_EQ(Inside(app).MusicPlayer()->GetTrack(0).m_Volume, 100);

        // Wait for a second of sound (the driver writes in real time).
        double rms = 0.0;
        testing_support::WaitUntil(
            [&] {
                app.UpdateMusicVolume();
                const std::vector<std::int16_t> samples = sound_test::Samples(sound_test::ReadBytes(heard));
                constexpr std::size_t kSecond = 44100 * 2;
                if (samples.size() < 2 * kSecond) return false;
                rms = sound_test::Rms(std::vector<std::int16_t>(samples.end() - kSecond, samples.end()));
                return rms > 500.0;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(200));
        EXPECT_GT(rms, 500.0) << "the music is heard";
    }
    ReleaseDirectSound();
    DestroyFrameClock();
}

}  // namespace
