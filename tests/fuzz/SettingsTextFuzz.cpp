// The settings tree's text import: any file is read without harm, and the
// tree it gives is exported and imported again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/Node.h"

namespace {

// A folder of this process, removed when it ends.
struct ScratchFolder {
    ScratchFolder() : path(std::filesystem::temp_directory_path() / ("settings-text-fuzz-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    const auto input = Folder() / "input.txt";
    const auto output = Folder() / "output.txt";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Node tree;
    tree.LoadFromFile(input.wstring());
    if (tree.SaveToFile(output.wstring())) {
        Node again;
        again.LoadFromFile(output.wstring());
    }
    return 0;
}
