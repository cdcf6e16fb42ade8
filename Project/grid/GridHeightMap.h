// Relief heights under the grid's captions: for every cell of a regular
// latitude/longitude raster, the largest distance from the globe's centre at
// which the continents' geometry lies (0 where there is none), with a
// bilinear lookup. Computed once by casting rays through the continent meshes
// and kept in the user's cache folder for the next start.
//
// File layout (little-endian): uint64 column count, uint64 row count, float32
// cell size in degrees, 4 bytes of padding, then rows x columns float32
// values, row-major; row r starts at latitude -90 + r x cell, column c at
// longitude c x cell (east, 0 to 360). A value of 0 marks a cell whose ray
// met nothing: it has no height and takes no part in a lookup.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GridHeightMap {
public:
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr const char* kFileName = "GridHeightMap.bin";
    // The largest file taken: a map of cells down to a tenth of a degree.
    static constexpr std::uint64_t kMaxFileSize = kHeaderSize + 4ull * 3600 * 1800;
    // How far from the globe's radius, as a part of it, a height may lie:
    // far beyond any relief the globe can show (the Earth's own is a
    // five-hundredth of its radius, the faceting of a coarse mesh less).
    static constexpr float kReliefBand = 0.1f;

    // World-space triangles of one continent entity.
    struct ContinentMesh {
        std::vector<Ogre::Vector3> vertices;
        std::vector<std::uint32_t> indices;
    };

    // Loads the file from the cache folder, else through the resource system
    // (only ever a regular file, its header checked before the rest is
    // read). False, with the map unchanged, when there is no such file, or
    // when it or its content is refused (logged with the reason).
    bool Read(const std::string& name);
    // Takes the map from a file's bytes; false with the reason when the bytes
    // are not exactly one whole map of a cell size in (0, 180] with its own
    // counts and finite values that are 0 or, with the globe's radius known,
    // within the relief band round it. The map is unchanged then.
    bool Parse(const std::uint8_t* data, std::size_t size, std::string& why);
    // Why a file of that size with that header is no map (empty when it may
    // be one): the header is whole, its cell size and counts agree, and the
    // values fill the rest of the file exactly.
    static std::string CheckHeader(const std::uint8_t* header, std::size_t length, std::uint64_t fileSize);

    // The globe's radius, which the heights read must lie near; 0 (the
    // default) takes any finite height of at least 0.
    void SetEarthRadius(float radius) { m_fEarthRadius = radius; }

    // Collects the continent entities of the scene, then fills the values.
    void Compute(float cellSize, Ogre::SceneManager* sceneManager);
    // Fills the values from the continent meshes already held.
    void ComputeFromMeshes(float cellSize);

    // Writes the file into the cache folder, replacing a previous one whole;
    // false, with a log line, when it cannot.
    bool Write(const std::string& name) const;
    // The file's bytes.
    std::string Serialise() const;

    // Whether any cell met the globe's geometry: a map measured before the
    // globe was loaded holds nothing but zeros.
    bool HasGround() const;

    // Bilinear lookup in degrees over the corners that have a height (the
    // weights of the others left out); 0 for an empty map or where no corner
    // has one.
    float GetRadius(float latitude, float longitude) const;

    float GetCellSize() const { return m_fCellSize; }
    std::uint32_t GetColumnCount() const { return m_nColumns; }
    std::uint32_t GetRowCount() const { return m_nRows; }
    const std::vector<float>& GetValues() const { return m_Values; }
    std::map<std::string, ContinentMesh>& GetContinentMeshes() { return m_ContinentMeshes; }

    // The entities the map is computed from, in this order.
    static const std::vector<std::string>& ContinentNames();

private:
    float Value(std::uint32_t row, std::uint32_t column) const { return m_Values[row * m_nColumns + column]; }
    void CollectContinentMeshes(Ogre::SceneManager* sceneManager);

    std::map<std::string, ContinentMesh> m_ContinentMeshes;
    float m_fCellSize = 0.0f;
    float m_fEarthRadius = 0.0f;
    std::uint32_t m_nColumns = 0;
    std::uint32_t m_nRows = 0;
    std::vector<float> m_Values;
};
