// The area records of the grass cache. A record is checked whole against the
// end of the image before anything is made from it, so a damaged one leaves
// nothing behind and the caller can scatter again.
#include "Project/population/EarthGrassArea.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"

#include <OgreEntity.h>
#include <OgreTextureManager.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>

namespace {

// Little-endian fields inside [data, end); sizes in 64-bit arithmetic.
class RecordReader {
public:
    // A cursor whose end does not lie past its position gets size zero, so the first field read
    // fails instead of the negative distance turning into a huge unsigned size.
    explicit RecordReader(const GrassCacheCursor& cursor)
        : m_Data(cursor.position),
          m_Size(cursor.end > cursor.position ? static_cast<std::uint64_t>(cursor.end - cursor.position) : 0) {}

    // The subtraction cannot wrap as long as the offset never passes the size, which holds because
    // every advance follows a successful Has for at least that many bytes.
    bool Has(std::uint64_t bytes) const { return bytes <= m_Size - m_Offset; }
    const std::uint8_t* Here() const { return m_Data + m_Offset; }
    std::uint64_t Offset() const { return m_Offset; }
    // Does no check of its own: call Has for the same bytes first, or the next Has would compare
    // against a wrapped remainder.
    void Skip(std::uint64_t bytes) { m_Offset += bytes; }

