// Dropping the largest mip levels of PVR version 3 and DDS streams, and the
// header checks that come first.
#include "Engine/SceneLoader.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreException.h>

#include <cstring>

namespace {

using namespace scene_fixtures;
using testing_support::OgreTest;

Ogre::DataStreamPtr StreamOf(const std::string& bytes) {
    auto stream = std::make_shared<Ogre::MemoryDataStream>(bytes.size(), true);
    std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
    return stream;
}

std::string BytesOf(const Ogre::DataStreamPtr& stream) {
    stream->seek(0);
    return stream->getAsString();
}

class MipStrippingTest : public OgreTest {};

TEST_F(MipStrippingTest, Dxt1DropsTopLevels) {
    // 1024 x 512 DXT1 with 11 levels: one skipped level is 1024 * 512 / 2 bytes.
    const std::string file = Dxt1Dds(1024, 512, 11, {Ogre::ColourValue::Red, Ogre::ColourValue::Green});
    Ogre::DataStreamPtr in = StreamOf(file);
    const std::string out = BytesOf(RemoveTopMipMapsFromDDS(in, 1));
    EXPECT_EQ(file.size() - out.size(), 262144u);
    EXPECT_EQ(ReadU32(out, 12), 256u);
    EXPECT_EQ(ReadU32(out, 16), 512u);
    EXPECT_EQ(ReadU32(out, 28), 10u);
    EXPECT_EQ(out.substr(128), file.substr(128 + 262144));
    EXPECT_EQ(out.substr(0, 12), file.substr(0, 12));
}

TEST_F(MipStrippingTest, DdsSkipStopsAtTheLastLevel) {
    const std::string file = Dxt1Dds(8, 8, 2, {Ogre::ColourValue::Red});
    Ogre::DataStreamPtr in = StreamOf(file);
    const std::string out = BytesOf(RemoveTopMipMapsFromDDS(in, 5));
    EXPECT_EQ(ReadU32(out, 28), 1u);
    EXPECT_EQ(ReadU32(out, 16), 4u);
    EXPECT_EQ(out.size(), file.size() - 32);
}

TEST_F(MipStrippingTest, UncompressedDdsComesBackUnchanged) {
    std::string file = Dxt1Dds(16, 16, 3, {Ogre::ColourValue::Red});
    std::memcpy(file.data() + 84, "\x15\0\0\0", 4);  // not a DXT code
    Ogre::DataStreamPtr in = StreamOf(file);
    EXPECT_EQ(BytesOf(RemoveTopMipMapsFromDDS(in, 2)), file);
}

TEST_F(MipStrippingTest, DdsShorterThanItsHeaderIsRefused) {
    // Header of 4096 x 4096 with 13 levels over a few bytes of data.
    std::string file = Dxt1Dds(16, 16, 1, {Ogre::ColourValue::Red});
    std::memcpy(file.data() + 12, "\0\x10\0\0\0\x10\0\0", 8);
    file[28] = 13;
    Ogre::DataStreamPtr in = StreamOf(file);
    EXPECT_THROW(RemoveTopMipMapsFromDDS(in, 2), Ogre::InvalidParametersException);
}

TEST_F(MipStrippingTest, Pvr3DropsTopLevels) {
    // 64 x 64 PVRTC 4 bpp, 6 levels, 12 bytes of metadata; skip 2 leaves
    // 16 x 16 with 4 levels. At 4 bits a pixel, every level at least 8 x 8:
    // 2048 + 512 bytes skipped, 128 + 32 + 32 + 32 kept.
    const std::uint32_t meta = 12;
    const size_t full = 2784;
    const size_t skipped = 2560;
    const size_t kept = 224;
    const std::string file = Pvr3(64, 64, 6, 2, meta, full);
    Ogre::DataStreamPtr in = StreamOf(file);
    const std::string out = BytesOf(removeTopMipMapsFromPVR3(in, 2));
    ASSERT_EQ(out.size(), 52 + meta + kept);
    EXPECT_EQ(ReadU32(out, 24), 16u);
    EXPECT_EQ(ReadU32(out, 28), 16u);
    EXPECT_EQ(ReadU32(out, 44), 4u);
    EXPECT_EQ(out.substr(52, meta), std::string(meta, 'M'));
    // The kept data starts with the word written at data offset `skipped`.
    EXPECT_EQ(ReadU32(out, 52 + meta), skipped);
    EXPECT_FALSE(Log().Contains("Too many mipmaps"));
}

TEST_F(MipStrippingTest, Pvr3TooManyLevelsAreTruncated) {
    // 64 x 64 PVRTC 2 bpp, the 6 levels that fit (every level at least
    // 16 x 8): 1024 + 256 + 64 + 4 x 32 bytes.
    const size_t full = 1472;
    const std::string file = Pvr3(64, 64, 7, 1, 0, full);
    Ogre::DataStreamPtr in = StreamOf(file);
    const std::string out = BytesOf(removeTopMipMapsFromPVR3(in, 1));
    EXPECT_TRUE(Log().Contains("Too many mipmaps: 7, truncated to: 6"));
    EXPECT_EQ(ReadU32(out, 44), 5u);
}

TEST_F(MipStrippingTest, BadPvr3HeadersAreRefused) {
    const size_t full = 2784;  // 64 x 64 PVRTC 4 bpp, 6 levels
    struct Case {
        const char* what;
        std::string file;
        std::uint32_t skip;
        const char* message;
    };
    std::string notPvr = Pvr3(64, 64, 6, 2, 0, full);
    notPvr[3] = 2;
    std::vector<Case> cases = {
        {"version", notPvr, 1, "This is not a PVR3 file!"},
        {"short header", Pvr3(64, 64, 6, 2, 0, 0).substr(0, 40), 1, "This is not a PVR3 file!"},
        {"skip all levels", Pvr3(64, 64, 6, 2, 0, full), 6, "Invalid numberOfTopMipMapToSkip: 6"},
        {"no levels", Pvr3(64, 64, 0, 2, 0, full), 0, "Invalid numberOfTopMipMapToSkip: 0"},
        {"pixel format", Pvr3(64, 64, 6, 9, 0, full), 1, "Invalid pixelFormat of PVR3 file: 9"},
        {"zero width", Pvr3(0, 64, 6, 2, 0, full), 1, "Invalid PVR3 header"},
        {"metadata past the end", Pvr3(64, 64, 6, 2, 0, full).replace(48, 4, "\xF0\xFF\xFF\x7F", 4), 1,
         "shorter than its header says"},
        {"data cut short", Pvr3(64, 64, 6, 2, 0, full / 2), 1, "shorter than its header says"},
    };
    // Sizes whose 64-bit sum wraps round to a few bytes.
    std::string wrapping = Pvr3(0x2001000, 0x400000, 0x200, 1, 0, 0);
    wrapping.replace(32, 4, "\x00\x44\x00\x00", 4);
    cases.push_back({"sizes that wrap", wrapping, 1, "shorter than its header says"});
    for (const Case& c : cases) {
        Ogre::DataStreamPtr in = StreamOf(c.file);
        try {
            removeTopMipMapsFromPVR3(in, c.skip);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Ogre::InvalidParametersException& e) {
            EXPECT_NE(e.getDescription().find(c.message), std::string::npos) << c.what << ": " << e.getDescription();
        }
    }
}

}  // namespace
