// Opens the user's music files away from the frame loop: one worker thread
// makes each file's media graph and prepares it for playing, and takes apart
// the graphs of the files played. The frame loop asks for a file and looks,
// frame after frame, whether it is ready; it never waits for a file.
#pragma once

#include "Project/sound/DirectShowObject.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CTrackOpener {
public:
    // How long the owner going away waits for the file being opened. A file
    // can block its opening for good (a pipe put in its place, a hung network
    // mount); the program's end must not wait for it.
    static constexpr std::chrono::milliseconds kShutdownWait{300};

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
    // Drops the files not yet begun and waits for the one being opened, up
    // to kShutdownWait; a worker still busy then is left to end by itself
    // (it holds what it uses) and takes apart what it made.
    ~CTrackOpener();
    CTrackOpener(const CTrackOpener&) = delete;
    CTrackOpener& operator=(const CTrackOpener&) = delete;

    // Queues the file; the worker starts with the first request.
    std::shared_ptr<Request> Open(const std::wstring& path, int volume, bool muted);
    // Stops and takes apart a graph on the worker.
    void Close(std::unique_ptr<DirectShowObject> object);

private:
    // What the worker shares with the opener; it outlives the opener when
    // the worker is left behind.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable ended;
        std::deque<std::function<void()>> jobs;
        bool stop = false;
        bool finished = false;  // the worker has left its loop
    };
    static void Loop(const std::shared_ptr<Shared>& shared);
    void Post(std::function<void()> job);

    std::shared_ptr<Shared> m_pShared = std::make_shared<Shared>();
    std::thread m_Thread;
};
