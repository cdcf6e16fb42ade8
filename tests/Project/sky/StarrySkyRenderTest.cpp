// The starry sky drawn on the GL render system with the sample content's
// materials, star sprite and sky-box scenes made from flat pictures: a bright
// star lights the pixel its position projects to, the sky turns by sidereal
// time on an injected clock, and the quality and the view mode choose what
// is drawn.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/SunPosition.h"
#include "Engine/TuningControl.h"
#include "Project/sky/StarrySky.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/Project/sky/StarCatalogueFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <numbers>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using sky_test::CatalogueBytes;
using testing_support::RenderTest;

// File-time units (100 ns) in a mean solar day.
constexpr double kTicksPerDay = 864000000000.0;

content::Image Flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    content::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    return image;
}

const Ogre::ColourValue kDeepSpace(0.0f, 0.0f, 90 / 255.0f);
const Ogre::ColourValue kLowSpace(0.0f, 90 / 255.0f, 0.0f);

class StarrySkyRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        platform::SeedRandom15(7);
        // One bright white star on the celestial equator.
        WriteResource("stars.bin", CatalogueBytes({{48915, kStarRightAscension, 0.0f, -1.0f, 0x00FFFFFF}}));
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        // Deep space dark blue, its low-quality sphere dark green.
        for (auto [file, scene] : {std::pair{std::string("space.SSS"), content::BuildSpaceScene(Flat(6, 4, 0, 0, 90), "TestSpace")},
                                   std::pair{std::string("space_low.SSS"),
                                             content::BuildLowSpaceScene(Flat(6, 4, 0, 90, 0), "TestSpace")}}) {
            for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
            WriteResource(file, scene.scene.SerializeAsString());
        }
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("space.SSS", SceneManager());
        loader.Load("space_low.SSS", SceneManager());

        // Large steady stars, the camera at the centre of the sky.
        m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MaxVisibleScale", 40.0f);
        m_Tuning.SetParameter("StarrySky.Stars.TwinkleAmbient", 1.0f);
        Camera()->setNearClipDistance(1.0e4f);
        Camera()->setFarClipDistance(1.0e9f);
        Camera()->setFOVy(Ogre::Degree(20));
        Camera()->getParentSceneNode()->setPosition(Ogre::Vector3::ZERO);
        Camera()->getParentSceneNode()->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    }

    void TearDown() override {
        m_Sky.reset();
        RenderTest::TearDown();
    }

    void MakeSky(bool lowQuality = false) {
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        StarrySkyTestAccess(*m_Sky).LowQuality() = lowQuality;
        m_Sky->InitStars(SceneManager());
        RenderFrame();  // the scene's viewport becomes current
    }

    // The star's direction on the unturned sphere.
    static Ogre::Vector3 StarDirection() {
        Ogre::Vector3 point;
        LatLongToPosition(point, 0.0f, 1.0f, kStarRightAscension - 280.46061837f);
        return point;
    }

    // Looks a few degrees beside a direction, so that it stands off the
    // middle of the picture, and returns the pixel it projects to.
    std::pair<int, int> LookBeside(const Ogre::Vector3& direction) {
        const Ogre::Vector3 side = direction.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
        Camera()->getParentSceneNode()->setDirection((direction + 0.05f * side).normalisedCopy(), Ogre::Node::TS_WORLD);
        const Ogre::Vector4 clip =
            Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * Ogre::Vector4(direction * 1.0e6f));
        EXPECT_GT(clip.w, 0.0f);
        const float width = static_cast<float>(Window()->getWidth()), height = static_cast<float>(Window()->getHeight());
        return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * width),
                static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * height)};
    }

    // The brightest pixel within two pixels of (x, y).
    static float Brightest(const Ogre::Image& frame, int x, int y) {
        float best = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const Ogre::ColourValue c = PixelAt(frame, static_cast<size_t>(x + dx), static_cast<size_t>(y + dy));
                best = std::max(best, std::min({c.r, c.g, c.b}));
            }
        return best;
    }

    static constexpr float kStarRightAscension = 101.28f;
    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
};

TEST_F(StarrySkyRenderTest, ABrightStarShowsWhereItProjectsAndTurnsWithSiderealTime) {
    const std::uint64_t start = FileTimeOf(2024, 3, 1, 21, 30);
    ScopedSystemTime clock(start);
    MakeSky();
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);

    const float angle = sky::SiderealTurnAngle(GetDaysSinceJ2000());
    const Ogre::Quaternion turn(Ogre::Radian(angle), Ogre::Vector3::UNIT_Z);
    EXPECT_TRUE(m_Sky->GetSkyNode()->getOrientation().equals(turn, Ogre::Radian(1e-6f)));
    EXPECT_TRUE((g_SkyInverseRotation * m_Sky->GetSkyNode()->getOrientation())
                    .equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-6f)));
    EXPECT_TRUE(m_Sky->GetSpaceNode()->getOrientation().equals(turn * m_Sky->GetSpaceOrientation(), Ogre::Radian(1e-6f)));

    const Ogre::Vector3 before = turn * StarDirection();
    const auto [x, y] = LookBeside(before);
    Ogre::Image frame = RenderFrame();
    EXPECT_GT(Brightest(frame, x, y), 0.6f) << "the star at " << x << ", " << y;
    // Round it the deep-space boxes.
    const int w = static_cast<int>(Window()->getWidth()), h = static_cast<int>(Window()->getHeight());
    EXPECT_TRUE(ColourNear(PixelAt(frame, static_cast<size_t>(w - 1 - x), static_cast<size_t>(h - 1 - y)), kDeepSpace, 0.05f));

    // Six sidereal hours later the star stands a quarter turn further round,
    // clockwise seen from +z; where it stood is empty sky.
    clock.Set(start + static_cast<std::uint64_t>(0.25 / sky::kSiderealTurnsPerDay * kTicksPerDay));
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    frame = RenderFrame();
    EXPECT_LT(Brightest(frame, x, y), 0.3f);
    const Ogre::Vector3 after = Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_Z) * before;
    const auto [x2, y2] = LookBeside(after);
    EXPECT_GT(Brightest(RenderFrame(), x2, y2), 0.6f) << "the star at " << x2 << ", " << y2;
}

