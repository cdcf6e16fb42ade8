// Removing top mip levels from PVR3 and DDS images: any bytes are either
// refused with an engine exception or give a smaller image. The header
// checks that come before any decoding take the same bytes as a DDS, PVR and
// PNG file.
#include <OgreDataStream.h>
#include <OgreException.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/PictureCheck.h"
#include "Engine/SceneLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the levels to skip and the format.
    const std::uint32_t skip = data[0] & 0x1F;
    const bool dds = data[0] & 0x80;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto* picture = reinterpret_cast<const std::uint8_t*>(bytes.data());
    CheckDdsPicture(picture, bytes.size(), bytes.size());
    CheckPvrPicture(picture, bytes.size(), bytes.size());
    CheckPngPicture(picture, bytes.size(), bytes.size());
    Ogre::DataStreamPtr stream = std::make_shared<Ogre::MemoryDataStream>(bytes.data(), bytes.size(), false, true);
    try {
        Ogre::DataStreamPtr out = dds ? RemoveTopMipMapsFromDDS(stream, skip) : removeTopMipMapsFromPVR3(stream, skip);
        if (out) out->getAsString();
    } catch (const Ogre::Exception&) {
    }
    return 0;
}
