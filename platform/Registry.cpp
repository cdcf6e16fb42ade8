#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"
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
    // Lines of the file under this key that the reader could not make out
    // (written by hand, or by a later version): written back as they were.
    std::vector<std::string> unread;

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
    // Characters that need no escape are encoded a run at a time.
    std::size_t run = 0;
    const auto flush = [&](std::size_t end) {
        if (end > run) out += EncodeUtf8(std::wstring_view(text).substr(run, end - run));
        run = end + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
            case L'\\': flush(i); out += "\\\\"; break;
            case L'"': flush(i); out += "\\\""; break;
            case L'\n': flush(i); out += "\\n"; break;
            case L'\r': flush(i); out += "\\r"; break;
            case L'\t': flush(i); out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                    flush(i);
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
                    out += buf;
                }
        }
    }
    flush(text.size());
    out += '"';
}

// Reads a quoted text at pos (which points at the opening quote); advances pos past it.
bool ParseQuoted(std::string_view line, size_t& pos, std::wstring& out) {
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
                if (pos + 1 >= line.size() || line[pos + 1] != '{' || close == std::string_view::npos) return false;
                const std::string hex(line.substr(pos + 2, close - pos - 2));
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
        if (folded.empty() && key.values.empty() && key.unread.empty()) continue;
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
        for (const std::string& line : key.unread) {
            out += line;
            out += '\n';
        }
    }
    return out;
}

// Lines that cannot be read are kept with the key they stand under and written
// back unchanged, so that a hand-made or damaged line is never lost by a write;
// the lines of a key whose path is too long go with that key.
// A key whose path is too long is skipped with its values (its ancestors
// within the limit stand), which keeps the reading linear in the text's size
// however deep the keys are nested.
// The text is read where it lies: no line is copied out of it.
Hive Parse(std::string_view text) {
    Hive hive;
    EnsureKey(hive, L"");
    Key* current = &hive[L""];
    std::size_t tooLong = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        const auto keep = [&] {
            if (current) current->unread.emplace_back(line);
        };
        if (line[0] == '[') {
            if (line.back() != ']') {
                keep();
                continue;
            }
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
        if (!ParseQuoted(line, pos, name) || line.compare(pos, 1, "=") != 0) {
            keep();
            continue;
        }
        ++pos;
        RegValue value;
        if (line.compare(pos, 6, "dword:") == 0) {
            const std::string hex(line.substr(pos + 6));
            if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                keep();
                continue;
            }
            value = RegValue::Dword(static_cast<DWORD>(std::stoul(hex, nullptr, 16)));
        } else if (line.compare(pos, 3, "sz:") == 0) {
            pos += 3;
            std::wstring data;
            if (!ParseQuoted(line, pos, data) || pos != line.size()) {
                keep();
                continue;
            }
            value = RegValue::String(std::move(data));
        } else {
            keep();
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

// Why the store may not be kept in the folder, or empty when it may (also
// when it does not exist yet). A folder that another user owns or may change,
// or one reached through such a folder or through another user's link, could
// hold a file or a link of theirs in the store's place.
std::string StoreFolderProblem(const fs::path& folder) {
    if (folder.empty()) return "there is no folder to keep it in";
    return NotPrivate(folder);
}

// Why a store folder was refused, for the one who asked (the last refusal
// on this thread).
thread_local std::string t_FolderProblem;

// The file that holds a root; empty when its folder is refused (logged once).
fs::path HiveFile(HKEY root) {
    const fs::path folder = RegistryRoot();
    const std::string problem = StoreFolderProblem(folder);
    if (!problem.empty()) {
        LogMessageOnce("Settings store folder " + folder.string() + " refused: " + problem);
        t_FolderProblem = problem;
        return {};
    }
    return folder / RegistryFileName(root);
}

// The largest store file read or written. A store holds the settings trees
// (a few dozen values of a few characters, none longer than a few KB) and
// the music playlist, the one value that grows with the user: 16 MiB holds a
// list of some 100,000 files with paths of 160 bytes, far beyond any real
// collection, while a larger file (a damaged or planted one) would cost
// several times its size in memory and seconds of start-up to read.
constexpr std::uintmax_t kMaxStoreBytes = 16u << 20;

struct CachedHive {
    struct stat info {};
    std::shared_ptr<const Hive> hive;  // null: the file was refused
    StoreFailure reason = StoreFailure::Other;  // why, when refused
};

std::mutex g_CacheMutex;
std::map<std::string, CachedHive> g_Cache;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::shared_ptr<const Hive> EmptyHive() {
    auto empty = std::make_shared<Hive>();
    EnsureKey(*empty, L"");
    return empty;
}

// Reads the whole file from the descriptor into one buffer of its size.
bool ReadWhole(int fd, std::size_t size, std::string& text) {
    text.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, text.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;  // shorter than it was a moment ago
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return true;
}

// Why the last change on this thread failed.
thread_local StoreFailureInfo t_LastFailure;

void Fail(StoreFailure kind, const std::string& detail, const std::string& path = {}) {
    if (t_LastFailure.kind != StoreFailure::None) return;  // the first cause is the one to tell
    t_LastFailure = {kind, detail, path};
}

// The cause of a refused folder: one this user may not even look into is a
// matter of rights; any other was refused as not private.
StoreFailure FolderFailure(const std::string& problem) {
    return problem == std::strerror(EACCES) || problem == std::strerror(EPERM) ? StoreFailure::NoPermission
                                                                               : StoreFailure::NotPrivate;
}

StoreFailure FailureOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return StoreFailure::NoSpace;
        case EROFS: return StoreFailure::ReadOnly;
        case EACCES:
        case EPERM: return StoreFailure::NoPermission;
        default: return StoreFailure::Other;
    }
}

