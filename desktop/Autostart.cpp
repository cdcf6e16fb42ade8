#include "desktop/Autostart.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/KeptFile.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"

namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";
// The largest entry read: a few lines of a command; a larger file is none of ours.
constexpr std::uint64_t kMostEntryBytes = 64u << 10;

// Characters that make an argument need quotes in an Exec value.
bool NeedsQuotes(const std::string& argument) {
    if (argument.empty()) return true;
    return argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

// One argument as it stands in the command line of an Exec value, before the
// value's own escapes.
std::string QuoteArgument(const std::string& argument) {
    const bool quoted = NeedsQuotes(argument);
    std::string out;
    if (quoted) out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";  // a single one would start a field code
            continue;
        }
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

// The escapes of a desktop-entry string value.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::optional<std::string> UnescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:  // not a value escape: it belongs to the command line
            out += '\\';
            out += value[i];
            break;
        }
    }
    return out;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path AutostartEntryPath(const std::string& name) {
    const std::filesystem::path config = platform::ConfigHome();
    // No folder of the user's: no entry.
    if (config.empty()) return {};
    return config / "autostart" / (name + ".desktop");
}

std::string FormatExecValue(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(argument);
    }
    return EscapeValue(line);
}

std::optional<std::vector<std::string>> ParseExecValue(const std::string& value) {
    const std::optional<std::string> line = UnescapeValue(value);
    if (!line) return std::nullopt;

    std::vector<std::string> command;
    std::string argument;
    bool inArgument = false, inQuotes = false;
    for (std::size_t i = 0; i < line->size(); ++i) {
        const char c = (*line)[i];
        if (c == '%') {
            // "%%" is a percent sign; any other field code is taken as it stands.
            if (i + 1 < line->size() && (*line)[i + 1] == '%') ++i;
            argument += '%';
            inArgument = true;
        } else if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                if (++i == line->size()) return std::nullopt;
                argument += (*line)[i];
            } else {
                argument += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) command.push_back(argument);
            argument.clear();
            inArgument = false;
        } else if (c == '"') {
            inQuotes = true;
            inArgument = true;
        } else {
            argument += c;
            inArgument = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (inArgument) command.push_back(argument);
    return command;
}

std::optional<std::vector<std::string>> ReadAutostartEntry(const std::string& name) {
    const std::filesystem::path path = AutostartEntryPath(name);
    // Only from a private folder of the user's, and only a regular file of
    // an entry's size: never waiting on a pipe.
    if (path.empty() || platform::PrivateFolder(path.parent_path(), "Autostart", false).empty()) return std::nullopt;
    const platform::KeptFile file = platform::ReadKeptFile(path, {kMostEntryBytes, 0, {}});
    if (!file.IsRead()) return std::nullopt;
    std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));

    std::optional<std::string> exec;
    bool hidden = false, inGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            inGroup = text == kGroupHeader;
            continue;
        }
        const auto equals = text.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        const std::string key = Trim(text.substr(0, equals));
        const std::string value = Trim(text.substr(equals + 1));
        if (key == "Exec")
            exec = value;
        else if (key == "Hidden")
            hidden = value == "true";
    }
    if (hidden || !exec) return std::nullopt;
    auto command = ParseExecValue(*exec);
    if (!command || command->empty()) return std::nullopt;
    return command;
}

std::string WriteAutostartEntry(const std::string& name, const std::vector<std::string>& command) {
    const std::filesystem::path path = AutostartEntryPath(name);
    if (path.empty()) return "there is no configuration folder of the user's";
    // Only into a private folder of the user's: one of another user's could
    // hold their link in the entry's place.
    if (platform::PrivateFolder(path.parent_path(), "Autostart", true).empty())
        return "the folder " + path.parent_path().string() + " is not a private folder of the user's";

    std::ostringstream entry;
    entry << kGroupHeader << "\n"
          << "Type=Application\n"
          << "Name=" << EscapeValue(name) << "\n";
    if (command.empty())
        entry << "Hidden=true\n";
    else
        entry << "Exec=" << FormatExecValue(command) << "\n";
    return platform::WriteFileAtomically(path, entry.str(), 0644);
}
