// The flight marker's pulse: fade in while shrinking, hold, fade out, gone;
// timed on its own clock over the hand-stepped frame clock, and drawn.
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/EarthMark.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreImage.h>
#include <OgreRenderWindow.h>

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace earth_tests {
namespace {

// Checks the marker's pulse at chosen moments, first on the marker alone and then as the scene
// controller runs it during a camera flight. A test sets the frame clock, lets the marker update
// and reads the size and alpha of its billboard, or renders a frame and reads pixels. The base
// fixture prepares the sprite texture and a template material named "DiffuseAlpha", either made by
// hand or loaded from the content's files. The template must be in place before the marker is
// made, since without it the marker stays hidden. This function reads the content's material files
// for the second way.
std::string MaterialsFile(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_SOURCE_DIR) + "/content/materials/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EarthMarkTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The clock's source stays at 0, so time moves just where a test sets it.
        CreateFrameClock([] { return 0u; });
        SetTime(0.0f);
        // A red sprite texture and the template material: alpha-blended,
        // unlit, so the sprite's colour carries its alpha.
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, 8, 8);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) image.setColourAt(Ogre::ColourValue::Red, x, y, 0);
        // Written before MountResources(), so that the texture is found by name when the marker's
        // material needs it.
        image.save((ResourceDir() / "mark.png").string());
        Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
        if (m_bContentMaterial) {
            // The content's template, lit: a white ambient light shows the
            // texture as it is.
            for (const char* name : {"DiffuseAlpha", "Mark"})
                if (materials.resourceExists(name, Ogre::RGN_DEFAULT)) materials.remove(name, Ogre::RGN_DEFAULT);
            for (const char* name : {"Scene.material", "Scene.vert", "Scene.frag"})
                WriteResource(name, MaterialsFile(name));
            SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        }
        MountResources();
        // Created if missing, because an earlier test may have left it and Ogre refuses a second
        // material of the same name.
        if (!m_bContentMaterial && !materials.resourceExists("DiffuseAlpha", Ogre::RGN_DEFAULT)) {
            Ogre::MaterialPtr material = materials.create("DiffuseAlpha", Ogre::RGN_DEFAULT);
            Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
            pass->setLightingEnabled(false);
            pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
            // The empty texture unit is the slot where the marker's own material gets "mark.png".
            pass->createTextureUnitState();
        }
    }
    void TearDown() override {
        // The marker goes first, while the frame clock and the scene manager it was built on still
        // exist.
        m_Mark.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    void Make() { m_Mark = std::make_unique<CEarthMark>(SceneManager(), &m_Tuning); }
    static void SetTime(float time) { GetFrameClock()->SetTime(time); }

    // Size and alpha after an update at the time.
    std::pair<float, float> At(float time) {
        // The time must be set before the update, because the marker measures its pulse from the
        // frame clock.
        SetTime(time);
        m_Mark->Update();
        return {m_Mark->GetBillboard()->getOwnWidth(), m_Mark->GetBillboard()->getColour().a};
    }

    TuningControl m_Tuning;
    std::unique_ptr<CEarthMark> m_Mark;
    // The content's own "DiffuseAlpha" in place of a hand-made unlit one.
    bool m_bContentMaterial = false;
};

