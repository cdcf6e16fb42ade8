/*
 * Measures how far the continents' surface lies from the globe's centre on a latitude/longitude
 * raster, stores the result in a binary file and looks heights up in it. Compute collects
 * world-space triangles from the scene and casts one ray per cell and mesh, with CornerBuckets
 * narrowing the triangles to test. Serialise and Write produce the file; Read fetches it and
 * passes its bytes through CheckHeader and Parse, which replace the map only when everything fits.
 * GetRadius then interpolates between cell corners, whichever way the values came.
 */
#include "Project/grid/GridHeightMap.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MeshGeometry.h"
#include "desktop/Text.h"
#include "FileUtils/FileUtils.h"
#include "platform/AtomicFile.h"
#include "platform/KeptFile.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr float kPi = 3.14159265358979f;

// Starts at the highest byte, p[7], and shifts down to p[0], so the result does not depend on the
// machine's byte order or on the alignment of p.
std::uint64_t ReadU64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

void AppendU64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies the float's bits with memcpy, as reading them through a cast pointer would break the
// aliasing rules, and writes the lowest byte first. ReadFloat is the inverse.
void AppendFloat(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

float ReadFloat(const std::uint8_t* p) {
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The triangles a ray from the centre can meet at one cell corner: those
// whose directions, seen from the centre, lie in a cap round the corner's
// direction. Triangles too wide for a cap are tested for every corner. The
// lists keep the triangles' order, so the first hit found is the first hit
// of the whole mesh.
class CornerBuckets {
public:
    // Gives each usable triangle a cap, a centre direction and an angle holding its three corners,
    // and enters the triangle at the cell corners inside that cap. A window of rows and columns
    // limits which corners are compared. Triangles are visited in ascending order, so both kinds
    // of list come out sorted, which FirstHit needs for its merge.
    CornerBuckets(const GridHeightMap::ContinentMesh& mesh, float cellSize, std::uint32_t rows,
                  std::uint32_t columns, const std::vector<Ogre::Vector3>& directions)
        : m_Buckets(static_cast<std::size_t>(rows) * columns) {
        const std::size_t triangles = mesh.indices.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            const std::uint32_t* index = &mesh.indices[t * 3];
            // A triangle with an index past the vertices enters no list, which lets FirstHit use
            // the indices unchecked.
            if (index[0] >= mesh.vertices.size() || index[1] >= mesh.vertices.size() ||
                index[2] >= mesh.vertices.size())
                continue;
            Ogre::Vector3 corner[3];
            bool degenerate = false;
            for (int i = 0; i < 3; ++i) {
                corner[i] = mesh.vertices[index[i]];
                // A corner at the globe's centre has no direction to normalise, so no cap can be
                // formed.
                if (corner[i].squaredLength() <= 1e-12f) degenerate = true;
                else corner[i].normalise();
            }
            Ogre::Vector3 centre = corner[0] + corner[1] + corner[2];
            float cosCap = -1.0f;
            if (!degenerate && centre.squaredLength() > 1e-12f) {
                centre.normalise();
                // The smallest cosine belongs to the corner farthest from the centre, so this cap
                // contains all three corners and, being narrower than a hemisphere when kept, the
                // whole triangle between them.
                cosCap = std::min({centre.dotProduct(corner[0]), centre.dotProduct(corner[1]),
                                   centre.dotProduct(corner[2])});
            }
            // Wider than about 80 degrees from its centre (or through the
            // centre of the globe): tested everywhere.
            if (cosCap < 0.17f) {
                m_Always.push_back(static_cast<std::uint32_t>(t));
                continue;
            }
            // Rounding can lift the cosine just above 1, where acos gives NaN, hence the clamp.
            // The added 0.001 radian keeps corners lying exactly on the cap's rim.
            const float capAngle = std::acos(std::clamp(cosCap, -1.0f, 1.0f)) + 1e-3f;
            const float cosWithMargin = std::cos(capAngle);
            const float latitude = std::asin(std::clamp(centre.z, -1.0f, 1.0f)) * 180.0f / kPi;
            // Longitude 0 points along -Y and 90 along +X. The cells' directions must follow the
            // same convention, or the window would miss the corners under the triangle.
            const float longitude = std::atan2(centre.x, -centre.y) * 180.0f / kPi;
            const float capDegrees = capAngle * 180.0f / kPi;
            // One more cell on either side covers rounding. With 1 degree cells, a cap of about 5
            // degrees at latitude 0 gives -6 to 6, that is rows 84 to 96 or a row more.
            const float lowest = latitude - capDegrees - cellSize, highest = latitude + capDegrees + cellSize;
            const long firstRow = std::max(0L, static_cast<long>(std::floor((lowest + 90.0f) / cellSize)));
            const long lastRow =
                std::min(static_cast<long>(rows) - 1, static_cast<long>(std::ceil((highest + 90.0f) / cellSize)));
            // Meridians draw together towards the poles, so a cap there spans more longitude. At
            // 89 degrees or beyond the whole row is taken.
            const float steepest = std::max(std::fabs(lowest), std::fabs(highest));
            long firstColumn = 0, columnCount = columns;
            if (steepest < 89.0f) {
                // With 1 degree cells and a cap of 5 degrees at latitude 54, the steepest latitude
                // is 60: 5 / cos 60 + 1 gives 11 degrees to either side of the centre.
                const float spread = capDegrees / std::cos(steepest * kPi / 180.0f) + cellSize;
                if (spread < 180.0f) {
                    firstColumn = static_cast<long>(std::floor((longitude - spread) / cellSize));
                    // Never more than one full turn, so a triangle is not entered twice in the
                    // same cell.
                    columnCount = std::min(static_cast<long>(columns),
                                           static_cast<long>(std::ceil(2.0f * spread / cellSize)) + 2);
                }
            }
            for (long r = firstRow; r <= lastRow; ++r)
                for (long k = 0; k < columnCount; ++k) {
                    // The remainder keeps the sign of a negative column: with 360 columns, -3
                    // stays -3 and the next line makes it 357.
                    long c = (firstColumn + k) % static_cast<long>(columns);
                    if (c < 0) c += columns;
                    const std::size_t cell = static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(c);
                    // The exact test; the window above only saves comparisons.
                    if (directions[cell].dotProduct(centre) >= cosWithMargin)
                        m_Buckets[cell].push_back(static_cast<std::uint32_t>(t));
                }
        }
    }

    // The first hit of the ray in triangle order, or a negative distance.
    float FirstHit(const GridHeightMap::ContinentMesh& mesh, std::size_t cell, const Ogre::Ray& ray) const {
        const std::vector<std::uint32_t>& own = m_Buckets[cell];
        std::size_t a = 0, b = 0;
        // Merges the two ascending lists: with own {2, 9} and m_Always {5} the order is 2, 5, 9.
        // Testing one list after the other could return a different triangle than a pass over the
        // whole mesh.
        while (a < own.size() || b < m_Always.size()) {
            std::uint32_t t = 0;
            if (b >= m_Always.size() || (a < own.size() && own[a] < m_Always[b]))
                t = own[a++];
            else
                t = m_Always[b++];
            const std::uint32_t* index = &mesh.indices[static_cast<std::size_t>(t) * 3];
            // Both faces count, since a ray from the centre meets an outward-facing surface from
            // behind.
            const auto hit = Ogre::Math::intersects(ray, mesh.vertices[index[0]], mesh.vertices[index[1]],
                                                    mesh.vertices[index[2]], true, true);
            if (hit.first) return hit.second;
        }
        return -1.0f;
    }

private:
    std::vector<std::vector<std::uint32_t>> m_Buckets;
    std::vector<std::uint32_t> m_Always;
};

}  // namespace

