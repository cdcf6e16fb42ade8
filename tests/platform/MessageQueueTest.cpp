// The window-message queue under posted messages from other programs: bounded
// however many come, alike settings merged to their latest value, a close
// never lost; and the log of repeated refusals.
#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/RepeatedLog.h"

namespace {

using platform::MessageQueue;
using platform::MSG;

constexpr platform::HWND kWindow = 0x400001;
constexpr platform::UINT kSetting = 0xC123;  // a registered message

std::vector<MSG> Drain(MessageQueue& queue) {
    std::vector<MSG> out;
    while (!queue.Empty()) {
        out.push_back(queue.Front());
        queue.Pop();
    }
    return out;
}

TEST(MessageQueue, ASettingWaitingTakesTheLatestValueAndPostedMessagesKeepTheirOrderBehindTheClose) {
    MessageQueue queue;
    queue.Push(MSG{kWindow, platform::WM_KEYDOWN, 0x1B, 0});
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 10}), MessageQueue::Posted::Queued);
    EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_USER + 1, 7, 1}), MessageQueue::Posted::Queued);
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 12, 30}), MessageQueue::Posted::Queued);
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 20}), MessageQueue::Posted::Merged);
    EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_USER + 1, 7, 1}), MessageQueue::Posted::Queued)
        << "unregistered messages are never merged";
    EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_CLOSE, 0, 0}), MessageQueue::Posted::Queued);
    EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_CLOSE, 0, 5}), MessageQueue::Posted::Merged);
    const std::vector<MSG> out = Drain(queue);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].message, platform::WM_KEYDOWN);
    EXPECT_EQ(out[1].message, platform::WM_CLOSE) << "a close does not wait behind posted messages";
    EXPECT_EQ(out[1].lParam, 0);
    EXPECT_EQ(out[2].wParam, 9u);
    EXPECT_EQ(out[2].lParam, 20);
    EXPECT_EQ(out[3].message, platform::WM_USER + 1);
    EXPECT_EQ(out[4].lParam, 30);
    EXPECT_EQ(out[5].message, platform::WM_USER + 1);
    EXPECT_EQ(queue.PostedWaiting(), 0u);
}

// However many posted messages wait, input and a close are the next taken,
// in the order they came; the posted ones follow in theirs.
TEST(MessageQueue, InputAndACloseComeBeforeThePostedMessagesWaiting) {
    MessageQueue queue;
    for (platform::WPARAM i = 0; i < MessageQueue::kMostPosted; ++i) queue.Post(MSG{kWindow, kSetting, i, 0});
    queue.Pop();
    queue.Push(MSG{kWindow, platform::WM_KEYDOWN, 0x1B, 0});
    EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_CLOSE, 0, 0}), MessageQueue::Posted::Queued)
        << "a close gets through a full queue";
    queue.Push(MSG{kWindow, platform::WM_KEYUP, 0x1B, 0});
    EXPECT_EQ(queue.InputWaiting(), 3u);
    const std::vector<MSG> out = Drain(queue);
    ASSERT_EQ(out.size(), MessageQueue::kMostPosted + 2);
    EXPECT_EQ(out[0].message, platform::WM_KEYDOWN);
    EXPECT_EQ(out[1].message, platform::WM_CLOSE);
    EXPECT_EQ(out[2].message, platform::WM_KEYUP);
    for (std::size_t i = 3; i < out.size(); ++i) ASSERT_EQ(out[i].wParam, i - 2) << "posted messages keep their order";
}

TEST(MessageQueue, AFloodStaysBoundedAndKeepsTheLatestSettingAndTheClose) {
    struct Case {
        const char* what;
        platform::UINT message;
        bool sameId;  // every message the same setting, or each one a new id
    };
    const Case cases[] = {
        {"one setting sent again and again", kSetting, true},
        {"ever new ids of a registered message", kSetting, false},
        {"ever new unregistered messages", platform::WM_USER + 5, false},
    };
    for (const Case& c : cases) {
        MessageQueue queue;
        std::size_t most = 0;
        for (long i = 0; i < 200000; ++i) {
            queue.Post(MSG{kWindow, c.message, c.sameId ? 9u : static_cast<platform::WPARAM>(i), i});
            if (i % 1000 == 0) queue.Push(MSG{kWindow, platform::WM_MOUSEMOVE, 0, i});
            most = std::max(most, queue.PostedWaiting());
            if (i == 150000) {
                // The user's Escape asks for a close amid the flood.
                EXPECT_NE(queue.Post(MSG{kWindow, platform::WM_CLOSE, 0, 0}), MessageQueue::Posted::Dropped)
                    << c.what;
                EXPECT_EQ(queue.Post(MSG{kWindow, platform::WM_CLOSE, 0, 0}), MessageQueue::Posted::Merged) << c.what;
            }
        }
        EXPECT_LE(most, MessageQueue::kMostPosted + 1) << c.what;
        const std::vector<MSG> out = Drain(queue);
        int closes = 0, moves = 0;
        long lastSetting = -1;
        for (const MSG& m : out) {
            closes += m.message == platform::WM_CLOSE;
            moves += m.message == platform::WM_MOUSEMOVE;
            if (m.message == c.message && m.wParam == 9) lastSetting = m.lParam;
        }
        EXPECT_EQ(closes, 1) << c.what;
        EXPECT_EQ(moves, 200) << c.what << ": input is never dropped";
        if (c.sameId) EXPECT_EQ(lastSetting, 199999) << c.what << ": the setting ends at the latest value";
    }
}

