// Draws the start-up splash picture of the sample content: a night-blue
// gradient with a lit limb of the globe, written as PNG.
//
//   make_splash <output.png> <width> <height>
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output.png> <width> <height>\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    if (width < 16 || height < 16 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "%s: size out of range\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise();
    FIBITMAP* image = FreeImage_Allocate(width, height, 24);
    if (!image) return 1;

    // A globe whose centre lies below the picture; its upper limb glows.
    const double cx = width * 0.5, cy = -height * 1.6, radius = height * 2.2;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(image, y);  // row 0 is the bottom
        for (int x = 0; x < width; ++x) {
            const double sky = static_cast<double>(y) / height;
            double r = 4 + 10 * (1 - sky), g = 8 + 18 * (1 - sky), b = 24 + 40 * (1 - sky);
            const double d = std::hypot(x - cx, y - cy) - radius;
            if (d < 0) {  // the globe: dark ocean
                r = 6;
                g = 22;
                b = 48;
            }
            const double glow = std::exp(-std::abs(d) / (height * 0.04));
            r += 60 * glow;
            g += 140 * glow;
            b += 230 * glow;
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(std::min(255.0, r));
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(std::min(255.0, g));
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(std::min(255.0, b));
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
