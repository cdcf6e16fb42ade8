/*
 * Start decodes the pictures on the calling thread and moves them into a task, which runs Draw.
 * Draw paints each window's full frame once, then repaints only the small square of the dots until
 * Stop clears m_bRunning. Frames are composed in memory with straight alpha, by DrawScaled and
 * DrawDot through BlendOver, and are flattened over black just before the painter gets them.
 * Picture bytes have their size checked before and after decoding, because the pixel loops rely on
 * it.
 */
#include "Project/app/SplashScreen.h"

#include <FreeImage.h>
#include <OgreArchive.h>
#include <OgreDataStream.h>
#include <OgreException.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "Engine/Log.h"
#include "Engine/PictureCheck.h"
#include "platform/WindowPainter.h"

namespace {

constexpr double kPi = 3.14159;
// The five dots trail each other by a tenth of the phase.
constexpr double kDotPhaseOffsets[] = {0.0, 0.1, 0.2, 0.3, 0.4};
// The turn takes 1.0 of this and the rest at the top 0.5. At kPhaseSpeed, 0.0007 per millisecond,
// a period lasts 1.5 / 0.0007, about 2143 ms.
constexpr double kPhasePeriod = 1.5;

// The shift binds tighter than the mask: Channel(0x11223344, 16) is 0x1122 & 0xFF = 0x22.
std::uint32_t Channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFF; }

// Source over destination, both 0xAARRGGBB with straight alpha; coverage
// scales the source's alpha (0..1).
std::uint32_t BlendOver(std::uint32_t destination, std::uint32_t source, double coverage = 1.0) {
    // Opaque white at coverage 0.5 over opaque black: a = 0.5, da = 1, outA = 1, and each colour
    // is 127.5, rounded to 128, so the result is 0xFF808080.
    const double a = Channel(source, 24) / 255.0 * coverage;
    if (a <= 0.0) return destination;
    const double da = Channel(destination, 24) / 255.0;
    const double outA = a + da * (1.0 - a);
    std::uint32_t result = static_cast<std::uint32_t>(std::lround(outA * 255.0)) << 24;
    for (int shift : {16, 8, 0}) {
        // Colours are weighted by their alpha and divided by the total, because the result is
        // stored with straight alpha again. Without the division a half-covered pixel over a
        // transparent target would come out too dark.
        const double value =
            outA > 0.0 ? (Channel(source, shift) * a + Channel(destination, shift) * da * (1.0 - a)) / outA : 0.0;
        result |= static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 255.0))) << shift;
    }
    return result;
}

