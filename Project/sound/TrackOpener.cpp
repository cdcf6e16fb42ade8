#include "Project/sound/TrackOpener.h"

#include "Engine/Log.h"

bool CTrackOpener::Request::Take(std::unique_ptr<DirectShowObject>& out) {
    std::lock_guard guard(lock);
    if (!done) return false;
    out = std::move(object);
    return true;
}

CTrackOpener::CTrackOpener() = default;

CTrackOpener::~CTrackOpener() {
    std::deque<std::function<void()>> dropped;
    bool finished = true;
    {
        std::unique_lock guard(m_pShared->lock);
        m_pShared->stop = true;
        m_pShared->wake.notify_all();
        if (m_Thread.joinable())
            finished = m_pShared->ended.wait_for(guard, kShutdownWait, [this] { return m_pShared->finished; });
        dropped.swap(m_pShared->jobs);
    }
    if (m_Thread.joinable()) {
        if (finished) {
            m_Thread.join();
        } else {
            // Its file has not opened in time and may never: the worker ends
            // by itself when it does, and takes apart what it made.
            LogMessage("Music: a file is still being opened; it is left to its thread.");
            m_Thread.detach();
        }
    }
    // Graphs still waiting to be taken apart go here, on the owner's thread.
    dropped.clear();
}

std::shared_ptr<CTrackOpener::Request> CTrackOpener::Open(const std::wstring& path, int volume, bool muted) {
    auto request = std::make_shared<Request>();
    request->path = path;
    request->volume = volume;
    request->muted = muted;
    Post([request] {
        auto object = std::make_unique<DirectShowObject>();
        // The volume goes in before the file is prepared, so that the first
        // sound made ready is already at that volume.
        bool ok = object->Init();
        if (ok) {
            object->SetVolume(request->volume);
            if (request->muted) object->ToggleMute();
            ok = object->RenderFile(request->path);
        }
        if (!ok) object.reset();
        std::lock_guard guard(request->lock);
        request->object = std::move(object);
        request->done = true;
    });
    return request;
}

void CTrackOpener::Close(std::unique_ptr<DirectShowObject> object) {
    if (!object) return;
    // std::function needs a copyable callable: the object rides in a shared holder.
    auto holder = std::make_shared<std::unique_ptr<DirectShowObject>>(std::move(object));
    Post([holder] { holder->reset(); });
}

void CTrackOpener::Post(std::function<void()> job) {
    {
        std::lock_guard guard(m_pShared->lock);
        m_pShared->jobs.push_back(std::move(job));
        if (!m_Thread.joinable()) m_Thread = std::thread([shared = m_pShared] { Loop(shared); });
    }
    m_pShared->wake.notify_one();
}

void CTrackOpener::Loop(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(shared->lock);
            shared->wake.wait(guard, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop) {
                shared->finished = true;
                shared->ended.notify_all();
                return;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job();
    }
}
