// The tuning file's line parser and its writer: any text parses without harm,
// and what the writer makes of the result parses back to the same lines.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"

namespace {

std::string Declarations(TuningControl& tuning) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    tuning.WriteDeclarations(file);
    tuning.WriteExpandedLines(file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Parses every line; false when one is refused.
bool ParseAll(TuningControl& tuning, const std::string& text) {
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    std::istringstream lines(text);
    std::string line;
    bool all = true;
    while (std::getline(lines, line)) all = loader.ParseLine(line) && all;
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    TuningControl first;
    ParseAll(first, std::string(reinterpret_cast<const char*>(data), size));
    const std::string written = Declarations(first);

    TuningControl second;
    const bool parsed = ParseAll(second, written);
    const std::string rewritten = Declarations(second);
    // Branches keep the order they were made in, so only the set of lines must agree.
    if (!parsed || SortedLines(rewritten) != SortedLines(written)) {
        // The reader refused or changed what the writer wrote.
        std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n", written.c_str(), rewritten.c_str());
        std::abort();
    }
    return 0;
}
