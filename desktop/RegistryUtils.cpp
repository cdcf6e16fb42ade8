/*
 * Reads, writes and deletes single values of the platform's registry store, answering E_FAIL
 * whichever step failed. Reads and deletes open the key anew on each call, while a write hands a
 * one-entry list to platform::WriteValues. The shorter overloads fill in the missing argument and
 * forward.
 */
#include "desktop/RegistryUtils.h"

#include "platform/Registry.h"

HRESULT ReadRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out,
                           bool /*use64BitView*/) {
    auto key = platform::RegKey::Open(root, subKey);
    platform::RegValue value;
    // An empty value is a failure here, and the text ends at its first NUL: "en", NUL, "x" reads
    // as "en".
    if (!key || !key->QueryValue(valueName, value) || value.type != REG_SZ || value.text.empty()) return E_FAIL;
    out = value.text.substr(0, value.text.find(L'\0'));
    return S_OK;
}

HRESULT ReadRegistryText(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out) {
    auto key = platform::RegKey::Open(root, subKey);
    platform::RegValue value;
    // Unlike in ReadRegistryString, an empty text is a success.
    if (!key || !key->QueryValue(valueName, value) || value.type != REG_SZ) return E_FAIL;
    out = value.text;
    return S_OK;
}

HRESULT ReadRegistryDword(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD* out,
                          bool /*use64BitView*/) {
    auto key = platform::RegKey::Open(root, subKey);
    platform::RegValue value;
    // The type means something only once QueryValue has filled value, so it is tested last; a
    // number stored as REG_SZ is refused, not converted.
    if (!out || !key || !key->QueryValue(valueName, value) || value.type != REG_DWORD) return E_FAIL;
    *out = value.dword;
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const std::wstring& value,
                            bool /*use64BitView*/) {
    // The key and its value in one change of the store: one wait for its lock.
    return platform::WriteValues(root, {{subKey, valueName, platform::RegValue::String(value)}}) ? S_OK : E_FAIL;
}

HRESULT WriteRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const std::wstring& value) {
    return WriteRegistryString(root, subKey, valueName, value, Is64BitWindows());
}

HRESULT DeleteRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, bool /*use64BitView*/) {
    auto key = platform::RegKey::Open(root, subKey);
    return key && key->DeleteValue(valueName) ? S_OK : E_FAIL;
}

HRESULT DeleteRegistryValue(const wchar_t* subKey, const wchar_t* valueName) {
    return DeleteRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName, false);
}

// Settled by the pointer size of the build.
bool Is64BitWindows() { return sizeof(void*) == 8; }
