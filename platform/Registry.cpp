#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// ---- names ---------------------------------------------------------------

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

std::wstring Fold(const std::wstring& s) {
    std::wstring out(s);
    std::transform(out.begin(), out.end(), out.begin(), FoldAscii);
    return out;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// "\\A\\\\B\\" -> "A\\B"
// The longest path of a key, as the Windows registry limits a key's name
// with its path.
constexpr std::size_t kMaxKeyPathLength = 255;

std::wstring NormalizePath(const std::wstring& path) {
    std::wstring out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find(L'\\', i);
        if (j == std::wstring::npos) j = path.size();
        if (j > i) {
            if (!out.empty()) out += L'\\';
            out.append(path, i, j - i);
        }
        i = j + 1;
    }
    return out;
}

std::wstring ParentPath(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// ---- the in-memory form of one root ---------------------------------------

struct Key {
    std::wstring path;  // as first created
    std::vector<std::pair<std::wstring, RegValue>> values;

    auto Find(const std::wstring& name) {
        return std::find_if(values.begin(), values.end(), [&](auto& v) { return SameName(v.first, name); });
    }
    auto Find(const std::wstring& name) const {
        return std::find_if(values.begin(), values.end(), [&](auto& v) { return SameName(v.first, name); });
    }
};

using Hive = std::map<std::wstring, Key>;  // by folded path; "" is the root

void EnsureKey(Hive& hive, const std::wstring& path) {
    std::wstring current = path;
    while (true) {
        auto folded = Fold(current);
        if (hive.count(folded)) break;
        hive[folded].path = current;
        if (current.empty()) break;
        current = ParentPath(current);
    }
}

// ---- text form -------------------------------------------------------------
//
//   [Software\Kestrune]
//   "Name"=sz:"text"
//   "Count"=dword:0000002a
//
// Inside quotes: \\ \" \n \r \t and \x{HEX} for any other control character.

void AppendQuoted(std::string& out, const std::wstring& text) {
    out += '"';
    for (wchar_t c : text) {
        switch (c) {
            case L'\\': out += "\\\\"; break;
            case L'"': out += "\\\""; break;
            case L'\n': out += "\\n"; break;
            case L'\r': out += "\\r"; break;
            case L'\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += EncodeUtf8(std::wstring_view(&c, 1));
                }
        }
    }
    out += '"';
}

// Reads a quoted text at pos (which points at the opening quote); advances pos past it.
bool ParseQuoted(const std::string& line, size_t& pos, std::wstring& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    std::string raw;
    out.clear();
    auto flush = [&] {
        out += DecodeUtf8(raw);
        raw.clear();
    };
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            flush();
            ++pos;
            return true;
        }
        if (c != '\\') {
            raw += c;
            continue;
        }
        if (++pos >= line.size()) return false;
        switch (line[pos]) {
            case '\\': raw += '\\'; break;
            case '"': raw += '"'; break;
            case 'n': raw += '\n'; break;
            case 'r': raw += '\r'; break;
            case 't': raw += '\t'; break;
            case 'x': {
                size_t close = line.find('}', pos);
                if (pos + 1 >= line.size() || line[pos + 1] != '{' || close == std::string::npos) return false;
                std::string hex = line.substr(pos + 2, close - pos - 2);
                if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return false;
                flush();
                out += static_cast<wchar_t>(std::stoul(hex, nullptr, 16));
                pos = close;
                break;
            }
            default: return false;
        }
    }
    return false;
}

std::string Serialize(const Hive& hive) {
    std::string out = "; Kestrune settings store\n";
    for (const auto& [folded, key] : hive) {
        if (folded.empty() && key.values.empty()) continue;
        out += "\n[";
        out += EncodeUtf8(key.path);
        out += "]\n";
        for (const auto& [name, value] : key.values) {
            AppendQuoted(out, name);
            if (value.type == REG_DWORD) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "=dword:%08x\n", value.dword);
                out += buf;
            } else {
                out += "=sz:";
                AppendQuoted(out, value.text);
                out += '\n';
            }
        }
    }
    return out;
}

