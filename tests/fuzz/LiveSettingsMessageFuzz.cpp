// Live-settings messages as the X server delivers them from any program on
// the display: the three values are refused or make a message whose id and
// values lie in their ranges; and the queue they go into stays bounded
// however often they come, a setting merged to its latest value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "platform/MessageQueue.h"
#include "platform/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    platform::MessageQueue queue;
    std::map<std::tuple<platform::HWND, platform::UINT, platform::WPARAM>, platform::LPARAM> latest;
    // Three longs as a ClientMessage carries them; the rest of the input
    // picks further triples.
    for (size_t offset = 0; offset + 3 * sizeof(long) <= size && offset < 64 * sizeof(long);
         offset += 3 * sizeof(long)) {
        long values[3];
        std::memcpy(values, data + offset, sizeof values);
        platform::MSG message;
        if (!platform::DecodePostedMessage(0x1234, values[0], values[1], values[2], &message)) continue;
        const bool fits = message.wParam <= std::numeric_limits<std::uint32_t>::max() &&
                          message.lParam >= std::numeric_limits<std::int32_t>::min() &&
                          message.lParam <= std::numeric_limits<std::int32_t>::max();
        const bool allowed = message.message != platform::WM_NULL && message.message != platform::WM_QUIT;
        if (!fits || !allowed || message.hwnd != 0x1234) {
            std::fprintf(stderr, "a posted message was let in out of its ranges\n");
            std::abort();
        }
        // Each one many times over, the value changing.
        for (int repeat = 0; repeat < 300; ++repeat) {
            platform::MSG again = message;
            again.lParam = message.lParam ^ repeat;
            if (queue.Post(again) != platform::MessageQueue::Posted::Dropped &&
                again.message >= platform::WM_REGISTERED_FIRST)
                latest[{again.hwnd, again.message, again.wParam}] = again.lParam;
            if (queue.PostedWaiting() > platform::MessageQueue::kMostPosted + 1) {
                std::fprintf(stderr, "the queue grew past its bound\n");
                std::abort();
            }
        }
    }
    // Each setting ends at the last value it took.
    std::map<std::tuple<platform::HWND, platform::UINT, platform::WPARAM>, platform::LPARAM> waiting;
    for (; !queue.Empty(); queue.Pop()) {
        const platform::MSG& m = queue.Front();
        if (m.message >= platform::WM_REGISTERED_FIRST) waiting[{m.hwnd, m.message, m.wParam}] = m.lParam;
    }
    if (waiting != latest) {
        std::fprintf(stderr, "a merged setting lost its latest value\n");
        std::abort();
    }
    return 0;
}
