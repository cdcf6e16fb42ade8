// The relief height cache of the grid: computing it from the continents of
// the scene, the file round trip, the bilinear lookup, and the files it
// refuses.
#include "Project/grid/GridHeightMap.h"
#include "Engine/GlobeGeometry.h"
#include "tests/Project/grid/GridPartFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreRay.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using testing_support::OgreTest;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A header and the values of a map, as the file holds them.
std::string MapBytes(std::uint64_t columns, std::uint64_t rows, float cell, const std::vector<float>& values) {
    // The header takes 24 bytes: columns at 0, rows at 8, cell size at 16. Only 20 of them are
    // filled; the last four stay zero, and the values start at byte 24.
    std::string bytes(24, '\0');
    std::memcpy(&bytes[0], &columns, 8);
    std::memcpy(&bytes[8], &rows, 8);
    std::memcpy(&bytes[16], &cell, 4);
    // Values go in as raw four-byte floats in the machine's own byte order, with no count of their
    // own, so a test can pair any header with any number of values.
    for (float value : values) bytes.append(reinterpret_cast<const char*>(&value), 4);
    return bytes;
}

// A one-degree map whose value tells its cell: row x 1000 + column.
std::string CellNumberMap() {
    // Values are stored row by row, 360 to a row. A column never reaches 1000, so no two cells
    // share a value, and the largest, 179359, is still exact in a float. A lookup that mixes up
    // rows and columns therefore gives a visibly different number.
    std::vector<float> values(180 * 360);
    for (int r = 0; r < 180; ++r)
        for (int c = 0; c < 360; ++c) values[r * 360 + c] = static_cast<float>(r * 1000 + c);
    return MapBytes(360, 180, 1.0f, values);
}

class GridHeightMapTest : public OgreTest {
protected:
    // The defaults cover the whole globe; narrower ranges make a patch. The name matters, because
    // Compute files each mesh under its continent name and the tests look it up by that name.
    Ogre::Entity* AddSphere(const std::string& name, float radius, int bands, float latitudeFrom = -90.0f,
                            float latitudeTo = 90.0f, float longitudeFrom = 0.0f, float longitudeTo = 360.0f) {
        return grid_fixtures::AddSphere(SceneManager(), kGroup, name, radius, bands, latitudeFrom, latitudeTo,
                                        longitudeFrom, longitudeTo);
    }
};

TEST_F(GridHeightMapTest, ASphereOceanGivesItsRadiusEverywhere) {
    // Its corners fall on no cell's corner but the poles: a ray along an
    // edge shared by two triangles may miss both.
    AddSphere("Ocean01", 100.0f, 37, -90.0f, 90.0f, 0.37f, 360.37f);
    GridHeightMap map;
    // One degree per cell gives 360 / 1 columns and 180 / 1 rows, which the counts below rely on.
    map.Compute(1.0f, SceneManager());
    ASSERT_EQ(map.GetColumnCount(), 360u);
    ASSERT_EQ(map.GetRowCount(), 180u);
    ASSERT_EQ(map.GetValues().size(), 360u * 180u);
    // Flat triangles lie a little inside the sphere between their corners.
    for (size_t i = 0; i < map.GetValues().size(); ++i)
        ASSERT_NEAR(map.GetValues()[i], 100.0f, 0.5f) << "cell " << i;
    // Every listed name has its entry; only the ocean has triangles.
    EXPECT_EQ(map.GetContinentMeshes().size(), GridHeightMap::ContinentNames().size());
    // at() throws for a missing name, so these two lines also prove that a continent absent from
    // the scene still has an entry, just one without triangles.
    EXPECT_FALSE(map.GetContinentMeshes().at("Ocean01").indices.empty());
    EXPECT_TRUE(map.GetContinentMeshes().at("Continent_Asia").indices.empty());

    // No continents at all: every ray misses.
    GridHeightMap empty;
    // A second scene manager is needed because the fixture's own scene already holds the ocean. It
    // is destroyed before the values are read, so the map has to keep its results by itself.
    Ogre::SceneManager* nothing = Root().createSceneManager();
    empty.Compute(1.0f, nothing);
    Root().destroySceneManager(nothing);
    for (float value : empty.GetValues()) ASSERT_EQ(value, 0.0f);
}

