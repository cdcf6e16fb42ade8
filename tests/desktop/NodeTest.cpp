/*
 * Drives the settings tree through its ways in and out: slash-separated paths in memory, registry
 * keys and a text file. Many tests fill a tree and save it, then read the raw stored text or load
 * it into a second tree, so that writer and reader are checked separately. Stored and Store reach
 * the registry without going through the tree, under a key the tests share. The scoped registry,
 * or the variable that sets its root, has to be in place before the first key is touched.
 */
#include "desktop/Node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>

#include "desktop/Text.h"
#include "platform/Registry.h"
#include "tests/desktop/LocaleSupport.h"
#include "tests/support/TestSupport.h"

using platform::RegKey;
using platform::RegValue;
using testing_support::ScopedRegistry;

namespace {

const std::wstring kKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";

// Gives the raw text of a value. A missing key and a missing value both give "<missing>", so one
// comparison can also check absence.
std::wstring Stored(const std::wstring& keyPath, const std::wstring& name) {
    auto key = RegKey::Open(HKEY_LOCAL_MACHINE, keyPath);
    RegValue value;
    if (!key || !key->QueryValue(name, value)) return L"<missing>";
    return value.text;
}

void Store(const std::wstring& keyPath, const std::wstring& name, const RegValue& value) {
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, keyPath);
    // A failed ASSERT leaves just this helper: the test is marked as failed but runs on.
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(name, value));
}

TEST(Node, PathsCreateNodesAndRefuseToWalkThroughSettings) {
    Node tree;
    Node::Value& b = tree.GetValue(L"A/B");
    EXPECT_EQ(b.type, Node::TypeEmpty);
    EXPECT_TRUE(tree.HasValue(L"A", Node::TypeNode));
    EXPECT_TRUE(tree.HasValue(L"A/B", Node::TypeEmpty));
    ASSERT_NE(tree.GetValue(L"A").GetNode(), nullptr);

    // A trailing separator names the entry itself; the narrow form takes UTF-8.
    EXPECT_EQ(&tree.GetValue(L"A/"), &tree.GetValue(L"A"));
    tree.GetValue(std::string("Ünï/Wert")) = Node::Value(7);
    EXPECT_EQ(tree.GetValue(L"Ünï/Wert").GetInt(), 7);

    tree.GetValue(L"Count") = Node::Value(3);
    EXPECT_THROW(tree.GetValue(L"Count/Sub"), Node::KeyNotFound);
    EXPECT_THROW(tree.GetValue(L"A/B/C"), Node::KeyNotFound);  // B is an empty placeholder
    EXPECT_FALSE(tree.HasValue(L"Count/Sub", Node::TypeInt));
    EXPECT_FALSE(tree.HasValue(L"Missing/Sub", Node::TypeEmpty));
    EXPECT_FALSE(tree.HasValue(L"Missing", Node::TypeEmpty));  // HasValue creates nothing
    // The same question again: had the first call left an empty placeholder behind, this one would
    // be true.
    EXPECT_FALSE(tree.HasValue(L"Missing", Node::TypeEmpty));
    EXPECT_EQ(tree.GetValue(L"Count").GetInt(), 3);  // still an int, nothing made below it

    // Find looks at one level and takes the name as it is.
    Node::Value& literal = tree.Find(L"x/y");
    EXPECT_EQ(literal.type, Node::TypeEmpty);
    EXPECT_FALSE(tree.HasValue(L"x", Node::TypeNode));
    EXPECT_EQ(&tree.Find(L"Count"), &tree.GetValue(L"Count"));
}

