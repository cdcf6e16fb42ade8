#include "platform/MessageQueue.h"

#include <algorithm>

namespace platform {

void MessageQueue::Push(const MSG& message) { m_First.push_back(FirstEntry{message, false}); }

bool MessageQueue::CloseWaiting(HWND window) const {
    // There is one close a window at most, and few windows.
    if (m_ClosesWaiting == 0) return false;
    return std::any_of(m_First.begin(), m_First.end(),
                       [window](const FirstEntry& entry) { return entry.postedClose && entry.message.hwnd == window; });
}

MessageQueue::Posted MessageQueue::Post(const MSG& message) {
    if (message.message == WM_CLOSE) {
        // A close is a close; it gets through whatever else waits.
        if (CloseWaiting(message.hwnd)) return Posted::Merged;
        m_First.push_back(FirstEntry{message, true});
        ++m_ClosesWaiting;
        return Posted::Queued;
    }
    const bool mergeable = Mergeable(message);
    if (mergeable) {
        auto waiting = m_Mergeable.find(KeyOf(message));
        if (waiting != m_Mergeable.end()) {
            // A setting takes the latest value.
            m_Posted[static_cast<std::size_t>(waiting->second - m_FrontSerial)].lParam = message.lParam;
            return Posted::Merged;
        }
    }
    const auto declared = m_Declared.find(message.message);
    if (declared != m_Declared.end()) {
        // None of the values it takes: nothing to keep. One of them: there
        // are few, so it is kept whatever else waits.
        if (message.wParam > declared->second) return Posted::Dropped;
    } else if (PostedWaiting() >= kMostPosted) {
        return Posted::Dropped;
    }
    m_Posted.push_back(message);
    if (mergeable) m_Mergeable[KeyOf(message)] = m_FrontSerial + m_Posted.size() - 1;
    return Posted::Queued;
}

void MessageQueue::Pop() {
    if (!m_First.empty()) {
        if (m_First.front().postedClose) --m_ClosesWaiting;
        m_First.pop_front();
        return;
    }
    if (m_Posted.empty()) return;
    const MSG& front = m_Posted.front();
    if (Mergeable(front)) {
        auto waiting = m_Mergeable.find(KeyOf(front));
        if (waiting != m_Mergeable.end() && waiting->second == m_FrontSerial) m_Mergeable.erase(waiting);
    }
    m_Posted.pop_front();
    ++m_FrontSerial;
}

void MessageQueue::EraseWindow(HWND window) {
    std::erase_if(m_First, [window](const FirstEntry& entry) { return entry.message.hwnd == window; });
    std::erase_if(m_Posted, [window](const MSG& message) { return message.hwnd == window; });
    Rebuild();
}

void MessageQueue::Rebuild() {
    m_ClosesWaiting = static_cast<std::size_t>(
        std::count_if(m_First.begin(), m_First.end(), [](const FirstEntry& entry) { return entry.postedClose; }));
    m_Mergeable.clear();
    for (std::size_t i = 0; i < m_Posted.size(); ++i)
        if (Mergeable(m_Posted[i])) m_Mergeable[KeyOf(m_Posted[i])] = m_FrontSerial + i;
}

}  // namespace platform
