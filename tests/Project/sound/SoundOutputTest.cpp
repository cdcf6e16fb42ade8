// The output side: volume conversions, the device report, the streaming ring
// with its worker and the static sound, on the null device and a manual clock.
#include "Project/sound/DirectSound.h"
#include "Project/sound/OggSoundRead.h"
#include "Project/sound/SoundObject.h"
#include "Project/sound/SoundVolume.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

using namespace std::chrono_literals;

namespace {

// The expected values fit 5000 x log10(percent / 100): 50 gives -1505 and 30 gives -2614. At 1
// percent the formula already reaches the floor of -10000, which is also the value for 0, so 1
// reads back as 0.
TEST(SoundVolumeTest, PercentAndAttenuationBothWays) {
    struct Case {
        int percent;
        std::int32_t attenuation;
        int back;  // the percentage read back from that attenuation
    };
    const Case cases[] = {
        {0, -10000, 0}, {1, -10000, 0}, {30, -2614, 30}, {50, -1505, 50}, {100, 0, 100}, {-5, -10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(VolumeToAttenuation(c.percent), c.attenuation);
        EXPECT_EQ(AttenuationToVolume(c.attenuation), c.back);
    }
    // Attenuations below the floor read as silence too.
    EXPECT_EQ(AttenuationToVolume(-12000), 0);
}

// The speaker kind sits in the low bits and the arc in degrees from bit 16 up, so 4 | (20u << 16)
// is stereo over 20 degrees. An arc of 7 adds no second sentence, just like no arc at all.
TEST(SpeakerConfigTest, SentencesByConfigAndChannels) {
    const std::string stereo = "The audio is played through stereo speakers.";
    const std::pair<DWORD, std::string> cases[] = {
        {4 | (20u << 16), stereo + "The speakers are directed over an arc of 20 degrees."},
        {4 | (180u << 16), stereo + "The speakers are directed over an arc of 180 degrees."},
        {4 | (7u << 16), stereo},
        {4, stereo},
        {1, "The audio is played through headphones."},
        {7, "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {8, "unknown speaker config"},
        {0xFF, "unknown speaker config"},
    };
    for (const auto& [config, sentence] : cases) EXPECT_EQ(SpeakerConfigSentence(config), sentence) << config;

    const std::pair<int, DWORD> channels[] = {{1, 2}, {2, 4}, {4, 3}, {6, 6}, {8, 7}};
    for (const auto& [count, config] : channels) EXPECT_EQ(SpeakerConfigFromChannels(count), config) << count;
    // Three channels match no speaker arrangement, and the resulting config must still give a
    // sentence.
    EXPECT_EQ(SpeakerConfigSentence(SpeakerConfigFromChannels(3)), "unknown speaker config");
}

// Base of the device tests. The open device is global state, so TearDown releases it after each
// test; this runs before the fixture's members are destroyed, while the clock the device was made
// with still exists.
class DirectSoundTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseDirectSound(); }

    // Opens a null device with the given report; keeps a pointer to it.
    HRESULT InitNull(platform::AudioDeviceInfo info = {"null", "", 2, 44100, 16}) {
        return InitDirectSound(0, [this, info](const platform::PcmFormat&, std::string&) {
            auto device = std::make_unique<platform::NullAudioDevice>(m_Clock, info);
            // The caller takes ownership of the device; this borrowed pointer lets a test switch
            // on failures later and must not be used once the device is released.
            m_pDevice = device.get();
            return device;
        });
    }

    platform::ManualClock m_Clock;
    platform::NullAudioDevice* m_pDevice = nullptr;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
};

TEST_F(DirectSoundTest, InitReportsWhatTheDeviceSays) {
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    // 48000 differs from the fixture's default of 44100, so the logged sample rates can only come
    // from the device's own report.
    ASSERT_EQ(InitNull({"null", "", 2, 48000, 16}), S_OK);
    ASSERT_NE(GetDirectSound(), nullptr);
    for (const char* line : {" Sound device parameters:", "  supports primary sound buffers with 16-bit samples",
                             "  supports stereo primary buffers", "  supports sample rates from 48000 Hz to 48000 Hz",
                             "  maximum number of static 3-D buffers 0", "The audio is played through stereo speakers."})
        EXPECT_TRUE(m_Log.Contains(line)) << line;
    EXPECT_FALSE(m_Log.Contains("hardware-mixed"));
}

// The factory signals failure with a null device and a reason in the string. The checks inside it
// also pin the format that is asked for: 44100 Hz, stereo, 16 bits.
TEST_F(DirectSoundTest, InitFailureLogsTheReason) {
    const HRESULT hr = InitDirectSound(0, [](const platform::PcmFormat& format, std::string& error) {
        EXPECT_EQ(format.sampleRate, 44100u);
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        error = "no audio device here";
        return std::unique_ptr<platform::AudioDevice>();
    });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_TRUE(m_Log.Contains("  InitDirectSound error: DirectSoundCreate8 returned no audio device here"));
}

// Covers two ways to end up without a buffer: no device opened at all, then a device that refuses
// to create one. Both leave the stream in STATE_CREATED, and in the first case the worker's step
// ends with exit code 1.
TEST_F(DirectSoundTest, StreamWithoutABufferDoesNothing) {
    {
        DirectSoundStream stream(MakePcmFormat(2, 44100), nullptr, m_Clock, ThreadMode::Stepped);
        EXPECT_EQ(stream.GetState(), DirectSoundStream::STATE_CREATED);
        EXPECT_FALSE(stream.Play());
        EXPECT_TRUE(m_Log.Contains("DirectSoundStream == Can't play!"));
        EXPECT_EQ(stream.Step().exitCode, 1);
        EXPECT_TRUE(stream.HasEnded());
    }
    ASSERT_EQ(InitNull(), S_OK);
    // Set only after InitNull has succeeded, since m_pDevice is null before that. The 80004005 in
    // the log is E_FAIL in hex.
    m_pDevice->SetFailCreate(true);
    DirectSoundStream refused(MakePcmFormat(2, 44100), nullptr, m_Clock, ThreadMode::Stepped);
    EXPECT_EQ(refused.GetState(), DirectSoundStream::STATE_CREATED);
    EXPECT_TRUE(m_Log.Contains("pDirectSound->CreateSoundBuffer FAILED: 80004005"));
}

// Gives each test a stopped stream with an empty ring. Device and stream share the manual clock,
// and in Stepped mode the worker acts when the test calls Step, so nothing depends on real time.
class StreamTest : public DirectSoundTest {
protected:
    void SetUp() override {
        ASSERT_EQ(InitNull(), S_OK);
        m_pStream = std::make_unique<DirectSoundStream>(MakePcmFormat(2, 44100), nullptr, m_Clock, ThreadMode::Stepped);
        ASSERT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_STOPPED);
    }
    void TearDown() override {
        // The stream goes before the device that its buffer came from.
        m_pStream.reset();
        DirectSoundTest::TearDown();
    }

