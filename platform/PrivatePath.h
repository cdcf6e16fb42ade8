// The one check of "a private file or folder of this user", used for every
// place the programs keep files of the user's: the settings store, the log,
// the caches, the autostart entry, the runtime folder and its named events.
//
// A file or folder is private when
// - it belongs to this user and others may not write it (nor, under the
//   closed rule, read it);
// - every folder on the way to it belongs to this user or to the superuser,
//   and others may not change what it holds, unless only an entry's owner
//   may remove or rename that entry (a sticky folder such as /tmp);
// - every symbolic link on the way to it (its own name too) belongs to this
//   user or to the superuser; such a link sits in one of those folders, so
//   no one else can point it elsewhere.
// Anything else could be changed by another user under the program's hands:
// a file of theirs read as ours, a link of theirs that leads our writes into
// a folder of our own that they chose.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace platform {

enum class PrivateKind { Folder, File };

struct PrivateRules {
    PrivateKind kind = PrivateKind::Folder;
    bool closed = false;  // others may not read it either
    bool noLink = false;  // its own name may not be a symbolic link, not even the user's
};

// Why the file or folder at the path is not a private one of this user's;
// empty when it is, and when nothing is there yet (the folders on the way to
// where it would be are checked all the same).
std::string NotPrivate(const std::filesystem::path& path, const PrivateRules& rules = {});

// The same for what is already open: what fstat tells of it.
std::string NotPrivate(const struct stat& info, const PrivateRules& rules);

// What a file's type is, for a line that names it: "a folder", "a named
// pipe", "a character device" ...
std::string FileTypeName(mode_t mode);

// The folder when it may hold private files of this user; made first (with
// the folders missing on the way to it, mode 0700) when `make` and it is
// not there, never inside a folder that is refused. Empty when it is
// refused, which is logged once: "<what> folder <folder> refused: <why>".
std::filesystem::path PrivateFolder(const std::filesystem::path& folder, const std::string& what, bool make);

// Opens a private regular file of this user for writing (flags: O_WRONLY
// with O_APPEND or O_TRUNC, and O_CREAT to make it, mode 0600, when
// missing); one that is there is given mode 0600. Never through a symbolic link, never waiting on
// what is not a regular file (a named pipe, a device is not even opened),
// never emptied before it is checked. -1, with the reason in *why, when what
// is there is refused or cannot be opened.
int OpenPrivateFile(const std::filesystem::path& file, int flags, std::string* why);

}  // namespace platform