// Lines that cannot be read are skipped: a damaged entry is lost, the rest stays.
// A key whose path is too long is skipped with its values (its ancestors
// within the limit stand), which keeps the reading linear in the text's size
// however deep the keys are nested.
Hive Parse(const std::string& text) {
    Hive hive;
    EnsureKey(hive, L"");
    Key* current = &hive[L""];
    std::size_t tooLong = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') continue;
            auto path = NormalizePath(DecodeUtf8(line.substr(1, line.size() - 2)));
            if (path.size() > kMaxKeyPathLength) {
                // Its ancestors that fit the limit stand; the key and its
                // values are dropped.
                ++tooLong;
                const size_t cut = path.rfind(L'\\', kMaxKeyPathLength);
                EnsureKey(hive, cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
                current = nullptr;
                continue;
            }
            EnsureKey(hive, path);
            current = &hive[Fold(path)];
            continue;
        }
        if (!current) continue;
        size_t pos = 0;
        std::wstring name;
        if (!ParseQuoted(line, pos, name) || line.compare(pos, 1, "=") != 0) continue;
        ++pos;
        RegValue value;
        if (line.compare(pos, 6, "dword:") == 0) {
            std::string hex = line.substr(pos + 6);
            if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                continue;
            value = RegValue::Dword(static_cast<DWORD>(std::stoul(hex, nullptr, 16)));
        } else if (line.compare(pos, 3, "sz:") == 0) {
            pos += 3;
            std::wstring text;
            if (!ParseQuoted(line, pos, text) || pos != line.size()) continue;
            value = RegValue::String(std::move(text));
        } else {
            continue;
        }
        if (auto it = current->Find(name); it != current->values.end())
            it->second = std::move(value);
        else
            current->values.emplace_back(std::move(name), std::move(value));
    }
    if (tooLong > 0)
        LogMessage("Settings store: " + std::to_string(tooLong) + " key(s) with a path longer than " +
                   std::to_string(kMaxKeyPathLength) + " characters skipped");
    return hive;
}

// ---- files -------------------------------------------------------------------

fs::path HiveFile(HKEY root) { return RegistryRoot() / RegistryFileName(root); }

struct CachedHive {
    struct stat info {};
    std::shared_ptr<const Hive> hive;
};

std::mutex g_CacheMutex;
std::map<std::string, CachedHive> g_Cache;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Current content of a root; re-read only when the file changed, and shared,
// not copied, between the calls that read it. Anything but a regular file
// there (a folder, say) reads as an empty store; writing over it then fails.
std::shared_ptr<const Hive> LoadHive(const fs::path& file) {
    std::lock_guard lock(g_CacheMutex);
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        g_Cache.erase(file.string());
        auto empty = std::make_shared<Hive>();
        EnsureKey(*empty, L"");
        return empty;
    }
    auto it = g_Cache.find(file.string());
    if (it != g_Cache.end() && SameFile(it->second.info, info)) return it->second.hive;

    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CachedHive& entry = g_Cache[file.string()];
    entry.info = info;
    entry.hive = std::make_shared<const Hive>(Parse(text));
    return entry.hive;
}

// A writer killed between creating its temporary file and the rename leaves
// it behind ("HKCU.reg.a1B2c3"). Every writer holds the lock, so under the lock
// any such file is stale.
void RemoveStaleTemporaryFiles(const fs::path& file) {
    const std::string prefix = file.filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) || name.ends_with(".lock")) continue;
        if (!entry.is_regular_file(ec)) continue;
        fs::remove(entry.path(), ec);
    }
}

// Key names with control characters would not survive the text form.
bool HasControlCharacter(const std::wstring& path) {
    return std::any_of(path.begin(), path.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

bool StoreHive(const fs::path& file, const Hive& hive) {
    const std::string failure = WriteFileAtomically(file, Serialize(hive), 0600);
    if (failure.empty()) return true;
    LogMessage("Settings store not written: " + failure);
    return false;
}

// Runs change(hive) under the root's exclusive lock and stores the result when
// change answers true.
bool ModifyHive(HKEY root, const std::function<bool(Hive&)>& change) {
    fs::path file = HiveFile(root);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    std::string lockName = file.string() + ".lock";
    int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return false;
    while (flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            return false;
        }
    }
    RemoveStaleTemporaryFiles(file);
    Hive hive = *LoadHive(file);
    bool ok = change(hive) && StoreHive(file, hive);
    flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return ok;
}

}  // namespace