TEST(Node, GetValueOrFallsBackFromPerMonitorNames) {
    ScopedRegistry registry;
    Node tree;
    tree.GetValue(L"ModeWidth") = Node::Value(1920);
    tree.GetValue(L"ModeWidth1") = Node::Value(1280);
    tree.GetValue(L"UseDesktopRes1") = Node::Value(L"text");  // any type but empty wins

    EXPECT_EQ(tree.GetValueOr(L"ModeWidth1", L"ModeWidth").GetInt(), 1280);
    EXPECT_EQ(tree.GetValueOr(L"ModeWidth0", L"ModeWidth").GetInt(), 1920);
    // The numbered entry is chosen because it is not empty, though it holds text; reading text as
    // an int gives 0. The plain name is not tried as a second choice.
    EXPECT_EQ(tree.GetValueOr(L"UseDesktopRes1", L"UseDesktopRes").GetInt(), 0);
    EXPECT_EQ(tree.GetValueOr(L"ModeHeight0", L"ModeHeight").type, Node::TypeEmpty);
    // The numbered lookup left a placeholder, which is never saved.
    EXPECT_TRUE(tree.HasValue(L"ModeWidth0", Node::TypeEmpty));
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Stored(kKey, L"ModeWidth0"), L"<missing>");
    EXPECT_EQ(Stored(kKey, L"ModeHeight"), L"<missing>");
    EXPECT_EQ(Stored(kKey, L"ModeWidth1"), L"2: 1280");
}

TEST(Node, ReadsNeverConvertBetweenTypes) {
    Node tree;
    // This node is on the stack, so a Value that merely points to a node must not delete it.
    // Deleting children is the work of the tree that holds the entry.
    Node child;
    struct Case {
        Node::Value value;
        int i;
        float f;
        std::wstring text;
        bool b;
        Node* node;
    } cases[] = {
        {Node::Value(5), 5, 0.0f, L"", true, nullptr},
        {Node::Value(0), 0, 0.0f, L"", false, nullptr},
        {Node::Value(2.5f), 0, 2.5f, L"", false, nullptr},
        {Node::Value(L"1"), 0, 0.0f, L"1", false, nullptr},
        {Node::Value(&child), 0, 0.0f, L"", false, &child},
        {Node::Value(), 0, 0.0f, L"", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.type));
        EXPECT_EQ(c.value.GetInt(), c.i);
        EXPECT_EQ(c.value.GetFloat(), c.f);
        EXPECT_EQ(c.value.GetString(), c.text);
        EXPECT_EQ(c.value.GetBool(), c.b);
        EXPECT_EQ(c.value.GetNode(), c.node);
    }
    EXPECT_EQ(Node::Value(L"Grüße").GetStringUtf8(), "Grüße");
}

