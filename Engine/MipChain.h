#pragma once

#include <OgreImage.h>
#include <OgreResourceGroupManager.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Gives a decoded picture the chain of its smaller levels, each half the size
// of the one above (down to 1x1, or at most maxLevels of them), averaged on
// the processor. A texture loaded from such a picture takes its levels from
// it: the GL driver never has to render them, which on a software rasterizer
// means waiting for its threads once per level. Compressed, volume, cube and
// already-levelled pictures are left as they are; the result says whether
// levels were added.
bool AddMipChain(Ogre::Image& image, std::uint32_t maxLevels = std::numeric_limits<std::uint32_t>::max());

// A picture of 8-bit red, green, blue and alpha whose three colour channels
// are equal in every pixel of every level (white glyphs with their coverage
// in alpha, grey masks) becomes luminance and alpha: half the bytes, and the
// device samples it as the same colour and alpha. Other pictures are left as
// they are; the result says whether it was repacked.
bool PackGreyAsLuminanceAlpha(Ogre::Image& image);

// While it lives, the pictures that OGRE itself decodes for a texture (those
// that material scripts and overlays name) come with the levels the texture
// asks the driver to make, made by AddMipChain. It wraps the registered
// picture codecs and is the resource groups' loading listener; other
// decodings of the same formats are left as they were. Made once the codec
// plug-in is loaded, and destroyed before it is unloaded.
class ProcessorMipmaps : public Ogre::ResourceLoadingListener {
public:
    ProcessorMipmaps();
    ~ProcessorMipmaps() override;
    ProcessorMipmaps(const ProcessorMipmaps&) = delete;
    ProcessorMipmaps& operator=(const ProcessorMipmaps&) = delete;

    void resourceStreamOpened(const Ogre::String& name, const Ogre::String& group, Ogre::Resource* resource,
                              Ogre::DataStreamPtr& stream) override;
    // A listener set before this one keeps its say.
    Ogre::DataStreamPtr resourceLoading(const Ogre::String& name, const Ogre::String& group,
                                        Ogre::Resource* resource) override;
    bool resourceCollision(Ogre::Resource* resource, Ogre::ResourceManager* manager) override;

private:
    class LevellingCodec;
    std::vector<std::unique_ptr<LevellingCodec>> m_Codecs;
    Ogre::ResourceLoadingListener* m_pPrevious = nullptr;
};
