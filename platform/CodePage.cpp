/*
 * Converts between wide strings and code page bytes, with UTF-32LE as the form handed to iconv.
 * Code pages 0 and 65001 go straight to the UTF-8 functions; for others each call opens its own
 * Converter, and a name iconv does not know ends in nullopt. Run drives the conversion, while the
 * callback from each function picks the replacement and the input to skip.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/Utf8.h"

namespace platform {
namespace {

bool IsUtf8(int codePage) { return codePage == kSystemCodePage || codePage == kUtf8CodePage; }

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

class Converter {
public:
    Converter(const std::string& to, const std::string& from) : m_Handle(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (Valid()) iconv_close(m_Handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Valid() const { return m_Handle != reinterpret_cast<iconv_t>(-1); }

    // Converts input; onError is called with the remaining input when a unit
    // cannot be converted and answers how many input bytes to skip.
    template <typename OnError>
    std::string Run(std::string_view input, OnError onError) {
        std::string out;
        char buffer[256];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            // Moves in and inLeft past what was converted, so the next pass resumes there.
            size_t result = iconv(m_Handle, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, sizeof buffer - outLeft);
            if (result != static_cast<size_t>(-1)) break;
            // The 256-byte buffer was full; its bytes are already in out, so the loop goes on with
            // it empty.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a sequence cut off at the end).
            size_t skip = onError(out, inLeft);
            // A cut-off last unit can be shorter than the skip; uncapped, inLeft would wrap to a
            // huge count.
            if (skip > inLeft) skip = inLeft;
            in += skip;
            inLeft -= skip;
            // Puts the descriptor back in its initial state before the next unit.
            iconv(m_Handle, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_Handle;
};

void AppendUtf32(std::string& out, char32_t c) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<std::wstring> DecodeCodePage(std::string_view text, int codePage) {
    if (IsUtf8(codePage)) return DecodeUtf8(text);
    Converter converter("UTF-32LE", IconvName(codePage));
    if (!converter.Valid()) return std::nullopt;
    std::string utf32 = converter.Run(text, [](std::string& out, size_t) {
        AppendUtf32(out, 0xFFFD);
        return size_t{1};
    });
    std::wstring result;
    result.reserve(utf32.size() / 4);
    for (size_t i = 0; i + 3 < utf32.size(); i += 4) {
        // Lowest byte first: 41 04 00 00 gives 0x0441.
        std::uint32_t c = static_cast<unsigned char>(utf32[i]) | static_cast<unsigned char>(utf32[i + 1]) << 8 |
                          static_cast<unsigned char>(utf32[i + 2]) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(utf32[i + 3])) << 24;
        result.push_back(static_cast<wchar_t>(c));
    }
    return result;
}

std::optional<std::string> EncodeCodePage(std::wstring_view text, int codePage) {
    if (IsUtf8(codePage)) return EncodeUtf8(text);
    Converter converter(IconvName(codePage), "UTF-32LE");
    if (!converter.Valid()) return std::nullopt;
    std::string utf32;
    utf32.reserve(text.size() * 4);
    for (wchar_t c : text) AppendUtf32(utf32, static_cast<char32_t>(c));
    return converter.Run(utf32, [](std::string& out, size_t) {
        out.push_back('?');
        // One whole UTF-32 unit, so a character yields one "?" and the input stays aligned.
        return size_t{4};
    });
}

}  // namespace platform
