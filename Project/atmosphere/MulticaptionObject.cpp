/*
 * Small stateless helpers for captions along a curve: they turn node names into keys, keep keys
 * unique, and compute scrolling, fading and the caption's end.
 */
#include "Project/atmosphere/MulticaptionObject.h"

#include "desktop/Text.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace multicaption {

bool MatchPathPoint(const std::string& nodeName, std::string& key) {
    // The whole name must match: "Dummy_City12_3" gives the key "City12", without the last number.
    static const std::regex kPattern("Dummy_(.*?)([0-9]+)_[0-9]+");
    std::smatch match;
    if (!std::regex_match(nodeName, match, kPattern)) return false;
    key = match[1].str() + match[2].str();
    return true;
}

std::string BaseName(const std::string& key) { return key.size() < 2 ? key : key.substr(0, key.size() - 2); }

std::string UniqueKey(const std::string& key, const std::function<bool(const std::string&)>& taken) {
    std::string unique = key;
    // If "A" and "A1" are taken, the result is "A2".
    for (unsigned long counter = 1; taken(unique); ++counter)
        unique = FormatString("%s%lu", key.c_str(), counter);
    return unique;
}

// Drops whole turns before adding: 2.75 with step 0.1 gives 0.85.
float ScrollStep(float offset, float step) { return (offset - std::trunc(offset)) + step; }

float ScaleFade(float scale, float limitMin, float limitMax) {
    // An empty range is a step at its limit.
    if (limitMin == limitMax) return scale >= limitMax ? 1.0f : 0.0f;
    // Limits 2 and 6 with scale 3 give -1 / -4 = 0.25; reversed limits fade the other way.
    return std::clamp((limitMin - scale) / (limitMin - limitMax), 0.0f, 1.0f);
}

float CaptionEnd(float start, size_t letters, float letterSpacing, float width, float size, float curveLength) {
    // Gaps lie between letters, so five letters have four; the test stops 0 - 1 from wrapping
    // around.
    const float spacing = letters > 0 ? static_cast<float>(letters - 1) * letterSpacing : 0.0f;
    return start + (spacing + width * size) / curveLength;
}

}  // namespace multicaption
