#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/sysmacros.h>

#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

using platform::RegKey;
using platform::RegValue;
using testing_support::ScopedRegistry;

namespace {

const std::wstring kKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";

TEST(Registry, ValuesRoundTripExactly) {
    ScopedRegistry registry;
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key);
    const std::wstring texts[] = {
        L"plain", L"1: 0.5", L"quote \" and backslash \\", L"line\nbreak\r\ttab", L"Привет, 世界 🌍",
        std::wstring(L"nul\0inside", 10), L"\x01\x1f\x7f", L"[not a key]", L"=sz:\"tricky\"",
        std::wstring(5000, L'x'),
    };
    int i = 0;
    for (const auto& text : texts) {
        std::wstring name = L"Value" + std::to_wstring(i++);
        ASSERT_TRUE(key->SetValue(name, RegValue::String(text)));
    }
    ASSERT_TRUE(key->SetValue(L"Count", RegValue::Dword(0xFFFFFFFFu)));

    auto reopened = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(reopened);
    i = 0;
    for (const auto& text : texts) {
        RegValue value;
        ASSERT_TRUE(reopened->QueryValue(L"Value" + std::to_wstring(i++), value));
        EXPECT_EQ(value, RegValue::String(text));
    }
    RegValue count;
    ASSERT_TRUE(reopened->QueryValue(L"Count", count));
    EXPECT_EQ(count, RegValue::Dword(0xFFFFFFFFu));
}

TEST(Registry, NamesIgnoreCaseAndKeysKeepTheirSpelling) {
    ScopedRegistry registry;
    auto key = RegKey::Create(HKEY_CURRENT_USER, L"\\Software\\Kestrune\\\\Run\\");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Path(), L"Software\\Kestrune\\Run");
    ASSERT_TRUE(key->SetValue(L"MapType", RegValue::String(L"1: 2")));
    ASSERT_TRUE(key->SetValue(L"MAPTYPE", RegValue::String(L"1: 3")));

    auto other = RegKey::Open(HKEY_CURRENT_USER, L"software\\KESTRUNE\\run");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Path(), L"Software\\Kestrune\\Run");
    std::vector<std::wstring> names;
    ASSERT_TRUE(other->EnumValues(names));
    EXPECT_EQ(names, std::vector<std::wstring>{L"MapType"});
    RegValue value;
    ASSERT_TRUE(other->QueryValue(L"maptype", value));
    EXPECT_EQ(value.text, L"1: 3");

    // The two roots are separate.
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Run"));
}

TEST(Registry, ParentsSubkeysAndDeletion) {
    ScopedRegistry registry;
    ASSERT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, L"A\\B\\C"));
    ASSERT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, L"A\\D"));
    auto a = RegKey::Open(HKEY_LOCAL_MACHINE, L"A");
    ASSERT_TRUE(a);
    std::vector<std::wstring> subkeys;
    ASSERT_TRUE(a->EnumSubKeys(subkeys));
    EXPECT_EQ(subkeys, (std::vector<std::wstring>{L"B", L"D"}));

    auto c = RegKey::Open(HKEY_LOCAL_MACHINE, L"A\\B\\C");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SetValue(L"x", RegValue::Dword(1)));
    EXPECT_TRUE(c->DeleteValue(L"x"));
    EXPECT_FALSE(c->DeleteValue(L"x"));

    EXPECT_TRUE(RegKey::DeleteTree(HKEY_LOCAL_MACHINE, L"a\\b"));
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, L"A\\B\\C"));
    EXPECT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, L"A\\D"));
    RegValue value;
    EXPECT_FALSE(c->QueryValue(L"x", value));
    EXPECT_FALSE(c->SetValue(L"x", RegValue::Dword(1))) << "a removed key takes no values";
    EXPECT_FALSE(c->Flush());
}

TEST(Registry, StoreFileIsPrivateAndDamagedLinesAreKeptThroughWrites) {
    ScopedRegistry registry;
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, L"K");
    ASSERT_TRUE(key && key->SetValue(L"good", RegValue::String(L"yes")));
    auto file = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Lines the reader cannot make out, before any key, under a key, and a
    // broken key line.
    const std::vector<std::string> damaged = {"loose words before any key", "\"bad\"=sz:\"unterminated",
                                              "\"bad2\"=dword:xyz", "garbage", "\"odd\"=binary:00", "[broken key"};
    testing_support::WriteFile(file, damaged[0] + "\n" + testing_support::ReadFile(file) + damaged[1] + "\n" +
                                         damaged[2] + "\n" + damaged[3] + "\n\"later\"=dword:0000000a\n" + damaged[4] +
                                         "\n" + damaged[5] + "\n\"after\"=sz:\"x\"\n");
    RegValue value;
    auto reopened = RegKey::Open(HKEY_LOCAL_MACHINE, L"K");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->QueryValue(L"good", value));
    EXPECT_FALSE(reopened->QueryValue(L"bad", value));
    EXPECT_FALSE(reopened->QueryValue(L"bad2", value));
    ASSERT_TRUE(reopened->QueryValue(L"later", value));
    EXPECT_EQ(value.dword, 10u);
    EXPECT_TRUE(reopened->QueryValue(L"after", value)) << "a broken key line leaves the key it stands in";

    // Two writes later every damaged line is still there, once.
    ASSERT_TRUE(reopened->SetValue(L"new", RegValue::Dword(1)));
    ASSERT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, L"Other") && reopened->SetValue(L"new", RegValue::Dword(2)));
    const std::string text = testing_support::ReadFile(file);
    for (const std::string& line : damaged) {
        const std::size_t at = text.find("\n" + line + "\n");
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(text.find("\n" + line + "\n", at + 1), std::string::npos) << line << " written twice";
    }
    auto again = RegKey::Open(HKEY_LOCAL_MACHINE, L"K");
    ASSERT_TRUE(again && again->QueryValue(L"new", value));
    EXPECT_EQ(value.dword, 2u);
    EXPECT_TRUE(again->QueryValue(L"later", value));
    EXPECT_FALSE(again->QueryValue(L"bad", value));
}

