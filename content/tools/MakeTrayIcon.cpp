// Draws the program's tray icon: a small lit globe on a transparent ground,
// written as PNG.
//
//   make_tray_icon <output.png> <size>
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    FreeImage_Initialise();
    FIBITMAP* image = FreeImage_Allocate(size, size, 32);
    if (!image) return 1;

    const double centre = (size - 1) * 0.5, radius = size * 0.46;
    // Light from the upper left.
    const double lx = -0.5, ly = 0.55, lz = 0.67;
    for (int y = 0; y < size; ++y) {
        BYTE* row = FreeImage_GetScanLine(image, y);  // row 0 is the bottom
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
            row[x * 4 + FI_RGBA_RED] = static_cast<BYTE>(std::min(255.0, r * light));
            row[x * 4 + FI_RGBA_GREEN] = static_cast<BYTE>(std::min(255.0, g * light));
            row[x * 4 + FI_RGBA_BLUE] = static_cast<BYTE>(std::min(255.0, b * light));
            row[x * 4 + FI_RGBA_ALPHA] = static_cast<BYTE>(alpha * 255.0);
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, image, argv[1], PNG_DEFAULT);
    FreeImage_Unload(image);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
