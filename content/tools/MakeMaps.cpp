// Builds the political, languages and vegetation maps of the globe beside the
// geographical one that make_earth writes:
//   make_maps <out dir> <max width> <language table> tiles <N1> .. <S4> <country dumps>...
//   make_maps <out dir> <max width> <language table> maps <day map> <country dumps>...
// The imagery is the same as make_earth's; the country dumps are GMT coast
// dumps of the Digital Chart of the World (one segment per outline, headed by
// the country's name). Writes <base>_P, <base>_L and <base>_N of every
// continent texture and of Ocean_Poles, each as a block-compressed DDS with its
// mip chain and as a PNG, cut exactly as the geographical textures are.
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/MapsBuilder.h"
#include "content/tools/PickShapes.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: make_maps <out dir> <max width> <language table> tiles <N1> .. <S4> <country dumps>...\n"
                 "       make_maps <out dir> <max width> <language table> maps <day> <country dumps>...\n");
    return 2;
}

// The world map of one kind cut into the continents' textures (with the land
// alpha of the geographical ones) and the ocean's (opaque), as make_earth cuts
// the geographical one.
void SaveMap(const content::Image& world, const content::Image& landAlpha, const std::string& out,
             const std::string& letter, int maxWidth) {
    const content::Image withAlpha = content::WithAlphaOf(world, landAlpha);
    for (const content::ContinentSpec& continent : content::EarthContinents()) {
        const content::Image texture = content::CutTexture(withAlpha, continent.texture, maxWidth);
        const std::string path = out + "/" + continent.base + "_" + letter;
        content::SaveDdsAtomically(texture, path + ".dds", content::BlockFormat::Bc3);
        content::SavePngAtomically(texture, path + ".png", true);
    }
    const content::Image ocean = content::CutTexture(world, content::GeoRect{}, maxWidth);
    content::SaveDdsAtomically(ocean, out + "/Ocean_Poles_" + letter + ".dds", content::BlockFormat::Bc1);
    content::SavePngAtomically(ocean, out + "/Ocean_Poles_" + letter + ".png");
    std::printf("make_maps: the %s maps written\n", letter.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return Usage();
    const std::string out = argv[1];
    const int maxWidth = std::atoi(argv[2]);
    const std::string tablePath = argv[3];
    const std::string kind = argv[4];
    const int images = kind == "tiles" ? 8 : kind == "maps" ? 1 : 0;
    if (maxWidth < 64 || images == 0 || argc < 5 + images + 1) return Usage();
    try {
        content::Image day;
        if (kind == "tiles") {
            std::vector<content::Image> tiles;
            for (int i = 5; i < 5 + images; ++i) tiles.push_back(content::LoadImage(argv[i]));
            // Joined as make_earth joins them, so that the maps cover the
            // globe exactly as the geographical textures do.
            day = content::JoinTiles(tiles, 4, content::kImageryTileBorder);
        } else {
            day = content::LoadImage(argv[5]);
        }
        std::vector<content::Segment> segments;
        for (int i = 5 + images; i < argc; ++i) {
            std::vector<content::Segment> dump = content::ParseSegments(content::ReadWholeFile(argv[i]));
            segments.insert(segments.end(), dump.begin(), dump.end());
        }
        const std::vector<content::Country> countries = content::CountriesOf(segments);
        if (countries.empty()) throw std::runtime_error("the dumps hold no country");
        const content::LanguageTable table = content::ParseLanguageTable(content::ReadWholeFile(tablePath));
        const std::vector<content::Rgb> languageColours = content::LanguageColours(countries, table);

        const std::vector<bool> land = content::LandPixels(day);
        const content::Image landAlpha = content::WithLandAlpha(day);
        content::CountryRaster raster = content::RasterCountries(countries, day.width, day.height);
        // The imagery's coasts and the outlines' differ by a pixel or two.
        content::ClaimCoast(raster, content::ClaimablePixels(day, land), std::max(2, day.width / 2048));

        // Political: flat colours, no two neighbours alike, every border drawn.
        const auto& palette = content::PoliticalPalette();
        const std::vector<int> slots = content::ColourCountries(static_cast<int>(countries.size()),
                                                                content::Neighbours(raster),
                                                                static_cast<int>(palette.size()));
        std::vector<content::Rgb> political(countries.size() + 1);
        for (size_t id = 1; id <= countries.size(); ++id) political[id] = palette[slots[id]];
        SaveMap(content::PaintCountries(day, land, raster, political, content::kBorderColour, [](int, int) { return true; }),
                landAlpha, out, "P", maxWidth);

        // Languages: borders only where the family changes.
        SaveMap(content::PaintCountries(day, land, raster, languageColours, content::kBorderColour,
                                        [&](int a, int b) { return languageColours[a] != languageColours[b]; }),
                landAlpha, out, "L", maxWidth);

        SaveMap(content::VegetationMap(day, land), landAlpha, out, "N", maxWidth);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_maps: %s\n", e.what());
        return 1;
    }
    return 0;
}
