/*
 * Decodes Ogg Vorbis to 16-bit PCM by letting libvorbisfile pull its bytes through four callbacks.
 * Open copies the stream into m_Data, points m_Source at it and hands m_Source to the decoder, so
 * both must stay in place until Close. Read, Reset and the position queries then work on that one
 * decoder state, and m_bOpen tells whether it exists.
 */
#include "Project/sound/OggSoundRead.h"

#include "Engine/Log.h"
#include "desktop/Text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

// Copies what is left when more is asked for, so 0 means the end of the data. The count returned
// is in bytes, which equals items for an itemSize of 1, the size vorbisfile uses.
std::size_t OggMemoryRead(void* destination, std::size_t itemSize, std::size_t itemCount, void* source) {
    auto* memory = static_cast<OggMemorySource*>(source);
    const std::size_t left = memory->size - memory->position;
    const std::size_t wanted = itemSize * itemCount;
    const std::size_t n = std::min(wanted, left);
    if (n > 0) std::memcpy(destination, memory->data + memory->position, n);
    memory->position += n;
    return n;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int origin) {
    auto* memory = static_cast<OggMemorySource*>(source);
    ogg_int64_t base = 0;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<ogg_int64_t>(memory->position); break;
        case SEEK_END: base = static_cast<ogg_int64_t>(memory->size); break;
        default: return -1;
    }
    // Keep the position inside the data, so a later read never copies from
    // outside it.
    const auto size = static_cast<ogg_int64_t>(memory->size);
    ogg_int64_t target = 0;
    // Compares with the room on either side of base instead of adding first, so a huge offset
    // cannot overflow. With size 100 and base 40, an offset of 70 gives 100, -50 gives 0 and 10
    // gives 50.
    if (offset > size - base) target = size;
    else if (offset < -base) target = 0;
    else target = base + offset;
    memory->position = static_cast<std::size_t>(target);
    // vorbisfile takes only -1 as a failed seek, so a positive position counts as success.
    return static_cast<int>(memory->position);
}

// The bytes belong to m_Data, so ov_clear has nothing to release here.
int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return static_cast<long>(static_cast<OggMemorySource*>(source)->position); }

COggSoundRead::~COggSoundRead() { Close(); }

HRESULT COggSoundRead::Open(Ogre::DataStreamPtr stream) {
    // An earlier decoder must go before m_Data is resized, because it reads through m_Source into
    // that memory.
    Close();
    const std::size_t size = stream ? stream->size() : 0;
    // The decoder's seek answers positions as int: larger files are refused.
    if (size > static_cast<std::size_t>(INT_MAX)) {
        LogMessage(FormatString("  COggSoundRead::Open error: ov_open_callbacks returned %i", OV_EREAD));
        return E_FAIL;
    }
    m_Data.resize(size);
    const std::size_t got = (stream && size > 0) ? stream->read(m_Data.data(), size) : 0;
    // A short read shrinks the data to what arrived, and m_Source takes its pointer only after
    // this last resize.
    m_Data.resize(got);
    m_Source = {m_Data.data(), m_Data.size(), 0};

    m_Callbacks.read_func = &OggMemoryRead;
    m_Callbacks.seek_func = &OggMemorySeek;
    m_Callbacks.close_func = &OggMemoryClose;
    m_Callbacks.tell_func = &OggMemoryTell;
    const int result = ov_open_callbacks(&m_Source, &m_File, nullptr, 0, m_Callbacks);
    if (result < 0) {
        LogMessage(FormatString("  COggSoundRead::Open error: ov_open_callbacks returned %i", result));
        return E_FAIL;
    }
    // Set before the format check, so that the Close on refusal really clears the decoder.
    m_bOpen = true;
    const vorbis_info* info = ov_info(&m_File, -1);
    // Only what the output can play: anything else would make a ring of a
    // size out of all proportion (its byte rate wraps for the largest rates).
    if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate < kMinRate ||
        info->rate > kMaxRate) {
        LogMessage(FormatString("  COggSoundRead::Open error: %i channels at %li Hz cannot be played",
                                info ? info->channels : 0, info ? info->rate : 0L));
        Close();
        return E_FAIL;
    }
    m_Format = MakePcmFormat(static_cast<std::uint16_t>(info->channels), static_cast<std::uint32_t>(info->rate));
    // Frames times bytes per frame: 441000 frames of 4 bytes make 1764000.
    m_TotalBytes = static_cast<DWORD>(m_Format.nBlockAlign * ov_pcm_total(&m_File, -1));
    return S_OK;
}

HRESULT COggSoundRead::Reset() {
    m_Source.position = 0;
    if (m_bOpen) ov_pcm_seek(&m_File, 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(DWORD n, std::uint8_t* destination, DWORD* read) {
    *read = 0;
    if (!m_bOpen) return E_FAIL;
    DWORD remaining = n;
    // ov_read may deliver less than asked, so the loop goes on until n bytes are in or the sound
    // ends.
    while (remaining > 0) {
        int bitstream = 0;
        // Little-endian, 16-bit, signed samples, at most 4096 bytes a call.
        const long result = ov_read(&m_File, reinterpret_cast<char*>(destination),
                                    static_cast<int>(std::min<DWORD>(remaining, 4096)), 0, 2, 1, &bitstream);
        if (result == 0) break;
        // Bytes decoded before the error stay counted in *read.
        if (result < 0) {
            LogMessage("  COggSoundRead::Read error: error in the stream");
            return E_FAIL;
        }
        *read += static_cast<DWORD>(result);
        destination += result;
        remaining -= static_cast<DWORD>(result);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close() {
    // ov_clear runs only on an opened decoder, which makes repeated calls harmless.
    if (m_bOpen) ov_clear(&m_File);
    m_bOpen = false;
    return S_OK;
}

DWORD COggSoundRead::GetSamplesLeft() {
    if (!m_bOpen) return 0;
    return static_cast<DWORD>(ov_pcm_total(&m_File, -1) - ov_pcm_tell(&m_File));
}

double COggSoundRead::GetTimePosition() {
    // The decoder reads its stream tables by the position: only a valid one.
    if (!m_bOpen || ov_pcm_tell(&m_File) < 0) return 0.0;
    return ov_time_tell(&m_File);
}

double COggSoundRead::GetTimeTotal() { return m_bOpen ? ov_time_total(&m_File, -1) : 0.0; }
