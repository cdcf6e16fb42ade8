// The desktop-picture watch on a settings schema of the test's own, with the
// settings kept in a key file below the test's configuration folder, changed
// by another process as the desktop's settings panel would.
#include "platform/DesktopPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using testing_support::RunProgram;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// Waits (up to a generous bound, for slow machines) for the change notice.
bool WaitForNotice(DesktopPictureWatch& watch) {
    return testing_support::WaitUntil([&] { return watch.TakeChangeNotice(); }, std::chrono::seconds(20));
}

TEST(DesktopPicture, AChangeMadeElsewhereIsNoticedOnceAndReadBack) {
    // Only this schema is known: the system's folders are out of the search.
    TempDir schemas, noData, config;
    ASSERT_EQ(RunProgram({"glib-compile-schemas", "--targetdir=" + schemas.Path().string(),
                          testing_support::Fixture("gsettings").string()}),
              0);
    ScopedEnv schemaDir("GSETTINGS_SCHEMA_DIR", schemas.Path().string());
    ScopedEnv dataDirs("XDG_DATA_DIRS", noData.Path().string());
    ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
    ScopedEnv configDir("XDG_CONFIG_HOME", config.Path().string());  // the key file starts empty every run

    auto watch = OpenDesktopPictureWatch();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->Picture(), L"file:///usr/share/backgrounds/default.png");
    EXPECT_FALSE(watch->TakeChangeNotice());

    ASSERT_EQ(RunProgram({"gsettings", "set", "org.gnome.desktop.background", "picture-uri",
                          "file:///home/user/Bilder/Bergsee \u00fcber Wolken.jpg"}),
              0);
    ASSERT_TRUE(WaitForNotice(*watch));
    EXPECT_EQ(watch->Picture(), L"file:///home/user/Bilder/Bergsee \u00fcber Wolken.jpg");

    ASSERT_EQ(RunProgram({"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "file:///b.png"}), 0);
    ASSERT_TRUE(WaitForNotice(*watch));
    EXPECT_EQ(watch->Picture(), L"file:///b.png");
}

}  // namespace