    // n bytes counting up from first (mod 256).
    static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 1) {
        std::vector<std::uint8_t> bytes(n);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    }

    std::unique_ptr<DirectSoundStream> m_pStream;
    // 44100 frames of 2 channels at 2 bytes each; the ring holds 3 s of that, 529200 bytes.
    static constexpr DWORD kBytesPerSecond = 176400;
    static constexpr DWORD kRing = 3 * kBytesPerSecond;
};

// Free space is the ring less what is written but not yet played. With 1 s written and 0.5 s
// played it is 529200 - 176400 + 88200 = 441000 bytes.
TEST_F(StreamTest, FreeSizeAroundTheCursor) {
    EXPECT_EQ(m_pStream->GetRingSize(), kRing);
    // Write position equals the play cursor: the whole ring is free.
    EXPECT_EQ(m_pStream->GetAvailableSize(), kRing);

    // Write position ahead of the cursor.
    ASSERT_TRUE(m_pStream->AddSoundData(Bytes(kBytesPerSecond).data(), kBytesPerSecond));
    EXPECT_EQ(m_pStream->GetAvailableSize(), kRing - kBytesPerSecond);
    ASSERT_TRUE(m_pStream->Play());
    m_Clock.Advance(500ms);
    EXPECT_EQ(m_pStream->GetAvailableSize(), kRing - kBytesPerSecond + kBytesPerSecond / 2);

    // Cursor ahead of the write position (which wrapped).
    ASSERT_TRUE(m_pStream->AddSoundData(Bytes(2 * kBytesPerSecond).data(), 2 * kBytesPerSecond));
    // 176400 + 352800 is exactly the ring size, so the position wraps to 0. The cursor stands at
    // 88200 and moves on by 44100 in 250 ms, leaving 132300 bytes free, three quarters of a
    // second.
    EXPECT_EQ(m_pStream->GetWritePosition(), 0u);
    m_Clock.Advance(250ms);
    EXPECT_EQ(m_pStream->GetAvailableSize(), 3 * kBytesPerSecond / 4);
}