TEST_F(GridHeightMapTest, EachCellTakesTheFirstHitOfEveryMeshAndTheLargestOverTheMeshes) {
    // A coarse ocean and two raised patches over parts of it.
    AddSphere("Ocean01", 100.0f, 9);
    // Both patches lie above the ocean, so a ray through them meets two meshes and the larger
    // distance has to win. They do not overlap each other: Africa ends at latitude 30, Asia begins
    // at 40.
    AddSphere("Continent_Africa", 110.0f, 4, -20.0f, 30.0f, 10.0f, 50.0f);
    AddSphere("Continent_Asia", 105.0f, 3, 40.0f, 70.0f, 60.0f, 120.0f);
    GridHeightMap map;
    map.Compute(5.0f, SceneManager());
    ASSERT_EQ(map.GetColumnCount(), 72u);
    ASSERT_EQ(map.GetRowCount(), 36u);

    // Every ray against every triangle, in order, as a check of the lists of
    // triangles each corner tries.
    for (std::uint32_t r = 0; r < 36; ++r)
        for (std::uint32_t c = 0; c < 72; ++c) {
            // Row 0 is latitude -90 and column 0 is longitude 0, so row 18, column 6 stands for
            // latitude 0, longitude 30. These are exact grid points, where GetRadius returns the
            // cell's own value without blending in its neighbours.
            const float latitude = r * 5.0f - 90.0f, longitude = c * 5.0f;
            Ogre::Vector3 direction;
            // With radius 1 the direction has unit length, so the distance Ogre reports along the
            // ray from the centre is the radius of the ground itself.
            LatLongToPosition(direction, latitude, 1.0f, longitude);
            const Ogre::Ray ray(Ogre::Vector3::ZERO, direction);
            float expected = 0.0f;
            for (const auto& [name, mesh] : map.GetContinentMeshes())
                for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                    // The two flags accept hits on either side of a triangle, so the winding of
                    // the meshes does not affect the expected value.
                    const auto hit = Ogre::Math::intersects(ray, mesh.vertices[mesh.indices[t]],
                                                            mesh.vertices[mesh.indices[t + 1]],
                                                            mesh.vertices[mesh.indices[t + 2]], true, true);
                    if (hit.first) {
                        expected = std::max(expected, hit.second);
                        // This leaves only the triangle loop: the first hit in index order counts
                        // for this mesh, and the next mesh is still tried for a larger one.
                        break;
                    }
                }
            ASSERT_NEAR(map.GetRadius(latitude, longitude), expected, 1e-3f) << latitude << ", " << longitude;
        }
    // The raised patch shows through the ocean.
    EXPECT_NEAR(map.GetRadius(0.0f, 30.0f), 110.0f, 1.0f);
    // Latitude -45 is outside both patches, so only the ocean answers. The tolerance is wider
    // because the triangles of so coarse a sphere dip further below the radius between their
    // corners.
    EXPECT_NEAR(map.GetRadius(-45.0f, 30.0f), 100.0f, 3.5f);
}

TEST_F(GridHeightMapTest, AWrittenMapReadsBackThroughTheResourcesWhole) {
    TempDir cache;
    // Points the cache at the temporary folder for this test; the files go into its orbisle3d
    // subfolder.
    ScopedEnv env("XDG_CACHE_HOME", cache.Path().string());
    std::filesystem::create_directories(cache.Path() / "orbisle3d");
    // The cache folder is a resource location before the file exists, as at
    // start-up.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation((cache.Path() / "orbisle3d").string(),
                                                                   "FileSystem", kGroup);

    GridHeightMap written;
    std::string why;
    const std::string bytes = CellNumberMap();
    ASSERT_TRUE(written.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) << why;
    ASSERT_TRUE(written.Write("GridHeightMap.bin"));
    const std::filesystem::path file = cache.Path() / "orbisle3d" / "GridHeightMap.bin";
    // 24 bytes of header and 360 x 180 x 4 = 259200 bytes of values.
    EXPECT_EQ(std::filesystem::file_size(file), 259224u);

    GridHeightMap read;
    ASSERT_TRUE(read.Read("GridHeightMap.bin"));
    EXPECT_EQ(read.GetColumnCount(), 360u);
    EXPECT_EQ(read.GetRowCount(), 180u);
    EXPECT_EQ(read.GetCellSize(), 1.0f);
    // Compared exactly, not within a tolerance: the floats must survive the round trip bit for
    // bit.
    EXPECT_EQ(read.GetValues(), written.GetValues());

    // No such resource: false, the map unchanged, nothing said.
    Log().Clear();
    EXPECT_FALSE(read.Read("Missing.bin"));
    EXPECT_EQ(read.GetValues(), written.GetValues());
    EXPECT_FALSE(Log().Contains("Missing.bin"));
}