// A store kept elsewhere and linked into the settings folder stays linked:
// writes go to the file the link leads to.
TEST(Registry, AStoreThatIsASymbolicLinkIsWrittenThroughTheLink) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name in the root -> what it points at
        std::string target;                                      // the file that must change, from the root
    };
    const Case cases[] = {
        {"absolute link", {{"HKLM.reg", "@/elsewhere/store.reg"}}, "elsewhere/store.reg"},
        {"relative link", {{"HKLM.reg", "elsewhere/store.reg"}}, "elsewhere/store.reg"},
        {"chain of links", {{"HKLM.reg", "second.reg"}, {"second.reg", "elsewhere/store.reg"}}, "elsewhere/store.reg"},
        {"link to a file not made yet", {{"HKLM.reg", "elsewhere/new.reg"}}, "elsewhere/new.reg"},
    };
    for (const Case& c : cases) {
        ScopedRegistry registry;
        const auto root = registry.Root();
        std::filesystem::create_directories(root / "elsewhere");
        if (c.target == "elsewhere/store.reg")
            testing_support::WriteFile(root / c.target, "[K]\n\"old\"=dword:00000007\n");
        for (const auto& [name, to] : c.links)
            std::filesystem::create_symlink(to[0] == '@' ? (root / to.substr(2)).string() : to, root / name);

        auto key = RegKey::Create(HKEY_LOCAL_MACHINE, L"K");
        ASSERT_TRUE(key) << c.what;
        ASSERT_TRUE(key->SetValue(L"new", RegValue::Dword(5))) << c.what;
        for (const auto& [name, to] : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(root / name)) << c.what << ": " << name << " is still a link";
        const std::string written = testing_support::ReadFile(root / c.target);
        EXPECT_NE(written.find("\"new\"=dword:00000005"), std::string::npos) << c.what;
        if (c.target == "elsewhere/store.reg")
            EXPECT_NE(written.find("\"old\"=dword:00000007"), std::string::npos) << c.what;
        struct stat info {};
        ASSERT_EQ(stat((root / c.target).c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
        RegValue value;
        ASSERT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, L"K")->QueryValue(L"new", value)) << c.what;
        EXPECT_EQ(value.dword, 5u) << c.what;
        // A second write goes the same way.
        ASSERT_TRUE(key->SetValue(L"new", RegValue::Dword(6))) << c.what;
        EXPECT_NE(testing_support::ReadFile(root / c.target).find("\"new\"=dword:00000006"), std::string::npos)
            << c.what;
        EXPECT_TRUE(std::filesystem::is_symlink(root / "HKLM.reg")) << c.what;
    }
}

TEST(Registry, AStoreLinkThatGoesRoundIsNotWrittenOver) {
    ScopedRegistry registry;
    const auto root = registry.Root();
    std::filesystem::create_directories(root);
    std::filesystem::create_symlink("loop.reg", root / "HKLM.reg");
    std::filesystem::create_symlink("HKLM.reg", root / "loop.reg");
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, L"K");
    EXPECT_FALSE(key && key->SetValue(L"new", RegValue::Dword(1)));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "HKLM.reg"));
    EXPECT_EQ(std::filesystem::read_symlink(root / "HKLM.reg"), "loop.reg");
}

// Key paths are limited to 255 characters, as in the Windows registry: a
// store of deeply nested keys reads in time linear in its size, its too-long
// keys skipped with their values.
TEST(Registry, KeyPathsLongerThan255CharactersAreSkippedAndDeepNestingReadsFast) {
    ScopedRegistry registry;
    auto file = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const std::string longest = "K\\" + std::string(253, 'a');  // 255 characters
    const std::string tooLong = longest + "b";
    std::string nested = "K";
    for (int i = 0; i < 20000; ++i) nested += "\\a";
    std::filesystem::create_directories(file.parent_path());
    testing_support::WriteFile(file, "[K]\n\"top\"=dword:00000001\n[" + longest + "]\n\"kept\"=dword:00000002\n[" +
                                         tooLong + "]\n\"lost\"=dword:00000003\n[" + nested +
                                         "]\n\"deep\"=dword:00000004\n");
    const auto start = std::chrono::steady_clock::now();
    RegValue value;
    auto top = RegKey::Open(HKEY_LOCAL_MACHINE, L"K");
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->QueryValue(L"top", value));
    EXPECT_FALSE(top->QueryValue(L"lost", value)) << "a skipped key's values go nowhere else";
    EXPECT_FALSE(top->QueryValue(L"deep", value));
    std::vector<std::wstring> names;
    ASSERT_TRUE(top->EnumSubKeys(names));
    // The nested key's ancestors within the limit stand.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", std::wstring(253, L'a')}));
    std::wstring deepest = L"K";
    while (deepest.size() + 2 <= 255) deepest += L"\\a";
    EXPECT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, deepest));
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, deepest + L"\\a"));
    auto kept = RegKey::Open(HKEY_LOCAL_MACHINE, std::wstring(longest.begin(), longest.end()));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->QueryValue(L"kept", value));
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, std::wstring(tooLong.begin(), tooLong.end())));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Nor can such a key be made.
    EXPECT_FALSE(RegKey::Create(HKEY_LOCAL_MACHINE, std::wstring(tooLong.begin(), tooLong.end())));
    EXPECT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, std::wstring(longest.begin(), longest.end())));
}

