// Opens the user's music files away from the frame loop: one worker thread
// makes each file's media graph and prepares it for playing, and takes apart
// the graphs of the files played. The frame loop asks for a file and looks,
// frame after frame, whether it is ready; it never waits for a file.
#pragma once

#include "Project/sound/DirectShowObject.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CTrackOpener {
public:
    // One file asked for: done once the worker has tried it; object is null
    // when the file cannot be played (the reason is logged).
    struct Request {
        std::wstring path;
        int volume = 0;      // the volume the graph starts with, in percent
        bool muted = false;  // whether it starts muted
        mutable std::mutex lock;
        bool done = false;
        std::unique_ptr<DirectShowObject> object;

        // True once done; then moves the object (or null) out.
        bool Take(std::unique_ptr<DirectShowObject>& out);
    };

    CTrackOpener();
    // Drops the files not yet begun, waits for the one being opened, and
    // takes apart what is left.
    ~CTrackOpener();
    CTrackOpener(const CTrackOpener&) = delete;
    CTrackOpener& operator=(const CTrackOpener&) = delete;

    // Queues the file; the worker starts with the first request.
    std::shared_ptr<Request> Open(const std::wstring& path, int volume, bool muted);
    // Stops and takes apart a graph on the worker.
    void Close(std::unique_ptr<DirectShowObject> object);

private:
    void Loop();
    void Post(std::function<void()> job);

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    bool m_bStop = false;
    std::thread m_Thread;
};
