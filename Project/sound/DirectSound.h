// Sound output of the engine program: the one output device opened at start
// with its capability report, and the streaming ring that the Ogg Vorbis
// decoder fills, whose worker stops it once everything written has played.
#pragma once

#include "Project/sound/SoundThread.h"
#include "Project/sound/WaveFormat.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Opens an output device for a format, or gives null with the reason.
using AudioDeviceOpener =
    std::function<std::unique_ptr<platform::AudioDevice>(const platform::PcmFormat& format, std::string& error)>;

// What the output device can do, as the capability report lists it.
struct SoundDeviceCaps {
    DWORD dwFlags = 0;
    DWORD dwMinSecondarySampleRate = 0;
    DWORD dwMaxSecondarySampleRate = 0;
    DWORD dwFreeHwMixingStaticBuffers = 0;
    DWORD dwMaxHwMixingStaticBuffers = 0;
    DWORD dwFreeHw3DStaticBuffers = 0;
    DWORD dwMaxHw3DStaticBuffers = 0;
};

inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
inline constexpr DWORD DSCAPS_EMULDRIVER = 0x20;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

// Opens the default output device at 44100 Hz, 2 channels, 16 bits, logs what
// it reports and keeps it for the rest of the run (the window is not needed
// here). S_OK, or E_FAIL after "  InitDirectSound error: DirectSoundCreate8
// returned <reason>". Tests pass an opener of their own.
HRESULT InitDirectSound(platform::HWND window, const AudioDeviceOpener& open = platform::OpenDefaultAudioDevice);
// The device InitDirectSound opened; null before (or after a failure).
platform::AudioDevice* GetDirectSound();
// Lets the device go (at the end of a run, and between tests). Streams made
// on it must be gone first.
void ReleaseDirectSound();

// The capabilities of a device as it reports them.
SoundDeviceCaps GetSoundDeviceCaps(const platform::AudioDeviceInfo& info);
// The speaker configuration of a channel count: its low byte 2 mono, 4 stereo,
// 3 quadraphonic, 6 for 5.1 and 7 for 7.1; 0 for other counts.
DWORD SpeakerConfigFromChannels(int channels);
// The sentence of a speaker configuration: the low byte picks it, and for
// stereo the third byte adds the arc of the speakers.
std::string SpeakerConfigSentence(DWORD config);
// The sentence for the opened device; "unknown speaker config" without one.
std::string GetSoundDeviceSpeakerConfig();

// A looping ring of 3 s of sound. The decoder writes behind the play cursor;
// a worker thread stops the ring once the time played reaches the bytes
// written, so old data never plays again.
class DirectSoundStream : public CThreadImpl<DirectSoundStream, CThreadT<1>> {
public:
    enum State : std::int32_t { STATE_CREATED = 0, STATE_STOPPED = 1, STATE_PLAYING = 2 };

    // A ring for the format on the opened device. sharedLock, when given, is
    // the owner's lock, which the ring's counters are changed under; otherwise
    // the ring uses a lock of its own. Without a device, or when the device
    // refuses, the stream stays in state 0 with no buffer.
    DirectSoundStream(const WAVEFORMATEX& format, std::recursive_mutex* sharedLock = nullptr,
                      const platform::Clock& clock = platform::SystemClock(), ThreadMode mode = ThreadMode::Threaded);
    ~DirectSoundStream() override;

    // Free bytes between the write position and the play cursor.
    DWORD GetAvailableSize();
    // Appends n bytes at the write position; false (nothing written) when they
    // do not fit.
    bool AddSoundData(const void* source, DWORD n);
    bool Play();
    // Stops a playing ring and empties it.
    bool Stop();
    bool SetVolume(int percent);
    int GetVolume();
    // Mutes (saving the volume) or restores the saved volume.
    void ToggleMute();
    bool IsMuted() const { return m_bMuted; }

    // One round of the worker: stops a ring that has played everything written.
    ThreadStep WorkerThread();
    ThreadStep ThreadBody() { return WorkerThread(); }

    State GetState() const { return m_State; }
    bool StoppedByWorker() const { return m_bStoppedByWorker; }
    DWORD GetRingSize() const { return m_BufferBytes; }
    DWORD GetWritePosition() const { return m_WritePos; }
    const WAVEFORMATEX& GetFormat() const { return m_Format; }
    platform::AudioRing* GetBuffer() { return m_pSoundBuffer.get(); }

private:
    std::recursive_mutex& Lock() { return m_pLock ? *m_pLock : m_OwnLock; }
    std::uint32_t NowMs() const;

    std::unique_ptr<platform::AudioRing> m_pSoundBuffer;
    DWORD m_BufferBytes = 0;
    WAVEFORMATEX m_Format;
    DWORD m_WritePos = 0;
    DWORD m_TotalWritten = 0;
    std::uint32_t m_StartTime = 0;
    int m_SavedVolume = 100;
    bool m_bMuted = false;
    std::atomic<bool> m_bStoppedByWorker{false};
    std::atomic<State> m_State{STATE_CREATED};

    std::recursive_mutex* m_pLock;
    std::recursive_mutex m_OwnLock;
    const platform::Clock& m_Clock;
};
