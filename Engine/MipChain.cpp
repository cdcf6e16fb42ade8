#include "Engine/MipChain.h"

#include <OgreCodec.h>
#include <OgrePixelFormat.h>
#include <OgreTexture.h>

#include <algorithm>
#include <cstring>
#include <utility>

bool AddMipChain(Ogre::Image& image, std::uint32_t maxLevels) {
    const Ogre::PixelFormat format = image.getFormat();
    const std::uint32_t width = image.getWidth(), height = image.getHeight();
    if (image.getNumMipmaps() > 0 || image.getNumFaces() != 1 || image.getDepth() != 1 ||
        format == Ogre::PF_UNKNOWN || Ogre::PixelUtil::isCompressed(format) || (width <= 1 && height <= 1) ||
        maxLevels == 0)
        return false;

    std::uint32_t levels = 0;
    for (std::uint32_t size = std::max(width, height); size > 1 && levels < maxLevels; size /= 2) ++levels;

    const size_t bytes = Ogre::Image::calculateSize(levels, 1, width, height, 1, format);
    auto* data = OGRE_ALLOC_T(Ogre::uchar, bytes, Ogre::MEMCATEGORY_GENERAL);
    std::memcpy(data, image.getData(), Ogre::PixelUtil::getMemorySize(width, height, 1, format));
    // The picture takes the new buffer; the one it owned goes first (taking a
    // buffer does not free the one it replaces).
    image.freeMemory();
    image.loadDynamicImage(data, width, height, 1, format, true, 1, levels);
    // Halving with the linear filter samples between each 2x2 block's
    // pixels: the block's average.
    for (std::uint32_t level = 1; level <= levels; ++level)
        Ogre::Image::scale(image.getPixelBox(0, level - 1), image.getPixelBox(0, level),
                           Ogre::Image::FILTER_BILINEAR);
    return true;
}

bool PackGreyAsLuminanceAlpha(Ogre::Image& image) {
    // Both keep alpha in the last byte of a pixel, the colours in the first three.
    const Ogre::PixelFormat format = image.getFormat();
    if (format != Ogre::PF_A8R8G8B8 && format != Ogre::PF_A8B8G8R8) return false;
    if (image.getNumFaces() != 1 || image.getDepth() != 1) return false;
    const std::uint32_t levels = image.getNumMipmaps();
    const std::uint32_t width = image.getWidth(), height = image.getHeight();
    const size_t pixels = image.getSize() / 4;
    const Ogre::uchar* from = image.getData();
    for (size_t i = 0; i < pixels; ++i, from += 4)
        if (from[0] != from[1] || from[0] != from[2]) return false;

    const size_t bytes = Ogre::Image::calculateSize(levels, 1, width, height, 1, Ogre::PF_BYTE_LA);
    auto* data = OGRE_ALLOC_T(Ogre::uchar, bytes, Ogre::MEMCATEGORY_GENERAL);
    // The levels follow each other in the same order in both layouts.
    from = image.getData();
    Ogre::uchar* to = data;
    for (size_t i = 0; i < pixels; ++i, from += 4, to += 2) {
        to[0] = from[0];
        to[1] = from[3];
    }
    image.freeMemory();
    image.loadDynamicImage(data, width, height, 1, Ogre::PF_BYTE_LA, true, 1, levels);
    return true;
}

namespace {

// The picture formats OGRE's codec plug-in decodes for the content.
const char* const kPictureTypes[] = {"png", "jpg", "jpeg", "tga", "bmp"};

// The stream of the texture being loaded on this thread and the levels the
// texture asks for; the next decoding of exactly that stream takes them.
struct PendingLevels {
    const Ogre::DataStream* stream = nullptr;
    std::uint32_t levels = 0;
};
thread_local PendingLevels t_Pending;

// Whether a picture frees its buffer itself.
struct ImageOwnership : Ogre::Image {
    static bool Owns(const Ogre::Image& image) { return image.*(&ImageOwnership::mAutoDelete); }
};

}  // namespace

