// The Sun on the GL render system: the share of its disc that a sphere in
// place of the globe leaves in sight, measured by the occlusion queries one
// frame late, and the lens flares and rays that follow it. The Sun's scene,
// materials and flare pictures are the sample content's own.
#include "Engine/FrameClock.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "content/tools/ContentImage.h"
#include "content/tools/Flares.h"
#include "content/tools/SmallScenes.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreManualObject.h>
#include <OgreRenderQueueListener.h>
#include <OgreRenderTexture.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using testing_support::RenderTest;

constexpr unsigned kSize = 256;
constexpr float kGlobeRadius = 18600.0f;

// Runs the Sun's render-queue step as the Earth scene does.
class SunQueueStep : public Ogre::RenderQueueListener {
public:
    explicit SunQueueStep(CSun& sun) : m_Sun(sun) {}
    void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) override {
        if (queueGroupId != 97) return;
        m_Sun.UpdateRays(nullptr, Ogre::Sphere(Ogre::Vector3::ZERO, 0.0f));
        if (!m_Sun.m_bLowQuality && m_Sun.m_pLensFlares) m_Sun.m_pLensFlares->Update(m_Sun.GetVisibility());
    }

private:
    CSun& m_Sun;
};

class SunRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });
        CSun::ResetCameraMoveSpin();
        LensFlareViewportSize().Set(kSize, kSize);

        // The sample content's Sun scene with its pictures, and the flares.
        const ScenePack::Scene scene = content::BuildSunScene();
        WriteResource("sun.SSS", scene.SerializeAsString());
        for (const ScenePack::TextureImage& image : scene.images()) WriteResource(image.name(), image.data());
        for (int i = 0; i < content::kFlareCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Flare%02i.jpg", i);
            content::SaveJpeg(content::FlareImage(i), (ResourceDir() / name).string());
        }
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("sun.SSS", SceneManager());

        m_pWindow = Root().createRenderWindow("Sun", kSize, kSize, false);
        m_pWindow->setAutoUpdated(false);
        m_pCamera = SceneManager()->createCamera("SunCamera");
        m_pCamera->setNearClipDistance(100.0f);
        m_pCamera->setFarClipDistance(1.0e6f);
        m_pCamera->setFOVy(Ogre::Degree(45));
        m_pCamera->setAspectRatio(1.0f);
        m_pCameraNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_pCameraNode->attachObject(m_pCamera);
        m_pViewport = m_pWindow->addViewport(m_pCamera);
        m_pViewport->setBackgroundColour(Ogre::ColourValue::Black);
        m_pViewport->setOverlaysEnabled(false);

        // What the sample tuning file gives the rays.
        m_Tuning.GetParameter("Sun.SunRays.MaxScale", 1.5f);
        m_Tuning.GetParameter("Sun.SunRays.ZeroObturatingAlphaTimeAngle", 0.5f);
        m_Sun = std::make_unique<CSun>();
        m_Sun->Init(SceneManager(), &m_Tuning);
        m_Sun->SetLensFlaresOn(true);
        m_Step = std::make_unique<SunQueueStep>(*m_Sun);
        SceneManager()->addRenderQueueListener(m_Step.get());
        m_SunDirection = m_Sun->GetDirection();
    }

    void TearDown() override {
        if (m_Step) SceneManager()->removeRenderQueueListener(m_Step.get());
        m_Sun.reset();
        if (m_pWindow) Root().destroyRenderTarget(m_pWindow);
        LensFlareViewportSize().Set(1024, 768);
        DestroyFrameClock();
        CSun::ResetCameraMoveSpin();
        RenderTest::TearDown();
    }

    // A finely divided sphere of the globe's radius round the origin, its axis
    // along the Sun's direction, drawn in dark blue.
    void AddGlobe() {
        Ogre::ManualObject* globe = SceneManager()->createManualObject("TestGlobe");
        const int rings = 96, segments = 192;
        const Ogre::Vector3 axis = m_SunDirection;
        const Ogre::Vector3 across = axis.perpendicular();
        const Ogre::Vector3 third = axis.crossProduct(across);
        globe->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
        for (int r = 0; r <= rings; ++r) {
            const float polar = static_cast<float>(M_PI) * r / rings;
            for (int s = 0; s <= segments; ++s) {
                const float around = 2.0f * static_cast<float>(M_PI) * s / segments;
                const Ogre::Vector3 normal = axis * std::cos(polar) +
                                             (across * std::cos(around) + third * std::sin(around)) * std::sin(polar);
                globe->position(normal * kGlobeRadius);
                globe->colour(0.1f, 0.2f, 0.5f);
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                const auto a = static_cast<Ogre::uint32>(r * (segments + 1) + s);
                const auto b = static_cast<Ogre::uint32>(a + segments + 1);
                globe->triangle(a, b, a + 1);
                globe->triangle(a + 1, b, b + 1);
            }
        globe->end();
        SceneManager()->getRootSceneNode()->attachObject(globe);
    }

    // The camera at position, looking along direction.
    void Look(const Ogre::Vector3& position, const Ogre::Vector3& direction) {
        m_pCameraNode->setPosition(position);
        m_pCameraNode->setDirection(direction.normalisedCopy(), Ogre::Node::TS_WORLD);
        m_pCameraNode->_update(true, false);
    }

    // Frames of 40 ms: the Sun's per-frame step, then the picture.
    Ogre::Image Run(int frames) {
        Ogre::Image image(Ogre::PF_BYTE_RGB, kSize, kSize);
        for (int i = 0; i < frames; ++i) {
            m_Milliseconds += 40;
            GetFrameClock()->Step();
            m_Sun->Update(1.0f, nullptr);
            m_pWindow->update(false);
            m_pWindow->copyContentsToMemory(image.getPixelBox(), image.getPixelBox());
        }
        return image;
    }

    // The brightest channel value in a box of the picture.
    static float Brightest(const Ogre::Image& image, int centreX, int centreY, int half) {
        float brightest = 0.0f;
        for (int y = std::max(0, centreY - half); y < std::min<int>(kSize, centreY + half); ++y)
            for (int x = std::max(0, centreX - half); x < std::min<int>(kSize, centreX + half); ++x) {
                const Ogre::ColourValue colour = image.getColourAt(x, y, 0);
                brightest = std::max({brightest, colour.r, colour.g, colour.b});
            }
        return brightest;
    }

    // Where the projected Sun lies on the screen, in pixels.
    Ogre::Vector2 SunOnScreen() {
        const Ogre::Vector3 point = m_pCamera->getDerivedPosition() + m_SunDirection * 1.0e5f;
        const Ogre::Vector4 q =
            m_pCamera->getProjectionMatrix() * (m_pCamera->getViewMatrix() * Ogre::Vector4(point.x, point.y, point.z, 1));
        return {(q.x / q.w * 0.5f + 0.5f) * kSize, (0.5f - q.y / q.w * 0.5f) * kSize};
    }

    std::size_t ShownFlares() const {
        std::size_t shown = 0;
        for (const auto& flare : m_Sun->m_pLensFlares->m_Flares) shown += flare->pBillboard->GetEntity()->getVisible();
        return shown;
    }
    float MaxFlareAlpha() const {
        float most = 0.0f;
        for (const auto& flare : m_Sun->m_pLensFlares->m_Flares) most = std::max(most, flare->pBillboard->GetAlpha());
        return most;
    }

    astronomy_test::ScopedSystemTime m_Clock{astronomy_test::FileTimeOf(2024, 6, 20, 12, 0)};
    std::uint32_t m_Milliseconds = 1000;
    TuningControl m_Tuning;
    std::unique_ptr<CSun> m_Sun;
    std::unique_ptr<SunQueueStep> m_Step;
    Ogre::RenderWindow* m_pWindow = nullptr;
    Ogre::Camera* m_pCamera = nullptr;
    Ogre::SceneNode* m_pCameraNode = nullptr;
    Ogre::Viewport* m_pViewport = nullptr;
    Ogre::Vector3 m_SunDirection;
};

