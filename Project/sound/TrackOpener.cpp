#include "Project/sound/TrackOpener.h"

bool CTrackOpener::Request::Take(std::unique_ptr<DirectShowObject>& out) {
    std::lock_guard guard(lock);
    if (!done) return false;
    out = std::move(object);
    return true;
}

CTrackOpener::CTrackOpener() = default;

CTrackOpener::~CTrackOpener() {
    {
        std::lock_guard guard(m_Lock);
        m_bStop = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
    // Graphs still waiting to be taken apart go here, on the owner's thread.
    m_Jobs.clear();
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
        std::lock_guard guard(m_Lock);
        m_Jobs.push_back(std::move(job));
        if (!m_Thread.joinable()) m_Thread = std::thread([this] { Loop(); });
    }
    m_Wake.notify_one();
}

void CTrackOpener::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(m_Lock);
            m_Wake.wait(guard, [this] { return m_bStop || !m_Jobs.empty(); });
            if (m_bStop) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job();
    }
}
