// The optional BASS audio library: the entry points the music player calls,
// looked up in a library loaded at run time from the program's folder. The
// library is not part of this system and is normally absent.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

using QWORD = std::uint64_t;

inline constexpr DWORD BASS_CONFIG_GVOL_STREAM = 5;  // the global stream volume, 0 to 10000
inline constexpr DWORD BASS_SAMPLE_LOOP = 4;
inline constexpr DWORD BASS_UNICODE = 0x80000000u;   // the file name is wide text
inline constexpr DWORD BASS_POS_BYTE = 0;
inline constexpr DWORD BASS_ACTIVE_PLAYING = 1;
inline constexpr QWORD BASS_POSITION_ERROR = ~QWORD{0};

struct BassFunctions {
    int (*BASS_Init)(int device, DWORD freq, DWORD flags, void* window, const void* clsid) = nullptr;
    int (*BASS_Free)() = nullptr;
    int (*BASS_SetConfig)(DWORD option, DWORD value) = nullptr;
    DWORD (*BASS_GetConfig)(DWORD option) = nullptr;
    DWORD (*BASS_GetVersion)() = nullptr;
    DWORD (*BASS_StreamCreateFile)(int memory, const void* file, QWORD offset, QWORD length, DWORD flags) = nullptr;
    int (*BASS_StreamFree)(DWORD handle) = nullptr;
    int (*BASS_ChannelPlay)(DWORD handle, int restart) = nullptr;
    int (*BASS_ChannelStop)(DWORD handle) = nullptr;
    int (*BASS_ErrorGetCode)() = nullptr;
    DWORD (*BASS_ChannelIsActive)(DWORD handle) = nullptr;
    DWORD (*BASS_ChannelFlags)(DWORD handle, DWORD flags, DWORD mask) = nullptr;
    DWORD (*BASS_PluginLoad)(const char* file, DWORD flags) = nullptr;
    QWORD (*BASS_ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
    double (*BASS_ChannelBytes2Seconds)(DWORD handle, QWORD position) = nullptr;
    QWORD (*BASS_ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;

    // The library's error code for a failure message; -1 when it cannot say.
    int ErrorCode() const { return BASS_ErrorGetCode ? BASS_ErrorGetCode() : -1; }
};

// What the tracks played by the library share: its entry points, and the one
// global stream volume that a mute saves and an unmute brings back.
struct BassState {
    BassFunctions fn;
    // The volume to restore, 0 to 10000, and how many tracks are muted now;
    // the volume comes back when the last muted track is unmuted.
    int m_SavedBassVolume = 0;
    int m_MutedTracks = 0;
};