// The image scaled to width × height (bilinear), blended over the target at (x, y).
void DrawScaled(SplashImage& target, const SplashImage& image, int x, int y, int width, int height) {
    // Also keeps the divisions below from a zero divisor and the clamps from an upper bound under
    // 0.
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return;
    // Starts at the first row inside the target: with y = -5 that is row 5, which lands on target
    // row 0. Columns are clipped the same way, so a picture may stick out on any side.
    for (int row = std::max(0, -y); row < height && y + row < target.height; ++row) {
        // Maps pixel centres, not corners. Halving 4 rows to 2 gives sy = 0.5 and 2.5, so each
        // output row averages two source rows. Doubling 2 rows to 4 gives -0.25 for the first,
        // which the clamp brings back to row 0.
        const double sy = std::clamp((row + 0.5) * image.height / height - 0.5, 0.0, image.height - 1.0);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (int column = std::max(0, -x); column < width && x + column < target.width; ++column) {
            const double sx = std::clamp((column + 0.5) * image.width / width - 0.5, 0.0, image.width - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            std::uint32_t sample = 0;
            for (int shift : {24, 16, 8, 0}) {
                const double top = Channel(image.At(x0, y0), shift) * (1 - fx) + Channel(image.At(x1, y0), shift) * fx;
                const double bottom =
                    Channel(image.At(x0, y1), shift) * (1 - fx) + Channel(image.At(x1, y1), shift) * fx;
                sample |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
            }
            std::uint32_t& pixel = target.At(x + column, y + row);
            pixel = BlendOver(pixel, sample);
        }
    }
}

// What a window shows of a picture with straight alpha: its colour over black.
void FlattenOverBlack(SplashImage& image) {
    // Adding 127 before the division rounds to the nearest value. The result is opaque whatever
    // the alpha was: kClearColour, 0xFE000000, becomes 0xFF000000.
    for (std::uint32_t& pixel : image.pixels) {
        const std::uint32_t a = Channel(pixel, 24);
        std::uint32_t result = 0xFF000000;
        for (int shift : {16, 8, 0}) result |= (Channel(pixel, shift) * a + 127) / 255 << shift;
        pixel = result;
    }
}

// Why a picture's header cannot be trusted, before its pixels are decoded:
// a TGA by its own header, any other format by the size it claims. Empty
// when it can.
std::string CheckBeforeDecoding(FREE_IMAGE_FORMAT format, FIMEMORY* memory, const std::vector<unsigned char>& bytes) {
    if (format == FIF_TARGA) return CheckTgaPicture(bytes.data(), bytes.size());
    // A format that cannot load its header alone passes here; its size is then checked only after
    // decoding, in DecodeImage.
    if (!FreeImage_FIFSupportsNoPixels(format)) return {};
    // FreeImage reads from the stream's current position. This rewind serves the header load, the
    // one after it the full decode in DecodeImage.
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    FIBITMAP* header = FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS);
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    if (!header) return "its header does not decode";
    const std::string why = CheckPictureSize(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
    FreeImage_Unload(header);
    return why;
}

// A failure after FreeImage_Initialise does not return early: it leaves a null handle, and the
// steps below skip over it. Whatever was opened is then released at the end, and the initialise
// call keeps its matching FreeImage_DeInitialise.
std::optional<SplashImage> DecodeImage(const std::vector<unsigned char>& bytes) {
    // FreeImage takes the length as a 32-bit DWORD, so a larger size would be cut by the cast
    // below.
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    FreeImage_Initialise(FALSE);
    std::optional<SplashImage> result;
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    const FREE_IMAGE_FORMAT format = memory ? FreeImage_GetFileTypeFromMemory(memory, 0) : FIF_UNKNOWN;
    FIBITMAP* bitmap = nullptr;
    if (format != FIF_UNKNOWN) {
        if (const std::string why = CheckBeforeDecoding(format, memory, bytes); !why.empty())
            LogMessage("Splash screen: picture refused: " + why);
        else
            bitmap = FreeImage_LoadFromMemory(format, memory, 0);
    }
    // What the decoder answered is checked too: pixels, and a sane size.
    if (bitmap && (!FreeImage_HasPixels(bitmap) ||
                   !CheckPictureSize(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap)).empty())) {
        LogMessage("Splash screen: picture refused: the decoder gave no usable pixels");
        FreeImage_Unload(bitmap);
        bitmap = nullptr;
    }
    // The conversion returns a bitmap of its own, so argb and bitmap are unloaded separately.
    FIBITMAP* argb = bitmap ? FreeImage_ConvertTo32Bits(bitmap) : nullptr;
    // The copy loop takes its bounds from argb, whose size must therefore be the one that was
    // checked on bitmap.
    if (argb && (FreeImage_GetWidth(argb) != FreeImage_GetWidth(bitmap) ||
                 FreeImage_GetHeight(argb) != FreeImage_GetHeight(bitmap) || !FreeImage_HasPixels(argb))) {
        FreeImage_Unload(argb);
        argb = nullptr;
    }
    if (argb) {
        SplashImage image;
        image.width = static_cast<int>(FreeImage_GetWidth(argb));
        image.height = static_cast<int>(FreeImage_GetHeight(argb));
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y) {
            // FreeImage keeps the bottom row first, each pixel B, G, R, A in memory.
            const BYTE* row = FreeImage_GetScanLine(argb, image.height - 1 - y);
            for (int x = 0; x < image.width; ++x) {
                const BYTE* p = row + 4 * x;
                image.At(x, y) = static_cast<std::uint32_t>(p[FI_RGBA_ALPHA]) << 24 |
                                 static_cast<std::uint32_t>(p[FI_RGBA_RED]) << 16 |
                                 static_cast<std::uint32_t>(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
            }
        }
        if (image.width > 0 && image.height > 0) result = std::move(image);
        FreeImage_Unload(argb);
    }
    if (bitmap) FreeImage_Unload(bitmap);
    if (memory) FreeImage_CloseMemory(memory);
    FreeImage_DeInitialise();
    return result;
}

}  // namespace

