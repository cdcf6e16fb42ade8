// The whole chain on real threads and SDL2 audio: the dummy driver plays
// nothing but runs the device thread; the disk driver writes what a listener
// would hear to a file, which the test measures.
#include "Project/sound/DirectSound.h"
#include "Project/sound/OggStream.h"
#include "platform/AudioOutput.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


namespace {

const std::vector<std::uint8_t>& TwoSeconds() {
    static const std::vector<std::uint8_t> file = sound_test::MakeOggSine(2.0);
    return file;
}

// Plays the file once on the opened device; waits for the stream to finish,
// and keeps it that much longer. The time it took to finish.
std::chrono::milliseconds PlayToTheEnd(const std::vector<std::uint8_t>& file, std::chrono::milliseconds linger = 0ms) {
    COggStream stream;
    EXPECT_TRUE(stream.Init());
    EXPECT_TRUE(stream.Open(sound_test::MemoryStream(file)));
    stream.GetSoundStream()->SetVolume(100);
    const auto start = Clock::now();
    EXPECT_TRUE(stream.Play(false));
    testing_support::WaitUntil([&] { return !stream.IsPlaying(); }, 10s, 5ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_EQ(stream.GetState(), COggStream::STATE_IDLE);
    // The device goes on playing the ring for this long: what it plays then is the thing measured.
    std::this_thread::sleep_for(linger);
    return took;
}

class SdlSoundTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseDirectSound(); }
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
};

// Silent on the dummy driver; with ORBISLE_AUDIBLE_SOUND_TEST=1 on a desktop,
// the sine is heard on the default device for 2 s and then stops.
TEST_F(SdlSoundTest, PlaysToTheEnd) {
    std::optional<testing_support::ScopedEnv> driver;
    if (!std::getenv("ORBISLE_AUDIBLE_SOUND_TEST")) driver.emplace("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(InitDirectSound(0), S_OK);
    EXPECT_TRUE(m_Log.Contains(" Sound device parameters:"));
    const auto took = PlayToTheEnd(TwoSeconds());
    // 2 s of sound and the 0.1 s tail.
    EXPECT_GE(took, 2100ms);
    EXPECT_LT(took, 3500ms);
}

TEST_F(SdlSoundTest, RestartsAndTeardownWhilePlaying) {
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(InitDirectSound(0), S_OK);
    for (int round = 0; round < 3; ++round) {
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(sound_test::MemoryStream(TwoSeconds())));
        ASSERT_TRUE(stream.Play(true));
        // Each step lets the decoder and the device threads run for a while
        // before the next call cuts in: any time will do, several are tried.
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(stream.GetState(), COggStream::STATE_LOOPED);
        ASSERT_TRUE(stream.Reset());
        EXPECT_EQ(stream.GetState(), COggStream::STATE_IDLE);
        EXPECT_EQ(stream.GetSoundStream()->GetState(), DirectSoundStream::STATE_STOPPED);
        ASSERT_TRUE(stream.Play(false));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(stream.Play(true));  // from a play state: reset first
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        EXPECT_TRUE(stream.IsPlaying());
        // Destroyed while both threads run.
    }
}

// A program with sound still ends on SIGTERM and Ctrl+C.
TEST_F(SdlSoundTest, TheOpenedDeviceLeavesTheTerminationSignalsAlone) {
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(InitDirectSound(0), S_OK);
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

TEST_F(SdlSoundTest, NoDriverFailsInit) {
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_EQ(InitDirectSound(0), E_FAIL);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_TRUE(m_Log.Contains("  InitDirectSound error: DirectSoundCreate8 returned "));
}

// SDL's ALSA backend watches for devices on a thread that sleeps 100 ms at a
// time; letting SDL's audio go after a failed open waited for it, and the
// program's start with it. Without a sound card (an ALSA configuration that
// names none) the open fails, and the watch is left running until the end.
TEST(SdlAudioFailure, AFailedOpenLeavesTheDeviceWatchRunningInsteadOfWaitingForIt) {
    testing_support::TempDir folder;
    const std::string config = (std::filesystem::path(folder.Path()) / "asound.conf").string();
    std::ofstream(config) << "";
    const auto watchRuns = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "SDLHotplugALSA") return true;
        }
        return false;
    };
    // In a child process: SDL's audio stays up there until it ends.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            std::string error;
            const bool failed = !platform::OpenDefaultAudioDevice(platform::PcmFormat{}, error);
            const bool again = !platform::OpenDefaultAudioDevice(platform::PcmFormat{}, error);
            // 2: no ALSA backend to try on this machine. SDL starts and names
            // the watch on a thread of its own, which a busy machine may not
            // have run yet when the open returns.
            if (error.find("ALSA") == std::string::npos) std::_Exit(2);
            std::_Exit(failed && again && testing_support::WaitUntil(watchRuns, 30s) ? 0 : 1);
        },
        [](int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2); },
        "");
}

TEST_F(SdlSoundTest, DiskDriverWritesTheSineAndThenSilence) {
    testing_support::TempDir dir;
    const auto output = dir.Path() / "heard.raw";
    testing_support::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testing_support::ScopedEnv file("SDL_DISKAUDIOFILE", output.string());
    ASSERT_EQ(InitDirectSound(0), S_OK);
    // The ring holds 3 s: one that kept looping past the 2.1 s written would
    // play the start again while the stream lingers.
    PlayToTheEnd(TwoSeconds(), 1500ms);
    ReleaseDirectSound();

    std::ifstream in(output, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::int16_t> samples = sound_test::Samples(bytes);

    // The sound is one stretch of samples that are not silent ...
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) {
            if (first == 0 && last == 0) first = i;
            last = i;
        }
    ASSERT_GT(last, first);
    // ... of the 2 s written; the stream stops by the wall clock, and the disk
    // driver writes a little slower than that when the machine is busy ...
    const double seconds = static_cast<double>(last - first) / 2 / 44100;
    EXPECT_GT(seconds, 1.8);
    EXPECT_LT(seconds, 2.03);
    // ... that is the sine at the level it was made with ...
    const std::vector<std::int16_t> heard(samples.begin() + first, samples.begin() + last);
    EXPECT_NEAR(sound_test::EstimatedFrequency(heard, 2, 44100), 440.0, 10.0);
    EXPECT_NEAR(sound_test::Rms(heard), 0.5 / std::sqrt(2.0) * 32767, 1500);
    // ... followed only by silence: the ring stopped at the end of its data.
    EXPECT_GT(static_cast<double>(samples.size() - last) / 2 / 44100, 1.0);
}

}  // namespace
