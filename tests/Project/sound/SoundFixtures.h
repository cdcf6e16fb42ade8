// Shared pieces of the sound tests: Ogg Vorbis files made on the spot, and the
// engine log kept while a test runs.
#pragma once

#include <OgreDataStream.h>
#include <OgreLog.h>

#include <cstdint>
#include <mutex>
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

// An OGRE data stream over a copy of the bytes.
Ogre::DataStreamPtr MemoryStream(const std::vector<std::uint8_t>& bytes);

// 16-bit little-endian samples of PCM bytes.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& pcm);
// Sign changes per second of one channel of interleaved samples, halved: the
// frequency of a sine.
double EstimatedFrequency(const std::vector<std::int16_t>& samples, int channels, int rate);
double Rms(const std::vector<std::int16_t>& samples);

// Keeps the engine log lines written while it lives; makes a log manager
// when there is none.
class LogCapture : public Ogre::LogListener {
public:
    LogCapture();
    ~LogCapture() override;
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override;
    bool Contains(const std::string& text) const;
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

}  // namespace sound_test
