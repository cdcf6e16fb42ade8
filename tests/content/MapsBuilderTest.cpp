// The thematic maps' builder on small outlines: countries laid onto the world
// map's pixels (holes, enclaves, the date line), neighbours found and never
// coloured alike, the language table read strictly, and the vegetation zones
// told from the imagery's colours.
#include "content/tools/ContentFiles.h"
#include "content/tools/MapsBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using content::Country;
using content::CountryRaster;
using content::GeoPoint;
using content::Ring;

Ring Box(double west, double south, double east, double north) {
    return {{west, south}, {east, south}, {east, north}, {west, north}};
}

// The id at a place of a 360 x 180 raster (one pixel a degree).
int IdAt(const CountryRaster& raster, double lon, double lat) {
    return raster.At(static_cast<int>(lon + 180.0), static_cast<int>(90.0 - lat));
}

TEST(MapsBuilder, DumpHeadersNameTheCountryAndItsHoles) {
    struct Case {
        const char* header;
        const char* country;
    } cases[] = {
        {">  Angola Segment 0", "Angola"},
        {"> -Ph South Africa Segment 4", "South Africa"},
        {"> Saint Helena, Ascension and Tristan da Cunha Segment 12", "Saint Helena, Ascension and Tristan da Cunha"},
        {">", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(content::CountryOfHeader(c.header), c.country) << c.header;

    const std::vector<content::Segment> segments = {
        {">  Outer Segment 0", Box(0, 0, 20, 20)},
        {">  Other Segment 0", Box(30, 0, 40, 10)},
        {"> -Ph Outer Segment 1", Box(5, 5, 10, 10)},
    };
    const std::vector<Country> countries = content::CountriesOf(segments);
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[0].name, "Outer");
    EXPECT_EQ(countries[0].rings.size(), 2u);
    EXPECT_EQ(countries[1].name, "Other");
}

TEST(MapsBuilder, CountriesCoverTheirPixelsWithHolesEnclavesAndTheDateLine) {
    const std::vector<Country> countries = {
        {"Big", {Box(0, 0, 40, 40), Box(10, 10, 20, 20)}},  // a hole at 10..20
        {"Enclave", {Box(25, 25, 30, 30)}},                   // inside Big, no hole cut for it
        {"Across", {{{170, -10}, {190, -10}, {190, 0}, {170, 0}}}},
    };
    const CountryRaster raster = content::RasterCountries(countries, 360, 180);
    struct Case {
        double lon, lat;
        int id;
    } cases[] = {
        {5, 5, 1},      {35, 35, 1},     {15, 15, 0},  // the hole
        {27, 27, 2},                                   // the smaller country wins
        {175, -5, 3},   {-175, -5, 3},                 // both sides of the date line
        {50, 5, 0},     {-165, -5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IdAt(raster, c.lon, c.lat), c.id) << c.lon << "," << c.lat;
}

TEST(MapsBuilder, NeighboursAreNeverColouredAlike) {
    // A wheel: a centre country touched by five around it, each touching the
    // next; the centre needs a colour of its own, the ring three more.
    std::vector<Country> countries = {{"Centre", {Box(40, 40, 60, 60)}}};
    const Ring around[] = {Box(20, 20, 80, 40), Box(60, 40, 80, 80), Box(40, 60, 60, 80), Box(20, 60, 40, 80),
                           Box(20, 40, 40, 60)};
    for (int i = 0; i < 5; ++i) countries.push_back({"R" + std::to_string(i), {around[i]}});
    countries.push_back({"Far", {Box(-100, -50, -90, -40)}});
    CountryRaster raster = content::RasterCountries(countries, 360, 180);
    const auto neighbours = content::Neighbours(raster);
    EXPECT_TRUE(neighbours.count({1, 2}));
    EXPECT_TRUE(neighbours.count({2, 3}));
    EXPECT_TRUE(neighbours.count({2, 6}));
    for (const auto& [a, b] : neighbours) EXPECT_NE(b, 7) << "the far country touches nothing";

    const std::vector<int> colours = content::ColourCountries(7, neighbours, 4);
    for (const auto& [a, b] : neighbours) EXPECT_NE(colours[a], colours[b]) << a << "-" << b;
    EXPECT_THROW(content::ColourCountries(7, neighbours, 2), std::runtime_error);

    // A gap of a pixel between two countries still makes them neighbours.
    const CountryRaster gap = content::RasterCountries({{"A", {Box(0, 0, 10, 10)}}, {"B", {Box(11, 0, 20, 10)}}}, 360,
                                                       180);
    EXPECT_TRUE(content::Neighbours(gap).count({1, 2}));
}

TEST(MapsBuilder, CoastLandOutsideTheOutlinesTakesTheNearestCountry) {
    CountryRaster raster{8, 1, {0, 1, 0, 0, 0, 0, 2, 0}};
    std::vector<bool> land = {true, true, true, true, false, true, true, true};
    content::ClaimCoast(raster, land, 2);
    EXPECT_EQ(raster.ids, (std::vector<std::uint16_t>{1, 1, 1, 1, 0, 2, 2, 2}));
}

TEST(MapsBuilder, TheLanguageTableIsReadStrictly) {
    const content::LanguageTable table = content::ParseLanguageTable(
        "# comment\nfamily|Romance|220 70 60\nfamily|Germanic|60 100 200\n\ncountry|Spain|Romance\n"
        "country|Holy See (Vatican City State)|Romance\ncountry|Iceland|Germanic\r\n");
    EXPECT_EQ(table.familyOfCountry.at("Holy See (Vatican City State)"), "Romance");
    EXPECT_EQ(table.familyColours.at("Germanic"), (content::Rgb{60, 100, 200}));

    for (const char* bad : {"family|Romance|220 70\n", "family|Romance|220 70 256\n",
                            "family|Romance|1 2 3\nfamily|Romance|1 2 3\n", "country|Spain|Romance\n",
                            "family|Romance|1 2 3\ncountry|Spain|Romance\ncountry|Spain|Romance\n", "nation|Spain|x\n",
                            "country|Spain\n"})
        EXPECT_THROW(content::ParseLanguageTable(bad), std::runtime_error) << bad;

    // Every country of the outlines needs its family; all missing are named.
    try {
        content::LanguageColours({{"Spain", {}}, {"Atlantis", {}}, {"Lemuria", {}}}, table);
        FAIL() << "no error for the missing countries";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Atlantis, Lemuria"), std::string::npos) << e.what();
    }
}

TEST(MapsBuilder, TheContentsLanguageTableReads) {
    const content::LanguageTable table =
        content::ParseLanguageTable(content::ReadWholeFile(CONTENT_OBJECTS_DIR "/language_families.txt"));
    EXPECT_EQ(table.familyOfCountry.at("Brazil"), "Romance");
    EXPECT_EQ(table.familyOfCountry.at("China"), "Sino-Tibetan");
    EXPECT_EQ(table.familyOfCountry.size(), 248u) << "every country of the outlines";
}

TEST(MapsBuilder, VegetationZonesFromTheImageryColours) {
    using content::Zone;
    struct Case {
        std::uint8_t rgb[3];
        double lat, lon;
        Zone zone;
    } cases[] = {
        {{240, 245, 250}, 75, 0, Zone::Ice},        {{120, 110, 100}, -75, 0, Zone::Ice},
        {{20, 60, 20}, -3, -60, Zone::RainForest},  {{30, 70, 30}, 45, 10, Zone::Forest},
        {{30, 50, 40}, 62, 100, Zone::BorealForest}, {{130, 120, 100}, 70, 100, Zone::Tundra},
        {{210, 180, 130}, 23, 10, Zone::Desert},    {{120, 140, 60}, 40, -100, Zone::Grassland},
        {{120, 90, 70}, -20, 20, Zone::Shrubland},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content::ClassifyVegetation(c.rgb, c.lat, c.lon), c.zone) << c.lat << "," << c.lon;

    // The map: land painted by zone, the sea left as the imagery shows it.
    content::Image day(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = day.Pixel(x, y);
            const bool sea = x >= 4;
            p[0] = sea ? 10 : 210;
            p[1] = sea ? 30 : 180;
            p[2] = sea ? 160 : 130;
            p[3] = 255;
        }
    const std::vector<bool> land = content::LandPixels(day);
    const content::Image map = content::VegetationMap(day, land);
    const content::Rgb desert = content::ZoneColour(Zone::Desert);
    EXPECT_EQ(map.Pixel(1, 1)[0], desert[0]);
    EXPECT_EQ(map.Pixel(1, 1)[2], desert[2]);
    EXPECT_EQ(map.Pixel(6, 1)[2], 160) << "the sea keeps the imagery";
}

}  // namespace
