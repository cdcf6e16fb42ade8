// The weather feed's reader: any body reads without harm, every row taken
// holds a temperature in range and finite numbers, and what it reports of a
// skipped row is short and printable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Project/atmosphere/WeatherFeed.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const WeatherFeed feed = ParseWeatherFeed(body);
    fuzz::Check(feed.accepted || feed.rows.empty(), "rows of a refused feed");
    for (const auto& [id, record] : feed.rows) {
        fuzz::Check(id >= 0, "a negative id");
        fuzz::Check(std::isfinite(record.temperature) && std::fabs(record.temperature) <= WeatherFeed::kMaxTemperature,
                    "a temperature out of range");
        fuzz::Check(std::isfinite(record.cloudiness), "a cloudiness that is no number");
    }
    fuzz::Check(feed.skippedRows.size() <= static_cast<std::size_t>(WeatherFeed::kMaxReportedRows),
                "too many reported rows");
    fuzz::Check(feed.skippedCount >= static_cast<int>(feed.skippedRows.size()), "a count below the reported rows");
    for (const std::string& row : feed.skippedRows) {
        fuzz::Check(row.size() <= 4 * WeatherFeed::kMaxReportedLength + 3, "a reported row too long");
        for (char c : row) fuzz::Check(c >= 0x20 && c <= 0x7E, "a control byte in a reported row");
    }
    for (char c : feed.firstLine) fuzz::Check(c >= 0x20 && c <= 0x7E, "a control byte in the reported first line");
    return 0;
}
