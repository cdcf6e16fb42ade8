// The typed settings tree of both programs and its registry form.
//
// One registry key per node; each setting is a REG_SZ value whose data is a
// type digit, a colon and a blank in front of the value ("1: 0.500000",
// "2: 50", "3: en"). Values of the key without such a prefix are not part of
// the tree and are left alone (the playlist and the error-report date live
// beside the tree this way). Entry names are case-sensitive and "/" in a name
// separates the levels of a path.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {
struct RegWrite;
}

class Node {
public:
    enum ValueType {
        TypeNode = 0,    // child node, a subkey
        TypeFloat = 1,
        TypeInt = 2,
        TypeString = 3,
        TypeEmpty = 4,   // placeholder made by a lookup of a missing name; never stored
    };

    // Deepest path of the tree, in levels. Deeper entries of the registry and
    // of text files are skipped with a log line; GetValue refuses deeper paths.
    static constexpr size_t kMaxDepth = 64;

    // Thrown by GetValue when an element before the last of a path is not a node.
    class KeyNotFound {};

    // One entry. Only the fields of its type mean anything. A value never owns
    // its child node: copies share the pointer and the tree deletes the child.
    struct Value {
        Node* node = nullptr;
        float f = 0.0f;
        int i = 0;
        std::wstring text;
        ValueType type = TypeEmpty;

        Value() = default;
        Value(const std::wstring& s) : text(s), type(TypeString) {}
        Value(const wchar_t* s) : text(s ? s : L""), type(TypeString) {}
        Value(int n) : i(n), type(TypeInt) {}
        Value(float x) : f(x), type(TypeFloat) {}
        Value(Node* child) : node(child), type(TypeNode) {}

        Node* GetNode() const { return type == TypeNode ? node : nullptr; }
        std::wstring GetString() const { return type == TypeString ? text : std::wstring(); }
        std::string GetStringUtf8() const;
        int GetInt() const { return type == TypeInt ? i : 0; }
        float GetFloat() const { return type == TypeFloat ? f : 0.0f; }
        bool GetBool() const { return type == TypeInt && i != 0; }
    };

    // Names in the order of their UTF-16 code units (the order the tree is saved in).
    struct NameOrder {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };

    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The entry at a "/"-separated path, created (with the nodes on the way)
    // when missing. Throws KeyNotFound when an element before the last exists
    // but is not a node, or when the path is deeper than kMaxDepth. A trailing
    // "/" is ignored.
    Value& GetValue(const std::wstring& path);
    Value& GetValue(const std::string& pathUtf8);
    // The entry at path unless it is empty, else the entry at fallbackPath.
    Value& GetValueOr(const std::wstring& path, const std::wstring& fallbackPath);
    // Whether path exists with exactly that type; creates nothing, never throws.
    bool HasValue(const std::wstring& path, ValueType type) const;
    // One level only; a missing name is inserted empty.
    Value& Find(const std::wstring& name);

    // Loads the key's tree over the entries already present (so defaults set
    // first stay where the registry has nothing). False when the key cannot be
    // opened or a subkey cannot be loaded; entries read before stay.
    bool LoadFromRegistry(HKEY root, const std::wstring& subKey);
    // Writes every entry (creating the keys) in one write of the store: all
    // of them or, on failure, none. Never deletes anything stored; the
    // entries of this node named in keepStored keep their stored values.
    bool SaveToRegistry(HKEY root, const std::wstring& subKey, const std::set<std::wstring>& keepStored = {}) const;

    // Text export and import: per entry its full path, its type digit and its value, one a line.
    bool SaveToFile(const std::wstring& fileName) const;
    bool LoadFromFile(const std::wstring& fileName);

private:
    void SaveEntriesToStream(std::string& out, const std::wstring& prefix) const;
    void CollectRegistryWrites(const std::wstring& keyPath, const std::set<std::wstring>& keepStored,
                               std::vector<platform::RegWrite>& writes) const;
    bool LoadFromRegistry(HKEY root, const std::wstring& subKey, size_t depth);
    // The entry at path and the node that holds it.
    Value& Entry(std::wstring_view path, Node*& owner);
    static size_t PathDepth(std::wstring_view path);
    Node* NewChild();

    std::map<std::wstring, Value, NameOrder> m_Entries;
    // Every child this node created, also those whose entry was overwritten
    // later: they are deleted with the node, once.
    std::vector<Node*> m_CreatedChildren;
    bool m_bUse64BitView;
};

// The registry data of one entry ("1: 0.500000", "2: 50", "3: en"); empty for
// node and empty entries and for an empty text, which are not written.
std::wstring FormatValueLine(const Node::Value& value);
// Parses registry data; false when it does not begin with "1: ", "2: " or "3: ".
bool ParseValueLine(const std::wstring& data, Node::Value& out);
