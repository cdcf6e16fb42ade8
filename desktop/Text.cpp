/*
 * Formats printf-style text into reusable buffers, converts between wide text and UTF-8, and tests
 * for digits. The narrow formatter measures first and then writes; the wide one rewrites its
 * format string and retries with a larger buffer. Each formatter holds its own lock until the
 * result has been copied out.
 */
#include "desktop/Text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

#include "platform/Utf8.h"

namespace {

constexpr size_t kInitialBufferSize = 2048;
// A wide text longer than this is treated as a formatting error.
constexpr size_t kMaxWideLength = size_t{1} << 26;

template <typename Char>
std::vector<Char>& FormatBuffer() {
    // One buffer exists per character type, and each has a single user here, so that function's
    // mutex is enough to guard it. It grows but never shrinks.
    static std::vector<Char> buffer(kInitialBufferSize, Char{});
    return buffer;
}

}  // namespace

std::string FormatString(const char* format, ...) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& buffer = FormatBuffer<char>();

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // This pass only counts, and it uses up the argument list it is given, hence the copy; args
    // stays fresh for the real write.
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        va_end(args);
        return {};
    }
    // The extra 1 is for the terminator: 2047 characters still fit the initial 2048, while 3000
    // resize the buffer to 3010.
    if (buffer.size() < static_cast<size_t>(needed) + 1) buffer.resize(static_cast<size_t>(needed) + 10);
    int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (written < 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(written));
}

std::wstring MapWideFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%') continue;
        // Copy flags, width, precision and length up to the conversion.
        const wchar_t* q = p + 1;
        bool hasLength = false;
        // The test of *q must come first, because wcschr also finds the terminating NUL and the
        // scan would run past the end.
        while (*q && std::wcschr(L"-+ #0123456789.*'hlLqjzt", *q)) {
            if (std::wcschr(L"hlLqjzt", *q)) hasLength = true;
            ++q;
        }
        out.append(p + 1, q);
        if (!*q) break;
        wchar_t conversion = *q;
        // An explicit length wins: "%-10s" becomes "%-10ls" and "%S" becomes "%s", but "%hs" stays
        // as it is.
        if (!hasLength && (conversion == L's' || conversion == L'c')) {
            out += L'l';
            out += conversion;
        } else if (!hasLength && (conversion == L'S' || conversion == L'C')) {
            out += static_cast<wchar_t>(conversion == L'S' ? L's' : L'c');
        } else {
            out += conversion;
        }
        // Resuming after the conversion keeps the second sign of "%%" from starting a new one.
        p = q;
    }
    return out;
}

std::wstring FormatWString(const wchar_t* format, ...) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& buffer = FormatBuffer<wchar_t>();
    const std::wstring mapped = MapWideFormat(format);

    va_list args;
    va_start(args, format);
    int written = -1;
    // vswprintf does not tell the length it needs: grow until the text fits, or
    // stop on an encoding error.
    while (true) {
        va_list attempt;
        va_copy(attempt, args);
        // Cleared so that an EILSEQ left by an earlier call cannot end the growth too soon.
        errno = 0;
        written = std::vswprintf(buffer.data(), buffer.size(), mapped.c_str(), attempt);
        va_end(attempt);
        if (written >= 0 || errno == EILSEQ || buffer.size() >= kMaxWideLength) break;
        buffer.resize(buffer.size() * 2);
    }
    va_end(args);
    if (written < 0) return {};
    return std::wstring(buffer.data(), static_cast<size_t>(written));
}

std::string WideToUtf8(const std::wstring& text) { return platform::EncodeUtf8(text.c_str()); }

std::wstring Utf8ToWide(const std::string& text) { return platform::DecodeUtf8(text.c_str()); }

bool IsAllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsAllDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}
