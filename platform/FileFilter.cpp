// Open-file dialog patterns, matched the way users of other systems expect:
// "*.MP3" is as much an MP3 file as "*.mp3".
#include <cwctype>

#include "platform/Dialog.h"

namespace platform {
namespace {

bool SameIgnoringCase(wchar_t a, wchar_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

// Iterative glob matching with one back-tracking point per "*".
bool MatchesPattern(const std::wstring& name, const std::wstring& pattern) {
    size_t n = 0, p = 0;
    size_t starAt = std::wstring::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || (pattern[p] != L'*' && SameIgnoringCase(pattern[p], name[n])))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starAt = p++;
            starName = n;
        } else if (starAt != std::wstring::npos) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool MatchesFilter(const std::wstring& fileName, const std::wstring& patterns) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(L';', start);
        if (end == std::wstring::npos) end = patterns.size();
        const std::wstring pattern = patterns.substr(start, end - start);
        if (!pattern.empty() && MatchesPattern(fileName, pattern)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace platform
