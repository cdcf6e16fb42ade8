// Writes the settings that the running program changes (the tray's music
// switch, the on-screen Map, Lock and Day/night controls) to the settings
// store on a thread of its own. A change of the store waits for another
// program's lock on it, a few seconds at most: on the main thread that would
// stop the picture, here it stops nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"

class CSettingWriter {
public:
    // The values go to that key of that root, created when missing.
    CSettingWriter(HKEY root, std::wstring keyPath);
    // Writes what is still waiting (one change of the store, so one wait for
    // its lock at most), then ends the thread.
    ~CSettingWriter();
    CSettingWriter(const CSettingWriter&) = delete;
    CSettingWriter& operator=(const CSettingWriter&) = delete;

    // Hands one REG_SZ value over and returns at once. Values waiting
    // together are written in one change of the store, a later one of a name
    // over an earlier one. A write that fails is logged with the names it
    // held and given up: the running program keeps the value all the same.
    void Write(const std::wstring& name, const std::wstring& text);

    // Waits until every value handed over has been written or given up;
    // false when the time ran out first.
    bool WaitUntilDone(std::chrono::milliseconds timeout);

private:
    void Run();
    void WriteBatch(const std::vector<std::pair<std::wstring, std::wstring>>& batch);

    const HKEY m_Root;
    const std::wstring m_KeyPath;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::pair<std::wstring, std::wstring>> m_Waiting;
    bool m_bWriting = false;
    bool m_bStop = false;
    std::thread m_Thread;  // started with the first write
};