TEST_F(StarrySkyRenderTest, AtTheEpochTheSphereIsUnturnedAndADayLaterItHasGainedTheSiderealExcess) {
    ScopedSystemTime clock(FileTimeOf(2000, 1, 1, 12));
    MakeSky();
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    EXPECT_TRUE(m_Sky->GetSkyNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-6f)));

    clock.Set(FileTimeOf(2000, 1, 2, 12));
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    const double excess = 1.0027379038908448 - 1.0;
    const Ogre::Quaternion expected(Ogre::Radian(static_cast<float>(-2.0 * std::numbers::pi * excess)),
                                    Ogre::Vector3::UNIT_Z);
    EXPECT_TRUE(m_Sky->GetSkyNode()->getOrientation().equals(expected, Ogre::Radian(1e-5f)));
}

TEST_F(StarrySkyRenderTest, TheQualityAndTheViewModeChooseWhatIsDrawn) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    MakeSky(true);
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    const Ogre::Vector3 star = m_Sky->GetSkyNode()->getOrientation() * StarDirection();
    const auto [x, y] = LookBeside(star);
    const size_t cx = Window()->getWidth() / 2, cy = Window()->getHeight() / 2;

    // Whether the box's picture is in the driver: a hidden box gives it back.
    // Found by name: asking the unit for its texture would load it.
    const auto pictureLoaded = [](Ogre::Entity* box) {
        const std::string& name =
            box->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName();
        const Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        return texture && texture->isLoaded();
    };
    const auto expectPictures = [&](bool lowQuality) {
        EXPECT_EQ(pictureLoaded(m_Sky->GetLowSkyBox()), lowQuality);
        for (Ogre::Entity* box : m_Sky->GetSkyBoxes()) EXPECT_EQ(pictureLoaded(box), !lowQuality) << box->getName();
    };

    // Low quality: the low sphere behind the same star points.
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), kLowSpace, 0.05f));
    EXPECT_GT(Brightest(frame, x, y), 0.6f);
    expectPictures(true);

    // Switched live to high quality: deep space, read again, and the star;
    // then low and high once more.
    for (const bool lowQuality : {false, true, false}) {
        StarrySkyTestAccess(*m_Sky).LowQuality() = lowQuality;
        m_Sky->UpdateVisibility();
        m_Sky->Update(false, nullptr, 0.0f, 0.0f);
        frame = RenderFrame();
        EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), lowQuality ? kLowSpace : kDeepSpace, 0.05f)) << lowQuality;
        expectPictures(lowQuality);
        EXPECT_GT(Brightest(frame, x, y), 0.6f) << lowQuality;
    }

    // In the constellations' view the Earth field fades out.
    m_Sky->Update(true, nullptr, 0.0f, 0.0f);
    EXPECT_LT(Brightest(RenderFrame(), x, y), 0.3f);
}

TEST_F(StarrySkyRenderTest, TheStarFieldsTakeTheirShaderConstants) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1));
    MakeSky();
    StarrySkyTestAccess(*m_Sky).ConstellationsReady() = true;
    m_Sky->CreateStarsMesh();
    m_Sky->SetScaleFactor(1.5f);
    m_Tuning.SetParameter("StarrySky.Stars.StarrySkyMode.MinVisibleMagnitude", 6.0f);
    m_Tuning.SetParameter("StarrySky.Stars.StarrySkyMode.MaxVisibleScale", 3.0f);
    m_Sky->Update(true, nullptr, 0.5f, 0.0f);

    const auto constant = [](Ogre::Entity* entity, const char* name) {
        const Ogre::GpuProgramParametersSharedPtr parameters =
            entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        return *parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex);
    };
    Ogre::Entity* field = StarrySkyTestAccess(*m_Sky).StarrySkyModeStars();
    ASSERT_NE(field, nullptr);
    EXPECT_FLOAT_EQ(constant(field, "minVisibleMagn"), 6.0f);
    EXPECT_FLOAT_EQ(constant(field, "magnAmplitude"), 7.0f);  // 6 - (-1)
    EXPECT_FLOAT_EQ(constant(field, "minScale"), 0.5f);
    EXPECT_FLOAT_EQ(constant(field, "scaleAmplitude"), 2.5f);
    EXPECT_FLOAT_EQ(constant(field, "twinkleAmbient"), 1.0f);
    EXPECT_FLOAT_EQ(constant(field, "scaleFactor"), 1.5f);
    EXPECT_FLOAT_EQ(constant(field, "alpha"), 1.0f);
    EXPECT_FLOAT_EQ(constant(StarrySkyTestAccess(*m_Sky).EarthModeStars(), "alpha"), 0.0f);
    // The twinkle phases advance with the time step.
    const float time1 = constant(field, "time1");
    m_Sky->Update(true, nullptr, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(constant(field, "time1"), time1 + 0.5f);
    EXPECT_FLOAT_EQ(constant(StarrySkyTestAccess(*m_Sky).EarthModeStars(), "time1"), time1 + 0.5f);
    EXPECT_GE(constant(field, "time2"), 0.0f);
}

}  // namespace
