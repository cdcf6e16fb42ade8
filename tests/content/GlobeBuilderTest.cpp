// The globe's patches built from a synthetic world: names, a mesh a sector,
// every vertex on the globe, no ocean cells and every land cell exactly once.
#include "content/tools/GlobeBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "tests/content/WorldFixture.h"

#include <OgreVector.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

// One vertex unpacked from the mesh's byte string, in the order the eight floats are stored:
// position, normal, then the texture coordinates.
struct Vertex {
    Ogre::Vector3 position, normal;
    float u, v;
};

// Unpacks the vertex bytes, 32 to a vertex: eight floats of four bytes. The size check is an
// EXPECT because a fatal ASSERT can only be used in a function returning void.
std::vector<Vertex> Vertices(const ScenePack::Mesh& mesh) {
    std::vector<Vertex> vertices(static_cast<size_t>(mesh.vertex_count()));
    EXPECT_EQ(mesh.vertices().size(), vertices.size() * 32);
    for (size_t i = 0; i < vertices.size(); ++i) {
        float f[8];
        // Copied out rather than read through a float pointer, since the bytes of a string carry
        // no promise of float alignment.
        std::memcpy(f, mesh.vertices().data() + i * 32, sizeof f);
        vertices[i] = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, f[6], f[7]};
    }
    return vertices;
}

// The indices are two bytes each and are copied as they lie, so they are read in the byte order of
// the machine that runs the test.
std::vector<std::uint16_t> Indices(const ScenePack::Mesh& mesh) {
    std::vector<std::uint16_t> indices(static_cast<size_t>(mesh.index_count()));
    EXPECT_EQ(mesh.indices().size(), indices.size() * 2);
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * 2);
    return indices;
}

// The tests also hold figures that follow from this size: the 18 by 36 loops, the row numbers of
// the land, and the division by 3 that turns a cell into its 30-degree sector. Changing it means
// changing those too.
constexpr int kCell = 10;  // degrees: 18 rows, 36 columns

// The 10-degree cell (row, column) nearest to a point of the globe.
std::pair<int, int> NearestCell(const Ogre::Vector3& point) {
    std::pair<int, int> best{-1, -1};
    float bestDistance = 1e30f;
    // Tries the centre of every cell. Row 0 is centred on 85N and column 0 on 175W, so cell (1, 0)
    // has its centre at 75N 175W. The first of two equally near centres wins.
    for (int row = 0; row < 180 / kCell; ++row)
        for (int column = 0; column < 360 / kCell; ++column) {
            Ogre::Vector3 centre;
            LatLongToPosition(centre, 90.0f - (row + 0.5f) * kCell, content::kEarthRadius,
                              -180.0f + (column + 0.5f) * kCell);
            const float distance = centre.squaredDistance(point);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {row, column};
            }
        }
    return best;
}

