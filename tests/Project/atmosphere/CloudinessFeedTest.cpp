// The generated clouds' pure parts: the cloudiness feed and its grid, the
// sampling between the grid points, the normal draws and the mesh layout.
#include "Project/atmosphere/CloudinessGrid.h"
#include "Project/atmosphere/GeneratedClouds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr const char* kStamp = "2019-07-01 12.00.00\n";

// A feed line: latitude, longitude, an unread field, cloudiness in percent
// and two more.
std::string Line(const std::string& latitude, const std::string& longitude, const std::string& percent) {
    return latitude + "\t" + longitude + "\t7\t" + percent + "\t0\t0\n";
}

TEST(CloudinessFeed, TheFirstLineMustBeATimeStamp) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {std::string(kStamp) + Line("45", "90", "50"), true},
        {"2019-07-01 12.00.00", true},  // the first line needs no line feed
        {"2019-07-01 12.00.00\r\n" + Line("45", "90", "50"), false},
        {"2019-07-01 12:00:00\n" + Line("45", "90", "50"), false},
        {"19-07-01 12.00.00\n", false},
        {" 2019-07-01 12.00.00\n", false},
        {"", false},
        {std::string("2019-07-01\0 12.00.00\n", 21), false},  // the text ends at its NUL
    };
    for (const auto& c : cases) {
        CloudinessGrid grid;
        grid.values[9][17] = 0.25f;
        const CloudinessFeedResult result = ReadCloudinessFeed(c.text, grid);
        EXPECT_EQ(result.accepted, c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(grid.values[9][17], 0.25f) << "a refused feed leaves the grid alone";
        }
    }
}

TEST(CloudinessFeed, LinesSetTheirGridPointsAndBadLinesAreSkippedAndReported) {
    CloudinessGrid grid;
    const std::string text = std::string(kStamp) +
                             Line("45", "90", "50") +            // row 9, column 17
                             Line("-90", "15", "-20") +          // row 0: clamped to 0
                             Line("30", "-165", "180") +         // row 8, column 0: clamped to 1
                             Line("0", "180", "12.5") +          // row 6, column 23
                             Line("-15", "0", "75") +            // row 5, column 11
                             Line("0", "-180", "40") +           // column -1: skipped
                             Line("105", "0", "40") +            // row 13: skipped
                             Line("-100", "0", "40") +           // off the globe: skipped
                             "\n" +                              // no fields
                             "15\t30\t\t\t40\t0\t1\n" +          // empty fields do not count: five
                             "15\t\t30\t7\t\t40\t0\t1\n" +       // empty fields do not count: six
                             Line("60", "45", "90").substr(0, 14);  // not ended by a line feed: dropped
    const CloudinessFeedResult result = ReadCloudinessFeed(text, grid);
    ASSERT_TRUE(result.accepted);
    EXPECT_FLOAT_EQ(grid.values[9][17], 0.5f);
    EXPECT_FLOAT_EQ(grid.values[8][0], 1.0f);
    EXPECT_FLOAT_EQ(grid.values[6][23], 0.125f);
    EXPECT_FLOAT_EQ(grid.values[5][11], 0.75f);
    EXPECT_FLOAT_EQ(grid.values[7][13], 0.4f) << "15, 30 with the cloudiness in the fourth field";
    EXPECT_FLOAT_EQ(grid.values[10][14], 0.0f) << "the unended line";
    EXPECT_EQ(result.pointsSet, 6);
    ASSERT_EQ(result.skippedLines.size(), 5u);
    // As they go into the log: tabs written out.
    EXPECT_EQ(result.skippedLines[0], "0\\x09-180\\x097\\x0940\\x090\\x090");
    EXPECT_EQ(result.skippedLines[1], "105\\x090\\x097\\x0940\\x090\\x090");
    EXPECT_EQ(result.skippedLines[3], "");
    EXPECT_EQ(result.skippedLines[4], "15\\x0930\\x09\\x09\\x0940\\x090\\x091");
    // Each pole row takes its column 11.
    for (int column = 0; column < CloudinessGrid::kColumns; ++column) {
        EXPECT_EQ(grid.values[0][column], grid.values[0][11]);
        EXPECT_EQ(grid.values[12][column], grid.values[12][11]);
    }
}

