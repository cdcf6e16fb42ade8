// The weather icons' atlas "Weather256.png": for each of the eight pictures a
// day and a night cell, in 256ths of the atlas (left, top, right, bottom),
// and the width of the icon's quad relative to a square one (cell width / 64).
// Shared by the icon batches and the content builder that lays out the atlas.
#pragma once

struct WeatherIconCell {
    int left, top, right, bottom;
    int width;  // of the quad, in 64ths of a square icon
    constexpr float WidthFactor() const { return static_cast<float>(width) / 64.0f; }
};

struct WeatherIconCells {
    WeatherIconCell day, night;
    constexpr const WeatherIconCell& Of(bool isDay) const { return isDay ? day : night; }
};

inline constexpr int kWeatherIconCount = 8;
inline constexpr int kWeatherAtlasSize = 256;

inline constexpr WeatherIconCells kWeatherIconCells[kWeatherIconCount] = {
    {{193, 128, 256, 192, 64}, {193, 128, 256, 192, 64}},  // 0 no weather known
    {{0, 64, 64, 128, 64}, {0, 0, 64, 64, 64}},            // 1 clear
    {{64, 64, 123, 128, 59}, {64, 0, 123, 64, 59}},        // 2 rain
    {{123, 64, 190, 128, 67}, {123, 0, 190, 64, 67}},      // 3 overcast
    {{190, 64, 256, 128, 66}, {190, 0, 256, 64, 66}},      // 4 showers
    {{0, 192, 64, 256, 64}, {0, 128, 64, 192, 64}},        // 5 snow
    {{64, 192, 123, 256, 59}, {64, 128, 123, 192, 59}},    // 6 storm
    {{123, 192, 202, 256, 79}, {123, 128, 193, 192, 70}},  // 7 partly cloudy
};

// The icon's cells, or those of icon 0 for a number out of range.
inline constexpr const WeatherIconCells& WeatherIcon(int icon) {
    return kWeatherIconCells[icon >= 0 && icon < kWeatherIconCount ? icon : 0];
}