// Sorts every triangle of the scene back into the grid cell it covers, then compares the count for
// each cell with the land expected there.
TEST(GlobeBuilder, PatchesHoldEachLandCellOnceOnTheGlobe) {
    // The caps would cover the rows beyond 80 degrees.
    const content::LandMask mask(content_fixtures::World(), kCell, 80);
    content::GlobeOptions options;
    // With the ocean, caps and poles off, the scene holds the continents alone, which the exact
    // counts of objects and materials below depend on.
    options.ocean = false;
    options.polarCaps = false;
    options.poles = false;
    const ScenePack::Scene scene = content::BuildGlobeScene(mask, content_fixtures::TwoContinents(), options);

    ASSERT_EQ(scene.objects_size(), 2);
    EXPECT_EQ(scene.objects(0).properties().name(), "Continent_North");
    EXPECT_EQ(scene.objects(1).properties().name(), "Continent_South");
    ASSERT_EQ(scene.materials_size(), 2);
    EXPECT_EQ(scene.materials(0).name(), "North 01");
    EXPECT_EQ(scene.materials(0).maps(0).slot(), "DiffuseAlpha") << "the sea of its texture is see-through";
    EXPECT_EQ(scene.materials(0).maps(0).files(0), "North_G.dds");

    // Land: rows 1-6 (80N-20N) and 11-16 (20S-80S); the four rows around the
    // equator are ocean, the polar rows the caps'. A continent comes in one
    // mesh for each 30-degree sector that holds some of its cells, in the
    // sectors' order, each cell in the mesh of its sector.
    std::map<std::pair<int, int>, int> triangles;
    // The triangle counts are shared by both continents, so a cell drawn by each of them would
    // show up as four triangles instead of two.
    for (const ScenePack::GeomObject& object : scene.objects()) {
        SCOPED_TRACE(object.properties().name());
        EXPECT_EQ(object.properties().parent(), "Scene Root");
        EXPECT_EQ(object.properties().keys_size(), 1);
        ASSERT_EQ(object.frames_size(), 1);
        const bool north = object.properties().name() == "Continent_North";
        // Rows 80N-20N cross the sector rows 90-60N, 60-30N and 30N-0.
        ASSERT_EQ(object.frames(0).meshes_size(), 3 * 12);
        // Starts again for each continent, below the lowest sector number, so that sector 0 can
        // come first. The southern continent begins at sector 36.
        int previousSector = -1;
        for (const ScenePack::Mesh& mesh : object.frames(0).meshes()) {
            EXPECT_EQ(mesh.fvf(), 0x112);
            EXPECT_EQ(mesh.material(), north ? "North 01" : "South 01");
            const std::vector<Vertex> vertices = Vertices(mesh);
            for (const Vertex& v : vertices) {
                EXPECT_NEAR(v.position.length(), content::kEarthRadius, 0.5f);
                // The dot product with the unit position is 1 when a unit normal points straight
                // out from the globe's centre; a tilted or inward one falls short.
                EXPECT_NEAR(v.normal.dotProduct(v.position.normalisedCopy()), 1.0f, 1e-4f);
                EXPECT_TRUE(v.u >= 0.0f && v.u <= 1.0f && v.v >= 0.0f && v.v <= 1.0f);
            }
            const std::vector<std::uint16_t> indices = Indices(mesh);
            ASSERT_FALSE(indices.empty());
            // Negative until the mesh's first triangle names the sector that the rest of its
            // triangles must share.
            int sector = -1;
            for (size_t i = 0; i < indices.size(); i += 3) {
                // A corner can belong to four cells at once, so it cannot tell which one the
                // triangle covers. The centroid lies about a sixth of a cell from the cell's
                // middle lines, well nearer to its centre than to a neighbour's.
                const Ogre::Vector3 centroid = (vertices[indices[i]].position + vertices[indices[i + 1]].position +
                                                vertices[indices[i + 2]].position) / 3.0f;
                const auto cell = NearestCell(centroid);
                EXPECT_EQ(cell.first < 9, north) << "row " << cell.first;
                // Sectors are numbered along each row of 12 from the north-west. Cell (6, 35)
                // gives 6 / 3 * 12 + 35 / 3 = 24 + 11 = 35, the last sector of the northern
                // continent; cell (11, 0) gives 36, the first of the southern one.
                const int cellSector = cell.first / 3 * 12 + cell.second / 3;
                if (sector < 0) sector = cellSector;
                EXPECT_EQ(cellSector, sector) << "cell " << cell.first << "," << cell.second;
                ++triangles[cell];
            }
            // Strictly rising numbers check the order and also that no sector is split over two
            // meshes of the same continent.
            EXPECT_GT(sector, previousSector);
            previousSector = sector;
        }
    }
    int land = 0;
    for (int row = 0; row < 18; ++row)
        for (int column = 0; column < 36; ++column) {
            const bool isLand = (row >= 1 && row <= 6) || (row >= 11 && row <= 16);
            const auto found = triangles.find({row, column});
            const int count = found == triangles.end() ? 0 : found->second;
            // A cell is a quad of two triangles. Fewer means a hole, more means that it was drawn
            // twice.
            EXPECT_EQ(count, isLand ? 2 : 0) << "cell " << row << "," << column;
            land += isLand;
        }
    // Twelve land rows of 36 cells; this checks the expectation itself, not the scene.
    EXPECT_EQ(land, 432);
}

