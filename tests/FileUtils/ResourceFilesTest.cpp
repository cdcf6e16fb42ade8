/*
 * Checks how named resources are located and read, whether they lie in a plain folder or in a zip.
 * The fixture writes a small set of files, mounts them together with one archive, and the tests
 * then ask for them by name through a path lookup, a raw byte holder and the text and table
 * loaders. The tests share that set, so changing one file's bytes can alter what several of them
 * expect.
 */
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "tests/support/OgreFixture.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

namespace {

using testing_support::OgreTest;

class ResourceFilesTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // Mixes both kinds of line break, outer blanks and an empty line; after trimming, the
        // empty line must survive as an empty string between "second" and "third".
        WriteResource("lines.txt", "  first line \r\nsecond\n\n\tthird\t\n");
        WriteResource("table.txt", "a\t\tb\nsingle\n\nx\ty;z\n");
        // The length 4 is needed because the data starts with a zero byte, at which a plain
        // literal would end.
        WriteResource("binary.bin", std::string("\x00\x01\xff\x7f", 4));
        WriteResource("empty.txt", "");
        WriteResource("unterminated.txt", "  last line  ");
        WriteResource("both.txt", "folder copy");
        // both.txt exists in the zip and in the folder, and mounting the zip first makes the
        // archive's copy the earlier one.
        MountZip(MakeZip("archive.zip", {{"zipped.txt", "zip line 1\nzip line 2\n"}, {"both.txt", "zip copy"}}));
        MountResources();
    }
};

TEST_F(ResourceFilesTest, ResourceFilePaths) {
    const std::string folder = ResourceDir().string();
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"/absolute/path.txt", "/absolute/path.txt"},
        {"lines.txt", folder + "/lines.txt"},
        {"zipped.txt", "zipped.txt"},  // only a zip holds it
        {"both.txt", folder + "/both.txt"},  // the zip comes first, the folder copy is on disk
        {"missing.txt", "missing.txt"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetResourceFilePath(c.name), c.expected);
    }
}

TEST_F(ResourceFilesTest, TFileHoldsTheWholeResource) {
    TFile file("binary.bin");
    ASSERT_NE(file.m_pData, nullptr);
    ASSERT_EQ(file.m_Size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.m_pData), 4), std::string("\x00\x01\xff\x7f", 4));
    EXPECT_TRUE(file.OwnsData());
    EXPECT_EQ(file.m_Position, -1);

    auto zipped = OpenResourceFile("zipped.txt");
    ASSERT_TRUE(zipped);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zipped->m_pData), zipped->m_Size),
              "zip line 1\nzip line 2\n");

    TFile empty("empty.txt");
    EXPECT_EQ(empty.m_Size, 0);
}

// The constructor swallows the failure and leaves null data of size 0, so callers have to check
// for it.
TEST_F(ResourceFilesTest, TFileOfAMissingResourceIsEmptyAndLogged) {
    TFile file("nowhere.bin");
    EXPECT_EQ(file.m_pData, nullptr);
    EXPECT_EQ(file.m_Size, 0);
    EXPECT_TRUE(Log().Contains("nowhere.bin"));

    // The throwing form reports the failure as an internal error.
    TFile direct;
    try {
        direct.ReadFromResources("nowhere.bin");
        FAIL() << "no exception";
    } catch (const Ogre::Exception& e) {
        EXPECT_NE(dynamic_cast<const Ogre::InternalErrorException*>(&e), nullptr) << e.what();
    }
}

TEST_F(ResourceFilesTest, LinesAreTrimmed) {
    // The same lines from a folder and from a zip: a final line break ends
    // the last line and starts no other.
    EXPECT_EQ(LoadStringsFromFile("lines.txt"), (std::vector<std::string>{"first line", "second", "", "third"}));
    EXPECT_EQ(LoadStringsFromFile("zipped.txt"), (std::vector<std::string>{"zip line 1", "zip line 2"}));
    EXPECT_TRUE(LoadStringsFromFile("empty.txt").empty());
    EXPECT_EQ(LoadStringsFromFile("unterminated.txt"), (std::vector<std::string>{"last line"}));

    // Six old bytes against a file of four: a loader that appended would leave ten, and one that
    // only overwrote would leave six.
    std::vector<std::uint8_t> bytes{9, 9, 9, 9, 9, 9};
    LoadStringsFromFile("binary.bin", bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0xff, 0x7f}));
}

TEST_F(ResourceFilesTest, MissingResourceThrowsInternalError) {
    std::vector<std::uint8_t> bytes;
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        try {
            if (form == 0) LoadStringsFromFile("nowhere.txt");
            if (form == 1) LoadStringsFromFile("nowhere.txt", bytes);
            if (form == 2) LoadTableFromFile("nowhere.txt", "\t");
            FAIL() << "no exception";
        } catch (const Ogre::Exception& e) {
            EXPECT_NE(dynamic_cast<const Ogre::InternalErrorException*>(&e), nullptr) << e.what();
            // The table form reports the same source, so its failure comes from the line loader.
            EXPECT_EQ(e.getSource(), "LoadStringsFromFile");
        }
    }
}

TEST_F(ResourceFilesTest, TablesSplitAtEverySeparator) {
    using Rows = std::vector<std::vector<std::string>>;
    // A blank line becomes a row with one empty cell, not a row without cells.
    EXPECT_EQ(LoadTableFromFile("table.txt", "\t"),
              (Rows{{"a", "", "b"}, {"single"}, {""}, {"x", "y;z"}}));
    // Each character of the argument separates by itself, so "x\ty;z" now gives three cells where
    // the tab alone gave two.
    EXPECT_EQ(LoadTableFromFile("table.txt", "\t;"),
              (Rows{{"a", "", "b"}, {"single"}, {""}, {"x", "y", "z"}}));
}

}  // namespace
