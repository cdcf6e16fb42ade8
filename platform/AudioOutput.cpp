#include "platform/AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

float AttenuationToGain(std::int32_t attenuation) {
    if (attenuation <= -10000) return 0.0f;
    if (attenuation >= 0) return 1.0f;
    return std::pow(10.0f, static_cast<float>(attenuation) / 2000.0f);
}

AudioRing::AudioRing(const PcmFormat& format, std::uint32_t size) : m_Format(format), m_Data(size, 0) {
    // Silence of 8-bit PCM is the middle value.
    if (format.bitsPerSample == 8) std::fill(m_Data.begin(), m_Data.end(), std::uint8_t{0x80});
}

bool AudioRing::Write(std::uint32_t offset, const void* data, std::uint32_t n) {
    const std::uint32_t size = Size();
    if (n > size || offset >= size || data == nullptr) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint32_t first = std::min(n, size - offset);
    std::lock_guard lock(m_Mutex);
    std::memcpy(m_Data.data() + offset, bytes, first);
    std::memcpy(m_Data.data(), bytes + first, n - first);
    return true;
}

bool AudioRing::Read(std::uint32_t offset, void* dest, std::uint32_t n) const {
    const std::uint32_t size = Size();
    if (n > size || offset >= size || dest == nullptr) return false;
    auto* bytes = static_cast<std::uint8_t*>(dest);
    const std::uint32_t first = std::min(n, size - offset);
    std::lock_guard lock(m_Mutex);
    std::memcpy(bytes, m_Data.data() + offset, first);
    std::memcpy(bytes + first, m_Data.data(), n - first);
    return true;
}

void AudioRing::SetAttenuation(std::int32_t attenuation) {
    std::lock_guard lock(m_Mutex);
    m_Attenuation = std::clamp(attenuation, -10000, 0);
}

std::int32_t AudioRing::Attenuation() const {
    std::lock_guard lock(m_Mutex);
    return m_Attenuation;
}

std::uint32_t AudioRing::AlignLocked(std::uint32_t offset) const {
    const std::uint32_t block = std::max<std::uint32_t>(1, m_Format.BlockAlign());
    return Size() == 0 ? 0 : (offset % Size()) / block * block;
}

bool AudioRing::RenderLocked(std::uint8_t* out, std::uint32_t len, std::uint32_t& cursor, bool loop) const {
    const std::uint32_t size = Size();
    std::uint32_t done = 0;
    bool more = true;
    while (done < len && size > 0) {
        const std::uint32_t part = std::min(len - done, size - cursor);
        std::memcpy(out + done, m_Data.data() + cursor, part);
        done += part;
        cursor = (cursor + part) % size;
        if (cursor == 0 && !loop) {
            more = false;
            break;
        }
    }
    std::memset(out + done, m_Format.bitsPerSample == 8 ? 0x80 : 0, len - done);
    const float gain = AttenuationToGain(m_Attenuation);
    if (gain >= 1.0f) return more;
    if (m_Format.bitsPerSample == 16) {
        for (std::uint32_t i = 0; i + 1 < len; i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, out + i, 2);
            sample = static_cast<std::int16_t>(std::lround(sample * gain));
            std::memcpy(out + i, &sample, 2);
        }
    } else if (m_Format.bitsPerSample == 8) {
        for (std::uint32_t i = 0; i < len; ++i)
            out[i] = static_cast<std::uint8_t>(128 + std::lround((out[i] - 128) * gain));
    }
    return more;
}

namespace {

// A ring whose cursor moves with the clock while it plays.
class NullAudioRing final : public AudioRing {
public:
    NullAudioRing(const PcmFormat& format, std::uint32_t size, const Clock& clock,
                  std::shared_ptr<const std::atomic<bool>> failPlay)
        : AudioRing(format, size), m_Clock(clock), m_FailPlay(std::move(failPlay)) {}

    std::uint32_t PlayCursor() const override {
        std::lock_guard lock(m_Mutex);
        return CursorLocked();
    }
    void SetPlayCursor(std::uint32_t offset) override {
        std::lock_guard lock(m_Mutex);
        m_Cursor = AlignLocked(offset);
        m_Since = m_Clock.Now();
    }
    bool Play(std::string& error, bool loop) override {
        std::lock_guard lock(m_Mutex);
        if (*m_FailPlay) {
            error = "the null audio device refuses to play";
            return false;
        }
        m_Cursor = CursorLocked();
        m_Since = m_Clock.Now();
        m_Playing = true;
        m_Loop = loop;
        return true;
    }
    void Stop() override {
        std::lock_guard lock(m_Mutex);
        m_Cursor = CursorLocked();
        m_Playing = false;
    }
    bool IsPlaying() const override {
        std::lock_guard lock(m_Mutex);
        return m_Playing && (m_Loop || m_Cursor + PlayedLocked() < Size());
    }

private:
    std::uint64_t PlayedLocked() const {
        const auto elapsed = std::max<std::int64_t>(0, (m_Clock.Now() - m_Since).count());
        return static_cast<std::uint64_t>(static_cast<long double>(elapsed) * Format().BytesPerSecond() / 1e9L);
    }
    std::uint32_t CursorLocked() const {
        if (!m_Playing || Size() == 0) return m_Cursor;
        const std::uint64_t position = m_Cursor + PlayedLocked();
        // Played once to the end, the cursor rests at the start.
        if (!m_Loop && position >= Size()) return 0;
        return AlignLocked(static_cast<std::uint32_t>(position % Size()));
    }

