/*
 * Turns the text of a downloaded weather feed into typed rows plus a short account of what was
 * refused. ParseWeatherFeed walks the body line by line: the first line has to pass the time-stamp
 * check, later ones are split at tabs and go through lenient number readers. A row that fails is
 * handed to Skip and the parse goes on. The cells are views into the body, which has to stay alive
 * during the call; the returned feed owns its strings.
 */
#include "Project/atmosphere/WeatherFeed.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <regex>

namespace {

bool IsTimeStamp(std::string_view line) {
    static const std::regex kStamp(R"((\d{4})-(\d\d)-(\d\d) (\d\d)\.(\d\d)\.(\d\d))");
    return std::regex_match(line.begin(), line.end(), kStamp);
}

// The leading decimal digits as an id; none read as 0. False past INT_MAX.
bool ParseId(std::string_view cell, int& id) {
    long long value = 0;
    for (char c : cell) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most INT_MAX before the next multiplication and
        // cannot overflow however long the cell is. "12ab" gives 12, "-5" gives 0.
        if (value > INT_MAX) return false;
    }
    id = static_cast<int>(value);
    return true;
}

// The leading decimal number, as the C library reads one in the C locale;
// nothing readable gives 0.
float ParseNumber(std::string_view cell) {
    std::size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || (cell[i] >= '\t' && cell[i] <= '\r'))) ++i;
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over first.
    if (i < cell.size() && cell[i] == '+') ++i;
    float value = 0.0f;
    const auto result = std::from_chars(cell.data() + i, cell.data() + cell.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged here; the infinity fails the isfinite tests in
    // ParseWeatherFeed, so the row is skipped instead of being read as 0.
    if (result.ec == std::errc::result_out_of_range) return cell.substr(i).starts_with('-') ? -HUGE_VALF : HUGE_VALF;
    return result.ec == std::errc() ? value : 0.0f;
}

std::vector<std::string_view> SplitAtTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            cells.push_back(line.substr(start));
            return cells;
        }
        cells.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

void Skip(WeatherFeed& feed, std::string_view line) {
    if (feed.skippedCount < WeatherFeed::kMaxReportedRows) feed.skippedRows.push_back(ReportableLine(line));
    ++feed.skippedCount;
}

}  // namespace

std::string ReportableLine(std::string_view line) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const std::size_t length = std::min(line.size(), WeatherFeed::kMaxReportedLength);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // The backslash is escaped too, so \x in the result always marks an escaped byte; a tab
        // becomes \x09.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (line.size() > length) out += "...";
    return out;
}

WeatherFeed ParseWeatherFeed(std::string_view body) {
    WeatherFeed feed;
    std::size_t start = 0;
    bool first = true;
    // Text after the last line feed is left out, so a row cut off in transfer cannot pass with a
    // shortened number.
    for (std::size_t end = body.find('\n'); end != std::string_view::npos; end = body.find('\n', start)) {
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            feed.accepted = IsTimeStamp(line);
            if (!feed.accepted) {
                feed.firstLine = ReportableLine(line);
                return feed;
            }
            continue;
        }
        const std::vector<std::string_view> cells = SplitAtTabs(line);
        // Empty cells count and cells past the sixth are ignored; an empty line has one cell and
        // is skipped.
        if (cells.size() < 6) {
            Skip(feed, line);
            continue;
        }
        int id = 0;
        WeatherRecord record;
        record.temperature = ParseNumber(cells[1]);
        record.cloudiness = ParseNumber(cells[2]);
        if (!ParseId(cells[0], id) || !std::isfinite(record.temperature) ||
            std::fabs(record.temperature) > WeatherFeed::kMaxTemperature || !std::isfinite(record.cloudiness)) {
            Skip(feed, line);
            continue;
        }
        record.flag3 = cells[3] == "1";
        record.flag4 = cells[4] == "1";
        record.flag5 = cells[5] == "1";
        feed.rows.emplace_back(id, record);
    }
    // A body without one whole line has no time stamp either.
    if (first) feed.firstLine = ReportableLine(body);
    return feed;
}
