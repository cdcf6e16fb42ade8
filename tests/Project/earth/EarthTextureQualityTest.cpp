// The live switch between full-size and reduced textures on the GL render
// system: which textures are loaded again, at what size, and what the
// materials show afterwards.
#include "Project/earth/Earth.h"

#include "Engine/SceneLoader.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreImage.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace {

using testing_support::RenderTest;

// Red marks the picture whose file disappears and green the others, so a rendered pixel tells
// which picture was drawn.
const Ogre::ColourValue kRed(1, 0, 0), kGreen(0, 1, 0);

class EarthTextureQualityTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Compressed pictures (the loader halves those), sixteen texels
        // high: only their widths matter.
        CSceneLoader::UseCompressedTextures(true);
        for (const auto& [name, width, colour] : {std::tuple{"Big.dds", 2048u, kGreen},
                                                  std::tuple{"Mid.dds", 1024u, kGreen},
                                                  std::tuple{"Font_Big.dds", 2048u, kGreen},
                                                  std::tuple{"SkyPicture.dds", 256u, kGreen},
                                                  std::tuple{"Gone.dds", 2048u, kRed}})
            WriteResource(name, scene_fixtures::Dxt1Dds(width, 16, 3, {colour}));
        // The mount comes after the files are written, and the loader then loads them before any
        // material names them.
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        for (const char* name : {"Big.dds", "Mid.dds", "Font_Big.dds", "SkyPicture.dds", "Gone.dds"}) {
            std::string resolved;
            // A failure here keeps the test body from running. The tests dereference most of these
            // textures without a check.
            ASSERT_TRUE(loader.FindTexture(name, resolved)) << name;
        }
        // Each material is named like its picture without the ending, so Unit("Big") shows
        // Texture("Big.dds").
        for (const char* name : {"Big", "Mid", "Font_Big", "SkyPicture", "Gone"}) Show(name, std::string(name) + ".dds");
        // A material that shows the big picture only in its second technique.
        Ogre::MaterialPtr second = Ogre::MaterialManager::getSingleton().create("SecondTechnique", kGroup);
        // Ogre gives a new material one technique already, so the one added here has index 1. The
        // first technique has no texture unit.
        second->createTechnique()->createPass()->createTextureUnitState("Big.dds");

        m_Earth = std::make_unique<earth_tests::TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
    }

    void TearDown() override {
        // The controller is destroyed while the engine and its scene manager are still there.
        m_Earth.reset();
        RenderTest::TearDown();
    }

    static void Show(const std::string& material, const std::string& texture) {
        Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().create(material, kGroup)->getTechnique(0)->getPass(0);
        // Without lighting the picture's own colour reaches the screen, which the pixel checks
        // rely on.
        pass->setLightingEnabled(false);
        pass->createTextureUnitState(texture);
    }
    // Gives the texture registered under the name now. A reload registers a new object, so
    // comparing with a pointer taken earlier shows whether one took place.
    static Ogre::TexturePtr Texture(const std::string& name) {
        return Ogre::TextureManager::getSingleton().getByName(name, kGroup);
    }
    static Ogre::TextureUnitState* Unit(const std::string& material, unsigned short technique = 0) {
        return Ogre::MaterialManager::getSingleton()
            .getByName(material, kGroup)
            ->getTechnique(technique)
            ->getPass(0)
            ->getTextureUnitState(0);
    }

    // A square of the material on the screen, from x0 to x1 (-1..1).
    void Square(const std::string& material, float x0, float x1) {
        Ogre::ManualObject* square = SceneManager()->createManualObject(material + "Square");
        // With identity view and projection the positions are screen coordinates already, and the
        // camera has no influence on where the square lands.
        square->setUseIdentityProjection(true);
        square->setUseIdentityView(true);
        square->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
        for (const auto& [x, y] : {std::pair{x0, -0.5f}, {x1, -0.5f}, {x1, 0.5f}, {x0, 0.5f}}) {
            square->position(x, y, 0);
            // Maps the corners to 0..1: for x0 = -0.9 and x1 = -0.1 the left edge gives 0 / 0.8 =
            // 0 and the right edge 0.8 / 0.8 = 1. x0 and x1 must differ.
            square->textureCoord((x - x0) / (x1 - x0), y + 0.5f);
        }
        square->quad(0, 1, 2, 3);
        square->end();
        SceneManager()->getRootSceneNode()->attachObject(square);
    }

    std::unique_ptr<earth_tests::TestEarth> m_Earth;
};

