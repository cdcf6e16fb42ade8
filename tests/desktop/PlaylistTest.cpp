// The music list: its text form, playlist files, shuffled adding and saving.
#include "desktop/Playlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Random.h"
#include "platform/Utf8.h"
#include "tests/support/TestSupport.h"

namespace {

class PlaylistFiles : public ::testing::Test {
protected:
    // Creates an empty file in the test folder; returns its full path.
    std::wstring Touch(const std::string& name) {
        const std::filesystem::path path = m_Dir.Path() / name;
        std::ofstream(path).put('x');
        return platform::DecodeUtf8(path.string());
    }
    std::wstring Folder() const { return platform::DecodeUtf8(m_Dir.Path().string()) + L"/"; }
    void WriteBytes(const std::string& name, const std::string& bytes) {
        std::ofstream(m_Dir.Path() / name, std::ios::binary) << bytes;
    }
    static std::vector<std::wstring> Paths(const Playlist& list) { return list.m_Paths; }

    testing_support::TempDir m_Dir;
};

TEST_F(PlaylistFiles, TextLinesNameExistingFilesInTheFolderOrAsGiven) {
    const std::wstring a = Touch("a"), b = Touch("b");
    const std::wstring absolute = Touch("abs.mp3");
    const std::wstring longName(Playlist::kMaxLineLength, L'n');
    const struct {
        const char* what;
        std::wstring text;
        std::vector<std::wstring> paths;
    } cases[] = {
        {"comments and empty lines skipped", L"a\n#x\n\nb\n", {a, b}},
        {"a missing file skipped", L"gone\n#x\n\nb\n", {b}},
        {"no final line feed", L"a\nb", {a, b}},
        {"an absolute line", absolute + L"\n", {absolute}},
        {"a line of the longest length is read", longName + L"\nb\n", {b}},
        {"a longer line ends the reading", longName + L"x\nb\n", {}},
        {"lines are not trimmed", L" a\nb \n", {}},
        // "b" exists: a reader that stopped at the NUL would take the line for it.
        {"a line holding a NUL is refused, the rest kept", L"a\n" + std::wstring(L"b\0.mp3", 6) + L"\nb\n", {a, b}},
    };
    for (const auto& c : cases) {
        Playlist list;
        EXPECT_EQ(list.LoadFromText(Folder(), c.text), !c.paths.empty()) << c.what;
        EXPECT_EQ(Paths(list), c.paths) << c.what;
    }
}

TEST_F(PlaylistFiles, LoadingAddsToTheListAndTellsWhetherItHoldsAnything) {
    const std::wstring a = Touch("a");
    Playlist list;
    list.Add(L"/first");
    EXPECT_TRUE(list.LoadFromText(Folder(), L"missing\n"));
    EXPECT_TRUE(list.LoadFromText(Folder(), L"a\n"));
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/first", a}));

    std::wstring text = L"kept\n";
    EXPECT_EQ(list.ToText(text), 2);
    EXPECT_EQ(text, L"kept\n/first\n" + a + L"\n");
    std::wstring empty;
    EXPECT_EQ(Playlist().ToText(empty), 0);
    EXPECT_EQ(empty, L"");

    list.RemoveAt(0);
    list.RemoveAt(5);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetItem(0), a);
    EXPECT_EQ(list.GetItem(1), L"");
}

TEST_F(PlaylistFiles, PlaylistFilesReadRelativeAbsoluteAndCommentLines) {
    const std::wstring song = Touch("Song.mp3");
    std::filesystem::create_directory(m_Dir.Path() / "other");
    const std::wstring elsewhere = platform::DecodeUtf8((m_Dir.Path() / "other" / "A.mp3").string());
    std::ofstream(platform::EncodeUtf8(elsewhere)).put('x');
    WriteBytes("list.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nSong.mp3\r\n" +
                               platform::EncodeUtf8(elsewhere) + "\r\nmissing.mp3\r\n");
    Playlist list;
    EXPECT_TRUE(list.LoadFromFile(Folder() + L"list.m3u"));
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{song, elsewhere}));

    // A file that cannot be read adds nothing.
    Playlist none;
    EXPECT_FALSE(none.LoadFromFile(Folder() + L"absent.m3u"));
    EXPECT_EQ(none.GetCount(), 0u);

    // An over-long line ends the file's reading too.
    WriteBytes("long.m3u", std::string(Playlist::kMaxLineLength + 1, 'n') + "\nSong.mp3\n");
    EXPECT_FALSE(Playlist().LoadFromFile(Folder() + L"long.m3u"));
}

