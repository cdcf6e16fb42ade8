// Shared set-up of the scene render suites: the content templates and small
// solid-colour texture files in the test's resource group.
#pragma once

#include "Engine/SceneLoader.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreImage.h>
#include <OgreResourceGroupManager.h>

#include <filesystem>

namespace scene_fixtures {

class SceneRenderTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        m_Loader.SetResourceGroup(kGroup);
    }

    // Mounts the resource folder and the content templates, and parses them.
    void Mount() {
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();
    }

    // A solid-colour image file of the given size in the resource folder.
    void WriteImage(const std::string& name, std::uint32_t width, std::uint32_t height,
                    const Ogre::ColourValue& colour) {
        Ogre::Image image = SolidImage(width, height, colour);
        image.save((ResourceDir() / name).string());
    }

    static Ogre::Image SolidImage(std::uint32_t width, std::uint32_t height, const Ogre::ColourValue& colour) {
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) image.setColourAt(colour, x, y, 0);
        return image;
    }

    // The bytes of an encoded image file ("png", "tga").
    static std::string Encoded(Ogre::Image image, const std::string& type) {
        Ogre::DataStreamPtr stream = image.encode(type);
        return stream->getAsString();
    }

    CSceneLoader m_Loader;
};

}  // namespace scene_fixtures
