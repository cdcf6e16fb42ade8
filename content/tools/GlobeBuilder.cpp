#include "content/tools/GlobeBuilder.h"
#include "content/tools/SceneMeshes.h"

#include "Engine/GlobeGeometry.h"
#include "content/tools/ContentFiles.h"

#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace content {

namespace {


// Surface vertices of one mesh: position, normal and one texture set each,
// shared by key, with a 16-bit triangle list.
class MeshBuilder {
public:
    explicit MeshBuilder(std::string name) : m_Name(std::move(name)) {}

    // The vertex at that latitude/longitude; key identifies it for sharing.
    std::uint32_t Vertex(std::int64_t key, float latitude, float longitude, float radius, float u, float v) {
        const auto found = m_Keys.find(key);
        if (found != m_Keys.end()) return found->second;
        const auto index = static_cast<std::uint32_t>(m_Floats.size() / 8);
        Ogre::Vector3 position;
        LatLongToPosition(position, latitude, radius, longitude);
        const Ogre::Vector3 normal = position.normalisedCopy();
        m_Floats.insert(m_Floats.end(), {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v});
        m_Keys.emplace(key, index);
        return index;
    }

    // A triangle wound clockwise as seen from outside the globe (the side the
    // normals face); a triangle without area is dropped.
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Ogre::Vector3 pa = Position(a), pb = Position(b), pc = Position(c);
        const Ogre::Vector3 normal = (pb - pa).crossProduct(pc - pa);
        if (normal.squaredLength() <= 0.0f) return;
        // Anticlockwise on screen faces the viewer in a right-handed frame;
        // the globe's outside must see the clockwise order.
        if (normal.dotProduct(pa + pb + pc) > 0.0f) std::swap(b, c);
        m_Indices.insert(m_Indices.end(), {a, b, c});
    }

    void AddTo(ScenePack::Scene& scene, const std::vector<std::string>& names, const std::string& material) const {
        CheckSize();
        for (const std::string& name : names) AddMeshObject(scene, name, material, m_Floats, m_Indices);
    }

    // As one mesh of a frame that holds others.
    void AddTo(ScenePack::MeshFrame* frame, const std::string& material) const {
        CheckSize();
        if (!m_Indices.empty()) AddMesh(frame, material, m_Floats, m_Indices);
    }

private:
    void CheckSize() const {
        const size_t vertexCount = m_Floats.size() / 8;
        if (vertexCount >= 65536)
            throw std::runtime_error(m_Name + ": " + std::to_string(vertexCount) + " vertices, 65,535 at most");
    }

    Ogre::Vector3 Position(std::uint32_t index) const {
        const float* p = &m_Floats[static_cast<size_t>(index) * 8];
        return {p[0], p[1], p[2]};
    }

    std::string m_Name;
    std::vector<float> m_Floats;
    std::vector<std::uint32_t> m_Indices;
    std::map<std::int64_t, std::uint32_t> m_Keys;
};

std::int64_t CornerKey(int latitude, int longitude) { return (static_cast<std::int64_t>(latitude) + 90) * 1000 + longitude + 180; }

float U(const GeoRect& rect, float longitude) { return (longitude - rect.west) / static_cast<float>(rect.east - rect.west); }
float V(const GeoRect& rect, float latitude) { return (rect.north - latitude) / static_cast<float>(rect.north - rect.south); }

bool Contains(const GeoRect& rect, int south, int west, int size) {
    return south >= rect.south && south + size <= rect.north && west >= rect.west && west + size <= rect.east;
}