TEST(Registry, ConcurrentWritersLoseNothing) {
    ScopedRegistry registry;
    ASSERT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey));
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    auto write = [](int writer) {
        auto key = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
        for (int i = 0; i < kValuesEach; ++i)
            if (!key || !key->SetValue(L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(i),
                                       RegValue::Dword(static_cast<DWORD>(i))))
                return false;
        return true;
    };

    // Two processes, each with two threads.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    int first = child == 0 ? 0 : 2;
    bool ok[2] = {false, false};
    std::thread t0([&] { ok[0] = write(first); });
    std::thread t1([&] { ok[1] = write(first + 1); });
    t0.join();
    t1.join();
    if (child == 0) _exit(ok[0] && ok[1] ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(ok[0] && ok[1]);

    auto key = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    std::vector<std::wstring> names;
    ASSERT_TRUE(key && key->EnumValues(names));
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kValuesEach));
}

TEST(Registry, KeyNamesWithControlCharactersAreRefused) {
    ScopedRegistry registry;
    for (const std::wstring name : {L"line\nbreak", L"carriage\rreturn", L"tab\there", L"del\x7f"}) {
        EXPECT_FALSE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey + L"\\" + name)) << "key name index " << name.size();
        EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey + L"\\" + name));
    }
    // The refused names left nothing behind and a plain name still works.
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey + L"\\Plain"));
}

TEST(Registry, StaleTemporaryFilesOfTheStoreAreRemovedOnWrite) {
    ScopedRegistry registry;
    ASSERT_TRUE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey));
    // What a writer killed before its rename leaves; and files that only look alike.
    const auto stale = registry.Root() / "HKLM.reg.a1B2c3";
    const auto other = registry.Root() / "HKLM.reg.backup-copy";
    testing_support::WriteFile(stale, "; Kestrune settings store\n");
    testing_support::WriteFile(other, "keep");

    auto key = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(L"Name", RegValue::String(L"value")));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(registry.Root() / "HKLM.reg"));
}

// The lines the store logs while a test runs.
std::vector<std::string> g_Logged;
void Record(const std::string& line) { g_Logged.push_back(line); }

std::size_t Logged(const std::string& part) {
    return static_cast<std::size_t>(std::count_if(g_Logged.begin(), g_Logged.end(),
                                                  [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

long PeakResidentKiB() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A store file far larger than any store (a sparse file, so the test costs no
// disk) is refused unread, with one log line: the other root and the keys a
// reader falls back on stay, it costs neither memory nor time, and nothing is
// written over it. A pipe in its place is refused the same way, without waiting.
TEST(Registry, AStoreFileLargerThanAnyStoreIsRefusedUnreadAndTheOtherRootStillReads) {
    ScopedRegistry registry;
    g_Logged.clear();
    platform::AddLogSink(Record);
    auto user = RegKey::Create(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(user && user->SetValue(L"kept", RegValue::Dword(7)));
    const auto machine = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);

    const struct {
        const char* name;
        off_t size;  // -1: a pipe
        bool logged;
    } cases[] = {
        {"1 GiB", off_t{1} << 30, true},
        {"64 GiB", off_t{64} << 30, true},
        {"one byte past 16 MiB", (off_t{16} << 20) + 1, true},
        {"a pipe", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_Logged.clear();
        std::filesystem::remove(machine);
        if (c.size < 0) {
            ASSERT_EQ(mkfifo(machine.c_str(), 0600), 0);
        } else {
            // A store whose first line is a real key, then zeros.
            testing_support::WriteFile(machine, "[" + std::string(kKey.begin(), kKey.end()) + "]\n");
            ASSERT_EQ(truncate(machine.c_str(), c.size), 0);
        }
        const long peakBefore = PeakResidentKiB();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey)) << "read as an empty store";
            auto kept = RegKey::Open(HKEY_CURRENT_USER, kKey);
            RegValue value;
            ASSERT_TRUE(kept && kept->QueryValue(L"kept", value));
            EXPECT_EQ(value.dword, 7u);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_LT(PeakResidentKiB() - peakBefore, 32 * 1024) << "KiB more at the peak";
        EXPECT_EQ(Logged("Settings store HKLM.reg not read"), c.logged ? 1u : 0u) << "once, not at every read";

        if (c.size >= 0) {
            EXPECT_FALSE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey)) << "nothing is written over it";
            EXPECT_EQ(std::filesystem::file_size(machine), static_cast<std::uintmax_t>(c.size));
            EXPECT_EQ(Logged("Settings store HKLM.reg not written over"), 1u);
        }
    }

    // Once the file is a store again it reads and takes writes.
    std::filesystem::remove(machine);
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key && key->SetValue(L"back", RegValue::Dword(1)));
    EXPECT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey));
    platform::RemoveLogSink(Record);
}

// Nor is a store written that the reader would refuse: the value that would
// make it too large is not stored and the file stays as it was.
TEST(Registry, AWriteThatWouldMakeTheStoreTooLargeFails) {
    ScopedRegistry registry;
    g_Logged.clear();
    platform::AddLogSink(Record);
    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key && key->SetValue(L"small", RegValue::String(L"x")));
    const auto machine = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const std::string before = testing_support::ReadFile(machine);
    EXPECT_FALSE(key->SetValue(L"huge", RegValue::String(std::wstring(std::size_t{16} << 20, L'x'))));
    EXPECT_EQ(Logged("Settings store not written: it would be larger than 16777216 bytes"), 1u);
    EXPECT_EQ(testing_support::ReadFile(machine), before);
    EXPECT_TRUE(key->SetValue(L"large", RegValue::String(std::wstring(std::size_t{256} << 10, L'y'))));
    RegValue value;
    ASSERT_TRUE(key->QueryValue(L"large", value));
    EXPECT_EQ(value.text.size(), std::size_t{256} << 10);
    platform::RemoveLogSink(Record);
}

