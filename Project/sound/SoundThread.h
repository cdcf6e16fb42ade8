// The worker-thread base of the streaming sound objects. The owner's thread
// body is a step function: each call does one round of work and says what the
// thread does next (go on, sleep, wait until resumed, or end). The thread waits
// on a condition variable while idle, and the owner ends it by a flag and joins
// it. Tests construct the objects without a thread and call the step themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Whether a sound object runs its thread body on a thread of its own, or only
// when someone calls the body's step (tests, on a virtual clock).
enum class ThreadMode { Threaded, Stepped };

// What a thread body asks for after one step.
struct ThreadStep {
    enum Kind { Continue, Sleep, Suspend, Exit };
    Kind kind = Continue;
    unsigned milliseconds = 0;  // for Sleep
    int exitCode = 0;           // for Exit

    static ThreadStep SleepFor(unsigned ms) { return {Sleep, ms, 0}; }
    static ThreadStep SuspendSelf() { return {Suspend, 0, 0}; }
    static ThreadStep ExitWith(int code) { return {Exit, 0, code}; }
};

template <int N>
class CThreadT;

// The thread and its id.
template <>
class CThreadT<1> {
public:
    virtual ~CThreadT() = default;
    virtual std::thread::native_handle_type GetHandle() { return m_hThread.joinable() ? m_hThread.native_handle() : 0; }

protected:
    std::thread m_hThread;
    std::thread::id m_dwThreadId;
};

template <class T, class TBase>
class CThreadImpl;

// Runs T's body (T::ThreadBody, one step of it a call) step by
// step. The thread starts waiting and runs once the owner resumes it; a body
// that suspends itself waits for the next resume. A derived destructor must
// call StopThread() first, so the body never runs on a half-destroyed object.
template <class T>
class CThreadImpl<T, CThreadT<1>> : public CThreadT<1> {
public:
    explicit CThreadImpl(ThreadMode mode) : m_Mode(mode) {
        if (m_Mode == ThreadMode::Threaded) {
            m_hThread = std::thread([this] { Loop(); });
            m_dwThreadId = m_hThread.get_id();
        }
    }
    ~CThreadImpl() override { StopThread(); }
    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;

    // Lets the body run (again).
    void ResumeThread() {
        {
            std::lock_guard lock(m_WakeMutex);
            m_Resumed = true;
            ++m_ResumeCount;
        }
        m_Wake.notify_all();
    }

    // Starts the body afresh after it ended: on a new thread, waiting to be
    // resumed. Nothing while the body has not ended.
    void RestartThread() {
        if (!m_Ended) return;
        if (m_hThread.joinable()) m_hThread.join();
        {
            std::lock_guard lock(m_WakeMutex);
            if (m_StopRequested) return;
            m_Resumed = false;
        }
        m_ExitCode = 0;
        m_Ended = false;
        if (m_Mode == ThreadMode::Threaded) {
            m_hThread = std::thread([this] { Loop(); });
            m_dwThreadId = m_hThread.get_id();
        }
    }

    // True while the body waits to be resumed. A stepped object applies the
    // steps' Suspend and Exit here too, so tests see what the thread would do.
    bool IsSuspended() const {
        std::lock_guard lock(m_WakeMutex);
        return !m_Resumed;
    }
    bool HasEnded() const { return m_Ended; }
    int ExitCode() const { return m_ExitCode; }

    ThreadMode Mode() const { return m_Mode; }

    // One step of the body, as the thread would run it; for stepped objects.
    ThreadStep Step() {
        const std::uint64_t seen = ResumeCount();
        const ThreadStep step = Body();
        Apply(step, seen);
        return step;
    }

protected:
    // Ends the thread and waits for it.
    void StopThread() {
        {
            std::lock_guard lock(m_WakeMutex);
            m_StopRequested = true;
        }
        m_Wake.notify_all();
        if (m_hThread.joinable()) m_hThread.join();
    }

private:
    ThreadStep Body() { return static_cast<T*>(this)->ThreadBody(); }

    std::uint64_t ResumeCount() const {
        std::lock_guard lock(m_WakeMutex);
        return m_ResumeCount;
    }

    // Suspending only counts when no resume came in during the step, so a
    // Play that races with the body's decision to wait is never lost.
    void Apply(const ThreadStep& step, std::uint64_t seen) {
        std::lock_guard lock(m_WakeMutex);
        if (step.kind == ThreadStep::Suspend && m_ResumeCount == seen) m_Resumed = false;
        if (step.kind == ThreadStep::Exit) {
            m_ExitCode = step.exitCode;
            m_Ended = true;
            m_Resumed = false;
        }
    }

    void Loop() {
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::unique_lock lock(m_WakeMutex);
                m_Wake.wait(lock, [this] { return m_Resumed || m_StopRequested; });
                if (m_StopRequested) return;
                seen = m_ResumeCount;
            }
            const ThreadStep step = Body();
            Apply(step, seen);
            if (step.kind == ThreadStep::Exit) return;
            if (step.kind == ThreadStep::Sleep) {
                std::unique_lock lock(m_WakeMutex);
                m_Wake.wait_for(lock, std::chrono::milliseconds(step.milliseconds), [this] { return m_StopRequested; });
            }
        }
    }

    const ThreadMode m_Mode;
    mutable std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    bool m_Resumed = false;
    bool m_StopRequested = false;
    std::uint64_t m_ResumeCount = 0;
    std::atomic<bool> m_Ended{false};
    std::atomic<int> m_ExitCode{0};
};