// slot "DiffuseAlpha" for a texture whose alpha says where the surface is.
void AddMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& texture,
                 const char* slot = "Diffuse") {
    ScenePack::Material* material = scene.add_materials();
    material->set_name(name);
    auto colour = [](ScenePack::Color* c, float value) {
        c->set_r(value);
        c->set_g(value);
        c->set_b(value);
        c->set_a(1.0f);
    };
    colour(material->mutable_diffuse(), 1.0f);
    colour(material->mutable_ambient(), 1.0f);
    colour(material->mutable_specular(), 0.0f);
    colour(material->mutable_self_illumination(), 0.0f);
    material->set_extra_value(0.0f);
    material->set_two_sided(false);
    ScenePack::TextureMap* map = material->add_maps();
    map->set_slot(slot);
    // Clamped along U and V: a patch's edge must not pick up the texture's far side.
    map->set_flags(0x28);
    map->set_uv_set(0);
    map->add_files(texture);
}

const GeoRect kWholeWorld{-90, 90, -180, 180};

void AddPolarCap(ScenePack::Scene& scene, const std::string& name, bool north, int limit, int step) {
    MeshBuilder cap(name);
    const float ring = static_cast<float>(north ? limit : -limit);
    const float pole = north ? 90.0f : -90.0f;
    for (int west = -180; west < 180; west += step) {
        const int east = west + step;
        // Each sector has its own pole vertex, so the texture's top row maps whole.
        const std::uint32_t tip =
            cap.Vertex(CornerKey(north ? 90 : -90, west) * 2 + 1, pole, west + step * 0.5f, kEarthRadius,
                       U(kWholeWorld, west + step * 0.5f), V(kWholeWorld, pole));
        const std::uint32_t a = cap.Vertex(CornerKey(static_cast<int>(ring), west) * 2, ring, static_cast<float>(west),
                                           kEarthRadius, U(kWholeWorld, west), V(kWholeWorld, ring));
        const std::uint32_t b = cap.Vertex(CornerKey(static_cast<int>(ring), east) * 2, ring, static_cast<float>(east),
                                           kEarthRadius, U(kWholeWorld, east), V(kWholeWorld, ring));
        cap.Triangle(tip, a, b);
    }
    cap.AddTo(scene, {name}, "Ocean 01");
}

// The ocean sphere in sectors of kSectorDegrees square, each a mesh of
// its own with its own vertices, so that the engine can leave out those that
// are out of view.
void AddOcean(ScenePack::Scene& scene, int step) {
    if (step <= 0 || kSectorDegrees % step != 0)
        throw std::invalid_argument("ocean grid step of " + std::to_string(step) + " degrees: not a divisor of " +
                                    std::to_string(kSectorDegrees));
    ScenePack::MeshFrame* frame = AddSceneObject(scene, "Ocean01")->add_frames();
    frame->set_time(0);
    for (int sectorNorth = 90; sectorNorth > -90; sectorNorth -= kSectorDegrees)
        for (int sectorWest = -180; sectorWest < 180; sectorWest += kSectorDegrees) {
            MeshBuilder ocean("Ocean01");
            for (int north = sectorNorth; north > sectorNorth - kSectorDegrees; north -= step) {
                const int south = north - step;
                for (int west = sectorWest; west < sectorWest + kSectorDegrees; west += step) {
                    const int east = west + step;
                    auto corner = [&](int latitude, int longitude) {
                        return ocean.Vertex(CornerKey(latitude, longitude), static_cast<float>(latitude),
                                            static_cast<float>(longitude), kOceanRadius, U(kWholeWorld, longitude),
                                            V(kWholeWorld, latitude));
                    };
                    const std::uint32_t nw = corner(north, west), ne = corner(north, east);
                    const std::uint32_t se = corner(south, east), sw = corner(south, west);
                    ocean.Triangle(nw, ne, se);
                    ocean.Triangle(nw, se, sw);
                }
            }
            ocean.AddTo(frame, "Ocean 01");
        }
}

}  // namespace

