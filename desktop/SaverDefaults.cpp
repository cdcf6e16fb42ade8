/*
 * Fills the settings tree with defaults from kSettings, then lays the stored values over them and
 * puts the earlier value back where a stored integer is unusable. SetSaverDefaults has to run
 * before LoadSaverSettings, which takes its fallbacks from whatever the tree holds on entry. Both
 * work on the caller's tree and leave the store unchanged.
 */
#include "desktop/SaverDefaults.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <optional>
#include <string>

#include "desktop/SaverSettings.h"
#include "desktop/Text.h"
#include "platform/Log.h"
#include "platform/Registry.h"

namespace {

// The number of a stored integer ("2: 50"), read as the tree reads it (C
// "%i": decimal, 0x hexadecimal, 0 octal; held at the ends of the int
// range); nullopt when the data is of another type or is not wholly a number.
std::optional<int> StoredInteger(const std::wstring& data) {
    const std::wstring line = data.substr(0, data.find(L'\0'));
    if (line.size() < 3 || line.compare(0, 3, L"2: ") != 0) return std::nullopt;
    // A tab ends the number: "2: 50", tab, "7" gives 50.
    const std::size_t tab = line.find(L'\t', 3);
    std::wstring text = line.substr(3, tab == std::wstring::npos ? std::wstring::npos : tab - 3);
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    wchar_t* end = nullptr;
    // Base 0 picks the notation from the prefix, so "50", "0x32" and "062" all give 50. The clamp
    // below turns 3000000000 into 2147483647 instead of letting the cast wrap it.
    const long long value = std::wcstoll(text.c_str(), &end, 0);
    // Refuses a text without digits, as in "2: ", and one with a rest, as in "50%".
    if (end == text.c_str() || *end != L'\0') return std::nullopt;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The start of a stored text for a log line, with no control character
// that could break the line.
std::string Printable(const std::wstring& text) {
    std::wstring shown = text.substr(0, 64);
    for (wchar_t& c : shown)
        if (c < 0x20 || c == 0x7F) c = L'?';
    return WideToUtf8(shown);
}

}  // namespace

void SetSaverDefaults(Node& settings, const SaverMachineDefaults& machine, SaverDefaultsFor program) {
    const bool engine = program == SaverDefaultsFor::EngineProgram;
    for (const SettingRow& row : kSettings) {
        int value = row.byDefault;
        switch (row.defaultFrom) {
            case SettingDefault::Fixed: break;
            case SettingDefault::EngineOnly:
                if (!engine) continue;
                break;
            case SettingDefault::MachineTextures: value = machine.highQualityTextures; break;
            case SettingDefault::MachineGraphics: value = machine.highQualityGraphics; break;
            case SettingDefault::MachineAntialiasing: value = machine.antialiasing; break;
            // Also keeps the rows whose stored name is null away from the std::wstring below.
            case SettingDefault::None: continue;
        }
        settings.GetValue(std::wstring(row.stored)) = Node::Value(value);
    }
}

StoredSaverSettings LoadSaverSettings(Node& settings, HKEY root, const std::wstring& key) {
    // What the tree holds before the store is read: the defaults.
    Node::Value before[std::size(kSettings)];
    // Copies, so the load cannot change them. Indexing by id fits because the ids run from 0 in
    // table order; a name without a default yields an empty entry, whose GetInt is 0.
    for (const SettingRow& row : kSettings)
        if (row.stored) before[static_cast<std::size_t>(row.id)] = settings.GetValue(std::wstring(row.stored));

    StoredSaverSettings result;
    result.read = settings.LoadFromRegistry(root, key);
    // Opened again for the raw data, which StoredInteger has to judge.
    const auto stored = platform::RegKey::Open(root, key);
    if (!result.read || !stored) return result;
    for (const SettingRow& row : kSettings) {
        // Any rows may hold text, such as "3: en" for Language, and must not be tested as
        // integers.
        if (!row.stored || row.values == SettingValues::Any) continue;
        platform::RegValue data;
        if (!stored->QueryValue(row.stored, data) || data.type != REG_SZ) continue;
        const std::optional<int> value = StoredInteger(data.text);
        // A Switch passes with any integer. For MusicVolumePercentage, 0 to 100, a stored 101 is
        // refused.
        const bool inRange = !value || row.values != SettingValues::Range || (*value >= row.first && *value <= row.last);
        if (value && inRange) continue;
        const Node::Value& kept = before[static_cast<std::size_t>(row.id)];
        const std::string name = WideToUtf8(row.stored);
        if (value)
            platform::LogMessage(
                FormatString("Setting %s: value %d is out of range: %d is used", name.c_str(), *value, kept.GetInt()));
        else
            platform::LogMessage(FormatString("Setting %s: stored value \"%s\" is not a whole number: %d is used",
                                              name.c_str(), Printable(data.text).c_str(), kept.GetInt()));
        settings.GetValue(std::wstring(row.stored)) = kept;
        result.refused[row.stored] = kept.GetInt();
    }
    return result;
}