TEST(GlobeBuilder, OceanAndPolarCapsJoinTheContinents) {
    const content::LandMask mask(content_fixtures::World(), kCell, 80);
    content::GlobeOptions options;
    options.oceanDegrees = 10;
    // The same limit as the mask's, so that the caps begin where the rows of land end.
    options.polarLimit = 80;
    const ScenePack::Scene scene = content::BuildGlobeScene(mask, content_fixtures::TwoContinents(), options);
    // Holds the first mesh of each object, by name. The pointers reach into the scene, which must
    // outlive them. An object with a repeated name would replace the earlier one and leave fewer
    // than the seven expected: two continents and the five names below.
    std::map<std::string, const ScenePack::Mesh*> meshes;
    for (const ScenePack::GeomObject& object : scene.objects())
        meshes[object.properties().name()] = &object.frames(0).meshes(0);
    ASSERT_EQ(meshes.size(), 7u);
    for (const char* name : {"Ocean01", "Arctic_cap01", "Antarctic_cap01", "Pole_North", "Pole_South"}) {
        // Looked up with count first, because indexing the map with an absent name would add a
        // null pointer that the next line follows.
        ASSERT_TRUE(meshes.count(name)) << name;
        EXPECT_EQ(meshes[name]->material(), "Ocean 01");
    }
    // A grid step that does not divide the sectors is refused.
    content::GlobeOptions uneven = options;
    // 30 / 7 leaves a remainder, so the grid's lines would miss the sectors' edges. The other
    // options stay as they were in the build that succeeded.
    uneven.oceanDegrees = 7;
    EXPECT_THROW(content::BuildGlobeScene(mask, content_fixtures::TwoContinents(), uneven), std::invalid_argument);

    // The ocean: one mesh a sector of 30 degrees square, each within its sector.
    const ScenePack::MeshFrame& oceanFrame = [&]() -> const ScenePack::MeshFrame& {
        // Searches for the whole frame, since the map above keeps only an object's first mesh. The
        // return type is written out so that the lambda gives a reference into the scene instead
        // of a copy.
        for (const ScenePack::GeomObject& object : scene.objects())
            if (object.properties().name() == "Ocean01") return object.frames(0);
        return scene.objects(0).frames(0);
    }();
    ASSERT_EQ(oceanFrame.meshes_size(), 72);
    for (int k = 0; k < oceanFrame.meshes_size(); ++k) {
        // Both divisions are of whole numbers before the conversion to float. For k = 25, k / 12 =
        // 2 gives a north edge of 30 and k % 12 = 1 a west edge of -150.
        const float north = 90.0f - 30.0f * static_cast<float>(k / 12), west = -180.0f + 30.0f * static_cast<float>(k % 12);
        EXPECT_EQ(oceanFrame.meshes(k).material(), "Ocean 01");
        for (const Vertex& v : Vertices(oceanFrame.meshes(k))) {
            EXPECT_NEAR(v.position.length(), content::kOceanRadius, 0.5f);
            const Ogre::Vector3 d = v.position.normalisedCopy();
            const float latitude = Ogre::Math::ASin(d.z).valueDegrees();
            EXPECT_GE(latitude, north - 30.0f - 1e-3f) << k;
            EXPECT_LE(latitude, north + 1e-3f) << k;
            // At a pole x and y are almost zero, and the longitude computed from them means
            // nothing.
            if (std::abs(latitude) < 89.9f) {
                // The globe's longitude: atan2(x, -y).
                float longitude = Ogre::Math::ATan2(d.x, -d.y).valueDegrees();
                // The date line can come out as either 180 or -180. In the sector from 150 to 180,
                // a vertex at -180 is moved to 180; in the one from -180 to -150, a vertex at 180
                // is moved to -180. The degree of slack keeps rounding at an edge from triggering
                // a shift.
                if (longitude < west - 1.0f) longitude += 360.0f;
                if (longitude > west + 31.0f) longitude -= 360.0f;
                EXPECT_GE(longitude, west - 1e-2f) << k;
                EXPECT_LE(longitude, west + 30.0f + 1e-2f) << k;
            }
        }
        // Stops after the first bad mesh, so one mistake does not print a message for the vertices
        // of all 72. An earlier failure in this test ends the loop as well.
        if (HasFailure()) break;
    }
    // The caps reach from 80 degrees to the poles; the land rows they cover are gone.
    for (const Vertex& v : Vertices(*meshes["Arctic_cap01"])) {
        EXPECT_NEAR(v.position.length(), content::kEarthRadius, 0.5f);
        Ogre::Vector3 ring;
        LatLongToPosition(ring, 80.0f, content::kEarthRadius, 0.0f);
        Ogre::Vector3 pole;
        LatLongToPosition(pole, 90.0f, content::kEarthRadius, 0.0f);
        // Compares cosines of the angle to the pole: a larger one is nearer to it. The ring's
        // value is cos 10 degrees, about 0.985, whatever its longitude.
        EXPECT_GE(v.position.normalisedCopy().dotProduct(pole.normalisedCopy()),
                  ring.normalisedCopy().dotProduct(pole.normalisedCopy()) - 1e-5f);
    }
    // Neighbouring cells share their corners: 4 by 3 of them for the six cells, not four for each
    // cell.
    EXPECT_EQ(Vertices(*meshes["Continent_North"]).size(), 4u * 3u) << "its first sector, 80N-60N by 180W-150W: 3 by 2 cells";
}

