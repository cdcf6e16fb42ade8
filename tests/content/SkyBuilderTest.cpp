// The sky's catalogues: star records byte for byte, the constellation figures
// and outlines from kstars' text files, constellations.bin read back, the
// artwork quads on their stars, and the sky's database rows.
#include "content/tools/SkyBuilder.h"
#include "content/tools/SkyScenes.h"

#include <OgreQuaternion.h>
#include <OgreVector.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

using content::CatalogueStar;
using content::Constellation;

// Shifting takes the lowest byte first whatever the byte order of the machine, so 13 gives 0D 00
// 00 00. The expected files are built from this and not by copying integers from memory.
std::string LittleEndian(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}
std::string FloatBytes(float value) {
    std::uint32_t u;
    // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and so comes out as
    // 00 00 80 3F. A cast to an integer would give 1 instead.
    std::memcpy(&u, &value, 4);
    return LittleEndian(u);
}

// Builds the expected bytes by hand and compares them with StarRecordBytes star by star, then with
// the whole of StarsFileBytes. The second comparison also shows that the file is the bare records
// in list order, with no header or count.
TEST(SkyCatalogue, BrightStarLinesGiveExactRecords) {
    const std::string list =
        "# Dec RA Mag Name BSN HD SAO\n"
        "-16.7161  6.7525 -1.46 \"  9Alp CMa\" 2491  48915 151881\n"
        "-65.5772 23.9986  4.50 \"   Eps Tuc\" 9076 224686 255619\n"
        " 33.7244 23.9914  6.58 \"          \" 9075      0  73656\n";
    const std::vector<CatalogueStar> stars = content::ParseBrightStars(list);
    ASSERT_EQ(stars.size(), 3u);

    // Right ascension is listed in hours and stored in degrees: 6.7525 h * 15 = 101.2875. The
    // product is taken in double and narrowed once. Since the comparison is of bytes, a different
    // order of rounding could fail in the last bit.
    struct Expected {
        int hd;
        float ra, dec, magnitude;
    } expected[] = {{48915, static_cast<float>(6.7525 * 15.0), -16.7161f, -1.46f},
                    {224686, static_cast<float>(23.9986 * 15.0), -65.5772f, 4.50f},
                    {0, static_cast<float>(23.9914 * 15.0), 33.7244f, 6.58f}};
    std::string file;
    for (size_t i = 0; i < 3; ++i) {
        std::string record = LittleEndian(static_cast<std::uint32_t>(expected[i].hd)) + FloatBytes(expected[i].ra) +
                             FloatBytes(expected[i].dec) + FloatBytes(expected[i].magnitude);
        // The four fields before this take 16 bytes, and 16 + 12 + 4 + 60 = 92. The middle string
        // needs its explicit length of 4, or its closing zero byte would be taken for the
        // terminator and dropped.
        record += std::string(12, '\0') + std::string("\xFF\xFF\xFF\0", 4) + std::string(60, '\0');
        ASSERT_EQ(record.size(), 92u);
        EXPECT_EQ(content::StarRecordBytes(stars[i]), record) << "star " << i;
        file += record;
    }
    // 23.9986 h * 15 is about 359.98, close below the full circle, so a value left in hours or
    // wrapped past 360 would show here.
    EXPECT_GT(stars[1].rightAscension, 359.9f) << "right ascension in degrees, not hours";
    EXPECT_LT(stars[1].rightAscension, 360.0f);
    EXPECT_EQ(content::StarsFileBytes(stars), file);

    // HD 0 has no number to look the star up by.
    const std::map<int, int> index = content::IndexByHd(stars);
    // The values are positions in the star list, not HD numbers: 224686 leads to 1. Figure lines
    // and picture anchors reach their stars through this map, so it holds only for the list it was
    // built from.
    EXPECT_EQ(index, (std::map<int, int>{{48915, 0}, {224686, 1}}));

    // One fault a line: no quoted name, no magnitude, a right ascension beyond 24 hours, and a
    // number too many after the SAO column.
    for (const char* bad : {"-16.7 6.75 -1.46 2491 48915 151881\n", "-16.7 6.75 \"  9Alp CMa\" 2491 48915 151881\n",
                            "-16.7 25.5 1.0 \"  9Alp CMa\" 2491 48915 151881\n",
                            "-16.7 6.75 1.0 \"  9Alp CMa\" 2491 48915 151881 7\n"})
        EXPECT_THROW(content::ParseBrightStars(bad), std::runtime_error) << bad;
}

