// The settings store file and the settings tree read from it: any file is
// read without harm; and a write loses nothing of it, the lines the reader
// cannot make out included.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>
#include <string>

#include "desktop/Node.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

const std::wstring kKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";

// A new file each time (a rename, so a new inode): the store's cache never
// mistakes it for the one before.
void PutStore(const std::string& bytes) {
    const auto root = platform::RegistryRoot();
    std::filesystem::create_directories(root);
    const auto temporary = root / "next.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::rename(temporary, root / platform::RegistryFileName(HKEY_LOCAL_MACHINE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    PutStore(std::string(reinterpret_cast<const char*>(data), size));

    if (auto key = platform::RegKey::Open(HKEY_LOCAL_MACHINE, kKey)) {
        std::vector<std::wstring> names;
        key->EnumSubKeys(names);
        key->EnumValues(names);
        for (const auto& name : names) {
            platform::RegValue value;
            key->QueryValue(name, value);
        }
    }
    Node tree;
    tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey);
    tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, L"");
    // Every write is synced to disk, which would slow fuzzing down to a few
    // runs a second: only stores that start as the program writes them, with
    // a comment, are written back.
    if (size == 0 || data[0] != ';') return 0;
    const auto file = platform::RegistryRoot() / platform::RegistryFileName(HKEY_LOCAL_MACHINE);
    std::string before;
    {
        std::ifstream in(file, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::pair<std::wstring, platform::RegValue>> values;
    auto key = platform::RegKey::Open(HKEY_LOCAL_MACHINE, kKey);
    if (key) {
        std::vector<std::wstring> names;
        key->EnumValues(names);
        for (const auto& name : names) {
            platform::RegValue value;
            if (key->QueryValue(name, value)) values.emplace_back(name, value);
        }
    }
    auto written = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Fuzz\\Written");
    if (!written || !written->SetValue(L"Mark", platform::RegValue::Dword(7))) return 0;
    if (key) {
        for (const auto& [name, value] : values) {
            platform::RegValue again;
            fuzz::Check(key->QueryValue(name, again) && again == value, "a write keeps every value of the store");
        }
    }
    std::string after;
    {
        std::ifstream in(file, std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Every line the reader could not make out is written back whole (but
    // for those under a key whose path is too long, which go with the key).
    if (before.find("\n[") != std::string::npos || before.starts_with("[")) {
        for (std::size_t at = 0; (at = before.find('[', at)) != std::string::npos; ++at)
            if ((at == 0 || before[at - 1] == '\n') && before.find('\n', at) - at > 200) return 0;
    }
    std::size_t start = 0;
    while (start < before.size()) {
        std::size_t end = before.find('\n', start);
        if (end == std::string::npos) end = before.size();
        std::string line = before.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool plain = line.empty() || line[0] == ';' || line[0] == '[' || line[0] == '"';
        if (!plain && line.find('\r') == std::string::npos)
            fuzz::Check(after.find(line) != std::string::npos, "a line the reader cannot make out stays in the store");
    }
    return 0;
}
