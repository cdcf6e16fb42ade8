// The tuning file's line parser and its writer: any text parses without harm,
// and what the writer makes of the result parses back to the same lines.
#include <algorithm>
#include <cmath>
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

// The full names of the leaves below a branch.
void LeafNames(const TuningControl::CBranch& branch, const std::string& prefix, std::vector<std::string>& names) {
    for (const auto& [name, child] : branch.m_Branches) LeafNames(child, prefix + name + ".", names);
    for (const auto& [name, leaf] : branch.m_Leaves) names.push_back(prefix + name);
}

// A value checked for building is usable whatever the file said: the value,
// its range's end or the default.
void CheckUsableValues(TuningControl& tuning) {
    const auto usable = [](float v) { return std::isfinite(v) && v > 0.0f && v <= 1.0e6f; };
    std::vector<std::string> names;
    LeafNames(tuning.GetRoot(), "", names);
    for (const std::string& name : names) {
        const TuningControl::CLeaf* leaf = TuningControl::FindLeaf(&tuning.GetRoot(), [&name] {
            std::vector<std::string> parts;
            std::string part;
            for (char c : name + ".") {
                if (c == '.') {
                    parts.push_back(part);
                    part.clear();
                } else {
                    part += c;
                }
            }
            return parts;
        }());
        if (!leaf || leaf->m_Values.empty()) continue;
        if (!usable(tuning.UsableValue(name, leaf->m_Values.front().m_Value, 1.0f, usable))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    TuningControl first;
    ParseAll(first, std::string(reinterpret_cast<const char*>(data), size));
    const std::string written = Declarations(first);
    CheckUsableValues(first);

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