// A batch is one change of the store, whatever its size; a batch with a key
// that cannot be stored changes nothing.
TEST(Registry, ABatchOfValuesIsWrittenInOneChangeOfTheStore) {
    ScopedRegistry registry;
    auto other = RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Other");
    ASSERT_TRUE(other && other->SetValue(L"Kept", RegValue::String(L"2: 5")));
    std::vector<platform::RegWrite> batch;
    for (int i = 0; i < 40; ++i)
        batch.push_back({kKey, L"Value" + std::to_wstring(i), RegValue::String(L"2: " + std::to_wstring(i))});
    batch.push_back({kKey + L"\\Empty", L"", RegValue{}});
    batch.push_back({kKey, L"Value0", RegValue::Dword(7)});  // a later write of the same value wins
    const auto machineFile = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(testing_support::CountReplacements(machineFile, [&] { EXPECT_TRUE(platform::WriteValues(HKEY_LOCAL_MACHINE, batch)); }),
              1);
    // The count tells one write from several: the same values one by one
    // replace the store once each.
    EXPECT_EQ(testing_support::CountReplacements(machineFile,
                                                 [&] {
                                                     for (int i = 0; i < 5; ++i)
                                                         EXPECT_TRUE(other->SetValue(L"Kept", RegValue::String(L"2: 5")));
                                                 }),
              5);
    auto key = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key);
    RegValue value;
    ASSERT_TRUE(key->QueryValue(L"Value39", value));
    EXPECT_EQ(value.text, L"2: 39");
    ASSERT_TRUE(key->QueryValue(L"Value0", value));
    EXPECT_EQ(value.dword, 7u);
    EXPECT_TRUE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey + L"\\Empty"));
    ASSERT_TRUE(other->QueryValue(L"Kept", value));

    const auto machine = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const std::string before = testing_support::ReadFile(machine);
    batch.push_back({kKey + L"\\Bad\nName", L"x", RegValue::Dword(1)});
    EXPECT_FALSE(platform::WriteValues(HKEY_LOCAL_MACHINE, batch));
    EXPECT_EQ(testing_support::ReadFile(machine), before);
}

// A store the user cannot read (its mode) is refused as a store too large
// is: read as empty, logged once, and never written over, so the other keys'
// values, hand-written lines and the playlist it holds stay. Where the store's
// folder cannot be written, every write says why in the log.
TEST(Registry, AStoreThatCannotBeReadIsNeverWrittenOverAndAFailedWriteSaysWhy) {
    ScopedRegistry registry;
    testing_support::GiveToUnprivilegedUser(registry.Root());
    const auto machine = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const std::string content =
        "; Kestrune settings store\n\n[Software\\Kestrune\\Other]\n\"Kept\"=sz:\"2: 5\"\n\n[Software\\Kestrune\\Orbisle "
        "3D Screensaver]\n\"PlayList\"=sz:\"3: /music/a.ogg\"\na line written by hand\n";
    for (const mode_t mode : {0000, 0200}) {
        SCOPED_TRACE(mode);
        testing_support::WriteFile(machine, content);
        testing_support::GiveToUnprivilegedUser(machine);
        ASSERT_EQ(chmod(machine.c_str(), mode), 0);
        const std::string failures = testing_support::RunAsUnprivilegedUser([&] {
            std::string out;
            g_Logged.clear();
            platform::AddLogSink(Record);
            for (int i = 0; i < 3; ++i)
                if (RegKey::Open(HKEY_LOCAL_MACHINE, kKey)) out += "read; ";
            if (RegKey::Create(HKEY_LOCAL_MACHINE, kKey)) out += "key created; ";
            if (platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"MapType", RegValue::String(L"2: 2")}}))
                out += "batch written; ";
            if (Logged("Settings store HKLM.reg not read: Permission denied") != 1)
                out += "'not read' logged " + std::to_string(Logged("not read")) + " times; ";
            if (Logged("Settings store HKLM.reg not written over: it was not read") != 2) out += "'not written over' not logged per write; ";
            platform::RemoveLogSink(Record);
            return out;
        });
        EXPECT_EQ(failures, "");
        ASSERT_EQ(chmod(machine.c_str(), 0600), 0);
        EXPECT_EQ(testing_support::ReadFile(machine), content);
    }

    // A folder the user made read-only stays so, and the write that fails
    // there is logged; so is a store below a plain file.
    std::filesystem::remove(machine);
    std::filesystem::remove(registry.Root() / "HKLM.reg.lock");
    ASSERT_EQ(chmod(registry.Root().c_str(), 0500), 0);
    const std::string failures = testing_support::RunAsUnprivilegedUser([&] {
        std::string out;
        g_Logged.clear();
        platform::AddLogSink(Record);
        if (RegKey::Create(HKEY_LOCAL_MACHINE, kKey)) out += "written in a read-only folder; ";
        if (Logged("Settings store not written: its lock file " + (registry.Root() / "HKLM.reg.lock").string() +
                   " cannot be opened: Permission denied") != 1)
            out += "the lock file's failure is not logged; ";
        struct stat info {};
        stat(registry.Root().c_str(), &info);
        if ((info.st_mode & 0777) != 0500) out += "the folder's mode was changed; ";
        platform::RemoveLogSink(Record);
        return out;
    });
    EXPECT_EQ(failures, "");
    chmod(registry.Root().c_str(), 0700);

    testing_support::TempDir blocked;
    testing_support::WriteFile(blocked.Path() / "file", "");
    testing_support::ScopedEnv below("ORBISLE_REGISTRY_ROOT", (blocked.Path() / "file" / "store").string());
    g_Logged.clear();
    platform::AddLogSink(Record);
    EXPECT_FALSE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Logged("Settings store not written: its lock file"), 1u);
    platform::RemoveLogSink(Record);
}

