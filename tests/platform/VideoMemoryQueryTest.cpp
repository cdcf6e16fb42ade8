// The video-memory query started ahead on a thread of its own, and GTK's
// start on the main thread: both go into the GL driver (GDK opens it for its
// display), which does not start safely on two threads at once. GTK starts
// once in a process, so this program has nothing else to run.
#include "platform/Display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/GtkSession.h"
#include "tests/support/PrivateXServer.h"

// Xlib's macros last: they clash with gtest's names.
#include <X11/Xlib.h>

#include "platform/XConnection.h"

#if defined(__SANITIZE_ADDRESS__)
// What GTK and the libraries under it keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

TEST(VideoMemoryQuery, GtkStartsOnlyOnceTheQueryStartedAheadHasAnswered) {
    ::Display* display = platform::x11::Connection();
    ASSERT_NE(display, nullptr);
    // The query asks over the shared connection: while a helper holds that
    // connection, the query cannot answer. The helper lets go once GTK has
    // started, or when its time is up; GTK starts on its own connection, so
    // nothing but a wait for the query holds its start back.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, gtkStarted = false, letGo = false;
    std::thread holder([&] {
        XLockDisplay(display);
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return gtkStarted; });
        letGo = true;
        XUnlockDisplay(display);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    platform::StartVideoMemoryQuery();
    const bool started = platform::StartGtk();
    bool startedAfterTheAnswer = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        gtkStarted = true;
        startedAfterTheAnswer = letGo;
    }
    changed.notify_all();
    holder.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(startedAfterTheAnswer) << "GTK started while the video-memory query was still running";
    // The answer the query gave is the one kept.
    EXPECT_GT(platform::Display().VideoMemoryBytes(), 0u);
}

}  // namespace