class ProcessorMipmaps::LevellingCodec : public Ogre::Codec {
public:
    explicit LevellingCodec(Ogre::Codec* inner) : m_pInner(inner) {}
    Ogre::Codec* Inner() const { return m_pInner; }

    using Ogre::Codec::decode;
    using Ogre::Codec::encode;
    using Ogre::Codec::encodeToFile;

    void decode(const Ogre::DataStreamPtr& input, const Ogre::Any& output) const override {
        // A texture decodes its stream right after opening it: whatever this
        // decoding is, what was noted is used up.
        const PendingLevels pending = std::exchange(t_Pending, PendingLevels());
        m_pInner->decode(input, output);
        if (pending.stream != input.get() || !pending.stream) return;
        auto* const* target = Ogre::any_cast<Ogre::Image*>(&output);
        if (!target || !*target) return;
        Ogre::Image& image = **target;
        // While it is being decoded a picture does not own its buffer yet (the
        // loading marks it so afterwards): the decoded one is freed here once
        // the levels are made from it.
        Ogre::uchar* const decoded = image.getData();
        const bool owned = ImageOwnership::Owns(image);
        if (AddMipChain(image, pending.levels) && !owned) OGRE_FREE(decoded, Ogre::MEMCATEGORY_GENERAL);
    }
    Ogre::DataStreamPtr encode(const Ogre::Any& input) const override { return m_pInner->encode(input); }
    void encodeToFile(const Ogre::Any& input, const Ogre::String& outFileName) const override {
        m_pInner->encodeToFile(input, outFileName);
    }
    Ogre::String getType() const override { return m_pInner->getType(); }
    Ogre::String magicNumberToFileExt(const char* magicNumberPtr, size_t maxbytes) const override {
        return m_pInner->magicNumberToFileExt(magicNumberPtr, maxbytes);
    }

private:
    Ogre::Codec* m_pInner;
};

ProcessorMipmaps::ProcessorMipmaps() {
    for (const char* type : kPictureTypes) {
        Ogre::Codec* inner = Ogre::Codec::getCodec(type);
        if (!inner || inner->getType() != type) continue;
        Ogre::Codec::unregisterCodec(inner);
        m_Codecs.push_back(std::make_unique<LevellingCodec>(inner));
        Ogre::Codec::registerCodec(m_Codecs.back().get());
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    m_pPrevious = groups.getLoadingListener();
    groups.setLoadingListener(this);
}

ProcessorMipmaps::~ProcessorMipmaps() {
    for (const auto& codec : m_Codecs) {
        Ogre::Codec::unregisterCodec(codec.get());
        Ogre::Codec::registerCodec(codec->Inner());
    }
    if (auto* groups = Ogre::ResourceGroupManager::getSingletonPtr(); groups && groups->getLoadingListener() == this)
        groups->setLoadingListener(m_pPrevious);
    t_Pending = PendingLevels();
}

void ProcessorMipmaps::resourceStreamOpened(const Ogre::String& name, const Ogre::String& group,
                                            Ogre::Resource* resource, Ogre::DataStreamPtr& stream) {
    if (m_pPrevious) m_pPrevious->resourceStreamOpened(name, group, resource, stream);
    auto* texture = dynamic_cast<Ogre::Texture*>(resource);
    // Only what the driver would otherwise make: a texture that asks for
    // generated levels.
    if (!texture || !stream || !(texture->getUsage() & Ogre::TU_AUTOMIPMAP) || texture->getNumMipmaps() == 0) return;
    t_Pending = {stream.get(), texture->getNumMipmaps()};
}

Ogre::DataStreamPtr ProcessorMipmaps::resourceLoading(const Ogre::String& name, const Ogre::String& group,
                                                      Ogre::Resource* resource) {
    return m_pPrevious ? m_pPrevious->resourceLoading(name, group, resource) : Ogre::DataStreamPtr();
}

bool ProcessorMipmaps::resourceCollision(Ogre::Resource* resource, Ogre::ResourceManager* manager) {
    return m_pPrevious ? m_pPrevious->resourceCollision(resource, manager) : true;
}