TEST(GlobeBuilder, WaterColoursOfTheImageryAreToldFromLand) {
    // Texels of the 8K day imagery: open and coastal sea, shallows, lakes;
    // the darkest forest, desert, snow.
    const struct {
        // No single channel or overall brightness separates the cases: the Bohai at {9, 32, 15} is
        // water yet brighter than the forest at {14, 24, 8}, and in several of the water colours
        // green exceeds blue.
        std::uint8_t rgb[3];
        bool water;
        const char* what;
    } cases[] = {
        {{2, 5, 20}, true, "open ocean"},
        {{10, 30, 120}, true, "blue sea"},
        {{0, 0, 6}, true, "nearly black sea off a coast"},
        {{0, 11, 10}, true, "dark shelf sea"},
        {{0, 15, 20}, true, "dark coastal sea"},
        {{0, 10, 5}, true, "dark coastal sea, greener"},
        {{0, 28, 28}, true, "dark lake"},
        {{0, 9, 4}, true, "the black line along a coast"},
        {{1, 6, 0}, true, "the black line along a coast, greener"},
        {{9, 8, 8}, true, "the black line along a coast, grey"},
        {{3, 20, 4}, true, "the Sea of Azov"},
        {{7, 26, 7}, true, "the Sea of Azov, lighter"},
        {{9, 32, 15}, true, "the Bohai"},
        {{22, 35, 9}, false, "rain forest"},
        {{20, 34, 8}, false, "dark rain forest"},
        {{17, 29, 7}, false, "darkest forest"},
        {{14, 24, 8}, false, "forest in shadow"},
        {{33, 28, 20}, false, "dark rock"},
        {{200, 170, 110}, false, "desert"},
        {{240, 245, 250}, false, "snow"},
    };
    for (const auto& c : cases) EXPECT_EQ(content::IsWaterColour(c.rgb), c.water) << c.what;
}

// A coast as the 8K imagery draws it, running north to south through a sea
// of 64 x 32 pixels: sand, one pixel that mixes sand with the sea, the
// nearly black line, then the sea, with a dark speck of its noise and a
// bright island a pixel wide.
class CoastFixture : public ::testing::Test {
protected:
    static constexpr std::uint8_t kSand[3] = {120, 100, 70};
    static constexpr std::uint8_t kMixed[3] = {61, 52, 39};  // half sand, half sea
    static constexpr std::uint8_t kLine[3] = {9, 8, 8};
    static constexpr std::uint8_t kSea[3] = {2, 5, 20};
    // Close to the dark rock that the colour test above counts as land, yet expected to end as
    // sea. The island is just as small and must stay, so size alone cannot decide.
    static constexpr std::uint8_t kSpeck[3] = {30, 28, 20};
    static constexpr std::uint8_t kIsland[3] = {200, 170, 110};
    static constexpr int kMixedColumn = 29, kLineColumn = 30;

    content::Image World() const {
        content::Image world(64, 32);
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) {
                const std::uint8_t* rgb = x < kMixedColumn     ? kSand
                                          : x == kMixedColumn ? kMixed
                                          : x == kLineColumn  ? kLine
                                                              : kSea;
                // The speck and the island lie in rows 16 and 4, away from row 28, where the test
                // expects nothing but clear sea east of the coast.
                if (x == 45 && y == 16) rgb = kSpeck;
                if (x == 36 && y == 4) rgb = kIsland;
                std::memcpy(world.Pixel(x, y), rgb, 3);
                // The input is opaque everywhere, so any transparency in the result comes from the
                // land alpha step.
                world.Pixel(x, y)[3] = 255;
            }
        return world;
    }
};

