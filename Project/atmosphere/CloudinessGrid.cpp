/*
 * Parses the cloudiness feed into the grid and samples the grid smoothly. The reader checks the
 * first line, splits each further line into views of the input text, and either stores one point
 * or records the line as skipped. The pole rows are evened out after all lines, so that sampling
 * finds one value around each pole. Number parsing is written out here so that bad or huge fields
 * give a defined result instead of an error.
 */
#include "Project/atmosphere/CloudinessGrid.h"

#include "Project/atmosphere/WeatherFeed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipBlanks(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\v' || field.front() == '\f' ||
                              field.front() == '\r'))
        field.remove_prefix(1);
    return field;
}

// The leading integer of a field, as the C library's atoi reads it; far too
// large values stay far too large without overflowing.
long LeadingInteger(std::string_view field) {
    field = SkipBlanks(field);
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    long value = 0;
    for (char c : field) {
        if (!IsDigit(c)) break;
        // Capping at every digit keeps the product within even a 32-bit long for the next round up
        // to the cap's own size, and leaves the value far outside any valid degree.
        value = std::min(value * 10 + (c - '0'), 1000000000L);
    }
    return negative ? -value : value;
}

// The leading decimal number of a field in the C locale; 0 when there is none.
double LeadingDecimal(std::string_view field) {
    field = SkipBlanks(field);
    // from_chars accepts a minus sign but no plus, so the plus is dropped first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    (void)end;
    return error == std::errc() ? value : 0.0;
}

// The fields between tabs; consecutive tabs count as one separator.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t tab = line.find('\t', start);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        // Empty fields are dropped, so a blank value shifts the later fields one place to the
        // left.
        if (end > start) fields.push_back(line.substr(start, end - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace

bool IsCloudinessFeedHeader(std::string_view line) {
    static const char kPattern[] = "dddd-dd-dd dd.dd.dd";
    if (line.size() != std::strlen(kPattern)) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Only the shape is tested; month, day and hour may be any digits.
        if (kPattern[i] == 'd' ? !IsDigit(line[i]) : line[i] != kPattern[i]) return false;
    }
    return true;
}

CloudinessFeedResult ReadCloudinessFeed(std::string_view text, CloudinessGrid& grid) {
    CloudinessFeedResult result;
    text = text.substr(0, text.find('\0'));
    const std::size_t headerEnd = text.find('\n');
    if (!IsCloudinessFeedHeader(text.substr(0, headerEnd))) return result;
    result.accepted = true;
    if (headerEnd == std::string_view::npos) return result;

    std::size_t start = headerEnd + 1;
    for (std::size_t end = text.find('\n', start); end != std::string_view::npos; end = text.find('\n', start)) {
        const std::string_view line = text.substr(start, end - start);
        // Advanced before the checks, so that a skipped line can't be read again by the continue.
        start = end + 1;
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 6) {
            result.skippedLines.push_back(ReportableLine(line));
            continue;
        }
        const long latitude = LeadingInteger(fields[0]);
        const long longitude = LeadingInteger(fields[1]);
        // Latitude 45 gives 135 / 15 = row 9, and 50 falls to the same row. The division truncates
        // towards zero, so -95 would give row 0 too; the test on the degrees themselves catches
        // that.
        const long row = (latitude + 90) / 15;
        const long column = (longitude + 180) / 15 - 1;
        if (latitude < -90 || latitude > 90 || longitude < -180 || longitude > 180 || row < 0 ||
            row >= CloudinessGrid::kRows || column < 0 || column >= CloudinessGrid::kColumns) {
            result.skippedLines.push_back(ReportableLine(line));
            continue;
        }
        const double cloudiness = LeadingDecimal(fields[3]) / 100.0;
        // from_chars also reads "nan", which clamp would let through, so it is stored as 0. A
        // repeated point overwrites the earlier value and is counted again.
        grid.values[row][column] = std::isnan(cloudiness) ? 0.0f : static_cast<float>(std::clamp(cloudiness, 0.0, 1.0));
        ++result.pointsSet;
    }
    constexpr int kPoleColumn = 11;
    for (int row : {0, CloudinessGrid::kRows - 1}) {
        // Copied first, because the loop below writes over the whole row. This runs even when no
        // line set a point.
        const float pole = grid.values[row][kPoleColumn];
        for (float& value : grid.values[row]) value = pole;
    }
    return result;
}

float SampleCloudiness(const CloudinessGrid& grid, float latitude, float longitude) {
    const float y = (latitude + 90.0f) / CloudinessGrid::kCell;
    const float x = (longitude + 180.0f) / CloudinessGrid::kCell;
    // The layer samples the globe only; anything off it is held at the edge.
    const int r = std::clamp(static_cast<int>(std::floor(y)), 0, CloudinessGrid::kRows - 1);
    const int c = std::clamp(static_cast<int>(std::floor(x)), 0, CloudinessGrid::kColumns - 1);
    // Latitude 7.5 gives y = 6.5, so rows 6 and 7 count half each. Below -90 the weight would be
    // negative without the clamp.
    const float ty = std::clamp(y - static_cast<float>(r), 0.0f, 1.0f);
    const float tx = std::clamp(x - static_cast<float>(c), 0.0f, 1.0f);
    // Longitude 172.5 gives x = 23.5, an even mix of columns 23 and 0.
    const int c2 = c < CloudinessGrid::kColumns - 1 ? c + 1 : 0;
    const int r2 = r < CloudinessGrid::kRows - 1 ? r + 1 : r;
    const float (&g)[CloudinessGrid::kRows][CloudinessGrid::kColumns] = grid.values;
    return (g[r][c] * (1.0f - tx) + g[r][c2] * tx) * (1.0f - ty) + (g[r2][c] * (1.0f - tx) + g[r2][c2] * tx) * ty;
}
