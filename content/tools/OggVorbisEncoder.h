// Encodes generated sound as an Ogg Vorbis file in memory: the built-in music
// track and the sound tests' fixtures are made with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct OggVorbisFormat {
    int rate = 44100;
    int channels = 2;
    // Variable bit rate quality, -0.1 to 1.
    float quality = 0.4f;
    // Comment tags, as name and value.
    std::vector<std::pair<std::string, std::string>> tags;
};

// Writes the samples of one frame: one value a channel, -1 to 1.
using OggVorbisFrameSource = std::function<void(long frame, float* channels)>;

// The whole file of `frames` frames. Throws std::runtime_error when the
// encoder refuses the format.
std::vector<std::uint8_t> EncodeOggVorbis(const OggVorbisFormat& format, long frames,
                                          const OggVorbisFrameSource& source);