// Every stored form the reader meets, loaded over defaults in one key.
TEST(Node, LoadsValueLines) {
    ScopedRegistry registry;
    struct Case {
        const wchar_t* name;
        // A wstring and not a pointer, because one case has a null character inside: its 10
        // characters are counted out, and the text read back ends at the null, as "de".
        std::wstring data;
        Node::ValueType type;  // TypeEmpty: ignored, the default stays
        // The defaults are what the getters give for another type, so a case names just the field
        // of its own type.
        int i = 0;
        float f = 0.0f;
        std::wstring text = L"";
    } cases[] = {
        {L"Octal", L"2: 010", Node::TypeInt, 8},
        {L"Hex", L"2: 0x10", Node::TypeInt, 16},
        {L"Negative", L"2: -5", Node::TypeInt, -5},
        {L"IntTrailing", L"2: 12abc", Node::TypeInt, 12},
        {L"IntNotNumber", L"2: abc", Node::TypeInt, 0},
        {L"IntEmpty", L"2: ", Node::TypeInt, 0},
        {L"IntHuge", L"2: 99999999999", Node::TypeInt, std::numeric_limits<int>::max()},
        {L"IntTabbed", L"2: \t 42\t7", Node::TypeInt, 42},
        {L"Exponent", L"1: 1e3", Node::TypeFloat, 0, 1000.0f},
        {L"FloatHex", L"1: 0x10", Node::TypeFloat, 0, 16.0f},
        {L"FloatPlain", L"1: 0.500000", Node::TypeFloat, 0, 0.5f},
        {L"FloatComma", L"1: 0,5", Node::TypeFloat, 0, 0.0f},
        {L"FloatNotNumber", L"1: x", Node::TypeFloat, 0, 0.0f},
        {L"Text", L"3: en", Node::TypeString, 0, 0, L"en"},
        {L"TextBlanks", L"3:    spaced out ", Node::TypeString, 0, 0, L"spaced out "},
        {L"TextTab", L"3: before\tafter", Node::TypeString, 0, 0, L"before"},
        {L"TextEmpty", L"3: ", Node::TypeString, 0, 0, L""},
        {L"TextNul", std::wstring(L"3: de\0junk", 10), Node::TypeString, 0, 0, L"de"},
        {L"TextColon", L"3: C:\\Music", Node::TypeString, 0, 0, L"C:\\Music"},
        {L"NoBlank", L"2:5", Node::TypeEmpty},
        {L"DigitZero", L"0: 5", Node::TypeEmpty},
        {L"DigitFour", L"4: 5", Node::TypeEmpty},
        {L"TwoDigits", L"12: 5", Node::TypeEmpty},
        {L"LeadingBlank", L" 2: 5", Node::TypeEmpty},
        {L"Plain", L"50", Node::TypeEmpty},
        {L"Nothing", L"", Node::TypeEmpty},
    };
    // A line is one type digit, a colon, a blank and the value. Integers take their base from
    // their first characters, so "010" is 8 and "0x10" is 16. They end at the first character that
    // does not fit, so "12abc" is 12, and one too large for an int becomes the largest int.
    for (const auto& c : cases) Store(kKey, c.name, RegValue::String(c.data));
    Store(kKey, L"Dword", RegValue::Dword(0x203A32));  // "2: " as bytes would still not be text

    Node tree;
    // Text is the default even for the numbers, so a line that was accepted shows as a change of
    // type and an ignored one still reads "default".
    for (const auto& c : cases) tree.GetValue(c.name) = Node::Value(L"default");
    tree.GetValue(L"Dword") = Node::Value(L"default");
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Node::Value& v = tree.GetValue(c.name);
        // A wrong prefix and a wrong number differ: "4: 5" leaves the default in place, while "2:
        // abc" replaces it with an int of 0.
        if (c.type == Node::TypeEmpty) {
            EXPECT_EQ(v.GetString(), L"default");
            continue;
        }
        // Checked first and fatally, since the getters give 0 or an empty text for another type
        // and would let the cases that expect 0 pass.
        ASSERT_EQ(v.type, c.type);
        EXPECT_EQ(v.GetInt(), c.i);
        EXPECT_EQ(v.GetFloat(), c.f);
        EXPECT_EQ(v.GetString(), c.text);
    }
    EXPECT_EQ(tree.GetValue(L"Dword").GetString(), L"default");
}

TEST(Node, LoadingOverDefaults) {
    ScopedRegistry registry;
    Node tree;
    tree.GetValue(L"MusicVolumePercentage") = Node::Value(100);
    tree.GetValue(L"MapType") = Node::Value(1);

    // No key: false, and the defaults are untouched.
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.GetValue(L"MusicVolumePercentage").GetInt(), 100);

    Store(kKey, L"MapType", RegValue::String(L"2: 4"));
    Store(kKey, L"PlayList", RegValue::String(L"/music/a.ogg\n/music/b.ogg"));
    Store(kKey, L"LastErrorReportTime", RegValue::String(L"050324"));
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.GetValue(L"MapType").GetInt(), 4);
    EXPECT_EQ(tree.GetValue(L"MusicVolumePercentage").GetInt(), 100);
    // Neither value begins with a type digit, a colon and a blank, so loading makes no text entry
    // for them. That is how plain values can share the key with the tree.
    EXPECT_FALSE(tree.HasValue(L"PlayList", Node::TypeString));
    EXPECT_FALSE(tree.HasValue(L"LastErrorReportTime", Node::TypeString));

    // Saving writes the tree and leaves the plain values beside it alone.
    tree.GetValue(L"MapType") = Node::Value(2);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Stored(kKey, L"MapType"), L"2: 2");
    EXPECT_EQ(Stored(kKey, L"MusicVolumePercentage"), L"2: 100");
    EXPECT_EQ(Stored(kKey, L"PlayList"), L"/music/a.ogg\n/music/b.ogg");
    EXPECT_EQ(Stored(kKey, L"LastErrorReportTime"), L"050324");
}