TEST_F(EarthMarkTest, APulseFadesInShrinksHoldsAndFadesOut) {
    // One moment of a pulse: how it was started, when it is looked at, and what is expected then.
    struct Case {
        const char* what;
        float speed;
        float zoomValue;
        float time;  // after the start
        float size;
        float alpha;
        bool visible;
    };
    // The size falls evenly from 500 to 150 in one second: after 0.15 it is 500 - 350 * 0.15 =
    // 447.5, after 0.5 it is 325. Alpha rises over 0.3 seconds, so 0.15 gives 0.5. Speed
    // multiplies the time: 1.05 at speed 2 is the same moment as 2.1 at speed 1. The zoom value
    // divides the size: 325 / 2 = 162.5. Once gone, the sprite has its full alpha back and is
    // hidden by its visibility instead.
    const std::vector<Case> cases = {
        {"start", 1, 1, 0.0f, 500, 0, true},
        {"fading in", 1, 1, 0.15f, 447.5f, 0.5f, true},
        {"shrinking", 1, 1, 0.5f, 325, 1, true},
        {"holding", 1, 1, 1.5f, 150, 1, true},
        {"fading out", 1, 1, 2.1f, 150, 0.5f, true},
        {"gone", 1, 1, 2.21f, 150, 1, false},
        {"twice as fast, shrinking", 2, 1, 0.25f, 325, 1, true},
        {"twice as fast, fading out", 2, 1, 1.05f, 150, 0.5f, true},
        {"twice as fast, gone", 2, 1, 1.11f, 150, 1, false},
        {"zoomed in, shrinking", 1, 2, 0.5f, 162.5f, 1, true},
        {"zoomed in, holding", 1, 2, 1.5f, 75, 1, true},
    };
    Make();
    float start = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ten seconds apart, while a pulse takes less than 2.3, so the previous one is over
        // although the marker is reused.
        start += 10.0f;
        // Set before Show, which already gives the sprite its first width of 500 divided by this
        // value.
        m_Mark->m_fZoomValue = c.zoomValue;
        SetTime(start);
        m_Mark->Show(Ogre::Vector3(1, 2, 3), 1.0f, c.speed);
        ASSERT_TRUE(m_Mark->IsVisible());
        EXPECT_FLOAT_EQ(m_Mark->GetBillboard()->getOwnWidth(), 500.0f / c.zoomValue);
        const auto [size, alpha] = At(start + c.time);
        EXPECT_EQ(m_Mark->IsVisible(), c.visible);
        EXPECT_NEAR(size, c.size, 0.01f);
        EXPECT_NEAR(alpha, c.alpha, 1e-3f);
        EXPECT_EQ(m_Mark->GetBillboard()->getPosition(), Ogre::Vector3(1, 2, 3));
    }
}

TEST_F(EarthMarkTest, ALongFadeInContinuesIntoTheHold) {
    m_Tuning.SetParameter("Mark.AlphaIncTime", 1.5f);
    Make();
    SetTime(3.0f);
    m_Mark->Show(Ogre::Vector3::ZERO, 2.0f, 1.0f);
    // 1.2 seconds after the start the shrinking is over, but a fade of 1.5 seconds is not: alpha
    // is 1.2 / 1.5 = 0.8. The two run independently of each other.
    const auto [size, alpha] = At(4.2f);
    EXPECT_NEAR(size, 300.0f, 0.01f);  // the small size times the size factor
    EXPECT_NEAR(alpha, 0.8f, 1e-4f);
}

TEST_F(EarthMarkTest, AHiddenMarkerIgnoresUpdatesAndTheLargestSizeFollowsTheTuning) {
    Make();
    EXPECT_FALSE(m_Mark->IsVisible());
    EXPECT_FALSE(m_Mark->IsChanging());
    // The marker's own clock must stand still while it is hidden, even though the frame clock
    // moves to 5.
    const float total = m_Mark->GetClock().GetTotal();
    At(5.0f);
    EXPECT_FALSE(m_Mark->IsVisible());
    EXPECT_EQ(m_Mark->GetClock().GetTotal(), total);

    SetTime(6.0f);
    m_Mark->Show(Ogre::Vector3::ZERO, 1.0f, 1.0f);
    EXPECT_NEAR(At(6.5f).first, 325.0f, 0.01f);
    m_Tuning.SetParameter("Mark.Size.Max", 900.0f);
    // The new largest size acts on the pulse already running: at 0.6 of the way, 0.4 * 900 + 0.6 *
    // 150 = 450.
    EXPECT_NEAR(At(6.6f).first, 0.4f * 900.0f + 0.6f * 150.0f, 0.01f);
}

