#include "Project/sound/SoundVolume.h"

#include <cmath>

// Both conversions run in single precision, as the outputs have always used them.
std::int32_t VolumeToAttenuation(int percent) {
    // A negative percentage has no logarithm: it is as silent as 0.
    if (percent <= 0) return -10000;
    return static_cast<std::int32_t>(std::floor(5000.0f * std::log10(static_cast<float>(percent) / 100.0f) + 0.5f));
}

int AttenuationToVolume(std::int32_t attenuation) {
    if (attenuation <= -10000) return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(attenuation) / 5000.0f) + 0.5f));
}
