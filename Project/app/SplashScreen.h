// The start-up splash: while the engine loads its scene, every application
// window shows the logo on black, an optional help picture below it, and five
// dots running round a circle. A task on a thread of its own draws it straight
// into the windows, so it keeps moving while the main thread is busy.
#pragma once

#include <OgrePrerequisites.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

// An image in memory: rows top first, pixels 0xAARRGGBB.
struct SplashImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    SplashImage() = default;
    SplashImage(int w, int h, std::uint32_t fill)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Where the splash puts things in a window of a given size.
struct SplashLayout {
    double scale = 1.0;  // min(height / 1200, 1)
    int logoX = 0, logoY = 0, logoWidth = 0, logoHeight = 0;
    int helpY = 0, helpHeight = 0;              // the help picture: at logoX, logoWidth wide
    int dotsCentreX = 0, dotsCentreY = 0;
    int dotsSize = 0;                           // the dots drawn n × n
};
SplashLayout ComputeSplashLayout(int windowWidth, int windowHeight, int logoWidth, int logoHeight, int helpHeight);

// The centre of a dot of that phase in a size × size square: it starts at the
// top, runs clockwise round the circle over the first 1.0 of each 1.5 of phase
// and rests at the top for the rest.
void SplashDotCentre(double phase, double size, double radius, double* x, double* y);

class SplashScreen {
public:
    static constexpr int kReferenceHeight = 1200;
    static constexpr int kDotsSize = 60;
    static constexpr double kDotRadius = 3.7;
    static constexpr std::uint32_t kClearColour = 0xFE000000;
    static constexpr double kPhaseSpeed = 0.0007;  // per millisecond
    static constexpr int kFramePauseMs = 20;

    // dotColour: 0xAARRGGBB. helpName empty: no help picture. archive (may be
    // null) holds the images, read under mutex (may be null); without an
    // archive the names are files.
    SplashScreen(std::uint32_t dotColour, std::string logoName, std::string helpName, std::vector<platform::HWND> windows,
                 Ogre::Archive* archive = nullptr, std::mutex* mutex = nullptr);
    // Waits for the drawing task (clear m_bRunning first).
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // Loads the images and starts the drawing task.
    void Start();
    // Ends the task after its current pass and waits for it.
    void Stop();

    // The image of that name, decoded; none when the name is empty or the
    // image cannot be read.
    std::optional<SplashImage> LoadImage(const std::string& name);
    // Draws one filled, anti-aliased dot of that phase into target (size × size).
    static void DrawDot(SplashImage& target, std::uint32_t colour, double phase, double size, double radius);

    std::uint32_t m_DotColour;
    std::string m_strLogoName;
    std::string m_strHelpName;
    std::atomic<bool> m_bRunning{false};
    std::vector<platform::HWND> m_Windows;
    std::future<void> m_Task;
    Ogre::Archive* m_pArchive = nullptr;
    std::mutex* m_pMutex = nullptr;

private:
    void Draw(std::optional<SplashImage> logo, std::optional<SplashImage> help);
};
