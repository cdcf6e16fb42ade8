// The settings store file and the settings tree read from it: any file is
// read without harm.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/Node.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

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
    // Writing back is left out: every write is synced to disk, which would
    // slow fuzzing down to a few runs a second.
    return 0;
}