TEST_F(CoastFixture, TheContinentsTexturesBlendTheirCoastsIntoTheSea) {
    const content::Image land = content::WithLandAlpha(World());
    auto alpha = [&](int x, int y) { return land.Pixel(x, y)[3]; };
    // Allows each channel to be off by 3. The bytes are promoted to int before the subtraction, so
    // a negative difference does not wrap.
    auto near = [&](int x, int y, const std::uint8_t* rgb) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(land.Pixel(x, y)[k] - rgb[k]) > 3) return false;
        return true;
    };
    EXPECT_EQ(alpha(10, 16), 255) << "inland";
    EXPECT_TRUE(near(10, 16, kSand));
    EXPECT_NEAR(alpha(kMixedColumn, 16), 128, 12) << "the coast pixel is half land";
    EXPECT_TRUE(near(kMixedColumn, 16, kSand)) << "in the colour of the land behind it, not darkened by the sea";
    EXPECT_EQ(alpha(kLineColumn, 16), 0) << "the black line along the coast is sea";
    EXPECT_EQ(alpha(45, 16), 0) << "a dark speck in the sea is sea";
    EXPECT_EQ(alpha(36, 4), 255) << "a bright island stays land";
    EXPECT_TRUE(near(36, 4, kIsland));
    // The sea is clear, in the colours of the nearest land: the filtering
    // and the mipmaps of the texture blend no dark sea into the coast.
    for (int x = kLineColumn; x < 64; ++x) {
        // In this row the sand is nearer than the island for each column of the sea, so one colour
        // is expected right up to the edge.
        EXPECT_EQ(alpha(x, 28), 0) << x;
        EXPECT_TRUE(near(x, 28, kSand)) << x;
    }

    // The thematic maps take that alpha over their own colours.
    content::Image political(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = political.Pixel(x, y);
            // The map changes colour at column 20, well inland of the coast at 29, so the land
            // beside the sea has 140 in red and the far land 240.
            p[0] = x < 20 ? 240 : 140, p[1] = 200, p[2] = x < 20 ? 110 : 200;
        }
    const content::Image map = content::WithAlphaOf(political, land);
    EXPECT_EQ(map.Pixel(kMixedColumn, 16)[3], alpha(kMixedColumn, 16));
    EXPECT_EQ(map.Pixel(40, 20)[3], 0);
    EXPECT_EQ(map.Pixel(40, 20)[0], 140) << "the map's colour of the nearest land";
    EXPECT_EQ(map.Pixel(10, 20)[0], 240);
    // An 8 by 4 map has no pixel for each alpha value of the 64 by 32 land image, so the sizes
    // must match.
    EXPECT_THROW(content::WithAlphaOf(content::Image(8, 4), land), std::runtime_error);
}

TEST(GlobeBuilder, LandMaskRefusesSizesThatDoNotFit) {
    EXPECT_THROW(content::LandMask(7, std::vector<bool>(10)), std::runtime_error) << "7 does not divide 180";
    EXPECT_THROW(content::LandMask(10, std::vector<bool>(10)), std::runtime_error) << "18 x 36 cells expected";
    // A cell size of zero must be refused before anything is divided by it: a whole-number
    // division by zero is undefined in C++ and raises no exception to catch.
    EXPECT_THROW(content::LandMask(content_fixtures::World(), 0, 90), std::runtime_error);
}

TEST(GlobeBuilder, EarthTableNamesEveryContinentAndMaterial) {
    // Collected in the table's order, so the comparisons below fix the order as well as the
    // spelling of the names.
    std::vector<std::string> entities, materials, bases;
    int rests = 0;
    for (const content::ContinentSpec& c : content::EarthContinents()) {
        entities.insert(entities.end(), c.entities.begin(), c.entities.end());
        materials.push_back(c.material);
        bases.push_back(c.base);
        // Adds one for each entry with the flag set; exactly one entry may have it.
        rests += c.rest;
        // Both comparisons are strict, so an empty rectangle fails, and so does one written across
        // the date line as 170 to -170.
        for (const content::GeoRect& r : c.claims) EXPECT_TRUE(r.south < r.north && r.west < r.east) << c.base;
    }
    EXPECT_EQ(rests, 1);
    // Seven entities against six materials: an entry may list more than one entity, and they are
    // joined here into a single list.
    EXPECT_EQ(entities, (std::vector<std::string>{"Continent_Crimea", "Continent_Crimea grey", "Continent_Africa",
                                                  "Continent_North_America", "Continent_Australia", "Continent_Eurasia",
                                                  "Continent_S_Am_Euro_Islands"}));
    EXPECT_EQ(materials, (std::vector<std::string>{"Crimea 01", "Africa 01", "North_America 01", "Australia 01",
                                                   "Eurasia 01", "Europa 01"}));
    EXPECT_EQ(bases.back(), "S_Am_Euro_Islands");
}

}  // namespace