TEST_F(EarthMarkTest, TheSpriteIsNeverCulledAndIgnoresDepthAndFogWhenAsked) {
    Make();
    Ogre::BillboardSet* set = m_Mark->GetBillboardSet();
    EXPECT_EQ(set->getName(), "Mark");
    // Just below Ogre's overlay queue, 100, so the marker is drawn late but under the overlays.
    EXPECT_EQ(set->getRenderQueueGroup(), 99);
    // An infinite box keeps the set from being culled by the camera's frustum, wherever the
    // billboard stands.
    EXPECT_TRUE(set->getBoundingBox().isInfinite());
    Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getByName("Mark")->getTechnique(0)->getPass(0);
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "mark.png");
    m_Mark->SetFogEnabled(false);
    // Ogre's override with FOG_NONE makes the pass ignore the scene's fog. Taking the override
    // away hands the pass back to the scene's settings.
    EXPECT_TRUE(pass->getFogOverride());
    EXPECT_EQ(pass->getFogMode(), Ogre::FOG_NONE);
    m_Mark->SetFogEnabled(true);
    EXPECT_FALSE(pass->getFogOverride());
}

TEST_F(EarthMarkTest, ThePulseIsDrawnOverTheScene) {
    Make();
    // One scene unit wide in front of the test camera.
    m_Mark->m_fZoomValue = 500.0f;
    SetTime(1.0f);
    m_Mark->Show(Ogre::Vector3::ZERO, 1.0f, 1.0f);
    const size_t cx = Window()->getWidth() / 2;
    const size_t cy = Window()->getHeight() / 2;

    // The sprite is at its small size, 150 / 500 = 0.3 units, which still covers the middle pixel
    // but leaves the corner to the background.
    At(1.0f + 1.5f);  // holding, opaque
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue::Red, 0.05f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 2, 2), Ogre::ColourValue::Black));

    At(1.0f + 2.1f);  // half faded out
    frame = RenderFrame();
    // Alpha 0.5 blends red over black to half red.
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue(0.5f, 0.0f, 0.0f), 0.05f));

    At(1.0f + 2.3f);  // gone
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue::Black));
}

// The scene controller's marker step on its real cameras.
class EarthMarkerStepTest : public EarthMarkTest {
protected:
    // The base goes first, for the clock and the template material. The tuning is filled before
    // the cameras are made from it, and the marker is put in before the first frame, whose step
    // uses it.
    void SetUp() override {
        EarthMarkTest::SetUp();
        if (!GetPowerManager()) CreatePowerManager();
        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        TuningControl& tuning = m_Earth->Tuning();
        for (const auto& [name, value] : {std::pair<const char*, float>{"EarthRadius", 6400.0f},
                                          {"Camera.Earth.OrbitRadius", 30000.0f},
                                          {"Camera.Earth.ObjectRadius", 6400.0f},
                                          {"Camera.Earth.FOV", 0.8f},
                                          {"Camera.Earth.Scale.Min", 0.5f},
                                          {"Camera.Earth.Scale.Mid", 1.0f},
                                          {"Camera.Earth.Scale.Max", 3.0f}})
            tuning.SetParameter(name, value);
        m_Earth->CreateCameras();
        m_Earth->InitTuning();
        Inside(*m_Earth).Marker().reset(new CEarthMark(SceneManager(), &tuning));
        Frame(0.02f);
    }
    void TearDown() override {
        // The controller owns the marker and cameras, so it goes before the base takes down the
        // clock and the scene.
        m_Earth.reset();
        EarthMarkTest::TearDown();
    }
    void Frame(float step) {
        m_Time += step;
        GetFrameClock()->SetTime(m_Time);
        GetFrameClock()->SetFrameDelta(step);
        m_Earth->Frame();
    }

    std::unique_ptr<TestEarth> m_Earth;
    float m_Time = 1.0f;
};