    const Clock& m_Clock;
    std::shared_ptr<const std::atomic<bool>> m_FailPlay;
    std::uint32_t m_Cursor = 0;
    std::chrono::nanoseconds m_Since{0};
    bool m_Playing = false;
    bool m_Loop = true;
};

// Lets SDL's audio go; when nothing else of SDL is in use, SDL's remaining
// state (its D-Bus connection) goes too.
void QuitSdlAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

// After a failed open SDL's audio stays up until the program ends. Letting it
// go at once would wait for the ALSA backend's device watch, which sleeps
// 100 ms at a time, and the start would wait with it; a later failure lets
// its own use go, which then waits for nothing.
void KeepSdlAudioUntilExit() {
    static std::once_flag kept;
    bool first = false;
    std::call_once(kept, [&first] {
        first = true;
        std::atexit(QuitSdlAudio);
    });
    if (!first) QuitSdlAudio();
}

SDL_AudioFormat SdlFormat(const PcmFormat& format) { return format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB; }

// A ring on a device of its own, opened at the ring's format: SDL converts it
// to what the hardware plays. SDL's audio thread pulls from the play cursor.
class SdlAudioRing final : public AudioRing {
public:
    SdlAudioRing(const PcmFormat& format, std::uint32_t size) : AudioRing(format, size) {}
    ~SdlAudioRing() override {
        // Closing waits for SDL's audio thread, so no callback runs afterwards.
        if (m_Device != 0) SDL_CloseAudioDevice(m_Device);
    }

    bool Open(std::string& error) {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(Format().sampleRate);
        wanted.format = SdlFormat(Format());
        wanted.channels = static_cast<Uint8>(Format().channels);
        wanted.samples = 1024;
        wanted.callback = &SdlAudioRing::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        m_Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (m_Device == 0) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    std::uint32_t PlayCursor() const override {
        std::lock_guard lock(m_Mutex);
        return m_Cursor;
    }
    void SetPlayCursor(std::uint32_t offset) override {
        std::lock_guard lock(m_Mutex);
        m_Cursor = AlignLocked(offset);
    }
    bool Play(std::string& error, bool loop) override {
        {
            std::lock_guard lock(m_Mutex);
            m_Playing = true;
            m_Loop = loop;
        }
        SDL_PauseAudioDevice(m_Device, 0);
        return true;
    }
    void Stop() override {
        {
            std::lock_guard lock(m_Mutex);
            m_Playing = false;
        }
        SDL_PauseAudioDevice(m_Device, 1);
    }
    bool IsPlaying() const override {
        std::lock_guard lock(m_Mutex);
        return m_Playing;
    }

private:
    static void Callback(void* userdata, Uint8* stream, int len) {
        auto* ring = static_cast<SdlAudioRing*>(userdata);
        std::lock_guard lock(ring->m_Mutex);
        if (!ring->m_Playing) {
            std::memset(stream, ring->Format().bitsPerSample == 8 ? 0x80 : 0, static_cast<std::size_t>(len));
            return;
        }
        // A ring played once stops at its end; the device then plays silence.
        if (!ring->RenderLocked(stream, static_cast<std::uint32_t>(len), ring->m_Cursor, ring->m_Loop))
            ring->m_Playing = false;
    }

    SDL_AudioDeviceID m_Device = 0;
    std::uint32_t m_Cursor = 0;
    bool m_Playing = false;
    bool m_Loop = true;
};

class SdlAudioDevice final : public AudioDevice {
public:
    explicit SdlAudioDevice(AudioDeviceInfo info) : m_Info(std::move(info)) {}
    ~SdlAudioDevice() override { QuitSdlAudio(); }

    const AudioDeviceInfo& Info() const override { return m_Info; }
    std::unique_ptr<AudioRing> CreateRing(const PcmFormat& format, std::uint32_t size, std::string& error) override {
        auto ring = std::make_unique<SdlAudioRing>(format, size);
        if (!ring->Open(error)) return nullptr;
        return ring;
    }

private:
    AudioDeviceInfo m_Info;
};

}  // namespace

NullAudioDevice::NullAudioDevice(const Clock& clock, AudioDeviceInfo info)
    : m_Clock(clock), m_Info(std::move(info)), m_FailPlay(std::make_shared<std::atomic<bool>>(false)) {}

std::unique_ptr<AudioRing> NullAudioDevice::CreateRing(const PcmFormat& format, std::uint32_t size,
                                                       std::string& error) {
    if (m_FailCreate) {
        error = "the null audio device refuses new buffers";
        return nullptr;
    }
    return std::make_unique<NullAudioRing>(format, size, m_Clock, m_FailPlay);
}

std::unique_ptr<AudioDevice> OpenDefaultAudioDevice(const PcmFormat& format, std::string& error) {
    // Audio brings SDL's event layer up, which would otherwise take SIGINT
    // and SIGTERM for an event queue nobody reads: the program could no
    // longer be ended by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        if (SDL_WasInit(0) == 0) SDL_Quit();
        return nullptr;
    }
    // Open the device once to learn what it plays natively, then let it go:
    // each ring opens it again at its own format.
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.sampleRate);
    wanted.format = SdlFormat(format);
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = 1024;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (device == 0) {
        error = SDL_GetError();
        KeepSdlAudioUntilExit();
        return nullptr;
    }
    SDL_CloseAudioDevice(device);

    AudioDeviceInfo info;
    if (const char* driver = SDL_GetCurrentAudioDriver()) info.driver = driver;
    if (SDL_GetNumAudioDevices(0) > 0)
        if (const char* name = SDL_GetAudioDeviceName(0, 0)) info.name = name;
    info.channels = obtained.channels;
    info.sampleRate = obtained.freq;
    info.bitsPerSample = SDL_AUDIO_BITSIZE(obtained.format);
    return std::make_unique<SdlAudioDevice>(std::move(info));
}

}  // namespace platform
