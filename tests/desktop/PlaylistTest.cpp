// The music list: its text form, playlist files, shuffled adding and saving.
#include "desktop/Playlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// Paths "0", "1", ... as many as asked.
std::vector<std::wstring> Numbered(int count, const std::wstring& prefix = L"") {
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; ++i) paths.push_back(prefix + std::to_wstring(i));
    return paths;
}

// How many of the input paths [first, last) end in the back half of the
// list; the paths are the numbers Numbered gives.
double ShareInBackHalf(const Playlist& list, int first, int last) {
    std::vector<std::size_t> position(list.m_Paths.size());
    for (std::size_t i = 0; i < list.m_Paths.size(); ++i) position[std::stoul(list.m_Paths[i])] = i;
    int back = 0;
    for (int i = first; i < last; ++i) back += position[static_cast<std::size_t>(i)] >= list.m_Paths.size() / 2;
    return static_cast<double>(back) / (last - first);
}

TEST(PlaylistShuffle, AllPathsStayAndThoseAlreadyThereKeepTheirOrder) {
    struct Case {
        bool shuffle;
        int old, added;
    };
    for (const Case c : {Case{false, 3, 5}, Case{true, 0, 1}, Case{true, 5, 0}, Case{true, 5, 1000}, Case{true, 1000, 3}}) {
        platform::SeedRandom15(7);
        Playlist list;
        list.m_Paths = Numbered(c.old, L"old");
        list.m_bShuffle = c.shuffle;
        list.AddAll(Numbered(c.added));
        ASSERT_EQ(list.m_Paths.size(), static_cast<std::size_t>(c.old + c.added)) << c.old << "+" << c.added;
        std::vector<std::wstring> old, added;
        for (const auto& path : list.m_Paths) (path.starts_with(L"old") ? old : added).push_back(path);
        EXPECT_EQ(old, Numbered(c.old, L"old")) << "the paths already there keep their order";
        std::vector<std::wstring> sorted = added, expected = Numbered(c.added);
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << c.old << "+" << c.added;
        if (!c.shuffle) EXPECT_EQ(added, Numbered(c.added)) << "without shuffle the order is kept";
    }
}

TEST(PlaylistShuffle, AnyPathOfALongListCanEndAnywhere) {
    // The generator gives 0..32767: a list far longer than that must still
    // spread its last paths over the whole list, the back half included.
    platform::SeedRandom15(2024);
    Playlist list;
    list.m_bShuffle = true;
    list.AddAll(Numbered(100000));
    EXPECT_NEAR(ShareInBackHalf(list, 0, 10000), 0.5, 0.03);
    EXPECT_NEAR(ShareInBackHalf(list, 90000, 100000), 0.5, 0.03);
    EXPECT_NE(list.m_Paths.front(), L"0");

    // One path added to a long list takes any of its gaps.
    Playlist one;
    one.m_bShuffle = true;
    one.m_Paths = Numbered(40000, L"o");
    int back = 0;
    for (int i = 0; i < 200; ++i) {
        one.Add(L"new");
        const auto at = static_cast<std::uint32_t>(std::find(one.m_Paths.begin(), one.m_Paths.end(), L"new") -
                                                   one.m_Paths.begin());
        back += at >= 20000;
        one.RemoveAt(at);
    }
    EXPECT_GT(back, 60);
    EXPECT_LT(back, 140);
}

TEST(PlaylistShuffle, TheSeedDecidesTheOrder) {
    const auto shuffled = [](std::uint32_t seed) {
        platform::SeedRandom15(seed);
        Playlist list;
        list.m_bShuffle = true;
        list.AddAll(Numbered(50));
        return list.m_Paths;
    };
    EXPECT_EQ(shuffled(5), shuffled(5));
    EXPECT_NE(shuffled(5), shuffled(6));
}

TEST_F(PlaylistFiles, TheSettingsTextIsShuffledAsAWholeList) {
    // The engine's list: the lines read, then shuffled all at once.
    std::wstring text;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 60; ++i) {
        paths.push_back(Touch("t" + std::to_string(i)));
        text += L"t" + std::to_wstring(i) + L"\n";
    }
    platform::SeedRandom15(11);
    Playlist loaded;
    loaded.m_bShuffle = true;
    ASSERT_TRUE(loaded.LoadFromText(Folder(), text));
    platform::SeedRandom15(11);
    Playlist whole;
    whole.m_bShuffle = true;
    whole.AddAll(paths);
    EXPECT_EQ(loaded.m_Paths, whole.m_Paths);
    EXPECT_NE(loaded.m_Paths, paths);
}

}  // namespace