// Current content of a root; re-read only when the file changed, and shared,
// not copied, between the calls that read it. A store that is there but
// cannot be read whole (too large for a store, not readable by this user, an
// input/output error of its disk), that is not a regular file (a folder, a
// device, a named pipe, or a link to one), or that is not a private file of
// the user's (see NotPrivate) is refused (logged once): it reads as an empty
// store and *refused is set, with the reason in *why, so that nothing is
// written over it, nor at the place a link of it leads to.
std::shared_ptr<const Hive> LoadHive(const fs::path& file, bool* refused = nullptr, StoreFailure* why = nullptr) {
    if (refused) *refused = false;
    const auto refuse = [&](StoreFailure reason) {
        if (refused) *refused = true;
        if (why) *why = reason;
    };
    if (file.empty()) {
        // No folder to read from, or one refused: nothing read, and nothing
        // is written in its place.
        refuse(StoreFailure::NoPermission);
        return EmptyHive();
    }
    std::lock_guard lock(g_CacheMutex);
    // What is there is looked at before it is opened: a device may act on
    // its opening.
    const auto refuseAsIs = [&](StoreFailure reason, const std::string& problem) {
        refuse(reason);
        struct stat pathInfo {};
        ::lstat(file.c_str(), &pathInfo);
        auto it = g_Cache.find(file.string());
        if (it != g_Cache.end() && !it->second.hive && it->second.reason == reason &&
            SameFile(it->second.info, pathInfo))
            return EmptyHive();
        g_Cache[file.string()] = CachedHive{pathInfo, nullptr, reason};
        LogMessage("Settings store " + file.filename().string() + " not read: " + problem);
        return EmptyHive();
    };
    struct stat target {};
    const bool there = ::stat(file.c_str(), &target) == 0;
    const bool loop = !there && errno == ELOOP;  // told by the open below
    if (there && !S_ISREG(target.st_mode)) {
        struct stat name {};
        const bool link = ::lstat(file.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
        return refuseAsIs(StoreFailure::NotAFile,
                          std::string("it is ") + (link ? "a symbolic link to " : "") + FileTypeName(target.st_mode));
    }
    if (const std::string problem = loop ? std::string() : NotPrivate(file, PrivateRules{PrivateKind::File});
        !problem.empty())
        return refuseAsIs(FolderFailure(problem), problem);
    // Opened without waiting, so that a pipe put in its place meanwhile cannot
    // block; what the descriptor is, not what the name was a moment before,
    // decides.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
        // There is a store, but this user cannot read it (its mode, say):
        // refused like a store too large, so that no write replaces what it holds.
        const int error = errno;
        struct stat pathInfo {};
        ::stat(file.c_str(), &pathInfo);
        const StoreFailure reason = error == EACCES || error == EPERM ? StoreFailure::NoPermission
                                                                       : StoreFailure::Unreadable;
        refuse(reason);
        auto it = g_Cache.find(file.string());
        if (it != g_Cache.end() && !it->second.hive && SameFile(it->second.info, pathInfo)) return EmptyHive();
        g_Cache[file.string()] = CachedHive{pathInfo, nullptr, reason};
        LogMessage("Settings store " + file.filename().string() + " not read: " + std::strerror(error));
        return EmptyHive();
    }
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) != 0) {
        // There is a file, but what it is cannot be told: refused like one
        // that cannot be read.
        const int error = errno;
        ::close(fd);
        g_Cache.erase(file.string());
        refuse(StoreFailure::Unreadable);
        LogMessage("Settings store " + file.filename().string() + " not read: " + std::strerror(error));
        return EmptyHive();
    }
    if (fd < 0) {
        g_Cache.erase(file.string());
        return EmptyHive();
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuseAsIs(StoreFailure::NotAFile, "it is " + FileTypeName(info.st_mode));
    }
    auto it = g_Cache.find(file.string());
    // A read that failed is tried again (the disk may answer now); the
    // reason is logged once for the same file.
    bool readFailureLogged = false;
    if (it != g_Cache.end() && SameFile(it->second.info, info)) {
        if (it->second.hive) {
            ::close(fd);
            return it->second.hive;
        }
        if (it->second.reason != StoreFailure::Unreadable) {
            ::close(fd);
            refuse(it->second.reason);
            return EmptyHive();
        }
        readFailureLogged = true;
    }

    CachedHive& entry = g_Cache[file.string()];
    entry.info = info;
    entry.hive.reset();
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxStoreBytes) {
        ::close(fd);
        LogMessage("Settings store " + file.filename().string() + " not read: its " + std::to_string(info.st_size) +
                   " bytes are more than the " + std::to_string(kMaxStoreBytes) + " a store can hold");
        entry.reason = StoreFailure::TooLarge;
        refuse(entry.reason);
        return EmptyHive();
    }
    std::string text;
    const bool read = ReadWhole(fd, static_cast<std::size_t>(info.st_size), text);
    const int readError = errno;
    ::close(fd);
    if (!read) {
        // Whatever the disk said, the store holds values that were not seen:
        // taken as empty, it would be written over with none of them.
        if (!readFailureLogged)
            LogMessage("Settings store " + file.filename().string() + " not read: " + std::strerror(readError));
        entry.reason = StoreFailure::Unreadable;
        refuse(entry.reason);
        return EmptyHive();
    }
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

