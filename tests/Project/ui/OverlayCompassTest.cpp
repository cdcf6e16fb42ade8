// The on-screen compass: its arrow turns with the compass angle in a real
// frame and stands upright while the compass is disabled.
#include "Project/ui/OverlayCompass.h"

#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <memory>

namespace {

using testing_support::RenderTest;

// The camera in SetUp sits at 20000 along x, so it is 13600 units above a globe of this radius
// centred on the origin.
constexpr float kGlobeRadius = 6400.0f;
const Ogre::ColourValue kRed(1, 0, 0);
const Ogre::ColourValue kGreen(0, 1, 0);

// Each test gets a fresh overlay system, a "Compass" overlay with its two-coloured arrow, and a
// camera whose expected compass angle is known. The compass itself is made in the test, after
// SetUp, because the overlay it looks for must already exist.
class OverlayCompassTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Creating the overlay system also creates the OverlayManager singleton used below. As a
        // render queue listener it gets the overlays drawn with the scene.
        m_pOverlaySystem = std::make_unique<Ogre::OverlaySystem>();
        SceneManager()->addRenderQueueListener(m_pOverlaySystem.get());
        m_Tuning.SetParameter("EarthRadius", kGlobeRadius);

        // The arrow's texture: red on the left half, green on the right.
        Ogre::Image image;
        // One texel per half in each row: stretched over the 32 pixel arrow, each texel covers 16
        // x 16 pixels.
        image.create(Ogre::PF_BYTE_RGBA, 2, 2);
        for (std::uint32_t y = 0; y < 2; ++y) {
            image.setColourAt(kRed, 0, y, 0);
            image.setColourAt(kGreen, 1, y, 0);
        }
        // The picture is written before the resources are mounted and before the texture unit
        // below asks for it by name.
        image.save((ResourceDir() / "arrow.png").string());
        MountResources();
        MakeFlatMaterial("CompassBack");
        Ogre::MaterialPtr arrow = Ogre::MaterialManager::getSingleton().create("CompassArrow", kGroup);
        Ogre::Pass* pass = arrow->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        Ogre::TextureUnitState* unit = pass->createTextureUnitState("arrow.png");
        // Without filtering the split between red and green stays sharp. Blending four texels over
        // 32 pixels would mix the colours near the middle, where ExpectUpright takes its samples.
        unit->setTextureFiltering(Ogre::TFO_NONE);
        unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);

        // A 48 x 48 background holding a 32 x 32 arrow in its middle.
        auto& manager = Ogre::OverlayManager::getSingleton();
        Ogre::Overlay* overlay = manager.create("Compass");
        auto* back = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", "CompassBack"));
        back->setMetricsMode(Ogre::GMM_PIXELS);
        back->setDimensions(48, 48);
        back->setMaterialName("CompassBack");
        Ogre::OverlayElement* arrowElement = manager.createOverlayElement("Panel", "Arrow");
        arrowElement->setMetricsMode(Ogre::GMM_PIXELS);
        // Relative to the parent panel: (48 - 32) / 2 = 8 pixels of background on each side.
        arrowElement->setPosition(8, 8);
        arrowElement->setDimensions(32, 32);
        arrowElement->setMaterialName("CompassArrow");
        back->addChild(arrowElement);
        overlay->add2D(back);
        overlay->show();

        // A camera above the equator looking at the globe with north to the
        // right of the screen: the compass angle is a quarter turn.
        m_pEye = SceneManager()->createCamera("Eye");
        m_pEye->setNearClipDistance(1);
        m_pEye->setAspectRatio(1);
        const Ogre::Vector3 back3 = Ogre::Vector3::UNIT_X;
        const Ogre::Vector3 up = -Ogre::Vector3::UNIT_Y;
        // (0, -1, 0) x (1, 0, 0) = (0, 0, 1), so +z, the north of this setup, points to the right
        // of the screen. The camera looks down its own -z axis, here world -x, straight at the
        // origin.
        const Ogre::Vector3 right = up.crossProduct(back3);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
        node->setPosition(Ogre::Vector3::UNIT_X * 20000);
        node->setOrientation(Ogre::Quaternion(right, back3.crossProduct(right), back3));
        node->attachObject(m_pEye);
    }

    void TearDown() override {
        // The scene manager holds only a raw pointer to the listener, so it is unregistered before
        // the overlay system is destroyed, and both happen before the base class tears down.
        SceneManager()->removeRenderQueueListener(m_pOverlaySystem.get());
        m_pOverlaySystem.reset();
        RenderTest::TearDown();
    }

    static void MakeFlatMaterial(const std::string& name) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        pass->createTextureUnitState()->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT,
                                                             Ogre::ColourValue(0, 0, 1));
    }

    // The turn is read from the texture unit of the arrow's material, since the texture rotates
    // inside a panel that stays in place. The arrow must not be null.
    static Ogre::Radian ArrowRotation(COverlayCompass& compass) {
        return compass.GetArrow()->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureRotate();
    }

    // Whether the arrow shows its colour split upright: left red, right green.
    void ExpectUpright(const Ogre::Image& frame, bool upright) {
        // The samples lie 4 pixels either side of the window's centre (32, 32), so they stay
        // inside the arrow at 16..48 and fall on different sides of the split, whether it runs
        // down or across.
        const Ogre::ColourValue topLeft = PixelAt(frame, 28, 28), topRight = PixelAt(frame, 36, 28);
        const Ogre::ColourValue bottomLeft = PixelAt(frame, 28, 36);
        if (upright) {
            EXPECT_TRUE(ColourNear(topLeft, kRed));
            EXPECT_TRUE(ColourNear(topRight, kGreen));
            EXPECT_TRUE(ColourNear(bottomLeft, kRed));
        } else {
            // A quarter turn lays the split across: the top row is one colour
            // and differs from the bottom row.
            EXPECT_TRUE(ColourNear(topLeft, topRight));
            // Either colour may be on top here; the direction of the turn is settled by the sign
            // checked through ArrowRotation.
            EXPECT_FALSE(ColourNear(topLeft, bottomLeft));
        }
    }

    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
    // Compasses keep to the scope of their test, so the tuning they are given by address outlives
    // them.
    TuningControl m_Tuning;
    // Owned by the scene manager.
    Ogre::Camera* m_pEye = nullptr;
};