std::string RegistryFileName(HKEY root) { return root == HKEY_CURRENT_USER ? "HKCU.reg" : "HKLM.reg"; }

std::optional<RegKey> RegKey::Open(HKEY root, const std::wstring& path) {
    auto normalized = NormalizePath(path);
    auto hive = LoadHive(HiveFile(root));
    auto it = hive->find(Fold(normalized));
    if (it == hive->end()) return std::nullopt;
    return RegKey(root, it->second.path);
}

std::optional<RegKey> RegKey::Create(HKEY root, const std::wstring& path) {
    auto normalized = NormalizePath(path);
    if (HasControlCharacter(normalized)) {
        LogMessage("Settings key not created: its name holds a control character");
        return std::nullopt;
    }
    if (normalized.size() > kMaxKeyPathLength) {
        LogMessage("Settings key not created: its path is longer than " + std::to_string(kMaxKeyPathLength) +
                   " characters");
        return std::nullopt;
    }
    std::wstring actual = normalized;
    bool ok = ModifyHive(root, [&](Hive& hive) {
        EnsureKey(hive, normalized);
        actual = hive[Fold(normalized)].path;
        return true;
    });
    if (!ok) return std::nullopt;
    return RegKey(root, actual);
}

bool RegKey::DeleteTree(HKEY root, const std::wstring& path) {
    auto folded = Fold(NormalizePath(path));
    if (folded.empty()) return false;
    return ModifyHive(root, [&](Hive& hive) {
        if (!hive.count(folded)) return false;
        std::erase_if(hive, [&](const auto& entry) {
            return entry.first == folded || entry.first.starts_with(folded + L'\\');
        });
        return true;
    });
}

bool RegKey::QueryValue(const std::wstring& name, RegValue& out) const {
    auto hive = LoadHive(HiveFile(m_Root));
    auto key = hive->find(Fold(m_Path));
    if (key == hive->end()) return false;
    auto value = key->second.Find(name);
    if (value == key->second.values.end()) return false;
    out = value->second;
    return true;
}

bool RegKey::SetValue(const std::wstring& name, const RegValue& value) {
    if (value.type != REG_SZ && value.type != REG_DWORD) return false;
    return ModifyHive(m_Root, [&](Hive& hive) {
        auto key = hive.find(Fold(m_Path));
        if (key == hive.end()) return false;
        if (auto it = key->second.Find(name); it != key->second.values.end())
            it->second = value;
        else
            key->second.values.emplace_back(name, value);
        return true;
    });
}

bool RegKey::DeleteValue(const std::wstring& name) {
    return ModifyHive(m_Root, [&](Hive& hive) {
        auto key = hive.find(Fold(m_Path));
        if (key == hive.end()) return false;
        auto it = key->second.Find(name);
        if (it == key->second.values.end()) return false;
        key->second.values.erase(it);
        return true;
    });
}

bool RegKey::EnumValues(std::vector<std::wstring>& names) const {
    auto hive = LoadHive(HiveFile(m_Root));
    auto key = hive->find(Fold(m_Path));
    if (key == hive->end()) return false;
    names.clear();
    for (const auto& value : key->second.values) names.push_back(value.first);
    return true;
}

bool RegKey::EnumSubKeys(std::vector<std::wstring>& names) const {
    auto hive = LoadHive(HiveFile(m_Root));
    auto folded = Fold(m_Path);
    if (!hive->count(folded)) return false;
    names.clear();
    // The keys below this one sort together, right after their common prefix;
    // a direct child has no further backslash after it.
    const std::wstring prefix = folded.empty() ? std::wstring() : folded + L'\\';
    for (auto it = hive->lower_bound(prefix); it != hive->end() && it->first.starts_with(prefix); ++it) {
        if (it->first.size() == prefix.size() || it->first.find(L'\\', prefix.size()) != std::wstring::npos) continue;
        names.push_back(it->second.path.substr(it->second.path.size() - (it->first.size() - prefix.size())));
    }
    return true;
}

bool RegKey::Flush() const { return LoadHive(HiveFile(m_Root))->count(Fold(m_Path)) != 0; }

}  // namespace platform