// Another program of the user holds the store's lock (a dialog stopped in
// its write, a second engine writing a large store): a change waits for it a
// few seconds at most. A holder that lets go within that time sees the change
// made once it has; one that holds on makes it fail as busy, logged, with the
// store as it was. Either way the change returns: it never waits without end.
TEST(Registry, AChangeWaitsForAnotherProgramsLockAFewSecondsAtMost) {
    using namespace std::chrono;
    ScopedRegistry registry;
    ASSERT_TRUE(platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"Kept", RegValue::String(L"2: 5")}}));
    const auto store = registry.Root() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    const auto lock = registry.Root() / "HKLM.reg.lock";
    const milliseconds wait = duration_cast<milliseconds>(platform::kStoreLockWait);
    const struct {
        std::optional<milliseconds> letGoAfter;  // none: held throughout
        bool written;
    } cases[] = {{milliseconds(800), true}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letGoAfter ? "let go after " + std::to_string(c.letGoAfter->count()) + " ms" : "held");
        const std::string before = testing_support::ReadFile(store);
        testing_support::ForeignLock holder(lock);
        ASSERT_TRUE(holder.Held());
        g_Logged.clear();
        platform::AddLogSink(Record);
        const auto start = steady_clock::now();
        auto change = std::async(std::launch::async, [] {
            const bool ok = platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"MapType", RegValue::String(L"2: 4")}});
            return std::make_pair(ok, platform::LastStoreFailure().kind);
        });
        if (c.letGoAfter) {
            std::this_thread::sleep_for(*c.letGoAfter);
            holder.Release();
        }
        const bool returned = change.wait_for(wait + seconds(10)) == std::future_status::ready;
        const auto took = steady_clock::now() - start;
        holder.Release();  // an old writer that waits without end ends here
        ASSERT_TRUE(returned) << "the change still waits " << duration_cast<seconds>(took).count() << " s on";
        const auto [ok, failure] = change.get();
        platform::RemoveLogSink(Record);
        EXPECT_EQ(ok, c.written);
        RegValue value;
        auto key = RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
        ASSERT_TRUE(key);
        if (c.written) {
            EXPECT_GE(took, *c.letGoAfter);
            EXPECT_EQ(failure, platform::StoreFailure::None);
            ASSERT_TRUE(key->QueryValue(L"MapType", value));
            EXPECT_EQ(value.text, L"2: 4");
        } else {
            EXPECT_GE(took, wait);
            EXPECT_EQ(failure, platform::StoreFailure::Busy);
            EXPECT_EQ(Logged("Settings store not written: another program has held its lock file " + lock.string() +
                             " for more than"),
                      1u);
            EXPECT_EQ(testing_support::ReadFile(store), before) << "the store stays as it was";
        }
        ASSERT_TRUE(key->QueryValue(L"Kept", value));
        EXPECT_EQ(value.text, L"2: 5");
    }
}

// A store on a disk that fails to read it (an input/output error: here its
// blocks lie past the end of a device that has shrunk) holds values nobody
// has seen: it is refused like an unreadable one, never taken as empty and
// written over, and the failure says why. Needs root for the loop device.
class FailingDisk {
public:
    FailingDisk() {
        if (!testing_support::RunsAsRoot()) return;
        const auto& image = m_Image;
        {
            std::ofstream out(image, std::ios::binary);
            out.seekp((1 << 20) - 1);
            out.put('\0');
        }
        if (testing_support::RunProgram({"mkfs.ext2", "-q", "-F", "-b", "1024", image.string()}) != 0) return;
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int number = control >= 0 ? ioctl(control, LOOP_CTL_GET_FREE) : -1;
        if (control >= 0) ::close(control);
        if (number < 0) return;
        m_Device = "/dev/loop" + std::to_string(number);
        m_LoopFd = ::open(m_Device.c_str(), O_RDWR | O_CLOEXEC);
        m_ImageFd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (m_LoopFd < 0 || m_ImageFd < 0 || ioctl(m_LoopFd, LOOP_SET_FD, m_ImageFd) != 0) return;
        m_bAttached = true;
        std::filesystem::create_directories(m_Work.Path() / "mnt");
        m_bReady = Mount();
    }
    ~FailingDisk() {
        Unmount();
        if (m_bAttached) ioctl(m_LoopFd, LOOP_CLR_FD, 0);
        if (m_LoopFd >= 0) ::close(m_LoopFd);
        if (m_ImageFd >= 0) ::close(m_ImageFd);
    }
    bool Ready() const { return m_bReady; }
    std::filesystem::path Folder() const { return m_Work.Path() / "mnt" / "kestrune"; }

    // Writes the file, then moves its one block of data past the disk's end
    // and cuts that end off: reading it fails, while the folder, the file's
    // entry and the rest of the disk still work.
    bool PlaceUnreadable(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(Folder());
        testing_support::WriteFile(Folder() / name, content);
        if (!Unmount()) return false;
        const std::string setBlock = "sif /kestrune/" + name + " block[0] " + std::to_string(kLostBlock);
        if (testing_support::RunProgram({"debugfs", "-w", "-R", setBlock, m_Image.string()}) != 0) return false;
        // Afresh from the disk: nothing of the file stays in memory (the
        // device's own cache outlives a mount while the device stays open).
        if (ioctl(m_LoopFd, BLKFLSBUF, 0) != 0 || !Mount()) return false;
        return ftruncate(m_ImageFd, (kLostBlock - 64) << 10) == 0 && ioctl(m_LoopFd, LOOP_SET_CAPACITY, 0) == 0;
    }

private:
    bool Mount() {
        m_bMounted = mount(m_Device.c_str(), (m_Work.Path() / "mnt").c_str(), "ext2", 0, nullptr) == 0;
        return m_bMounted;
    }
    bool Unmount() {
        if (m_bMounted && umount2((m_Work.Path() / "mnt").c_str(), 0) == 0) m_bMounted = false;
        return !m_bMounted;
    }

    static constexpr long kLostBlock = 1000;  // of the disk's 1024 blocks of 1 KB
    testing_support::TempDir m_Work;
    std::filesystem::path m_Image = m_Work.Path() / "disk.img";
    std::string m_Device;
    int m_LoopFd = -1;
    int m_ImageFd = -1;
    bool m_bAttached = false;
    bool m_bMounted = false;
    bool m_bReady = false;
};

