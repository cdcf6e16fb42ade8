// UTF-8 <-> code point conversion. wchar_t holds one code point here.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Code points to UTF-8. Values that are not Unicode scalar values (surrogates,
// above U+10FFFF) become U+FFFD.
std::string EncodeUtf8(std::wstring_view text);

// UTF-8 to code points. Malformed sequences become U+FFFD, one per bad byte.
std::wstring DecodeUtf8(std::string_view text);

// Strict form: false (out untouched) when the text is not well-formed UTF-8.
bool TryDecodeUtf8(std::string_view text, std::wstring& out);

// Code points to UTF-16 code units and back, for formats that store UTF-16.
std::u16string EncodeUtf16(std::wstring_view text);
std::wstring DecodeUtf16(std::u16string_view text);

}  // namespace platform