TEST(SkyCatalogue, StarLabelsUseTheBayerLetter) {
    // The field has fixed columns: three for the number, three for the Greek letter, one for its
    // index, three for the constellation. A letter wins over a number, so "  9Alp CMa" loses its
    // 9. The number serves only where the letter is blank, as in " 58    Ori", and a blank field
    // gives an empty label.
    const std::pair<const char*, const char*> cases[] = {
        {"  9Alp CMa", "α CMa"}, {"   Alp1Cen", "α¹ Cen"}, {" 58    Ori", "58 Ori"},
        {"   Omi2Eri", "ο² Eri"}, {"   Mu  Cen", "μ Cen"},  {"          ", ""},
    };
    for (const auto& [field, label] : cases) EXPECT_EQ(content::StarLabel(field), label) << field;
}

// Stars at the given right ascensions and declinations (degrees), numbered
// HD firstHd, firstHd + 1, ...
std::vector<CatalogueStar> StarsAt(std::initializer_list<std::array<float, 2>> places, int firstHd) {
    std::vector<CatalogueStar> stars;
    for (const auto& [rightAscension, declination] : places) {
        CatalogueStar star;
        // The size is read before the star is added, so the first star gets firstHd itself and a
        // star's position is its HD number less firstHd. The tests below count on this.
        star.hd = firstHd + static_cast<int>(stars.size());
        star.rightAscension = rightAscension;
        star.declination = declination;
        stars.push_back(star);
    }
    return stars;
}

// Four stars on the equator a degree apart and four far south.
std::vector<CatalogueStar> FigureStars() {
    // HD 100 to 107 stand at positions 0 to 7. The first four lie by Alpha's centre, 104 and 105
    // by that of Serpents Back, 106 and 107 by that of Serpents Front.
    return StarsAt({{10, 0}, {11, 0}, {12, 0}, {13, 0}, {200, -40}, {201, -41}, {240, -10}, {241, -11}}, 100);
}

// Centres are written as hours, minutes and seconds, then degrees: 132000 is 13 h 20 min, or 200
// degrees, and 160000 is 240 degrees. Only the names under "C Western" are taken, so ZETA is left
// out and three constellations remain.
std::vector<Constellation> FigureConstellations() {
    const std::string names =
        "C Western\n"
        "004000+000000Alp ALPHA\n"
        "132000-400000SBA SERPENTS BACK\n"
        "160000-100000SFR SERPENTS FRONT\n"
        "C Elsewhere\n"
        "004000+000000Zzz ZETA\n";
    return content::ParseConstellationNames(names);
}