    // Assembles the value byte by byte, so the field needs no alignment: 2C 01 00 00 gives 44 +
    // 256 = 300. On failure neither the value nor the offset changes.
    bool U32(std::uint32_t& value) {
        if (!Has(4)) return false;
        const std::uint8_t* p = Here();
        value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                (std::uint32_t(p[3]) << 24);
        m_Offset += 4;
        return true;
    }
    bool Text(std::string& text) {
        std::uint32_t length = 0;
        if (!U32(length)) return false;
        // Text is padded to a multiple of four: length 5 takes 8 bytes, length 8 takes 8, length 0
        // none. Rounding in 64 bits keeps a length near the 32-bit maximum from wrapping to a
        // small number and passing the check below.
        const std::uint64_t padded = (std::uint64_t(length) + 3) & ~std::uint64_t(3);
        if (!Has(padded)) return false;
        text.assign(reinterpret_cast<const char*>(Here()), length);
        m_Offset += padded;
        return true;
    }

private:
    const std::uint8_t* m_Data;
    std::uint64_t m_Size;
    std::uint64_t m_Offset = 0;
};

// Where one cell's blocks lie. The pointers refer into the cache image itself, so they hold only
// while that memory does; for an empty cell they stay null.
struct CellRecord {
    std::uint32_t vertexCount = 0, indexCount = 0;
    const std::uint8_t* vertices = nullptr;
    const std::uint8_t* indices = nullptr;
};

void WriteU32(std::ostream& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.write(bytes, 4);
}

void WriteText(std::ostream& out, const std::string& text) {
    WriteU32(out, static_cast<std::uint32_t>(text.size()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    static const char zeros[3] = {0, 0, 0};
    // The outer remainder turns a pad of 4 into 0: size 5 gives 3 zeros, size 8 gives none. This
    // has to match the rounding in RecordReader::Text, or every later field would be read from the
    // wrong place.
    out.write(zeros, static_cast<std::streamsize>((4 - text.size() % 4) % 4));
}

}  // namespace

// Works in two passes. The first walks the record with the reader's own offset and notes where
// each cell's blocks lie; the second copies those blocks and hands them to MakeCellFromRecord. A
// new check belongs in the first pass, because the second changes members and has no way to undo
// that.
bool CEarthGrassArea::ReadRecord(GrassCacheCursor& cursor) {
    RecordReader reader(cursor);
    // Takes the reader by reference, so the logged byte is where reading stood at the failure,
    // counted from the start of this record and not of the image.
    auto refuse = [&](const char* why) {
        LogMessage(FormatString("%s: Grass cache record refused at byte %llu: %s.", __PRETTY_FUNCTION__,
                                static_cast<unsigned long long>(reader.Offset()), why));
        return false;
    };

    std::string name, bladeName, lightmapName;
    if (!reader.Text(name)) return refuse("the area name runs past the end");
    if (!reader.Text(bladeName)) return refuse("the blade texture name runs past the end");
    if (!reader.Text(lightmapName)) return refuse("the lightmap name runs past the end");
    std::uint32_t cellCount = 0;
    if (!reader.U32(cellCount)) return refuse("the cell count runs past the end");
    // Checked before the vector below is sized, so a damaged count cannot ask for a huge
    // allocation.
    if (cellCount > kMaxCells) return refuse("more cells than the largest grid");

    // A cell: its vertex count (0: an empty cell, nothing follows), index
    // count and index size, the vertices as seven floats each and the 32-bit
    // indices.
    std::vector<CellRecord> cells(cellCount);
    for (CellRecord& cell : cells) {
        if (!reader.U32(cell.vertexCount)) return refuse("a cell runs past the end");
        if (cell.vertexCount == 0) continue;
        std::uint32_t indexSize = 0;
        if (!reader.U32(cell.indexCount) || !reader.U32(indexSize)) return refuse("a cell header runs past the end");
        if (indexSize != 4) return refuse("an index size other than 4");
        if (cell.indexCount == 0 || cell.indexCount % 3 != 0) return refuse("a cell without whole triangles");
        // A 32-bit count times 28 can exceed 32 bits, hence the 64-bit product. Four vertices and
        // six indices need 112 + 24 = 136 bytes, tested together so that both skips below are
        // covered.
        const std::uint64_t vertexBytes = std::uint64_t(cell.vertexCount) * kRecordVertexSize;
        const std::uint64_t indexBytes = std::uint64_t(cell.indexCount) * 4;
        if (!reader.Has(vertexBytes + indexBytes)) return refuse("a cell's geometry runs past the end");
        cell.vertices = reader.Here();
        for (std::uint32_t k = 0; k < cell.vertexCount; ++k) {
            float position[3];
            // Copied out because names and blocks are aligned only relative to the record's start,
            // and the image pointer itself may not be aligned for floats.
            std::memcpy(position, cell.vertices + std::size_t(k) * kRecordVertexSize, 12);
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
                return refuse("a vertex position that is not a number");
        }
        reader.Skip(vertexBytes);
        cell.indices = reader.Here();
        for (std::uint32_t k = 0; k < cell.indexCount; ++k) {
            std::uint32_t index = 0;
            std::memcpy(&index, cell.indices + std::size_t(k) * 4, 4);
            if (index >= cell.vertexCount) return refuse("an index past the cell's vertices");
        }
        reader.Skip(indexBytes);
    }

    // From here on the members change and nothing is refused any more.
    m_Name = name;
    LinkTuning();
    auto& textures = Ogre::TextureManager::getSingleton();
    m_LightmapTexture = textures.getByName(lightmapName, Ogre::RGN_AUTODETECT);
    // The stored name is tried as it stands, then as FindTexture resolves it; if neither is loaded
    // the lightmap stays null and the area is still built.
    if (!m_LightmapTexture) {
        CSceneLoader loader;
        std::string resolved;
        if (loader.FindTexture(lightmapName, resolved))
            m_LightmapTexture = textures.getByName(resolved, Ogre::RGN_AUTODETECT);
    }
    m_BladeTextureName = bladeName;
    SetupMaterial(bladeName);
    m_Cells.assign(cellCount, nullptr);
    m_CellPatches.assign(cellCount, {});
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const CellRecord& cell = cells[c];
        if (cell.vertexCount == 0) continue;
        std::vector<float> vertices(std::size_t(cell.vertexCount) * 7);
        std::vector<std::uint32_t> indices(cell.indexCount);
        // Seven floats of 4 bytes make the 28 bytes per vertex that the first pass measured, so
        // this copy stays inside the checked block.
        std::memcpy(vertices.data(), cell.vertices, vertices.size() * 4);
        std::memcpy(indices.data(), cell.indices, indices.size() * 4);
        MakeCellFromRecord(static_cast<int>(c), vertices, indices);
    }
    // Moved last and by the whole record, which leaves the cursor at the start of whatever follows
    // it.
    cursor.position += reader.Offset();
    return true;
}

// Writes the fields in exactly the order ReadRecord takes them, so a change to either method needs
// the same change in the other.
bool CEarthGrassArea::Save(std::ostream& out) const {
    if (!m_SampleMesh) {
        LogMessage(FormatString("%s: %s was read from the cache; nothing to write.", __PRETTY_FUNCTION__,
                                m_Name.c_str()));
        return false;
    }
    if (m_CellGeometry.empty() && !m_Cells.empty()) {
        LogMessage(FormatString("%s: the geometry of %s was given back after its record was written; nothing to write.",
                                __PRETTY_FUNCTION__, m_Name.c_str()));
        return false;
    }
    WriteText(out, m_Name);
    WriteText(out, m_BladeTextureName);
    WriteText(out, m_LightmapTexture ? m_LightmapTexture->getName() : std::string());
    // Empty cells are counted too, since a cell's number is not stored and follows only from its
    // place in the record.
    WriteU32(out, static_cast<std::uint32_t>(m_Cells.size()));
    for (std::size_t c = 0; c < m_Cells.size(); ++c) {
        const CellGeometry* geometry = c < m_CellGeometry.size() ? &m_CellGeometry[c] : nullptr;
        if (!m_Cells[c] || !geometry || geometry->indices.empty()) {
            // A lone zero is the complete record of an empty cell; ReadRecord goes straight on to
            // the next cell after it.
            WriteU32(out, 0);
            continue;
        }
        // The cell's patches one after another: each patch's vertices
        // unpacked to floats, its indices counted from the cell's first
        // vertex.
        std::vector<float> vertices;
        // Twenty packed bytes become seven floats: 400 bytes are 20 vertices, so 140 floats.
        vertices.reserve(geometry->vertices.size() / kCellVertexSize * 7);
        for (std::size_t at = 0; at < geometry->vertices.size(); at += kCellVertexSize) {
            float position[3];
            std::uint16_t coordinates[4];
            std::memcpy(position, geometry->vertices.data() + at, 12);
            std::memcpy(coordinates, geometry->vertices.data() + at + 12, 8);
            vertices.insert(vertices.end(), position, position + 3);
            // Undoes the 16-bit normalisation: 0 gives 0.0 and 65535 gives exactly 1.0.
            for (std::uint16_t value : coordinates) vertices.push_back(static_cast<float>(value) / 65535.0f);
        }
        std::vector<std::uint32_t> indices;
        indices.reserve(geometry->indices.size());
        std::size_t firstVertex = 0, firstIndex = 0;
        for (const GrassPatch& patch : geometry->patches) {
            // Indices start again at zero in each patch, so the vertices of the patches before are
            // added: after a first patch of 4 vertices, index 2 of the second becomes 6. The sum
            // is 32 bits wide because a whole cell may hold more vertices than 16 bits can number.
            for (std::size_t k = firstIndex; k < firstIndex + patch.indexCount; ++k)
                indices.push_back(static_cast<std::uint32_t>(firstVertex + geometry->indices[k]));
            firstVertex += patch.vertexCount;
            firstIndex += patch.indexCount;
        }
        WriteU32(out, static_cast<std::uint32_t>(vertices.size() / 7));
        WriteU32(out, static_cast<std::uint32_t>(indices.size()));
        WriteU32(out, 4);
        // Little-endian floats and indices, as this machine keeps them.
        static_assert(std::endian::native == std::endian::little);
        out.write(reinterpret_cast<const char*>(vertices.data()),
                  static_cast<std::streamsize>(vertices.size() * sizeof(float)));
        out.write(reinterpret_cast<const char*>(indices.data()), static_cast<std::streamsize>(indices.size() * 4));
    }
    // One test at the end is enough, because a stream that has failed stays failed through the
    // later writes. Bytes written before the failure remain in the stream, so on false the caller
    // may be left with part of a record.
    if (!out) {
        LogMessage(FormatString("%s: Writing %s to the grass cache failed.", __PRETTY_FUNCTION__, m_Name.c_str()));
        return false;
    }
    return true;
}
