// The cloudiness feed's reader: any text reads without harm, leaves every
// grid value a cloudiness fraction, and what it reports of a skipped line is
// short and printable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Project/atmosphere/CloudinessGrid.h"
#include "Project/atmosphere/WeatherFeed.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CloudinessGrid grid;
    const CloudinessFeedResult result = ReadCloudinessFeed(text, grid);
    fuzz::Check(result.accepted || (result.pointsSet == 0 && result.skippedLines.empty()), "lines of a refused feed");
    for (const auto& row : grid.values)
        for (float value : row) fuzz::Check(value >= 0.0f && value <= 1.0f, "a cloudiness outside 0 .. 1");
    for (const std::string& line : result.skippedLines) {
        fuzz::Check(line.size() <= 4 * WeatherFeed::kMaxReportedLength + 3, "a reported line too long");
        for (char c : line) fuzz::Check(c >= 0x20 && c <= 0x7E, "a control byte in a reported line");
    }
    // Sampling anywhere on the globe stays a fraction too.
    for (float latitude = -90.0f; latitude <= 90.0f; latitude += 22.5f)
        for (float longitude = -180.0f; longitude < 180.0f; longitude += 37.5f) {
            const float value = SampleCloudiness(grid, latitude, longitude);
            fuzz::Check(value >= -1e-6f && value <= 1.0f + 1e-6f, "a sample outside 0 .. 1");
        }
    return 0;
}
