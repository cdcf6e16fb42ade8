/*
 * Draws the flare pictures from formulas, with no image files read. FlareImage looks up a design
 * by index, maps each pixel to a square centred on the shape, asks Intensity for the light there,
 * and scales the design's colour by it. The same index gives the same picture each time, as no
 * state is kept between calls.
 */
#include "content/tools/Flares.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace content {

namespace {

enum class Shape { Glow, Disc, Ring, Hexagon, Dot };

struct FlareDesign {
    Shape shape;
    float r, g, b;  // colour, 0 … 1
    float strength;
};

// Along the line from the Sun through the screen centre: the glow at the
// Sun, then alternating shapes in warm and cool tints.
const FlareDesign kDesigns[kFlareCount] = {
    {Shape::Glow, 1.0f, 0.9f, 0.7f, 0.8f},     {Shape::Dot, 1.0f, 0.8f, 0.5f, 0.6f},
    {Shape::Hexagon, 0.5f, 0.8f, 1.0f, 0.35f}, {Shape::Disc, 0.6f, 1.0f, 0.6f, 0.3f},
    {Shape::Ring, 1.0f, 0.7f, 0.4f, 0.4f},     {Shape::Hexagon, 0.8f, 0.6f, 1.0f, 0.3f},
    {Shape::Dot, 0.6f, 0.9f, 1.0f, 0.5f},      {Shape::Disc, 1.0f, 0.6f, 0.5f, 0.25f},
    {Shape::Hexagon, 0.6f, 1.0f, 0.8f, 0.3f},  {Shape::Ring, 0.5f, 0.7f, 1.0f, 0.4f},
    {Shape::Disc, 1.0f, 0.9f, 0.5f, 0.3f},     {Shape::Hexagon, 1.0f, 0.6f, 0.8f, 0.3f},
    {Shape::Dot, 0.8f, 1.0f, 0.6f, 0.5f},      {Shape::Ring, 1.0f, 0.8f, 0.6f, 0.35f},
    {Shape::Disc, 0.5f, 0.6f, 1.0f, 0.3f},     {Shape::Hexagon, 0.9f, 0.9f, 0.6f, 0.25f},
    {Shape::Ring, 0.7f, 0.6f, 1.0f, 0.45f},
};

// Also works with edge0 above edge1, which turns the rise into a fall: with edges 0.8 and 0.7, x =
// 0.75 gives 0.5 and x = 0.7 gives 1. The edges must differ, or it divides by zero.
float SmoothStep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The shape's light at a point of the square (-1 … 1 both ways).
float Intensity(Shape shape, float x, float y) {
    // Reaches about 1.41 in the corners, beyond the square's edge at 1.
    const float r = std::sqrt(x * x + y * y);
    switch (shape) {
        // Clamped first, because a negative base with the power 2.5 would give NaN in the corners.
        case Shape::Glow: return std::pow(std::clamp(1.0f - r, 0.0f, 1.0f), 2.5f);
        // The second factor makes the disc brighter towards its rim: 0.6 at the centre, 0.88 at r
        // = 0.7, where the fade begins.
        case Shape::Disc: return SmoothStep(0.8f, 0.7f, r) * (0.6f + 0.4f * r);
        case Shape::Ring: return std::exp(-std::pow((r - 0.72f) / 0.07f, 2.0f));
        case Shape::Hexagon: {
            // The largest distance along the normals of the hexagon's sides, folded into one
            // quadrant by the absolute values. Lines of equal h are hexagons with flat tops and
            // bottoms.
            const float h = std::max(std::fabs(y), std::fabs(x) * 0.8660254f + std::fabs(y) * 0.5f);
            return SmoothStep(0.75f, 0.68f, h) * (0.55f + 0.45f * h);
        }
        case Shape::Dot: return std::exp(-std::pow(r / 0.25f, 2.0f));
    }
    return 0.0f;
}

}  // namespace

Image FlareImage(int index) {
    if (index < 0 || index >= kFlareCount) throw std::runtime_error("no such flare");
    const FlareDesign& design = kDesigns[index];
    Image image(kFlareSize, kFlareSize);
    for (int y = 0; y < kFlareSize; ++y)
        for (int x = 0; x < kFlareSize; ++x) {
            // Samples at pixel centres, so the picture is symmetric: x = 0 gives about -0.992 and
            // x = 127 about 0.992.
            const float fx = (x + 0.5f) / kFlareSize * 2.0f - 1.0f;
            const float fy = (y + 0.5f) / kFlareSize * 2.0f - 1.0f;
            // Soft: seventeen of them add up where they overlap.
            const float light = std::clamp(Intensity(design.shape, fx, fy) * design.strength * 0.6f, 0.0f, 1.0f);
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(std::lround(255.0f * design.r * light));
            p[1] = static_cast<std::uint8_t>(std::lround(255.0f * design.g * light));
            p[2] = static_cast<std::uint8_t>(std::lround(255.0f * design.b * light));
            p[3] = 255;
        }
    return image;
}

}  // namespace content
