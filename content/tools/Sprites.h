// The sprites of the sample content that the engine draws on camera-facing
// quads: the flight marker, the places' points and the weather icons.
#pragma once

#include "Project/atmosphere/WeatherIcons.h"
#include "content/tools/ContentImage.h"

#include <functional>
#include <string>
#include <vector>

namespace content {

// "mark.png": a ring with a soft glow and a bright centre dot, white on
// transparent (the marker's material tints and fades it).
Image MarkImage();

// "Points01.tga", "Points02.tga": 256-pixel atlases of round place marks, one
// in each rectangle an object group takes its points from; the rest is clear.
Image PointsImage(int number);

// "Weather256.png": the weather icons' atlas, 256 pixels square; the top half
// holds the night cells, the bottom half the day cells of the icons (sun or
// moon, clouds, rain, snow, storm), each in its 64-pixel-high cell.
Image WeatherIconsImage();

// One line of the table that names the pictures of the weather icons:
// "icon|day picture|night picture"; "#" starts a comment line.
struct WeatherIconPictures {
    int icon = 0;
    std::string day, night;
};
// Throws std::runtime_error naming a line that is not of that form.
std::vector<WeatherIconPictures> ReadWeatherIconTable(const std::string& text);
// "Weather256.png" from pictures: each scaled into its icon's day or night
// cell, its shape kept, centred; the rest of the atlas stays clear.
Image WeatherAtlas(const std::vector<WeatherIconPictures>& table,
                   const std::function<Image(const std::string&)>& load);
// "Dash.png": the grid's dashes, one dash and one gap across 16 x 4 pixels,
// white, the dash opaque and the gap clear.
Image DashImage();

// "Sea_bump01.dds" … "Sea_bump03.dds": square normal maps of rippled water
// that repeat seamlessly across their edges (waves of whole periods per tile
// with random phases, a different set for each number); x and y of the
// normal in red and green, 0.5 for flat, z in blue.
Image SeaBumpImage(int number, int size);

}  // namespace content