// The settings message with its ids declared: a setting always finds room,
// however full the queue is of other posts, and an id it does not have is
// not kept.
TEST(MessageQueue, ADeclaredSettingAlwaysFindsRoomAndOtherIdsAreNotKept) {
    MessageQueue queue;
    queue.Declare(kSetting, 20);
    for (long i = 0; i < 10000; ++i) queue.Post(MSG{kWindow, platform::WM_USER + 5, static_cast<platform::WPARAM>(i), 0});
    EXPECT_EQ(queue.PostedWaiting(), MessageQueue::kMostPosted);
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 21, 1}), MessageQueue::Posted::Dropped);
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 0xFFFFFFFFu, 1}), MessageQueue::Posted::Dropped);
    for (platform::WPARAM id = 0; id <= 20; ++id)
        EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, id, 1}), MessageQueue::Posted::Queued) << id;
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 0, 2}), MessageQueue::Posted::Merged);
    EXPECT_EQ(queue.PostedWaiting(), MessageQueue::kMostPosted + 21);
    long theme = -1;
    int settings = 0;
    for (const MSG& m : Drain(queue)) {
        if (m.message != kSetting) continue;
        ++settings;
        if (m.wParam == 0) theme = static_cast<long>(m.lParam);
    }
    EXPECT_EQ(settings, 21);
    EXPECT_EQ(theme, 2) << "the latest value";
}

TEST(MessageQueue, MergingFollowsTheQueueAsItDrainsAndAsWindowsGo) {
    MessageQueue queue;
    constexpr platform::HWND kOther = 0x400002;
    for (int i = 0; i < 100; ++i) queue.Post(MSG{i % 2 ? kOther : kWindow, kSetting, 100 + static_cast<platform::WPARAM>(i), 0});
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 1}), MessageQueue::Posted::Queued);
    EXPECT_EQ(queue.Post(MSG{kOther, kSetting, 9, 3}), MessageQueue::Posted::Queued) << "another window's setting";
    // The other window goes: its messages with it, and the merging still
    // finds this window's setting.
    queue.EraseWindow(kOther);
    EXPECT_EQ(queue.PostedWaiting(), 51u);
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 4}), MessageQueue::Posted::Merged);
    // Half drained: the setting still waits and still merges.
    for (int i = 0; i < 20; ++i) queue.Pop();
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 5}), MessageQueue::Posted::Merged);
    std::vector<long> values;
    for (const MSG& m : Drain(queue))
        if (m.wParam == 9) values.push_back(static_cast<long>(m.lParam));
    EXPECT_EQ(values, std::vector<long>{5});
    // Drained: a setting posted now is queued again.
    EXPECT_EQ(queue.Post(MSG{kWindow, kSetting, 9, 6}), MessageQueue::Posted::Queued);
}

TEST(RepeatedLog, AFewLinesAnIntervalAndTheSumOfTheRest) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    platform::RepeatedLog log(std::chrono::seconds(1), 3, [&] { return now; });
    int written = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto due = log.Note();
        EXPECT_EQ(due.heldBack, 0u);
        written += due.writeLine;
    }
    EXPECT_EQ(written, 3);
    EXPECT_EQ(log.Flush(), 0u) << "not before the interval is over";
    now += std::chrono::milliseconds(999);
    EXPECT_FALSE(log.Note().writeLine);
    now += std::chrono::milliseconds(1);
    // The next event after the interval comes with the sum of those held back.
    const auto due = log.Note();
    EXPECT_TRUE(due.writeLine);
    EXPECT_EQ(due.heldBack, 998u);
    for (int i = 0; i < 10; ++i) log.Note();
    EXPECT_EQ(log.Flush(), 0u);
    now += std::chrono::seconds(2);
    // A run that stops is summed up by the flush, once.
    EXPECT_EQ(log.Flush(), 8u);
    EXPECT_EQ(log.Flush(), 0u);
    const auto fresh = log.Note();
    EXPECT_TRUE(fresh.writeLine);
    EXPECT_EQ(fresh.heldBack, 0u);
}

}  // namespace
