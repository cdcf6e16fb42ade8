/*
 * Write queues name and text pairs under m_Mutex, and Run takes the whole queue in one swap, so
 * the store is changed with the mutex released. One condition variable serves both directions: it
 * wakes the thread for new values or the stop, and it wakes WaitUntilDone when a batch is
 * finished. m_bWriting covers the time in which a batch has left the queue but is not yet written.
 */
#include "Project/app/SettingWriter.h"

#include <algorithm>
#include <system_error>

#include "desktop/Text.h"
#include "platform/Log.h"
#include "platform/Registry.h"

CSettingWriter::CSettingWriter(HKEY root, std::wstring keyPath) : m_Root(root), m_KeyPath(std::move(keyPath)) {}

CSettingWriter::~CSettingWriter() {
    {
        // Run tests the flag under this mutex. Set without it, the flag could change between that
        // test and the sleep, and the notification would be lost.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void CSettingWriter::Write(const std::wstring& name, const std::wstring& text) {
    std::vector<std::pair<std::wstring, std::wstring>> inline_;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Waiting.emplace_back(name, text);
        if (!m_Thread.joinable()) {
            try {
                m_Thread = std::thread(&CSettingWriter::Run, this);
            } catch (const std::system_error& e) {
                // No thread to be had: written here, as it would have been
                // without one.
                platform::LogMessage(std::string("Settings written without a thread of their own: ") + e.what());
                // Taken out here but written below, after the mutex is released. m_Thread is still
                // not joinable, so the next Write tries again to start it.
                inline_.swap(m_Waiting);
            }
        }
    }
    if (!inline_.empty()) WriteBatch(inline_);
    // Not notify_one: a caller in WaitUntilDone sleeps on the same variable and could take the
    // only wake-up.
    m_Changed.notify_all();
}

bool CSettingWriter::WaitUntilDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [this] { return m_Waiting.empty() && !m_bWriting; });
}

void CSettingWriter::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_bStop || !m_Waiting.empty(); });
        if (m_Waiting.empty()) return;  // stopped with nothing left to write
        std::vector<std::pair<std::wstring, std::wstring>> batch;
        batch.swap(m_Waiting);
        m_bWriting = true;
        lock.unlock();

        // Values handed over during this call gather in m_Waiting and form the next batch.
        WriteBatch(batch);
        lock.lock();
        m_bWriting = false;
        m_Changed.notify_all();
    }
}

void CSettingWriter::WriteBatch(const std::vector<std::pair<std::wstring, std::wstring>>& batch) {
    std::vector<platform::RegWrite> writes;
    writes.reserve(batch.size());
    for (const auto& [name, text] : batch) writes.push_back({m_KeyPath, name, platform::RegValue::String(text)});
    if (platform::WriteValues(m_Root, writes)) return;
    // The store logged why; this says what was lost.
    std::vector<std::wstring> seen;
    std::string names;
    // Each name is listed once: A, B, A is logged as "A, B".
    for (const auto& [name, text] : batch) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        names += (names.empty() ? "" : ", ") + WideToUtf8(name);
    }
    platform::LogMessage("Settings not saved: " + names + " (the running program keeps the new value)");
}
