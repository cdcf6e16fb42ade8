// The globe's depth before the sky: a stand-in ocean (an opaque sphere) and a
// sky around it that takes the depth test, as the sky box does.
#include "Project/earth/GlobeDepth.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SphereFixture.h"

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
        const Ogre::MaterialPtr blue = Colour("TestOceanBlue", Ogre::ColourValue(0.1f, 0.2f, 0.6f));
        m_pOcean = testing_support::CreateSphereEntity(SceneManager(), "TestOcean", blue->getName(), kGroup, kRadius, 48);
        m_pOcean->setRenderQueueGroup(48);
        // The sky: a sphere far out, seen from inside, drawn first.
        Ogre::MaterialPtr red = Colour("TestSkyRed", Ogre::ColourValue(0.8f, 0.1f, 0.1f));
        red->getTechnique(0)->getPass(0)->setDepthWriteEnabled(false);
        Ogre::Entity* sky = testing_support::CreateSphereEntity(SceneManager(), "TestSky", red->getName(), kGroup,
                                                                20.0f * kRadius, 48, true);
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
    // A sphere inside the stand-in's faces (48 rings: farther than 0.9989 of
    // its radius).
    const float inside = 0.998f * kRadius;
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