TEST_F(SunRenderTest, ASunInViewIsSeenAFrameLaterAndItsFlaresCrossTheCentre) {
    AddGlobe();
    // On the day side beyond the globe, looking 15 degrees past the Sun.
    const Ogre::Vector3 aside = Ogre::Quaternion(Ogre::Degree(15), m_SunDirection.perpendicular()) * m_SunDirection;
    Look(m_SunDirection * 40000.0f, aside);

    Run(1);
    EXPECT_TRUE(m_Sun->HasOcclusionQueries());
    EXPECT_EQ(m_Sun->GetVisibility(), 0.0f) << "the first queries are read a frame later";
    const Ogre::Image lit = Run(4);
    EXPECT_GT(m_Sun->GetVisibility(), 0.9f);
    EXPECT_GT(MaxFlareAlpha(), 0.9f);
    EXPECT_EQ(ShownFlares(), m_Sun->m_pLensFlares->m_Flares.size());
    // Shown rays take the Sun's visibility.
    float brightestRay = 0.0f;
    for (const auto& ray : m_Sun->GetRays().m_Rays) brightestRay = std::max(brightestRay, ray->m_fAlpha);
    EXPECT_GT(brightestRay, 0.0f);

    // The flares run from the Sun through the centre to the mirrored point.
    const Ogre::Vector2 sun = SunOnScreen();
    ASSERT_GT(sun.x, 0.0f);
    ASSERT_LT(sun.x, kSize);
    const int cx = kSize / 2, cy = kSize / 2;
    const int mx = static_cast<int>(kSize - sun.x), my = static_cast<int>(kSize - sun.y);
    EXPECT_GT(Brightest(lit, cx, cy, 20), 0.15f) << "flares at the centre";
    EXPECT_GT(Brightest(lit, mx, my, 20), 0.15f) << "flares at the mirrored Sun";

    m_Sun->SetLensFlaresOn(false);
    const Ogre::Image plain = Run(1);
    EXPECT_LT(Brightest(plain, cx, cy, 20), 0.02f) << "only black sky without the flares";
    EXPECT_LT(Brightest(plain, mx, my, 20), 0.02f);
}

