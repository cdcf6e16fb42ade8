// The globe's depth before the sky: a stand-in ocean (an opaque sphere) and a
// sky around it that takes the depth test, as the sky box does.
#include "Project/earth/GlobeDepth.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr float kRadius = 18550.0f;

class GlobeDepthTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        m_pOcean = CreateSphere("TestOcean", kRadius, Colour("TestOceanBlue", Ogre::ColourValue(0.1f, 0.2f, 0.6f)), false);
        m_pOcean->setRenderQueueGroup(48);
        // The sky: a sphere far out, seen from inside, drawn first.
        Ogre::MaterialPtr red = Colour("TestSkyRed", Ogre::ColourValue(0.8f, 0.1f, 0.1f));
        red->getTechnique(0)->getPass(0)->setDepthWriteEnabled(false);
        Ogre::Entity* sky = CreateSphere("TestSky", 20.0f * kRadius, red, true);
        sky->setRenderQueueGroup(41);
        Camera()->setNearClipDistance(kRadius * 0.01f);
        Camera()->setFarClipDistance(kRadius * 40.0f);
        Camera()->setFOVy(Ogre::Degree(45));
        Camera()->getParentSceneNode()->setPosition(0, 0, 3.0f * kRadius);
        Camera()->getParentSceneNode()->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    }

    Ogre::MaterialPtr Colour(const std::string& name, const Ogre::ColourValue& colour) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setAmbient(0, 0, 0);
        pass->setDiffuse(0, 0, 0, 1);
        pass->setSelfIllumination(colour);
        return material;
    }

    // A sphere of 48 rings of 96 cells about the origin; inside out when it
    // is to be seen from within.
    Ogre::Entity* CreateSphere(const std::string& name, float radius, const Ogre::MaterialPtr& material, bool inward) {
        Ogre::ManualObject* shape = SceneManager()->createManualObject(name + "Shape");
        shape->begin(material->getName(), Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
        const int rings = 48, segments = 96;
        for (int r = 0; r <= rings; ++r)
            for (int s = 0; s <= segments; ++s) {
                const float latitude = Ogre::Math::PI * (0.5f - static_cast<float>(r) / rings);
                const float longitude = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
                shape->position(radius * std::cos(latitude) * std::cos(longitude),
                                radius * std::cos(latitude) * std::sin(longitude), radius * std::sin(latitude));
            }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                const auto a = static_cast<std::uint32_t>(r * (segments + 1) + s), b = a + segments + 1;
                if (inward) {
                    shape->triangle(a, a + 1, b);
                    shape->triangle(a + 1, b + 1, b);
                } else {
                    shape->triangle(a, b, a + 1);
                    shape->triangle(a + 1, b, b + 1);
                }
            }
        shape->end();
        shape->convertToMesh(name + "Mesh", kGroup);
        SceneManager()->destroyManualObject(shape);
        Ogre::Entity* entity = SceneManager()->createEntity(name, name + "Mesh", kGroup);
        SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
        return entity;
    }

    // Pixels whose colours differ by more than a step.
    static size_t Differing(const Ogre::Image& a, const Ogre::Image& b) {
        size_t count = 0;
        for (size_t y = 0; y < a.getHeight(); ++y)
            for (size_t x = 0; x < a.getWidth(); ++x) count += !ColourNear(PixelAt(a, x, y), PixelAt(b, x, y), 1.5f / 255);
        return count;
    }

    Ogre::Entity* m_pOcean = nullptr;
};

// The picture is the same with the globe's depth as without it, from far off
// and from close by; where the ocean draws no colour of its own, the sky is
// seen to be left out under it; a hidden ocean takes the globe's depth with
// it.
TEST_F(GlobeDepthTest, TheSkyIsLeftOutUnderTheGlobeAndThePictureIsTheSame) {
    // The largest sphere inside the stand-in's faces: a little under its radius.
    const float inside = 0.999f * kRadius;
    const Ogre::Image without = RenderFrame();
    auto depth = std::make_unique<CGlobeDepth>(SceneManager(), m_pOcean, inside);
    EXPECT_EQ(depth->GetSphere()->getRenderQueueGroup(), CGlobeDepth::kRenderQueue);
    EXPECT_EQ(depth->GetSphere()->getQueryFlags(), 0u) << "never picked";
    EXPECT_EQ(Differing(without, RenderFrame()), 0u);

    Camera()->getParentSceneNode()->setPosition(0.6f * kRadius, 0.3f * kRadius, 1.1f * kRadius);
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3(0, 0, kRadius * 0.5f), Ogre::Node::TS_WORLD);
    const Ogre::Image near = RenderFrame();
    depth.reset();
    EXPECT_EQ(Differing(near, RenderFrame()), 0u);

    // An ocean that writes its depth but no colour: the sky shows through it
    // without the globe's depth, and the background with it.
    Camera()->getParentSceneNode()->setPosition(0, 0, 3.0f * kRadius);
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    Ogre::MaterialManager::getSingleton().getByName("TestOceanBlue", kGroup)
        ->getTechnique(0)->getPass(0)->setColourWriteEnabled(false);
    const Ogre::Image skyThrough = RenderFrame();
    depth = std::make_unique<CGlobeDepth>(SceneManager(), m_pOcean, inside);
    const Ogre::Image skyLeftOut = RenderFrame();
    const size_t centre = skyThrough.getWidth() / 2;
    EXPECT_TRUE(ColourNear(PixelAt(skyThrough, centre, centre), Ogre::ColourValue(0.8f, 0.1f, 0.1f)));
    EXPECT_TRUE(ColourNear(PixelAt(skyLeftOut, centre, centre), Viewport()->getBackgroundColour()));
    // Beyond the globe's outline the sky is drawn as ever.
    EXPECT_TRUE(ColourNear(PixelAt(skyLeftOut, 1, 1), Ogre::ColourValue(0.8f, 0.1f, 0.1f)));

    m_pOcean->setVisible(false);
    depth->Update();
    EXPECT_FALSE(depth->GetSphere()->isVisible());
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), centre, centre), Ogre::ColourValue(0.8f, 0.1f, 0.1f)));
    m_pOcean->setVisible(true);
    depth->Update();
    EXPECT_TRUE(depth->GetSphere()->isVisible());
}

}  // namespace