TEST_F(OverlayCompassTest, ArrowTurnsWithTheAngleAndStandsUprightWhileDisabled) {
    COverlayCompass compass(&m_Tuning);
    // An assertion that stops the test, because ArrowRotation dereferences the arrow.
    ASSERT_NE(compass.GetArrow(), nullptr);
    compass.m_AnchorX = 0.5f;
    compass.m_AnchorY = 0.5f;
    // The 48 pixel background centred on 32 starts at 8, and the arrow's own offset of 8 brings it
    // to 16.
    compass.Place(64, 64);  // the arrow covers 16..48 of the window

    compass.Update(m_pEye);
    EXPECT_NEAR(compass.GetAngle(), Ogre::Math::HALF_PI, 1e-3f);
    // The texture turns by the negative of the compass angle.
    EXPECT_NEAR(ArrowRotation(compass).valueRadians(), -Ogre::Math::HALF_PI, 1e-3f);
    ExpectUpright(RenderFrame(), false);

    // Disabled: the angle is kept, the arrow stands upright.
    compass.SetEnabled(false);
    EXPECT_FALSE(compass.IsEnabled());
    compass.Update(m_pEye);
    EXPECT_NEAR(compass.GetAngle(), Ogre::Math::HALF_PI, 1e-3f);
    // Compared exactly: upright means a rotation of zero, not a small remainder of the earlier
    // turn.
    EXPECT_EQ(ArrowRotation(compass).valueRadians(), 0.0f);
    ExpectUpright(RenderFrame(), true);

    compass.SetEnabled(true);
    // The rotation is checked after a further Update, which brings the quarter turn back from the
    // camera.
    compass.Update(m_pEye);
    EXPECT_NEAR(ArrowRotation(compass).valueRadians(), -Ogre::Math::HALF_PI, 1e-3f);
}

TEST_F(OverlayCompassTest, ScaleAppliesToCompassAndArrow) {
    COverlayCompass compass(&m_Tuning);
    compass.SetScale(0.5f);
    // Both panels scale from their own size: 48 * 0.5 = 24 for the background and 32 * 0.5 = 16
    // for the arrow.
    EXPECT_FLOAT_EQ(compass.GetElement()->getWidth(), 24.0f);
    EXPECT_FLOAT_EQ(compass.GetArrow()->getWidth(), 16.0f);
    EXPECT_FLOAT_EQ(compass.GetArrow()->getHeight(), 16.0f);
}

TEST_F(OverlayCompassTest, OverlayWithoutArrowIsLoggedAndStillWorks) {
    auto& manager = Ogre::OverlayManager::getSingleton();
    // This overlay is never shown, as the test renders no frame and checks only the compass's
    // state and the log.
    Ogre::Overlay* overlay = manager.create("Bare");
    auto* back = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", "BareBack"));
    back->setMaterialName("CompassBack");
    overlay->add2D(back);
    COverlayCompass compass(&m_Tuning, "Bare");
    EXPECT_EQ(compass.GetArrow(), nullptr);
    EXPECT_TRUE(Log().Contains("Arrow"));
    // With no arrow to turn or resize, both calls must still run, and the angle must still be
    // worked out from the camera.
    compass.Update(m_pEye);
    compass.SetScale(2);
    EXPECT_NEAR(compass.GetAngle(), Ogre::Math::HALF_PI, 1e-3f);
}

}  // namespace
