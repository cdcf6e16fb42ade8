// The Ogg Vorbis reader and the decoder stream, on files made by the tests,
// the null audio device and a manual clock; the decoder and the ring's worker
// are stepped by hand.
#include "Project/sound/OggSoundRead.h"
#include "Project/sound/OggStream.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;
using sound_test::MakeOggSine;
using sound_test::MemoryStream;

namespace {

// The files are made once for the program.
const std::vector<std::uint8_t>& TwoSeconds() {
    // The function's static is built on the first call and shared by later ones, so the encoding
    // runs once however many tests ask for the file; callers get a const reference and must copy
    // it to change it.
    static const std::vector<std::uint8_t> file = MakeOggSine(2.0);
    return file;
}
// Shorter than a chunk of 40960 bytes (0.23 s of 44.1 kHz stereo), so the
// two chunks that Play decodes hold all of it and its tail.
const std::vector<std::uint8_t>& Short() {
    // 0.2 s at 176400 bytes a second is 35280 bytes of PCM, below the 40960 of a chunk. A longer
    // sine here would break the assertion on CHUNK_BYTES in ShortTrackEntersItsPlayState.
    static const std::vector<std::uint8_t> file = MakeOggSine(0.2);
    return file;
}

// All the PCM of a file, read through the reader.
std::vector<std::uint8_t> DecodeAll(const std::vector<std::uint8_t>& file) {
    COggSoundRead reader;
    EXPECT_EQ(reader.Open(MemoryStream(file)), S_OK);
    // The 4096 spare bytes let a file that decodes to more than its announced size show up in the
    // result instead of being cut to fit; the final resize drops whatever was not filled.
    std::vector<std::uint8_t> pcm(reader.GetSize() + 4096);
    DWORD read = 0;
    EXPECT_EQ(reader.Read(static_cast<DWORD>(pcm.size()), pcm.data(), &read), S_OK);
    pcm.resize(read);
    return pcm;
}

// Checks the callbacks through which the decoder reads a file held in memory. A seek returns the
// new position, not fseek's 0, and a target outside the 100 bytes is clamped: 50 - 60 gives 0, and
// 100 + 5 gives 100.
TEST(OggMemorySourceTest, SeekAndRead) {
    const std::vector<std::uint8_t> data(100, 0xAB);
    struct Case {
        std::size_t from;
        ogg_int64_t offset;
        int origin;
        int result;
        std::size_t position;
    };
    // The INT64_MAX row would overflow if the offset were simply added to position 50, so the
    // clamp has to work without that sum. The last row has an unknown origin, 7: it returns -1 and
    // leaves the position at 50.
    const Case cases[] = {
        {50, 10, SEEK_SET, 10, 10},    {50, 10, SEEK_CUR, 60, 60},     {50, -60, SEEK_CUR, 0, 0},
        {50, -10, SEEK_END, 90, 90},   {50, 0, SEEK_END, 100, 100},    {50, 5, SEEK_END, 100, 100},
        {50, 500, SEEK_SET, 100, 100}, {50, -5, SEEK_SET, 0, 0},       {50, 60, SEEK_CUR, 100, 100},
        {50, INT64_MAX, SEEK_CUR, 100, 100}, {50, INT64_MIN, SEEK_END, 0, 0}, {50, 1, 7, -1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        OggMemorySource source{data.data(), data.size(), c.from};
        EXPECT_EQ(OggMemorySeek(&source, c.offset, c.origin), c.result);
        EXPECT_EQ(source.position, c.position);
        EXPECT_EQ(OggMemoryTell(&source), static_cast<long>(c.position));
    }

    // Reads stop at the end of the data.
    OggMemorySource source{data.data(), data.size(), 90};
    std::vector<std::uint8_t> out(64, 0);
    // Asks for 4 * 16 = 64 bytes with 10 left. The result counts bytes, not whole items, where
    // fread would answer 2; at the end of the data it is 0.
    EXPECT_EQ(OggMemoryRead(out.data(), 4, 16, &source), 10u);
    EXPECT_EQ(OggMemoryRead(out.data(), 4, 16, &source), 0u);
    EXPECT_EQ(OggMemoryClose(&source), 0);
}

TEST(OggSoundReadTest, DecodesTheSine) {
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(MemoryStream(TwoSeconds())), S_OK);
    const WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    // 2 s are 88200 frames of 4 bytes, 352800 bytes in all. GetSize stays at this total while
    // GetSamplesLeft falls with each read, by 40960 / 4 = 10240 frames for the first chunk below.
    EXPECT_EQ(reader.GetSize(), 2u * 176400u);
    EXPECT_EQ(reader.GetSamplesLeft(), 88200u);
    EXPECT_NEAR(reader.GetTimeTotal(), 2.0, 1e-6);

    std::vector<std::uint8_t> chunk(40960);
    DWORD read = 0;
    ASSERT_EQ(reader.Read(40960, chunk.data(), &read), S_OK);
    EXPECT_EQ(read, 40960u);
    EXPECT_EQ(reader.GetSamplesLeft(), 88200u - 40960u / 4);
    const auto samples = sound_test::Samples(chunk);
    EXPECT_NEAR(sound_test::EstimatedFrequency(samples, 2, 44100), 440.0, 10.0);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) of full scale, about 11585. The margins
    // here and on the frequency are needed because Vorbis is lossy and the samples never match the
    // source exactly.
    EXPECT_NEAR(sound_test::Rms(samples), 0.5 / std::sqrt(2.0) * 32767, 1500);