TEST_F(EarthMarkerStepTest, AFlightPulsesTheMarkerHalfASecondBeforeItArrives) {
    COrbitalControlledCamera* orbit = Inside(*m_Earth).OrbitCamera();
    CEarthMark& marker = *Inside(*m_Earth).Marker();
    const Ogre::Vector3 centre = orbit->GetViewCenter();
    const Ogre::Vector3 target = Ogre::Quaternion(Ogre::Degree(30), centre.perpendicular()) * centre;
    // The flight is started on the camera directly, so the controller has to be told the target by
    // hand. The marker is placed there.
    Inside(*m_Earth).LookAtTarget() = target;
    orbit->LookAtAnimated(target, 0.0f);
    ASSERT_NEAR(orbit->AnimationDuration(), 2.0f, 1e-3f);
    float shownAt = -1.0f;
    // 40 frames of 0.05 cover the 2 seconds of the flight. If the marker did not appear, shownAt
    // would stay at -1 and fail the check below.
    for (int i = 1; i <= 40 && shownAt < 0.0f; ++i) {
        Frame(0.05f);
        if (marker.IsVisible()) shownAt = i * 0.05f;
    }
    // 2.0 - 0.5 = 1.5. The tolerance is a little over one frame, because the marker can appear no
    // sooner than the first frame past that moment.
    EXPECT_NEAR(shownAt, 1.5f, 0.06f);
    EXPECT_EQ(marker.GetBillboard()->getPosition(), target);
    EXPECT_TRUE(marker.IsChanging());
    // The zoom's value shrinks the sprite as the camera zooms in.
    m_Earth->UpdateScaleDependentAlpha(1.0f);
    // Full zoom gives the value of "Camera.Earth.Scale.Max", set to 3 above.
    EXPECT_FLOAT_EQ(marker.m_fZoomValue, 3.0f);

    // With the marker flag clear the marker goes at once.
    Inside(*m_Earth).MarkerEnabled() = false;
    Frame(0.02f);
    EXPECT_FALSE(marker.IsVisible());
}

TEST_F(EarthMarkTest, WithoutItsTemplateMaterialTheMarkerStaysHidden) {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    materials.remove("DiffuseAlpha", Ogre::RGN_DEFAULT);
    // A finished "Mark" left by an earlier test could hide that the template is missing.
    if (materials.resourceExists("Mark", Ogre::RGN_DEFAULT)) materials.remove("Mark", Ogre::RGN_DEFAULT);
    // Cleared, so that the message found below comes from this marker.
    Log().Clear();
    Make();
    EXPECT_TRUE(Log().Contains("the marker stays hidden"));
    m_Mark->Show(Ogre::Vector3::ZERO, 1.0f, 1.0f);
    EXPECT_FALSE(m_Mark->IsVisible());
    // The last two calls have no check of their own: they must simply get through without a
    // material.
    m_Mark->Update();
    m_Mark->SetFogEnabled(false);
}

}  // namespace
}  // namespace earth_tests

namespace earth_tests {
namespace {

// The marker on the content's own template material, whose program takes
// the marker's alpha.
class ContentMarkTest : public EarthMarkTest {
protected:
    // Set in the constructor, because GoogleTest runs SetUp after it and SetUp reads the flag.
    ContentMarkTest() { m_bContentMaterial = true; }
    void TearDown() override {
        EarthMarkTest::TearDown();
        Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
        // Removed after the base has destroyed the marker that used it, so that a later test does
        // not pick up a "Mark" made from the content's template.
        if (materials.resourceExists("Mark", Ogre::RGN_DEFAULT)) materials.remove("Mark", Ogre::RGN_DEFAULT);
    }
};

TEST_F(ContentMarkTest, ThePulseFadesThroughTheContentsMaterial) {
    Make();
    Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getByName("Mark")->getTechnique(0)->getPass(0);
    // The hand-made template has no fragment program, so this shows that the content's material is
    // the one in use.
    ASSERT_TRUE(pass->hasFragmentProgram());
    m_Mark->m_fZoomValue = 500.0f;
    SetTime(1.0f);
    m_Mark->Show(Ogre::Vector3::ZERO, 1.0f, 1.0f);
    const size_t cx = Window()->getWidth() / 2;
    const size_t cy = Window()->getHeight() / 2;

    At(1.0f + 1.5f);  // holding, opaque
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue::Red, 0.05f));
    At(1.0f + 2.1f);  // half faded out
    frame = RenderFrame();
    // The same half red as with the hand-made material, here with the alpha passing through the
    // fragment program.
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue(0.5f, 0.0f, 0.0f), 0.05f));
    At(1.0f + 2.3f);  // gone
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue::Black));
}

}  // namespace
}  // namespace earth_tests
