// Live-settings messages as the X server delivers them from any program on
// the display: the three values are refused or make a message whose id and
// values lie in their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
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
    }
    return 0;
}
