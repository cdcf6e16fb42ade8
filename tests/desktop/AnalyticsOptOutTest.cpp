/*
 * Writes one DisableAnalytics value per case and checks what IsAnalyticsDisabled makes of it. The
 * value's type, length and place decide, not its meaning: the texts "0" and "false" switch
 * reporting off, while the number 1 does not. A value under another root or a deeper key does not
 * count either.
 */
#include "desktop/AnalyticsOptOut.h"

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

using platform::RegKey;
using platform::RegValue;

namespace {

TEST(AnalyticsOptOut, AnyNonEmptyTextValueSwitchesReportingOff) {
    struct Case {
        const char* what;
        HKEY root;
        const wchar_t* key;
        std::optional<RegValue> value;
        bool disabled;
    } cases[] = {
        {"no value", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", std::nullopt, false},
        {"text 0", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", RegValue::String(L"0"), true},
        {"text false", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", RegValue::String(L"false"), true},
        {"only a NUL", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", RegValue::String(std::wstring(1, L'\0')), true},
        {"empty text", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", RegValue::String(L""), false},
        {"a number", HKEY_LOCAL_MACHINE, L"Software\\Kestrune", RegValue::Dword(1), false},
        {"another user's key", HKEY_CURRENT_USER, L"Software\\Kestrune", RegValue::String(L"1"), false},
        {"the settings key", HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Orbisle 3D Screensaver",
         RegValue::String(L"1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that a value written for one case cannot answer for the
        // next.
        testing_support::ScopedRegistry registry;
        // Without a value the key is not created either.
        if (c.value) {
            auto key = RegKey::Create(c.root, c.key);
            ASSERT_TRUE(key);
            ASSERT_TRUE(key->SetValue(L"DisableAnalytics", *c.value));
        }
        EXPECT_EQ(IsAnalyticsDisabled(), c.disabled);
    }
}

}  // namespace
