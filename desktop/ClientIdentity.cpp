/*
 * Keeps a client id and a session counter as text values under one machine-wide registry key. The
 * id is made from random bytes when none can be read and reused afterwards, while the counter is
 * read, raised by one and written back on each call. A new id is answered only once stored, so
 * callers get an empty text rather than an id that would not last.
 */
#include "desktop/ClientIdentity.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"

namespace {

constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";
constexpr const wchar_t* kClientGuidValue = L"ClientGuid";
constexpr const wchar_t* kSessionCountValue = L"SessionCount";

bool RandomBytes(std::uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until the buffer is full.
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

std::string MakeGuidString() {
    std::uint8_t bytes[16];
    if (!RandomBytes(bytes, sizeof bytes)) return {};
    // Version 4 (random) in Data3's top nibble, the RFC 4122 variant in Data4[0].
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const unsigned data1 = (unsigned(bytes[0]) << 24) | (unsigned(bytes[1]) << 16) | (unsigned(bytes[2]) << 8) | bytes[3];
    const unsigned data2 = (unsigned(bytes[4]) << 8) | bytes[5];
    const unsigned data3 = (unsigned(bytes[6]) << 8) | bytes[7];
    return FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, bytes[8], bytes[9],
                        bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

std::string GetClientGuid(bool& created) {
    created = false;
    std::wstring stored;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, kClientGuidValue, stored, true) == S_OK)
        return WideToUtf8(stored);
    const std::string guid = MakeGuidString();
    if (guid.empty()) return {};
    if (WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, kClientGuidValue, Utf8ToWide(guid), true) != S_OK)
        return {};
    created = true;
    return guid;
}

int IncrementSessionCount() {
    int count = 1;
    std::wstring stored;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, kSessionCountValue, stored, true) == S_OK &&
        IsAllDigits(stored)) {
        // Digits only, so the value is at least 0; a count that would pass
        // the largest int starts over.
        long long value = 0;
        for (wchar_t digit : stored) {
            value = value * 10 + (digit - L'0');
            // Stops before a long run of digits could overflow value. "2147483646" still gives
            // 2147483647, while "2147483647" stops here and leaves count at 1.
            if (value >= INT_MAX) break;
        }
        if (value < INT_MAX) count = static_cast<int>(value) + 1;
    }
    WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, kSessionCountValue, std::to_wstring(count), true);
    return count;
}
