#include "platform/XConnectionReader.h"

#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/XWireEvent.h"

namespace platform::x11 {
namespace {

// Reads at most this many events a turn, so that the other reader gets its turn.
constexpr int kMostEventsARead = 1024;

// Waits before the reader looks again at what the owner's own requests on
// the connection (making a window) may have read from the socket into XCB
// meanwhile: short while events come, doubled after each quiet turn up to the
// longest.
constexpr int kShortestWaitMs = 5;
constexpr int kLongestWaitMs = 50;

// How long the owner has to end the program once the connection has ended
// before the reader ends it.
constexpr int kOwnerGraceMs = 2000;

// The changes of a window that only the server reports: one of these that
// another client sent is a forgery.
bool IsWindowChange(int type) {
    switch (type) {
    case DestroyNotify:
    case UnmapNotify:
    case MapNotify:
    case ConfigureNotify:
    case ReparentNotify:
    case GravityNotify:
    case CirculateNotify:
    case FocusIn:
    case FocusOut: return true;
    default: return false;
    }
}

}  // namespace

ConnectionReader::ConnectionReader(::Display* events, ::Display* requests, PostedDecoder decode)
    : m_Display(events), m_Requests(requests), m_Decode(std::move(decode)), m_OwnerProcess(getpid()) {}

ConnectionReader::~ConnectionReader() { Stop(); }

void ConnectionReader::Start() {
    if (m_Thread || Lost()) return;
    m_Stop = false;
    m_Thread = std::make_unique<std::thread>([this] { Run(); });
}

void ConnectionReader::Stop() {
    if (!m_Thread) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Stopped.notify_all();
    // A forked copy of the process has no such thread to join.
    if (getpid() != m_OwnerProcess) {
        (void)m_Thread.release();
        return;
    }
    m_Thread->join();
    m_Thread.reset();
}

bool ConnectionReader::Lost() const { return m_Lost.load(); }

void ConnectionReader::Wake() {
    // Under the lock, so that an owner between its look and its wait does
    // not miss it.
    { std::lock_guard<std::mutex> lock(m_Mutex); }
    m_Arrived.notify_all();
}

void ConnectionReader::ConnectionEnded() {
    m_Lost = true;
    Wake();
}

void ConnectionReader::Wait(int timeoutMs, const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto waiting = [&] { return !m_Queue.Empty() || !m_Inbox.empty() || Lost() || ready(); };
    if (waiting()) return;
    if (!Running()) {
        // No thread reads: what comes is seen on the connection itself.
        lock.unlock();
        pollfd descriptor{ConnectionNumber(m_Display), POLLIN, 0};
        poll(&descriptor, 1, timeoutMs);
        return;
    }
    if (timeoutMs < 0)
        m_Arrived.wait(lock, waiting);
    else
        m_Arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), waiting);
}

void ConnectionReader::Push(const MSG& message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Queue.Push(message);
}

void ConnectionReader::Declare(UINT message, WPARAM last) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Queue.Declare(message, last);
}

bool ConnectionReader::TakeMessage(MSG* message, bool remove) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Queue.Empty()) return false;
    if (message) *message = m_Queue.Front();
    if (remove) m_Queue.Pop();
    return true;
}

void ConnectionReader::EraseWindow(HWND window) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Queue.EraseWindow(window);
}

bool ConnectionReader::TakeEvent(XEvent* event) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Inbox.empty() || m_Queue.InputWaiting() >= kMostWaitingInput) return false;
    *event = m_Inbox.front();
    m_Inbox.pop_front();
    return true;
}

bool ConnectionReader::PeekEvent(XEvent* event) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Inbox.empty()) return false;
    *event = m_Inbox.front();
    return true;
}

bool ConnectionReader::EventsWaiting() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Inbox.empty();
}

ConnectionReader::Dropped ConnectionReader::TakeDropped() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_Dropped, Dropped{});
}

