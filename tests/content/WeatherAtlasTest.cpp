// The weather icons' atlas from pictures: the icon table, where each picture
// lands, and the table the sample content ships.
#include "content/tools/Sprites.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

content::Image Solid(int width, int height, std::uint8_t red, std::uint8_t blue) {
    content::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = red;
            p[2] = blue;
            p[3] = 255;
        }
    return image;
}

TEST(WeatherAtlas, EachPictureFillsItsIconsCellWithItsShapeKept) {
    const auto table = content::ReadWeatherIconTable("# comment\n1|sun.png|moon.png\n7|few.png|few-night.png\n");
    ASSERT_EQ(table.size(), 2u);
    std::set<std::string> loaded;
    const content::Image atlas = content::WeatherAtlas(table, [&loaded](const std::string& name) {
        loaded.insert(name);
        // Square pictures, and a wide one for the wide day cell of icon 7.
        if (name == "sun.png") return Solid(128, 128, 255, 0);
        if (name == "moon.png") return Solid(128, 128, 0, 255);
        if (name == "few.png") return Solid(158, 128, 200, 200);
        return Solid(128, 128, 100, 100);
    });
    EXPECT_EQ(loaded, (std::set<std::string>{"sun.png", "moon.png", "few.png", "few-night.png"}));
    ASSERT_EQ(atlas.width, 256);
    ASSERT_EQ(atlas.height, 256);
    const auto at = [&atlas](int x, int y) { return atlas.Pixel(x, y); };
    // Icon 1: day (0, 64)-(64, 128), night (0, 0)-(64, 64), both filled whole.
    EXPECT_EQ(at(0, 64)[0], 255);
    EXPECT_EQ(at(63, 127)[0], 255);
    EXPECT_EQ(at(0, 0)[2], 255);
    EXPECT_EQ(at(63, 63)[2], 255);
    // Icon 7 by day: 79 x 64 from (123, 192), the 158 x 128 picture fills it.
    EXPECT_EQ(at(123, 192)[0], 200);
    EXPECT_EQ(at(201, 255)[0], 200);
    // By night: 70 wide, the square picture 64 x 64 centred, 3 clear columns each side.
    EXPECT_EQ(at(125, 130)[3], 0);
    EXPECT_EQ(at(126, 130)[0], 100);
    EXPECT_EQ(at(189, 130)[0], 100);
    EXPECT_EQ(at(190, 130)[3], 0);
    // Cells of icons the table does not name stay clear.
    EXPECT_EQ(at(100, 100)[3], 0);
}

TEST(WeatherAtlas, TheTableRefusesLinesOfAnotherForm) {
    for (const char* bad : {"1|a.png\n", "8|a.png|b.png\n", "x|a.png|b.png\n", "1|a.png|b.png|c.png\n", "1||b.png\n",
                            "12|a.png|b.png\n"})
        EXPECT_THROW(content::ReadWeatherIconTable(bad), std::runtime_error) << bad;
}

TEST(WeatherAtlas, TheShippedTableNamesEveryIconDayAndNight) {
    std::ifstream in(CONTENT_DIR "/weather_icons.txt");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const auto table = content::ReadWeatherIconTable(text.str());
    std::set<int> icons;
    for (const auto& row : table) {
        icons.insert(row.icon);
        EXPECT_EQ(row.day.rfind("weather-", 0), 0u) << row.day;
        EXPECT_EQ(row.night.rfind("weather-", 0), 0u) << row.night;
    }
    EXPECT_EQ(icons.size(), static_cast<std::size_t>(kWeatherIconCount));
    EXPECT_EQ(table.size(), icons.size()) << "one line an icon";
}

}  // namespace
