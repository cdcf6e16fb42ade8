// The information balloon on a small overlay made by the test: its size and
// side, its fade towards the rim, the hide timer on the frame clock and what
// a real frame shows.
#include "Project/ui/InfoPopup.h"

#include "Engine/FrameClock.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgrePanelOverlayElement.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using testing_support::RenderTest;

const Ogre::ColourValue kBlue(0, 0, 1);
const Ogre::Vector3 kObject(0, 0, 1);  // on a unit globe, facing the test camera
// Seen by the test camera near the left and the right edge of the window.
const Ogre::Vector3 kLeftObject(-0.8f, 0, 1);
const Ogre::Vector3 kRightObject(0.9f, 0, 1);

std::string ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class InfoPopupTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        CreateFrameClock([this] { return m_Milliseconds; });
        m_pOverlaySystem = std::make_unique<Ogre::OverlaySystem>();
        SceneManager()->addRenderQueueListener(m_pOverlaySystem.get());
        for (const char* name : {"Font.material", "Font.vert", "Font.frag", "FontShadow.frag"})
            WriteResource(name, ReadBinary(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name));
        WriteResource("captions.fnt", ReadBinary(std::string(ORBISLE_CONTENT_FONTS_DIR) + "/app_system_font.fnt"));
        MountResources();

        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("Balloon", kGroup);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        pass->createTextureUnitState()->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT,
                                                             kBlue);
        auto& manager = Ogre::OverlayManager::getSingleton();
        Ogre::Overlay* overlay = manager.create("Popup");
        auto* body = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", "popup"));
        body->setMetricsMode(Ogre::GMM_PIXELS);
        body->setMaterialName("Balloon");
        Ogre::OverlayElement* pointer = manager.createOverlayElement("Panel", "pointer");
        pointer->setMetricsMode(Ogre::GMM_PIXELS);
        pointer->setDimensions(10, 16);
        pointer->setMaterialName("Balloon");
        body->addChild(pointer);
        overlay->add2D(body);
    }

    void TearDown() override {
        m_pPopup.reset();
        Window()->removeAllListeners();
        SceneManager()->removeRenderQueueListener(m_pOverlaySystem.get());
        m_pOverlaySystem.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    CInfoPopup& MakePopup() {
        m_pPopup = std::make_unique<CInfoPopup>(SceneManager());
        m_pPopup->SetCamera(Camera());
        m_pPopup->SetHideCallback([this] { ++m_Hides; });
        return *m_pPopup;
    }

    // Puts the camera at a distance from the object, at an angle from the
    // object's outward direction, looking at it.
    void ViewFrom(float degrees) {
        const float a = Ogre::Degree(degrees).valueRadians();
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(kObject + Ogre::Vector3(std::sin(a), 0, std::cos(a)));
        node->lookAt(kObject, Ogre::Node::TS_WORLD);
    }

    // Moves the frame clock on in steps of half a second.
    void Wait(float seconds) {
        for (float t = 0; t < seconds; t += 0.5f) {
            m_Milliseconds += 500;
            GetFrameClock()->Step();
        }
    }

    std::uint32_t m_Milliseconds = 0;
    int m_Hides = 0;
    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
    std::unique_ptr<CInfoPopup> m_pPopup;
};

TEST_F(InfoPopupTest, NeedsACamera) {
    CInfoPopup popup(SceneManager());
    popup.update(Viewport());
    popup.ShowText(L"I", kBlue, false, kObject);
    EXPECT_EQ(Log().Count("ERROR: It needs to setup camera before CInfoPopup::update calling"), 2u);
    EXPECT_FALSE(popup.IsVisible());
}

