/*
 * Converts between wchar_t text, one code point per element, and UTF-8 or UTF-16. Both UTF-8
 * decoders share one loop, which repairs malformed input with U+FFFD and reports whether it had
 * to: the lenient form ignores that report, the strict form rejects the text. The encoders replace
 * values that are not scalar, so their output is well-formed. No state is kept between calls, so a
 * sequence split over two calls is not joined.
 */
#include "platform/Utf8.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalarValue(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 0x03 go in the lead, the low six bits 0x29 in the
        // continuation byte.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes into out; malformed bytes become U+FFFD. Answers whether all was well-formed.
bool Decode(std::string_view text, std::wstring& out) {
    bool wellFormed = true;
    // Enough for any input, as each pass appends one element and consumes at least one byte.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++p;
            continue;
        }
        int length = 0;
        char32_t c = 0;
        // The smallest value that needs this length; it rejects overlong forms such as C0 AF,
        // which would decode to 0x2F.
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) { length = 2; c = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; c = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; c = lead & 0x07; minimum = 0x10000; }
        // Length stays 0 for a stray continuation byte or a lead from F8 up; the room check keeps
        // p[i] inside the text.
        bool ok = length != 0 && end - p >= length;
        for (int i = 1; ok && i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (p[i] & 0x3F);
        }
        if (ok && c >= minimum && IsScalarValue(c)) {
            out += static_cast<wchar_t>(c);
            p += length;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            wellFormed = false;
            // Only one byte is skipped, so a valid character after a broken sequence survives: E2
            // 82 41 gives U+FFFD twice, then 'A'.
            ++p;
        }
    }
    return wellFormed;
}

}  // namespace

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring DecodeUtf8(std::string_view text) {
    std::wstring out;
    Decode(text, out);
    return out;
}

bool TryDecodeUtf8(std::string_view text, std::wstring& out) {
    std::wstring decoded;
    if (!Decode(text, decoded)) return false;
    out = std::move(decoded);
    return true;
}

std::u16string EncodeUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsScalarValue(c)) c = kReplacement;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring DecodeUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate without its low half falls to the branch below, and the unit after it
        // is decoded on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

}  // namespace platform