TEST(SkyCatalogue, FigureLinesFillBothSetsAndBreakAtUnknownStars) {
    std::vector<Constellation> constellations = FigureConstellations();
    ASSERT_EQ(constellations.size(), 3u);
    // Names come in capitals and are turned to capitalised words, while the abbreviation keeps its
    // case. Figures and outlines are matched to these names with spaces ignored, as "#
    // SerpentsBack" shows.
    EXPECT_EQ(constellations[0].name, "Alpha");
    EXPECT_EQ(constellations[1].name, "Serpents Back");
    EXPECT_EQ(constellations[1].abbreviation, "SBA");
    EXPECT_FLOAT_EQ(constellations[1].centreRightAscension, 200.0f);
    EXPECT_FLOAT_EQ(constellations[1].centreDeclination, -40.0f);

    const std::vector<CatalogueStar> stars = FigureStars();
    // M starts a line and D or d carries it on. "C Western" fills the figures and "C Western
    // (second)" the altFigures. A heading may name one constellation or, like "# Serpents", the
    // common start of two, whose parts then share the drawing.
    const std::string lines =
        "# comment\n"
        "C Western\n"
        "# Alpha\n"
        "M 100\nD 101\nD 102\n"
        "M 103\nD 100\n"         // a second line
        "M 101\nD 999\nD 102\nD 103\n"  // HD 999 is not in the list: the line breaks there
        "M 102\n"                // a single star draws nothing
        "#\n"
        "# SerpentsBack\n"
        "M 104\nD 105\n"
        "C Other\n"
        "# Alpha\n"
        "M 100\nD 103\n"         // another culture: not taken
        "C Western (second)\n"
        "# Alpha\n"
        "M 103\nd 102\n"
        "# Serpents\n"           // drawn whole, outlined in two parts
        "M 105\nD 104\nD 106\nD 107\n"
        "# Nobody\n"
        "M 100\nD 101\n";
    std::vector<std::string> log;
    content::AddFigureLines(constellations, lines, content::IndexByHd(stars), stars, log);

    using Set = std::vector<std::vector<int>>;
    // The numbers are list positions. The line M 101, D 999, D 102, D 103 breaks at the unknown
    // star: 101 is left alone and dropped, and the line starts again at 102, giving {2, 3}.
    EXPECT_EQ(constellations[0].figures, (Set{{0, 1, 2}, {3, 0}, {2, 3}}));
    EXPECT_EQ(constellations[0].altFigures, (Set{{3, 2}}));
    EXPECT_EQ(constellations[1].figures, (Set{{4, 5}}));
    EXPECT_EQ(constellations[1].altFigures, (Set{{5, 4}}));
    EXPECT_EQ(constellations[2].figures, Set{});
    EXPECT_EQ(constellations[2].altFigures, (Set{{6, 7}}));
    // An unknown star and an unknown heading are logged and skipped, so the rest of the text is
    // still read. The single star and the other culture leave no entry. A line that starts with an
    // unknown letter is an error and throws.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("HD 999"), std::string::npos);
    EXPECT_NE(log[1].find("Nobody"), std::string::npos);

    EXPECT_THROW(content::AddFigureLines(constellations, "C Western\n# Alpha\nX 100\n", content::IndexByHd(stars),
                                         stars, log),
                 std::runtime_error);
}

TEST(SkyCatalogue, BoundariesAreClosedRingsInDegrees) {
    std::vector<Constellation> constellations = FigureConstellations();
    // Each row is right ascension in hours, declination in degrees and a flag that leaves no trace
    // in the rings below.
    const std::string bounds =
        ":Alpha\n"
        " -0.5  10.0 1\n"
        "  1.0  10.0 0\n"
        "  1.0 -10.0 1\n"
        " -0.5 -10.0 0\n"
        " -0.5  10.0 1\n"  // back at the start: closed implicitly
        ":Serpents Back\n 13 -30 1\n 14 -30 1\n 14 -50 1\n"
        ":SerpentsFront\n 15 -5 1\n 16 -5 1\n 16 -15 1\n";
    content::AddBoundaries(constellations, bounds);
    using Ring = std::vector<std::array<float, 2>>;
    // Hours are multiplied by 15 and brought into 0 to 360: -0.5 h is -7.5 degrees and becomes
    // 352.5. Alpha's fifth point repeats its first and is dropped, leaving four. Exact comparison
    // works because these values have exact float forms.
    EXPECT_EQ(constellations[0].boundary, (Ring{{352.5f, 10.0f}, {15.0f, 10.0f}, {15.0f, -10.0f}, {352.5f, -10.0f}}));
    EXPECT_EQ(constellations[1].boundary, (Ring{{195.0f, -30.0f}, {210.0f, -30.0f}, {210.0f, -50.0f}}));

    // The first text gives Alpha a full triangle but leaves both Serpents without an outline,
    // which is refused. The others name a constellation that is not in the list and put a letter
    // where a declination belongs.
    std::vector<Constellation> missing = FigureConstellations();
    EXPECT_THROW(content::AddBoundaries(missing, ":Alpha\n 1 1 1\n 2 2 1\n 3 3 1\n"), std::runtime_error);
    EXPECT_THROW(content::AddBoundaries(missing, ":Omega\n 1 1 1\n"), std::runtime_error);
    EXPECT_THROW(content::AddBoundaries(missing, ":Alpha\n 1 x 1\n"), std::runtime_error);
}