// These must match the entity names in the scene. CollectContinentMeshes leaves an empty mesh for
// a name it does not find and reports nothing.
const std::vector<std::string>& GridHeightMap::ContinentNames() {
    static const std::vector<std::string> names = {
        "Ocean01",         "Continent_Arctic",        "Continent_Australia01",   "Continent_Oceania",
        "Continent_South America", "Continent_North America", "Continent_Asia", "Continent_Europa",
        "Continent_Antarctica",    "Continent_Africa",
    };
    return names;
}

bool GridHeightMap::Read(const std::string& name) {
    const platform::KeptFileFormat format{kMaxFileSize, kHeaderSize, &GridHeightMap::CheckHeader};
    // The copy in the cache folder first (perhaps written by this run, after
    // the resource folders were indexed), else one the resources hold.
    // Only from a private folder of the user's.
    const std::filesystem::path folder = platform::PrivateFolder(platform::CacheDir(), "Cache", false);
    platform::KeptFile file;
    if (!folder.empty()) file = platform::ReadKeptFile(folder / name, format);
    // The resources are asked only when the cached copy is missing. One that exists but is refused
    // ends the read below with a log line.
    if (file.outcome == platform::KeptFile::Outcome::Missing) file = ReadKeptResource(name, format);
    if (file.outcome == platform::KeptFile::Outcome::Missing) return false;
    std::string why = file.why;
    // For a file that was not read, why keeps the reader's reason; Parse overwrites it with its
    // own.
    if (file.IsRead() && Parse(file.bytes.data(), file.bytes.size(), why)) return true;
    LogMessage(FormatString("%s: %s refused: %s", __PRETTY_FUNCTION__, name.c_str(), why.c_str()));
    return false;
}