TEST(Node, SubkeysValuesAndSlashesInNames) {
    ScopedRegistry registry;
    // A value and a subkey of one name: the subkey is read first, the value wins.
    Store(kKey + L"\\Both", L"Inner", RegValue::String(L"2: 1"));
    Store(kKey, L"Both", RegValue::String(L"2: 9"));
    // A value name holding "/" is a path.
    Store(kKey, L"Monitor/Width", RegValue::String(L"2: 1280"));
    // A path through a setting that is not a node is skipped; loading goes on.
    Store(kKey, L"Level", RegValue::String(L"2: 3"));
    Store(kKey, L"Level/Deep", RegValue::String(L"2: 5"));
    Store(kKey, L"After", RegValue::String(L"3: read"));
    Store(kKey + L"\\Sub\\Deeper", L"Name", RegValue::String(L"3: nested"));

    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    // The subkey had made a node of this entry; the value then turned it into an int, and the node
    // with Inner is gone from the tree.
    EXPECT_EQ(tree.GetValue(L"Both").type, Node::TypeInt);
    EXPECT_EQ(tree.GetValue(L"Both").GetInt(), 9);
    EXPECT_EQ(tree.GetValue(L"Monitor/Width").GetInt(), 1280);
    EXPECT_EQ(tree.GetValue(L"Level").GetInt(), 3);
    EXPECT_EQ(tree.GetValue(L"After").GetString(), L"read");
    EXPECT_EQ(tree.GetValue(L"Sub/Deeper/Name").GetString(), L"nested");

    // Saved again the path becomes a subkey with a value.
    ScopedRegistry other;
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    // The value was stored under the one name "Monitor/Width". Loading split it at the slash into
    // a node and an entry, and saving turns each node into a subkey.
    EXPECT_EQ(Stored(kKey + L"\\Monitor", L"Width"), L"2: 1280");
    EXPECT_EQ(Stored(kKey + L"\\Sub\\Deeper", L"Name"), L"3: nested");
}

TEST(Node, SaveLoadRoundTrip) {
    ScopedRegistry registry;
    const std::wstring longText(200, L'ж');
    Node tree;
    // Floats are stored with six decimals. That is enough to get 0.1f back exactly, but 0.1234567
    // comes back as 0.123457 and 4e-7 as 0. The value 123456.789 has no exact float; the nearest
    // one prints as 123456.789062.
    tree.GetValue(L"Tenth") = Node::Value(0.1f);
    tree.GetValue(L"Tiny") = Node::Value(4e-7f);
    tree.GetValue(L"NegativeTiny") = Node::Value(-4e-7f);
    tree.GetValue(L"Precise") = Node::Value(0.1234567f);
    tree.GetValue(L"Big") = Node::Value(123456.789f);
    tree.GetValue(L"Min") = Node::Value(std::numeric_limits<int>::min());
    tree.GetValue(L"Language") = Node::Value(L"ru");
    tree.GetValue(L"Long") = Node::Value(longText);
    tree.GetValue(L"Unicode") = Node::Value(L"Straße 🌍");
    tree.GetValue(L"EmptyText") = Node::Value(L"");
    tree.GetValue(L"Placeholder");
    tree.GetValue(L"Group/Inner/Value") = Node::Value(5);
    // Makes a node that holds a placeholder and nothing else. The placeholder is not stored, but
    // the node is, as a key without values, and loading makes a node of it again.
    tree.GetValue(L"EmptyGroup/Nothing");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));

    const std::pair<const wchar_t*, std::wstring> lines[] = {
        {L"Tenth", L"1: 0.100000"},      {L"Tiny", L"1: 0.000000"},   {L"NegativeTiny", L"1: -0.000000"},
        {L"Precise", L"1: 0.123457"},    {L"Big", L"1: 123456.789062"}, {L"Min", L"2: -2147483648"},
        {L"Language", L"3: ru"},         {L"Long", L"3: " + longText}, {L"EmptyText", L"<missing>"},
        {L"Placeholder", L"<missing>"},
    };
    for (const auto& [name, line] : lines) EXPECT_EQ(Stored(kKey, name), line) << name;
    EXPECT_EQ(Stored(kKey + L"\\Group\\Inner", L"Value"), L"2: 5");
    EXPECT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey + L"\\EmptyGroup"));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(loaded.GetValue(L"Tenth").GetFloat(), 0.1f);
    EXPECT_EQ(loaded.GetValue(L"Tiny").GetFloat(), 0.0f);
    // "-0.000000" is read as minus zero, which compares equal to zero.
    EXPECT_EQ(loaded.GetValue(L"NegativeTiny").GetFloat(), 0.0f);
    EXPECT_EQ(loaded.GetValue(L"Precise").GetFloat(), 0.123457f);
    EXPECT_EQ(loaded.GetValue(L"Min").GetInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(loaded.GetValue(L"Long").GetString(), longText);
    EXPECT_EQ(loaded.GetValue(L"Unicode").GetString(), L"Straße 🌍");
    EXPECT_EQ(loaded.GetValue(L"Group/Inner/Value").GetInt(), 5);
    EXPECT_TRUE(loaded.HasValue(L"EmptyGroup", Node::TypeNode));
    EXPECT_FALSE(loaded.HasValue(L"EmptyText", Node::TypeString));

    // Saving never removes what the tree does not hold.
    Node small;
    small.GetValue(L"Language") = Node::Value(L"de");
    ASSERT_TRUE(small.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Stored(kKey, L"Language"), L"3: de");
    EXPECT_EQ(Stored(kKey, L"Tenth"), L"1: 0.100000");
}

