// Conversion between code points and the 8-bit text of a Windows code page
// (1251, 1252 ...). The system code page (0) is UTF-8 here, as is 65001.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kSystemCodePage = 0;
inline constexpr int kUtf8CodePage = 65001;

// Text of the code page as code points; bytes that do not decode become U+FFFD.
// nullopt when the code page is unknown.
std::optional<std::wstring> DecodeCodePage(std::string_view text, int codePage);

// Code points as text of the code page; characters the code page lacks become
// "?". nullopt when the code page is unknown.
std::optional<std::string> EncodeCodePage(std::wstring_view text, int codePage);

}  // namespace platform