std::string GridHeightMap::CheckHeader(const std::uint8_t* data, std::size_t length, std::uint64_t fileSize) {
    if (length < kHeaderSize || fileSize < kHeaderSize) return "shorter than its header";
    if (fileSize > kMaxFileSize) return "longer than any map";
    const std::uint64_t columns = ReadU64(data);
    const std::uint64_t rows = ReadU64(data + 8);
    const float cell = ReadFloat(data + 16);
    if (!std::isfinite(cell) || cell <= 0.0f || cell > 180.0f) return "cell size out of range";
    // With a cell of 1 degree this demands 180 rows and 360 columns: 64800 values, or 259200 bytes
    // after the 24 of the header.
    const double expectedRows = std::floor(180.0 / static_cast<double>(cell));
    const double expectedColumns = std::floor(360.0 / static_cast<double>(cell));
    if (static_cast<double>(rows) != expectedRows || static_cast<double>(columns) != expectedColumns)
        return "counts do not match the cell size";
    // The counts match a cell size of at least the smallest positive float,
    // but may still be far too many for the bytes there are.
    const std::uint64_t available = (fileSize - kHeaderSize) / 4;
    // The order matters: zero rows are ruled out before the division, and the division bounds the
    // product before it is formed, so rows * columns cannot overflow.
    if (rows == 0 || columns == 0 || columns > available / rows || rows * columns != available ||
        (fileSize - kHeaderSize) % 4 != 0)
        return "length does not match the counts";
    return {};
}