TEST(Node, SaveFailsWhenTheStoreCannotBeWritten) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.Path() / "file", "");
    // "file" is a regular file, so no folder can be made below it and the store has nowhere to go.
    testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", (dir.Path() / "file" / "registry").string());
    Node tree;
    tree.GetValue(L"MapType") = Node::Value(1);
    EXPECT_FALSE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.GetValue(L"MapType").GetInt(), 1);
}

TEST(Node, NamesKeepUtf16Order) {
    // U+1F30D is stored as a surrogate pair (0xD83C ...), which sorts before U+FF21.
    testing_support::TempDir dir;
    Node tree;
    tree.GetValue(L"\xFF21") = Node::Value(1);
    // Compared as 32-bit wide characters, 0x1F30D would come after 0xFF21. The expected file has
    // it before, so the names have to be compared by their UTF-16 units.
    tree.GetValue(L"\x1F30D") = Node::Value(2);
    tree.GetValue(L"b") = Node::Value(3);
    tree.GetValue(L"B") = Node::Value(4);
    const std::wstring file = Utf8ToWide((dir.Path() / "tree.txt").string());
    ASSERT_TRUE(tree.SaveToFile(file));
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / "tree.txt"),
              "B\n2\n4\nb\n2\n3\n\xF0\x9F\x8C\x8D\n2\n2\n\xEF\xBC\xA1\n2\n1\n");
}

TEST(Node, TextFileExportAndImport) {
    testing_support::TempDir dir;
    const std::wstring file = Utf8ToWide((dir.Path() / "settings.txt").string());
    const std::wstring longText(250, L'x');
    Node tree;
    tree.GetValue(L"Scale") = Node::Value(0.5f);
    tree.GetValue(L"Third") = Node::Value(1.0f / 3.0f);
    tree.GetValue(L"Count") = Node::Value(-12);
    tree.GetValue(L"Group/Name") = Node::Value(L"two words");
    tree.GetValue(L"Group/Long") = Node::Value(longText);
    tree.GetValue(L"Placeholder");
    ASSERT_TRUE(tree.SaveToFile(file));
    // The tree is written flat: three lines for an entry, namely its full path, its type number
    // and its value. A placeholder has type 4 and no value line. Floats are written shorter than
    // in the registry, "0.5" and not "0.500000", and one third keeps six digits.
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / "settings.txt"),
              "Count\n2\n-12\nGroup/Long\n3\n" + std::string(250, 'x') +
                  "\nGroup/Name\n3\ntwo words\nPlaceholder\n4\nScale\n1\n0.5\nThird\n1\n0.333333\n");

    Node loaded;
    loaded.GetValue(L"Kept") = Node::Value(1);
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.GetValue(L"Scale").GetFloat(), 0.5f);
    EXPECT_FLOAT_EQ(loaded.GetValue(L"Third").GetFloat(), 0.333333f);
    EXPECT_EQ(loaded.GetValue(L"Count").GetInt(), -12);
    EXPECT_EQ(loaded.GetValue(L"Group/Name").GetString(), L"two words");
    EXPECT_EQ(loaded.GetValue(L"Group/Long").GetString(), longText);
    // The entry without a value is passed over and not taken for the end: Scale and Third stand
    // after it in the file and were read above.
    EXPECT_FALSE(loaded.HasValue(L"Placeholder", Node::TypeEmpty));
    EXPECT_EQ(loaded.GetValue(L"Kept").GetInt(), 1);

    // Reading stops at the first entry that does not fit and keeps what came before.
    testing_support::WriteFile(dir.Path() / "broken.txt",
                               "A\n2\n1 rest dropped\nB\n1\nnot a number\nC\n2\n3\n");
    Node partial;
    // True although reading ended at B, so the result does not tell whether the whole file was
    // taken in. A keeps the number in front of its rest of line; C would be valid but comes after
    // the bad entry.
    EXPECT_TRUE(partial.LoadFromFile(Utf8ToWide((dir.Path() / "broken.txt").string())));
    EXPECT_EQ(partial.GetValue(L"A").GetInt(), 1);
    EXPECT_FALSE(partial.HasValue(L"B", Node::TypeFloat));
    EXPECT_FALSE(partial.HasValue(L"C", Node::TypeInt));

    EXPECT_FALSE(partial.LoadFromFile(Utf8ToWide((dir.Path() / "missing.txt").string())));
    EXPECT_FALSE(tree.SaveToFile(Utf8ToWide((dir.Path() / "no-folder" / "x.txt").string())));
}

