// The reader of the process's event connection (XConnection.h). Private to
// platform/.
//
// The connection is read as fast as events arrive, also while the thread
// that owns the windows (the reader's owner) draws a frame or loads a theme:
// a thread of the reader's own reads it whenever the owner does not. It is
// read through XCB an event at a time, a socket's read of a few kilobytes at
// most ahead, so however fast events come, no more of them are in the
// process than wait here, but for one case: a request on the event
// connection that waits for an answer (making a window, adopting one,
// following a parent's size, taking the pointer: XConnection.h) brings every event the server
// sent before the answer into XCB at once, where they wait to be read. What
// it reads waits here, bounded: posted messages in the message queue (merged
// or dropped as they come), the other events in the inbox until the owner
// translates them. The reader decides what is kept and how it drains; the
// owner only takes, peeks and erases through the operations below. The
// reader wakes its owner whenever it filed something and whenever the
// connection ends, however it ends (the server went away or closed the
// connection, as the reader polled or as any thread made a request); from
// then on nothing is read. The owner then ends the program
// (ExitForLostDisplay); when it has not within moments (its thread may wait
// in Xlib for an answer that never comes), the reader's thread does.
//
// What another client of the display sends (XSendEvent: the event's
// send_event flag, which the server sets) is never taken for a change of a
// window: the server reports the real ones itself. A forged destroy, unmap,
// map, configure or focus change is dropped as it is read; anything else sent
// is kept while few events wait. Past that the reader drops it, and the
// owner's window system logs how many were dropped.
//
// The connection module makes the one reader with the connections and keeps
// it for the life of the process (x11::Reader in XConnection.h); the window
// system starts its thread with the first window and stops it with the last
// one and at the process's end.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace platform::x11 {

class ConnectionReader {
public:
    // What a ClientMessage event is to the window system: no posted message
    // at all, a posted message it refuses, or one for one of its windows.
    enum class Posted { NotPosted, Refused, Message };
    using PostedDecoder = std::function<Posted(const XEvent& event, MSG* message)>;

    // Events waiting past which pointer moves and what other clients send
    // are dropped.
    static constexpr std::size_t kMostWaitingEvents = 8192;
    // Past four times as many, all input is dropped, and a change of a
    // window is no longer kept as an event: the window is marked, and the
    // owner reads its state afresh once the inbox has drained.
    static constexpr std::size_t kMostWaitingChanges = 4 * kMostWaitingEvents;

    // Counted as they are dropped, until the owner takes the counts.
    struct Dropped {
        std::uint64_t posted = 0;  // posted messages: the queue was full, or no message takes their id
        std::uint64_t events = 0;  // events: too many were waiting
        std::uint64_t forged = 0;  // changes of a window that another client sent
    };

    // The reader of a connection whose event queue XCB owns; its thread runs
    // from Start to Stop. The events it files name `requests` as their
    // display, the connection that the owner makes its requests on. The
    // decoder is called on the reading thread, never under the reader's lock.
    ConnectionReader(::Display* events, ::Display* requests, PostedDecoder decode);
    // Stops the thread and waits for it.
    ~ConnectionReader();
    ConnectionReader(const ConnectionReader&) = delete;
    ConnectionReader& operator=(const ConnectionReader&) = delete;

    void Start();
    void Stop();
    bool Running() const { return m_Thread != nullptr; }

    // Reads what the connection holds, a turn's worth at most, on the
    // calling thread (the owner's own look); answers how many events were
    // read. Nothing once the connection has ended.
    int Read();

    // Files a message that this process posts to one of its own windows, as
    // a posted message read from the connection is filed; false when the
    // queue dropped it.
    bool Post(const MSG& message);
    // Queues a message that the owner translated from an event (never dropped).
    void Push(const MSG& message);
    // Lets posted messages of this id merge by wParam up to `last`
    // (MessageQueue::Declare).
    void Declare(UINT message, WPARAM last);
    // The next message that waits: copied to *message (when given) and, with
    // `remove`, taken; false when none waits.
    bool TakeMessage(MSG* message, bool remove);
    // Forgets the messages that wait for a window that is gone.
    void EraseWindow(HWND window);

    // Translated input and window-system messages waiting in the queue past
    // which the inbox is left as it is until the queue drains.
    static constexpr std::size_t kMostWaitingInput = 1024;
    // Takes the next event of the inbox for the owner to translate; false
    // when none waits or the queue holds kMostWaitingInput input messages
    // already.
    bool TakeEvent(XEvent* event);
    // The next event of the inbox without taking it; false when none waits.
    bool PeekEvent(XEvent* event);
    // Whether any event waits in the inbox.
    bool EventsWaiting();

    // Whether the connection has ended.
    bool Lost() const;
    // Wakes the owner: the connection ended (called from the connection's
    // end handler, on any thread).
    void ConnectionEnded();

    // Blocks the owner until something waits in the queue or the inbox,
    // `ready` holds (checked under the lock), the connection ended or the
    // time passed (-1: no limit).
    void Wait(int timeoutMs, const std::function<bool()>& ready);

    // What was dropped since the last call, and the windows whose changes
    // were folded since the last call.
    Dropped TakeDropped();
    std::set<::Window> TakeChangedWindows();

private:
    bool File(const XEvent& event);
    // Posts a message into the queue (checked, merged or dropped there).
    MessageQueue::Posted PostToQueue(const MSG& message);
    void Run();
    void Wake();

    ::Display* m_Display;
    ::Display* m_Requests;
    PostedDecoder m_Decode;

    // Guards the queue, the inbox, the counts and the marked windows;
    // m_Arrived tells the owner that something came.
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    MessageQueue m_Queue;
    std::deque<XEvent> m_Inbox;
    Dropped m_Dropped;
    std::set<::Window> m_ChangedWindows;

    // Serialises the readers of the connection (the owner and the thread):
    // one takes events from XCB and files them at a time, so an event the
    // owner waits for is either still in XCB or filed.
    std::mutex m_ReadMutex;
    std::atomic<bool> m_Lost{false};

    pid_t m_OwnerProcess;
    std::atomic<bool> m_Stop{false};
    std::condition_variable m_Stopped;
    std::unique_ptr<std::thread> m_Thread;
};

// What a ClientMessage read from the event connection is to the window
// system (Window.cpp): the decoder of the process's reader.
ConnectionReader::Posted DecodeWindowMessage(const XEvent& event, MSG* message);

}  // namespace platform::x11
