// The translation table is made once per process, on the first translation,
// in the language of the settings at that moment: its own test program.
#include <gtest/gtest.h>

#include "desktop/RegistryUtils.h"
#include "tests/Project/app/ScreensaverTestApp.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ScreensaverTranslate, FirstCallTakesTheSettingsLanguageAndUnknownTextsStay) {
    testing_support::ScopedRegistry registry;
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Simple 3D Screensaver", L"Language",
                                  L"3: de", true),
              S_OK);
    RecordingApp app;
    EXPECT_EQ(app.Translate(L"Error!"), L"Fehler!");
    EXPECT_EQ(app.Translate(L"No such text %s"), L"No such text %s");

    // Later changes of the setting do not reload the table.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Simple 3D Screensaver", L"Language",
                                  L"3: fr", true),
              S_OK);
    EXPECT_EQ(app.Translate(L"Error!"), L"Fehler!");
}

}  // namespace
