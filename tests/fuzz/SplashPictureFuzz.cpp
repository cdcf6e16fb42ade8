// Pictures the splash screen decodes itself: any bytes are refused or give a
// picture of a sane size whose pixels are all there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Engine/PictureCheck.h"
#include "Project/app/SplashScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orbisle-splash-fuzz-" + std::to_string(getpid()) + ".picture");
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    SplashScreen splash(0xFFFFFFFFu, "", "", {});
    if (const auto image = splash.LoadImage(file.string())) {
        if (image->width <= 0 || image->height <= 0 || image->width > static_cast<int>(kMaxPictureSide) ||
            image->height > static_cast<int>(kMaxPictureSide) ||
            image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) {
            std::fprintf(stderr, "a decoded picture without its pixels\n");
            std::abort();
        }
    }
    return 0;
}
