// The PCM record that the sound readers describe their data with.
#pragma once

#include "platform/AudioOutput.h"

#include <cstdint>

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    std::uint16_t wFormatTag = WAVE_FORMAT_PCM;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

// 16-bit PCM of the channel count and rate, with its block size and byte rate.
inline WAVEFORMATEX MakePcmFormat(std::uint16_t channels, std::uint32_t rate) {
    WAVEFORMATEX format;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

inline platform::PcmFormat ToPcmFormat(const WAVEFORMATEX& format) {
    return {format.nChannels, format.nSamplesPerSec, format.wBitsPerSample};
}