const std::vector<ContinentSpec>& EarthContinents() {
    // Rectangles in whole degrees (south, north, west, east). Cells are claimed
    // in this order; the split only decides which texture a cell samples, so
    // the rectangles follow the coasts loosely.
    static const std::vector<ContinentSpec> table = {
        {"Crimea", "Crimea 01", {"Continent_Crimea", "Continent_Crimea grey"}, {{44, 46, 32, 37}}, {44, 46, 32, 37}},
        {"Africa", "Africa 01", {"Continent_Africa"},
         {{-35, 36, -18, 33}, {-35, 12, 33, 52}, {36, 37, -2, 8}, {36, 38, 8, 12}}, {-35, 38, -18, 52}},
        {"North_America", "North_America 01", {"Continent_North_America"}, {{7, 84, -170, -10}}, {7, 84, -170, -10}},
        {"Australia", "Australia 01", {"Continent_Australia"}, {{-48, -10, 112, 180}, {-11, -1, 130, 155}},
         {-48, -1, 112, 180}},
        {"Eurasia", "Eurasia 01", {"Continent_Eurasia"}, {{0, 82, -25, 180}, {-11, 0, 95, 130}}, {-11, 82, -25, 180}},
        {"S_Am_Euro_Islands", "Europa 01", {"Continent_S_Am_Euro_Islands"}, {}, kWholeWorld, true},
    };
    return table;
}

bool IsWaterColour(const std::uint8_t* rgb) {
    // Deep water is near black with blue ahead; shallows are cyan. Snow and
    // ice are bright in every channel, so they count as land.
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    if (2 * b > 3 * r + 12 && 5 * b > 6 * g + 10) return true;
    // Shelf seas, lakes and the water along many coasts are darker still, too
    // dark for blue to lead by those margins: (0, 11, 10), (0, 15, 20). Taken
    // for land they were opaque black in the continents' textures, a black
    // rim around the coasts wherever the ocean beside them is bright (the
    // Sun's glint).
    const int brightest = std::max({r, g, b});
    if (brightest <= 40 && 3 * r <= b + 2 && 2 * b >= g) return true;
    // Right at the coasts the imagery draws a nearly black line of any hue,
    // (0, 9, 4), (9, 8, 8), (10, 10, 9); no land of it is that dark.
    if (brightest <= 16) return true;
    // Turbid shallow water is dark green with hardly any red: the Sea of
    // Azov (3, 20, 4) to (7, 26, 7), the Bohai, the North Caspian, river
    // mouths. The darkest land, forest, keeps a red of over half its green,
    // (20, 34, 8).
    return brightest <= 48 && 3 * r <= g;
}

namespace {

// A dark pixel of land with at least this many of its eight neighbours water
// is a speck of the sea's noise, not an island: water too. Islands of the
// imagery are brighter than the sea's darkest land colours.
constexpr int kSpeckWaterNeighbours = 5;
constexpr int kSpeckBrightest = 48;

// The row-major index of a pixel of a whole-world map: columns wrap round,
// rows stop at the poles.
size_t WorldIndex(const Image& map, int x, int y) {
    x = (x % map.width + map.width) % map.width;
    y = std::clamp(y, 0, map.height - 1);
    return static_cast<size_t>(y) * map.width + x;
}

// Whether the pixels of the box that are land (or water, with land false)
// fill the box.
bool AllOf(const Image& day, float south, float north, float west, float east, bool land) {
    const int y0 = std::clamp(static_cast<int>(std::floor((90.0f - north) / 180.0f * day.height)), 0, day.height - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil((90.0f - south) / 180.0f * day.height)), y0 + 1, day.height);
    const int x0 = static_cast<int>(std::floor((west + 180.0f) / 360.0f * day.width));
    const int x1 = std::clamp(static_cast<int>(std::ceil((east + 180.0f) / 360.0f * day.width)), x0 + 1, x0 + day.width);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (IsWaterColour(day.Pixel((x % day.width + day.width) % day.width, y)) == land) return false;
    return true;
}

}  // namespace

bool AllLand(const Image& day, float south, float north, float west, float east) {
    return AllOf(day, south, north, west, east, true);
}

