// The reference screen size that screen-space geometry is laid out in: texts,
// lens flares and the weather overlay keep their pixels in this size and their
// shaders map it onto the real viewport. The application writes the records
// once at start-up from the current monitor's size.
#pragma once

struct OriginalViewportSize {
    float width = 1024.0f;
    float height = 768.0f;
    float invWidth = 1.0f / 1024.0f;
    float invHeight = 1.0f / 768.0f;

    // Sizes of 0 or below keep the record as it was.
    void Set(float newWidth, float newHeight);
};

// The four records: screen texts (TextureText), the globe's caption batcher,
// the lens flares and the weather image overlay.
OriginalViewportSize& TextureTextViewportSize();
OriginalViewportSize& EarthTextViewportSize();
OriginalViewportSize& LensFlareViewportSize();
OriginalViewportSize& WeatherOverlayViewportSize();

// Writes all four.
void SetOriginalViewportSizes(float width, float height);