TEST(SkyCatalogue, ConstellationsFileReadsBackFieldByField) {
    std::vector<Constellation> constellations(2);
    constellations[0].name = "Serpens Caput";
    constellations[0].figures = {{0, 1, 2}, {2, 3}};
    constellations[0].altFigures = {{3, 1}};
    constellations[0].boundary = {{1.5f, -2.25f}, {3.0f, 4.0f}, {359.5f, 80.0f}};
    constellations[1].name = "Lyra";
    constellations[1].boundary = {{10, 20}, {11, 21}, {12, 22}};

    const std::string bytes = content::ConstellationsFileBytes(constellations);
    // count, then the first record's name length and name.
    EXPECT_EQ(bytes.substr(0, 8), LittleEndian(2) + LittleEndian(13));
    EXPECT_EQ(bytes.substr(8, 13), "Serpens Caput");
    // The name ends at 8 + 13 = 21 with no padding or terminator, so the count of lines follows at
    // once, then the count of stars in the first line.
    EXPECT_EQ(bytes.substr(21, 8), LittleEndian(2) + LittleEndian(3)) << "first set: two lines, the first of three stars";
    // The first record takes 93 bytes: name, two figure lines, one alternative line and three
    // points of two floats. Lyra takes 44, because an empty set still writes its zero count. With
    // the leading count the file is 4 + 93 + 44 = 141 bytes.
    EXPECT_EQ(bytes.size(), 4 + (4 + 13 + 4 + (4 + 12) + (4 + 8) + 4 + (4 + 8) + 4 + 24) + (4 + 4 + 4 + 4 + 4 + 24));

    const std::vector<Constellation> back = content::ReadConstellationsFile(bytes);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].name, constellations[i].name);
        EXPECT_EQ(back[i].figures, constellations[i].figures);
        EXPECT_EQ(back[i].altFigures, constellations[i].altFigures);
        EXPECT_EQ(back[i].boundary, constellations[i].boundary);
    }
    // The reader must use up the bytes exactly: one too few or one too many throws. A huge count
    // with no records behind it must end in the same exception, not in an attempt to read or
    // reserve that many.
    EXPECT_THROW(content::ReadConstellationsFile(bytes.substr(0, bytes.size() - 1)), std::runtime_error);
    EXPECT_THROW(content::ReadConstellationsFile(bytes + "x"), std::runtime_error);
    EXPECT_THROW(content::ReadConstellationsFile(LittleEndian(0xFFFFFFFF)), std::runtime_error);
}

