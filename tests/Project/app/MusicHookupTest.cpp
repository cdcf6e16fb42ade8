// The application's sound start-up and its music hooks, on SDL2's dummy audio
// driver (which plays nothing) or a driver that does not exist.
#include <gtest/gtest.h>

#include "Project/app/ScreensaverApp.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Project/sound/DirectSound.h"
#include "Project/sound/MusicPlayer.h"
#include "desktop/RegistryUtils.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"


namespace {

// Each test sets SDL_AUDIODRIVER, gets an application from App() with DisableMusic stored as 0 or
// 1, and calls InitDeviceObjects. It then compares three views of the outcome: the application's
// inner state through Inside(), the global GetDirectSound() or the settings, and the captured log
// lines. The driver variable is declared before the application, so it is still set while the
// application is destroyed.
const wchar_t* const kSettingsKey = L"Software\\Kestrune\\Simple 3D Screensaver";

// Empty overrides leave out the scene, the frames and the log file, so a test can run the sound
// hooks alone; the using lines let the tests call those hooks directly.
class SoundApp : public CScreensaverApp {
public:
    SoundApp() : CScreensaverApp("") {}
    void InitScene() override {}
    void ReleaseScene() override {}
    void OnFrame() override {}
    void OpenLogFile() override {}

    using CScreensaverApp::InitDeviceObjects;
    using CScreensaverApp::ReleaseDeviceObjects;
    using CScreensaverApp::SetMusicVolume;
    using CScreensaverApp::ToggleMusicPause;
};

class MusicHookupTest : public ::testing::Test {
protected:
    // An application that has read its settings, with "DisableMusic" as given.
    std::unique_ptr<SoundApp> App(int disableMusic) {
        // The registry value has to be written before ReadSettings below: 0 is stored as the
        // string "2: 0", 1 as "2: 1".
        EXPECT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"DisableMusic",
                                      L"2: " + std::to_wstring(disableMusic), true),
                  S_OK);
        auto app = std::make_unique<SoundApp>();
        app->ReadSettings();
        // Drops what construction and reading the settings logged, so that the first captured line
        // is the first one of InitDeviceObjects.
        m_Log.Clear();
        return app;
    }

    testing_support::ScopedRegistry m_Registry;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
};

TEST_F(MusicHookupTest, SoundStartsOnTheDeviceAndTheHooksReachThePlayer) {
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto app = App(0);
    app->InitDeviceObjects();
    ASSERT_NE(Inside(*app).MusicPlayer(), nullptr);
    EXPECT_TRUE(Inside(*app).MusicReady());
    EXPECT_FALSE(Inside(*app).SoundEnabled());
    const std::vector<std::string> start = {"Sound initialization...", "Loading bass library FAILED!",
                                            " Sound device parameters:"};
    const std::vector<std::string> lines = m_Log.Lines();
    // Guards the begin() + 3 below, which would run past the end of a shorter log.
    ASSERT_GE(lines.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), start);
    EXPECT_EQ(lines.back(), "Sound initialization completed");

    // The built-in track plays looped; the hooks mute it, set its volume and
    // leave it playing on the stop (a looped track is not waited for).
    CMusicPlayer& player = *Inside(*app).MusicPlayer();
    ASSERT_TRUE(player.AddTrackFromStream(sound_test::MemoryStream(sound_test::MakeOggSine(1.0))));
    player.Play(true, false);
    // The volume and mute checks read the track's own sound stream, so they show that the hooks
    // reach through the player.
    DirectSoundStream* ring = player.GetTrack(0).m_pStream->GetSoundStream();
    app->SetMusicVolume(60);
    EXPECT_EQ(ring->GetVolume(), 60);
    app->ToggleMusicPause();
    EXPECT_TRUE(ring->IsMuted());
    app->ToggleMusicPause();
    EXPECT_FALSE(ring->IsMuted());
    app->ReleaseDeviceObjects();
    EXPECT_TRUE(player.GetTrack(0).IsPlaying());
    // The player and the ring came from the application, so nothing may use them from here on.
    app.reset();
    EXPECT_EQ(GetDirectSound(), nullptr);
}

TEST_F(MusicHookupTest, FailedDeviceTurnsMusicOffForThisRunOnly) {
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    auto app = App(0);
    app->InitDeviceObjects();
    ASSERT_NE(Inside(*app).MusicPlayer(), nullptr);
    EXPECT_FALSE(Inside(*app).MusicReady());
    EXPECT_EQ(m_Log.CountExact("Warning: DirectSound init failed!"), 1);
    // The failure changes only the setting in memory to 1; the registry still holds "2: 0", so the
    // next run that reads it tries the device again.
    EXPECT_EQ(app->GetSettingInt(L"DisableMusic"), 1);
    std::wstring stored;
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"DisableMusic", stored, true), S_OK);
    EXPECT_EQ(stored, L"2: 0");
}

TEST_F(MusicHookupTest, DisabledMusicMakesThePlayerButOpensNoDevice) {
    // A driver that works, so the missing device below comes from the setting and not from a
    // failed start.
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto app = App(1);
    app->InitDeviceObjects();
    EXPECT_NE(Inside(*app).MusicPlayer(), nullptr);
    EXPECT_FALSE(Inside(*app).MusicReady());
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_FALSE(m_Log.Contains("Warning: DirectSound init failed!"));
    EXPECT_FALSE(m_Log.Contains(" Sound device parameters:"));
}

}  // namespace