    // The rest, then the end; a reset starts over with the same bytes.
    std::vector<std::uint8_t> rest(reader.GetSize());
    // Asks for the whole 352800 bytes although only 311840 remain: a short read is still S_OK, and
    // the count tells how much came.
    ASSERT_EQ(reader.Read(reader.GetSize(), rest.data(), &read), S_OK);
    EXPECT_EQ(read, reader.GetSize() - 40960u);
    EXPECT_EQ(reader.GetSamplesLeft(), 0u);
    // The end of the track is no error: Read answers S_OK with 0 bytes, so callers must look at
    // the count to notice it.
    ASSERT_EQ(reader.Read(4096, rest.data(), &read), S_OK);
    EXPECT_EQ(read, 0u);
    ASSERT_EQ(reader.Reset(), S_OK);
    std::vector<std::uint8_t> again(40960);
    ASSERT_EQ(reader.Read(40960, again.data(), &read), S_OK);
    EXPECT_EQ(again, chunk);
}

// A file whose header claims a channel count or rate the output cannot play
// is refused before anything is sized by it.
TEST(OggSoundReadTest, RefusesRatesTheOutputCannotPlay) {
    testing_support::ScopedLogCapture log(testing_support::ScopedLogCapture::LogSource::OwnManager);
    const std::vector<std::uint8_t> sine = MakeOggSine(0.2);
    // The accepted range is 8000 to 192000 Hz with both ends included, so the cases sit on each
    // limit and one step outside it. At 2147483647 Hz the bytes per second, four times the rate,
    // would not fit in 32 bits.
    const struct {
        std::uint32_t rate;
        HRESULT result;
    } cases[] = {{2147483647u, E_FAIL}, {192001u, E_FAIL}, {7999u, E_FAIL}, {192000u, S_OK}, {8000u, S_OK},
                 {48000u, S_OK}};
    for (const auto& c : cases) {
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(MemoryStream(sound_test::WithSampleRate(sine, c.rate))), c.result) << c.rate;
        if (c.result == S_OK) {
            EXPECT_EQ(reader.GetFormat().nSamplesPerSec, c.rate);
        } else {
            EXPECT_EQ(reader.GetSize(), 0u);
            EXPECT_TRUE(log.Contains("  COggSoundRead::Open error: 2 channels at " + std::to_string(c.rate) +
                                     " Hz cannot be played"))
                << c.rate;
        }
    }
    // The stream over it opens no ring.
    platform::ManualClock clock;
    COggStream stream(clock, ThreadMode::Stepped);
    ASSERT_TRUE(stream.Init());
    EXPECT_FALSE(stream.Open(MemoryStream(sound_test::WithSampleRate(sine, 2147483647u))));
    EXPECT_EQ(stream.GetSoundStream(), nullptr);
}