// Checks everything into a local vector and touches the members only after the last value has
// passed, which keeps the old map whole on failure.
bool GridHeightMap::Parse(const std::uint8_t* data, std::size_t size, std::string& why) {
    why = CheckHeader(data, size, size);
    if (!why.empty()) return false;
    const std::uint64_t columns = ReadU64(data);
    const std::uint64_t rows = ReadU64(data + 8);
    const float cell = ReadFloat(data + 16);
    const float lowest = m_fEarthRadius * (1.0f - kReliefBand), highest = m_fEarthRadius * (1.0f + kReliefBand);
    std::vector<float> values(static_cast<std::size_t>(rows * columns));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = ReadFloat(data + kHeaderSize + 4 * i);
        if (!std::isfinite(values[i]) || values[i] < 0.0f) {
            why = "a value is negative or not finite";
            return false;
        }
        // With a radius of 100 the accepted heights run from about 90 to 110. Zero passes as the
        // mark of a cell without ground, and an unset radius skips the test.
        if (m_fEarthRadius > 0.0f && values[i] != 0.0f && (values[i] < lowest || values[i] > highest)) {
            why = FormatString("a height of %g lies outside %g to %g", values[i], lowest, highest);
            return false;
        }
    }
    // The held meshes no longer belong to these values. ComputeFromMeshes called after this,
    // without collecting again, would fill the map with zeros.
    m_ContinentMeshes.clear();
    m_fCellSize = cell;
    m_nColumns = static_cast<std::uint32_t>(columns);
    m_nRows = static_cast<std::uint32_t>(rows);
    m_Values = std::move(values);
    return true;
}

void GridHeightMap::CollectContinentMeshes(Ogre::SceneManager* sceneManager) {
    for (const std::string& name : ContinentNames()) {
        ContinentMesh& mesh = m_ContinentMeshes[name];
        // Drops triangles of an earlier collection, also when the entity is now gone.
        mesh = ContinentMesh();
        if (!sceneManager || !sceneManager->hasEntity(name)) continue;
        Ogre::Entity* entity = sceneManager->getEntity(name);
        const Ogre::SceneNode* node = entity->getParentSceneNode();
        // The node's derived transform puts the vertices in world space. The rays start at the
        // world origin, so the globe must be centred there.
        ExtractMeshGeometry(node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO,
                            node ? node->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY,
                            node ? node->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE, entity->getMesh(),
                            mesh.vertices, mesh.indices);
    }
}

void GridHeightMap::Compute(float cellSize, Ogre::SceneManager* sceneManager) {
    CollectContinentMeshes(sceneManager);
    ComputeFromMeshes(cellSize);
}

void GridHeightMap::ComputeFromMeshes(float cellSize) {
    // An unusable cell size falls back to 1 degree; the division below would otherwise meet zero
    // or NaN.
    if (!std::isfinite(cellSize) || cellSize <= 0.0f || cellSize > 180.0f) cellSize = 1.0f;
    m_fCellSize = cellSize;
    // Fractions are cut off: cells of 7 degrees give 51 columns and 25 rows.
    m_nColumns = static_cast<std::uint32_t>(360.0f / cellSize);
    m_nRows = static_cast<std::uint32_t>(180.0f / cellSize);
    m_Values.assign(static_cast<std::size_t>(m_nRows) * m_nColumns, 0.0f);

    // The rays start at the globe's centre towards each cell's south-west corner.
    std::vector<Ogre::Vector3> directions(m_Values.size());
    for (std::uint32_t r = 0; r < m_nRows; ++r)
        for (std::uint32_t c = 0; c < m_nColumns; ++c) {
            const float latitude = static_cast<float>(r) * cellSize - 90.0f;
            const float longitude = static_cast<float>(c) * cellSize;
            // The radius of 1 makes unit vectors, so the ray's hit parameter is directly the
            // distance from the centre.
            LatLongToPosition(directions[r * m_nColumns + c], latitude, 1.0f, longitude);
        }

    for (const auto& [name, mesh] : m_ContinentMeshes) {
        if (mesh.indices.size() < 3) continue;
        const CornerBuckets buckets(mesh, cellSize, m_nRows, m_nColumns, directions);
        for (std::size_t cell = 0; cell < m_Values.size(); ++cell) {
            const float distance = buckets.FirstHit(mesh, cell, Ogre::Ray(Ogre::Vector3::ZERO, directions[cell]));
            // Within one mesh the first hit counts, between meshes the larger distance, so the
            // order in which the map yields the meshes does not matter. A miss is negative and
            // leaves the cell as it was.
            if (distance >= 0.0f) m_Values[cell] = std::max(m_Values[cell], distance);
        }
    }
}

