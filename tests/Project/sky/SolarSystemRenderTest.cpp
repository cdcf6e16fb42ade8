// The Moon and planets of the sample content drawn on the GL render system:
// a planet shows where its position for an injected date projects, and the
// Moon's material receives its shader constants.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/SunPosition.h"
#include "Engine/TuningControl.h"
#include "Project/sky/SolarSystem.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <vector>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using testing_support::RenderTest;

class SolarSystemRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The sample content's planets with their flat tints.
        std::vector<std::string> textures;
        for (const std::string& body : content::BodyNames()) {
            textures.push_back("Planet_" + body + ".png");
            content::SavePng(content::BodyTint(body), (ResourceDir() / textures.back()).string());
        }
        content::SavePng(content::RingTint(), (ResourceDir() / "Planet_rings.png").string(), true);
        WriteResource("planets.SSS", content::BuildPlanetsScene(textures, "Planet_rings.png").SerializeAsString());
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("planets.SSS", SceneManager());

        // The Sun's light, and the camera at the centre of the sky.
        Ogre::Light* light = SceneManager()->createLight("Sun");
        light->setType(Ogre::Light::LT_DIRECTIONAL);
        SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(light);
        m_pLight = light;
        Camera()->setNearClipDistance(1.0e4f);
        Camera()->setFarClipDistance(1.0e9f);
        Camera()->setFOVy(Ogre::Degree(20));
        Camera()->getParentSceneNode()->setPosition(Ogre::Vector3::ZERO);
        Camera()->getParentSceneNode()->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    }

    void TearDown() override {
        m_System.reset();
        RenderTest::TearDown();
    }

    // The pixel where a direction from the camera lands; false when behind.
    bool Project(const Ogre::Vector3& direction, int& x, int& y) {
        const Ogre::Vector4 clip = Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() *
                                                                       Ogre::Vector4(direction * 1.0e6f));
        if (clip.w <= 0.0f) return false;
        const float width = static_cast<float>(Window()->getWidth()), height = static_cast<float>(Window()->getHeight());
        x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * width);
        y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * height);
        return true;
    }

    TuningControl m_Tuning;
    std::unique_ptr<CSolarSystem> m_System = std::make_unique<CSolarSystem>();
    Ogre::Light* m_pLight = nullptr;
};

TEST_F(SolarSystemRenderTest, APlanetShowsWhereItsPositionProjects) {
    // 2004-01-01 0 h UT: Jupiter at right ascension 170.2277, declination
    // 5.5237 (J2000.0), far from the Moon and every other planet.
    ScopedSystemTime clock(FileTimeOf(2004, 1, 1));
    m_System->Init(SceneManager(), &m_Tuning);
    m_Tuning.SetParameter("StarrySky.Planets.Jupiter.size", 100.0f);  // about a degree across
    m_System->Update(nullptr);

    const double sidereal = astronomy::GreenwichMeanSiderealTime(GetDaysSinceJ2000());
    Ogre::Vector3 jupiter;
    LatLongToPosition(jupiter, 5.5237f, 1.0f, static_cast<float>(170.2277 - sidereal));
    // Look a few degrees beside it, so that it stands off the centre.
    Ogre::Vector3 side = jupiter.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
    Camera()->getParentSceneNode()->setDirection((jupiter + 0.12f * side).normalisedCopy(), Ogre::Node::TS_WORLD);

    int x = 0, y = 0;
    ASSERT_TRUE(Project(jupiter, x, y));
    const int cx = static_cast<int>(Window()->getWidth() / 2), cy = static_cast<int>(Window()->getHeight() / 2);
    ASSERT_GT(std::abs(x - cx) + std::abs(y - cy), 12) << "the planet should stand off the centre";

    const Ogre::Image frame = RenderFrame();
    // Seen from the Earth Jupiter is almost fully lit: its tint.
    EXPECT_TRUE(ColourNear(PixelAt(frame, x, y), Ogre::ColourValue(205 / 255.0f, 175 / 255.0f, 135 / 255.0f), 0.06f))
        << "at " << x << ", " << y;
    // The sky round it stays dark.
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx - (x - cx), cy - (y - cy)), Ogre::ColourValue::Black));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 2, 2), Ogre::ColourValue::Black));
}

