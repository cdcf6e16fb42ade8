// The constellation catalogue: any bytes are read or refused without reading
// past the input, and what is kept holds only polylines of stars inside the
// catalogue.
#include <cstdint>
#include <cstring>
#include <memory>

#include "Project/sky/ConstellationCatalogue.h"
#include "tests/fuzz/FuzzCheck.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, one byte off alignment, so the sanitizer
    // sees any read past its end.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size + 1]);
    if (size > 0) std::memcpy(buffer.get() + 1, data, size);
    // The first byte, when there is one, picks the catalogue's size.
    const std::size_t starCount = size > 0 ? data[0] : 0;
    std::vector<ConstellationRecord> records;
    std::vector<std::string> problems;
    const bool read = ReadConstellationRecords(buffer.get() + 1, size, starCount, records, problems);
    if (!read) {
        Check(records.empty(), "a refused file kept records");
        Check(!problems.empty(), "a refused file gave no reason");
        return 0;
    }
    std::size_t bytes = 4;
    for (const ConstellationRecord& record : records) {
        bytes += 16 + record.name.size() + record.boundary.size() * 8;
        for (const auto* set : {&record.figures, &record.altFigures})
            for (const std::vector<int>& polyline : *set) {
                Check(!polyline.empty(), "an empty polyline was kept");
                bytes += 4 + polyline.size() * 4;
                for (const int index : polyline)
                    Check(index >= 0 && static_cast<std::size_t>(index) < starCount, "a star outside the catalogue was kept");
            }
    }
    Check(bytes <= size, "more was read than the file holds");
    return 0;
}
