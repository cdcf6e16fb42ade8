// The constellation catalogue "constellations.bin": a little-endian int32
// count of records, each a name (int32 length, bytes), two figure sets
// (int32 number of polylines, each an int32 star count k and k int32 indices
// of "stars.bin") and the boundary outline (int32 number of points, each
// right ascension and declination as float32, degrees). Nothing here needs
// OGRE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ConstellationRecord {
    std::string name;
    // Polylines of star indices, each at least one star, every index below
    // the catalogue's star count.
    std::vector<std::vector<int>> figures;
    std::vector<std::vector<int>> altFigures;
    // Right ascension and declination of every outline point, in file order.
    std::vector<std::pair<float, float>> boundary;
};

// Reads the whole image. Every count and length is checked against the end
// of the input before anything is read: a negative count, a count or name
// length that runs past the end, or an image cut short refuses the file
// (false, records empty, the reason in `problems`). A polyline without stars
// or with an index that is negative or not below starCount is dropped with
// a line in `problems`, and the rest of its record is kept. Bytes after the
// last record are ignored.
bool ReadConstellationRecords(const std::uint8_t* data, std::size_t size, std::size_t starCount,
                              std::vector<ConstellationRecord>& records, std::vector<std::string>& problems);
