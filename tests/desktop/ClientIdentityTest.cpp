// The installation's identity in the settings store: the client GUID and the
// run count, and what happens when the store cannot be written.
#include "desktop/ClientIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

using platform::RegKey;
using platform::RegValue;

namespace {

// Opens the key and does not create it, so that looking changes nothing. A missing key and a
// missing value both come back as nullopt.
std::optional<RegValue> Stored(const wchar_t* name) {
    auto key = RegKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    RegValue value;
    if (!key || !key->QueryValue(name, value)) return std::nullopt;
    return value;
}

// Returns void because the ASSERT macros need it. A failure here leaves this helper only, and the
// calling test goes on.
void Store(const wchar_t* name, const RegValue& value) {
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(name, value));
}

TEST(ClientIdentity, GuidIsMadeOnceThenReadBack) {
    testing_support::ScopedRegistry registry;
    bool created = false;
    const std::string guid = GetClientGuid(created);
    EXPECT_TRUE(created);
    // Version 4, RFC 4122 variant, upper case, no braces.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << guid;
    // Copying character by character widens the text correctly because a GUID is plain ASCII.
    EXPECT_EQ(Stored(L"ClientGuid"), RegValue::String(std::wstring(guid.begin(), guid.end())));

    // The flag is still true from the first call, so the check after this one shows that reading a
    // stored GUID clears it.
    EXPECT_EQ(GetClientGuid(created), guid);
    EXPECT_FALSE(created);
    EXPECT_NE(MakeGuidString(), MakeGuidString());

    // A stored text is taken as it is.
    Store(L"ClientGuid", RegValue::String(L"stored-id"));
    // The stored text need not have the form of a GUID.
    EXPECT_EQ(GetClientGuid(created), "stored-id");
    EXPECT_FALSE(created);
}

TEST(ClientIdentity, SessionCountGrowsOrStartsOver) {
    // Only a text of digits that leaves room for one more counts on: "007" gives 8 and 2147483646
    // gives 2147483647. The largest int has no successor, so it starts over at 1, as do signs,
    // stray letters and other value types.
    struct Case {
        const char* what;
        std::optional<RegValue> stored;
        int count;
    } cases[] = {
        {"none", std::nullopt, 1},
        {"41", RegValue::String(L"41"), 42},
        {"007", RegValue::String(L"007"), 8},
        {"4x", RegValue::String(L"4x"), 1},
        {"-3", RegValue::String(L"-3"), 1},
        {"empty", RegValue::String(std::wstring(1, L'\0')), 1},
        {"one below the largest", RegValue::String(L"2147483646"), 2147483647},
        {"the largest int", RegValue::String(L"2147483647"), 1},
        {"past any int", RegValue::String(L"99999999999999999999"), 1},
        {"a number value", RegValue::Dword(41), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScopedRegistry registry;
        if (c.stored) Store(L"SessionCount", *c.stored);
        EXPECT_EQ(IncrementSessionCount(), c.count);
        // The new count is stored as text even where a number stood before.
        EXPECT_EQ(Stored(L"SessionCount"), RegValue::String(std::to_wstring(c.count)));
    }
}

TEST(ClientIdentity, AStoreThatCannotBeWrittenGivesNoIdentity) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.Path() / "file", "");
    // A store below a plain file can never be made, whoever runs the test.
    testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", (dir.Path() / "file" / "registry").string());
    // Starts as true, so that the call has to clear it.
    bool created = true;
    EXPECT_EQ(GetClientGuid(created), "");
    EXPECT_FALSE(created);
    EXPECT_EQ(IncrementSessionCount(), 1);
    // Still 1, because the first count could not be stored.
    EXPECT_EQ(IncrementSessionCount(), 1);
}

}  // namespace
