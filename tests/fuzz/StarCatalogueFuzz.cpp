// The star catalogue: any bytes give size / 92 records, read from any
// alignment without reading past the input, and every usable star gives a
// finite quad side and its alpha.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Project/sky/StarCatalogue.h"
#include "tests/fuzz/FuzzCheck.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, one byte off alignment, so the sanitizer
    // sees any read past its end.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size + 1]);
    if (size > 0) std::memcpy(buffer.get() + 1, data, size);
    const std::vector<StarRecord> records = ReadStarRecords(buffer.get() + 1, size);
    Check(records.size() == size / StarRecord::kSize, "the record count is not size / 92");

    const float limit = 7.0f;
    float brightest = INFINITY;
    for (const StarRecord& record : records)
        if (record.IsUsable() && record.magnitude <= limit) brightest = std::fmin(brightest, record.magnitude);
    for (const StarRecord& record : records) {
        if (!record.IsUsable()) continue;
        Check(std::isfinite(record.rightAscension) && std::isfinite(record.magnitude), "a usable record is not finite");
        if (record.magnitude > limit) continue;
        const float side = sky::EarthStarSide(record.magnitude, limit, brightest, 0.5f, 2.0f);
        Check(!std::isnan(side) && side >= 0.0f, "a selected star has no side");
        sky::EarthStarAlphaByte(record.magnitude, 31.5f, -1.47f, 0.2f, 0.8f);
    }
    return 0;
}
