// Improved 3-D gradient noise (Perlin, 2002), single precision.
#pragma once

// Noise in about -1..1; 0 at every integer lattice point. Fills its
// permutation table on the first call: not for use from two threads at once.
float PerlinNoise(float x, float y, float z);
