// The coarse global cloudiness grid of the generated clouds and the text feed
// that fills it: a time-stamp line, then one line per grid point with
// tab-separated fields (latitude, longitude, -, cloudiness in percent, ...).
// Read without side effects, so the layer decides what to log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// 13 rows from latitude -90 to 90 and 24 columns from longitude -180, every
// 15 degrees; cloudiness fractions, 1 = overcast. Zero until a feed sets a point.
struct CloudinessGrid {
    static constexpr int kRows = 13;
    static constexpr int kColumns = 24;
    static constexpr float kCell = 15.0f;  // degrees between the points

    float values[kRows][kColumns] = {};
};

struct CloudinessFeedResult {
    bool accepted = false;                  // the first line is a time stamp
    int pointsSet = 0;                      // lines that set a grid point
    std::vector<std::string> skippedLines;  // lines skipped, as they may be logged
};

// Reads a feed into the grid. The text ends at its first NUL byte; lines end
// at line feeds only, and a last line without one is not read. A feed whose
// first line is not a time stamp leaves the grid untouched. A line with fewer
// than six fields, or whose point lies off the globe or outside the grid, is
// skipped. Cloudiness is clamped to [0, 1]. After the lines each pole row
// takes the value of its column 11.
CloudinessFeedResult ReadCloudinessFeed(std::string_view text, CloudinessGrid& grid);

// True when the line is a date and time of day as "2019-07-01 12.00.00".
bool IsCloudinessFeedHeader(std::string_view line);

// Bilinear between the grid points, wrapping from column 23 to column 0 in
// longitude; the top row is used twice at latitude 90.
float SampleCloudiness(const CloudinessGrid& grid, float latitude, float longitude);