TEST_F(StreamTest, TooLargeWriteChangesNothing) {
    ASSERT_TRUE(m_pStream->AddSoundData(Bytes(kBytesPerSecond).data(), kBytesPerSecond));
    const DWORD free = m_pStream->GetAvailableSize();
    // One stereo frame more than fits; the write must be refused whole rather than cut short.
    EXPECT_FALSE(m_pStream->AddSoundData(Bytes(free + 4).data(), free + 4));
    EXPECT_TRUE(m_Log.Contains("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize"));
    EXPECT_EQ(m_pStream->GetWritePosition(), kBytesPerSecond);
    EXPECT_EQ(m_pStream->GetAvailableSize(), free);
    // Filled with 0xEE so that the zeros expected below must come from the buffer: the place where
    // the refused data would have gone is still silent.
    std::vector<std::uint8_t> after(8, 0xEE);
    m_pStream->GetBuffer()->Read(kBytesPerSecond, after.data(), 8);
    EXPECT_EQ(after, std::vector<std::uint8_t>(8, 0));
    EXPECT_FALSE(m_pStream->AddSoundData(nullptr, 4));
    EXPECT_FALSE(m_pStream->AddSoundData(after.data(), 0));
}

TEST_F(StreamTest, WriteAcrossTheEndLandsInTwoParts) {
    const DWORD nearEnd = kRing - 400;
    ASSERT_TRUE(m_pStream->AddSoundData(std::vector<std::uint8_t>(nearEnd, 0).data(), nearEnd));
    ASSERT_TRUE(m_pStream->Play());
    m_Clock.Advance(1s);  // the cursor moves on, making room at the start
    const std::vector<std::uint8_t> data = Bytes(1000, 7);
    // The first 400 bytes fill 528800 to 529200 and the other 600 go to the start, so the write
    // position ends at 600. Room is 400 + 176400 bytes, since 1 s has played.
    ASSERT_TRUE(m_pStream->AddSoundData(data.data(), 1000));
    EXPECT_EQ(m_pStream->GetWritePosition(), 600u);

    std::vector<std::uint8_t> tail(400), head(600);
    m_pStream->GetBuffer()->Read(nearEnd, tail.data(), 400);
    m_pStream->GetBuffer()->Read(0, head.data(), 600);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin()));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin() + 400));
}

// Follows the worker through a whole cycle: polling while data remains, stopping and rewinding
// once the ring is dry, suspending, and resuming on Play.
TEST_F(StreamTest, WorkerStopsADryRingUntilTheNextPlay) {
    ASSERT_TRUE(m_pStream->AddSoundData(Bytes(kBytesPerSecond).data(), kBytesPerSecond));
    ASSERT_TRUE(m_pStream->Play());
    EXPECT_FALSE(m_pStream->IsSuspended());

    // Steps 50 ms apart, as the worker polls; it may not stop before 1 s.
    for (int step = 0; step < 20; ++step) {
        EXPECT_EQ(m_pStream->Step().milliseconds, 50u);
        ASSERT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_PLAYING) << step;
        m_Clock.Advance(50ms);
    }
    // 1 s has played: the first step from now stops it.
    m_pStream->Step();
    EXPECT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_STOPPED);
    EXPECT_TRUE(m_pStream->StoppedByWorker());
    EXPECT_FALSE(m_pStream->GetBuffer()->IsPlaying());
    EXPECT_EQ(m_pStream->GetWritePosition(), 0u);
    EXPECT_EQ(m_pStream->GetBuffer()->PlayCursor(), 0u);

    // It stays stopped, and the worker waits for the next Play.
    EXPECT_EQ(m_pStream->Step().kind, ThreadStep::Suspend);
    EXPECT_TRUE(m_pStream->IsSuspended());
    m_Clock.Advance(1s);
    EXPECT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_STOPPED);
    EXPECT_EQ(m_pStream->GetBuffer()->PlayCursor(), 0u);

    // New data goes in before Play, so the next step finds something to play. Play itself clears
    // both the stopped-by-worker flag and the suspension.
    ASSERT_TRUE(m_pStream->AddSoundData(Bytes(kBytesPerSecond).data(), kBytesPerSecond));
    ASSERT_TRUE(m_pStream->Play());
    EXPECT_FALSE(m_pStream->StoppedByWorker());
    EXPECT_FALSE(m_pStream->IsSuspended());
    m_pStream->Step();
    EXPECT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_PLAYING);
}

