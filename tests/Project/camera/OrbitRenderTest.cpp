// The orbit camera's picture of a white globe, rendered for real into a
// 1024 x 768 target, and the compass's reference point on that viewport.
#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"
#include "Project/camera/Compass.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "Engine/TuningStructLoader.h"

#include <memory>
#include <string>

namespace {

// The picture is 4:3. The height also matters to the compass tests, whose expected positions are
// pixel distances from the bottom divided by 768.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kGlobeRadius = 6400.0f;
// OGRE's prefab sphere has a radius of 50.
constexpr float kPrefabSphereRadius = 50.0f;

// A dark blue with no red: the globe is white, so a pixel's red value alone tells the two apart (0
// against 1).
const Ogre::ColourValue kSpace(0.0f, 0.0f, 0.2f);

// Fixture that wires tuning values, compass and orbit camera to one OGRE camera drawing into an
// off-screen texture. A test moves the orbit with SetScale or RotateToNorth, calls Update to bring
// the OGRE camera along, then calls Render and samples the returned image with At. The compass and
// the orbit hold pointers into the fixture, so they are built last and released first.
class OrbitRenderTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The time source always returns 0, so no time passes between updates and the pictures do
        // not depend on how long a test takes.
        CreateFrameClock([]() { return 0u; });
        // The texture needs the render target usage for getRenderTarget() below. It has no mipmaps
        // and the same pixel format as the image that Render copies into.
        m_Texture = Ogre::TextureManager::getSingleton().createManual(
            "OrbitView", kGroup, Ogre::TEX_TYPE_2D, kWidth, kHeight, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
        m_Target = m_Texture->getBuffer()->getRenderTarget();
        // The target is drawn only when Render calls update(), after the test has placed the
        // camera.
        m_Target->setAutoUpdated(false);
        m_OgreCamera = SceneManager()->createCamera("Camera");
        m_OgreCamera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
        m_Viewport = m_Target->addViewport(m_OgreCamera);
        m_Viewport->setBackgroundColour(kSpace);
        m_Viewport->setClearEveryFrame(true);

        AddGlobe();

        m_Tuning.SetParameter("EarthRadius", kGlobeRadius);
        m_Tuning.SetParameter("Compass.BackgroundSize", 54.0f);
        m_Tuning.SetParameter("Compass.BottomMargin", 10.0f);
        m_Tuning.SetParameter("Camera.Earth.FOV", 0.8f);
        m_Tuning.SetParameter("Camera.Earth.Pitch", 20.0f);
        m_Tuning.SetParameter("Camera.Earth.MinScalePitch", 0.0f);
        m_Tuning.SetParameter("Camera.Earth.MaxScalePitch", 40.0f);
        m_Tuning.SetParameter("Camera.Earth.OrbitRadius", 9000.0f);
        m_Tuning.SetParameter("Camera.Earth.ObjectRadius", kGlobeRadius);
        m_Tuning.SetParameter("Camera.Earth.Scale.Min", 0.5f);
        m_Tuning.SetParameter("Camera.Earth.Scale.Mid", 1.0f);
        m_Tuning.SetParameter("Camera.Earth.Scale.Max", 3.0f);
        m_Compass = std::make_unique<CCompass>(&m_Tuning);
        m_Orbit = std::make_unique<COrbitalControlledCamera>(m_OgreCamera, &m_Tuning);
        m_Orbit->Init("Earth", SceneManager()->getRootSceneNode(), "");
        m_Orbit->SetCompass(m_Compass.get());
        m_Orbit->Attach(m_OgreCamera);
    }

    void TearDown() override {
        // The orbit goes before the compass because it was given a raw pointer to it. The
        // viewport, which refers to the OGRE camera, and the texture go while the base fixture's
        // OGRE objects still exist.
        m_Orbit.reset();
        m_Compass.reset();
        m_Target->removeAllViewports();
        Ogre::TextureManager::getSingleton().remove(m_Texture);
        m_Texture.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // An unlit white sphere of the globe's radius at the origin.
    void AddGlobe() {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("OrbitGlobe", kGroup);
        // Without lighting the sphere is plain white all over, so a sample does not depend on
        // lights or on the side seen.
        material->getTechnique(0)->getPass(0)->setLightingEnabled(false);
        Ogre::Entity* globe = SceneManager()->createEntity(Ogre::SceneManager::PT_SPHERE);
        globe->setMaterial(material);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
        // The scale is 6400 / 50 = 128, which makes the drawn sphere as large as the globe the
        // orbit calculates with.
        node->setScale(Ogre::Vector3(kGlobeRadius / kPrefabSphereRadius));
        node->attachObject(globe);
    }

    // Renders the target and keeps a copy of the picture in the build tree.
    Ogre::Image Render(const std::string& name) {
        m_Target->update();
        Ogre::Image image;
        // The image must have its full size first, since the copy writes into its existing pixels.
        // Using a name again overwrites the earlier file.
        image.create(Ogre::PF_BYTE_RGBA, kWidth, kHeight);
        m_Target->copyContentsToMemory(Ogre::Box(0, 0, kWidth, kHeight), image.getPixelBox());
        image.save(std::string(ORBISLE_BINARY_DIR) + "/orbit-" + name + ".png");
        return image;
    }

    // The colour at a viewport position (0..1).
    static Ogre::ColourValue At(const Ogre::Image& image, float x, float y) {
        // Multiplying by size - 1 keeps position 1.0 on the last pixel: x = 1 gives column 1023, x
        // = 0.5 gives column 511 after truncation.
        return PixelAt(image, static_cast<size_t>(x * (kWidth - 1)), static_cast<size_t>(y * (kHeight - 1)));
    }

    TuningControl m_Tuning;
    Ogre::TexturePtr m_Texture;
    Ogre::RenderTarget* m_Target = nullptr;
    Ogre::Camera* m_OgreCamera = nullptr;
    Ogre::Viewport* m_Viewport = nullptr;
    std::unique_ptr<CCompass> m_Compass;
    std::unique_ptr<COrbitalControlledCamera> m_Orbit;
};

TEST_F(OrbitRenderTest, ZoomedOutTheWholeGlobeIsInViewZoomedInTheHorizonTilts) {
    m_Orbit->SetScale(-1.0f);
    m_Orbit->Update();
    Ogre::Image image = Render("zoomed-out");
    EXPECT_TRUE(ColourNear(At(image, 0.5f, 0.5f), Ogre::ColourValue::White));
    // At scale -1 the camera is about 3.41 * 9000 = 30700 units from the centre, looking straight
    // down. The globe then spans about 12 degrees to each side of the view axis, against a half
    // field of view of about 23 degrees, so the corners show space.
    for (auto [x, y] : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.98f}}) {
        EXPECT_TRUE(ColourNear(At(image, x, y), kSpace)) << x << ", " << y;
    }

    // Zoomed in, the view tilts towards the horizon: space at the top of the
    // screen, the globe at the bottom.
    m_Orbit->SetScale(1.0f);
    m_Orbit->Update();
    image = Render("zoomed-in");
    EXPECT_TRUE(ColourNear(At(image, 0.5f, 0.02f), kSpace));
    EXPECT_TRUE(ColourNear(At(image, 0.5f, 0.5f), Ogre::ColourValue::White));
    EXPECT_TRUE(ColourNear(At(image, 0.5f, 0.98f), Ogre::ColourValue::White));
}