TEST_F(InfoPopupTest, OneWordSizesTheBodyAndChoosesTheSide) {
    CInfoPopup& popup = MakePopup();
    std::vector<Ogre::Vector2> placed;
    popup.SetPlacedCallback([&](const Ogre::Vector2& at) { placed.push_back(at); });
    popup.ShowText(L"I", Ogre::ColourValue(0.5f, 0.2f, 0.9f), false, kLeftObject);

    EXPECT_TRUE(popup.IsVisible());
    EXPECT_EQ(m_Hides, 1);  // every show starts by closing the previous balloon
    EXPECT_EQ(popup.GetLines(), std::vector<std::wstring>{L"I"});
    const int lineHeight = popup.GetText()->GetFont()->GetLineHeight();
    const float wordWidth = popup.GetText()->GetTextWidth(1.0f, L"I");
    EXPECT_NEAR(popup.GetBody()->getWidth(), std::floor(wordWidth) + 30, 1.0f);
    EXPECT_FLOAT_EQ(popup.GetBody()->getHeight(), static_cast<float>(lineHeight + 27));
    EXPECT_NEAR(popup.GetColour().r, 128 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(popup.GetColour().a, 1.0f);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NEAR(placed[0].x, 6.4f, 1e-3f);
    EXPECT_NEAR(placed[0].y, 32, 1e-3f);

    auto* pointer = static_cast<Ogre::PanelOverlayElement*>(popup.GetPointer());
    Ogre::Real u1, v1, u2, v2;
    EXPECT_FALSE(popup.IsOnLeft());
    pointer->getUV(u1, v1, u2, v2);
    EXPECT_EQ(u1, 0);
    EXPECT_EQ(u2, 1);
    EXPECT_EQ(pointer->getLeft(), 0);

    // Near the right edge the balloon opens to the left with a mirrored tail.
    popup.ShowText(L"I", kBlue, false, kRightObject);
    EXPECT_TRUE(popup.IsOnLeft());
    pointer->getUV(u1, v1, u2, v2);
    EXPECT_EQ(u1, 1);
    EXPECT_EQ(u2, 0);
    EXPECT_FLOAT_EQ(pointer->getLeft(), popup.GetBody()->getWidth() - 10);
    // Asked for the left side: there when it has room, else on the right.
    popup.ShowText(L"I", kBlue, true, kRightObject);
    EXPECT_TRUE(popup.IsOnLeft());
    popup.ShowText(L"I", kBlue, true, kLeftObject);
    EXPECT_FALSE(popup.IsOnLeft());
}

TEST_F(InfoPopupTest, FadesTowardsTheRimAndHidesOutOfSight) {
    CInfoPopup& popup = MakePopup();
    ViewFrom(0);
    popup.ShowText(L"I", kBlue, false, kObject);
    m_Hides = 0;
    struct Case {
        float degrees, alpha;
    };
    for (const Case& c : {Case{0, 1}, Case{41, 1}, Case{60, std::sqrt(0.5f / 0.75f)}, Case{90, 0}}) {
        ViewFrom(c.degrees);
        popup.update(Viewport());
        EXPECT_NEAR(popup.GetColour().a, c.alpha, 2e-3f) << c.degrees;
    }

    // Out of sight for 9 s, then back: still shown.
    Wait(9);
    popup.update(Viewport());
    EXPECT_TRUE(popup.IsVisible());
    ViewFrom(0);
    popup.update(Viewport());
    EXPECT_FLOAT_EQ(popup.GetColour().a, 1);

    // Out of sight for more than 10 s: hidden, with the callback, once.
    ViewFrom(100);
    popup.update(Viewport());
    Wait(9.5f);
    popup.update(Viewport());
    EXPECT_TRUE(popup.IsVisible());
    Wait(1);
    popup.update(Viewport());
    EXPECT_FALSE(popup.IsVisible());
    EXPECT_EQ(m_Hides, 1);
    Wait(2);
    popup.update(Viewport());
    EXPECT_EQ(m_Hides, 1);
}

TEST_F(InfoPopupTest, ObjectBehindTheCameraIsOutOfSight) {
    CInfoPopup& popup = MakePopup();
    ViewFrom(0);
    popup.ShowText(L"I", kBlue, false, kObject);
    // Facing away from the globe: the object faces the camera but lies behind it.
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3(0, 0, 10), Ogre::Node::TS_WORLD);
    popup.update(Viewport());
    EXPECT_EQ(popup.GetColour().a, 0);
}

