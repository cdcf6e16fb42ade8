#include "platform/PrivatePath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/Log.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The most symbolic links followed on the way to one path, as the kernel does.
constexpr int kMostLinks = 40;

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool OthersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why a folder on the way to the path lets someone else change what the
// path leads to, or empty.
std::string WayFolderProblem(const std::string& folder, const struct stat& info) {
    if (!TrustedOwner(info.st_uid)) return "the folder " + folder + " on the way to it belongs to another user";
    // In a sticky folder only an entry's owner (and the folder's) may remove
    // or rename the entry: others' writes cannot touch ours.
    if (OthersMayWrite(info.st_mode) && !(info.st_mode & S_ISVTX))
        return "other users may change the folder " + folder + " on the way to it";
    return {};
}

void PushFront(std::deque<std::string>& parts, const fs::path& path) {
    std::deque<std::string> front;
    for (const fs::path& part : path.relative_path()) {
        const std::string name = part.string();
        if (!name.empty() && name != ".") front.push_back(name);
    }
    parts.insert(parts.begin(), front.begin(), front.end());
}

}  // namespace

std::string FileTypeName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFLNK: return "a symbolic link";
        case S_IFIFO: return "a named pipe";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        default: return "not a file";
    }
}

std::string NotPrivate(const struct stat& info, const PrivateRules& rules) {
    if (rules.kind == PrivateKind::Folder && !S_ISDIR(info.st_mode)) return "it is not a folder";
    if (rules.kind == PrivateKind::File && !S_ISREG(info.st_mode))
        return "it is " + FileTypeName(info.st_mode) + ", not a regular file";
    if (info.st_uid != geteuid()) return "it belongs to another user";
    if (rules.closed && (info.st_mode & (S_IRWXG | S_IRWXO))) return "it is open to other users";
    if (OthersMayWrite(info.st_mode))
        return rules.kind == PrivateKind::Folder ? "other users may change what it holds" : "other users may change it";
    return {};
}

std::string NotPrivate(const fs::path& path, const PrivateRules& rules) {
    if (path.empty()) return "there is no such folder";
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) return ec.message();
    std::deque<std::string> rest;
    PushFront(rest, absolute);

    // Walked from the root a name at a time; `at` never holds a link.
    fs::path at = "/";
    struct stat info {};
    if (::lstat("/", &info) != 0) return std::strerror(errno);
    if (rest.empty()) return NotPrivate(info, rules);
    int links = 0;
    while (!rest.empty()) {
        if (std::string problem = WayFolderProblem(at.string(), info); !problem.empty()) return problem;
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            at = at.parent_path();
            if (::lstat(at.c_str(), &info) != 0) return std::strerror(errno);
            if (rest.empty()) return NotPrivate(info, rules);
            continue;
        }
        const fs::path next = at / name;
        if (::lstat(next.c_str(), &info) != 0) {
            // Nothing there: nothing of anyone's to refuse.
            if (errno == ENOENT) return {};
            return std::strerror(errno);
        }
        const bool last = rest.empty();
        if (S_ISLNK(info.st_mode)) {
            if (last && rules.noLink) return "it is a symbolic link";
            if (!TrustedOwner(info.st_uid))
                return "it is reached through " + next.string() + ", a symbolic link of another user";
            if (++links > kMostLinks) return "its symbolic links go round";
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) return ec.message();
            if (target.is_absolute()) at = "/";
            PushFront(rest, target);
            if (::lstat(at.c_str(), &info) != 0) return std::strerror(errno);
            if (rest.empty()) return NotPrivate(info, rules);
            continue;
        }
        if (last) return NotPrivate(info, rules);
        // A file on the way: nothing can be there, nor be made there.
        if (!S_ISDIR(info.st_mode)) return {};
        at = next;
    }
    return {};
}

fs::path PrivateFolder(const fs::path& folder, const std::string& what, bool make) {
    if (folder.empty()) return {};
    std::string problem = NotPrivate(folder);
    if (problem.empty() && make) {
        // The folders on the way are made one by one, each private; the
        // check above found every folder that is there already fit.
        std::error_code ec;
        const fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
        fs::path made;
        int error = 0;
        for (const fs::path& part : absolute) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) error = errno;
        }
        problem = NotPrivate(folder);
        struct stat info {};
        if (problem.empty() && ::stat(folder.c_str(), &info) != 0) {
            LogMessageOnce(what + " folder " + folder.string() + " cannot be made: " +
                           std::strerror(error ? error : errno));
            return {};
        }
    }
    if (problem.empty()) return folder;
    LogMessageOnce(what + " folder " + folder.string() + " refused: " + problem);
    return {};
}

int OpenPrivateFile(const fs::path& file, int flags, std::string* why) {
    const auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return -1;
    };
    // What is there is not opened at all unless it is a regular file: a
    // device may do something on its opening, a pipe would wait for a reader.
    struct stat before {};
    const bool existed = ::lstat(file.c_str(), &before) == 0;
    if (existed && S_ISLNK(before.st_mode)) return refuse("it is a symbolic link");
    if (existed && !S_ISREG(before.st_mode)) return refuse("it is " + FileTypeName(before.st_mode) + ", not a regular file");
    // Something may take its place meanwhile: opened without following a
    // link or waiting, and what the descriptor holds decides.
    const int fd = ::open(file.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat now {};
        if (error == ELOOP) return refuse("it is a symbolic link");
        if (::lstat(file.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
            return refuse("it is " + FileTypeName(now.st_mode) + ", not a regular file");
        return refuse(std::string("it cannot be opened: ") + std::strerror(error));
    }
    struct stat info {};
    std::string problem = ::fstat(fd, &info) != 0 ? std::string("it cannot be examined: ") + std::strerror(errno)
                                                  : NotPrivate(info, PrivateRules{PrivateKind::File});
    if (!problem.empty()) {
        ::close(fd);
        return refuse(std::move(problem));
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    fchmod(fd, 0600);
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        // Kept as it is; the lines go after the old ones.
    }
    return fd;
}

}  // namespace platform