TEST(Registry, AStoreWhoseDiskFailsToReadItIsNeverWrittenOver) {
    FailingDisk disk;
    if (!disk.Ready()) GTEST_SKIP() << "needs root and a free loop device";
    const std::string content =
        "; Kestrune settings store\n\n[Software\\Kestrune\\Orbisle 3D Screensaver]\n\"MapType\"=sz:\"2: 4\"\n"
        "\"PlayList\"=sz:\"3: /music/a.ogg\"\n";
    ASSERT_TRUE(disk.PlaceUnreadable("HKLM.reg", content));
    {
        const int fd = ::open((disk.Folder() / "HKLM.reg").c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        ASSERT_GE(fd, 0);
        errno = 0;
        EXPECT_LT(::read(fd, &byte, 1), 0) << "the disk still reads the store";
        EXPECT_EQ(errno, EIO);
        ::close(fd);
    }
    testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", disk.Folder().string());
    g_Logged.clear();
    platform::AddLogSink(Record);
    EXPECT_FALSE(RegKey::Open(HKEY_LOCAL_MACHINE, kKey)) << "read as a store";
    EXPECT_FALSE(platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"Clouds", RegValue::String(L"2: 0")}}));
    EXPECT_EQ(platform::LastStoreFailure().kind, platform::StoreFailure::Unreadable);
    EXPECT_FALSE(RegKey::Create(HKEY_LOCAL_MACHINE, kKey));
    platform::RemoveLogSink(Record);
    EXPECT_EQ(Logged("Settings store HKLM.reg not read: Input/output error"), 1u);
    EXPECT_EQ(Logged("Settings store HKLM.reg not written over: it was not read"), 2u);
    // Still the file on the disk that failed, not a new one with one value.
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(disk.Folder() / "HKLM.reg", ec), content.size());
}

// A store folder that another user owns, or that others may change, could
// hold their file, or their link to a file of the user, in the store's place:
// the store there is neither read nor written, and the refusal is logged once.
TEST(Registry, AStoreFolderOfAnotherUserOrOneOthersMayChangeIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    } cases[] = {
        {"another user's", 0700, true},
        {"open to everyone", 0777, false},
        {"shared like the temporary folder", 01777, false},
        {"open to the group", 0770, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !testing_support::RunsAsRoot()) continue;
        testing_support::TempDir base;
        const std::filesystem::path folder = base.Path() / "kestrune";
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        // The user's file that the other user's link leads to, and a store of theirs.
        const std::filesystem::path victim = base.Path() / "victim";
        testing_support::WriteFile(victim, "the user's own file\n");
        std::filesystem::create_symlink(victim, folder / "HKLM.reg");
        testing_support::WriteFile(folder / "HKCU.reg", "[Software\\Kestrune]\n\"Planted\"=dword:00000001\n");
        if (c.otherOwner) {
            testing_support::GiveToUnprivilegedUser(folder);
            testing_support::GiveToUnprivilegedUser(folder / "HKCU.reg");
        }
        testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", folder.string());
        g_Logged.clear();
        platform::AddLogSink(Record);

        auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
        EXPECT_FALSE(key && key->SetValue(L"MapType", RegValue::String(L"2: 2")));
        EXPECT_FALSE(platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"MapType", RegValue::String(L"2: 2")}}));
        EXPECT_FALSE(RegKey::Open(HKEY_CURRENT_USER, L"Software\\Kestrune")) << "their store is not read";
        EXPECT_EQ(testing_support::ReadFile(victim), "the user's own file\n");
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "HKLM.reg"));
        EXPECT_FALSE(std::filesystem::exists(folder / "HKLM.reg.lock"));
        EXPECT_EQ(Logged("Settings store folder " + folder.string() + " refused"), 1u);
        platform::RemoveLogSink(Record);
    }
}

