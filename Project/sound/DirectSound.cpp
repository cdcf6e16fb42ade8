/*
 * Keeps the one audio device of the process, logs what it can do, and plays streamed PCM data
 * through a looping ring buffer made on it. InitDirectSound has to succeed before a
 * DirectSoundStream is constructed, since the constructor takes its ring from that device; a
 * stream without a ring refuses data and playback. AddSoundData writes behind the last block and
 * counts the bytes, Play notes the start time and wakes the worker, and the worker stops the ring
 * once the time played covers the bytes written. Positions, counts and state change under Lock(),
 * which is taken again in nested calls and so must stay recursive.
 */
#include "Project/sound/DirectSound.h"

#include "Engine/Log.h"
#include "Project/sound/SoundVolume.h"
#include "desktop/Text.h"

#include <chrono>

namespace {

// Owns the device. GetDirectSound hands out the bare pointer, which dangles after
// ReleaseDirectSound or a later successful InitDirectSound.
std::unique_ptr<platform::AudioDevice> g_pDirectSound;
SoundDeviceCaps g_DeviceCaps;

// The buffer calls of the ring report no codes of their own: their failures
// log the generic failure code.
void LogFailure(const char* format) { LogMessage(FormatString(format, static_cast<unsigned>(E_FAIL))); }

void LogDeviceCaps(const SoundDeviceCaps& caps) {
    LogMessage(" Sound device parameters:");
    const std::pair<DWORD, const char*> flags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers"},
    };
    // GetSoundDeviceCaps sets just the two primary buffer flags, so for its result the other lines
    // stay out of the log.
    for (const auto& [flag, line] : flags)
        if (caps.dwFlags & flag) LogMessage(line);
    LogMessage(FormatString("  supports sample rates from %u Hz to %u Hz", caps.dwMinSecondarySampleRate,
                            caps.dwMaxSecondarySampleRate));
    LogMessage(FormatString("  number of unallocated static buffers %u", caps.dwFreeHwMixingStaticBuffers));
    LogMessage(FormatString("  maximum number of static buffers %u", caps.dwMaxHwMixingStaticBuffers));
    LogMessage(FormatString("  number of unallocated 3-D buffers %u", caps.dwFreeHw3DStaticBuffers));
    LogMessage(FormatString("  maximum number of static 3-D buffers %u", caps.dwMaxHw3DStaticBuffers));
    LogMessage(FormatString("%s", GetSoundDeviceSpeakerConfig().c_str()));
}

}  // namespace

// The window handle is ignored. On failure, including an empty opener, an earlier device and its
// caps stay as they were.
HRESULT InitDirectSound(platform::HWND, const AudioDeviceOpener& open) {
    // The device plays what SDL mixes for it: the primary format of the system.
    const platform::PcmFormat primary{2, 44100, 16};
    std::string error;
    std::unique_ptr<platform::AudioDevice> device = open ? open(primary, error) : nullptr;
    if (!device) {
        LogMessage(FormatString("  InitDirectSound error: DirectSoundCreate8 returned %s", error.c_str()));
        return E_FAIL;
    }
    // Stored before the logging, because the speaker line of LogDeviceCaps reads the device
    // through g_pDirectSound.
    g_pDirectSound = std::move(device);
    g_DeviceCaps = GetSoundDeviceCaps(g_pDirectSound->Info());
    LogDeviceCaps(g_DeviceCaps);
    return S_OK;
}

platform::AudioDevice* GetDirectSound() { return g_pDirectSound.get(); }

void ReleaseDirectSound() {
    g_pDirectSound.reset();
    g_DeviceCaps = {};
}

SoundDeviceCaps GetSoundDeviceCaps(const platform::AudioDeviceInfo& info) {
    // Mixing happens in software and converts any rate; what the device itself
    // plays is its own rate, channel count and sample size.
    SoundDeviceCaps caps;
    if (info.bitsPerSample >= 16) caps.dwFlags |= DSCAPS_PRIMARY16BIT;
    if (info.channels >= 2) caps.dwFlags |= DSCAPS_PRIMARYSTEREO;
    caps.dwMinSecondarySampleRate = static_cast<DWORD>(info.sampleRate);
    caps.dwMaxSecondarySampleRate = static_cast<DWORD>(info.sampleRate);
    return caps;
}