// The scale follows the window's height alone. A 1920 × 1080 window with an 800 × 400 logo and a
// help picture 100 high gives scale 0.9, the logo 720 × 360 at (600, 252), the help picture 90
// high at y 819, and dots of size 54 centred at (960, 648). A logo wider than the window gets a
// negative logoX, which DrawScaled clips.
SplashLayout ComputeSplashLayout(int windowWidth, int windowHeight, int logoWidth, int logoHeight, int helpHeight) {
    SplashLayout layout;
    layout.scale = std::min(static_cast<double>(windowHeight) / SplashScreen::kReferenceHeight, 1.0);
    layout.logoWidth = static_cast<int>(logoWidth * layout.scale);
    layout.logoHeight = static_cast<int>(logoHeight * layout.scale);
    layout.logoX = (windowWidth - layout.logoWidth) / 2;
    layout.logoY = 2 * windowHeight / 5 - layout.logoHeight / 2;
    layout.helpHeight = static_cast<int>(helpHeight * layout.scale);
    layout.helpY = 4 * windowHeight / 5 - layout.helpHeight / 2;
    layout.dotsCentreX = windowWidth / 2;
    layout.dotsCentreY = 3 * windowHeight / 5;
    layout.dotsSize = static_cast<int>(layout.scale * SplashScreen::kDotsSize);
    return layout;
}

// With size 60 and radius 3.7 the dot's centre runs on a circle of radius 26.3 round (30, 30).
// Phase 0 gives the top, about (30, 3.7), phase 0.5 the bottom, about (30, 56.3), and phase 1.2 is
// held at 1.0, the top again.
void SplashDotCentre(double phase, double size, double radius, double* x, double* y) {
    // An eased angle from 0 to 2π over the first 1.0 of the period.
    const double u = std::min(std::fmod(phase, kPhasePeriod), 1.0);
    // The cosine eases the start and the end of the turn. The sine term below adds to that: theta
    // moves at half the rate of a at the top and at one and a half times its rate at the bottom.
    const double a = kPi * (1.0 - std::cos(kPi * u));
    const double theta = a - 0.5 * std::sin(a);
    const double half = size / 2.0;
    *x = half + std::sin(theta) * (half - radius);
    *y = half - std::cos(theta) * (half - radius);
}

SplashScreen::SplashScreen(std::uint32_t dotColour, std::string logoName, std::string helpName,
                           std::vector<platform::HWND> windows, Ogre::Archive* archive, std::mutex* mutex)
    : m_DotColour(dotColour),
      m_strLogoName(std::move(logoName)),
      m_strHelpName(std::move(helpName)),
      m_Windows(std::move(windows)),
      m_pArchive(archive),
      m_pMutex(mutex) {}

// The task works on this object's members, so it must have ended before they are destroyed.
SplashScreen::~SplashScreen() { Stop(); }

void SplashScreen::Start() {
    // Set before the task exists: Draw's loops would otherwise find it false and end at once.
    m_bRunning = true;
    // Loaded before the task starts, so the caller waits for the decoding, but the drawing task
    // touches neither the archive nor its mutex.
    auto logo = LoadImage(m_strLogoName);
    auto help = LoadImage(m_strHelpName);
    // The async policy is stated because the default one may defer the task until someone waits
    // for it, and nothing would be drawn meanwhile. The lambda is mutable so that it can move its
    // captured pictures on.
    m_Task = std::async(std::launch::async,
                        [this, logo = std::move(logo), help = std::move(help)]() mutable { Draw(std::move(logo), std::move(help)); });
}

void SplashScreen::Stop() {
    m_bRunning = false;
    // Without a Start the future has no state and must not be waited on. wait() leaves the future
    // valid, so a Stop followed by the destructor's Stop does no harm.
    if (m_Task.valid()) m_Task.wait();
}