std::set<::Window> ConnectionReader::TakeChangedWindows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_ChangedWindows, {});
}

// Files one event just read: a posted message goes into the message queue at
// once (checked, merged or dropped there), anything else into the inbox.
// Answers whether anything was added.
bool ConnectionReader::File(const XEvent& event) {
    MSG message;
    switch (m_Decode(event, &message)) {
    case Posted::Message: return PostToQueue(message) == MessageQueue::Posted::Queued;
    case Posted::Refused:
        // Not counted: a client may post what it likes, and most of it is
        // not for a window of ours.
        return false;
    case Posted::NotPosted: break;
    }
    const bool sent = event.xany.send_event != False;
    const bool change = IsWindowChange(event.type) || event.type == Expose;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A window's change that another client made up.
    if (sent && IsWindowChange(event.type)) {
        ++m_Dropped.forged;
        return false;
    }
    const std::size_t waiting = m_Inbox.size();
    if (waiting >= kMostWaitingEvents) {
        if (sent || event.type == MotionNotify || (waiting >= kMostWaitingChanges && !change)) {
            ++m_Dropped.events;
            return false;
        }
        if (waiting >= kMostWaitingChanges && event.type != DestroyNotify) {
            // A window's end is kept; any other change only marks the window
            // (few windows, however many events).
            m_ChangedWindows.insert(event.xany.window);
            return true;
        }
    }
    m_Inbox.push_back(event);
    return true;
}

int ConnectionReader::Read() {
    if (Lost()) return 0;
    xcb_connection_t* connection = XGetXCBConnection(m_Display);
    std::lock_guard<std::mutex> lock(m_ReadMutex);
    int read = 0;
    bool filed = false;
    while (read < kMostEventsARead) {
        // An event XCB holds already, else what one read of the socket
        // brings: a few kilobytes at most.
        xcb_generic_event_t* wire = xcb_poll_for_event(connection);
        if (!wire) {
            if (xcb_connection_has_error(connection)) ConnectionEnded();
            break;
        }
        ++read;
        XEvent event;
        const bool isEvent = EventFromWire(*wire, m_Display, m_Requests, &event);
        std::free(wire);
        if (isEvent) filed = File(event) || filed;
    }
    if (filed) Wake();
    return read;
}

MessageQueue::Posted ConnectionReader::PostToQueue(const MSG& message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const MessageQueue::Posted posted = m_Queue.Post(message);
    if (posted == MessageQueue::Posted::Dropped) ++m_Dropped.posted;
    return posted;
}

bool ConnectionReader::Post(const MSG& message) {
    const MessageQueue::Posted posted = PostToQueue(message);
    if (posted == MessageQueue::Posted::Queued) Wake();
    return posted != MessageQueue::Posted::Dropped;
}

void ConnectionReader::Run() {
    const int descriptor = ConnectionNumber(m_Display);
    int waitMs = kShortestWaitMs;
    while (!m_Stop && !Lost()) {
        const int read = Read();
        // A full turn: more is waiting, read on at once.
        if (read >= kMostEventsARead) continue;
        waitMs = read > 0 ? kShortestWaitMs : std::min(2 * waitMs, kLongestWaitMs);
        pollfd readable{descriptor, POLLIN, 0};
        poll(&readable, 1, waitMs);
        if (readable.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The server went away or closed the connection: what it sent
            // before is filed, then the owner hears of the end.
            while (Read() > 0) {
            }
            ConnectionEnded();
        }
    }
    if (!Lost()) return;
    // The owner was woken and ends the program. A request of its own on the
    // connection, though (the GL driver's, which draws over it), may wait in
    // Xlib for an answer that never comes: then the reader ends it.
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Stopped.wait_for(lock, std::chrono::milliseconds(kOwnerGraceMs), [this] { return m_Stop.load(); }))
        ExitForLostDisplay();
}

}  // namespace platform::x11
