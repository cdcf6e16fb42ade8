/*
 * Checks the registry helpers for strings, numbers and deletion by their result codes and by what
 * they leave in the caller's variable. Each test opens a ScopedRegistry before its first registry
 * call, then writes its own values, so none relies on what another test stored.
 */
#include "desktop/RegistryUtils.h"

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

namespace {

const wchar_t* kKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";

TEST(RegistryUtils, WriteThenReadExact) {
    testing_support::ScopedRegistry registry;
    // All three texts go to the same value name, so each later write must also replace the text
    // before it.
    for (const std::wstring text : {L"1: 0.5", L"C:\\Music\\a.ogg\nC:\\Music\\b.ogg", L"Ünïcödé ✓"}) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"Value", text, true), S_OK);
        std::wstring out;
        ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kKey, L"Value", out, true), S_OK);
        EXPECT_EQ(out, text);
    }
    // The engine program's form writes to the same place.
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, L"Software\\Run", L"Entry", L"x"), S_OK);
    std::wstring out;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\Run", L"Entry", out, false), S_OK);
    EXPECT_EQ(out, L"x");
}

TEST(RegistryUtils, FailedReadsLeaveOutUnchanged) {
    testing_support::ScopedRegistry registry;
    auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key);
    key->SetValue(L"Number", platform::RegValue::Dword(7));
    key->SetValue(L"Empty", platform::RegValue::String(L""));
    key->SetValue(L"Text", platform::RegValue::String(L"t"));

    // In order: a number read as a string, a missing value, a missing key (its value name does
    // exist under kKey), and the value named Empty.
    struct Case {
        const wchar_t* subKey;
        const wchar_t* value;
    } cases[] = {{kKey, L"Number"}, {kKey, L"Missing"}, {L"Software\\Nowhere", L"Text"}, {kKey, L"Empty"}};
    for (const auto& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, c.subKey, c.value, out, true), E_FAIL) << c.value;
        EXPECT_EQ(out, L"unchanged");
    }
    // 99 differs from the stored 7, so a failed read that wrote to the variable would show.
    DWORD number = 99;
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, kKey, L"Text", &number, false), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, kKey, L"Missing", &number, false), E_FAIL);
    EXPECT_EQ(number, 99u);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, kKey, L"Number", &number, false), S_OK);
    EXPECT_EQ(number, 7u);
}

TEST(RegistryUtils, DeleteValue) {
    testing_support::ScopedRegistry registry;
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, L"Gone", L"soon", false), S_OK);
    // This form takes no root key; the value was written under HKEY_LOCAL_MACHINE, so success here
    // means it looks there.
    EXPECT_EQ(DeleteRegistryValue(kKey, L"Gone"), S_OK);
    // The first call removed the value, and deleting a missing one counts as failure.
    EXPECT_EQ(DeleteRegistryValue(kKey, L"Gone"), E_FAIL);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, kKey, L"Gone", false), E_FAIL);
    std::wstring out;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kKey, L"Gone", out, false), E_FAIL);
}

}  // namespace