TEST_F(EarthTextureQualityTest, OnlyTexturesTheSwitchResizesAreLoadedAgainAndTheirMaterialsFollow) {
    CEarth& earth = *m_Earth;
    ASSERT_TRUE(Inside(earth).FullSizeTextures());
    // These pointers keep the first loads alive through all the switches, so they can still be
    // compared and examined at the end.
    const Ogre::TexturePtr big = Texture("Big.dds"), mid = Texture("Mid.dds"), font = Texture("Font_Big.dds");

    // The quality it has already: nothing is loaded again.
    earth.SetTexturesQuality(true);
    EXPECT_EQ(Texture("Big.dds"), big);

    // What a switch should lead to: the width of the big picture afterwards, and whether a real
    // change of quality loads the middle one again.
    struct Step {
        bool high;
        std::uint32_t bigWidth;
        bool midReloaded;
    };
    // Low halves from 2048 up; high reloads from 1024 up at full size.
    for (const Step& step : {Step{false, 1024, false}, Step{false, 1024, false}, Step{true, 2048, true}}) {
        SCOPED_TRACE(step.high ? "high" : "low");
        // Holding the old textures also keeps their memory from being reused, so a new object
        // can't have the same address and look unchanged.
        const Ogre::TexturePtr bigBefore = Texture("Big.dds"), midBefore = Texture("Mid.dds");
        // This has to be worked out before the call, which changes the flag it is compared with.
        const bool changes = step.high != Inside(earth).FullSizeTextures();
        earth.SetTexturesQuality(step.high);
        EXPECT_EQ(Inside(earth).FullSizeTextures(), step.high);
        const Ogre::TexturePtr bigNow = Texture("Big.dds");
        ASSERT_TRUE(bigNow);
        EXPECT_EQ(bigNow->getWidth(), step.bigWidth);
        EXPECT_EQ(bigNow != bigBefore, changes);
        // Registering the new texture is not enough: the unit holds its own pointer and would go
        // on showing the old one.
        EXPECT_EQ(Unit("Big")->_getTexturePtr(), bigNow);
        const Ogre::TexturePtr midNow = Texture("Mid.dds");
        EXPECT_EQ(midNow->getWidth(), 1024u);
        EXPECT_EQ(midNow != midBefore, changes && step.midReloaded);
        EXPECT_EQ(Unit("Mid")->_getTexturePtr(), midNow);
        // Fonts keep their size.
        EXPECT_EQ(Texture("Font_Big.dds"), font);
        EXPECT_EQ(font->getWidth(), 2048u);
    }
    // The second technique keeps the first load, which still draws.
    EXPECT_EQ(Unit("SecondTechnique", 1)->_getTexturePtr(), big);
    EXPECT_TRUE(big->isLoaded());
    EXPECT_EQ(big->getWidth(), 2048u);
}

TEST_F(EarthTextureQualityTest, SkyPicturesAreHalvedWhateverTheirSize) {
    const std::set<std::string> sky = {"SkyPicture.dds"};
    const Ogre::TexturePtr before = Texture("SkyPicture.dds");
    for (const auto& [high, width] : {std::pair{false, 128u}, {true, 256u}}) {
        // At 256 the picture is far below the sizes at which others are reloaded, yet being named
        // in the set is enough: it goes to 128 and back to 256. Both results are compared with the
        // first load.
        m_Earth->GetTextSettings().ReloadTextures(high, sky);
        const Ogre::TexturePtr now = Texture("SkyPicture.dds");
        EXPECT_EQ(now->getWidth(), width) << high;
        EXPECT_NE(now, before);
        EXPECT_EQ(Unit("SkyPicture")->_getTexturePtr(), now);
    }
}

TEST_F(EarthTextureQualityTest, ATextureWhoseFileIsGoneIsLoggedAndStillDraws) {
    Square("Gone", -0.9f, -0.1f);
    Square("Big", 0.1f, 0.9f);
    const Ogre::TexturePtr gone = Texture("Gone.dds");
    // The file is removed only after SetUp has loaded it, so the texture is in memory while its
    // reload has to fail. At 2048 it is wide enough for the low quality switch to try.
    std::filesystem::remove(ResourceDir() / "Gone.dds");

    m_Earth->SetTexturesQuality(false);
    EXPECT_TRUE(Log().Contains("void CEarth::SetTexturesQuality(bool): Cannot reload Gone.dds, texture not found."));
    // The old texture must stay registered and on its unit when the file can't be found, so it may
    // not be dropped before the search has succeeded.
    EXPECT_EQ(Texture("Gone.dds"), gone);
    EXPECT_EQ(Unit("Gone")->_getTexturePtr(), gone);
    EXPECT_TRUE(gone->isLoaded());
    // The others were still loaded again.
    EXPECT_EQ(Texture("Big.dds")->getWidth(), 1024u);

    Viewport()->setCamera(Camera());
    // On black, a square that failed to draw would match neither red nor green.
    Viewport()->setBackgroundColour(Ogre::ColourValue::Black);
    const Ogre::Image frame = RenderFrame();
    const size_t w = frame.getWidth(), h = frame.getHeight();
    // A quarter of the width is -1 + 2 / 4 = -0.5 in screen coordinates, the middle of the left
    // square; three quarters is 0.5, the middle of the right one.
    EXPECT_TRUE(ColourNear(PixelAt(frame, w / 4, h / 2), kRed));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 3 * w / 4, h / 2), kGreen));
}

}  // namespace