// The file a name leads to: a symbolic link, or a chain of them, is followed
// (a relative link from its own folder). Empty when the chain goes round or
// cannot be read.
fs::path FollowLinks(fs::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
        std::error_code ec;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec || target.empty()) return {};
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return {};
}

bool StoreHive(const fs::path& file, const Hive& hive) {
    // Never a store that the reader would refuse. Every character of a name
    // or a text takes at least a byte: a hive past the bound by that count is
    // refused before it is written out.
    std::uintmax_t least = 0;
    for (const auto& [folded, key] : hive) {
        least += key.path.size();
        for (const auto& [name, value] : key.values) least += name.size() + value.text.size();
        for (const std::string& line : key.unread) least += line.size();
    }
    std::string text;
    if (least <= kMaxStoreBytes) text = Serialize(hive);
    if (least > kMaxStoreBytes || text.size() > kMaxStoreBytes) {
        const std::string detail = "it would be larger than " + std::to_string(kMaxStoreBytes) + " bytes";
        LogMessage("Settings store not written: " + detail);
        Fail(StoreFailure::TooLarge, detail, file.string());
        return false;
    }
    // A store that is a symbolic link (to a file kept elsewhere) stays one:
    // the file it leads to is replaced.
    const fs::path target = FollowLinks(file);
    if (target.empty()) {
        const std::string detail = file.string() + " is a symbolic link that leads nowhere";
        LogMessage("Settings store not written: " + detail);
        Fail(StoreFailure::Other, detail);
        return false;
    }
    int error = 0;
    const std::string failure = WriteFileAtomically(target, text, 0600, &error);
    if (failure.empty()) return true;
    LogMessage("Settings store not written: " + failure);
    Fail(FailureOfErrno(error), failure);
    return false;
}

