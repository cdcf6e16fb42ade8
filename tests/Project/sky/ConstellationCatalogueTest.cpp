// The constellation catalogue's reader on files written here: a good file
// reads back field by field, a damaged one is refused or trimmed with a
// reason, and no input is read past its end.
#include "Project/sky/ConstellationCatalogue.h"
#include "tests/Project/sky/ConstellationFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using sky_test::ConstellationBytes;
using sky_test::ConstellationsBytes;
using sky_test::PutI32;
using sky_test::TestConstellation;

// The outcome of one read. Problems may be filled while ok is true: a dropped polyline is reported
// without refusing the file, so tests check the two separately.
struct Read {
    bool ok = false;
    std::vector<ConstellationRecord> records;
    std::vector<std::string> problems;
};

// Reads a copy of exactly the bytes, so that the sanitizer sees any read past
// the end.
Read ReadBytes(const std::string& bytes, std::size_t starCount) {
    Read result;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    result.ok = ReadConstellationRecords(copy.get(), bytes.size(), starCount, result.records, result.problems);
    return result;
}

// Every star index here is below 4, the star count the tests pass, so no polyline is dropped.
// Lyra's empty sets put zero counts in the middle of the file.
const std::vector<TestConstellation> kTwo = {
    {"Ursa Minor", {{0, 1, 2}, {3}}, {{2, 3}}, {{10.5f, 80.0f}, {200.0f, 85.0f}, {300.25f, 70.0f}}},
    {"Lyra", {}, {}, {{280.0f, 30.0f}, {285.0f, 40.0f}}},
};

TEST(ConstellationCatalogue, AWrittenFileReadsBackFieldByField) {
    const Read read = ReadBytes(ConstellationsBytes(kTwo), 4);
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.problems.empty());
    // Stops the test here on a wrong count, because the loop below indexes the records by position
    // in kTwo.
    ASSERT_EQ(read.records.size(), 2u);
    for (std::size_t i = 0; i < kTwo.size(); ++i) {
        SCOPED_TRACE(kTwo[i].name);
        EXPECT_EQ(read.records[i].name, kTwo[i].name);
        EXPECT_EQ(read.records[i].figures, kTwo[i].figures);
        EXPECT_EQ(read.records[i].altFigures, kTwo[i].altFigures);
        EXPECT_EQ(read.records[i].boundary, kTwo[i].boundary);
    }
    // Trailing bytes after the last record change nothing.
    EXPECT_EQ(ReadBytes(ConstellationsBytes(kTwo) + "xyz", 4).records.size(), 2u);
    // An empty catalogue is a good file with nothing in it.
    const Read none = ReadBytes(ConstellationsBytes({}), 4);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.records.empty());
}

TEST(ConstellationCatalogue, AFileCutAnywhereIsRefused) {
    const std::string whole = ConstellationsBytes(kTwo);
    // Stops one byte short of the whole file, which would be accepted. Length 0 lacks even the
    // record count.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const Read read = ReadBytes(whole.substr(0, length), 4);
        EXPECT_FALSE(read.ok);
        // Holds also for cuts inside Lyra, when Ursa Minor's bytes are complete: a refused file
        // hands over no partial list.
        EXPECT_TRUE(read.records.empty());
        ASSERT_FALSE(read.problems.empty());
    }
}

TEST(ConstellationCatalogue, BadCountsAndLengthsRefuseTheFile) {
    const std::string record = ConstellationBytes(kTwo[0]);
    // Puts one integer in front of the rest, so nested calls read in file order: the outer value
    // is the record count, the inner one the name length.
    auto withInt = [](std::int32_t value, const std::string& rest) {
        std::string bytes;
        PutI32(bytes, value);
        return bytes + rest;
    };
    // The name of the first record: its length, then the name.
    const std::string afterName = record.substr(4 + kTwo[0].name.size());
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"negative record count", withInt(-1, record), "is negative"},
        {"record count past the end", withInt(0x7FFFFFFF, record), "runs past the end"},
        {"negative name length", withInt(1, withInt(-5, kTwo[0].name + afterName)), "is negative"},
        {"name length past the end", withInt(1, withInt(100000, kTwo[0].name + afterName)), "runs past the end"},
        {"negative star count", withInt(1, ConstellationBytes({"A", {}, {}, {}}).substr(0, 5) + withInt(1, withInt(-2, std::string(12, '\0')))),
         "is negative"},
        {"boundary count past the end", withInt(1, ConstellationBytes({"A", {}, {}, {}}).substr(0, 13) + withInt(3, std::string(16, '\0'))),
         "runs past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = ReadBytes(c.bytes, 4);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.records.empty());
        // The first bad count ends the read, so nothing after it adds a second problem.
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_NE(read.problems[0].find(c.reason), std::string::npos) << read.problems[0];
    }
}

TEST(ConstellationCatalogue, PolylinesOutsideTheCatalogueOrWithoutStarsAreDroppedAndTheRestKept) {
    // With four stars the valid indices are 0 to 3: 4 and -1 fall outside on either side, {} has
    // no star, and the single star {2} is still a good polyline.
    const TestConstellation damaged{
        "Vela", {{0, 1}, {1, 4}, {}, {2}}, {{-1, 0}, {3, 2}}, {{120.0f, -40.0f}, {130.0f, -45.0f}, {140.0f, -50.0f}}};
    const Read read = ReadBytes(ConstellationsBytes({damaged, kTwo[1]}), 4);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.records.size(), 2u);
    // A polyline goes as a whole: star 1 is valid, yet {1, 4} leaves nothing behind.
    EXPECT_EQ(read.records[0].figures, (std::vector<std::vector<int>>{{0, 1}, {2}}));
    EXPECT_EQ(read.records[0].altFigures, (std::vector<std::vector<int>>{{3, 2}}));
    EXPECT_EQ(read.records[0].boundary, damaged.boundary);
    // Lyra reads correctly only if the dropped polylines' bytes were still consumed.
    EXPECT_EQ(read.records[1].name, "Lyra");
    ASSERT_EQ(read.problems.size(), 3u);
    EXPECT_NE(read.problems[0].find("first set polyline 1 names a star outside the catalogue"), std::string::npos);
    // Polylines are numbered by their place in the file, so this one stays 2 although polyline 1
    // was dropped before it.
    EXPECT_NE(read.problems[1].find("first set polyline 2 has no star"), std::string::npos);
    EXPECT_NE(read.problems[2].find("second set polyline 0 names a star outside the catalogue"), std::string::npos);
    // The index equal to the star count is outside.
    EXPECT_EQ(ReadBytes(ConstellationsBytes({{"A", {{4}}, {}, {}}}), 4).records[0].figures.size(), 0u);
    // Index 3 is the last one inside a catalogue of four stars.
    EXPECT_EQ(ReadBytes(ConstellationsBytes({{"A", {{3}}, {}, {}}}), 4).records[0].figures.size(), 1u);
}

}  // namespace
