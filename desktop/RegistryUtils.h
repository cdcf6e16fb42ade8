// Small registry helpers answering S_OK or E_FAIL and nothing else. The
// use64BitView flag is accepted for the callers' sake; this store has one view.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// Reads a REG_SZ value; out is left alone on failure.
HRESULT ReadRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out,
                           bool use64BitView);
// Reads a REG_SZ value whole, NUL characters inside it included (a text of
// many lines whose reader checks every line itself); out is left alone on
// failure.
HRESULT ReadRegistryText(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out);
// Reads a REG_DWORD value; *out is left alone on failure.
HRESULT ReadRegistryDword(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD* out,
                          bool use64BitView);
// Creates the key when needed and writes a REG_SZ value.
HRESULT WriteRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const std::wstring& value,
                            bool use64BitView);
// The engine program's form: always the 64-bit view where there is one.
HRESULT WriteRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const std::wstring& value);
// Deletes one value.
HRESULT DeleteRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, bool use64BitView);
// The engine program's form: always HKEY_LOCAL_MACHINE.
HRESULT DeleteRegistryValue(const wchar_t* subKey, const wchar_t* valueName);

// True when the programs run on a 64-bit system (x86-64 here).
bool Is64BitWindows();