bool AnyLand(const Image& day, float south, float north, float west, float east) {
    return !AllOf(day, south, north, west, east, false);
}

std::vector<bool> LandPixels(const Image& day) {
    std::vector<bool> land(static_cast<size_t>(day.width) * day.height);
    for (size_t i = 0; i < land.size(); ++i) land[i] = !IsWaterColour(&day.rgba[i * 4]);
    // Two rounds take in specks of two pixels too.
    for (int round = 0; round < 2; ++round) {
        std::vector<size_t> specks;
        for (int y = 0; y < day.height; ++y)
            for (int x = 0; x < day.width; ++x) {
                const size_t i = WorldIndex(day, x, y);
                const std::uint8_t* p = &day.rgba[i * 4];
                if (!land[i] || std::max({p[0], p[1], p[2]}) > kSpeckBrightest) continue;
                int water = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx != 0 || dy != 0) && !land[WorldIndex(day, x + dx, y + dy)]) ++water;
                if (water >= kSpeckWaterNeighbours) specks.push_back(i);
            }
        if (specks.empty()) break;
        for (size_t i : specks) land[i] = false;
    }
    return land;
}

namespace {

// How much of a coast pixel of colour c is land of colour `land`, the rest
// water of colour `water`: c's share along the line from the one to the
// other, 0..1; 1 when the two are too alike to tell.
float LandShare(const std::uint8_t* c, const float land[3], const float water[3]) {
    float along = 0.0f, length = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = land[k] - water[k];
        along += (c[k] - water[k]) * d;
        length += d * d;
    }
    constexpr float kAlike = 24.0f * 24.0f;
    return length < kAlike ? 1.0f : std::clamp(along / length, 0.0f, 1.0f);
}

}  // namespace

Image WithLandAlpha(const Image& day) {
    const std::vector<bool> land = LandPixels(day);
    const int width = day.width, height = day.height;
    // Inland: land whose eight neighbours are land too; the rest of the land is coast.
    std::vector<bool> inland(land.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool all = land[WorldIndex(day, x, y)];
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) all = land[WorldIndex(day, x + dx, y + dy)];
            inland[WorldIndex(day, x, y)] = all;
        }
    Image out = day;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = WorldIndex(day, x, y);
            std::uint8_t* pixel = &out.rgba[i * 4];
            pixel[3] = land[i] ? 255 : 0;
            if (!land[i] || inland[i]) continue;
            // The imagery's coast pixels blend the land with the dark sea:
            // opaque, they drew a dark outline round every coast. The land
            // within two pixels and the water beside tell how much is land.
            float landColour[3] = {0, 0, 0}, waterColour[3] = {0, 0, 0};
            int landCount = 0, waterCount = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const size_t n = WorldIndex(day, x + dx, y + dy);
                    const std::uint8_t* p = &day.rgba[n * 4];
                    if (inland[n]) {
                        for (int k = 0; k < 3; ++k) landColour[k] += p[k];
                        ++landCount;
                    } else if (!land[n] && std::abs(dx) <= 1 && std::abs(dy) <= 1) {
                        for (int k = 0; k < 3; ++k) waterColour[k] += p[k];
                        ++waterCount;
                    }
                }
            if (landCount == 0 || waterCount == 0) continue;
            for (int k = 0; k < 3; ++k) landColour[k] /= landCount, waterColour[k] /= waterCount;
            const float share = LandShare(&day.rgba[i * 4], landColour, waterColour);
            if (share >= 1.0f) continue;
            for (int k = 0; k < 3; ++k) pixel[k] = static_cast<std::uint8_t>(std::lround(landColour[k]));
            pixel[3] = static_cast<std::uint8_t>(std::lround(share * 255.0f));
        }
    ColourClearFromLand(out);
    return out;
}

