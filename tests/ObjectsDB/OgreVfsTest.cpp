/*
 * Calls the function pointers of an SQLite VFS directly, with no database opened. The path cases
 * share one helper that passes a guarded buffer and folds result code and output into one string,
 * so a single comparison covers both. The last case reads the name, the access answer and the two
 * clocks, which must agree with each other.
 */
#include "ObjectsDB/OgreVfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Eight '#' bytes follow the size that is passed on and must survive the call. A failure comes
// back as its code in angle brackets, so SQLITE_CANTOPEN gives "<14>".
std::string FullPathname(const std::string& name, int outputSize = 256) {
    std::vector<char> output(static_cast<size_t>(outputSize) + 8, '#');
    int result = objectsdb::OgreVfs()->xFullPathname(objectsdb::OgreVfs(), name.c_str(), outputSize, output.data());
    for (size_t i = static_cast<size_t>(outputSize); i < output.size(); ++i)
        EXPECT_EQ(output[i], '#') << "wrote past the output for " << name;
    return result == SQLITE_OK ? std::string(output.data()) : "<" + std::to_string(result) + ">";
}

TEST(OgreVfs, FullPathnameKeepsTheBaseName) {
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"objects.db", "objects.db"},
        {"Resources/objects.db", "objects.db"},
        {"C:\\Missing\\Folder\\objects.db", "objects.db"},
        {"/objects.db", "/objects.db"},  // a lone leading separator stays
        {"\\objects.db", "\\objects.db"},
        {"/a/b/objects.db-journal", "objects.db-journal"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FullPathname(c.name), c.expected) << c.name;
}

TEST(OgreVfs, FullPathnameRefusesWhatDoesNotFit) {
    const std::string cantOpen = "<" + std::to_string(SQLITE_CANTOPEN) + ">";
    // The terminating NUL counts: 256 characters need 257 bytes and are refused, while 255 fill
    // the default 256 exactly.
    EXPECT_EQ(FullPathname(std::string(256, 'x')), cantOpen);
    EXPECT_EQ(FullPathname(std::string(255, 'x')), std::string(255, 'x'));
    EXPECT_EQ(FullPathname("dir/" + std::string(20, 'y'), 10), cantOpen);
}

TEST(OgreVfs, FixedAnswers) {
    sqlite3_vfs* vfs = objectsdb::OgreVfs();
    EXPECT_STREQ(vfs->zName, "ogreVfs");
    int result = 0;
    EXPECT_EQ(vfs->xAccess(vfs, "objects.db-wal", SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
    EXPECT_EQ(result, 1);
    sqlite3_int64 milliseconds = 0;
    double days = 0;
    EXPECT_EQ(vfs->xCurrentTimeInt64(vfs, &milliseconds), SQLITE_OK);
    EXPECT_EQ(vfs->xCurrentTime(vfs, &days), SQLITE_OK);
    // After 2026-01-01 (Julian day 2461041.5) and close to each other.
    EXPECT_GT(days, 2461041.5);
    // 86400000 milliseconds make a day. The tolerance of 1e-3 days is about 86 seconds, ample for
    // the gap between the two calls.
    EXPECT_NEAR(static_cast<double>(milliseconds) / 86400000.0, days, 1e-3);
}

}  // namespace
