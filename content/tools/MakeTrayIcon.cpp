// Draws the program's tray icon: a small lit globe on a transparent ground,
// written as PNG.
//
//   make_tray_icon <output.png> <size>
#include "content/tools/ContentImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Coverage of a pixel by the disc, smoothed over one pixel at the rim.
double Coverage(double distance, double radius) { return std::clamp(radius - distance + 0.5, 0.0, 1.0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.png> <size>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 256) {
        std::fprintf(stderr, "%s: size out of range\n", argv[0]);
        return 2;
    }
    content::Image image(size, size);

    const double centre = (size - 1) * 0.5, radius = size * 0.46;
    // Light from the upper left.
    const double lx = -0.5, ly = 0.55, lz = 0.67;
    for (int y = 0; y < size; ++y) {
        // y counts up from the bottom row.
        std::uint8_t* row = image.Pixel(0, size - 1 - y);
        for (int x = 0; x < size; ++x) {
            const double dx = (x - centre) / radius, dy = (y - centre) / radius;
            const double distance = std::hypot(x - centre, y - centre);
            const double alpha = Coverage(distance, radius);
            const double dz = std::sqrt(std::max(0.0, 1.0 - dx * dx - dy * dy));
            const double light = std::clamp(0.25 + 0.85 * (dx * lx + dy * ly + dz * lz), 0.15, 1.0);
            // Ocean, with two bands of land and the grid's meridian and equator.
            double r = 30, g = 90, b = 200;
            const double latitude = std::asin(std::clamp(dy, -1.0, 1.0));
            const double longitude = std::atan2(dx, dz);
            if (std::sin(longitude * 3.0 + latitude * 2.0) > 0.55 && std::abs(latitude) < 1.1) {
                r = 70;
                g = 160;
                b = 80;
            }
            if (std::abs(dy) < 0.03 || std::abs(dx) < 0.03) {
                r = 220;
                g = 230;
                b = 255;
            }
            std::uint8_t* rgba = row + x * 4;
            rgba[0] = static_cast<std::uint8_t>(std::min(255.0, r * light));
            rgba[1] = static_cast<std::uint8_t>(std::min(255.0, g * light));
            rgba[2] = static_cast<std::uint8_t>(std::min(255.0, b * light));
            rgba[3] = static_cast<std::uint8_t>(alpha * 255.0);
        }
    }
    try {
        content::SavePng(image, argv[1], true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