// Saturn filling a narrow view, its X axis along the screen's rows and its
// local -Y axis (the lit side's) toward the viewer or away. The ball shows
// its near side only, and its rings pass in front of it on their near half
// and behind it on their far half.
TEST_F(SolarSystemRenderTest, ARingedPlanetShowsItsNearSideAndItsRingsInFrontAndBehind) {
    ScopedSystemTime clock(FileTimeOf(2004, 1, 1));
    m_System->Init(SceneManager(), &m_Tuning);
    m_Tuning.SetParameter("StarrySky.Planets.Saturn.size", 100.0f);
    m_System->Update(nullptr);
    CPlanet* saturn = m_System->FindBody("Saturn");
    ASSERT_NE(saturn, nullptr);
    ASSERT_NE(saturn->m_pNode, nullptr);

    const Ogre::Vector3 centre = saturn->m_pNode->getPosition();
    const Ogre::Vector3 ahead = centre.normalisedCopy();
    Camera()->setFOVy(Ogre::Degree(3));
    Camera()->getParentSceneNode()->setDirection(ahead, Ogre::Node::TS_WORLD);
    const Ogre::Vector3 right = Camera()->getDerivedRight();
    const Ogre::Vector3 up = right.crossProduct(ahead);

    // The ball's radius in pixels.
    const float radius = 0.5f * saturn->m_pNode->getScale().x;
    int cx = 0, cy = 0, ex = 0, ey = 0;
    ASSERT_TRUE(Project(centre / 1.0e6f, cx, cy));
    ASSERT_TRUE(Project((centre + right * radius) / 1.0e6f, ex, ey));
    const int r = ex - cx;
    ASSERT_GT(r, 12) << "the ball should fill a good part of the view";
    const Ogre::ColourValue tint(222 / 255.0f, 202 / 255.0f, 152 / 255.0f);

    struct Case {
        const char* name;
        bool litSideAhead;
    };
    for (const Case& c : {Case{"lit side toward the viewer", true}, Case{"night side toward the viewer", false}}) {
        SCOPED_TRACE(c.name);
        // With the lit side away the planet is turned about the screen's
        // rows: its rings' near half then stands above the centre.
        const float turn = c.litSideAhead ? 1.0f : -1.0f;
        saturn->m_pNode->setOrientation(Ogre::Quaternion(right, ahead * turn, up * turn));
        const Ogre::Image frame = RenderFrame();
        const auto brightness = [&](int x, int y) { return PixelAt(frame, x, y).r / tint.r; };
        // The middle row meets the rings only beyond the ball. Within 0.6 of
        // the radius the near side shows: lit to at least 0.8 of its tint,
        // or at 0.1 on the night side; the other side must not show through.
        for (int x = cx - r * 6 / 10; x <= cx + r * 6 / 10; ++x) {
            if (c.litSideAhead)
                EXPECT_GT(brightness(x, cy), 0.75f) << "at " << x - cx << " of the centre, radius " << r;
            else
                EXPECT_LT(brightness(x, cy), 0.15f) << "at " << x - cx << " of the centre, radius " << r;
        }
        // 0.38 of the planet's size from the centre across the rows (0.76 of
        // the ball's radius) the far half of the rings lies behind the ball,
        // the near half in front of it, lit as the rings' plane is (0.5).
        if (c.litSideAhead) {
            const int offset = r * 76 / 100;
            EXPECT_GT(brightness(cx, cy - offset), 0.62f) << "the ball above, over the rings' far half";
            EXPECT_LT(brightness(cx, cy + offset), 0.58f) << "the rings' near half below, over the ball";
        }
    }
}

TEST_F(SolarSystemRenderTest, TheMoonsMaterialTakesItsSettingsAndPosition) {
    ScopedSystemTime clock(FileTimeOf(2024, 4, 23, 23, 49));  // full Moon
    m_System->Init(SceneManager(), &m_Tuning);
    const CMoon& moon = m_System->GetMoon();
    ASSERT_EQ(moon.m_pEntity->getSubEntity(0)->getMaterialName(), "Moon");
    Ogre::Pass* pass = moon.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_TRUE(pass->hasFragmentProgram() && pass->hasVertexProgram());

    m_Tuning.SetParameter("StarrySky.Planets.Moon.Ambient.g", 0.25f);
    m_Tuning.SetParameter("StarrySky.Planets.Moon.power", 2.0f);
    const Ogre::GpuProgramParametersSharedPtr fragment = pass->getFragmentProgramParameters();
    const float* ambient = fragment->getFloatPointer(fragment->getConstantDefinition("ambient").physicalIndex);
    EXPECT_EQ(Ogre::Vector3(ambient[0], ambient[1], ambient[2]), Ogre::Vector3(0.0f, 0.25f, 0.0f));
    EXPECT_FLOAT_EQ(*fragment->getFloatPointer(fragment->getConstantDefinition("power").physicalIndex), 2.0f);

    // The Sun's light from behind the camera, the Moon straight ahead: full.
    m_Tuning.SetParameter("StarrySky.Planets.Moon.size", 60.0f);
    m_System->Update(nullptr);
    const Ogre::GpuProgramParametersSharedPtr vertex = pass->getVertexProgramParameters();
    const float* moonPos = vertex->getFloatPointer(vertex->getConstantDefinition("moonPos").physicalIndex);
    EXPECT_EQ(Ogre::Vector3(moonPos[0], moonPos[1], moonPos[2]), moon.m_pNode->getPosition());

    const Ogre::Vector3 ahead = moon.m_pNode->getPosition().normalisedCopy();
    Camera()->getParentSceneNode()->setDirection(ahead, Ogre::Node::TS_WORLD);
    const int cx = static_cast<int>(Window()->getWidth() / 2), cy = static_cast<int>(Window()->getHeight() / 2);
    const Ogre::ColourValue tint(185 / 255.0f, 182 / 255.0f, 175 / 255.0f);
    m_pLight->getParentSceneNode()->setDirection(ahead, Ogre::Node::TS_WORLD);
    const Ogre::ColourValue lit = PixelAt(RenderFrame(), cx, cy);
    EXPECT_GT(lit.r, 0.75f * tint.r) << lit;
    EXPECT_GT(lit.b, 0.75f * tint.b) << lit;
    EXPECT_GE(lit.g, lit.r) << "with the ambient green " << lit;
    // The Sun beyond the Moon: only the ambient green is left.
    m_pLight->getParentSceneNode()->setDirection(-ahead, Ogre::Node::TS_WORLD);
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), cx, cy), Ogre::ColourValue(0.0f, 0.25f * tint.g, 0.0f), 0.03f))
        << "dark";
}

}  // namespace
