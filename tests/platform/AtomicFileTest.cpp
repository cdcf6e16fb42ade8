// Every writer of a whole file goes through the one atomic writer: the
// settings store, the tuning file and the settings-tree text file fail alike,
// leaving the old file whole and no temporary file behind.
#include "platform/AtomicFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Engine/TuningControl.h"
#include "desktop/Node.h"
#include "desktop/Text.h"
#include "platform/Registry.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedLogCapture;
using testing_support::TempDir;

namespace {

// One writer: the file it writes in a folder, and how it writes a text there.
struct Writer {
    const char* name;
    std::string fileName;
    mode_t mode;
    std::function<bool(const fs::path& folder, const std::string& text)> write;
};

std::vector<Writer> Writers() {
    return {
        {"settings store", platform::RegistryFileName(HKEY_CURRENT_USER), 0600,
         [](const fs::path& folder, const std::string& text) {
             testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", folder.string());
             auto key = platform::RegKey::Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
             return key && key->SetValue(L"Text", platform::RegValue::String(Utf8ToWide(text)));
         }},
        {"tuning file", "values.txt", 0600,
         [](const fs::path& folder, const std::string& text) {
             TuningControl tuning;
             tuning.GetParameter("Scene.Scale", 0.5f);
             tuning.m_SelectedName = text;
             return tuning.SaveToFile((folder / "values.txt").string());
         }},
        {"settings-tree file", "settings.txt", 0644,
         [](const fs::path& folder, const std::string& text) {
             Node tree;
             tree.GetValue(L"Text") = Node::Value(Utf8ToWide(text));
             return tree.SaveToFile(Utf8ToWide((folder / "settings.txt").string()));
         }},
    };
}

// Files beside the target that only a writer in progress would make (the
// settings store's lock file is its own and stays).
std::set<std::string> Leftovers(const fs::path& folder, const std::string& fileName) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != fileName && name != fileName + ".lock") names.insert(name);
    }
    return names;
}

// Files may grow to this many bytes while it lives; a larger write fails
// part of the way, as on a full disk.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_Previous);
        m_PreviousHandler = signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_Previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Previous);
        signal(SIGXFSZ, m_PreviousHandler);
    }

private:
    rlimit m_Previous{};
    sighandler_t m_PreviousHandler;
};

TEST(AtomicFile, WritersReplaceTheWholeFileOrNothing) {
    const std::string big(64 * 1024, 'n');
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);

        // Success: the new content, the writer's mode, nothing else beside it.
        {
            TempDir dir;
            ASSERT_TRUE(writer.write(dir.Path(), "first"));
            const fs::path target = dir.Path() / writer.fileName;
            EXPECT_NE(ReadFile(target).find("first"), std::string::npos);
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, writer.mode);
            EXPECT_TRUE(Leftovers(dir.Path(), writer.fileName).empty());
        }
        // The folder cannot exist (a file stands where it would be).
        {
            TempDir dir;
            testing_support::WriteFile(dir.Path() / "blocker", "x");
            EXPECT_FALSE(writer.write(dir.Path() / "blocker" / "sub", "first"));
            EXPECT_EQ(Leftovers(dir.Path(), "blocker"), std::set<std::string>{});
        }
        // A folder stands at the target: the rename fails, or the settings
        // store, which takes nothing but a regular file in its place, refuses
        // it before it writes anything.
        {
            const bool store = std::string(writer.name) == "settings store";
            TempDir dir;
            fs::create_directory(dir.Path() / writer.fileName);
            ScopedLogCapture log(ScopedLogCapture::LogSource::OwnManager);
            EXPECT_FALSE(writer.write(dir.Path(), "first"));
            EXPECT_TRUE(fs::is_directory(dir.Path() / writer.fileName));
            EXPECT_TRUE(Leftovers(dir.Path(), writer.fileName).empty());
            EXPECT_EQ(log.Count(store ? "not read: it is a folder" : "not written: rename"), 1);
        }
        // The write fails part of the way: the old file stays whole.
        {
            TempDir dir;
            ASSERT_TRUE(writer.write(dir.Path(), "old"));
            const std::string old = ReadFile(dir.Path() / writer.fileName);
            ScopedLogCapture log(ScopedLogCapture::LogSource::OwnManager);
            {
                ScopedFileSizeLimit limit(4096);
                EXPECT_FALSE(writer.write(dir.Path(), big));
            }
            EXPECT_EQ(ReadFile(dir.Path() / writer.fileName), old);
            EXPECT_TRUE(Leftovers(dir.Path(), writer.fileName).empty());
            EXPECT_EQ(log.Count("not written: write"), 1);
        }
    }
}

TEST(AtomicFile, ReportsWhatFailed) {
    TempDir dir;
    const fs::path target = dir.Path() / "file.bin";
    EXPECT_EQ(platform::WriteFileAtomically(target, std::string("a\0b", 3), 0640), "");
    EXPECT_EQ(ReadFile(target), std::string("a\0b", 3));
    fs::create_directory(dir.Path() / "folder");
    const std::string failure = platform::WriteFileAtomically(dir.Path() / "folder", "x", 0600);
    EXPECT_EQ(failure.rfind("rename " + (dir.Path() / "folder").string() + ": ", 0), 0u) << failure;
    EXPECT_EQ(platform::WriteFileAtomically(dir.Path() / "missing" / "file", "x", 0600).rfind("create", 0), 0u);
}

}  // namespace