// A measurement read while the device is still drawing it (two tests with no
// frame between them, as when the device lags a frame behind) is waited for:
// the Sun in view still counts as seen.
TEST_F(SunRenderTest, ASunInViewIsSeenWhileTheDeviceIsStillMeasuringIt) {
    AddGlobe();
    const Ogre::Vector3 aside = Ogre::Quaternion(Ogre::Degree(15), m_SunDirection.perpendicular()) * m_SunDirection;
    Look(m_SunDirection * 40000.0f, aside);
    Run(5);
    ASSERT_GT(m_Sun->GetVisibility(), 0.9f);
    for (int test = 0; test < 3; ++test) {
        m_Sun->UpdateRays(nullptr, Ogre::Sphere(Ogre::Vector3::ZERO, 0.0f));
        EXPECT_GT(m_Sun->GetVisibility(), 0.9f) << "test " << test;
    }
}

TEST_F(SunRenderTest, ASunBehindTheGlobeIsNotSeenAndHasNoFlares) {
    AddGlobe();
    Look(-m_SunDirection * 60000.0f, m_SunDirection);
    const Ogre::Image image = Run(5);
    EXPECT_EQ(m_Sun->GetVisibility(), 0.0f);
    EXPECT_EQ(MaxFlareAlpha(), 0.0f);
    EXPECT_EQ(ShownFlares(), 0u) << "flares that add nothing are not drawn";
    for (const auto& ray : m_Sun->GetRays().m_Rays) {
        EXPECT_EQ(ray->m_nVisibilityMask, 0u);
        EXPECT_EQ(ray->m_fAlpha, 0.0f);
    }
    // The globe fills the middle of the picture.
    const Ogre::ColourValue middle = image.getColourAt(kSize / 2, kSize / 2, 0);
    EXPECT_TRUE(ColourNear(middle, Ogre::ColourValue(0.1f, 0.2f, 0.5f), 0.03f));
}