// Takes the store's lock, waiting kStoreLockWait at most for another writer
// (another program may hold it as long as it likes: a writer stopped in a
// debugger, a slow disk). False, logged, when the wait ran out or the lock
// cannot be taken at all.
bool TakeStoreLock(int lockFd, const std::string& lockName) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kStoreLockWait;
    std::chrono::milliseconds pause{1};
    while (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            const int error = errno;
            const std::string detail = "its lock file " + lockName + " cannot be locked: " + std::strerror(error);
            LogMessage("Settings store not written: " + detail);
            Fail(FailureOfErrno(error), detail);
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            const std::string detail = "another program has held its lock file " + lockName + " for more than " +
                                       std::to_string(kStoreLockWait.count()) + " s";
            LogMessage("Settings store not written: " + detail);
            Fail(StoreFailure::Busy, detail);
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

// Runs change(hive) under the root's exclusive lock and stores the result when
// change answers true.
bool ModifyHive(HKEY root, const std::function<bool(Hive&)>& change) {
    t_LastFailure = {};
    t_FolderProblem.clear();
    fs::path file = HiveFile(root);
    if (file.empty()) {
        const fs::path folder = RegistryRoot();
        Fail(FolderFailure(t_FolderProblem), "settings folder refused: " + t_FolderProblem, folder.string());
        return false;
    }
    // A folder made here is private, and so are those made on the way to it;
    // one that is there keeps the mode its owner gave it (a folder made
    // read-only stays so, and the write fails). Someone else may have made
    // it meanwhile: checked again.
    const fs::path folder = file.parent_path();
    if (PrivateFolder(folder, "Settings store", true).empty()) {
        if (const std::string problem = StoreFolderProblem(folder); !problem.empty()) {
            Fail(FolderFailure(problem), "settings folder refused: " + problem, folder.string());
            return false;
        }
        // Not made (a read-only disk, say): the lock file below says why.
    }
    std::string lockName = file.string() + ".lock";
    // Only a regular file: never through a link, never waiting on a pipe.
    int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (lockFd < 0) {
        const int error = errno;
        const std::string detail = "its lock file " + lockName + " cannot be opened: " + std::strerror(error);
        LogMessage("Settings store not written: " + detail);
        Fail(FailureOfErrno(error), detail, lockName);
        return false;
    }
    if (struct stat lockInfo {}; fstat(lockFd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        ::close(lockFd);
        const std::string detail = "its lock file " + lockName + " is not a regular file";
        LogMessage("Settings store not written: " + detail);
        Fail(StoreFailure::NotAFile, detail, lockName);
        return false;
    }
    if (!TakeStoreLock(lockFd, lockName)) {
        ::close(lockFd);
        return false;
    }
    RemoveStaleTemporaryFiles(file);
    bool refused = false;
    StoreFailure why = StoreFailure::None;
    Hive hive = *LoadHive(file, &refused, &why);
    if (refused) {
        const std::string detail = file.filename().string() + " was not read";
        LogMessage("Settings store " + file.filename().string() + " not written over: it was not read");
        Fail(why, detail, file.string());
    }
    bool ok = !refused && change(hive) && StoreHive(file, hive);
    flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return ok;
}

// Whether a key of that (normalised) path may be created; logs why not.
bool IsStorableKeyPath(const std::wstring& normalized) {
    if (HasControlCharacter(normalized)) {
        LogMessage("Settings key not created: its name holds a control character");
        return false;
    }
    if (normalized.size() > kMaxKeyPathLength) {
        LogMessage("Settings key not created: its path is longer than " + std::to_string(kMaxKeyPathLength) +
                   " characters");
        return false;
    }
    return true;
}

}  // namespace

StoreFailureInfo LastStoreFailure() { return t_LastFailure; }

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
    if (!IsStorableKeyPath(normalized)) return std::nullopt;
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

bool WriteValues(HKEY root, const std::vector<RegWrite>& writes) {
    t_LastFailure = {};
    std::vector<std::wstring> paths;
    paths.reserve(writes.size());
    for (const RegWrite& write : writes) {
        paths.push_back(NormalizePath(write.path));
        if ((write.value.type != REG_SZ && write.value.type != REG_DWORD && write.value.type != REG_NONE) ||
            !IsStorableKeyPath(paths.back())) {
            Fail(StoreFailure::Other, "a value or a key's name cannot be stored");
            return false;
        }
    }
    return ModifyHive(root, [&](Hive& hive) {
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EnsureKey(hive, paths[i]);
            if (writes[i].value.type == REG_NONE) continue;
            Key& key = hive[Fold(paths[i])];
            if (auto it = key.Find(writes[i].name); it != key.values.end())
                it->second = writes[i].value;
            else
                key.values.emplace_back(writes[i].name, writes[i].value);
        }
        return true;
    });
}

bool RegKey::Flush() const { return LoadHive(HiveFile(m_Root))->count(Fold(m_Path)) != 0; }

}  // namespace platform
