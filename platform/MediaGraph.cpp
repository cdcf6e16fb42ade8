#include "platform/MediaGraph.h"

#include "platform/Utf8.h"

#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// How long opening a file may take before it counts as unplayable, and how
// long a move to a new position may take to settle.
constexpr GstClockTime kOpenTimeout = 10 * GST_SECOND;
constexpr GstClockTime kSeekSettleTimeout = 2 * GST_SECOND;

bool InitGStreamer() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    return ready;
}

// The result code that fits an error message of the pipeline.
HRESULT ResultOfError(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    HRESULT hr = E_FAIL;
    if (error) {
        if (error->domain == GST_RESOURCE_ERROR &&
            (error->code == GST_RESOURCE_ERROR_NOT_FOUND || error->code == GST_RESOURCE_ERROR_OPEN_READ))
            hr = VFW_E_NOT_FOUND;
        else if (error->domain == GST_STREAM_ERROR &&
                 (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
                  error->code == GST_STREAM_ERROR_WRONG_TYPE || error->code == GST_STREAM_ERROR_DECODE ||
                  error->code == GST_STREAM_ERROR_DEMUX))
            hr = VFW_E_UNSUPPORTED_STREAM;
        g_error_free(error);
    }
    return hr;
}

// Whether the name is a regular file now: opened without waiting (a pipe
// without a writer would hold a plain open) and judged by what the opened
// descriptor is.
bool IsRegularFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

// A sink made from a pipeline description; null when it does not parse.
GstElement* MakeSink(const std::string& description) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        g_error_free(error);
        if (sink) gst_object_unref(sink);
        return nullptr;
    }
    return sink;
}

