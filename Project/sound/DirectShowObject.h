// Plays one music file of the user's playlist (any format the media graph
// decodes) with a worker thread that waits for the end of the file, rewinds
// it and either lets it run on (looping) or stops it.
#pragma once

#include "Project/sound/SoundThread.h"
#include "platform/MediaGraph.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class DirectShowObject : public CThreadImpl<DirectShowObject, CThreadT<1>> {
public:
    enum State : std::int32_t { STATE_NONE = 0, STATE_STOPPED = 1, STATE_RUNNING = 2 };

    // How long the worker waits for the end of the file at a time before it
    // looks whether it should end.
    static constexpr long WAIT_SLICE_MS = 100;

    // Makes the graph; null with the reason in hr when it cannot be made.
    using GraphFactory = std::function<std::unique_ptr<platform::FilterGraph>(HRESULT& hr)>;

    // An object whose graph comes from makeGraph, or, without one, from the
    // process-wide factory (a playbin on the default sound output).
    explicit DirectShowObject(GraphFactory makeGraph = {}, ThreadMode mode = ThreadMode::Threaded);
    ~DirectShowObject() override;

    // Replaces the process-wide factory (tests send the sound to a sink of
    // their own); an empty one restores the default.
    static void SetDefaultGraphFactory(GraphFactory makeGraph);

    // Makes the graph and takes its interfaces; true at once when done before.
    bool Init();
    // Opens the file in the graph; false (logged) when it cannot be played.
    bool RenderFile(const std::wstring& path);
    // Plays from the current position; a running object is stopped (and so
    // rewound) first.
    void Play(bool loop);
    // Pauses and rewinds to the start.
    bool Stop();
    bool SetPosition(float seconds);
    // The volume in percent; while muted it is only kept for the unmute.
    bool SetVolume(int percent);
    // Mutes (keeping the volume read back from the graph) or restores it.
    void ToggleMute();
    // Position and duration in seconds; 0 (and S_OK) without the position
    // interface. A failure leaves seconds 0 and gives the graph's result.
    HRESULT GetCurrentPosition(double& seconds);
    HRESULT GetDuration(double& seconds);

    // Whether the object was asked to play and has not stopped since: the
    // graph itself reaches playing a little later.
    bool IsRunning() const { return m_State == STATE_RUNNING; }
    State GetState() const { return m_State; }
    bool IsMuted() const { return m_bMuted; }
    int GetSavedVolume() const { return m_SavedVolume; }
    bool IsLooping() const { return m_bLoop; }

    // One round of the worker: waits a while for the end of the file.
    ThreadStep WorkerThread();
    ThreadStep ThreadBody() { return WorkerThread(); }

private:
    // The end of the file: rewind, and stop unless looping.
    ThreadStep OnCompletion();

    GraphFactory m_MakeGraph;
    std::unique_ptr<platform::FilterGraph> m_pGraphBuilder;
    platform::MediaControl* m_pMediaControl = nullptr;
    platform::MediaPosition* m_pMediaPosition = nullptr;
    platform::MediaEvent* m_pMediaEvent = nullptr;
    platform::BasicAudio* m_pBasicAudio = nullptr;

    int m_SavedVolume = 100;
    bool m_bMuted = false;
    std::atomic<bool> m_bLoop{false};
    std::atomic<State> m_State{STATE_NONE};
    // Counts the starts, so the worker can tell an end it waited for from
    // the end of an earlier run.
    std::atomic<std::uint64_t> m_RunCount{0};
    // Serialises start, stop and the worker's handling of the end.
    std::recursive_mutex m_Lock;
};
