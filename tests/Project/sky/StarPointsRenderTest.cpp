// The stars as a user sees them, drawn on the GL render system with the
// sample content's materials, star sprites, tuning of the star sizes and the
// sky boxes and low-quality sphere of its generated deep space: round the
// globe each star is a sharp round point of a few pixels in either quality,
// the same at every zoom, also where the view looks at the celestial pole;
// in the starry-sky view the named stars of a figure stand out bright of the
// sky behind them.
#include "Engine/SceneLoader.h"
#include "Engine/TuningControl.h"
#include "Project/sky/StarrySky.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using sky_test::CatalogueBytes;
using sky_test::ConstellationsBytes;
using sky_test::TestStar;
using testing_support::RenderTest;

constexpr unsigned kWidth = 480, kHeight = 360;

// A lit patch of a frame: its bounds, its pixel count and its brightest value.
struct Blob {
    int left = 0, top = 0, right = 0, bottom = 0;
    int pixels = 0;
    float peak = 0.0f;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    float CentreX() const { return (left + right) / 2.0f; }
    float CentreY() const { return (top + bottom) / 2.0f; }
};

float Brightness(const Ogre::Image& image, int x, int y) {
    const Ogre::ColourValue c = image.getColourAt(static_cast<size_t>(x), static_cast<size_t>(y), 0);
    return std::max({c.r, c.g, c.b});
}

// The patches of pixels brighter than threshold, joined side to side.
std::vector<Blob> Blobs(const Ogre::Image& image, float threshold) {
    const int width = static_cast<int>(image.getWidth()), height = static_cast<int>(image.getHeight());
    std::vector<char> seen(static_cast<size_t>(width * height), 0);
    std::vector<Blob> blobs;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (seen[static_cast<size_t>(y * width + x)] || Brightness(image, x, y) <= threshold) continue;
            Blob blob{x, y, x, y, 0, 0.0f};
            std::vector<std::pair<int, int>> open{{x, y}};
            seen[static_cast<size_t>(y * width + x)] = 1;
            while (!open.empty()) {
                const auto [px, py] = open.back();
                open.pop_back();
                ++blob.pixels;
                blob.peak = std::max(blob.peak, Brightness(image, px, py));
                blob.left = std::min(blob.left, px);
                blob.right = std::max(blob.right, px);
                blob.top = std::min(blob.top, py);
                blob.bottom = std::max(blob.bottom, py);
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    char& mark = seen[static_cast<size_t>(ny * width + nx)];
                    if (mark || Brightness(image, nx, ny) <= threshold) continue;
                    mark = 1;
                    open.emplace_back(nx, ny);
                }
            }
            blobs.push_back(blob);
        }
    return blobs;
}

class StarPointsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        platform::SeedRandom15(11);
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        content::SavePng(content::StarSprite(2), (ResourceDir() / "Star02.png").string(), true);
        // The sample content's deep space: the boxes and the low sphere.
        const content::GeneratedSkyScenes space = content::BuildGeneratedSkyScenes();
        for (const auto& [file, scene] : {std::pair{"space.SSS", &space.boxes}, std::pair{"space_low.SSS", &space.low}}) {
            for (const auto& [name, image] : scene->images) content::SavePng(image, (ResourceDir() / name).string());
            WriteResource(file, scene->scene.SerializeAsString());
        }
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        // The sample tuning's star sizes round the globe; steady stars.
        m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MinVisibleScale", 4.0f);
        m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MaxVisibleScale", 8.0f);
        m_Tuning.SetParameter("StarrySky.Stars.TwinkleAmbient", 1.0f);

        m_pWindow = Root().createRenderWindow("Stars", kWidth, kHeight, false);
        m_pWindow->setAutoUpdated(false);
        m_pCamera = SceneManager()->createCamera("StarsCamera");
        m_pCamera->setNearClipDistance(1000.0f);
        m_pCamera->setFarClipDistance(100000.0f);
        m_pCamera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
        m_pCameraNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_pCameraNode->attachObject(m_pCamera);
        Ogre::Viewport* viewport = m_pWindow->addViewport(m_pCamera);
        viewport->setBackgroundColour(Ogre::ColourValue::Black);
        viewport->setOverlaysEnabled(false);
    }

    void TearDown() override {
        m_Sky.reset();
        if (m_pWindow) Root().destroyRenderTarget(m_pWindow);
        RenderTest::TearDown();
    }

    // The sky as the scene builds it, in high quality unless lowQuality.
    void MakeSky(const std::vector<TestStar>& stars, bool constellations, bool lowQuality = false) {
        WriteResource("stars.bin", CatalogueBytes(stars));
        if (constellations)
            WriteResource("constellations.bin",
                          ConstellationsBytes({{"Test", {{0, 1, 2, 3, 4, 5, 6, 3}}, {}, {{0, 80}, {120, 80}, {240, 80}}}}));
        MountResources();
        // The boxes' materials are named by the scene: none of an earlier
        // sky may stand in for them.
        for (const char* name : {"Space 01", "Space 02", "Space 03", "Space low 01"})
            if (Ogre::MaterialPtr old = Ogre::MaterialManager::getSingleton().getByName(name, kGroup))
                Ogre::MaterialManager::getSingleton().remove(old);
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("space.SSS", SceneManager());
        loader.Load("space_low.SSS", SceneManager());
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        m_Sky->SetLowQuality(lowQuality);
        m_Sky->InitStars(SceneManager());
        if (constellations) m_Sky->InitConstellations(SceneManager());
        Render();  // the sky's viewport becomes current
    }

    Ogre::Image Render() {
        Ogre::Image image(Ogre::PF_BYTE_RGB, kWidth, kHeight);
        m_pWindow->update(false);
        m_pWindow->copyContentsToMemory(image.getPixelBox(), image.getPixelBox());
        return image;
    }

    // Where a star of the turned sphere falls in the picture, in pixels.
    Ogre::Vector2 OnScreen(float rightAscension, float declination) const {
        const Ogre::Vector3 point = m_Sky->GetSkyNode()->getOrientation() *
                                    CStarrySky::SkyPoint(rightAscension, declination).normalisedCopy() * 50000.0f;
        const Ogre::Vector4 q =
            m_pCamera->getProjectionMatrix() * (m_pCamera->getViewMatrix() * Ogre::Vector4(point.x, point.y, point.z, 1));
        return {(q.x / q.w * 0.5f + 0.5f) * kWidth, (0.5f - q.y / q.w * 0.5f) * kHeight};
    }

    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
    Ogre::RenderWindow* m_pWindow = nullptr;
    Ogre::Camera* m_pCamera = nullptr;
    Ogre::SceneNode* m_pCameraNode = nullptr;
};

TEST_F(StarPointsRenderTest, StarsRoundTheGlobeAreSharpRoundPointsInEitherQualityAtEveryZoomTowardsThePole) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    // Stars round the north celestial pole, from magnitude -1 to 5.5.
    const std::vector<TestStar> stars = {
        {1, 37.9f, 89.26f, 2.0f}, {2, 120.0f, 87.0f, 5.5f}, {3, 200.0f, 86.0f, -1.0f},
        {4, 300.0f, 85.0f, 4.0f}, {5, 250.0f, 84.5f, 5.0f}, {6, 330.0f, 88.0f, 1.0f},
    };
    // The scene starts in low quality (the default where the video memory is
    // unknown); the setting then switches it live, as the user would.
    MakeSky(stars, false, true);
    m_Sky->Update(false, nullptr, 0.0f, 0.0f);
    // Straight up the sky's axis, at the pole.
    m_pCameraNode->setOrientation(
        Ogre::Quaternion(Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::NEGATIVE_UNIT_Z));

    // The zoomed-in and the tour's fields of view of the scene's camera.
    std::vector<int> brightestWidths;
    for (const auto& [lowQuality, fov] : {std::pair{true, 15.3f}, std::pair{true, 45.8f}, std::pair{false, 15.3f},
                                          std::pair{false, 45.8f}}) {
        SCOPED_TRACE(lowQuality ? "low quality" : "high quality");
        if (m_Sky->IsLowQuality() != lowQuality) {
            m_Sky->SetLowQuality(lowQuality);
            m_Sky->UpdateVisibility();
            m_Sky->Update(false, nullptr, 0.0f, 0.0f);
        }
        ASSERT_NE(m_Sky->GetLowSkyBox(), nullptr);
        EXPECT_EQ(m_Sky->GetLowSkyBox()->getVisible(), lowQuality) << "the sky behind the stars";
        m_pCamera->setFOVy(Ogre::Degree(fov));
        const Ogre::Image frame = Render();
        const std::vector<Blob> blobs = Blobs(frame, 0.15f);
        // One point a star, and nothing else: the sky holds no blotches.
        EXPECT_EQ(blobs.size(), stars.size()) << fov << " degrees";
        for (const Blob& blob : blobs) {
            EXPECT_LE(blob.Width(), 6) << fov << " degrees, at " << blob.CentreX() << ", " << blob.CentreY();
            EXPECT_LE(blob.Height(), 6) << fov << " degrees, at " << blob.CentreX() << ", " << blob.CentreY();
            EXPECT_LE(std::abs(blob.Width() - blob.Height()), 1) << "round at " << blob.CentreX() << ", " << blob.CentreY();
        }
        // Brighter and larger by magnitude.
        const auto blobOf = [&](const TestStar& star) -> const Blob* {
            const Ogre::Vector2 at = OnScreen(star.rightAscension, star.declination);
            for (const Blob& blob : blobs)
                if (std::abs(blob.CentreX() - at.x) <= 2.5f && std::abs(blob.CentreY() - at.y) <= 2.5f) return &blob;
            return nullptr;
        };
        const Blob* brightest = blobOf(stars[2]);
        const Blob* faintest = blobOf(stars[1]);
        ASSERT_NE(brightest, nullptr) << fov << " degrees";
        ASSERT_NE(faintest, nullptr) << fov << " degrees";
        EXPECT_GT(brightest->peak, 0.7f);
        EXPECT_GE(brightest->Width(), 3) << "a point, not a fleck";
        EXPECT_GT(brightest->pixels, faintest->pixels);
        EXPECT_GT(brightest->peak, faintest->peak);
        brightestWidths.push_back(brightest->Width());
    }
    const auto [narrowest, widest] = std::minmax_element(brightestWidths.begin(), brightestWidths.end());
    EXPECT_LE(*widest - *narrowest, 1) << "the same size at every zoom and in either quality";
}