class PlaybinGraph final : public FilterGraph,
                           public MediaControl,
                           public MediaPosition,
                           public MediaEvent,
                           public BasicAudio {
public:
    PlaybinGraph(GstElement* playbin) : m_pPlaybin(playbin), m_pBus(gst_element_get_bus(playbin)) {}
    ~PlaybinGraph() override {
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        gst_object_unref(m_pBus);
        gst_object_unref(m_pPlaybin);
    }
    PlaybinGraph(const PlaybinGraph&) = delete;
    PlaybinGraph& operator=(const PlaybinGraph&) = delete;

    HRESULT RenderFile(const std::wstring& path) override {
        // Only a regular file goes to the decoders: a pipe or a device put in
        // its place would block the opening for good.
        if (!IsRegularFile(EncodeUtf8(path))) return VFW_E_NOT_FOUND;
        GError* error = nullptr;
        gchar* uri = gst_filename_to_uri(EncodeUtf8(path).c_str(), &error);
        if (!uri) {
            if (error) g_error_free(error);
            return VFW_E_NOT_FOUND;
        }
        g_object_set(m_pPlaybin, "uri", uri, nullptr);
        g_free(uri);
        // The sound made ready now goes through the volume set so far; only
        // a later change needs it made again.
        m_bVolumeChanged = false;
        const HRESULT hr = Preroll();
        if (FAILED(hr)) gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        return hr;
    }

    MediaControl* QueryMediaControl() override { return this; }
    MediaEvent* QueryMediaEvent() override { return this; }
    MediaPosition* QueryMediaPosition() override { return this; }
    BasicAudio* QueryBasicAudio() override { return this; }

    HRESULT Run() override {
        // Whatever the bus still holds (an end seen while stopping) is stale now.
        gst_bus_set_flushing(m_pBus, TRUE);
        gst_bus_set_flushing(m_pBus, FALSE);
        // The sound waiting at the output went through the volume of its
        // time: a volume set since then (a new track made silent, a mute)
        // must hold from the first sample on, so that sound is made again.
        if (m_bVolumeChanged.exchange(false)) {
            gint64 position = 0;
            if (gst_element_query_position(m_pPlaybin, GST_FORMAT_TIME, &position) && position >= 0)
                Seek(position);
        }
        return gst_element_set_state(m_pPlaybin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
    }

    HRESULT Stop() override {
        return gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
    }

    HRESULT put_CurrentPosition(double seconds) override {
        if (!std::isfinite(seconds) || seconds < 0) return E_INVALIDARG;
        return Seek(static_cast<gint64>(seconds * GST_SECOND)) ? S_OK : E_FAIL;
    }

    HRESULT get_CurrentPosition(double* seconds) override {
        gint64 position = 0;
        if (!seconds || !gst_element_query_position(m_pPlaybin, GST_FORMAT_TIME, &position) || position < 0)
            return E_FAIL;
        *seconds = static_cast<double>(position) / GST_SECOND;
        return S_OK;
    }

    HRESULT get_Duration(double* seconds) override {
        gint64 duration = 0;
        if (!seconds || !gst_element_query_duration(m_pPlaybin, GST_FORMAT_TIME, &duration) || duration < 0)
            return E_FAIL;
        *seconds = static_cast<double>(duration) / GST_SECOND;
        return S_OK;
    }

    HRESULT WaitForCompletion(long timeoutMs, long* eventCode) override {
        const GstClockTime timeout = timeoutMs < 0 ? GST_CLOCK_TIME_NONE : timeoutMs * GST_MSECOND;
        GstMessage* message = gst_bus_timed_pop_filtered(
            m_pBus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message) return E_ABORT;
        const long code = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? EC_COMPLETE : EC_ERRORABORT;
        gst_message_unref(message);
        if (eventCode) *eventCode = code;
        return S_OK;
    }

    HRESULT put_Volume(long attenuation) override {
        if (attenuation < -10000 || attenuation > 0) return E_INVALIDARG;
        g_object_set(m_pPlaybin, "volume", AttenuationToLinearVolume(attenuation), nullptr);
        m_bVolumeChanged = true;
        return S_OK;
    }

    HRESULT get_Volume(long* attenuation) override {
        if (!attenuation) return E_INVALIDARG;
        gdouble volume = 0.0;
        g_object_get(m_pPlaybin, "volume", &volume, nullptr);
        *attenuation = LinearVolumeToAttenuation(volume);
        return S_OK;
    }

private:
    // Moves to the position (nanoseconds), dropping what was queued.
    bool Seek(gint64 position) {
        if (!gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position))
            return false;
        // The output is refilled from the new position at the volume of now;
        // once that is done the position reads back as the one asked for.
        m_bVolumeChanged = false;
        gst_element_get_state(m_pPlaybin, nullptr, nullptr, kSeekSettleTimeout);
        return true;
    }

    // Pauses the new file at its start and waits until it is ready to play
    // or has failed.
    HRESULT Preroll() {
        const GstStateChangeReturn change = gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED);
        if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) return S_OK;
        // A change that failed at once has already posted its error.
        const bool failedAtOnce = change == GST_STATE_CHANGE_FAILURE;
        GstMessage* message = gst_bus_timed_pop_filtered(
            m_pBus, failedAtOnce ? 0 : kOpenTimeout,
            static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (!message) return failedAtOnce ? E_FAIL : VFW_E_TIMEOUT;
        HRESULT hr = failedAtOnce ? E_FAIL : S_OK;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) hr = ResultOfError(message);
        gst_message_unref(message);
        return hr;
    }

    GstElement* m_pPlaybin;
    GstBus* m_pBus;
    std::atomic<bool> m_bVolumeChanged{false};
};

}  // namespace

std::unique_ptr<FilterGraph> CreatePlaybinGraph(const MediaSinks& sinks, HRESULT& hr) {
    hr = REGDB_E_CLASSNOTREG;
    if (!InitGStreamer()) return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return nullptr;
    gst_object_ref_sink(playbin);
    hr = E_FAIL;
    for (const auto& [property, description] : {std::pair{"audio-sink", sinks.audio}, {"video-sink", sinks.video}}) {
        if (description.empty()) continue;
        GstElement* sink = MakeSink(description);
        if (!sink) {
            gst_object_unref(playbin);
            return nullptr;
        }
        g_object_set(playbin, property, sink, nullptr);
    }
    hr = S_OK;
    return std::make_unique<PlaybinGraph>(playbin);
}

double AttenuationToLinearVolume(long attenuation) {
    if (attenuation <= -10000) return 0.0;
    if (attenuation >= 0) return 1.0;
    return std::pow(10.0, static_cast<double>(attenuation) / 2000.0);
}

long LinearVolumeToAttenuation(double volume) {
    if (!(volume > 0.0)) return -10000;
    const long attenuation = std::lround(2000.0 * std::log10(volume));
    return attenuation < -10000 ? -10000 : attenuation;
}

}  // namespace platform