TEST_F(PlaylistFiles, NamesOutsideLatinOneSurviveAndSingleByteLinesStillFindTheirFiles) {
    // A Cyrillic name goes through save and load whole.
    const std::wstring cyrillic = Touch("Песня.ogg");
    Playlist list;
    list.Add(cyrillic);
    ASSERT_TRUE(list.SaveToFile(Folder() + L"saved.m3u"));
    Playlist back;
    EXPECT_TRUE(back.LoadFromFile(Folder() + L"saved.m3u"));
    EXPECT_EQ(Paths(back), std::vector<std::wstring>{cyrillic});

    // A Latin-1 line (not UTF-8) is read byte for byte: "é" finds the file
    // named with that character.
    const std::wstring accented = Touch("caf\xc3\xa9.mp3");
    WriteBytes("latin1.m3u", "caf\xe9.mp3\n");
    Playlist latin;
    EXPECT_TRUE(latin.LoadFromFile(Folder() + L"latin1.m3u"));
    EXPECT_EQ(Paths(latin), std::vector<std::wstring>{accented});
}

TEST_F(PlaylistFiles, SavingWritesCrLfLinesAndAFailedSaveKeepsTheOldFile) {
    Playlist list;
    list.Add(L"/music/a.mp3");
    list.Add(L"/music/b.mp3");
    ASSERT_TRUE(list.SaveToFile(Folder() + L"out.m3u"));
    std::ifstream in(m_Dir.Path() / "out.m3u", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/music/a.mp3\r\n/music/b.mp3\r\n");


    // A target that cannot be replaced (a folder in its place) reports the
    // failure and leaves no temporary file beside it.
    std::filesystem::create_directories(m_Dir.Path() / "busy" / "taken.m3u" / "inside");
    EXPECT_FALSE(list.SaveToFile(Folder() + L"busy/taken.m3u"));
    EXPECT_TRUE(std::filesystem::is_directory(m_Dir.Path() / "busy" / "taken.m3u" / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Dir.Path() / "busy"), {}), 1);

    // A read-only folder keeps the old file (root may write there anyway).
    if (geteuid() == 0) return;
    std::filesystem::create_directory(m_Dir.Path() / "locked");
    WriteBytes("locked/old.m3u", "old\r\n");
    ::chmod((m_Dir.Path() / "locked").c_str(), 0555);
    EXPECT_FALSE(list.SaveToFile(Folder() + L"locked/old.m3u"));
    ::chmod((m_Dir.Path() / "locked").c_str(), 0755);
    std::ifstream old(m_Dir.Path() / "locked" / "old.m3u", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old\r\n");
}

TEST(PlaylistShuffle, AddingInsertsAtTheGeneratorsGap) {
    // With shuffle on, each path goes into gap Random15() % (count + 1).
    platform::SeedRandom15(42);
    std::vector<int> gaps;
    for (int count = 0; count < 6; ++count) gaps.push_back(platform::Random15() % (count + 1));
    std::vector<std::wstring> expected;
    for (int i = 0; i < 6; ++i) expected.insert(expected.begin() + gaps[i], std::to_wstring(i));

    platform::SeedRandom15(42);
    Playlist list;
    list.m_bShuffle = true;
    for (int i = 0; i < 6; ++i) list.Add(std::to_wstring(i));
    EXPECT_EQ(list.m_Paths, expected);
}

}  // namespace