TEST_F(GridHeightMapTest, LookupsBlendTheFourCornersAndClampAtThePoles) {
    GridHeightMap map;
    std::string why;
    const std::string bytes = CellNumberMap();
    ASSERT_TRUE(map.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) << why;

    // The row is latitude + 90 and the column is the longitude. At 10.25, 20.5 the lookup is a
    // quarter of the way from row 100 to 101 and halfway from column 20 to 21: 100020.5 + 0.25 x
    // 1000 = 100270.5. The last row is latitude 89, so anything above it has no upper neighbour to
    // blend with.
    const struct {
        float latitude, longitude, radius;
        const char* what;
    } cases[] = {
        {0.0f, 359.5f, 90179.5f, "columns 359 and 0 blend across the seam"},
        {0.0f, -0.5f, 90179.5f, "negative longitudes wrap"},
        {0.0f, 720.25f, 90000.25f, "longitudes beyond a turn wrap"},
        {10.25f, 20.5f, 100270.5f, "four corners"},
        {-95.0f, 10.0f, 10.0f, "below -90 is -90"},
        {89.5f, 10.0f, 179010.0f, "the top row alone near the pole"},
        {90.0f, 10.0f, 179010.0f, "+90 clamps to the top row"},
        {120.0f, 10.0f, 179010.0f, "beyond +90 as well"},
    };
    for (const auto& each : cases)
        EXPECT_FLOAT_EQ(map.GetRadius(each.latitude, each.longitude), each.radius) << each.what;

    // An empty map knows no heights.
    EXPECT_EQ(GridHeightMap().GetRadius(10.0f, 10.0f), 0.0f);
}

TEST_F(GridHeightMapTest, CornersWhoseRayMetNothingTakeNoPartInALookup) {
    // Ground of radius 100 but for a few cells without a hit.
    std::vector<float> values(180 * 360, 100.0f);
    // Rows count from the south pole, so row 90 is latitude 0 and the lookup at 0.25, 10.25 falls
    // between rows 90 and 91.
    const auto cell = [](int row, int column) { return row * 360 + column; };
    values[cell(90, 10)] = 0.0f;                      // one corner of four
    values[cell(100, 20)] = values[cell(100, 21)] = 0.0f;  // the lower two
    for (int r : {120, 121})
        for (int c : {30, 31}) values[cell(r, c)] = 110.0f;
    values[cell(120, 30)] = 0.0f;                     // three of 110 and one without
    for (int r : {140, 141})
        for (int c : {40, 41}) values[cell(r, c)] = 0.0f;  // none
    values[cell(179, 50)] = 0.0f;                     // the top row alone
    const std::string bytes = MapBytes(360, 180, 1.0f, values);
    GridHeightMap map;
    std::string why;
    ASSERT_TRUE(map.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) << why;

    // The weights of the corners that do have a height are scaled up to fill the whole. At 0.25,
    // 10.25 the empty corner weighs 0.75 x 0.75 = 0.5625; a plain blend would give 43.75, while
    // dividing by the remaining 0.4375 gives 100. Directly on an empty corner that remainder is 0,
    // and the answer has to be 0 rather than a division by zero.
    const struct {
        float latitude, longitude, radius;
        const char* what;
    } cases[] = {
        {0.25f, 10.25f, 100.0f, "three corners of 100 and one without"},
        {0.0f, 10.0f, 0.0f, "on the corner without: the others weigh nothing there"},
        {10.75f, 20.5f, 100.0f, "the lower corners without"},
        {30.5f, 30.5f, 110.0f, "three of 110 and one without"},
        {50.5f, 40.5f, 0.0f, "no corner with a height"},
        {89.5f, 50.5f, 100.0f, "the top row, one corner without"},
        {10.5f, 100.5f, 100.0f, "all four with a height"},
    };
    for (const auto& each : cases)
        EXPECT_FLOAT_EQ(map.GetRadius(each.latitude, each.longitude), each.radius) << each.what;
}

TEST_F(GridHeightMapTest, WithTheGlobesRadiusKnownOnlyHeightsNearItAreTaken) {
    // With a radius of 100 the accepted band runs from 90 to 110, both ends included. 0 lies
    // outside it but is still taken, since it marks a cell whose ray met nothing; the smallest
    // float above 0 is not.
    const struct {
        float value;
        bool taken;
        const char* what;
    } cases[] = {
        {0.0f, true, "no hit"},
        {100.0f, true, "the radius"},
        {90.0f, true, "the band's floor"},
        {110.0f, true, "the band's ceiling"},
        {89.0f, false, "below the band"},
        {111.0f, false, "above the band"},
        {std::numeric_limits<float>::max(), false, "the largest float"},
        {std::numeric_limits<float>::denorm_min(), false, "the smallest above 0"},
    };
    for (const auto& each : cases) {
        std::vector<float> values(180 * 360, 100.0f);
        // A single bad cell among good ones is enough to refuse the whole map.
        values[4321] = each.value;
        const std::string bytes = MapBytes(360, 180, 1.0f, values);
        GridHeightMap map;
        // Set before Parse, because Parse is where the heights are checked against the band.
        map.SetEarthRadius(100.0f);
        std::string why;
        EXPECT_EQ(map.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why), each.taken)
            << each.what << ": " << why;
        EXPECT_EQ(map.GetValues().empty(), !each.taken) << each.what;
    }
    // Without the radius, any finite height of at least 0.
    std::vector<float> values(180 * 360, std::numeric_limits<float>::max());
    // The same largest float that the band refuses above is accepted here, as it is finite.
    const std::string bytes = MapBytes(360, 180, 1.0f, values);
    GridHeightMap map;
    std::string why;
    EXPECT_TRUE(map.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) << why;
}

