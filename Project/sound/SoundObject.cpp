/*
 * Plays a sound from a single device buffer that is filled on first use. The constructor only
 * creates the buffer; PlayBuffer goes through RestoreBuffers, which has FillBuffer decode the
 * reader into it once. Volume and mute share m_SavedVolume, so a level requested while muted takes
 * effect on unmuting.
 */
#include "Project/sound/SoundObject.h"

#include "Engine/Log.h"
#include "Project/sound/DirectSound.h"
#include "Project/sound/SoundVolume.h"
#include "desktop/Text.h"

#include <algorithm>
#include <vector>

SoundObject::SoundObject(std::unique_ptr<CSoundRead> reader, std::string name, float duration)
    : m_fDuration(duration), m_pSoundRead(std::move(reader)), m_Name(std::move(name)) {
    platform::AudioDevice* device = GetDirectSound();
    if (!device || !m_pSoundRead || m_pSoundRead->GetSize() == 0) return;
    std::string error;
    m_pDSBuffer = device->CreateRing(ToPcmFormat(m_pSoundRead->GetFormat()), m_pSoundRead->GetSize(), error);
    if (m_pDSBuffer) m_BufferBytes = m_pDSBuffer->Size();
}

HRESULT SoundObject::SetVolume(int percent) {
    if (!m_pDSBuffer) return S_OK;
    m_SavedVolume = percent;
    int volume = percent;
    // Maps the percentage into the object's own range: with 20 to 100, a request of 50 becomes 60.
    if (m_MinVolume != 0 || m_MaxVolume != 100)
        volume = static_cast<int>((m_MaxVolume - m_MinVolume) * (percent / 100.0f) + m_MinVolume);
    // The request is already saved at this point, so E_FAIL here only means it is not audible yet.
    if (m_bMuted) return E_FAIL;
    m_pDSBuffer->SetAttenuation(VolumeToAttenuation(volume));
    return S_OK;
}

void SoundObject::PlayBuffer(bool loop) {
    if (!m_pDSBuffer) return;
    if (FAILED(RestoreBuffers())) return;
    // A sound already playing is rewound instead of started again; loop matters only for a start.
    if (m_pDSBuffer->IsPlaying()) {
        m_pDSBuffer->SetPlayCursor(0);
    } else {
        std::string error;
        if (m_pDSBuffer->Play(error, loop)) m_bStarted = true;
    }
    m_bPlaying = true;
}

void SoundObject::Stop() {
    if (!m_pDSBuffer) return;
    m_pDSBuffer->Stop();
    m_bPlaying = false;
    m_pDSBuffer->SetPlayCursor(0);
}

HRESULT SoundObject::RestoreBuffers() {
    if (!m_pDSBuffer) return S_OK;
    // Our buffers are never taken away; one whose sound is not in yet is filled.
    return m_bFilled ? S_OK : FillBuffer();
}

HRESULT SoundObject::FillBuffer() {
    if (!m_pDSBuffer || !m_pSoundRead) return S_OK;
    // The smaller size keeps both the decoding and the write within the buffer.
    const DWORD size = std::min(m_pSoundRead->GetSize(), m_BufferBytes);
    std::vector<std::uint8_t> data(size, 0);
    DWORD done = 0;
    while (done < size) {
        DWORD read = 0;
        const HRESULT hr = m_pSoundRead->Read(std::min<DWORD>(size - done, 100000), data.data() + done, &read);
        if (FAILED(hr)) return hr;
        // A reader that ends early leaves the rest silent rather than spinning.
        if (read == 0) break;
        done += read;
    }
    // Rewinds the reader, so a fill repeated after a failed write starts from the first sample.
    m_pSoundRead->Reset();
    if (!m_pDSBuffer->Write(0, data.data(), size)) {
        LogMessage(FormatString("  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s", m_Name.c_str(),
                                "E_FAIL"));
        return E_FAIL;
    }
    m_bFilled = true;
    return S_OK;
}

void SoundObject::ToggleMute() {
    if (!m_pDSBuffer) return;
    if (m_bMuted) {
        // Cleared first, because SetVolume stops short of the buffer while the flag is set.
        m_bMuted = false;
        SetVolume(m_SavedVolume);
        return;
    }
    // Goes straight to the buffer, leaving m_SavedVolume intact for unmuting.
    m_pDSBuffer->SetAttenuation(-10000);
    m_bMuted = true;
}
