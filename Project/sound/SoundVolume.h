// Volumes of the sound subsystem are percentages 0 to 100; the outputs take an
// attenuation in hundredths of a decibel, -10000 being silence.
#pragma once

#include <cstdint>

// 0 (or less) gives -10000; otherwise floor(5000 * log10(p / 100) + 0.5), so
// 100 gives 0, 50 gives -1505 and 1 gives -10000.
std::int32_t VolumeToAttenuation(int percent);
// -10000 (or less) gives 0; otherwise floor(100 * 10^(a / 5000) + 0.5).
int AttenuationToVolume(std::int32_t attenuation);