// After a damaged file has broken off (its holes leave the decoder without
// a position), the position asked for is that of a valid stream or none:
// never read from before the decoder's tables.
TEST(OggSoundReadTest, ABrokenOffStreamAnswersNoPosition) {
    testing_support::ScopedLogCapture log(testing_support::ScopedLogCapture::LogSource::OwnManager);
    COggSoundRead reader;
    // Open has to succeed here: the damage shows only once reading reaches it.
    ASSERT_EQ(reader.Open(MemoryStream(sound_test::MakeHoles(MakeOggSine(2.0)))), S_OK);
    std::vector<std::uint8_t> buffer(40960);
    int failures = 0;
    // 40 reads of 40960 bytes ask for far more than the track's 352800, so the position is checked
    // after good reads, after failed ones and beyond the point where the stream breaks.
    for (int i = 0; i < 40; ++i) {
        DWORD read = 0;
        failures += reader.Read(40960, buffer.data(), &read) != S_OK;
        const double position = reader.GetTimePosition();
        EXPECT_GE(position, 0.0);
        EXPECT_LE(position, reader.GetTimeTotal() + 0.05);
    }
    EXPECT_GT(failures, 0) << "the holes break the stream";
}

TEST(OggSoundReadTest, RefusesWhatIsNotOgg) {
    testing_support::ScopedLogCapture log(testing_support::ScopedLogCapture::LogSource::OwnManager);
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'o', 'g', 'g', '\n'};
    for (const auto& bytes : {text, std::vector<std::uint8_t>{}}) {
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(MemoryStream(bytes)), E_FAIL);
        EXPECT_EQ(reader.GetSize(), 0u);
        // Starts at 1 so that the 0 expected below can only have been written by the failing Read.
        DWORD read = 1;
        std::uint8_t buffer[16];
        EXPECT_EQ(reader.Read(16, buffer, &read), E_FAIL);
        EXPECT_EQ(read, 0u);
    }
    // -132 is OV_ENOTVORBIS, vorbisfile's answer to data that is not a Vorbis stream.
    EXPECT_TRUE(log.Contains("  COggSoundRead::Open error: ov_open_callbacks returned -132"));

    platform::ManualClock clock;
    COggStream stream(clock, ThreadMode::Stepped);
    ASSERT_TRUE(stream.Init());
    EXPECT_FALSE(stream.Open(MemoryStream(text)));
    // 80004005 is E_FAIL in hex, the reader's result passed on by the stream.
    EXPECT_TRUE(log.Contains("m_pOggStream->Open FAILED: 80004005"));
    EXPECT_FALSE(stream.Play(false));
}