std::optional<SplashImage> SplashScreen::LoadImage(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::vector<unsigned char> bytes;
    {
        // Holds nothing when there is no mutex. The block ends before DecodeImage, so other users
        // of the archive wait for the reading only.
        std::unique_lock<std::mutex> lock;
        if (m_pMutex) lock = std::unique_lock<std::mutex>(*m_pMutex);
        if (m_pArchive) {
            try {
                Ogre::DataStreamPtr stream = m_pArchive->open(name, true);
                if (stream) {
                    bytes.resize(stream->size());
                    // The second resize drops the tail if the stream delivered less than its
                    // stated size.
                    bytes.resize(stream->read(bytes.data(), bytes.size()));
                }
            } catch (const Ogre::Exception&) {
                return std::nullopt;  // not in the archive
            }
        } else {
            std::ifstream file(name, std::ios::binary);
            // A file that does not open leaves bytes empty, which DecodeImage answers with no
            // picture.
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return DecodeImage(bytes);
}

void SplashScreen::DrawDot(SplashImage& target, std::uint32_t colour, double phase, double size, double radius) {
    double cx = 0.0, cy = 0.0;
    SplashDotCentre(phase, size, radius, &cx, &cy);
    // Pixel centres sit at +0.5; the edge is smoothed over one pixel.
    const int left = std::max(0, static_cast<int>(std::floor(cx - radius - 1)));
    const int right = std::min(target.width - 1, static_cast<int>(std::ceil(cx + radius + 1)));
    const int top = std::max(0, static_cast<int>(std::floor(cy - radius - 1)));
    const int bottom = std::min(target.height - 1, static_cast<int>(std::ceil(cy + radius + 1)));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // With radius 3.7 a pixel whose centre is 3.2 or less away is fully covered, one at
            // 3.7 half, and one at 4.2 or more not at all.
            const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
            // Blended and not stored, because the dots overlap when they bunch up near the top.
            if (coverage > 0.0) target.At(x, y) = BlendOver(target.At(x, y), colour, coverage);
        }
    }
}

void SplashScreen::Draw(std::optional<SplashImage> logo, std::optional<SplashImage> help) {
    auto painter = platform::WindowPainter::Open();
    if (!painter) {
        // No display: nothing to draw, but the task still ends only when asked.
        while (m_bRunning) std::this_thread::sleep_for(std::chrono::milliseconds(kFramePauseMs));
        return;
    }

    // Each window once: cleared, the logo, the help picture below it. A
    // window larger than any screen is painted as far as a screen can show
    // it, with the pictures placed in that part.
    std::vector<SplashLayout> layouts;
    for (platform::HWND window : m_Windows) {
        int width = 0, height = 0;
        if (!painter->GetPaintableSize(window, &width, &height) || width <= 0 || height <= 0) {
            // An empty layout keeps layouts[i] paired with m_Windows[i]; its dotsSize of 0 makes
            // the loop below skip this window.
            layouts.push_back(SplashLayout{});
            continue;
        }
        // A missing picture counts as size 0; the place of the dots does not depend on it.
        const SplashLayout layout =
            ComputeSplashLayout(width, height, logo ? logo->width : 0, logo ? logo->height : 0, help ? help->height : 0);
        layouts.push_back(layout);
        SplashImage frame(width, height, kClearColour);
        if (logo) DrawScaled(frame, *logo, layout.logoX, layout.logoY, layout.logoWidth, layout.logoHeight);
        if (help) DrawScaled(frame, *help, layout.logoX, layout.helpY, layout.logoWidth, layout.helpHeight);
        FlattenOverBlack(frame);
        painter->Put(window, 0, 0, width, height, frame.pixels.data());
    }
    // Drawn once: the pictures are not needed any more.
    logo.reset();
    help.reset();

    const auto start = std::chrono::steady_clock::now();
    // The dots are drawn once per pass at their full size and scaled for each window, so windows
    // of different heights show the same phase.
    SplashImage dots(kDotsSize, kDotsSize, kClearColour);
    while (m_bRunning) {
        // The phase comes from the time elapsed, not from a count of passes, so a late pass makes
        // the dots jump ahead instead of slowing them.
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() *
                         kPhaseSpeed;
        // Without this the dots of earlier passes would stay and smear into a ring.
        std::fill(dots.pixels.begin(), dots.pixels.end(), kClearColour);
        for (double offset : kDotPhaseOffsets) DrawDot(dots, m_DotColour, t + offset, kDotsSize, kDotRadius);
        for (std::size_t i = 0; i < m_Windows.size(); ++i) {
            const SplashLayout& layout = layouts[i];
            const int n = layout.dotsSize;
            if (n <= 0) continue;
            SplashImage scaled(n, n, 0);
            DrawScaled(scaled, dots, 0, 0, n, n);
            FlattenOverBlack(scaled);
            // The layout holds the centre, the painter takes the top left corner: centre (960,
            // 648) with n = 54 gives (933, 621).
            painter->Put(m_Windows[i], layout.dotsCentreX - n / 2, layout.dotsCentreY - n / 2, n, n,
                         scaled.pixels.data());
        }
        // m_bRunning is looked at once per pass, so this pause is part of the time Stop may have
        // to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(kFramePauseMs));
    }
}
