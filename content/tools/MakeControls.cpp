// Draws the pictures of the on-screen controls of the interactive mode: white
// symbols on a round dark button, the compass needle, the close cross and the
// information balloon with its tail, written as PNG with alpha. The materials
// of content/overlays tint them for their states.
//
//   make_controls <output folder>
#include "content/tools/ContentImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace {

constexpr int kSize = 64;
constexpr double kPi = 3.14159265358979323846;

// Coverage of a pixel by a shape given by its signed distance (negative
// inside), smoothed over one pixel at the edge.
double Cover(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double Segment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

double Box(double px, double py, double cx, double cy, double hw, double hh) {
    const double qx = std::fabs(px - cx) - hw, qy = std::fabs(py - cy) - hh;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

// Writes a picture whose pixels come from a function of the pixel centre in
// picture coordinates (y down): grey level and alpha, each 0..1.
bool Draw(const std::string& path, int width, int height,
          const std::function<void(double, double, double&, double&)>& pixel) {
    content::Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double grey = 1.0, alpha = 0.0;
            pixel(x + 0.5, y + 0.5, grey, alpha);
            const auto level = static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 1.0) * 255.0));
            std::uint8_t* rgba = image.Pixel(x, y);
            rgba[0] = rgba[1] = rgba[2] = level;
            rgba[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
        }
    }
    try {
        content::SavePng(image, path, true);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_controls: %s\n", error.what());
        return false;
    }
}

// A round dark button with a white symbol (the symbol's signed distance).
bool Button(const std::string& path, const std::function<double(double, double)>& symbol) {
    const double c = kSize / 2.0;
    return Draw(path, kSize, kSize, [&](double x, double y, double& grey, double& alpha) {
        const double disc = Cover(std::hypot(x - c, y - c) - (c - 2.0));
        const double ring = Cover(std::fabs(std::hypot(x - c, y - c) - (c - 3.0)) - 1.2);
        const double mark = Cover(symbol(x, y)) * disc;
        grey = std::max({0.12, ring * 0.9, mark});
        alpha = std::max(disc * 0.7, std::max(ring, mark));
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = true;

    // Map: a folded map of three panels.
    ok &= Button(folder + "ControlMap.png", [](double x, double y) {
        const double outline = std::fabs(Box(x, y, 32, 32, 15, 11)) - 1.5;
        const double folds = std::min(Segment(x, y, 22, 21, 22, 43), Segment(x, y, 42, 21, 42, 43)) - 1.5;
        return std::min(outline, folds);
    });
    // Grid: meridians and parallels of a globe.
    ok &= Button(folder + "ControlGrid.png", [](double x, double y) {
        const double r = std::hypot(x - 32, y - 32);
        const double rim = std::fabs(r - 16) - 1.5;
        const double equator = std::max(std::fabs(y - 32) - 1.2, r - 16);
        const double meridian = std::fabs(std::hypot((x - 32) * 2.2, y - 32) - 16) - 1.8;
        return std::min({rim, equator, meridian});
    });
    // Compass: the rose's ring with the four marks; the needle is its own picture.
    ok &= Button(folder + "ControlCompass.png", [](double x, double y) {
        const double r = std::hypot(x - 32, y - 32);
        double marks = 1e9;
        for (int i = 0; i < 4; ++i) {
            const double a = i * kPi / 2;
            marks = std::min(marks, Segment(x, y, 32 + 18 * std::cos(a), 32 + 18 * std::sin(a), 32 + 24 * std::cos(a),
                                            32 + 24 * std::sin(a)) -
                                        1.5);
        }
        return std::min(std::fabs(r - 21) - 1.0, marks);
    });
    // The needle: red towards the top (north), white towards the bottom.
    ok &= Draw(folder + "ControlArrow.png", kSize, kSize, [](double x, double y, double& grey, double& alpha) {
        const double half = 5.0 * (1.0 - std::fabs(y - 32) / 18.0);
        const double inside = std::fabs(x - 32) - half;
        const double d = std::max(inside, std::fabs(y - 32) - 18);
        alpha = Cover(d);
        grey = y < 32 ? 0.55 : 1.0;
    });
    // Lock: a padlock.
    ok &= Button(folder + "ControlLock.png", [](double x, double y) {
        const double body = Box(x, y, 32, 37, 10, 8);
        const double shackle = std::max(std::fabs(std::hypot(x - 32, y - 29) - 7) - 1.8, y - 29);
        const double legs = std::min(Box(x, y, 25, 31, 1.8, 2.5), Box(x, y, 39, 31, 1.8, 2.5));
        return std::min({body, shackle, legs});
    });
    // Day and night: a disc, half of it dark.
    ok &= Button(folder + "ControlDayNight.png", [](double x, double y) {
        const double r = std::hypot(x - 32, y - 32);
        const double rim = std::fabs(r - 14) - 1.5;
        const double day = std::max(r - 14, 32 - x);
        return std::min(rim, day);
    });
    // Close: a cross.
    ok &= Button(folder + "ControlClose.png", [](double x, double y) {
        return std::min(Segment(x, y, 22, 22, 42, 42), Segment(x, y, 42, 22, 22, 42)) - 2.5;
    });
    // The balloon: a white rounded body (its colour comes from the object's
    // type) and the tail pointing down to the object at its left corner.
    ok &= Draw(folder + "PopupBody.png", kSize, kSize, [](double x, double y, double& grey, double& alpha) {
        const double d = Box(x, y, 32, 32, 22, 22) - 8;
        alpha = Cover(d) * 0.9;
        grey = 1.0;
    });
    ok &= Draw(folder + "PopupPointer.png", 16, 16, [](double x, double y, double& grey, double& alpha) {
        // From the full top edge to the bottom-left corner.
        alpha = x <= 16.0 - y + 0.5 ? 0.9 : 0.0;
        grey = 1.0;
    });
    return ok ? 0 : 1;
}
