// Ogg Vorbis sound reader: libvorbisfile over a copy of the whole file held in
// memory.
#pragma once

#include "Project/sound/SoundRead.h"

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The in-memory file that the decoder reads through the callbacks below.
struct OggMemorySource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

// The decoder's callbacks over an OggMemorySource. A seek honours its offset
// from the start, the current position or the end, keeps the position within
// [0, size] and answers -1 for any other origin; otherwise it gives the new
// position.
std::size_t OggMemoryRead(void* destination, std::size_t itemSize, std::size_t itemCount, void* source);
int OggMemorySeek(void* source, ogg_int64_t offset, int origin);
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

class COggSoundRead : public CSoundRead {
public:
    // The sound the output plays: 1 to 8 channels, 8 to 192 kHz. A file
    // outside that is refused when opened.
    static constexpr int kMaxChannels = 8;
    static constexpr long kMinRate = 8000;
    static constexpr long kMaxRate = 192000;

    COggSoundRead() = default;
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(Ogre::DataStreamPtr stream) override;
    HRESULT Reset() override;
    HRESULT Read(DWORD n, std::uint8_t* destination, DWORD* read) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_TotalBytes; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    DWORD GetSamplesLeft() override;

    // The decoder's time position and the sound's length, in seconds.
    double GetTimePosition();
    double GetTimeTotal();

private:
    OggVorbis_File m_File{};
    bool m_bOpen = false;
    ov_callbacks m_Callbacks{};
    OggMemorySource m_Source;
    DWORD m_TotalBytes = 0;
    WAVEFORMATEX m_Format;
    std::vector<std::uint8_t> m_Data;
};
