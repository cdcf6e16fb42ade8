// Lays weather pictures out into the weather icons' atlas:
//   make_weather_icons <picture dir> <icon table> <out Weather256.png>
// The table names each icon's day and night picture (content/weather_icons.txt).
#include "content/tools/ContentFiles.h"
#include "content/tools/Sprites.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_weather_icons <picture dir> <icon table> <out png>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        const std::string folder = argv[1];
        const content::Image atlas = content::WeatherAtlas(
            content::ReadWeatherIconTable(text.str()),
            [&folder](const std::string& name) { return content::LoadImage(folder + "/" + name); });
        content::SavePng(atlas, argv[3], true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_weather_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