TEST_F(StarPointsRenderTest, TheNamedStarsOfTheStarrySkyOutshineTheSkyBehindThem) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    // The Big Dipper's seven stars, a figure of the starry sky, and Arcturus.
    const std::vector<TestStar> stars = {
        {95689, 165.93f, 61.75f, 1.79f, 0x00FFE0C0},  {95418, 165.46f, 56.38f, 2.37f, 0x00FFFFFF},
        {103287, 178.46f, 53.69f, 2.44f, 0x00FFFFFF}, {106591, 183.86f, 57.03f, 3.31f, 0x00FFFFFF},
        {112185, 193.51f, 55.96f, 1.77f, 0x00FFFFFF}, {116656, 200.98f, 54.93f, 2.27f, 0x00FFFFFF},
        {120315, 206.89f, 49.31f, 1.86f, 0x00FFFFFF}, {124897, 213.92f, 19.18f, -0.05f, 0x0080C0FF},
    };
    // The figure's lines are not measured here.
    m_Tuning.SetParameter("StarrySky.Constellations.Color.a", 0.0f);
    MakeSky(stars, true);
    m_Sky->Update(true, nullptr, 0.0f, 0.0f);
    // The sky's view over the Dipper and down to Arcturus, 60 degrees high.
    m_pCamera->setFOVy(Ogre::Degree(60.0f));
    const Ogre::Quaternion turn = m_Sky->GetSkyNode()->getOrientation();
    const Ogre::Vector3 towards =
        (turn * (CStarrySky::SkyPoint(185.0f, 55.0f).normalisedCopy() + CStarrySky::SkyPoint(214.0f, 19.0f).normalisedCopy()))
            .normalisedCopy();
    m_pCameraNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    m_pCameraNode->setDirection(towards, Ogre::Node::TS_WORLD);
    const Ogre::Image frame = Render();

    // The brightest of the sky boxes in the picture, away from the stars.
    float sky = 0.0f;
    for (int y = 0; y < static_cast<int>(kHeight); y += 2)
        for (int x = 0; x < static_cast<int>(kWidth); x += 2) {
            bool nearStar = false;
            for (const TestStar& star : stars) {
                const Ogre::Vector2 at = OnScreen(star.rightAscension, star.declination);
                nearStar = nearStar || (std::abs(at.x - x) < 14.0f && std::abs(at.y - y) < 14.0f);
            }
            if (!nearStar) sky = std::max(sky, Brightness(frame, x, y));
        }
    EXPECT_LT(sky, 0.3f) << "deep space stays dark";
    for (const TestStar& star : stars) {
        const Ogre::Vector2 at = OnScreen(star.rightAscension, star.declination);
        ASSERT_GT(at.x, 4.0f);
        ASSERT_LT(at.x, kWidth - 4.0f);
        ASSERT_GT(at.y, 4.0f);
        ASSERT_LT(at.y, kHeight - 4.0f);
        // The star's point: its brightest pixel and how many pixels it lights.
        float peak = 0.0f;
        int lit = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const float value = Brightness(frame, static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
                peak = std::max(peak, value);
                lit += value > 0.5f;
            }
        EXPECT_GT(peak, 0.8f) << "HD " << star.hd;
        EXPECT_GT(peak, 2.5f * sky) << "HD " << star.hd;
        EXPECT_GE(lit, 9) << "HD " << star.hd << ": a point of a few pixels, not a fleck";
    }
}

}  // namespace
