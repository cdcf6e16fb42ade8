// The weather feed's text: a time-stamp line, then one line per place with
// tab-separated cells (id, temperature in degrees Celsius, cloudiness in
// percent, three flags). Read without side effects, so the weather object
// decides what to log and keep.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One place of the feed.
struct WeatherRecord {
    float temperature = 0.0f;  // degrees Celsius
    float cloudiness = 0.0f;   // percent
    bool flag3 = false;
    bool flag4 = false;
    bool flag5 = false;
};

struct WeatherFeed {
    // Rows that are reported, at most; the rest are only counted.
    static constexpr int kMaxReportedRows = 20;
    // Longest piece of a row that is reported, in bytes.
    static constexpr std::size_t kMaxReportedLength = 200;
    // Temperatures beyond this many degrees either way are no weather.
    static constexpr float kMaxTemperature = 150.0f;

    bool accepted = false;                             // the first line is a time stamp
    std::string firstLine;                             // as reported when it is not
    std::vector<std::pair<int, WeatherRecord>> rows;   // in feed order; a later id wins when applied
    std::vector<std::string> skippedRows;              // reportable text of the first skipped rows
    int skippedCount = 0;                              // every skipped row
};

// Reads a feed body. Only lines ended by a line feed are read; a carriage
// return stays part of its line.
WeatherFeed ParseWeatherFeed(std::string_view body);

// A line as it may go into the log: cut to kMaxReportedLength bytes, control
// bytes and bytes above 126 written as \xNN.
std::string ReportableLine(std::string_view line);