// The results are indexes into the sentences of SpeakerConfigSentence: 6 channels give 6, the five
// surround speakers with a subwoofer. 0xFF lies past the table and so reads as unknown.
DWORD SpeakerConfigFromChannels(int channels) {
    switch (channels) {
        case 1: return 2;
        case 2: return 4;
        case 4: return 3;
        case 6: return 6;
        case 8: return 7;
        default: return 0xFF;
    }
}

// The low byte picks the sentence; bits 16 to 23 hold the arc in degrees, used for stereo alone.
// 0x00140004 means stereo (4) with an arc of 20.
std::string SpeakerConfigSentence(DWORD config) {
    static const char* const sentences[] = {
        "The audio is passed through directly, without being configured for speakers.",
        "The audio is played through headphones.",
        "The audio is played through a single speaker.",
        "The audio is played through quadraphonic speakers.",
        "The audio is played through stereo speakers.",
        "The audio is played through surround speakers.",
        "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.",
        "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
    };
    const DWORD speakers = config & 0xFF;
    if (speakers >= std::size(sentences)) return "unknown speaker config";
    std::string sentence = sentences[speakers];
    if (speakers == 4) {
        const DWORD arc = (config >> 16) & 0xFF;
        if (arc == 20 || arc == 10 || arc == 5 || arc == 180)
            sentence += FormatString("The speakers are directed over an arc of %u degrees.", arc);
    }
    return sentence;
}

std::string GetSoundDeviceSpeakerConfig() {
    if (!g_pDirectSound) return "unknown speaker config";
    return SpeakerConfigSentence(SpeakerConfigFromChannels(g_pDirectSound->Info().channels));
}

// ---------------------------------------------------------------------------

DirectSoundStream::DirectSoundStream(const WAVEFORMATEX& format, std::recursive_mutex* sharedLock,
                                     const platform::Clock& clock, ThreadMode mode)
    : CThreadImpl(mode), m_Format(format), m_pLock(sharedLock), m_Clock(clock) {
    m_Format.cbSize = 0;
    platform::AudioDevice* device = GetDirectSound();
    // Both early returns leave m_pSoundBuffer null, which the other methods test before they touch
    // the ring.
    if (!device) return;
    // Three seconds of sound.
    const DWORD bytes = 3 * m_Format.nAvgBytesPerSec;
    std::string error;
    m_pSoundBuffer = device->CreateRing(ToPcmFormat(m_Format), bytes, error);
    if (!m_pSoundBuffer) {
        LogFailure("pDirectSound->CreateSoundBuffer FAILED: %x");
        return;
    }
    // The ring's own size, not the requested one, is what the write position wraps at. For 44100
    // Hz, 16-bit stereo the request is 3 * 176400 = 529200 bytes.
    m_BufferBytes = m_pSoundBuffer->Size();
    m_State = STATE_STOPPED;
}

DirectSoundStream::~DirectSoundStream() {
    // The worker uses the ring, so it has to end before the ring is stopped and destroyed.
    StopThread();
    if (m_pSoundBuffer) m_pSoundBuffer->Stop();
}

std::uint32_t DirectSoundStream::NowMs() const {
    // A 32-bit millisecond count, as the multimedia timer gives; differences
    // taken in unsigned arithmetic survive its wrap.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock.Now()).count());
}

// Free space runs from the write position round to the play cursor. In a ring of 1000 bytes,
// writing at 700 with the cursor at 200 leaves 1000 - 700 + 200 = 500.
DWORD DirectSoundStream::GetAvailableSize() {
    if (!m_pSoundBuffer) return 0;
    std::lock_guard lock(Lock());
    const DWORD cursor = m_pSoundBuffer->PlayCursor();
    const DWORD size = m_BufferBytes;
    // An empty ring and a full one look alike; the decoder never fills it up.
    if (m_WritePos > cursor) return size - m_WritePos + cursor;
    if (m_WritePos < cursor) return cursor - m_WritePos;
    return size;
}