TEST_F(InfoPopupTest, TheSkySeenFromTheGroundFacesTheCameraEverywhere) {
    CInfoPopup& popup = MakePopup();
    popup.SetSkyView(true);
    // A star far out, seen from near the centre: its outward direction points
    // away from the camera, as for every object of the sky.
    const Ogre::Vector3 star(0, 0, 3.0e8f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(0, 0, 0);
    node->lookAt(star, Ogre::Node::TS_WORLD);
    popup.ShowText(L"Vega", kBlue, false, star);
    popup.update(Viewport());
    EXPECT_FLOAT_EQ(popup.GetColour().a, 1);
    // Behind the camera it is out of sight all the same.
    node->lookAt(-star, Ogre::Node::TS_WORLD);
    popup.update(Viewport());
    EXPECT_EQ(popup.GetColour().a, 0);
    // Back on the globe the rim fades it again.
    popup.SetSkyView(false);
    node->lookAt(star, Ogre::Node::TS_WORLD);
    popup.update(Viewport());
    EXPECT_EQ(popup.GetColour().a, 0);
}

TEST_F(InfoPopupTest, FrameShowsTheBalloonAboveTheObject) {
    CInfoPopup& popup = MakePopup();
    ViewFrom(0);
    CInfoPopupUpdateListener listener(&popup);
    Window()->addListener(&listener);
    popup.ShowText(L"I", kBlue, false, kLeftObject);

    // The object projects to (6.4, 32): the body stands right of it, its
    // bottom edge at the height of the pointer above the point.
    Ogre::Image frame = RenderFrame();
    frame.save(std::string(ORBISLE_BINARY_DIR) + "/info-popup.png");
    EXPECT_TRUE(ColourNear(PixelAt(frame, 10, 12), kBlue));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 3, 12), Ogre::ColourValue::Black));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 10, 24), Ogre::ColourValue::Black));
    EXPECT_GT(popup.GetText()->GetCharacterCount(), 0);

    popup.Hide();
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 10, 12), Ogre::ColourValue::Black));
    EXPECT_EQ(popup.GetText()->GetCharacterCount(), 0);
}

// Clicks open and close the balloon on the click worker, a thread without the
// GL context: neither touches GL there, and the next frames draw the result.
TEST_F(InfoPopupTest, ClickWorkerOpensAndClosesTheBalloonWithoutGl) {
    CInfoPopup& popup = MakePopup();
    ViewFrom(0);
    CInfoPopupUpdateListener listener(&popup);
    Window()->addListener(&listener);

    std::thread([&] { popup.ShowText(L"I", kBlue, false, kLeftObject); }).join();
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 10, 12), kBlue));

    std::thread([&] { popup.Hide(); }).join();
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 10, 12), Ogre::ColourValue::Black));
    EXPECT_EQ(popup.GetText()->GetCharacterCount(), 0);
    Window()->removeListener(&listener);
}

// The balloon's materials take the type colour and the fade through their
// "colour" constant; an unchanged alpha leaves the materials alone.
TEST_F(InfoPopupTest, ColourConstantFollowsTheFade) {
    Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
        "BalloonColour", kGroup, "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
    program->setSource("uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
    program->load();
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Balloon", kGroup);
    material->getTechnique(0)->getPass(0)->setFragmentProgram("BalloonColour");
    material->load();
    Ogre::GpuProgramParametersSharedPtr parameters =
        material->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
    const auto constant = [&] {
        const float* value = parameters->getFloatPointer(parameters->getConstantDefinition("colour").physicalIndex);
        return Ogre::ColourValue(value[0], value[1], value[2], value[3]);
    };

    CInfoPopup& popup = MakePopup();
    ViewFrom(0);
    popup.ShowText(L"I", Ogre::ColourValue(1, 0.5f, 0), false, kLeftObject);
    EXPECT_TRUE(ColourNear(constant(), Ogre::ColourValue(1, 128 / 255.0f, 0)));
    EXPECT_FLOAT_EQ(constant().a, 1);

    parameters->setNamedConstant("colour", Ogre::ColourValue(0, 1, 1, 0.25f));
    popup.SetAlpha(1);
    EXPECT_TRUE(ColourNear(constant(), Ogre::ColourValue(0, 1, 1)));
    EXPECT_FLOAT_EQ(constant().a, 0.25f);

    popup.SetAlpha(0.5f);
    EXPECT_TRUE(ColourNear(constant(), Ogre::ColourValue(1, 128 / 255.0f, 0)));
    EXPECT_FLOAT_EQ(constant().a, 0.5f);
}

}  // namespace