TEST_F(StreamTest, VolumeSetWhileMutedAppliesOnUnmute) {
    ASSERT_TRUE(m_pStream->SetVolume(80));
    EXPECT_EQ(m_pStream->GetVolume(), 80);
    m_pStream->ToggleMute();
    EXPECT_TRUE(m_pStream->IsMuted());
    EXPECT_EQ(m_pStream->GetBuffer()->Attenuation(), -10000);
    // While muted the call succeeds and stores 30, but the buffer stays at -10000. Unmuting then
    // applies -2614, the value for 30, not the 80 set before the mute.
    ASSERT_TRUE(m_pStream->SetVolume(30));
    EXPECT_EQ(m_pStream->GetBuffer()->Attenuation(), -10000);
    m_pStream->ToggleMute();
    EXPECT_FALSE(m_pStream->IsMuted());
    EXPECT_EQ(m_pStream->GetBuffer()->Attenuation(), -2614);
    EXPECT_EQ(m_pStream->GetVolume(), 30);
    m_pStream->SetVolume(0);
    EXPECT_EQ(m_pStream->GetBuffer()->Attenuation(), -10000);
}

// A refused Play leaves the state at STOPPED, so the Stop after it has nothing to stop and returns
// false.
TEST_F(StreamTest, PlayRefusedByTheDevice) {
    m_pDevice->SetFailPlay(true);
    EXPECT_FALSE(m_pStream->Play());
    EXPECT_TRUE(m_Log.Contains("m_pSoundBuffer->Play FAILED: 80004005"));
    EXPECT_EQ(m_pStream->GetState(), DirectSoundStream::STATE_STOPPED);
    EXPECT_FALSE(m_pStream->Stop());
}

}  // namespace

namespace {

class SoundObjectTest : public DirectSoundTest {
protected:
    void SetUp() override { ASSERT_EQ(InitNull(), S_OK); }

    static std::unique_ptr<COggSoundRead> Reader(const std::vector<std::uint8_t>& file) {
        auto reader = std::make_unique<COggSoundRead>();
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed open
        // is recorded, and the reader is returned all the same.
        EXPECT_EQ(reader->Open(sound_test::MemoryStream(file)), S_OK);
        return reader;
    }
};

TEST_F(SoundObjectTest, PlaysTheWholeSoundOnceOrLooped) {
    const std::vector<std::uint8_t> file = sound_test::MakeOggSine(0.5);
    SoundObject sound(Reader(file), "sine", 0.5f);
    ASSERT_NE(sound.GetBuffer(), nullptr);
    // 0.5 s x 44100 frames x 4 bytes.
    EXPECT_EQ(sound.GetBuffer()->Size(), 88200u);

    sound.PlayBuffer(false);
    EXPECT_TRUE(sound.IsStarted());
    EXPECT_TRUE(sound.IsPlaying());
    // The buffer holds the whole decoded sound.
    std::vector<std::uint8_t> held(88200);
    sound.GetBuffer()->Read(0, held.data(), 88200);
    // A second reader decodes the same file on its own, so the buffer is compared byte for byte
    // with a fresh decode.
    COggSoundRead check;
    ASSERT_EQ(check.Open(sound_test::MemoryStream(file)), S_OK);
    std::vector<std::uint8_t> pcm(88200);
    DWORD read = 0;
    ASSERT_EQ(check.Read(88200, pcm.data(), &read), S_OK);
    EXPECT_EQ(held, pcm);

    // Once: silent after its end. Looped: still playing.
    m_Clock.Advance(600ms);
    EXPECT_FALSE(sound.IsPlaying());
    sound.PlayBuffer(true);
    // 1200 ms is two full passes of the 500 ms sound and 200 ms of a third, so only looping
    // explains that it still plays. Stop then has to rewind the cursor from mid-sound to 0.
    m_Clock.Advance(1200ms);
    EXPECT_TRUE(sound.IsPlaying());
    sound.Stop();
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetBuffer()->PlayCursor(), 0u);
}

TEST_F(SoundObjectTest, VolumeRangeAndMute) {
    SoundObject sound(Reader(sound_test::MakeOggSine(0.1)), "sine", 0.1f);
    ASSERT_NE(sound.GetBuffer(), nullptr);
    sound.m_MinVolume = 20;
    sound.m_MaxVolume = 60;
    // The request is scaled into the object's range: 20 + 50 x (60 - 20) / 100 = 40.
    EXPECT_EQ(sound.SetVolume(50), S_OK);  // mapped to 40
    EXPECT_EQ(sound.GetBuffer()->Attenuation(), VolumeToAttenuation(40));

    sound.ToggleMute();
    EXPECT_EQ(sound.GetBuffer()->Attenuation(), -10000);
    // Unlike DirectSoundStream, a muted SoundObject answers E_FAIL here, yet it keeps the
    // requested volume for the unmute below.
    EXPECT_EQ(sound.SetVolume(100), E_FAIL);
    EXPECT_EQ(sound.GetBuffer()->Attenuation(), -10000);
    sound.ToggleMute();
    // Unmuting applies the last volume asked for: 100, mapped to 60.
    EXPECT_EQ(sound.GetBuffer()->Attenuation(), VolumeToAttenuation(60));
}

}  // namespace