TEST(CloudinessFeed, SkippedLinesAreReportedWithoutControlBytes) {
    CloudinessGrid grid;
    const CloudinessFeedResult result = ReadCloudinessFeed(std::string(kStamp) + "bad\x1b[2Jline\n", grid);
    ASSERT_EQ(result.skippedLines.size(), 1u);
    EXPECT_EQ(result.skippedLines[0], "bad\\x1b[2Jline");
}

TEST(CloudinessSampling, BilinearBetweenPointsWrappingInLongitude) {
    CloudinessGrid grid;
    grid.values[9][17] = 0.5f;   // 45, 75
    grid.values[9][18] = 1.0f;   // 45, 90
    grid.values[10][17] = 0.0f;  // 60, 75
    grid.values[6][23] = 0.8f;   // 0, 165
    grid.values[6][0] = 0.2f;    // 0, -180
    grid.values[12][18] = 0.6f;  // the top row
    grid.values[12][19] = 0.6f;
    grid.values[11][18] = 0.1f;
    const struct {
        float latitude, longitude, expected;
    } cases[] = {
        {45.0f, 75.0f, 0.5f},     // on a point
        {45.0f, 90.0f, 1.0f},
        {45.0f, 82.5f, 0.75f},    // halfway along a row
        {52.5f, 75.0f, 0.25f},    // halfway along a column
        {0.0f, 172.5f, 0.5f},     // column 23 blends with column 0
        {90.0f, 100.0f, 0.6f},    // the top row twice
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SampleCloudiness(grid, c.latitude, c.longitude), c.expected, 1e-5f)
            << c.latitude << ", " << c.longitude;
}

TEST(GaussianRandomTest, FiniteAtTheGeneratorsEnds) {
    for (int first : {0, 1, 16384, 32766, 32767})
        for (int second : {0, 8192, 32767}) {
            const float value = GaussianRandom(first, second);
            EXPECT_TRUE(std::isfinite(value)) << first << " " << second;
            EXPECT_LT(std::fabs(value), 4.5f);
        }
    // A thousand draws centre on 0 with a spread of about 1.
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const float value = GaussianRandom();
        sum += value;
        squares += value * value;
    }
    EXPECT_NEAR(sum / 1000.0, 0.0, 0.15);
    EXPECT_NEAR(std::sqrt(squares / 1000.0), 1.0, 0.15);
}

TEST(CloudMesh, FourVerticesAndTwoTrianglesAParticleInFieldOrder) {
    std::vector<CloudSite> sites(2);
    CloudParticle p;
    p.x = 1.0f;
    p.y = 2.0f;
    p.z = 3.0f;
    p.alpha = 0.5f;
    p.spin = -0.25f;
    p.width = 0.8f;
    p.height = 1.2f;
    p.u = 1.0f / 3.0f;
    p.v = 2.0f / 3.0f;
    sites[0].clouds.push_back({{p, p}, 0});
    CloudParticle q = p;
    q.x = -5.0f;
    sites[1].clouds.push_back({{q}, 1});
    const float t = 1.0f / 3.0f;
    const CloudMeshData data = BuildCloudMeshData(sites, t);
    ASSERT_EQ(data.vertices.size(), 3u * 4u * CloudMeshData::kFloatsPerVertex);
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    EXPECT_EQ(data.indices, indices);
    // The first particle's four corners.
    const float expected[4][12] = {
        {1, 2, 3, 0.5f, p.u, p.v, -0.4f, -0.6f, -0.25f, 0.8f, 1.2f, 0},
        {1, 2, 3, 0.5f, p.u + t, p.v, 0.4f, -0.6f, -0.25f, 0.8f, 1.2f, 0},
        {1, 2, 3, 0.5f, p.u + t, p.v + t, 0.4f, 0.6f, -0.25f, 0.8f, 1.2f, 0},
        {1, 2, 3, 0.5f, p.u, p.v + t, -0.4f, 0.6f, -0.25f, 0.8f, 1.2f, 0},
    };
    for (int vertex = 0; vertex < 4; ++vertex)
        for (int k = 0; k < 12; ++k)
            EXPECT_FLOAT_EQ(data.vertices[vertex * 12 + k], expected[vertex][k]) << vertex << " " << k;
    EXPECT_FLOAT_EQ(data.vertices[8 * 12], -5.0f) << "the last site's particle comes last";
    EXPECT_EQ(data.bounds.getMinimum(), Ogre::Vector3(-5, 2, 3));
    EXPECT_EQ(data.bounds.getMaximum(), Ogre::Vector3(1, 2, 3));
}

}  // namespace