// Takes the whole block or none of it: one larger than the free space is refused, and the caller
// has to offer it again later.
bool DirectSoundStream::AddSoundData(const void* source, DWORD n) {
    if (!m_pSoundBuffer || source == nullptr || n == 0) return false;
    std::lock_guard lock(Lock());
    if (n > GetAvailableSize()) {
        LogMessage("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize");
        return false;
    }
    if (!m_pSoundBuffer->Write(m_WritePos, source, n)) {
        LogFailure("m_pSoundBuffer->Lock FAILED: %x");
        return false;
    }
    // Counted after the write succeeded; bytes that never reached the ring would make the worker
    // stop too late.
    m_TotalWritten += n;
    // In a ring of 1000 bytes, 300 bytes written at 900 move the position to 200.
    m_WritePos = (m_WritePos + n) % m_BufferBytes;
    return true;
}

// Add data before calling this: with nothing written, the worker finds 0 bytes played >= 0 written
// and stops the stream in its first round.
bool DirectSoundStream::Play() {
    if (!m_pSoundBuffer) {
        LogMessage("DirectSoundStream == Can't play!");
        return false;
    }
    {
        std::lock_guard lock(Lock());
        std::string error;
        if (!m_pSoundBuffer->Play(error)) {
            LogFailure("m_pSoundBuffer->Play FAILED: %x");
            return false;
        }
        m_bStoppedByWorker = false;
        m_StartTime = NowMs();
        m_State = STATE_PLAYING;
    }
    // The worker suspends itself whenever the stream is not playing, so each start has to wake it.
    ResumeThread();
    return true;
}

// Drops whatever was not yet played. Cursor and write position both return to 0, so
// GetAvailableSize then offers the whole ring. Returns false if the stream was not playing.
bool DirectSoundStream::Stop() {
    if (!m_pSoundBuffer) return false;
    std::lock_guard lock(Lock());
    if (m_State != STATE_PLAYING) return false;
    m_pSoundBuffer->Stop();
    m_pSoundBuffer->SetPlayCursor(0);
    m_WritePos = 0;
    m_TotalWritten = 0;
    m_State = STATE_STOPPED;
    return true;
}

bool DirectSoundStream::SetVolume(int percent) {
    if (m_bMuted) {
        m_SavedVolume = percent;
        return true;
    }
    if (!m_pSoundBuffer) {
        LogFailure("m_pSoundBuffer->SetVolume FAILED: %x");
        return false;
    }
    m_pSoundBuffer->SetAttenuation(VolumeToAttenuation(percent));
    return true;
}

// Reads the level back from the ring, so during a mute it reflects the muted level and not
// m_SavedVolume.
int DirectSoundStream::GetVolume() {
    if (!m_pSoundBuffer) {
        LogFailure("m_pSoundBuffer->GetVolume FAILED: %x");
        return 0;
    }
    return AttenuationToVolume(m_pSoundBuffer->Attenuation());
}

void DirectSoundStream::ToggleMute() {
    if (m_bMuted) {
        // Cleared first, since SetVolume would otherwise just save the value again and leave the
        // ring silent.
        m_bMuted = false;
        SetVolume(m_SavedVolume);
        return;
    }
    // Must be read before the ring is attenuated, or the unmute would bring back silence.
    m_SavedVolume = GetVolume();
    if (m_pSoundBuffer) m_pSoundBuffer->SetAttenuation(-10000);
    m_bMuted = true;
}

ThreadStep DirectSoundStream::WorkerThread() {
    if (!m_pSoundBuffer) return ThreadStep::ExitWith(1);
    {
        // The owner's lock keeps the decoder from writing while the ring empties.
        std::lock_guard lock(Lock());
        if (m_State != STATE_PLAYING) return ThreadStep::SuspendSelf();
        // The time played, not the play cursor, tells when the ring has run dry:
        // the looping buffer would otherwise replay old data.
        const std::uint32_t elapsedMs = NowMs() - m_StartTime;
        // At 176400 bytes per second, 2000 ms make 352800 bytes; with 300000 written, the ring has
        // run dry. Dividing as double keeps the fractions of a second.
        const auto played = static_cast<DWORD>(static_cast<double>(elapsedMs) / 1000.0 * m_Format.nAvgBytesPerSec);
        if (!m_bStoppedByWorker && played >= m_TotalWritten) {
            // Set before Stop, which leaves it alone; the next Play clears it. It tells an end by
            // lack of data from a Stop by the owner.
            m_bStoppedByWorker = true;
            Stop();
        }
    }
    // The lock is released by now, so the decoder can write during the sleep. A dry ring may go on
    // for about 50 ms before it is noticed.
    return ThreadStep::SleepFor(50);
}