TEST(Node, ChildNodesAreDeletedOnce) {
    // Run under the leak and address checkers: an entry copied to a second
    // name and an overwritten child must neither crash nor leak.
    Node tree;
    tree.GetValue(L"A/Value") = Node::Value(1);
    // Both sides refer into the same tree, and the left one makes a new entry, which must leave
    // the entry A where it is.
    tree.GetValue(L"Copy") = tree.GetValue(L"A");
    EXPECT_EQ(tree.GetValue(L"Copy/Value").GetInt(), 1);
    tree.GetValue(L"Second") = tree.GetValue(L"Copy");
    // A gives up the child while Copy and Second still hold it, so it must live on; the two reads
    // below go through it.
    tree.GetValue(L"A") = Node::Value(2);
    EXPECT_EQ(tree.GetValue(L"Copy/Value").GetInt(), 1);
    EXPECT_EQ(tree.GetValue(L"Second/Value").GetInt(), 1);
    tree.GetValue(L"B/Value") = Node::Value(1);
    // No other entry holds this child, so overwriting B has to delete it.
    tree.GetValue(L"B") = Node::Value(L"replaced");

    auto* owned = new Node();
    owned->GetValue(L"Deep/Value") = Node::Value(3);
    // The tree takes over a node made with new, so there is no delete here.
    tree.GetValue(L"Adopted") = Node::Value(owned);
    EXPECT_EQ(tree.GetValue(L"Adopted/Deep/Value").GetInt(), 3);
}

TEST(Node, SubkeyNamesHoldingSlashesGiveEachChildOneOwner) {
    // Run under the address checker: a child owned twice is freed twice.
    ScopedRegistry registry;
    // Written as a file, since the name "a/b" has to be a single subkey. Loading reads it as a
    // path and so also needs a node "a", which the subkey "a" fills too. Both must end up in the
    // same node, or one of the two values would be lost.
    testing_support::WriteFile(registry.Root() / "HKLM.reg",
                               "[Software\\Kestrune\\Orbisle 3D Screensaver\\a/b]\n\"Name\"=sz:\"2: 7\"\n"
                               "[Software\\Kestrune\\Orbisle 3D Screensaver\\a]\n\"Other\"=sz:\"2: 8\"\n");
    {
        // The inner block destroys the tree while the test is still running, which is when a child
        // with two owners would be freed twice.
        Node tree;
        ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
        EXPECT_EQ(tree.GetValue(L"a/b/Name").GetInt(), 7);
        EXPECT_EQ(tree.GetValue(L"a/Other").GetInt(), 8);
    }
}

std::string Nested(const std::string& step, size_t levels) {
    std::string out;
    out.reserve(step.size() * levels);
    for (size_t k = 0; k < levels; ++k) out += step;
    return out;
}

