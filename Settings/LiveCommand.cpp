/*
 * Turns name=value words into setting ids and numbers and posts them to the engine windows on the
 * display. LiveSettingsMain reads all words before it posts anything, so one bad word keeps the
 * whole command from taking effect. Names, ids and value ranges come from one list, built once
 * from the table of settings, and both the parser and its error messages draw on it. The posting
 * half looks up the engine windows afresh at each call and counts those that took every pair.
 */
#include "Settings/LiveCommand.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <set>

namespace {

// Taking each character as unsigned char matters: std::tolower has undefined behaviour for
// negative values, which bytes above 127 would be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The whole text as a decimal integer (an optional minus sign, then digits).
std::optional<int> ReadInteger(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // std::from_chars skips no blanks and takes no plus sign, and it reports a number too large
    // for int as an error. For "12x" it stops at the x, so last differs from end and the text is
    // refused.
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end) return std::nullopt;
    return value;
}

// What a row's values are, for the error message.
std::string RangeDescription(const SettingRow& row) {
    switch (row.values) {
        case SettingValues::Switch: return "0 or 1";
        case SettingValues::Theme: {
            std::string text = "0 to " + std::to_string(row.last) + " or ";
            for (size_t i = 0; i < std::size(kLiveThemeNames); ++i)
                text += std::string(i ? ", " : "") + kLiveThemeNames[i];
            return text;
        }
        case SettingValues::Range:
        case SettingValues::Any: break;
    }
    return std::to_string(row.first) + " to " + std::to_string(row.last);
}

// A theme may be given by name or by number. A name yields its index in kLiveThemeNames, so the
// order of that array fixes the numbers sent; text that matches no name is then tried as a number.
std::optional<int> ReadValue(const SettingRow& row, const std::string& text) {
    if (row.values == SettingValues::Theme) {
        for (size_t i = 0; i < std::size(kLiveThemeNames); ++i)
            if (Lower(text) == Lower(kLiveThemeNames[i])) return static_cast<int>(i);
    }
    const std::optional<int> value = ReadInteger(text);
    // Both bounds are part of the range: with first 0 and last 1, the values 0 and 1 pass and 2 is
    // refused.
    if (!value || *value < row.first || *value > row.last) return std::nullopt;
    return value;
}

}  // namespace

const std::vector<LiveSettingName>& LiveSettingNames() {
    static const std::vector<LiveSettingName> names = [] {
        std::vector<LiveSettingName> byId;
        // Each id from 0 to kLiveLastSetting must have a row in the table, because the pointer is
        // used without a test. The entries keep pointers into that table, so it has to outlive the
        // list.
        for (unsigned id = 0; id <= kLiveLastSetting; ++id) {
            const SettingRow* row = FindLiveSetting(id);
            byId.push_back({row->live, static_cast<LiveSettingId>(id), row});
        }
        return byId;
    }();
    return names;
}

bool IsLiveSwitch(const std::string& argument) {
    const std::string word = Lower(argument);
    return word == "/live" || word == "-live";
}

std::optional<std::vector<LiveSettingPair>> ParseLiveSettings(const std::vector<std::string>& words,
                                                              std::string& error) {
    if (words.empty()) {
        error = "no setting given: name=value ...";
        return std::nullopt;
    }
    std::vector<LiveSettingPair> pairs;
    for (const std::string& word : words) {
        // The first equals sign splits the word: "a=b=c" gives the name "a" and the text "b=c".
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            error = "\"" + word + "\" is not name=value";
            return std::nullopt;
        }
        const std::string name = Lower(word.substr(0, equals));
        const std::string text = word.substr(equals + 1);
        const auto& names = LiveSettingNames();
        const auto known = std::find_if(names.begin(), names.end(),
                                        [&](const LiveSettingName& row) { return Lower(row.name) == name; });
        if (known == names.end()) {
            // The name is quoted as the user typed it, not in the lower case used for the
            // comparison.
            error = "unknown setting \"" + word.substr(0, equals) + "\"";
            return std::nullopt;
        }
        const std::optional<int> value = ReadValue(*known->row, text);
        if (!value) {
            error = std::string(known->name) + ": \"" + text + "\" is out of range (" +
                    RangeDescription(*known->row) + ")";
            return std::nullopt;
        }
        // A setting named twice is kept twice, in the order given, so its last value is also
        // posted last.
        pairs.push_back({known->id, *value});
    }
    return pairs;
}

std::vector<platform::HWND> FindEngineWindows(const std::vector<platform::DesktopWindow>& windows) {
    std::vector<platform::HWND> engines;
    // An engine window's own descendants are part of it, never a second engine.
    std::set<platform::HWND> insideEngine;
    // One pass is enough only because the list names a window before its descendants. If window 5
    // is an engine, its child 6 and that child's own child 7 both join the set through their
    // parents, whatever their class.
    for (const platform::DesktopWindow& window : windows) {
        if (window.parent != 0 && insideEngine.count(window.parent)) {
            insideEngine.insert(window.window);
        } else if (window.className == kEngineWindowClassName) {
            engines.push_back(window.window);
            insideEngine.insert(window.window);
        }
    }
    return engines;
}

int PostLiveSettings(LiveUpdateChannel& channel, platform::UINT message, const std::vector<LiveSettingPair>& pairs) {
    int reached = 0;
    for (const platform::HWND engine : FindEngineWindows(channel.ListWindows())) {
        bool posted = true;
        for (const LiveSettingPair& pair : pairs)
            posted = channel.PostMessage(engine, message, static_cast<platform::WPARAM>(pair.id),
                                         static_cast<platform::LPARAM>(pair.value)) &&
                     posted;
        if (posted) ++reached;
    }
    return reached;
}

int LiveSettingsMain(const std::vector<std::string>& words) {
    std::string error;
    const std::optional<std::vector<LiveSettingPair>> pairs = ParseLiveSettings(words, error);
    if (!pairs) {
        std::fprintf(stderr, "orbisle3d-scr /live: %s\n", error.c_str());
        return 1;
    }
    if (!platform::DisplayAvailable()) {
        std::fprintf(stderr, "orbisle3d-scr /live: no display to reach a running orbisle3d on\n");
        return 1;
    }
    const platform::UINT message = platform::RegisterWindowMessage(kLiveSettingsMessageName);
    // A message number of 0 counts as a failed registration; nothing is posted then, and the
    // command ends as if no engine had been found.
    const int reached = message ? PostLiveSettings(DisplayLiveUpdateChannel(), message, *pairs) : 0;
    if (reached == 0) {
        std::fprintf(stderr, "orbisle3d-scr /live: no running orbisle3d window to send the settings to\n");
        return 1;
    }
    // The posts are queued on the display connection: they must leave
    // before the process ends.
    platform::FlushDisplay();
    return 0;
}
