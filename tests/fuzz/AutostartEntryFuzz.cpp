// Start-up entries as another program may have left them: any file is read
// without harm, and any command written comes back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/Autostart.h"
#include "tests/fuzz/FuzzCheck.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string name = "orbisle-fuzz";

    // The bytes as the entry's file.
    const std::filesystem::path path = AutostartEntryPath(name);
    std::filesystem::create_directories(path.parent_path());
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    ReadAutostartEntry(name);

    // The bytes as an Exec value.
    if (const auto command = ParseExecValue(bytes)) {
        if (!command->empty()) {
            Check(ParseExecValue(FormatExecValue(*command)) == command, "an Exec value reads back as written");
        }
    }

    // The bytes, split at NULs, as a command: written, then read back.
    std::vector<std::string> command;
    std::string current;
    for (const char c : bytes) {
        if (c == '\0') {
            command.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    command.push_back(current);
    if (!command.front().empty() && WriteAutostartEntry(name, command).empty()) {
        const auto back = ReadAutostartEntry(name);
        Check(back && *back == command, "a written entry reads back as the same command");
    }
    return 0;
}
