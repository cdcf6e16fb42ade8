#pragma once

// Day pictures of the world for the tests that keep things off the water: two
// pixels a degree, the deep blue of the sea where the test's rule puts water,
// dull green land elsewhere; IsWaterColour of the content tools reads them.

#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace test_support {

inline content::Image DayPicture(const std::function<bool(double latitude, double longitude)>& water) {
    content::Image day(720, 360);
    for (int y = 0; y < day.height; ++y)
        for (int x = 0; x < day.width; ++x) {
            const double latitude = 90.0 - (y + 0.5) / 2, longitude = -180.0 + (x + 0.5) / 2;
            const bool wet = water(latitude, longitude);
            std::uint8_t* p = day.Pixel(x, y);
            p[0] = wet ? 10 : 90;
            p[1] = wet ? 30 : 110;
            p[2] = wet ? 120 : 50;
            p[3] = 255;
        }
    return day;
}

inline bool IsWaterAt(const content::Image& day, double latitude, double longitude) {
    const int x = static_cast<int>(std::floor((longitude + 180.0) / 360.0 * day.width));
    const int y = static_cast<int>(std::floor((90.0 - latitude) / 180.0 * day.height));
    return content::IsWaterColour(day.Pixel((x % day.width + day.width) % day.width, std::clamp(y, 0, day.height - 1)));
}

}  // namespace test_support
