// The tuning file's line parser and its writer: any text parses without harm,
// and what the writer makes of the result parses back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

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
    if (!ParseAll(second, written)) std::abort();  // the reader refused what the writer wrote
    if (Declarations(second) != written) std::abort();
    return 0;
}
