// A stand-in for the optional BASS library, built as a shared library that the
// tests put into a program folder. It plays nothing: it keeps the state of its
// streams and the global volume, and records the calls made to it, which a
// test reads and steers through the FakeBass_ functions.
// FAKE_BASS_INIT_ERROR=<code> in the environment makes BASS_Init fail.
// Built without BASS_ChannelStop (FAKE_BASS_WITHOUT_CHANNEL_STOP) or without
// BASS_PluginLoad (FAKE_BASS_WITHOUT_PLUGIN_LOAD) for the incomplete variants.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;

namespace {

// The streams play 16-bit stereo at 44100 Hz.
constexpr double kBytesPerSecond = 176400.0;
constexpr int kFileNotFound = 2;
constexpr int kBadHandle = 5;

struct Stream {
    bool active = false;
    bool loop = false;
    QWORD position = 0;
    // 10 s, or 1764000 bytes. Nothing advances the position, so a test has to move it or end the
    // stream itself.
    QWORD length = static_cast<QWORD>(10 * kBytesPerSecond);
};

// Guards all the state below. The exported functions take it, while Record and Find expect it to
// be held already; the mutex is not recursive, so neither may lock it again.
std::mutex g_Lock;
std::map<DWORD, Stream> g_Streams;
// Starts at 1 because 0 is what a failed creation returns. Handles are never reused, so a released
// one stays invalid.
DWORD g_NextHandle = 1;
int g_Error = 0;
DWORD g_Volume = 10000;
bool g_FailPlay = false;
std::string g_Calls;

void Record(const std::string& call) {
    if (!g_Calls.empty()) g_Calls += ';';
    g_Calls += call;
}

Stream* Find(DWORD handle) {
    const auto found = g_Streams.find(handle);
    // Sets the error on both outcomes: 5 for an unknown handle, 0 otherwise. A successful lookup
    // therefore wipes an earlier error.
    if (found == g_Streams.end()) {
        g_Error = kBadHandle;
        return nullptr;
    }
    g_Error = 0;
    return &found->second;
}

}  // namespace

extern "C" {

int BASS_Init(int device, DWORD freq, DWORD flags, void*, const void*) {
    std::lock_guard lock(g_Lock);
    // Read on every call, so a test can set it just before the player starts. A failed start is
    // not recorded.
    if (const char* error = std::getenv("FAKE_BASS_INIT_ERROR")) {
        g_Error = std::atoi(error);
        return 0;
    }
    Record("init " + std::to_string(device) + " " + std::to_string(freq) + " " + std::to_string(flags));
    return 1;
}

int BASS_Free() {
    std::lock_guard lock(g_Lock);
    Record("free");
    return 1;
}

int BASS_SetConfig(DWORD option, DWORD value) {
    std::lock_guard lock(g_Lock);
    // Only option 5 changes the stored volume, but a call with another option is recorded as "vol"
    // as well.
    if (option == 5) g_Volume = value;
    Record("vol " + std::to_string(value));
    return 1;
}

DWORD BASS_GetConfig(DWORD option) {
    std::lock_guard lock(g_Lock);
    return option == 5 ? g_Volume : 0;
}

// Printed in hexadecimal this is the 2041100 that the player's log lines are checked for.
DWORD BASS_GetVersion() { return 0x02041100; }

DWORD BASS_StreamCreateFile(int memory, const void* file, QWORD offset, QWORD length, DWORD flags) {
    std::lock_guard lock(g_Lock);
    Stream stream;
    // For memory only the sizes and flags are recorded; the bytes are never looked at, so any
    // content is accepted.
    if (memory) {
        Record("memory " + std::to_string(length) + " " + std::to_string(offset) + " " + std::to_string(flags));
    } else {
        // A wide path, as the Unicode flag says.
        const std::filesystem::path path(static_cast<const wchar_t*>(file));
        // A path without the wide-character flag is refused, as is a file name containing
        // "missing". No other file needs to exist. A refusal uses up no handle and leaves no
        // record.
        if ((flags & 0x80000000u) == 0 || path.filename().string().find("missing") != std::string::npos) {
            g_Error = kFileNotFound;
            return 0;
        }
        Record("file " + path.filename().string());
    }
    const DWORD handle = g_NextHandle++;
    g_Streams[handle] = stream;
    g_Error = 0;
    return handle;
}

int BASS_StreamFree(DWORD handle) {
    std::lock_guard lock(g_Lock);
    if (!Find(handle)) return 0;
    g_Streams.erase(handle);
    Record("release " + std::to_string(handle));
    return 1;
}

int BASS_ChannelPlay(DWORD handle, int restart) {
    std::lock_guard lock(g_Lock);
    Stream* stream = Find(handle);
    if (!stream) return 0;
    // Recorded before the forced failure, so a test sees attempts that did not start as well.
    Record("play " + std::to_string(handle));
    if (g_FailPlay) {
        g_Error = 3;
        return 0;
    }
    stream->active = true;
    // Without restart the stream goes on from the position it had.
    if (restart) stream->position = 0;
    return 1;
}

#ifndef FAKE_BASS_WITHOUT_CHANNEL_STOP
int BASS_ChannelStop(DWORD handle) {
    std::lock_guard lock(g_Lock);
    Stream* stream = Find(handle);
    if (!stream) return 0;
    // The position is left alone; only a restart or a test moves it.
    stream->active = false;
    Record("stop " + std::to_string(handle));
    return 1;
}
#endif

int BASS_ErrorGetCode() {
    std::lock_guard lock(g_Lock);
    return g_Error;
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    std::lock_guard lock(g_Lock);
    const Stream* stream = Find(handle);
    return stream && stream->active ? 1 : 0;
}

DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
    std::lock_guard lock(g_Lock);
    Stream* stream = Find(handle);
    if (!stream) return static_cast<DWORD>(-1);
    // The mask says which flags to change: flags 4 with mask 4 turns looping on, flags 0 with mask
    // 4 turns it off, and a mask without that bit only reports the state. All three are recorded.
    if (mask & 4) stream->loop = (flags & 4) != 0;
    Record("loop " + std::to_string(handle) + " " + (stream->loop ? "1" : "0"));
    return stream->loop ? 4 : 0;
}

