// The pictures of the Sun's lens flares: "Flare00.jpg" … "Flare16.jpg", light
// shapes (glows, discs, rings, hexagons, dots) in soft colours on black, which
// the flares add to the screen.
#pragma once

#include "content/tools/ContentImage.h"

namespace content {

inline constexpr int kFlareCount = 17;
inline constexpr int kFlareSize = 128;

// Flare number index (0 … 16); flare 0, at the Sun itself, is a wide glow.
Image FlareImage(int index);

}  // namespace content
