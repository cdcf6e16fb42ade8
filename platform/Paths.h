// Where the programs find their data and keep their files.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Folder of the running executable (resolved from /proc/self/exe).
std::filesystem::path ExecutableDir();

// Data folder beside the programs; ORBISLE_DATA_DIR overrides it.
std::filesystem::path DataDir();

// These name folders; whoever keeps files there first checks the folder
// (PrivateFolder, platform/PrivatePath.h).
//
// The folders below the home folder come from $HOME, else the user's account;
// without either (a service's user, an empty environment) from a private
// folder of the user's own in the system temporary folder ("orbisle3d-<uid>",
// made with mode 0700 and checked as the runtime folder's stand-in is), never
// from a folder that others share. Each is empty when there is none of these:
// nothing is then kept there.

// Per-user state folder for the log: $XDG_STATE_HOME/orbisle3d (default ~/.local/state/orbisle3d).
std::filesystem::path StateDir();

// Per-user cache folder for the files the program builds on first use and
// reads back later: $XDG_CACHE_HOME/orbisle3d (default ~/.cache/orbisle3d).
std::filesystem::path CacheDir();

// Per-user configuration folder: $XDG_CONFIG_HOME (default ~/.config).
std::filesystem::path ConfigHome();

// Root of the settings store: ORBISLE_REGISTRY_ROOT, else $XDG_CONFIG_HOME/kestrune
// (default ~/.config/kestrune).
std::filesystem::path RegistryRoot();

// Folder for lock files and named events: $XDG_RUNTIME_DIR when it is a
// private folder of this user's (NotPrivate: no one else may change it or
// what leads to it; others may read it); otherwise (logged once when it is
// refused) a folder of this user's own in the system temporary folder,
// "orbisle3d-<uid>", made with mode 0700. Empty (with a log line) when that
// folder is a symbolic link, is not ours or is open to others at all:
// another user could then hold our locks.
std::filesystem::path RuntimeDir();

}  // namespace platform
