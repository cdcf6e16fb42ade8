/*
 * Keeps settings as a tree of named values and moves it to and from the registry or a text file.
 * Entry walks a "/" path and makes missing nodes on the way; GetValue and both loaders go through
 * it, while HasValue walks the same way without changing anything. In the registry each node is a
 * key and each setting a typed text line; in the file each setting is a record under its full
 * path. Loading merges into what the tree already holds. Each node deletes its children, and
 * kMaxDepth bounds the paths that are walked and loaded.
 */
#include "desktop/Node.h"

#include <wchar.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Registry.h"

namespace {

// Longest value name that is read; longer ones are skipped.
constexpr size_t kMaxValueNameLength = 2047;

// The C locale, so numbers never follow the process locale.
locale_t CLocale() {
    // Made on the first call and kept for the life of the process, so callers must not free it.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The UTF-16 order of code points: supplementary characters (surrogate pairs)
// come before U+E000..U+FFFF.
std::uint32_t Utf16Weight(wchar_t c) {
    auto u = static_cast<std::uint32_t>(c);
    // Moves the range above the last code point, 0x10FFFF: U+FF21 weighs 0x11FF21 and so sorts
    // after U+1F600, as its UTF-16 unit FF21 sorts after the surrogate D83D.
    return (u >= 0xE000 && u <= 0xFFFF) ? u + 0x110000 : u;
}

// "%f": six digits after the point.
std::string FormatFixed(float value) {
    // Large enough for any float: the biggest has 39 digits before the point, which makes 47
    // characters with sign, point and six decimals. 0.5 gives "0.500000".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(buffer, result.ptr);
}

// How a stream prints a float by default: six significant digits.
std::string FormatGeneral(float value) {
    // Very large or small values switch to an exponent: 1234567 gives "1.23457e+06", while 0.1
    // stays "0.1".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::general, 6);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// C "%f" reading: decimal, exponent, hexadecimal, inf and nan; 0 when nothing parses.
float ParseFloat(const std::wstring& text) {
    wchar_t* end = nullptr;
    float value = wcstof_l(text.c_str(), &end, CLocale());
    return end == text.c_str() ? 0.0f : value;
}

// C "%i" reading: a 0x prefix is hexadecimal, a leading 0 octal; 0 when
// nothing parses. Values beyond the int range are held at its ends.
int ParseInt(const std::wstring& text) {
    wchar_t* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8. Numbers beyond even long long
    // come back as its end values, which the checks below then bring to the ends of int.
    long long value = wcstoll_l(text.c_str(), &end, 0, CLocale());
    if (end == text.c_str()) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Registry paths join with a backslash; paths inside the tree use "/".
std::wstring JoinKey(const std::wstring& parent, const std::wstring& name) { return parent + L"\\" + name; }

void LogTooDeep(const std::string& path) {
    platform::LogMessage("Settings entry nested deeper than " + std::to_string(Node::kMaxDepth) +
                         " levels skipped: " + path.substr(0, 200));
}

}  // namespace

bool Node::NameOrder::operator()(const std::wstring& a, const std::wstring& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Only the first difference decides, by weight; without one the shorter name comes first,
        // so "ab" sorts before "abc".
        if (a[k] != b[k]) return Utf16Weight(a[k]) < Utf16Weight(b[k]);
    }
    return a.size() < b.size();
}

std::string Node::Value::GetStringUtf8() const { return WideToUtf8(GetString()); }

Node::Node() : m_bUse64BitView(Is64BitWindows()) {}

Node::~Node() {
    // A child may sit under two names (a copied entry) or under none (an
    // overwritten one); each is deleted once.
    std::unordered_set<Node*> children(m_CreatedChildren.begin(), m_CreatedChildren.end());
    for (auto& [name, value] : m_Entries) {
        // A node placed in an entry belongs to this node from then on, even if it was made
        // elsewhere. It must not also be deleted by others or sit under a second parent, as each
        // parent deletes what it holds. The last test keeps a node that names itself from deleting
        // itself again.
        if (value.type == TypeNode && value.node && value.node != this) children.insert(value.node);
    }
    for (Node* child : children) delete child;
}

Node* Node::NewChild() {
    // Held by the smart pointer until the list has taken it, so a failing push_back does not leak
    // the child. Afterwards the list stands for ownership and the caller gets a plain pointer.
    auto child = std::make_unique<Node>();
    m_CreatedChildren.push_back(child.get());
    return child.release();
}

Node::Value& Node::GetValue(const std::wstring& path) {
    Node* owner = nullptr;
    return Entry(path, owner);
}

// Walks the path one element at a time without copying the rest of it, so a
// long path costs neither stack nor memory.
Node::Value& Node::Entry(std::wstring_view path, Node*& owner) {
    Node* node = this;
    // depth is the position of the path element in hand, counted from 1 at this node.
    for (size_t depth = 1;; ++depth) {
        size_t slash = path.find(L'/');
        std::wstring name(path.substr(0, slash));
        // Last element reached. A slash at the very end is ignored, so "a/b/" names the same entry
        // as "a/b".
        if (slash == std::wstring_view::npos || slash + 1 == path.size()) {
            owner = node;
            // Makes an empty entry when the name is new, so even a read through GetValue can add
            // to the tree. The owner is handed back because a child put into this entry must be
            // created by that node.
            return node->m_Entries[name];
        }
        // More elements follow, but the limit is reached. The loaders compare PathDepth with the
        // limit beforehand, so for them the exception means a path blocked by a setting.
        if (depth >= kMaxDepth) throw KeyNotFound();
        path.remove_prefix(slash + 1);
        auto it = node->m_Entries.find(name);
        if (it == node->m_Entries.end()) {
            Node* child = node->NewChild();
            node->m_Entries[name] = Value(child);
            node = child;
            continue;
        }
        // An existing entry is not turned into a node, not even an empty one that an earlier
        // lookup left behind.
        if (it->second.type != TypeNode || !it->second.node) throw KeyNotFound();
        node = it->second.node;
    }
}

size_t Node::PathDepth(std::wstring_view path) {
    // Drops the closing slash just as Entry does, so both agree on the depth: "a" gives 1, "a/b"
    // and "a/b/" give 2.
    if (!path.empty() && path.back() == L'/') path.remove_suffix(1);
    return 1 + static_cast<size_t>(std::count(path.begin(), path.end(), L'/'));
}

Node::Value& Node::GetValue(const std::string& pathUtf8) { return GetValue(Utf8ToWide(pathUtf8)); }

Node::Value& Node::GetValueOr(const std::wstring& path, const std::wstring& fallbackPath) {
    // The lookup leaves an empty entry under path when there was none. The result is the stored
    // entry itself, so writing through it after a fallback changes the fallback's setting.
    Value& value = GetValue(path);
    if (value.type == TypeEmpty) return GetValue(fallbackPath);
    return value;
}

bool Node::HasValue(const std::wstring& path, ValueType type) const {
    const Node* node = this;
    std::wstring_view rest(path);
    for (size_t depth = 1; depth <= kMaxDepth; ++depth) {
        size_t slash = rest.find(L'/');
        // Searches with find and not with the index operator, so asking never adds an entry. A
        // path that is blocked or too deep gives false where Entry would throw.
        auto it = node->m_Entries.find(std::wstring(rest.substr(0, slash)));
        if (it == node->m_Entries.end()) return false;
        if (slash == std::wstring_view::npos || slash + 1 == rest.size()) return it->second.type == type;
        if (it->second.type != TypeNode || !it->second.node) return false;
        node = it->second.node;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

// Takes the name whole, "/" included, and looks at this node only; a new name gets an empty entry.
Node::Value& Node::Find(const std::wstring& name) { return m_Entries[name]; }

std::wstring FormatValueLine(const Node::Value& value) {
    // An empty result means there is nothing to store, and CollectRegistryWrites skips it; this
    // covers nodes, empty entries and empty strings. The number 7 gives "2: 7".
    switch (value.type) {
        case Node::TypeFloat: return Utf8ToWide("1: " + FormatFixed(value.f));
        case Node::TypeInt: return L"2: " + std::to_wstring(value.i);
        case Node::TypeString: return value.text.empty() ? std::wstring() : L"3: " + value.text;
        default: return {};
    }
}

bool ParseValueLine(const std::wstring& data, Node::Value& out) {
    // The data ends at a terminating NUL where it has one.
    std::wstring line = data.substr(0, data.find(L'\0'));
    // The shortest accepted line is a digit, a colon and a blank, as in "3: ", which reads as an
    // empty string. On every false return out keeps its value.
    if (line.size() < 3 || line[1] != L':' || line[2] != L' ') return false;
    wchar_t digit = line[0];
    if (digit != L'1' && digit != L'2' && digit != L'3') return false;
    size_t begin = 3;
    while (begin < line.size() && IsCSpace(line[begin])) ++begin;
    // A tab ends the value and what follows it is dropped: "2: 42", a tab and more text give 42.
    // Leading white space is gone already, for strings too; trailing blanks stay.
    size_t end = line.find(L'\t', begin);
    std::wstring text = line.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    switch (digit) {
        case L'1': out = Node::Value(ParseFloat(text)); break;
        case L'2': out = Node::Value(ParseInt(text)); break;
        default: out = Node::Value(text); break;
    }
    return true;
}

bool Node::LoadFromRegistry(HKEY root, const std::wstring& subKey) { return LoadFromRegistry(root, subKey, 0); }

// depth is the number of levels above this node, 0 for the node the caller loads. A false from any
// level ends the whole load, and what was read until then stays in the tree.
bool Node::LoadFromRegistry(HKEY root, const std::wstring& subKey, size_t depth) {
    auto key = platform::RegKey::Open(root, subKey);
    if (!key) return false;
    std::vector<std::wstring> subKeys, values;
    if (!key->EnumSubKeys(subKeys) || !key->EnumValues(values)) return false;

    for (const auto& name : subKeys) {
        // Stricter than the test for values below: a child exactly at the limit would have no
        // level left for its own values.
        if (depth + PathDepth(name) >= kMaxDepth) {
            LogTooDeep(WideToUtf8(JoinKey(key->Path(), name)));
            continue;
        }
        Node* child = nullptr;
        try {
            // A name holding "/" is a path: the child belongs to the node
            // that holds its last element, and to no other.
            Node* owner = nullptr;
            Value& entry = Entry(name, owner);
            // A node that is already there is filled further, so settings it holds and the
            // registry lacks survive. Any other kind of entry is replaced by a new child.
            if (entry.type == TypeNode && entry.node) {
                child = entry.node;
            } else {
                child = owner->NewChild();
                entry = Value(child);
            }
        } catch (const KeyNotFound&) {
            continue;  // a path through a setting that is not a node: not part of this tree
        }
        if (!child->LoadFromRegistry(root, JoinKey(key->Path(), name), depth + PathDepth(name))) return false;
    }

    // Values come after the subkeys, so where both have the same name the value takes the entry.
    // The replaced child is still in its creator's list and is deleted with it.
    for (const auto& name : values) {
        if (name.size() > kMaxValueNameLength) continue;
        if (depth + PathDepth(name) > kMaxDepth) {
            LogTooDeep(WideToUtf8(JoinKey(key->Path(), name)));
            continue;
        }
        platform::RegValue data;
        // Other registry types, and texts without the typed prefix, are passed over and do not
        // make the load fail.
        if (!key->QueryValue(name, data) || data.type != REG_SZ) continue;
        Value value;
        if (!ParseValueLine(data.text, value)) continue;
        try {
            GetValue(name) = std::move(value);
        } catch (const KeyNotFound&) {
            continue;
        }
    }
    return true;
}

bool Node::SaveToRegistry(HKEY root, const std::wstring& subKey, const std::set<std::wstring>& keepStored) const {
    std::vector<platform::RegWrite> writes;
    // The whole tree is gathered first and then handed over in a single call.
    CollectRegistryWrites(subKey, keepStored, writes);
    return platform::WriteValues(root, writes);
}

void Node::CollectRegistryWrites(const std::wstring& keyPath, const std::set<std::wstring>& keepStored,
                                 std::vector<platform::RegWrite>& writes) const {
    writes.push_back({keyPath, {}, {}});  // the key, even with nothing in it
    for (const auto& [name, value] : m_Entries) {
        if (value.type == TypeNode) {
            // Children get an empty keep list, so keepStored protects names of the top node only.
            // The test against this stops a node that holds itself from recursing without end.
            if (value.node && value.node != this) value.node->CollectRegistryWrites(JoinKey(keyPath, name), {}, writes);
            continue;
        }
        if (keepStored.count(name)) continue;
        std::wstring line = FormatValueLine(value);
        if (line.empty()) continue;
        writes.push_back({keyPath, name, platform::RegValue::String(std::move(line))});
    }
}

// Writes a record per setting: path, type number, then the value on a line of its own. An empty
// entry has no value line, which LoadFromFile relies on. Nodes get no record; the reader makes
// them again from the paths, so a node without settings leaves no trace.
void Node::SaveEntriesToStream(std::string& out, const std::wstring& prefix) const {
    for (const auto& [name, value] : m_Entries) {
        std::wstring path = prefix.empty() ? name : prefix + L"/" + name;
        if (value.type == TypeNode) {
            if (value.node && value.node != this) value.node->SaveEntriesToStream(out, path);
            continue;
        }
        out += WideToUtf8(path) + "\n" + std::to_string(static_cast<int>(value.type)) + "\n";
        switch (value.type) {
            case TypeFloat: out += FormatGeneral(value.f) + "\n"; break;
            case TypeInt: out += std::to_string(value.i) + "\n"; break;
            case TypeString: out += WideToUtf8(value.text) + "\n"; break;
            default: break;
        }
    }
}

bool Node::SaveToFile(const std::wstring& fileName) const {
    std::string text;
    SaveEntriesToStream(text, L"");
    // Replaced whole, so a reader never sees half a file.
    const std::string failure = platform::WriteFileAtomically(WideToUtf8(fileName), text, 0644);
    if (failure.empty()) return true;
    platform::LogMessage("Settings file not written: " + failure);
    return false;
}

// Answers false only when the file cannot be opened. A damaged record ends the reading, with the
// settings before it kept and true returned.
bool Node::LoadFromFile(const std::wstring& fileName) {
    std::ifstream in(std::filesystem::path(WideToUtf8(fileName)), std::ios::binary);
    if (!in) return false;
    std::string path, typeLine, valueLine;
    while (std::getline(in, path) && std::getline(in, typeLine)) {
        const char* typeEnd = typeLine.data() + typeLine.size();
        int type = 0;
        // Without a type it is unknown whether a value line follows, so the next record could not
        // be found.
        if (std::from_chars(typeLine.data(), typeEnd, type).ec != std::errc()) break;
        Value value;
        if (type == TypeFloat || type == TypeInt || type == TypeString) {
            if (!std::getline(in, valueLine)) break;
            if (type == TypeString) {
                value = Value(Utf8ToWide(valueLine));
            } else {
                std::wstring number = Utf8ToWide(valueLine);
                wchar_t* end = nullptr;
                const wchar_t* begin = number.c_str();
                if (type == TypeFloat) {
                    float f = wcstof_l(begin, &end, CLocale());
                    if (end == begin) break;
                    value = Value(f);
                } else {
                    // Base 10, unlike ParseInt: "010" is 10 here. A number outside the int range
                    // ends the reading and is not held at the limits.
                    long long n = wcstoll_l(begin, &end, 10, CLocale());
                    if (end == begin || n > INT_MAX || n < INT_MIN) break;
                    value = Value(static_cast<int>(n));
                }
            }
        } else {
            continue;  // an empty entry or an unknown type: nothing to assign
        }
        std::wstring widePath = Utf8ToWide(path);
        // Tested before GetValue, which would otherwise make nodes down to the limit before it
        // throws.
        if (PathDepth(widePath) > kMaxDepth) {
            LogTooDeep(path);
            continue;
        }
        try {
            // Replaces a setting of the same path, so of repeated records the last one counts.
            GetValue(widePath) = std::move(value);
        } catch (const KeyNotFound&) {
            // a path through a setting that is not a node: skipped
        }
    }
    return true;
}