// Runs a COggStream against a null device without real threads or real time. A test calls
// OpenStream, then Play, then Tick repeatedly; playback advances only as Tick moves m_Clock, and
// m_Written gathers the ring's bytes for comparison with the decoded file.
class OggStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitDirectSound(0,
                                  [this](const platform::PcmFormat&, std::string&) {
                                      auto device = std::make_unique<platform::NullAudioDevice>(
                                          m_Clock, platform::AudioDeviceInfo{"null", "", 2, 44100, 16});
                                      // Ownership leaves with the return, so this pointer is only
                                      // borrowed; it lets a test make the device fail later.
                                      m_pDevice = device.get();
                                      return device;
                                  }),
                  S_OK);
    }
    void TearDown() override {
        // The stream goes first, because its ring plays through the sound system released on the
        // next line.
        m_pStream.reset();
        ReleaseDirectSound();
    }

    void OpenStream(const std::vector<std::uint8_t>& file) {
        // Calling this again in one test replaces the stream and its ring, but m_Written and
        // m_LastWritePos keep their old values.
        m_pStream = std::make_unique<COggStream>(m_Clock, ThreadMode::Stepped);
        ASSERT_TRUE(m_pStream->Init());
        ASSERT_TRUE(m_pStream->Open(MemoryStream(file)));
        m_pRing = m_pStream->GetSoundStream();
    }

    // One round of both threads, then the clock moves on.
    void Tick(std::chrono::milliseconds by = 10ms) {
        if (!m_pStream->HasEnded()) m_pStream->Step();
        // Must come before the ring's step: that step may stop the ring, after which the write
        // position no longer tells how much was written.
        CollectWritten();
        m_pRing->Step();
        // A stopped ring starts writing from 0 again.
        if (m_pRing->GetState() != DirectSoundStream::STATE_PLAYING) m_LastWritePos = m_pRing->GetWritePosition();
        m_Clock.Advance(by);
    }

    // Keeps what the decoder put into the ring since the last look.
    void CollectWritten() {
        const DWORD position = m_pRing->GetWritePosition();
        const DWORD size = m_pRing->GetRingSize();
        // Adding size first keeps the unsigned difference from wrapping below zero. In a ring of
        // 100, going from 90 to 20 gives (20 + 100 - 90) % 100 = 30 bytes. A full lap would look
        // like 0, so this has to be called before the decoder writes a whole ring's worth.
        const DWORD n = (position + size - m_LastWritePos) % size;
        std::vector<std::uint8_t> bytes(n);
        if (n > 0) m_pRing->GetBuffer()->Read(m_LastWritePos, bytes.data(), n);
        m_Written.insert(m_Written.end(), bytes.begin(), bytes.end());
        m_LastWritePos = position;
    }

    platform::ManualClock m_Clock;
    platform::NullAudioDevice* m_pDevice = nullptr;
    std::unique_ptr<COggStream> m_pStream;
    DirectSoundStream* m_pRing = nullptr;
    std::vector<std::uint8_t> m_Written;
    DWORD m_LastWritePos = 0;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
};

TEST_F(OggStreamTest, ShortTrackEntersItsPlayState) {
    const std::size_t pcm = DecodeAll(Short()).size();
    ASSERT_LT(pcm, COggStream::CHUNK_BYTES);
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        OpenStream(Short());
        ASSERT_TRUE(m_pStream->Play(loop));
        // Play has already decoded the entire track, yet the state must be the play state asked
        // for, not the one that follows the queued end.
        EXPECT_EQ(m_pStream->GetState(), loop ? COggStream::STATE_LOOPED : COggStream::STATE_ONCE);
        EXPECT_TRUE(m_pStream->IsPlaying());
        EXPECT_EQ(m_pRing->GetState(), DirectSoundStream::STATE_PLAYING);
        // The whole track and 0.1 s of silence are in the ring.
        EXPECT_EQ(m_pRing->GetWritePosition(), pcm + 17640);
    }
}

TEST_F(OggStreamTest, OnceEndsAfterTheTail) {
    OpenStream(TwoSeconds());
    ASSERT_TRUE(m_pStream->Play(false));
    std::vector<COggStream::State> states = {m_pStream->GetState()};
    std::chrono::nanoseconds idleAt{};
    // The limit of 400 ticks, 4 s of clock time, ends the loop if the stream never goes idle.
    for (int i = 0; i < 400 && m_pStream->GetState() != COggStream::STATE_IDLE; ++i) {
        Tick();
        if (states.back() != m_pStream->GetState()) states.push_back(m_pStream->GetState());
        // Taken after Tick has advanced the clock, so it may lie 10 ms past the step that went
        // idle: 2100 + 50 + 10 = 2160, inside the upper limit.
        idleAt = m_Clock.Now();
    }
    EXPECT_EQ(states, (std::vector<COggStream::State>{COggStream::STATE_ONCE, COggStream::STATE_END_QUEUED,
                                                      COggStream::STATE_IDLE}));
    // 2 s of sound and 0.1 s of silence, noticed within the worker's 50 ms.
    EXPECT_GE(idleAt, 2100ms);
    EXPECT_LE(idleAt, 2170ms);
    EXPECT_FALSE(m_pStream->IsPlaying());
    EXPECT_TRUE(m_pRing->StoppedByWorker());

    // The ring got the track, then exactly one tail of silence.
    const std::vector<std::uint8_t> pcm = DecodeAll(TwoSeconds());
    // 352800 bytes of track and 17640 of silence. This is an ASSERT because the comparisons below
    // index m_Written by the track's length.
    ASSERT_EQ(m_Written.size(), pcm.size() + 17640);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), m_Written.begin()));
    EXPECT_TRUE(std::all_of(m_Written.begin() + pcm.size(), m_Written.end(), [](std::uint8_t b) { return b == 0; }));

    // The decoder thread now waits for the next Play.
    m_pStream->Step();
    EXPECT_TRUE(m_pStream->IsSuspended());
}

