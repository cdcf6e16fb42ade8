// printf-style formatting and text conversion shared by both programs.
#pragma once

#include <string>

// The formatted text, whole. A formatting error gives an empty string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Wide twin of FormatString. As in the formats of the original code, "%s" and
// "%c" take wide arguments here ("%S"/"%C" narrow ones); they are mapped to the
// C library's "%ls"/"%lc" before formatting.
std::wstring FormatWString(const wchar_t* format, ...);

// The wide-format mapping used by FormatWString, exposed for its kin.
std::wstring MapWideFormat(const wchar_t* format);

// UTF-8 form of the text up to its first NUL (wide text holds code points).
std::string WideToUtf8(const std::wstring& text);
// Wide form of the UTF-8 text up to its first NUL; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

// True when the text is non-empty and every character is a decimal digit 0 to 9.
bool IsAllDigits(const std::string& text);
bool IsAllDigits(const std::wstring& text);