Image WithAlphaOf(const Image& map, const Image& alphaSource) {
    if (map.width != alphaSource.width || map.height != alphaSource.height)
        throw std::runtime_error("the map and its alpha differ in size");
    Image out = map;
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = alphaSource.rgba[i];
    ColourClearFromLand(out);
    return out;
}

void ColourClearFromLand(Image& image) {
    // Breadth first from every pixel that is not clear: each clear pixel
    // reached takes the colour of the pixel it was reached from.
    const size_t count = static_cast<size_t>(image.width) * image.height;
    std::vector<std::uint32_t> queue;
    std::vector<bool> coloured(count);
    for (size_t i = 0; i < count; ++i)
        if (image.rgba[i * 4 + 3] != 0) {
            coloured[i] = true;
            queue.push_back(static_cast<std::uint32_t>(i));
        }
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t i = queue[head];
        const int x = static_cast<int>(i % image.width), y = static_cast<int>(i / image.width);
        const std::pair<int, int> around[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : around) {
            if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
            const size_t n = static_cast<size_t>(ny) * image.width + nx;
            if (coloured[n]) continue;
            coloured[n] = true;
            std::memcpy(&image.rgba[n * 4], &image.rgba[i * 4], 3);
            queue.push_back(static_cast<std::uint32_t>(n));
        }
    }
}

LandMask::LandMask(const Image& day, int cellDegrees, int polarLimit) : m_CellDegrees(cellDegrees) {
    if (cellDegrees <= 0 || 180 % cellDegrees != 0) throw std::runtime_error("cell size must divide 180 degrees");
    m_Cells.assign(static_cast<size_t>(Rows()) * Columns(), false);
    const std::vector<bool> land = LandPixels(day);
    for (int row = 0; row < Rows(); ++row) {
        const int south = SouthOf(row);
        if (south < -polarLimit || south + cellDegrees > polarLimit) continue;
        const int y0 = static_cast<int>(static_cast<long long>(row) * day.height / Rows());
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(row + 1) * day.height / Rows()));
        for (int column = 0; column < Columns(); ++column) {
            const int x0 = static_cast<int>(static_cast<long long>(column) * day.width / Columns());
            const int x1 =
                std::max(x0 + 1, static_cast<int>(static_cast<long long>(column + 1) * day.width / Columns()));
            bool any = false;
            for (int y = y0; y < y1 && !any; ++y)
                for (int x = x0; x < x1 && !any; ++x) any = land[static_cast<size_t>(y) * day.width + x];
            m_Cells[static_cast<size_t>(row) * Columns() + column] = any;
        }
    }
}

LandMask::LandMask(int cellDegrees, std::vector<bool> cells) : m_CellDegrees(cellDegrees), m_Cells(std::move(cells)) {
    if (cellDegrees <= 0 || 180 % cellDegrees != 0 || m_Cells.size() != static_cast<size_t>(Rows()) * Columns())
        throw std::runtime_error("land mask does not match its cell size");
}

std::vector<std::vector<Cell>> AssignCells(const LandMask& mask, const std::vector<ContinentSpec>& continents) {
    std::vector<std::vector<Cell>> cells(continents.size());
    const int size = mask.CellDegrees();
    for (int row = 0; row < mask.Rows(); ++row) {
        for (int column = 0; column < mask.Columns(); ++column) {
            if (!mask.IsLand(row, column)) continue;
            const int south = mask.SouthOf(row), west = mask.WestOf(column);
            int owner = -1;
            for (size_t i = 0; i < continents.size() && owner < 0; ++i)
                for (const GeoRect& claim : continents[i].claims)
                    if (Contains(claim, south, west, size)) owner = static_cast<int>(i);
            for (size_t i = 0; i < continents.size() && owner < 0; ++i)
                if (continents[i].rest) owner = static_cast<int>(i);
            if (owner >= 0) cells[static_cast<size_t>(owner)].push_back({row, column});
        }
    }
    return cells;
}