TEST_F(OggStreamTest, LoopedRepeatsTheStartWithoutSilence) {
    OpenStream(TwoSeconds());
    ASSERT_TRUE(m_pStream->Play(true));
    const std::vector<std::uint8_t> pcm = DecodeAll(TwoSeconds());
    // 3 s play 529200 bytes, well over the track plus one chunk (393760), so the seam between two
    // passes is certain to be in m_Written.
    for (int i = 0; i < 300; ++i) Tick();  // 3 s
    EXPECT_EQ(m_pStream->GetState(), COggStream::STATE_LOOPED);
    EXPECT_EQ(m_pRing->GetState(), DirectSoundStream::STATE_PLAYING);
    ASSERT_GT(m_Written.size(), pcm.size() + COggStream::CHUNK_BYTES);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), m_Written.begin()));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + COggStream::CHUNK_BYTES, m_Written.begin() + pcm.size()));

    // Reset stops it at once and leaves it idle.
    ASSERT_TRUE(m_pStream->Reset());
    EXPECT_EQ(m_pStream->GetState(), COggStream::STATE_IDLE);
    EXPECT_EQ(m_pRing->GetState(), DirectSoundStream::STATE_STOPPED);
}

TEST_F(OggStreamTest, RingThatDoesNotStartEndsTheStream) {
    OpenStream(TwoSeconds());
    // Set only after OpenStream, so that opening works and just the start of the ring fails.
    m_pDevice->SetFailPlay(true);
    EXPECT_FALSE(m_pStream->Play(false));
    // The failed Play leaves its state behind; the decoder's next step finds the ring not playing
    // and returns the stream to idle.
    EXPECT_EQ(m_pStream->GetState(), COggStream::STATE_ONCE);
    Tick();
    EXPECT_EQ(m_pStream->GetState(), COggStream::STATE_IDLE);
}

TEST_F(OggStreamTest, CorruptStreamEndsTheDecoderAfterTenFailures) {
    OpenStream(sound_test::MakeHoles(TwoSeconds()));
    // Looped, so that reaching the end of the track cannot finish playback and only the failures
    // can end the decoder.
    ASSERT_TRUE(m_pStream->Play(true));
    for (int i = 0; i < 1000 && !m_pStream->HasEnded(); ++i) Tick();
    ASSERT_TRUE(m_pStream->HasEnded());
    // Giving up after ten failures is an orderly return of the decoder, hence exit code 0.
    EXPECT_EQ(m_pStream->ExitCode(), 0);
    EXPECT_EQ(m_pStream->GetNumFails(), 10);
    EXPECT_TRUE(m_Log.Contains("  COggSoundRead::Read error: error in the stream"));
    EXPECT_TRUE(m_Log.Contains("m_pOggStream->Read FAILED: 80004005"));
    EXPECT_TRUE(m_Log.Contains("OggStream::Run NumFails >= 10"));
    // Tick stops stepping a decoder that has ended, so the idle state and the stopped ring must be
    // in place by the tick in which it ended.
    EXPECT_EQ(m_pStream->GetState(), COggStream::STATE_IDLE);
    EXPECT_EQ(m_pRing->GetState(), DirectSoundStream::STATE_STOPPED);
}

}  // namespace