// Without a home folder (no HOME, no account: a service's user started with
// an empty environment) the settings, the log and the caches go to a private
// folder of the user's own in the temporary folder, never to one that others
// share; that private folder, made first by another user, is refused.
TEST(Registry, WithoutAHomeFolderNothingOfTheUserGoesToAFolderOthersShare) {
    if (!testing_support::RunsAsRoot()) GTEST_SKIP() << "another user needs root to become";
    constexpr unsigned kServiceUser = 54321;
    ASSERT_EQ(getpwuid(kServiceUser), nullptr) << "the user has no account";
    testing_support::TempDir temp;  // the system's temporary folder, for this test
    ASSERT_EQ(chmod(temp.Path().c_str(), 01777), 0);
    const std::filesystem::path own = temp.Path() / ("orbisle3d-" + std::to_string(kServiceUser));

    // Where a home-less user's files went before: below the shared /tmp,
    // where another user may have made the folders first. Planted only on a
    // machine where nothing is there.
    const std::filesystem::path shared = "/tmp/.config";
    const std::filesystem::path victim = temp.Path() / "victim";
    testing_support::WriteFile(victim, "the user's own file\n");
    ASSERT_EQ(chown(victim.c_str(), kServiceUser, kServiceUser), 0);
    std::error_code ec;
    const bool planted = !std::filesystem::exists(shared, ec) && std::filesystem::create_directories(shared / "kestrune");
    if (planted) {
        chmod(shared.c_str(), 01777);
        chmod((shared / "kestrune").c_str(), 01777);
        std::filesystem::create_symlink(victim, shared / "kestrune" / "HKLM.reg");
        testing_support::GiveToUnprivilegedUser(shared);
        testing_support::GiveToUnprivilegedUser(shared / "kestrune");
    }
    const auto asServiceUser = [&](const std::function<std::string()>& work) {
        return testing_support::RunAsUser(kServiceUser, [&] {
            clearenv();
            setenv("TMPDIR", temp.Path().c_str(), 1);
            g_Logged.clear();
            platform::AddLogSink(Record);
            return work();
        });
    };

    EXPECT_EQ(asServiceUser([&] {
                  std::string out;
                  const auto below = [&](const std::filesystem::path& path, const char* what) {
                      if (path.empty() || path.string().rfind(own.string() + "/", 0) != 0)
                          out += std::string(what) + " is " + path.string() + "; ";
                  };
                  below(platform::RegistryRoot(), "the settings folder");
                  below(platform::StateDir(), "the log folder");
                  below(platform::CacheDir(), "the cache folder");
                  below(platform::ConfigHome(), "the configuration folder");
                  auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
                  if (!key || !key->SetValue(L"MapType", RegValue::String(L"2: 2"))) out += "not written; ";
                  struct stat info {};
                  if (lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 0777) != 0700)
                      out += "the private folder is not private; ";
                  return out;
              }),
              "");
    EXPECT_EQ(testing_support::ReadFile(victim), "the user's own file\n");
    EXPECT_TRUE(std::filesystem::exists(own / ".config" / "kestrune" / "HKLM.reg"));

    // Another user made the private folder first.
    std::filesystem::remove_all(own);
    std::filesystem::create_directories(own);
    chmod(own.c_str(), 0777);
    testing_support::GiveToUnprivilegedUser(own);
    EXPECT_EQ(asServiceUser([&] {
                  std::string out;
                  if (!platform::RegistryRoot().empty()) out += "the settings folder is " + platform::RegistryRoot().string() + "; ";
                  if (!platform::StateDir().empty()) out += "the log folder is " + platform::StateDir().string() + "; ";
                  if (RegKey::Create(HKEY_LOCAL_MACHINE, kKey)) out += "written; ";
                  if (Logged("Private folder " + own.string() + " refused: it belongs to another user") != 1)
                      out += "the refusal is not logged once; ";
                  return out;
              }),
              "");
    EXPECT_TRUE(std::filesystem::is_empty(own));
    EXPECT_EQ(testing_support::ReadFile(victim), "the user's own file\n");
    if (planted) std::filesystem::remove_all(shared);
}

// Gives a file, a folder or a link itself (never what it leads to) to the user.
void GiveTo(const std::filesystem::path& path, unsigned user) {
    if (testing_support::RunsAsRoot() && lchown(path.c_str(), user, user) != 0) ADD_FAILURE() << "lchown " << path;
}

// Runs the work as this process, or in a child as the user (root only).
std::string RunAs(std::optional<unsigned> user, const std::function<std::string()>& work) {
    return user ? testing_support::RunAsUser(*user, work) : work();
}