TEST_F(GridHeightMapTest, TheCacheFolderIsReadWithoutBeingAResourceLocation) {
    TempDir cache;
    ScopedEnv env("XDG_CACHE_HOME", cache.Path().string());
    GridHeightMap written;
    std::string why;
    const std::string bytes = CellNumberMap();
    ASSERT_TRUE(written.Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) << why;
    ASSERT_TRUE(written.Write(GridHeightMap::kFileName));
    // Establishes the premise: no resource group knows the file, so Read can only succeed by
    // looking in the cache folder itself.
    ASSERT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(GridHeightMap::kFileName));
    GridHeightMap read;
    ASSERT_TRUE(read.Read(GridHeightMap::kFileName));
    EXPECT_EQ(read.GetValues(), written.GetValues());
}

TEST_F(GridHeightMapTest, FilesThatAreNotOneWholeMapAreRefusedAndChangeNothing) {
    const std::vector<float> ones(180 * 360, 1.0f);
    const std::string good = MapBytes(360, 180, 1.0f, ones);
    std::vector<float> negative = ones;
    negative[1234] = -1.0f;
    std::vector<float> infinite = ones;
    infinite[99] = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several cases are built so that one particular check must catch them. A cell of 200 yields 1
    // column and 0 rows when the divisions are cut to whole numbers, so its counts agree with its
    // size. The 361-column map has exactly the bytes it claims, but not the 360 columns of a
    // one-degree cell. The huge counts multiply to 2^123, far beyond 64 bits, so their product
    // cannot be trusted for a size comparison.
    const struct {
        std::string bytes;
        const char* what;
    } cases[] = {
        {good.substr(0, 10), "shorter than the header"},
        {good.substr(0, good.size() - 4), "one value short"},
        {good + "x", "one byte too long"},
        {MapBytes(360, 180, 0.0f, ones), "cell 0"},
        {MapBytes(360, 180, nan, ones), "cell NaN"},
        {MapBytes(360, 180, -1.0f, ones), "negative cell"},
        {MapBytes(1, 0, 200.0f, {}), "cell beyond 180"},
        {MapBytes(360ull << 32, 180, 1.0f, ones), "counts with high bits set"},
        {MapBytes(0x4000000000000000ull, 0x2000000000000000ull, 1.0f, ones), "huge counts"},
        {MapBytes(361, 180, 1.0f, std::vector<float>(180 * 361, 1.0f)), "counts that do not match the cell"},
        {MapBytes(0xFFFFFFFFull, 0x7FFFFFFFull, 1.0e-35f, ones), "counts of a tiny cell, far past the bytes"},
        {MapBytes(360, 180, 1.0f, negative), "a negative value"},
        {MapBytes(360, 180, 1.0f, infinite), "an infinite value"},
    };
    for (const auto& each : cases) {
        GridHeightMap map;
        std::string why;
        EXPECT_FALSE(map.Parse(reinterpret_cast<const std::uint8_t*>(each.bytes.data()), each.bytes.size(), why))
            << each.what;
        // A refusal has to give a reason as well as return false.
        EXPECT_FALSE(why.empty()) << each.what;
        EXPECT_TRUE(map.GetValues().empty()) << each.what;
    }

    // A 15-degree map is whole with 24 x 12 values.
    GridHeightMap coarse;
    std::string why;
    // The counts follow from the cell: 360 / 15 = 24 and 180 / 15 = 12. This shows that the
    // refusals above do not come from a fixed one-degree size.
    const std::string fifteen = MapBytes(24, 12, 15.0f, std::vector<float>(24 * 12, 2.0f));
    EXPECT_TRUE(coarse.Parse(reinterpret_cast<const std::uint8_t*>(fifteen.data()), fifteen.size(), why)) << why;
    EXPECT_FLOAT_EQ(coarse.GetRadius(33.0f, 100.0f), 2.0f);
}

}  // namespace
