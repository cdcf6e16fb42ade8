// Shared pieces of the sound tests: Ogg Vorbis files made on the spot, and
// the files and pipelines that measure what is heard.
#pragma once

#include <OgreDataStream.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sound_test {

// An Ogg Vorbis file of a sine: frequency in Hz, amplitude 0 to 1.
std::vector<std::uint8_t> MakeOggSine(double seconds, int rate = 44100, int channels = 2, double frequency = 440.0,
                                      double amplitude = 0.5);
// The file with the sequence numbers of its audio pages spaced apart (and
// their checksums made good again), so the decoder finds a hole before every
// page after the first audio page.
std::vector<std::uint8_t> MakeHoles(const std::vector<std::uint8_t>& ogg);

// The file with its identification header claiming another sample rate.
std::vector<std::uint8_t> WithSampleRate(const std::vector<std::uint8_t>& ogg, std::uint32_t rate);

// An OGRE data stream over a copy of the bytes.
Ogre::DataStreamPtr MemoryStream(const std::vector<std::uint8_t>& bytes);

// 16-bit little-endian samples of PCM bytes.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& pcm);
// Sign changes per second of one channel of interleaved samples, halved: the
// frequency of a sine.
double EstimatedFrequency(const std::vector<std::int16_t>& samples, int channels, int rate);
double Rms(const std::vector<std::int16_t>& samples);

// A WAV file (16-bit PCM) of a sine.
void WriteWavSine(const std::filesystem::path& path, double seconds, int rate = 44100, int channels = 2,
                  double frequency = 440.0, double amplitude = 0.5);
// Runs gst-launch-1.0 quietly on the pipeline (its elements, properties and
// links as separate arguments); true when it ran to its end.
bool RunGstLaunch(const std::vector<std::string>& pipeline);
// A file that a media-graph audio sink writes what a listener would hear
// to, in real time: 16-bit stereo PCM at 44100 Hz, appended as it plays.
class HeardFile {
public:
    explicit HeardFile(std::filesystem::path path);
    ~HeardFile();
    HeardFile(const HeardFile&) = delete;
    HeardFile& operator=(const HeardFile&) = delete;
    // The sink's description.
    std::string Sink() const;
    // Empties the file.
    void Clear();
    std::size_t Bytes() const;
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
    int m_Fd = -1;
};
inline constexpr std::uint32_t kPcmFileBytesPerSecond = 44100 * 4;
// The bytes of a file (so far); empty when there is none.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace sound_test
