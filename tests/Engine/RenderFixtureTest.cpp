/*
 * Checks the rendering fixture by drawing real frames and reading pixels back: first the bare
 * background, then an entity, then a texture loaded from a file.
 */
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

namespace {

using testing_support::RenderTest;

TEST_F(RenderTest, ClearsTheViewportToItsBackground) {
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Root().getRenderSystem()->getName(), "OpenGL Rendering Subsystem");
    Viewport()->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
    const Ogre::Image frame = RenderFrame();
    ASSERT_EQ(frame.getWidth(), Window()->getWidth());
    // The four corners and the middle are sampled, so a viewport that covers only part of the
    // window is noticed. The window must be at least 64 pixels in each direction for these
    // positions to exist.
    for (auto [x, y] : {std::pair<size_t, size_t>{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 32}})
        EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), Ogre::ColourValue(0, 0, 1))) << x << "," << y;
}

TEST_F(RenderTest, DrawsAnEntityInFrontOfTheCamera) {
    CreateEntity("Quad", SceneManager()->getRootSceneNode());
    const Ogre::Image frame = RenderFrame();
    // The quad covers the middle but not the corner region, so (2, 2) still shows the black
    // background.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 32), Ogre::ColourValue::White));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 2, 2), Ogre::ColourValue::Black));
}

TEST_F(RenderTest, LoadsImagesThroughTheImageCodec) {
    Ogre::Image red;
    red.create(Ogre::PF_BYTE_RGBA, 4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) red.setColourAt(Ogre::ColourValue(1, 0, 0), x, y, 0);
    // The picture and the material script are both in the folder before MountResources, so the
    // script can refer to the texture by its plain name.
    red.save((ResourceDir() / "red.png").string());
    WriteResource("png.material",
                  "material Test/Png\n{\n technique\n {\n  pass\n  {\n   lighting off\n"
                  "   texture_unit\n   {\n    texture red.png\n   }\n  }\n }\n}\n");
    MountResources();

    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterialName("Test/Png", kGroup);
    const Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 32), Ogre::ColourValue(1, 0, 0)));
}

}  // namespace
