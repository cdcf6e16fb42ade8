// Small Windows-style value types that the code base speaks in (result codes,
// registry roots, 32-bit words), defined for this platform.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// The two registry roots that the programs use.
enum class HKEY : int { LocalMachine, CurrentUser };
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::LocalMachine;
inline constexpr HKEY HKEY_CURRENT_USER = HKEY::CurrentUser;

// Registry value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