#ifndef FAKE_BASS_WITHOUT_PLUGIN_LOAD
DWORD BASS_PluginLoad(const char* file, DWORD) {
    std::lock_guard lock(g_Lock);
    const std::filesystem::path path(file);
    // Accepts only an absolute path to an existing file. The content is not read, so empty files
    // will do as plug-ins.
    if (!path.is_absolute() || !std::filesystem::exists(path)) {
        g_Error = kFileNotFound;
        return 0;
    }
    Record("plugin " + path.filename().string());
    return 1;
}
#endif

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD) {
    std::lock_guard lock(g_Lock);
    const Stream* stream = Find(handle);
    // All bits set marks the failure, since 0 is a valid position.
    return stream ? stream->position : ~QWORD{0};
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD position) {
    std::lock_guard lock(g_Lock);
    // The handle is only checked; the seconds come from the position passed in, so 1764000 bytes
    // give 10.0.
    return Find(handle) ? static_cast<double>(position) / kBytesPerSecond : -1.0;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD) {
    std::lock_guard lock(g_Lock);
    const Stream* stream = Find(handle);
    return stream ? stream->length : ~QWORD{0};
}

// What the player called since the last look, separated by ';'.
const char* FakeBass_TakeCalls() {
    std::lock_guard lock(g_Lock);
    // Static, so the returned text stays valid after the call, until the next one overwrites it.
    static std::string taken;
    taken = g_Calls;
    g_Calls.clear();
    return taken.c_str();
}

// The stream played to its end.
void FakeBass_End(DWORD handle) {
    std::lock_guard lock(g_Lock);
    // Clears the active state even for a looping stream and leaves the position where it was.
    if (Stream* stream = Find(handle)) stream->active = false;
}

void FakeBass_SetPosition(DWORD handle, double seconds) {
    std::lock_guard lock(g_Lock);
    if (Stream* stream = Find(handle)) stream->position = static_cast<QWORD>(seconds * kBytesPerSecond);
}

// From now on every start fails.
void FakeBass_FailPlay(int fail) {
    std::lock_guard lock(g_Lock);
    // Applies to all streams and stays in force until it is called with 0.
    g_FailPlay = fail != 0;
}

DWORD FakeBass_Volume() {
    std::lock_guard lock(g_Lock);
    return g_Volume;
}

bool FakeBass_IsLooping(DWORD handle) {
    std::lock_guard lock(g_Lock);
    const Stream* stream = Find(handle);
    return stream && stream->loop;
}

}  // extern "C"
