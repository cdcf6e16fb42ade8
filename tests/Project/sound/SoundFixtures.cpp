/*
 * Builds sound input for the tests, in memory or on disk, and collects and measures the audio that
 * comes out. MakeOggSine produces a whole Ogg Vorbis file as bytes; MakeHoles and WithSampleRate
 * walk such bytes page by page through libogg and patch single header fields, and MemoryStream
 * hands bytes to OGRE. For playback, HeardFile owns an open file whose descriptor number goes into
 * a GStreamer sink description, so it must outlive the pipeline that uses it. What was written
 * comes back through ReadBytes and Samples, ready for Rms and EstimatedFrequency.
 */
#include "tests/Project/sound/SoundFixtures.h"

#include "content/tools/OggVorbisEncoder.h"
#include "tests/support/TestSupport.h"

#include <ogg/ogg.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sound_test {

namespace {

// Copies the page, since its header and body only point into the sync state's buffer, which later
// libogg calls may move or free.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> MakeOggSine(double seconds, int rate, int channels, double frequency, double amplitude) {
    OggVorbisFormat format;
    format.rate = rate;
    format.channels = channels;
    const double pi = std::acos(-1.0);
    // The frame count is rounded: 0.5 s at 44100 Hz gives 22050 frames. A frame carries the same
    // value in all its channels.
    return EncodeOggVorbis(format, std::lround(seconds * rate), [&](long frame, float* samples) {
        const double t = static_cast<double>(frame) / rate;
        const float value = static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * t));
        std::fill(samples, samples + channels, value);
    });
}

std::vector<std::uint8_t> MakeHoles(const std::vector<std::uint8_t>& ogg) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    std::vector<std::uint8_t> out;
    ogg_page page;
    // Any result but 1 ends the loop, so a trailing partial page is dropped.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const long number = ogg_page_pageno(&page);
        // Page 0 and 1 hold the headers; audio pages are numbered 2, 4, 6 ...
        // with a gap after each.
        if (number >= 2) {
            // Page 2 becomes 4, 3 becomes 6 and 4 becomes 8, so no two audio pages keep
            // consecutive numbers.
            const auto renumbered = static_cast<std::uint32_t>(number * 2);
            std::memcpy(page.header + 18, &renumbered, 4);  // little-endian on x86-64
            // The checksum covers the header, so it is set after the number; libogg would
            // otherwise discard the page as damaged.
            ogg_page_checksum_set(&page);
        }
        AppendPage(out, page);
    }
    ogg_sync_clear(&sync);
    return out;
}

std::vector<std::uint8_t> WithSampleRate(const std::vector<std::uint8_t>& ogg, std::uint32_t rate) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    std::vector<std::uint8_t> out;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // The identification header opens page 0: "\x01vorbis", version (4
        // bytes), channels (1), sample rate (4, little-endian).
        if (ogg_page_pageno(&page) == 0 && page.body_len >= 16) {
            // Offset 12 is 7 + 4 + 1, the fields before the rate. The coded audio stays as it was,
            // so a changed rate alters pitch and length when played.
            std::memcpy(page.body + 12, &rate, 4);
            ogg_page_checksum_set(&page);
        }
        AppendPage(out, page);
    }
    ogg_sync_clear(&sync);
    return out;
}

Ogre::DataStreamPtr MemoryStream(const std::vector<std::uint8_t>& bytes) {
    auto stream = std::make_shared<Ogre::MemoryDataStream>(bytes.size());
    if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
    return stream;
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& pcm) {
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(pcm.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

double EstimatedFrequency(const std::vector<std::int16_t>& samples, int channels, int rate) {
    long crossings = 0;
    const std::size_t frames = samples.size() / channels;
    for (std::size_t i = 1; i < frames; ++i) {
        const int previous = samples[(i - 1) * channels];
        const int current = samples[i * channels];
        // Zero counts as positive. A 440 Hz sine crosses about 880 times a second, and halving
        // that gives 440.
        if ((previous < 0) != (current < 0)) ++crossings;
    }
    return frames == 0 ? 0.0 : crossings / 2.0 / (static_cast<double>(frames) / rate);
}

double Rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    // Summed as double, because a few squares near 32767 x 32767 would overflow a 32-bit int.
    for (std::int16_t sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / samples.size());
}

void WriteWavSine(const std::filesystem::path& path, double seconds, int rate, int channels, double frequency,
                  double amplitude) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = frames * channels * 2;
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto tag = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    tag("RIFF");
    // 36 is 4 bytes for WAVE, 24 for the fmt chunk and 8 for the data chunk's header; the RIFF
    // size leaves out its own first 8 bytes.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * frame / rate);
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        for (int channel = 0; channel < channels; ++channel) put(static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

bool RunGstLaunch(const std::vector<std::string>& pipeline) {
    std::vector<std::string> arguments = {"gst-launch-1.0", "-q"};
    arguments.insert(arguments.end(), pipeline.begin(), pipeline.end());
    return testing_support::RunProgram(arguments) == 0;
}

HeardFile::HeardFile(std::filesystem::path path) : m_Path(std::move(path)) {
    // Appending, so the rewinds of the player (which make a file sink start
    // its file over) only add to what was heard.
    m_Fd = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (m_Fd < 0) throw std::runtime_error("cannot create " + m_Path.string());
}

HeardFile::~HeardFile() { close(m_Fd); }

// The descriptor is close-on-exec, so this sink works only for a pipeline inside this process, not
// in a program started from it.
std::string HeardFile::Sink() const {
    return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! fdsink sync=true fd=" +
           std::to_string(m_Fd);
}

void HeardFile::Clear() {
    // With O_APPEND the next write lands at offset 0; otherwise it would go to the old offset and
    // leave zeros before it.
    if (ftruncate(m_Fd, 0) != 0) throw std::runtime_error("cannot empty " + m_Path.string());
}

std::size_t HeardFile::Bytes() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(m_Path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace sound_test