TEST_F(SunRenderTest, ASunHalfBehindTheLimbIsHalfSeen) {
    AddGlobe();
    // The line of sight to the Sun's centre grazes the globe.
    const Ogre::Vector3 aside = m_SunDirection.perpendicular();
    Look(-m_SunDirection * 60000.0f + aside * kGlobeRadius, m_SunDirection);
    Run(6);
    EXPECT_NEAR(m_Sun->GetVisibility(), 0.5f, 0.15f);
    int inSight = 0;
    for (const auto& ray : m_Sun->GetRays().m_Rays) inSight += ray->m_nVisibilityMask != 0;
    EXPECT_GT(inSight, 2);
    EXPECT_LT(inSight, 10);
}

TEST_F(SunRenderTest, ASunBehindTheCameraIssuesNoQuery) {
    Look(m_SunDirection * 40000.0f, -m_SunDirection);
    Run(4);
    EXPECT_EQ(m_Sun->GetVisibility(), 0.0f);
    EXPECT_FALSE(m_Sun->HasOcclusionQueries());
    EXPECT_EQ(MaxFlareAlpha(), 0.0f);
}

TEST_F(SunRenderTest, LowQualityHidesFlaresAndRays) {
    const Ogre::Vector3 aside = Ogre::Quaternion(Ogre::Degree(15), m_SunDirection.perpendicular()) * m_SunDirection;
    Look(m_SunDirection * 40000.0f, aside);
    const Ogre::Image lit = Run(5);
    ASSERT_GT(Brightest(lit, kSize / 2, kSize / 2, 20), 0.15f);

    m_Sun->SetHighQuality(false);
    EXPECT_EQ(m_Sun->GetVisibility(), 0.0f);
    for (const auto& flare : m_Sun->m_pLensFlares->m_Flares) {
        EXPECT_FALSE(flare->pBillboard->GetEntity()->getVisible());
        EXPECT_EQ(flare->pBillboard->GetAlpha(), 0.0f) << "the flares' last update had brightness 0";
    }
    for (const auto& ray : m_Sun->GetRays().m_Rays) EXPECT_FALSE(ray->m_pEntity->getVisible());
    const Ogre::Image low = Run(2);
    EXPECT_LT(Brightest(low, kSize / 2, kSize / 2, 20), 0.02f);
    EXPECT_EQ(m_Sun->GetVisibility(), 0.0f) << "nothing is measured in low quality";
}

