#include "platform/MessageQueue.h"

namespace platform {

bool MessageQueue::Mergeable(const MSG& message) {
    return message.message >= WM_REGISTERED_FIRST || message.message == WM_CLOSE;
}

void MessageQueue::Push(const MSG& message) { m_Entries.push_back(Entry{message, false}); }

MessageQueue::Posted MessageQueue::Post(const MSG& message) {
    const bool mergeable = Mergeable(message);
    if (mergeable) {
        auto waiting = m_Mergeable.find(KeyOf(message));
        if (waiting != m_Mergeable.end()) {
            // A setting takes the latest value; a close is a close.
            if (message.message != WM_CLOSE)
                m_Entries[static_cast<std::size_t>(waiting->second - m_FrontSerial)].message.lParam = message.lParam;
            return Posted::Merged;
        }
    }
    // A close gets through whatever else waits: there is one at most a window.
    if (m_Posted >= kMostPosted && message.message != WM_CLOSE) return Posted::Dropped;
    m_Entries.push_back(Entry{message, true});
    ++m_Posted;
    if (mergeable) m_Mergeable[KeyOf(message)] = m_FrontSerial + m_Entries.size() - 1;
    return Posted::Queued;
}

void MessageQueue::Pop() {
    if (m_Entries.empty()) return;
    const Entry& front = m_Entries.front();
    if (front.posted) {
        --m_Posted;
        if (Mergeable(front.message)) {
            auto waiting = m_Mergeable.find(KeyOf(front.message));
            if (waiting != m_Mergeable.end() && waiting->second == m_FrontSerial) m_Mergeable.erase(waiting);
        }
    }
    m_Entries.pop_front();
    ++m_FrontSerial;
}

void MessageQueue::EraseWindow(HWND window) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].message.hwnd != window) m_Entries[kept++] = m_Entries[i];
    if (kept == m_Entries.size()) return;
    m_Entries.resize(kept);
    Rebuild();
}

void MessageQueue::Rebuild() {
    m_Posted = 0;
    m_Mergeable.clear();
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        if (!m_Entries[i].posted) continue;
        ++m_Posted;
        if (Mergeable(m_Entries[i].message)) m_Mergeable[KeyOf(m_Entries[i].message)] = m_FrontSerial + i;
    }
}

}  // namespace platform
