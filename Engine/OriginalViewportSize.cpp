/*
 * Holds one reference size record for each of four users and lets a start-up call write the same
 * size to all of them. Each accessor hands out its own record by reference, so one user can later
 * change its size without touching the others.
 */
#include "Engine/OriginalViewportSize.h"

#include <initializer_list>

void OriginalViewportSize::Set(float newWidth, float newHeight) {
    // Returning before any write keeps the size and its reciprocals in step and avoids a division
    // by zero.
    if (newWidth <= 0.0f || newHeight <= 0.0f) return;
    width = newWidth;
    height = newHeight;
    invWidth = 1.0f / newWidth;
    invHeight = 1.0f / newHeight;
}

OriginalViewportSize& TextureTextViewportSize() {
    // Made on the first call, so code that runs during static initialisation can use it too.
    static OriginalViewportSize record;
    return record;
}

OriginalViewportSize& EarthTextViewportSize() {
    static OriginalViewportSize record;
    return record;
}

OriginalViewportSize& LensFlareViewportSize() {
    static OriginalViewportSize record;
    return record;
}

OriginalViewportSize& WeatherOverlayViewportSize() {
    static OriginalViewportSize record;
    return record;
}

void SetOriginalViewportSizes(float width, float height) {
    for (OriginalViewportSize* record : {&TextureTextViewportSize(), &EarthTextViewportSize(),
                                         &LensFlareViewportSize(), &WeatherOverlayViewportSize()})
        record->Set(width, height);
}