TEST_F(OrbitRenderTest, CompassReadsNorthAtItsOwnPlaceWhenZoomedIn) {
    Render("compass");
    ASSERT_EQ(m_OgreCamera->getViewport(), m_Viewport);
    ASSERT_EQ(m_Viewport->getActualHeight(), kHeight);

    // At this scale the point is the middle of the compass: the 10 pixel margin plus half of the
    // 54 pixel background is 37 pixels above the bottom, and 1 - 37 / 768 = 0.951823. At 0.29
    // below, it is the screen centre instead.
    m_Compass->SetCameraScale(0.39f);
    Ogre::Vector2 point = m_Compass->GetReferencePoint(m_Viewport);
    EXPECT_EQ(point.x, 0.5f);
    EXPECT_NEAR(point.y, 0.951823f, 1e-6f);
    m_Compass->SetCameraScale(0.29f);
    point = m_Compass->GetReferencePoint(m_Viewport);
    EXPECT_NEAR(point.y, 0.5f, 1e-6f);
}

// The compass's sizes place the point where it reads north on the screen: a
// size that would put it off the screen (or nowhere) gives way to its range's
// end, else to 0; the turn to north stays a rotation and the globe is drawn.
TEST_F(OrbitRenderTest, CompassSizesOffTheScreenAreRefused) {
    const float height = static_cast<float>(kHeight);
    const struct {
        const char* name;
        const char* background;
        const char* margin;
        float referenceY;
    } cases[] = {
        {"usable", "Compass.BackgroundSize 54 1 <0, >", "Compass.BottomMargin 10 1 <0, >", 1 - 37 / height},
        {"1e30, no top", "Compass.BackgroundSize 1e30 1 <0, >", "Compass.BottomMargin 1e30 1 <0, >", 1.0f},
        {"1e30, a top", "Compass.BackgroundSize 1e30 1 <0, 100>", "Compass.BottomMargin 10", 1 - 60 / height},
        {"negative", "Compass.BackgroundSize -54 1 <0, >", "Compass.BottomMargin -1e30 1 <2, >", 1 - 2 / height},
    };
    // The cases share one tuning, so each sets both sizes. The loop variable must stay a
    // reference, because its address gives the case's index for the picture name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningControl::CStructLoader loader(&m_Tuning.GetRoot());
        ASSERT_TRUE(loader.ParseLine(c.background));
        ASSERT_TRUE(loader.ParseLine(c.margin));
        // The loader works on the tuning's root directly, so the changes are announced here, once
        // both lines are parsed.
        m_Tuning.NotifyParameter("Compass.BackgroundSize");
        m_Tuning.NotifyParameter("Compass.BottomMargin");
        // A high scale puts the point at the compass's own place; at the screen centre the sizes
        // would not show.
        m_Compass->SetCameraScale(1.0f);
        EXPECT_NEAR(m_Compass->GetReferencePoint(m_Viewport).y, c.referenceY, 1e-5f);
        // The turn is made without animation, and the compass is updated after the orbit so that
        // it reads the turned camera. A point that is not finite would show up in the position or
        // the angle.
        m_Orbit->RotateToNorth(false);
        m_Orbit->Update();
        m_Compass->Update(m_OgreCamera);
        const Ogre::Vector3 position = m_Orbit->GetNode()->_getDerivedPosition();
        ASSERT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
        EXPECT_TRUE(std::isfinite(m_Compass->GetAngle()));
        const Ogre::Image image = Render(std::string("compass-") + (&c - cases == 0 ? "usable" : "refused"));
        EXPECT_GT(At(image, 0.5f, 0.5f).r, 0.9f) << "the globe under the view centre";
    }
    EXPECT_EQ(Log().Count("Tuning: Compass.BackgroundSize = "), 2) << "1e30 twice, -54";
}

}  // namespace
