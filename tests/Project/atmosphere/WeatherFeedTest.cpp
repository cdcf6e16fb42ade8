// The weather feed's text: the time-stamp line, the rows and the rows that
// are skipped, with what of them may reach the log.
#include "Project/atmosphere/WeatherFeed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs ParseWeatherFeed on hand-written bodies and checks the WeatherFeed it returns: whether the
// first line opened the feed, which rows were read, and how many were skipped with what text kept
// of them. The row tests build their bodies on this stamp, whose own line feed lets rows be
// appended directly. A refused feed gives no rows, while a bad row costs only itself.
constexpr const char* kStamp = "2019-03-04 18.30.00\n";

TEST(WeatherFeed, OnlyAWholeTimeStampLineOpensAFeed) {
    const struct {
        std::string body;
        bool accepted;
    } cases[] = {
        {kStamp, true},
        {"2019-03-04 18.30.00\r\n", false},    // the carriage return stays in the line
        {"2019-03-04 18.30.00", false},        // no line feed: no line at all
        {"2019-03-04 18:30:00\n", false},
        {" 2019-03-04 18.30.00\n", false},
        {"2019-03-04 18.30.00 \n", false},
        {"19-03-04 18.30.00\n", false},
        {"\n2019-03-04 18.30.00\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const WeatherFeed feed = ParseWeatherFeed(c.body);
        EXPECT_EQ(feed.accepted, c.accepted) << ReportableLine(c.body);
        EXPECT_TRUE(feed.rows.empty());
    }
    // The first line is kept even when it is refused, with the carriage return spelled out as \x0d
    // so that the cause can be seen.
    EXPECT_EQ(ParseWeatherFeed("2019-03-04 18.30.00\r\n").firstLine, "2019-03-04 18.30.00\\x0d");
}

TEST(WeatherFeed, RowsAreReadCellByCellAndAnUnendedLastRowIsDropped) {
    // The second row has two cells beyond the six needed, which are ignored. In the third, "1 "
    // and "01" are near misses of a set flag and the cloudiness cell is empty.
    const std::string body = std::string(kStamp) +
                             "2643743\t12.5\t40\t0\t1\t0\n"
                             "5128581\t-3.25\t100\t1\t0\t1\textra\tcells\n"
                             "abc\txyz\t\t1 \t01\t1\n"
                             "2988507\t7\t10\t1\t1\t1";  // no line feed
    const WeatherFeed feed = ParseWeatherFeed(body);
    ASSERT_TRUE(feed.accepted);
    ASSERT_EQ(feed.rows.size(), 3u);
    // The row without a line feed is not counted as skipped either; it leaves no trace in the
    // result.
    EXPECT_EQ(feed.skippedCount, 0);

    EXPECT_EQ(feed.rows[0].first, 2643743);
    EXPECT_FLOAT_EQ(feed.rows[0].second.temperature, 12.5f);
    EXPECT_FLOAT_EQ(feed.rows[0].second.cloudiness, 40.0f);
    EXPECT_FALSE(feed.rows[0].second.flag3);
    EXPECT_TRUE(feed.rows[0].second.flag4);
    EXPECT_FALSE(feed.rows[0].second.flag5);

    EXPECT_EQ(feed.rows[1].first, 5128581);
    EXPECT_FLOAT_EQ(feed.rows[1].second.temperature, -3.25f);
    EXPECT_TRUE(feed.rows[1].second.flag3);
    EXPECT_TRUE(feed.rows[1].second.flag5);

    // Unreadable numbers read as 0; a flag is set by exactly "1".
    EXPECT_EQ(feed.rows[2].first, 0);
    EXPECT_FLOAT_EQ(feed.rows[2].second.temperature, 0.0f);
    EXPECT_FLOAT_EQ(feed.rows[2].second.cloudiness, 0.0f);
    EXPECT_FALSE(feed.rows[2].second.flag3);
    EXPECT_FALSE(feed.rows[2].second.flag4);
    EXPECT_TRUE(feed.rows[2].second.flag5);
}

TEST(WeatherFeed, NumbersAreReadLikeTheCLibraryInAnyLocale) {
    const struct {
        const char* cell;
        float value;
    } cases[] = {{"21.5", 21.5f}, {" +4", 4.0f}, {"-0.7", -0.7f}, {"12,5", 12.0f}, {"3abc", 3.0f}, {"1e1", 10.0f}};
    // A cell is read up to the first character that cannot continue the number, so "12,5" gives 12
    // and "3abc" gives 3. A leading blank or plus sign is accepted.
    for (const auto& c : cases) {
        const WeatherFeed feed = ParseWeatherFeed(std::string(kStamp) + "1\t" + c.cell + "\t0\t0\t0\t0\n");
        ASSERT_EQ(feed.rows.size(), 1u) << c.cell;
        EXPECT_FLOAT_EQ(feed.rows[0].second.temperature, c.value) << c.cell;
    }
}

TEST(WeatherFeed, RowsWithTooFewCellsOrNumbersOutOfRangeAreSkipped) {
    const char* rows[] = {
        "",                                      // an empty line
        "1\t2\t3\t4\t5",                          // five cells
        "2147483648\t10\t0\t0\t0\t0",            // an id past the integer range
        "99999999999999999999\t10\t0\t0\t0\t0",
        "1\tnan\t0\t0\t0\t0",
        "1\tinf\t0\t0\t0\t0",
        "1\t1e999\t0\t0\t0\t0",
        "1\t150.5\t0\t0\t0\t0",
        "1\t-151\t0\t0\t0\t0",
        "1\t10\tnan\t0\t0\t0",
    };
    std::string body = kStamp;
    for (const char* row : rows) body += std::string(row) + "\n";
    body += "2147483647\t-150\t0\t0\t0\t0\n";  // the last id and the coldest temperature taken
    const WeatherFeed feed = ParseWeatherFeed(body);
    // Ten bad rows do not refuse the feed: acceptance hangs on the stamp line alone.
    ASSERT_TRUE(feed.accepted);
    ASSERT_EQ(feed.rows.size(), 1u);
    EXPECT_EQ(feed.rows[0].first, 2147483647);
    // The empty line counts as a skipped row like the others.
    EXPECT_EQ(feed.skippedCount, static_cast<int>(std::size(rows)));
    ASSERT_EQ(feed.skippedRows.size(), std::size(rows));
    EXPECT_EQ(feed.skippedRows[0], "");
    // Tabs are written as \x09, so the cell borders stay visible in the kept text.
    EXPECT_EQ(feed.skippedRows[1], "1\\x092\\x093\\x094\\x095");
}

TEST(WeatherFeed, WhatOfASkippedRowMayBeLoggedIsBounded) {
    std::string body = kStamp;
    // Neither this row nor those below hold a tab, so each has a single cell and is skipped.
    body += std::string(300, 'x') + "\n";
    body += "\x1b[31mred\\\xff\n";
    for (int i = 0; i < 30; ++i) body += "bad row " + std::to_string(i) + "\n";
    const WeatherFeed feed = ParseWeatherFeed(body);
    // The count covers all 2 + 30 bad rows, although only some of their texts are kept.
    EXPECT_EQ(feed.skippedCount, 32);
    ASSERT_EQ(feed.skippedRows.size(), static_cast<std::size_t>(WeatherFeed::kMaxReportedRows));
    EXPECT_EQ(feed.skippedRows[0], std::string(200, 'x') + "...");
    // The backslash is escaped as well, as \x5c, so a backslash in the kept text always begins an
    // escape.
    EXPECT_EQ(feed.skippedRows[1], "\\x1b[31mred\\x5c\\xff");
    // The first rows are kept, not the last: the two special ones and "bad row 0" to "bad row 17"
    // make 20, and the remaining 12 are only counted.
    EXPECT_EQ(feed.skippedRows.back(), "bad row 17");
}

}  // namespace
