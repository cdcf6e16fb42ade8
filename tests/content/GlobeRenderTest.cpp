// The globe built from the synthetic world, loaded by the scene loader and
// drawn: looking down at a point of each quadrant shows that quadrant's
// colour, so latitude, longitude, texture coordinates and winding all agree.
#include "content/tools/ContentFiles.h"
#include "content/tools/GlobeBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "tests/content/WorldFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <array>
#include <filesystem>

namespace {

class GlobeRenderTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        const content::Image world = content_fixtures::World();
        const auto continents = content_fixtures::TwoContinents();
        for (const content::ContinentSpec& continent : continents)
            content::SavePng(content::CutTexture(world, continent.texture, 64),
                             (ResourceDir() / (continent.base + "_G.png")).string());
        content::GlobeOptions options;
        options.ocean = false;
        options.polarCaps = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(world, 10, 90), continents, options).SerializeToString(&bytes);
        WriteResource("globe.SSS", bytes);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        MountResources();

        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("globe.SSS", SceneManager());
        // Unlit: the texture's own colour.
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        Camera()->setNearClipDistance(1000.0f);
        Camera()->setFarClipDistance(100000.0f);
        Camera()->setFOVy(Ogre::Degree(20));
    }

    // The colour at the frame centre seen from above a point of the globe.
    Ogre::ColourValue CentreFrom(float latitude, float longitude) {
        Ogre::Vector3 eye;
        LatLongToPosition(eye, latitude, 60000.0f, longitude);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(eye);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    static Ogre::ColourValue Colour(const std::array<std::uint8_t, 3>& rgb) {
        return Ogre::ColourValue(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    }
};

TEST_F(GlobeRenderTest, EachQuadrantShowsItsOwnColour) {
    ASSERT_EQ(SceneManager()->getEntity("Continent_North")->getNumSubEntities(), 1u);
    ASSERT_EQ(SceneManager()->getEntity("Continent_South")->getNumSubEntities(), 1u);
    using content_fixtures::kQuadrants;
    const struct {
        float latitude, longitude;
        Ogre::ColourValue expected;
    } views[] = {
        {75, 90, Colour(kQuadrants[1])},     // north-east
        {45, -90, Colour(kQuadrants[0])},    // north-west
        {-45, 90, Colour(kQuadrants[3])},    // south-east
        {-75, -90, Colour(kQuadrants[2])},   // south-west
        {0, 0, Ogre::ColourValue::Black},    // ocean cells are left out; the far side faces away
    };
    for (const auto& view : views)
        EXPECT_TRUE(ColourNear(CentreFrom(view.latitude, view.longitude), view.expected, 0.05f))
            << view.latitude << " " << view.longitude;
}

}  // namespace
