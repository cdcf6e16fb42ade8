// The atlas of the particle clouds: 3 x 3 cells, each a different soft puff
// of cloud, white with its cover in alpha, clear at the cell's edges.
#pragma once

#include "content/tools/ContentImage.h"

namespace content {

// "CloudPuffs.png"; size is the atlas's width and height in pixels (a
// multiple of 3 keeps the cells on whole pixels).
Image CloudPuffsImage(int size = 384);

}  // namespace content
