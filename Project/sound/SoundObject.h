// A sound held whole in one buffer: filled from its reader, played once or
// looped, with its own volume range and mute.
#pragma once

#include "Project/sound/SoundRead.h"
#include "platform/AudioOutput.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class SoundObject {
public:
    // A sound on a buffer of the reader's size (made on the opened device);
    // without a device, or when the device refuses, the object has no buffer
    // and every operation does nothing.
    SoundObject(std::unique_ptr<CSoundRead> reader, std::string name, float duration);

    HRESULT SetVolume(int percent);
    void PlayBuffer(bool loop);
    void Stop();
    // Fills a buffer whose contents are not there yet.
    HRESULT RestoreBuffers();
    // Decodes the whole sound into the buffer.
    HRESULT FillBuffer();
    // Mutes, or restores the last requested volume.
    void ToggleMute();

    bool IsPlaying() const { return m_pDSBuffer && m_pDSBuffer->IsPlaying(); }
    bool IsStarted() const { return m_bStarted; }
    float GetDuration() const { return m_fDuration; }
    platform::AudioRing* GetBuffer() { return m_pDSBuffer.get(); }

    int m_MinVolume = 0;
    int m_MaxVolume = 100;

private:
    std::unique_ptr<platform::AudioRing> m_pDSBuffer;
    DWORD m_BufferBytes = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pSoundRead;
    bool m_bPlaying = false;
    bool m_bStarted = false;
    bool m_bFilled = false;
    std::string m_Name;
    int m_SavedVolume = 100;
    bool m_bMuted = false;
};