Ogre::Vector3 ToOgre(const std::array<double, 3>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

TEST(SkyArt, AnchorPixelsLandOnTheirStars) {
    // Three stars of a figure, and a picture whose anchors name them.
    const std::vector<CatalogueStar> stars = StarsAt({{80, 5}, {88, 8}, {84, -2}, {86, 2}}, 500);
    // Positions 0 to 3 carry HD 500 to 503. The star at position 3 appears only in the alternative
    // figure and has no anchor in the picture.
    Constellation orion;
    orion.name = "Orion";
    orion.abbreviation = "Ori";
    orion.figures = {{0, 1, 2}};
    orion.altFigures = {{2, 3}};
    // An art line is the abbreviation, the image file, then three anchors of pixel x, pixel y and
    // HIP number.
    const std::vector<content::ConstellationArt> arts =
        content::ParseConstellationArt("Ori orion.png 100 80 7001 400 60 7002 250 420 7003\n");
    ASSERT_EQ(arts.size(), 1u);
    // Columns are parted by single tabs, so an empty column still counts: 7002 has no SAO number
    // and yet finds 501 in the HD column. 7004 has no HD number and gets no entry.
    const std::map<int, int> hipToHd =
        content::ParseHipToHd("# HIP\t\tSAO\tHD\tHR\n7001\t\t1\t500\t1\n7002\t\t\t501\t\n7003\t\t3\t502\t3\n7004\t\t4\t\t4\n");
    EXPECT_EQ(hipToHd, (std::map<int, int>{{7001, 500}, {7002, 501}, {7003, 502}}));

    const content::PictureFrame frame = content::ConstellationPictureFrame(orion, stars);
    // An anchor finds its star in three steps: HIP to HD by hipToHd, HD to position by IndexByHd,
    // and position to direction from the star list. An anchor that fails at one of them cannot
    // help to place the picture.
    const auto quad = content::ArtQuad(arts[0], 512, 512, frame, hipToHd, content::IndexByHd(stars), stars);
    // A corner holds x, y, u, v. Corner 0 is the image's origin and corner 2 its opposite, so
    // corner 1 lies along u and corner 3 along v, which the edge vectors below rely on.
    EXPECT_EQ(quad[0][2], 0.0f);
    EXPECT_EQ(quad[0][3], 0.0f);
    EXPECT_EQ(quad[2][2], 1.0f);
    EXPECT_EQ(quad[2][3], 1.0f);

    // The sky lays the quad at centre + right * x * unit + up * y * unit; an
    // anchor's pixel, taken between the corners, points at its star.
    const Ogre::Vector3 centre = ToOgre(frame.centre), right = ToOgre(frame.right), up = ToOgre(frame.up);
    auto place = [&](float x, float y) { return centre + right * (x * frame.unit) + up * (y * frame.unit); };
    const Ogre::Vector3 corner0 = place(quad[0][0], quad[0][1]);
    const Ogre::Vector3 alongU = place(quad[1][0], quad[1][1]) - corner0;
    const Ogre::Vector3 alongV = place(quad[3][0], quad[3][1]) - corner0;
    for (const content::ArtAnchor& anchor : arts[0].anchors) {
        const CatalogueStar& star = stars[static_cast<size_t>(anchor.hip - 7001)];
        // Pixels become fractions of the 512-pixel image: the anchor at (100, 80) lies 0.195 of
        // the way along u and 0.156 along v.
        const Ogre::Vector3 pixel = corner0 + alongU * static_cast<float>(anchor.x / 512) + alongV * static_cast<float>(anchor.y / 512);
        const Ogre::Vector3 direction = ToOgre(content::SkyPoint(star.rightAscension, star.declination)).normalisedCopy();
        const Ogre::Vector3 seen = pixel.normalisedCopy();
        // The length of the cross product is the sine of the angle, which is also zero for
        // opposite directions. The dot product rules that out, after which 1e-4 allows about 20
        // arc seconds.
        EXPECT_GT(seen.dotProduct(direction), 0.0f);
        EXPECT_LT(seen.crossProduct(direction).length(), 1e-4f) << "HIP " << anchor.hip;
    }
    // The fourth corner closes a parallelogram: the picture is not bent.
    EXPECT_LT((place(quad[2][0], quad[2][1]) - (corner0 + alongU + alongV)).length(), 1e-3 * alongU.length());

    // With one anchor star missing from the list the other two place the
    // picture, when the handedness of the pictures is known.
    std::map<int, int> partial = hipToHd;
    partial.erase(7003);
    // Two points fix a picture's shift, turn and scale but fit its mirror image just as well.
    // Without a handedness the choice is open, so the call throws; below, the sign taken from the
    // full quad settles it.
    EXPECT_THROW(content::ArtQuad(arts[0], 512, 512, frame, partial, content::IndexByHd(stars), stars),
                 std::runtime_error);
    const int handedness = content::QuadHandedness(quad);
    ASSERT_NE(handedness, 0);
    const auto two = content::ArtQuad(arts[0], 512, 512, frame, partial, content::IndexByHd(stars), stars, handedness);
    EXPECT_EQ(content::QuadHandedness(two), handedness);
    {
        const Ogre::Vector3 origin = place(two[0][0], two[0][1]);
        const Ogre::Vector3 u = place(two[1][0], two[1][1]) - origin, v = place(two[3][0], two[3][1]) - origin;
        // Three anchors may stretch or slant the picture to meet their stars. Two allow only a
        // turn and an even scale, so the edges must stay equal in length and at right angles.
        EXPECT_NEAR(u.length(), v.length(), 1e-3 * u.length()) << "a square picture stays square";
        EXPECT_LT(std::fabs(u.normalisedCopy().dotProduct(v.normalisedCopy())), 1e-4f);
        for (int i = 0; i < 2; ++i) {
            const content::ArtAnchor& anchor = arts[0].anchors[static_cast<size_t>(i)];
            const CatalogueStar& star = stars[static_cast<size_t>(i)];
            const Ogre::Vector3 pixel = origin + u * static_cast<float>(anchor.x / 512) + v * static_cast<float>(anchor.y / 512);
            const Ogre::Vector3 direction = ToOgre(content::SkyPoint(star.rightAscension, star.declination)).normalisedCopy();
            EXPECT_LT(pixel.normalisedCopy().crossProduct(direction).length(), 1e-4f) << "HIP " << anchor.hip;
        }
    }
    // One anchor is left, which fixes neither scale nor turn, so knowing the handedness no longer
    // helps.
    partial.erase(7002);
    EXPECT_THROW(content::ArtQuad(arts[0], 512, 512, frame, partial, content::IndexByHd(stars), stars, handedness),
                 std::runtime_error);
    // Anchors in a line place nothing.
    content::ConstellationArt line = arts[0];
    // The anchors become (100, 80), (400, 60) and (700, 40), with the same step of (300, -20)
    // twice. Points in one line say nothing about the direction across it.
    line.anchors[2].x = 700;
    line.anchors[2].y = 40;
    EXPECT_THROW(content::ArtQuad(line, 512, 512, frame, hipToHd, content::IndexByHd(stars), stars), std::runtime_error);
    // This line has its full nine numbers, so the file name that climbs out of its folder is what
    // is refused. The next has a plain name but lacks the last HIP number.
    EXPECT_THROW(content::ParseConstellationArt("Ori ../orion.png 1 2 3 4 5 6 7 8 9\n"), std::runtime_error);
    EXPECT_THROW(content::ParseConstellationArt("Ori orion.png 1 2 3 4 5 6 7 8\n"), std::runtime_error);
}

TEST(SkyArt, SceneHoldsOneQuadEntityAPicture) {
    const std::array<std::array<float, 4>, 4> quad = {{{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}}};
    // Names, quads and image files are parallel lists: entry i of each makes object i and material
    // i.
    const ScenePack::Scene scene = content::BuildConstellationArtScene({"Orion", "Canis Major"}, {quad, quad},
                                                                       {"Constellation_orion.png", "Constellation_cma.png"});
    ASSERT_EQ(scene.objects_size(), 2);
    // The prefix is the one the database rows use for constellations, as in "CON_Serpens Caput"
    // below, so the picture and its label share a name.
    EXPECT_EQ(scene.objects(1).properties().name(), "CON_Canis Major");
    const ScenePack::Mesh& mesh = scene.objects(0).frames(0).meshes(0);
    EXPECT_EQ(mesh.vertex_count(), 4);
    EXPECT_EQ(mesh.index_count(), 6);
    // A vertex is eight floats: position, normal, then texture coordinates, which puts u at index
    // 6. The two triangles share four vertices through six indices.
    float first[8];
    std::memcpy(first, mesh.vertices().data(), sizeof first);
    EXPECT_EQ(first[0], -1.0f);
    EXPECT_EQ(first[1], 1.0f);
    EXPECT_EQ(first[6], 0.0f);
    ASSERT_EQ(scene.materials_size(), 2);
    EXPECT_EQ(scene.materials(0).maps(0).files(0), "Constellation_orion.png");
    EXPECT_EQ(mesh.material(), scene.materials(0).name());
}

// Runs SQL on a fresh database with the sample schema and object types.
std::map<std::string, std::string> Labels(const std::string& sql, const std::string& language) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string schema;
    for (const char* file : {CONTENT_OBJECTS_DIR "/schema.sql", CONTENT_OBJECTS_DIR "/types.sql"}) {
        FILE* in = std::fopen(file, "rb");
        EXPECT_NE(in, nullptr) << file;
        char buffer[4096];
        size_t n;
        while (in && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) schema.append(buffer, n);
        if (in) std::fclose(in);
    }
    char* error = nullptr;
    // Schema, object types and the rows under test run as one script, so a row that breaks the
    // schema shows up here with SQLite's message. That message is allocated by SQLite and must be
    // released with sqlite3_free, which accepts null.
    EXPECT_EQ(sqlite3_exec(db, (schema + sql).c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    std::map<std::string, std::string> labels;
    // These are inner joins, so an object appears only if it has a link, a type, label properties,
    // and both a label and a description in the same language. A missing piece shows up as a
    // missing key in the result.
    const std::string query =
        "SELECT sceneObjects.objectName || '|' || objectTypes.typeName, objectLabels.label FROM sceneObjects, "
        "objectLinks, objects, objectTypes, objectLabels, labelProps, descriptions WHERE objectLinks.sceneObjectID = "
        "sceneObjects.id AND objects.id = objectLinks.objectID AND objectTypes.id = objects.typeID AND "
        "objectLabels.objectID = objects.id AND labelProps.objectID = objects.id AND descriptions.objectID = "
        "objects.id AND descriptions.lang = objectLabels.lang AND objects.elevation = 0 AND objectLabels.lang = '" +
        language + "';";
    sqlite3_exec(
        db, query.c_str(),
        [](void* out, int, char** values, char**) {
            (*static_cast<std::map<std::string, std::string>*>(out))[values[0]] = values[1];
            // Zero tells SQLite to go on to the next row; another value would stop the query with
            // the map half filled.
            return 0;
        },
        &labels, nullptr);
    sqlite3_close(db);
    return labels;
}

TEST(SkyRows, StarsConstellationsBodiesAndGridLinesAreLabelled) {
    // Two of the five stars earn a label. Magnitude 2.90 is bright enough and 3.10 is not, so the
    // limit lies between them; the last two stars are bright but lack a number or a name.
    const std::vector<CatalogueStar> stars = content::ParseBrightStars(
        "-16.7161  6.7525 -1.46 \"  9Alp CMa\" 2491  48915 151881\n"
        " 10.0     1.0     2.90 \" 12    Ori\"    1     11      1\n"
        " 10.0     1.0     3.10 \"   Bet Ori\"    2     12      2\n"  // too faint for a name
        " 10.0     1.0     1.00 \"   Gam Ori\"    3      0      3\n"  // no HD number
        " 10.0     1.0     1.00 \"          \"    4     13      4\n");  // no name
    Constellation serpens;
    serpens.name = "Serpens Caput";
    const std::map<std::string, std::string> en = Labels(content::BuildSkySql(stars, {serpens}), "en");
    const std::map<std::string, std::string> expected = {
        {"STAR_HD_48915|STAR", "α CMa"},
        {"STAR_HD_11|STAR", "12 Ori"},
        {"CON_Serpens Caput|STAR", "Serpens Caput"},
        {"STAR_Sun|STAR", "Sun"},
        {"PLANET_Moon|PLANET", "Moon"},
        {"PLANET_Mercury|PLANET", "Mercury"},
        {"PLANET_Venus|PLANET", "Venus"},
        {"PLANET_Mars|PLANET", "Mars"},
        {"PLANET_Jupiter|PLANET", "Jupiter"},
        {"PLANET_Saturn|PLANET", "Saturn"},
        {"PLANET_Uranus|PLANET", "Uranus"},
        {"PLANET_Neptune|PLANET", "Neptune"},
        {"PLANET_Pluto|PLANET", "Pluto"},
        {"HG_Celestial equator|GRIDOBJECTLUMBRAE", "Celestial equator"},
        {"HG_Ecliptic|GRIDOBJECTLUMBRAE", "Ecliptic"},
        {"HG_Horizon|GRIDOBJECTLUMBRAE", "Horizon"},
    };
    // The whole map is compared, so a surplus row fails the test as surely as a missing one.
    EXPECT_EQ(en, expected);
    const std::map<std::string, std::string> ru = Labels(content::BuildSkySql(stars, {serpens}), "ru");
    EXPECT_EQ(ru.at("HG_Ecliptic|GRIDOBJECTLUMBRAE"), "Эклиптика");
    // Star labels are the same in each language tried here, while grid lines and planets are
    // translated.
    EXPECT_EQ(ru.at("STAR_HD_48915|STAR"), "α CMa");
    EXPECT_EQ(Labels(content::BuildSkySql(stars, {serpens}), "de").at("HG_Celestial equator|GRIDOBJECTLUMBRAE"),
              "Himmelsäquator");
    EXPECT_EQ(Labels(content::BuildSkySql(stars, {serpens}), "fr").at("PLANET_Pluto|PLANET"), "Pluton");
}

TEST(SkyBoxes, DefaultTurnOfTheSpaceNodeBringsThePictureOntoTheStars) {
    // The sky turns "Space_node" by yaw, pitch and roll about its own axes.
    const Ogre::Quaternion turn = Ogre::Quaternion(Ogre::Radian(-1.02f), Ogre::Vector3::UNIT_Y) *
                                  Ogre::Quaternion(Ogre::Radian(0.46f), Ogre::Vector3::UNIT_X) *
                                  Ogre::Quaternion(Ogre::Radian(-0.19f), Ogre::Vector3::UNIT_Z);
    const double points[][2] = {{0.0, 0.5}, {0.25, 0.2}, {0.7, 0.9}, {0.5, 0.01}};
    for (const auto& [u, v] : points) {
        const Ogre::Vector3 world = turn * ToOgre(content::SpaceBoxDirection(u, v));
        // The picture runs against right ascension, with 90 degrees at its left edge and north at
        // the top: u = 0.25, v = 0.2 is right ascension 0, declination 54. A cosine above 0.99999
        // allows about a quarter of a degree.
        const Ogre::Vector3 star = ToOgre(content::SkyPoint(90.0 - 360.0 * u, 90.0 - 180.0 * v)).normalisedCopy();
        EXPECT_GT(world.dotProduct(star), 0.99999f) << u << ", " << v;
    }
}

TEST(SkyBoxes, ThreeBoxesShareThePictureAndTheLowBoxHoldsItAll) {
    // The picture is three squares side by side, 3 * 32 = 96, one for each box. A width of 95
    // cannot be cut that way and throws at the end.
    const content::Image sky = content::GeneratedDeepSpace(96, 32);
    EXPECT_EQ(content::GeneratedDeepSpace(96, 32).rgba, sky.rgba) << "the same every run";
    const content::SceneWithImages boxes = content::BuildSpaceScene(sky, "Space");
    ASSERT_EQ(boxes.scene.objects_size(), 3);
    ASSERT_EQ(boxes.images.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes.scene.objects(i).properties().name(), "Space0" + std::to_string(i + 1));
        EXPECT_EQ(boxes.images[static_cast<size_t>(i)].first, "Space0" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(boxes.images[static_cast<size_t>(i)].second.width, 32);
        EXPECT_EQ(boxes.images[static_cast<size_t>(i)].second.rgba,
                  content::Crop(sky, 32 * i, 0, 32, 32).rgba);
    }
    const content::SceneWithImages low = content::BuildLowSpaceScene(sky, "Space");
    ASSERT_EQ(low.scene.objects_size(), 1);
    EXPECT_EQ(low.scene.objects(0).properties().name(), "Space_low01");
    EXPECT_EQ(low.images.at(0).first, "Space_low01.png");
    EXPECT_THROW(content::BuildSpaceScene(content::GeneratedDeepSpace(95, 32), "Space"), std::runtime_error);
}

TEST(SkyBoxes, TheGeneratedSkyIsASmoothBandWithoutPointsOfLight) {
    // The catalogue draws the stars: a point painted into a whole-sky picture
    // would show as a blotch, stretched towards the poles. Nowhere does a
    // pixel stand out of its neighbours, and the Milky Way stays faint.
    const int width = 720, height = 360;
    const content::Image sky = content::GeneratedDeepSpace(width, height);
    int brightest = 0, steepest = 0;
    // The outermost rows and columns are left out so that all four neighbours exist.
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            const int value = sky.Pixel(x, y)[2];
            brightest = std::max(brightest, value);
            // Only a pixel brighter than its neighbour counts, since a darker one gives a negative
            // difference. Limits of 40 and 2 on a scale of 255 allow a soft glow but not a point.
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
                steepest = std::max(steepest, value - static_cast<int>(sky.Pixel(x + dx, y + dy)[2]));
        }
    EXPECT_LE(brightest, 40);
    EXPECT_LE(steepest, 2);
}

}  // namespace