TEST(Node, DeepPathsAreRefusedWithoutExhaustingTheStack) {
    Node tree;
    const std::wstring deep = Utf8ToWide(Nested("a/", 30000)) + L"x";
    // GetValue reports a path that is too deep as it does one through a setting, by throwing;
    // HasValue answers false.
    EXPECT_THROW(tree.GetValue(deep), Node::KeyNotFound);
    EXPECT_FALSE(tree.HasValue(deep, Node::TypeInt));

    // The last name counts as a level. With a limit of 4 this would be "a/a/a/x": three nodes and
    // the setting, the deepest path allowed.
    const std::wstring deepest = Utf8ToWide(Nested("a/", Node::kMaxDepth - 1)) + L"x";
    tree.GetValue(deepest) = Node::Value(5);
    EXPECT_TRUE(tree.HasValue(deepest, Node::TypeInt));

    testing_support::TempDir dir;
    const auto file = dir.Path() / "settings.txt";
    testing_support::WriteFile(file, Nested("a/", 30000) + "x\n2\n1\nshallow\n2\n4\n");
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file.wstring()));
    // An entry that is too deep is skipped and reading goes on, unlike one with a bad number,
    // which ends it. No part of the refused path stays behind, as the missing node "a" shows.
    EXPECT_EQ(loaded.GetValue(L"shallow").GetInt(), 4);
    EXPECT_FALSE(loaded.HasValue(L"a", Node::TypeNode));
}

TEST(Node, DeeplyNestedKeysLoadQuicklyUpToTheLimit) {
    ScopedRegistry registry;
    const std::string root = "Software\\Kestrune\\Orbisle 3D Screensaver";
    testing_support::WriteFile(registry.Root() / "HKLM.reg", "[" + root + Nested("\\a", 2000) + "]\n\"v\"=sz:\"2: 1\"\n[" +
                                                                 root + "]\n\"top\"=sz:\"2: 3\"\n");
    const auto start = std::chrono::steady_clock::now();
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    // A bound for runaway work, not a benchmark: a loaded 2-core machine
    // under the sanitizers takes a few seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(tree.GetValue(L"top").GetInt(), 3);
    const std::wstring deepest = Utf8ToWide(Nested("a/", Node::kMaxDepth - 1));
    // Nodes stop one level above the limit, which leaves that last level for a setting. With a
    // limit of 4, "a/a/a" would be a node and "a/a/a/a" would not. The value "v" lies 2000 keys
    // down and is cut off with the rest, while "top" beside the chain is read.
    EXPECT_TRUE(tree.HasValue(deepest.substr(0, deepest.size() - 1), Node::TypeNode));
    EXPECT_FALSE(tree.HasValue(deepest + L"a", Node::TypeNode));
}

TEST(Node, NumbersIgnoreTheProcessLocale) {
    testing_support::ScopedLocale german;
    // The locale depends on the machine, so a system that cannot provide it skips the test and
    // gives the reason.
    if (!german.Active()) GTEST_SKIP() << german.Reason();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    // Without a decimal comma in force the checks below would pass for a writer that does follow
    // the locale.
    ASSERT_STREQ(buffer, "0,5") << "the German locale is not in force";

    ScopedRegistry registry;
    Node tree;
    tree.GetValue(L"Brightness") = Node::Value(0.5f);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    // A comma would lose the value as well as look wrong: "1: 0,5" is read as 0, as the value
    // lines above show.
    EXPECT_EQ(Stored(kKey, L"Brightness"), L"1: 0.500000");
    Store(kKey, L"Read", RegValue::String(L"1: 2.75"));
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(loaded.GetValue(L"Brightness").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.GetValue(L"Read").GetFloat(), 2.75f);

    testing_support::TempDir dir;
    const std::wstring file = Utf8ToWide((dir.Path() / "settings.txt").string());
    ASSERT_TRUE(tree.SaveToFile(file));
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / "settings.txt"), "Brightness\n1\n0.5\n");
    Node fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile(file));
    EXPECT_EQ(fromFile.GetValue(L"Brightness").GetFloat(), 0.5f);
}

}  // namespace