// Zoomed out as far as the scene goes, with the scene's clip distances: the
// Sun, far beyond the far clip distance, stands beside the globe with a white
// core, and its rays stand out of its glow as spokes, in high quality only.
TEST_F(SunRenderTest, TheSunBesideTheGlobeHasAWhiteCoreAndRaysBeyondTheFarClipDistance) {
    AddGlobe();
    m_Sun->SetLensFlaresOn(false);  // the rays alone round the Sun
    m_pCamera->setNearClipDistance(1000.0f);
    m_pCamera->setFarClipDistance(100000.0f);
    m_pCamera->setFOVy(Ogre::Degree(30));
    // The globe 20 degrees beside the Sun (its outline 5 degrees from it), the
    // view nearer the Sun.
    const Ogre::Vector3 axis = m_SunDirection.perpendicular();
    const Ogre::Vector3 towardsGlobe = Ogre::Quaternion(Ogre::Degree(20), axis) * m_SunDirection;
    Look(-towardsGlobe * 72000.0f, Ogre::Quaternion(Ogre::Degree(6), axis) * m_SunDirection);

    // The brightest and the middle value of a ring of pixels round the Sun.
    const auto ring = [this](const Ogre::Image& image, float radius) {
        const Ogre::Vector2 sun = SunOnScreen();
        std::vector<float> values;
        for (int step = 0; step < 360; ++step) {
            const float angle = Ogre::Math::TWO_PI * static_cast<float>(step) / 360.0f;
            const int x = static_cast<int>(std::lround(sun.x + radius * std::cos(angle)));
            const int y = static_cast<int>(std::lround(sun.y + radius * std::sin(angle)));
            const Ogre::ColourValue colour = image.getColourAt(static_cast<size_t>(x), static_cast<size_t>(y), 0);
            values.push_back((colour.r + colour.g + colour.b) / 3.0f);
        }
        std::sort(values.begin(), values.end());
        return std::pair{values.back(), values[values.size() / 2]};
    };
    // The glow reaches 2e7 scene units out at the Sun's distance of 3e8.
    const float glowRadius = 2.0e7f / 3.0e8f / std::tan(Ogre::Math::DegreesToRadians(15.0f)) * kSize / 2.0f;

    const Ogre::Image lit = Run(15);
    const Ogre::Vector2 sun = SunOnScreen();
    ASSERT_GT(sun.x, glowRadius);
    ASSERT_LT(sun.x, kSize - glowRadius);
    ASSERT_GT(sun.y, glowRadius);
    ASSERT_LT(sun.y, kSize - glowRadius);
    const Ogre::ColourValue core =
        lit.getColourAt(static_cast<size_t>(std::lround(sun.x)), static_cast<size_t>(std::lround(sun.y)), 0);
    EXPECT_GT(std::min({core.r, core.g, core.b}), 0.95f) << "a white core";
    EXPECT_GT(m_Sun->GetVisibility(), 0.9f);
    const auto [rayPeak, rayMiddle] = ring(lit, 0.5f * glowRadius);
    EXPECT_GT(rayPeak - rayMiddle, 0.25f) << "rays stand out of the glow";
    // The glow alone round the Sun's side away from the globe is still
    // dark sky a little beyond its rim.
    EXPECT_LT(ring(lit, 1.6f * glowRadius).second, 0.1f);

    m_Sun->SetHighQuality(false);
    const Ogre::Image low = Run(2);
    const Ogre::ColourValue lowCore =
        low.getColourAt(static_cast<size_t>(std::lround(sun.x)), static_cast<size_t>(std::lround(sun.y)), 0);
    EXPECT_GT(std::min({lowCore.r, lowCore.g, lowCore.b}), 0.95f) << "the Sun itself shows in every quality";
    const auto [plainPeak, plainMiddle] = ring(low, 0.5f * glowRadius);
    EXPECT_LT(plainPeak - plainMiddle, 0.1f) << "no rays in low quality: the glow is even";
}

TEST_F(SunRenderTest, TheFirstStepAddsNoSpinAndACameraTurnDoes) {
    m_Tuning.SetParameter("Sun.Rotation.Noise.NoiseStr", 0.0f);
    Look(m_SunDirection * 40000.0f, m_SunDirection);
    Run(1);
    const float start = m_Sun->GetRotationAngle();
    Run(2);
    EXPECT_FLOAT_EQ(m_Sun->GetRotationAngle(), start) << "a still camera adds no spin";

    // The billboard faces the camera: its Y axis points from the Sun to it.
    const Ogre::Vector3 facing = m_Sun->GetNode()->_getDerivedOrientation() * Ogre::Vector3::UNIT_Y;
    EXPECT_GT(facing.dotProduct(-m_SunDirection), 0.999f);

    Look(m_SunDirection * 40000.0f,
         Ogre::Quaternion(Ogre::Degree(10), m_SunDirection.perpendicular()) * m_SunDirection);
    Run(1);
    EXPECT_NE(m_Sun->GetRotationAngle(), start);
}

TEST_F(SunRenderTest, TheFlaresScaleWithTheViewportHeight) {
    Look(m_SunDirection * 40000.0f, m_SunDirection);
    for (const auto& [height, scale] : {std::pair{1600u, 1.0f}, std::pair{800u, 0.5f}}) {
        Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
            "FlareTarget" + std::to_string(height), Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, 8, height, 0,
            Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
        Ogre::RenderTexture* target = texture->getBuffer()->getRenderTarget();
        target->addViewport(m_pCamera);
        target->update(false);
        m_Sun->m_pLensFlares->Update(1.0f);
        EXPECT_FLOAT_EQ(flareScale, scale) << height;
        target->removeAllViewports();
        Ogre::TextureManager::getSingleton().remove(texture);
    }
}

}  // namespace