// The header is 8 + 8 + 4 bytes and 4 of padding, together kHeaderSize. CheckHeader and Parse read
// at these same offsets, so a change here needs one there.
std::string GridHeightMap::Serialise() const {
    std::string out;
    out.reserve(kHeaderSize + 4 * m_Values.size());
    AppendU64(out, m_nColumns);
    AppendU64(out, m_nRows);
    AppendFloat(out, m_fCellSize);
    out.append(4, '\0');
    for (float value : m_Values) AppendFloat(out, value);
    return out;
}

bool GridHeightMap::Write(const std::string& name) const {
    // Only into a private folder of the user's (none: nothing kept).
    const std::filesystem::path folder = platform::PrivateFolder(platform::CacheDir(), "Cache", true);
    if (folder.empty()) return false;
    const std::string failure = platform::WriteFileAtomically(folder / name, Serialise(), 0644);
    if (failure.empty()) return true;
    LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, failure.c_str()));
    return false;
}

bool GridHeightMap::HasGround() const {
    return std::any_of(m_Values.begin(), m_Values.end(), [](float value) { return value > 0.0f; });
}

// Finds the cell that holds the point and blends its four corners by their nearness. Latitudes
// beyond the poles are clamped and longitudes of any turn are wrapped into [0, 360).
float GridHeightMap::GetRadius(float latitude, float longitude) const {
    if (m_Values.empty() || m_nRows == 0 || m_nColumns == 0 || !std::isfinite(latitude) || !std::isfinite(longitude))
        return 0.0f;
    const float s = m_fCellSize;
    const float y = std::clamp(latitude + 90.0f, 0.0f, 180.0f);
    // fmod keeps the sign, so -10 becomes 350 by the first loop. The second is needed because
    // adding 360 to a tiny negative float can round to 360 itself.
    float x = std::fmod(longitude, 360.0f);
    while (x < 0.0f) x += 360.0f;
    while (x >= 360.0f) x -= 360.0f;

    // Latitude +90 lies on the row after the last: the last row stands for it.
    const std::uint32_t r0 = std::min(static_cast<std::uint32_t>(y / s), m_nRows - 1);
    const std::uint32_t r1 = r0 + 1;
    // How far the point lies between the rows: with 1 degree cells, latitude 10.25 gives y =
    // 100.25, row 100 and fy = 0.25, so the lower row weighs 0.75.
    const float fy = std::fmod(y, s) / s;
    const std::uint32_t c0 = std::min(static_cast<std::uint32_t>(x / s), m_nColumns - 1);
    // The last column's eastern neighbour is column 0, which closes the seam at longitude 360.
    const std::uint32_t c1 = c0 + 1 == m_nColumns ? 0 : c0 + 1;
    const float fx = std::fmod(x, s) / s;

    // Corners without a height (their ray met nothing) take no part: the
    // others share the whole weight.
    float sum = 0.0f, weight = 0.0f;
    const auto corner = [&](std::uint32_t row, std::uint32_t column, float w) {
        const float value = Value(row, column);
        if (value <= 0.0f) return;
        sum += w * value;
        weight += w;
    };
    // Without a row above, the lower row takes the full weight, so the weights still add up to 1.
    const float lowerWeight = r1 >= m_nRows ? 1.0f : 1.0f - fy;
    corner(r0, c0, (1.0f - fx) * lowerWeight);
    corner(r0, c1, fx * lowerWeight);
    if (r1 < m_nRows) {
        corner(r1, c0, (1.0f - fx) * fy);
        corner(r1, c1, fx * fy);
    }
    // Heights of 100, 100 and 104 with one empty corner, in the middle of a cell, give 76 / 0.75,
    // about 101.3. Exactly on an empty corner the neighbours weigh 0 and so does the sum, and the
    // result is 0.
    return weight > 0.0f ? sum / weight : 0.0f;
}
