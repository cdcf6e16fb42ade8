// Draws the screen saver's preview picture: the globe rising under a dark sky
// with the Sun high on the left, written as JPEG.
//
//   make_preview <output.jpg> <width> <height>
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Paints a picture pixel by pixel from formulas and saves it as JPEG. PixelAt lays sky, stars, sun
// and globe over one another, later layers covering or tinting earlier ones, and main calls it
// once for each pixel centre. Channels stay doubles on a 0 to 255 scale, so blends keep their
// fractions until main cuts them to bytes.
struct Colour {
    double r, g, b;
};

// The weight is clamped, so 0 or less gives a, and 1 or more gives b.
Colour Mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The picture at (x, y), y = 0 at the top.
Colour PixelAt(double x, double y, double width, double height) {
    const Colour sky = Mix({4, 6, 24}, {14, 26, 70}, y / height);
    Colour colour = sky;
    // A sparse, fixed star field.
    const unsigned hash = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    // The hash depends on the whole pixel coordinates alone, so the same stars appear on every
    // run; its unsigned products wrap harmlessly.
    if (hash % 397 == 0 && y < height * 0.5) colour = {200, 200, 220};

    // At height 1000 the disc has radius 80, and the glow around it starts at weight 0.5 and falls
    // by a factor of e every 50 pixels.
    const double sunX = width * 0.2, sunY = height * 0.2, sunRadius = height * 0.08;
    const double sun = std::hypot(x - sunX, y - sunY);
    if (sun < sunRadius)
        colour = {255, 236, 150};
    else
        colour = Mix(colour, {255, 210, 120}, 0.5 * std::exp(-(sun - sunRadius) / (height * 0.05)));

    // The centre lies below the picture: at height 1000 it is at y = 1050 with radius 600, so only
    // the cap from y = 450 down shows.
    const double globeX = width * 0.5, globeY = height * 1.05, globeRadius = height * 0.6;
    const double d = std::hypot(x - globeX, y - globeY);
    if (d < globeRadius) {
        // Ocean, with two broad continents.
        colour = {24, 80, 190};
        if (std::hypot(x - width * 0.38, y - height * 0.72) < height * 0.12 ||
            std::hypot(x - width * 0.66, y - height * 0.85) < height * 0.14)
            colour = {52, 140, 60};
        colour = Mix(colour, {150, 200, 255}, std::exp(-(globeRadius - d) / (height * 0.03)) * 0.6);
    } else {
        // The weight is 1 at the rim, so the glow hides stars and sky there and thins out upwards.
        colour = Mix(colour, {80, 150, 255}, std::exp(-(d - globeRadius) / (height * 0.04)));
    }
    return colour;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output.jpg> <width> <height>\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    // atoi gives 0 for text that is no number, which the lower bound refuses.
    if (width < 16 || height < 16 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "%s: size out of range\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise();
    FIBITMAP* image = FreeImage_Allocate(width, height, 24);
    if (!image) return 1;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(image, height - 1 - y);  // FreeImage's row 0 is the bottom
        for (int x = 0; x < width; ++x) {
            const Colour c = PixelAt(x + 0.5, y + 0.5, width, height);
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(std::clamp(c.r, 0.0, 255.0));
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(std::clamp(c.g, 0.0, 255.0));
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(std::clamp(c.b, 0.0, 255.0));
        }
    }
    // The result is kept so that the bitmap is released whether or not saving worked.
    const bool saved = FreeImage_Save(FIF_JPEG, image, argv[1], JPEG_QUALITYSUPERB);
    FreeImage_Unload(image);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