ScenePack::Scene BuildGlobeScene(const LandMask& mask, const std::vector<ContinentSpec>& continents,
                                 const GlobeOptions& options) {
    ScenePack::Scene scene;
    // A patch's cells reach into the sea along the coasts; its texture's sea is
    // see-through, so the ocean under it shows there as everywhere else.
    for (const ContinentSpec& continent : continents)
        AddMaterial(scene, continent.material, continent.base + "_G.dds", "DiffuseAlpha");
    if (options.ocean || options.polarCaps) AddMaterial(scene, "Ocean 01", "Ocean_Poles_G.dds");

    const std::vector<std::vector<Cell>> cells = AssignCells(mask, continents);
    const int size = mask.CellDegrees();
    for (size_t i = 0; i < continents.size(); ++i) {
        const ContinentSpec& continent = continents[i];
        if (cells[i].empty()) continue;
        // One mesh a sector that holds cells of the continent, in the sectors'
        // order, each with vertices of its own.
        std::map<int, MeshBuilder> sectors;
        for (const Cell& cell : cells[i]) {
            const int south = mask.SouthOf(cell.row), north = south + size;
            const int west = mask.WestOf(cell.column), east = west + size;
            const int sector = ((90 - north) / kSectorDegrees) * (360 / kSectorDegrees) + (west + 180) / kSectorDegrees;
            MeshBuilder& patch = sectors.try_emplace(sector, continent.entities.front()).first->second;
            auto corner = [&](int latitude, int longitude) {
                return patch.Vertex(CornerKey(latitude, longitude), static_cast<float>(latitude),
                                    static_cast<float>(longitude), kEarthRadius, U(continent.texture, longitude),
                                    V(continent.texture, latitude));
            };
            const std::uint32_t nw = corner(north, west), ne = corner(north, east);
            const std::uint32_t se = corner(south, east), sw = corner(south, west);
            patch.Triangle(nw, ne, se);
            patch.Triangle(nw, se, sw);
        }
        for (const std::string& name : continent.entities) {
            ScenePack::MeshFrame* frame = AddSceneObject(scene, name)->add_frames();
            frame->set_time(0);
            for (const auto& [sector, patch] : sectors) patch.AddTo(frame, continent.material);
        }
    }
    if (options.ocean) AddOcean(scene, options.oceanDegrees);
    // The caps are the globe's surface round the poles, lit and drawn with
    // the continents under the grid's lines; they are no pole markers, which
    // the engine shows and hides with the grid and draws over its lines.
    if (options.polarCaps) {
        AddPolarCap(scene, "Arctic_cap01", true, options.polarLimit, 1);
        AddPolarCap(scene, "Antarctic_cap01", false, options.polarLimit, 1);
    }
    // Small caps around the poles that a click on a pole finds; the engine
    // keeps their shape for picking and takes them out of the scene.
    if (options.poles) {
        if (!options.ocean && !options.polarCaps) AddMaterial(scene, "Ocean 01", "Ocean_Poles_G.dds");
        AddPolarCap(scene, "Pole_North", true, 89, 30);
        AddPolarCap(scene, "Pole_South", false, 89, 30);
    }
    return scene;
}

Image CutTexture(const Image& world, const GeoRect& rect, int maxWidth) {
    auto column = [&](int longitude) {
        return static_cast<int>(std::lround((longitude + 180) / 360.0 * world.width));
    };
    auto row = [&](int latitude) { return static_cast<int>(std::lround((90 - latitude) / 180.0 * world.height)); };
    const int x0 = column(rect.west), x1 = column(rect.east);
    const int y0 = row(rect.north), y1 = row(rect.south);
    const Image cut = Crop(world, x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
    const int width = std::min(CeilPowerOfTwo(cut.width), maxWidth);
    const int height = std::min(
        CeilPowerOfTwo(static_cast<int>(std::ceil(static_cast<double>(cut.height) * width / cut.width))), maxWidth);
    return Resize(cut, width, height);
}

}  // namespace content
