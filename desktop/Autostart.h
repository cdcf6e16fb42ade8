// The per-user start-at-log-in entry of a program: a desktop entry file in
// the XDG autostart folder, "$XDG_CONFIG_HOME/autostart/<name>.desktop". Both
// programs read and write it through this one pair, so the entry one of them
// writes is the entry the other recognises. Switching the entry off marks it
// hidden (Hidden=true) and keeps the file, as the desktop's own session
// settings do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The file of the entry.
std::filesystem::path AutostartEntryPath(const std::string& name);

// The Exec value of a command (the program, then its arguments), written as
// the Desktop Entry rules want it: an argument that needs it is quoted, "%"
// becomes "%%", and the value's own escapes ("\\", "\n" ...) come on top.
std::string FormatExecValue(const std::vector<std::string>& command);
// The command of an Exec value as FormatExecValue writes it (and as other
// writers may: unquoted arguments, blanks and tabs between them); nullopt
// when the value is malformed (a quote left open, a dangling escape).
std::optional<std::vector<std::string>> ParseExecValue(const std::string& value);

// The command of the entry; nullopt when there is no entry, it is switched
// off or hidden, or it cannot be read (also when its folder is not a private
// folder of the user's, or it is no regular file).
std::optional<std::vector<std::string>> ReadAutostartEntry(const std::string& name);

// Writes the entry with the command, or switched off when the command is
// empty. The file is replaced whole (temporary file, then rename), only in a
// private folder of the user's (platform::PrivateFolder; one others made or
// may change is refused). Answers an empty text on success, else what
// failed, for the caller to log.
std::string WriteAutostartEntry(const std::string& name, const std::vector<std::string>& command);
