// Sound output: a looping ring of PCM bytes with a play cursor and a gain,
// on an output device. The real device plays through SDL2 audio; the null
// device moves its cursors by a clock (a manual one in tests) and plays nothing.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Interleaved integer PCM (8-bit unsigned or 16-bit signed little-endian samples).
struct PcmFormat {
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;

    std::uint32_t BlockAlign() const { return channels * (bitsPerSample / 8u); }
    std::uint32_t BytesPerSecond() const { return BlockAlign() * sampleRate; }
};

// What an opened output device reports about itself.
struct AudioDeviceInfo {
    std::string driver;        // the audio driver in use ("pulseaudio", "alsa", "disk" ...)
    std::string name;          // the device's name; empty when the driver gives none
    int channels = 0;          // the device's own channel count
    int sampleRate = 0;        // the device's own sample rate (Hz)
    int bitsPerSample = 0;     // the device's own sample size
};

// Attenuation in hundredths of a decibel as a linear gain: 10^(a / 2000);
// -10000 (or less) is silence and 0 (or more) is full level.
float AttenuationToGain(std::int32_t attenuation);

// A looping buffer of sound in one PCM format. The writer puts bytes at offsets
// of its choice; the device plays from the play cursor, wrapping at the end.
class AudioRing {
public:
    AudioRing(const PcmFormat& format, std::uint32_t size);
    virtual ~AudioRing() = default;
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    const PcmFormat& Format() const { return m_Format; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_Data.size()); }

    // Copies n bytes (at most the ring's size) into the ring from offset on; a
    // write across the end continues at 0. False (nothing written) for a count
    // above the size or an offset outside the ring.
    bool Write(std::uint32_t offset, const void* data, std::uint32_t n);
    // The opposite: n bytes of the ring from offset on, wrapping.
    bool Read(std::uint32_t offset, void* dest, std::uint32_t n) const;

    // The byte offset the device plays next.
    virtual std::uint32_t PlayCursor() const = 0;
    // Moves the play cursor (kept within the ring, on a sample frame).
    virtual void SetPlayCursor(std::uint32_t offset) = 0;
    // Starts playing from the play cursor: looping, or once up to the end of
    // the ring, where it stops by itself. False with the reason when the
    // device refuses.
    virtual bool Play(std::string& error, bool loop = true) = 0;
    // Stops playing; the play cursor stays where it is.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;

    // Attenuation in hundredths of a decibel, -10000 (silence) to 0.
    void SetAttenuation(std::int32_t attenuation);
    std::int32_t Attenuation() const;

protected:
    // Fills out with len bytes played from cursor (which advances, wrapping),
    // scaled by the gain; without loop it stops at the end of the ring, fills
    // the rest with silence and returns false. The caller holds m_Mutex.
    bool RenderLocked(std::uint8_t* out, std::uint32_t len, std::uint32_t& cursor, bool loop = true) const;
    std::uint32_t AlignLocked(std::uint32_t offset) const;

    mutable std::mutex m_Mutex;

private:
    PcmFormat m_Format;
    std::vector<std::uint8_t> m_Data;
    std::int32_t m_Attenuation = 0;
};

// An output device that makes rings.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual const AudioDeviceInfo& Info() const = 0;
    // A new, stopped ring of size bytes with its cursor at 0; null with the
    // reason in error when the device cannot play the format.
    virtual std::unique_ptr<AudioRing> CreateRing(const PcmFormat& format, std::uint32_t size, std::string& error) = 0;
};

// Opens the default output device through SDL2 audio, asking for the format,
// and reads what it reports. Each ring then opens the device at its own
// format, and SDL converts to what the device plays. Null with SDL's error
// text when there is no usable device.
std::unique_ptr<AudioDevice> OpenDefaultAudioDevice(const PcmFormat& format, std::string& error);

// A device that plays nothing: its rings' cursors advance with the clock at
// the ring format's byte rate while playing. Tests can make it refuse.
class NullAudioDevice : public AudioDevice {
public:
    NullAudioDevice(const Clock& clock, AudioDeviceInfo info);
    const AudioDeviceInfo& Info() const override { return m_Info; }
    std::unique_ptr<AudioRing> CreateRing(const PcmFormat& format, std::uint32_t size, std::string& error) override;

    // From now on, refuse new rings / every ring's Play.
    void SetFailCreate(bool fail) { m_FailCreate = fail; }
    void SetFailPlay(bool fail) { *m_FailPlay = fail; }

private:
    const Clock& m_Clock;
    AudioDeviceInfo m_Info;
    bool m_FailCreate = false;
    std::shared_ptr<std::atomic<bool>> m_FailPlay;
};

}  // namespace platform
