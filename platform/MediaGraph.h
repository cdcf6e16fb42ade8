// Playback of whole media files (the user's music) through GStreamer's
// playbin, offered as a filter graph with four small interfaces: control,
// position, completion events and audio volume. Each interface answers with a
// result code as the rest of the sound code expects. All calls are safe from
// any thread.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

namespace platform {

// Result codes of the graph besides S_OK and E_FAIL.
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);            // a wait timed out
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);  // no playbin element
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);      // the file is not there
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x8004022Fu);  // nothing decodes it
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);        // the file did not open in time

// Completion event codes.
inline constexpr long EC_COMPLETE = 1;    // the end of the file was played
inline constexpr long EC_ERRORABORT = 3;  // playback stopped on an error

// Starts and pauses playback.
class MediaControl {
public:
    virtual ~MediaControl() = default;
    // Plays from the current position. Completion events from before the
    // call are dropped: they belong to an earlier run.
    virtual HRESULT Run() = 0;
    // Pauses; the position stays where it is.
    virtual HRESULT Stop() = 0;
};

// Positions in seconds.
class MediaPosition {
public:
    virtual ~MediaPosition() = default;
    // Moves playback to the position, dropping what was queued.
    virtual HRESULT put_CurrentPosition(double seconds) = 0;
    virtual HRESULT get_CurrentPosition(double* seconds) = 0;
    virtual HRESULT get_Duration(double* seconds) = 0;
};

// The end of playback.
class MediaEvent {
public:
    virtual ~MediaEvent() = default;
    // Waits up to the time limit for the end of the file or an error: S_OK
    // with EC_COMPLETE or EC_ERRORABORT, or E_ABORT when nothing came.
    virtual HRESULT WaitForCompletion(long timeoutMs, long* eventCode) = 0;
};

// The volume of the sound, as an attenuation in hundredths of a decibel:
// -10000 (silence) to 0 (full level).
class BasicAudio {
public:
    virtual ~BasicAudio() = default;
    // E_INVALIDARG outside -10000 to 0.
    virtual HRESULT put_Volume(long attenuation) = 0;
    virtual HRESULT get_Volume(long* attenuation) = 0;
};

// A graph that plays one file. The interfaces belong to the graph and live as
// long as it; a graph that lacks one gives null.
class FilterGraph {
public:
    virtual ~FilterGraph() = default;
    // Opens the file with the decoders it needs and prepares it for playing
    // (paused at its start). Fails for a missing or unplayable file, and for
    // anything but a regular file (a pipe, a device) without waiting on it.
    virtual HRESULT RenderFile(const std::wstring& path) = 0;
    virtual MediaControl* QueryMediaControl() = 0;
    virtual MediaEvent* QueryMediaEvent() = 0;
    virtual MediaPosition* QueryMediaPosition() = 0;
    virtual BasicAudio* QueryBasicAudio() = 0;
};

// Where a graph sends sound and pictures: GStreamer pipeline descriptions
// ("fakesink sync=true", "autoaudiosink" ...). An empty audio sink is
// GStreamer's default output; the pictures of a file with a video stream go
// nowhere by default, so no window ever opens.
struct MediaSinks {
    std::string audio;
    std::string video = "fakesink";
};

// A playbin graph with the sinks. Null with REGDB_E_CLASSNOTREG (GStreamer or
// its playbin missing) or E_FAIL (a sink description that does not parse) in hr.
std::unique_ptr<FilterGraph> CreatePlaybinGraph(const MediaSinks& sinks, HRESULT& hr);

// Conversions between an attenuation and the linear volume factor that
// GStreamer takes: 10^(a / 2000), -10000 being 0; and back, 2000 * log10(v)
// rounded, -10000 for 0 and below.
double AttenuationToLinearVolume(long attenuation);
long LinearVolumeToAttenuation(double volume);

}  // namespace platform
