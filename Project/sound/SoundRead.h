// A reader of decoded sound: 16-bit PCM out of a complete file in memory.
#pragma once

#include "Project/sound/WaveFormat.h"
#include "platform/WinTypes.h"

#include <OgreDataStream.h>

#include <cstdint>

class CSoundRead {
public:
    virtual ~CSoundRead() = default;
    // Prepares the reader on a complete file.
    virtual HRESULT Open(Ogre::DataStreamPtr stream) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Up to n bytes of PCM into destination; *read says how many came. Fewer
    // than n only at the end of the sound.
    virtual HRESULT Read(DWORD n, std::uint8_t* destination, DWORD* read) = 0;
    // Releases the decoder state.
    virtual HRESULT Close() = 0;
    // Total PCM bytes of the sound.
    virtual DWORD GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames not yet decoded (low 32 bits).
    virtual DWORD GetSamplesLeft() = 0;
};
