/*
 * Decodes the constellation catalogue from bytes in memory into records, in one forward pass. A
 * bounds-checked cursor hands out integers, floats and byte runs, and the nested loops call it in
 * file order, so the sequence of calls is the file format. Broken structure throws from whatever
 * depth it is met and ends at the top as an empty result with a message. A polyline with unusable
 * star indices costs only itself.
 */
#include "Project/sky/ConstellationCatalogue.h"

#include <cstring>
#include <stdexcept>

namespace {

// A bad image: the reader stops and the whole file is refused.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A forward cursor over bytes it does not own, so they must outlive it. The offset moves only
// after Need has passed, so it never exceeds the size and the subtraction in Remaining cannot
// wrap.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_Size(size) {}

    std::uint64_t Remaining() const { return static_cast<std::uint64_t>(m_Size) - m_Offset; }
    std::uint64_t Offset() const { return m_Offset; }

    std::int32_t Int(const char* what) {
        Need(4, what);
        const std::uint8_t* p = m_pData + m_Offset;
        m_Offset += 4;
        // Put together byte by byte, so neither the host's byte order nor alignment matters: 2C 01
        // 00 00 gives 44 + 256 = 300.
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        std::int32_t value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // Copies the bits instead of converting the number: 0x3F800000 comes out as 1.0, not as
    // 1065353216.
    float Float(const char* what) {
        const std::int32_t bits = Int(what);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // A count of items of at least itemBytes each that must all fit before
    // the end.
    std::uint64_t Count(const char* what, std::uint64_t itemBytes) {
        const std::int32_t count = Int(what);
        // The offset already stands behind the count here, so a bad count at byte 0 is reported as
        // byte 4.
        if (count < 0) throw Refused(Where() + ": " + what + " " + std::to_string(count) + " is negative");
        // Widened to 64 bits first, so the product cannot overflow. With 100 bytes left and 8-byte
        // items, 12 passes and 13 is refused. The callers' reserve calls rely on this bound.
        if (static_cast<std::uint64_t>(count) * itemBytes > Remaining())
            throw Refused(Where() + ": " + what + " " + std::to_string(count) + " runs past the end of the file");
        return static_cast<std::uint64_t>(count);
    }

    std::string Bytes(std::uint64_t length, const char* what) {
        Need(length, what);
        std::string text(reinterpret_cast<const char*>(m_pData + m_Offset), static_cast<std::size_t>(length));
        m_Offset += length;
        return text;
    }

    std::string Where() const { return "byte " + std::to_string(m_Offset); }

private:
    void Need(std::uint64_t bytes, const char* what) const {
        if (bytes > Remaining()) throw Refused(Where() + ": the file ends inside the " + std::string(what));
    }

    const std::uint8_t* m_pData;
    std::size_t m_Size;
    std::uint64_t m_Offset = 0;
};

// One figure set; polylines that break the catalogue are dropped.
std::vector<std::vector<int>> ReadFigureSet(Reader& reader, std::size_t starCount, const std::string& name,
                                            const char* setName, std::vector<std::string>& problems) {
    std::vector<std::vector<int>> set;
    // A polyline takes its star count at least.
    const std::uint64_t count = reader.Count("polyline count", 4);
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint64_t k = reader.Count("star count", 4);
        std::vector<int> polyline;
        polyline.reserve(static_cast<std::size_t>(k));
        bool usable = k >= 1;
        // Reads all k indices even after a bad one; stopping early would leave the cursor inside
        // this polyline and misread everything after it.
        for (std::uint64_t i = 0; i < k; ++i) {
            const std::int32_t index = reader.Int("star index");
            if (index < 0 || static_cast<std::uint64_t>(index) >= starCount) usable = false;
            polyline.push_back(index);
        }
        if (!usable) {
            problems.push_back("\"" + name + "\", " + setName + " polyline " + std::to_string(p) +
                               (k == 0 ? " has no star" : " names a star outside the catalogue") + "; dropped");
            continue;
        }
        set.push_back(std::move(polyline));
    }
    return set;
}

}  // namespace

bool ReadConstellationRecords(const std::uint8_t* data, std::size_t size, std::size_t starCount,
                              std::vector<ConstellationRecord>& records, std::vector<std::string>& problems) {
    records.clear();
    // Null input counts as empty, so the first count already fails and the caller gets false with
    // a message.
    if (!data) size = 0;
    Reader reader(data, size);
    try {
        // A record holds its name length and three counts at least.
        const std::uint64_t count = reader.Count("constellation count", 16);
        for (std::uint64_t r = 0; r < count; ++r) {
            ConstellationRecord record;
            const std::uint64_t length = reader.Count("name length", 1);
            record.name = reader.Bytes(length, "name");
            record.figures = ReadFigureSet(reader, starCount, record.name, "first set", problems);
            record.altFigures = ReadFigureSet(reader, starCount, record.name, "second set", problems);
            const std::uint64_t points = reader.Count("boundary count", 8);
            record.boundary.reserve(static_cast<std::size_t>(points));
            for (std::uint64_t i = 0; i < points; ++i) {
                const float rightAscension = reader.Float("boundary point");
                const float declination = reader.Float("boundary point");
                record.boundary.emplace_back(rightAscension, declination);
            }
            records.push_back(std::move(record));
        }
    } catch (const Refused& refused) {
        // Records read before the failure go too, but messages about dropped polylines stay in the
        // list ahead of the reason for the refusal.
        records.clear();
        problems.emplace_back(refused.what());
        return false;
    }
    return true;
}
