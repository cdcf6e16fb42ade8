// Draws the sprites of the sample content into a folder:
//   make_sprites <out dir>
// mark.png, Dash.png, Points01.tga, Points02.tga, Weather256.png, Star01.png, Star02.png,
// the particle clouds' atlas CloudPuffs.png,
// the lens flares Flare00.jpg … Flare16.jpg and the water's bump maps
// Sea_bump01.dds … Sea_bump03.dds.
#include "content/tools/CloudPuffs.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/Flares.h"
#include "content/tools/SkyScenes.h"
#include "content/tools/Sprites.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sprites <out dir>\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        content::SavePng(content::MarkImage(), out + "/mark.png", true);
        content::SavePng(content::DashImage(), out + "/Dash.png", true);
        content::SaveTga(content::PointsImage(1), out + "/Points01.tga");
        content::SaveTga(content::PointsImage(2), out + "/Points02.tga");
        content::SavePng(content::WeatherIconsImage(), out + "/Weather256.png", true);
        // The stars' sprites; the sky asks for "Star01.dds" and "Star02.dds",
        // and the texture search finds the pictures.
        content::SavePng(content::StarSprite(1), out + "/Star01.png", true);
        content::SavePng(content::StarSprite(2), out + "/Star02.png", true);
        content::SavePng(content::CloudPuffsImage(), out + "/CloudPuffs.png", true);
        for (int i = 0; i < content::kFlareCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/Flare%02i.jpg", i);
            content::SaveJpeg(content::FlareImage(i), out + name);
        }
        for (int i = 1; i <= 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/Sea_bump%02i.dds", i);
            content::WriteFileAtomically(out + name, content::EncodeUncompressedDds(content::SeaBumpImage(i, 256)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sprites: %s\n", e.what());
        return 1;
    }
    return 0;
}