// Something that is not a regular file in the store's place (a named pipe, a
// folder, a device node, as a user links the store to /dev/null to keep no
// settings, or a link to one of them) is refused as a store that cannot be
// read is: one line names what it is, no change is written, and neither the
// name nor what its link leads to is replaced. As the user and as nobody.
TEST(Registry, WhatIsNotARegularFileInTheStoresPlaceIsRefusedAndLeftAsItIs) {
    const struct Case {
        const char* what;
        const char* target;  // what HKLM.reg links to ("": HKLM.reg is the thing itself)
        mode_t type;         // S_IFIFO, S_IFDIR or S_IFCHR
        const char* line;
    } cases[] = {
        {"a named pipe", "", S_IFIFO, "it is a named pipe"},
        {"a folder", "", S_IFDIR, "it is a folder"},
        {"a link to a named pipe", "pipe", S_IFIFO, "it is a symbolic link to a named pipe"},
        {"a device node as /dev/null", "", S_IFCHR, "it is a character device"},
        {"a link to a device node as /dev/null", "null", S_IFCHR, "it is a symbolic link to a character device"},
    };
    std::string skipped;
    for (const std::optional<unsigned> user : {std::optional<unsigned>(), std::optional<unsigned>(testing_support::kUnprivilegedId)}) {
        if (user && !testing_support::RunsAsRoot()) {
            skipped += "the runs as nobody (they need root to become nobody); ";
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (user ? " as nobody" : " as the user"));
            testing_support::TempDir folder;
            const std::filesystem::path store = folder.Path() / "HKLM.reg";
            const std::filesystem::path thing = *c.target ? folder.Path() / c.target : store;
            const int made = c.type == S_IFDIR ? mkdir(thing.c_str(), 0700)
                                               : mknod(thing.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0);
            if (made != 0) {
                // Only the superuser may make a device node.
                skipped += std::string(c.what) + " (a device node needs root); ";
                continue;
            }
            if (*c.target) ASSERT_EQ(symlink(c.target, store.c_str()), 0);
            if (user) {
                for (const auto& path : {folder.Path(), store, thing}) GiveTo(path, *user);
            }
            struct stat name {}, target {};
            ASSERT_EQ(lstat(store.c_str(), &name), 0);
            ASSERT_EQ(lstat(thing.c_str(), &target), 0);
            const std::string failures = RunAs(user, [&] {
                std::string out;
                testing_support::ScopedEnv root("ORBISLE_REGISTRY_ROOT", folder.Path().string());
                g_Logged.clear();
                platform::AddLogSink(Record);
                auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
                if (key) out += "a key was created; ";
                if (platform::LastStoreFailure().kind != platform::StoreFailure::NotAFile)
                    out += "the failure is not that no file is there: " + platform::LastStoreFailure().detail + "; ";
                if (platform::LastStoreFailure().path != store.string())
                    out += "the failure names " + platform::LastStoreFailure().path + "; ";
                if (platform::WriteValues(HKEY_LOCAL_MACHINE, {{kKey, L"MapType", RegValue::String(L"2: 2")}}))
                    out += "a batch was written; ";
                if (RegKey::Open(HKEY_LOCAL_MACHINE, kKey)) out += "a key is read; ";
                if (Logged(std::string("Settings store HKLM.reg not read: ") + c.line) != 1)
                    out += "'" + std::string(c.line) + "' logged " + std::to_string(Logged(c.line)) + " times; ";
                platform::RemoveLogSink(Record);
                return out;
            });
            EXPECT_EQ(failures, "");
            struct stat nameAfter {}, targetAfter {};
            ASSERT_EQ(lstat(store.c_str(), &nameAfter), 0);
            ASSERT_EQ(lstat(thing.c_str(), &targetAfter), 0);
            EXPECT_EQ(nameAfter.st_ino, name.st_ino) << "the name is left as it is";
            EXPECT_EQ(nameAfter.st_mode, name.st_mode);
            EXPECT_EQ(targetAfter.st_ino, target.st_ino) << "what the link leads to is left as it is";
            EXPECT_EQ(targetAfter.st_mode, target.st_mode);
            EXPECT_EQ(targetAfter.st_rdev, target.st_rdev);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "not tried here: " << skipped;
}

// A folder reached through a symbolic link that another user owns, or that
// sits in a folder others may change, is refused, whatever folder of the
// user's the link leads to: the settings store's folder (HOME shared like
// /tmp, the configuration folder made by another user) and the runtime folder
// alike. Nothing is written where the link leads, and each refusal is logged
// once. As the user and as nobody.
TEST(Registry, AFolderReachedThroughAnotherUsersLinkOrThroughAnOpenFolderIsRefused) {
    const struct Case {
        const char* what;
        bool otherOwnsConfig;  // .config belongs to the other user
        mode_t configMode;
        bool otherOwnsLinks;  // the links in it belong to the other user
        const char* reason;   // %C: the .config folder, %L: the link
    } cases[] = {
        {"another user's open folder holding their links", true, 0777, true,
         "the folder %C on the way to it belongs to another user"},
        {"the user's folder open to others holding the user's links", false, 0777, false,
         "other users may change the folder %C on the way to it"},
        {"the user's private folder holding another user's links", false, 0700, true,
         "it is reached through %L, a symbolic link of another user"},
    };
    const auto fill = [](std::string text, const std::string& config, const std::string& link) {
        for (auto [mark, with] : {std::pair<std::string, std::string>{"%C", config}, {"%L", link}})
            if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, 2, with);
        return text;
    };
    std::string skipped;
    for (const std::optional<unsigned> user : {std::optional<unsigned>(), std::optional<unsigned>(testing_support::kUnprivilegedId)}) {
        const bool root = testing_support::RunsAsRoot();
        if (user && !root) {
            skipped += "the runs as nobody (they need root to become nobody); ";
            continue;
        }
        const unsigned runner = user ? *user : geteuid();
        const unsigned other = user ? 54321u : testing_support::kUnprivilegedId;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (user ? " as nobody" : " as the user"));
            if ((c.otherOwnsConfig || c.otherOwnsLinks) && !root) {
                skipped += std::string(c.what) + " (only the superuser gives a file to another user); ";
                continue;
            }
            // A home folder shared like /tmp, the user's folder the links lead
            // to, and a private temporary folder for the lock files instead.
            testing_support::TempDir base;
            const std::filesystem::path home = base.Path();
            ASSERT_EQ(chmod(home.c_str(), 01777), 0);
            const std::filesystem::path config = home / ".config", victim = home / "victim", temp = home / "temp";
            for (const auto& folder : {config, victim, temp}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(config.c_str(), c.configMode), 0);
            const std::filesystem::path store = config / "kestrune", runtime = config / "runtime";
            for (const auto& link : {store, runtime}) ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
            GiveTo(victim, runner);
            GiveTo(temp, runner);
            GiveTo(config, c.otherOwnsConfig ? other : runner);
            for (const auto& link : {store, runtime}) GiveTo(link, c.otherOwnsLinks ? other : runner);

            const std::string failures = RunAs(user, [&] {
                std::string out;
                testing_support::ScopedEnv homeEnv("HOME", home.string());
                testing_support::ScopedEnv noRoot("ORBISLE_REGISTRY_ROOT", "");
                testing_support::ScopedEnv noConfig("XDG_CONFIG_HOME", "");
                testing_support::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
                testing_support::ScopedEnv tempEnv("TMPDIR", temp.string());
                unsetenv("ORBISLE_REGISTRY_ROOT");
                g_Logged.clear();
                platform::AddLogSink(Record);
                for (int i = 0; i < 2; ++i) {
                    auto key = RegKey::Create(HKEY_LOCAL_MACHINE, kKey);
                    if (key && key->SetValue(L"MapType", RegValue::String(L"2: 2"))) out += "the store was written; ";
                }
                if (platform::LastStoreFailure().kind != platform::StoreFailure::NotPrivate)
                    out += "the failure is not that the folder is not private: " + platform::LastStoreFailure().detail + "; ";
                const std::string storeLine =
                    "Settings store folder " + store.string() + " refused: " + fill(c.reason, config.string(), store.string());
                if (Logged(storeLine) != 1) out += "'" + storeLine + "' logged " + std::to_string(Logged(storeLine)) + " times; ";
                bool exists = false;
                auto mutex = platform::NamedMutex::Create("Kestrune test/mutex", &exists);
                if (!mutex) out += "no lock in the private temporary folder; ";
                const std::string runtimeLine =
                    "Runtime folder " + runtime.string() + " refused: " + fill(c.reason, config.string(), runtime.string());
                if (Logged(runtimeLine) != 1) out += "'" + runtimeLine + "' logged " + std::to_string(Logged(runtimeLine)) + " times; ";
                platform::RemoveLogSink(Record);
                return out;
            });
            EXPECT_EQ(failures, "");
            EXPECT_TRUE(std::filesystem::is_empty(victim)) << "nothing is written where the links lead";
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "not tried here: " << skipped;
}

}  // namespace
