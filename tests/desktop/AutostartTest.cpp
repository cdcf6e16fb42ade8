/*
 * Takes an autostart command to a desktop entry and back. FormatExecValue and ParseExecValue
 * convert between a list of arguments and the text of an Exec line; the entry functions keep that
 * line in a file below XDG_CONFIG_HOME, which the fixture points at a temporary folder. Writing
 * returns an empty text on success and a message on failure. Reading gives no command when the
 * file is missing, the entry is hidden, or its Exec is absent, blank or malformed.
 */
#include "desktop/Autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

using Command = std::vector<std::string>;

class Autostart : public ::testing::Test {
protected:
    // Has to stand before m_Env, whose initialiser uses the path. In the reverse order of
    // destruction the variable is restored before the folder goes.
    TempDir m_Config;
    ScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
};

TEST(AutostartExec, QuotingFollowsTheDesktopEntryRules) {
    // Two layers of escaping add up: the one backslash in "/opt/back\slash" becomes two by quoting
    // and four as part of the value. Tabs and line breaks are written as \t and \n, and an empty
    // argument as "", since it would otherwise vanish.
    const struct {
        Command command;
        const char* exec;
    } cases[] = {
        {{"/usr/bin/orbisle3d", "/w"}, "/usr/bin/orbisle3d /w"},
        // A blank, a quote and "$": quoted, the three escaped inside the
        // quotes, and the backslashes escaped once more as the value's own.
        {{"/home/a b/\"x\"/$HOME/orbisle3d", "/w"}, R"("/home/a b/\\"x\\"/\\$HOME/orbisle3d" /w)"},
        {{"/opt/back\\slash/`tick`", "/w", "/a"}, R"("/opt/back\\\\slash/\\`tick\\`" /w /a)"},
        // "%" would start a field code, quoted or not.
        {{"/opt/100%/orbisle3d", "/w"}, "/opt/100%%/orbisle3d /w"},
        {{"/opt/100% sure/orbisle3d"}, "\"/opt/100%% sure/orbisle3d\""},
        {{"/opt/tab\there", ""}, R"("/opt/tab\there" "")"},
        {{"/opt/line\nbreak"}, R"("/opt/line\nbreak")"},
        {{"/opt/it's;(odd)"}, "\"/opt/it's;(odd)\""},
    };
    for (const auto& c : cases) {
        // Each case runs in both directions, so the writer and the parser cannot drift apart
        // unnoticed.
        EXPECT_EQ(FormatExecValue(c.command), c.exec);
        EXPECT_EQ(ParseExecValue(c.exec), c.command) << c.exec;
    }
}

TEST(AutostartExec, OtherWritersFormsAreReadAndMalformedValuesAreRefused) {
    // The value's own escapes are undone before it is split, which is why \s separates two
    // arguments. Field codes such as %U pass through unexpanded. An empty value is well formed and
    // gives an empty command, unlike the unclosed quote and the dangling backslashes.
    const struct {
        const char* exec;
        std::optional<Command> command;
    } cases[] = {
        {"  /usr/bin/orbisle3d\t /w  ", Command{"/usr/bin/orbisle3d", "/w"}},
        {R"(/usr/bin/a\sb /w)", Command{"/usr/bin/a", "b", "/w"}},  // \s is a blank of the value
        {R"("/usr/bin/orbisle3d")", Command{"/usr/bin/orbisle3d"}},
        {"orbisle3d %U", Command{"orbisle3d", "%U"}},
        {R"("/opt/open quote /w)", std::nullopt},
        {R"("/opt/dangling\\)", std::nullopt},
        {"/opt/ends\\", std::nullopt},
        {"", Command{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseExecValue(c.exec), c.command) << c.exec;
}

TEST_F(Autostart, EntryIsWrittenWholeAndSwitchedOffByHidingIt) {
    const Command command{"/home/a b/$x/orbisle3d", "/w"};
    const std::filesystem::path path = m_Config.Path() / "autostart" / "KestruneAnimatedWallpaper.desktop";
    EXPECT_EQ(AutostartEntryPath("KestruneAnimatedWallpaper"), path);
    EXPECT_EQ(ReadAutostartEntry("KestruneAnimatedWallpaper"), std::nullopt);

    ASSERT_EQ(WriteAutostartEntry("KestruneAnimatedWallpaper", command), "");
    // The literal doubles each backslash once more: the file itself holds two before "$x".
    EXPECT_EQ(ReadFile(path),
              "[Desktop Entry]\nType=Application\nName=KestruneAnimatedWallpaper\n"
              "Exec=\"/home/a b/\\\\$x/orbisle3d\" /w\n");
    EXPECT_EQ(ReadAutostartEntry("KestruneAnimatedWallpaper"), command);

    // Switched off: the file stays, hidden, with no command in it.
    ASSERT_EQ(WriteAutostartEntry("KestruneAnimatedWallpaper", {}), "");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(path), "[Desktop Entry]\nType=Application\nName=KestruneAnimatedWallpaper\nHidden=true\n");
    EXPECT_EQ(ReadAutostartEntry("KestruneAnimatedWallpaper"), std::nullopt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}

TEST_F(Autostart, EntriesOfOtherWritersAreRead) {
    const std::filesystem::path path = AutostartEntryPath("Entry");
    // Writing an entry makes this folder itself; here the file is written directly, so the test
    // has to make it.
    std::filesystem::create_directories(path.parent_path());
    const struct {
        const char* file;
        std::optional<Command> command;
    } cases[] = {
        {"# comment\n[Desktop Entry]\nName=x\nExec = /usr/bin/orbisle3d /w \nHidden=false\n",
         Command{"/usr/bin/orbisle3d", "/w"}},
        {"[Desktop Entry]\nHidden=true\nExec=/usr/bin/orbisle3d /w\n", std::nullopt},
        // Only the entry's own group counts.
        {"[Desktop Action x]\nExec=/usr/bin/other\n[Desktop Entry]\nExec=/usr/bin/orbisle3d /w\n",
         Command{"/usr/bin/orbisle3d", "/w"}},
        {"[Desktop Entry]\nExec=/usr/bin/orbisle3d /w\n[Other]\nHidden=true\n", Command{"/usr/bin/orbisle3d", "/w"}},
        {"[Desktop Entry]\nName=no command\n", std::nullopt},
        {"[Desktop Entry]\nExec=\"/opt/open quote\n", std::nullopt},
        {"[Desktop Entry]\nExec=   \n", std::nullopt},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.file);
        EXPECT_EQ(ReadAutostartEntry("Entry"), c.command) << c.file;
    }
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReported) {
    // A plain file in the folder's place makes the write fail whatever rights the user running the
    // test has.
    WriteFile(m_Config.Path() / "autostart", "a file where the folder belongs");
    EXPECT_NE(WriteAutostartEntry("Entry", {"/usr/bin/orbisle3d", "/w"}), "");
    // The obstacle must be left as it was, not replaced by a folder.
    EXPECT_EQ(ReadFile(m_Config.Path() / "autostart"), "a file where the folder belongs");
}

}  // namespace
