/*
 * Paints an atlas of nine cloud puffs in one pass over its cells. For each cell it draws a handful
 * of random lumps, then sums their soft falloffs at every pixel, fades the sum towards the cell's
 * edges and stores it as alpha over a nearly white colour. One generator serves all cells in turn,
 * so an added or dropped draw changes every puff after it.
 */
#include "content/tools/CloudPuffs.h"

#include "content/tools/Dice.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace content {

namespace {

struct Blob {
    float x, y, radius, weight;
};

}  // namespace

Image CloudPuffsImage(int size) {
    constexpr int kCells = 3;
    Image image(size, size);
    // Integer division: 384 gives cells of 128 pixels, while 385 also gives 128 and leaves the
    // last column and row unpainted.
    const int cell = size / kCells;
    Dice dice(0x5C10D5u);
    for (int row = 0; row < kCells; ++row)
        for (int column = 0; column < kCells; ++column) {
            // A puff: a few round lumps about the centre, larger in the middle.
            std::vector<Blob> blobs;
            const int lumps = 5 + static_cast<int>(dice.Next() * 4.0f);
            for (int i = 0; i < lumps; ++i) {
                const float angle = dice.Between(0.0f, 6.2831853f);
                const float distance = i == 0 ? 0.0f : dice.Between(0.08f, 0.22f);
                // The first lump sits exactly at the centre, as its distance is 0, and has full
                // weight. The factor 0.8 makes the spread flatter than wide. Braces evaluate their
                // items from left to right, which keeps the order of the draws fixed.
                blobs.push_back({0.5f + distance * std::cos(angle), 0.5f + distance * std::sin(angle) * 0.8f,
                                 i == 0 ? dice.Between(0.2f, 0.26f) : dice.Between(0.1f, 0.18f),
                                 i == 0 ? 1.0f : dice.Between(0.6f, 1.0f)});
            }
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) {
                    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(cell);
                    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(cell);
                    float cover = 0.0f;
                    for (const Blob& b : blobs) {
                        const float d2 = ((u - b.x) * (u - b.x) + (v - b.y) * (v - b.y)) / (b.radius * b.radius);
                        // At one radius from its centre a lump still gives exp(-1.5), about 0.22
                        // of its weight.
                        cover += b.weight * std::exp(-d2 * 1.5f);
                    }
                    // Clear toward the cell's edges whatever the lumps do.
                    const float edge = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
                    // The fade spans the outer 12% of the cell: at 0.06 from an edge half the
                    // cover is left.
                    cover *= std::clamp(edge / 0.12f, 0.0f, 1.0f);
                    cover = std::clamp(cover, 0.0f, 1.0f);
                    // Slightly grey in the thick middle, as lit clouds are.
                    const float shade = 1.0f - 0.12f * cover;
                    std::uint8_t* pixel = image.Pixel(column * cell + x, row * cell + y);
                    pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(std::lround(255.0f * shade));
                    pixel[3] = static_cast<std::uint8_t>(std::lround(255.0f * cover));
                }
        }
    return image;
}

}  // namespace content
