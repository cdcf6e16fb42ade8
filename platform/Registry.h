// The settings store: a registry of keys and typed values kept in one text file
// per root ("HKLM.reg", "HKCU.reg") below platform::RegistryRoot().
//
// Key paths use backslashes ("Software\\Kestrune"); key and value names compare
// without regard to ASCII case. Every change is written at once: the file is
// re-read under an exclusive lock, changed, written to a temporary file, synced
// and renamed over the old one, so concurrent writers (threads or processes)
// lose nothing and readers never see half a file. A change waits for the lock
// a few seconds at most (kStoreLockWait): a store that another program keeps
// locked longer is not written, and the change fails. Reading takes no lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

struct RegValue {
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ
    DWORD dword = 0;    // REG_DWORD

    static RegValue String(std::wstring value) { return {REG_SZ, std::move(value), 0}; }
    static RegValue Dword(DWORD value) { return {REG_DWORD, {}, value}; }
    bool operator==(const RegValue&) const = default;
};

// An open key. It names a key by root and path; every operation reads or
// writes the store afresh, so a key removed by someone else makes later calls fail.
class RegKey {
public:
    // Opens an existing key; nullopt when it does not exist.
    static std::optional<RegKey> Open(HKEY root, const std::wstring& path);
    // Opens a key, creating it and its parents when missing; nullopt when the
    // store cannot be written.
    static std::optional<RegKey> Create(HKEY root, const std::wstring& path);
    // Deletes a key with all its subkeys and values.
    static bool DeleteTree(HKEY root, const std::wstring& path);

    bool QueryValue(const std::wstring& name, RegValue& out) const;
    bool SetValue(const std::wstring& name, const RegValue& value);
    bool DeleteValue(const std::wstring& name);
    // Value names in the order they were first written.
    bool EnumValues(std::vector<std::wstring>& names) const;
    // Names of the direct subkeys, sorted.
    bool EnumSubKeys(std::vector<std::wstring>& names) const;
    // Every change is durable when its call returns; this only checks the key still exists.
    bool Flush() const;

    HKEY Root() const { return m_Root; }
    const std::wstring& Path() const { return m_Path; }

private:
    RegKey(HKEY root, std::wstring path) : m_Root(root), m_Path(std::move(path)) {}
    HKEY m_Root;
    std::wstring m_Path;
};

// One value of a batch for WriteValues: the key at `path` (created with its
// parents when missing) and its value `name`. A write of a REG_NONE value
// only creates the key.
struct RegWrite {
    std::wstring path;
    std::wstring name;
    RegValue value;
};

// Writes a whole batch in one change of the store, so that a reader, or a
// writer killed halfway, sees either none of it or all of it. False, with
// nothing written, when a key's name cannot be stored or the store cannot be
// written.
bool WriteValues(HKEY root, const std::vector<RegWrite>& writes);

// The file that holds a root's keys (it may not exist yet).
std::string RegistryFileName(HKEY root);

// The longest a change of the store waits for another writer's lock.
inline constexpr std::chrono::seconds kStoreLockWait{3};

// Why a change of the store failed.
enum class StoreFailure {
    None,
    Busy,          // another program held the lock longer than kStoreLockWait
    NoSpace,       // the disk (or the user's quota) is full
    ReadOnly,      // the file system holding the store is read-only
    NoPermission,  // the user may not write the store or its folder
    Unreadable,    // the store is there but could not be read, so it is not written over
    NotAFile,      // a folder, a device or a named pipe (or a link to one) is in the store's place
    TooLarge,      // the store is larger than a store can be
    NotPrivate,    // the store's folder, or the way to it, belongs to another user or others may change it
    Other,
};

struct StoreFailureInfo {
    StoreFailure kind = StoreFailure::None;
    std::string detail;  // what failed, as logged
    std::string path;    // the file or folder it concerns; may be empty
};

// Why the last change of a store made on this thread failed; None after one
// that succeeded.
StoreFailureInfo LastStoreFailure();

}  // namespace platform
