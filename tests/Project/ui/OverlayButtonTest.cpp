// Overlay buttons on a real window: their materials, callbacks, placement and
// hit tests, on small overlays made by the tests.
#include "Project/ui/OverlayButton.h"

#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;

const Ogre::ColourValue kRed(1, 0, 0);
const Ogre::ColourValue kGreen(0, 1, 0);
const Ogre::ColourValue kBlue(0, 0, 1);
const Ogre::ColourValue kGrey(0.5f, 0.5f, 0.5f);
const Ogre::ColourValue kYellow(1, 1, 0);

class OverlayButtonTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        m_pOverlaySystem = std::make_unique<Ogre::OverlaySystem>();
        SceneManager()->addRenderQueueListener(m_pOverlaySystem.get());
    }

    void TearDown() override {
        Window()->removeAllListeners();
        SceneManager()->removeRenderQueueListener(m_pOverlaySystem.get());
        m_pOverlaySystem.reset();
        RenderTest::TearDown();
    }

    // An unlit material of one flat colour.
    static void MakeMaterial(const std::string& name, const Ogre::ColourValue& colour) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        pass->createTextureUnitState()->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT,
                                                             colour);
    }

    // An overlay whose one root container is a panel of width x height
    // pixels at (left, top) showing the material.
    static Ogre::OverlayContainer* MakeOverlay(const std::string& name, const std::string& material, float width,
                                               float height, float left = 0, float top = 0) {
        auto& manager = Ogre::OverlayManager::getSingleton();
        Ogre::Overlay* overlay = manager.create(name);
        auto* panel = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", name + "/Panel"));
        panel->setMetricsMode(Ogre::GMM_PIXELS);
        panel->setDimensions(width, height);
        panel->setPosition(left, top);
        panel->setMaterialName(material);
        overlay->add2D(panel);
        overlay->show();
        return panel;
    }

    // A button on the material family "Button": red base, green highlighted,
    // grey disabled, blue toggled and yellow toggled highlighted.
    void MakeButtonFamily(bool disabled = true, bool toggled = true) {
        MakeMaterial("Button", kRed);
        MakeMaterial("Button_highlighted", kGreen);
        if (disabled) MakeMaterial("Button_disabled", kGrey);
        if (toggled) {
            MakeMaterial("Button_toggled", kBlue);
            MakeMaterial("Button_highlighted_toggled", kYellow);
        }
        MakeOverlay("ButtonOverlay", "Button", 40, 20);
    }

    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
};

TEST_F(OverlayButtonTest, DerivesVariantNamesOnlyForMaterialsThatExist) {
    MakeButtonFamily(false, false);
    COverlayToggleButton button("ButtonOverlay");
    EXPECT_EQ(button.GetBaseMaterial(), "Button");
    EXPECT_EQ(button.GetHighlightedMaterial(), "Button_highlighted");
    EXPECT_EQ(button.GetDisabledMaterial(), "");
    // Without toggled variants the toggled looks are the plain ones.
    EXPECT_EQ(button.GetToggledMaterial(), "Button");
    EXPECT_EQ(button.GetToggledHighlightedMaterial(), "Button_highlighted");

    // Disabled without a disabled material: the element keeps its look.
    button.OnMouseDown();
    button.SetEnabled(false);
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button_highlighted");
    button.SetEnabled(true);
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button");

    MakeMaterial("Plain", kRed);
    MakeOverlay("PlainOverlay", "Plain", 10, 10);
    COverlayButton plain("PlainOverlay");
    EXPECT_EQ(plain.GetHighlightedMaterial(), "Plain");
}

TEST_F(OverlayButtonTest, MissingOverlayGivesAnInertButton) {
    auto& manager = Ogre::OverlayManager::getSingleton();
    manager.create("Empty");
    for (const char* name : {"NoSuchOverlay", "Empty"}) {
        SCOPED_TRACE(name);
        int clicks = 0;
        COverlayToggleButton button(name);
        button.SetOnClick([&] { ++clicks; });
        EXPECT_EQ(button.GetElement(), nullptr);
        button.Show();
        button.SetScale(2);
        button.SetEnabled(false);
        button.SetEnabled(true);
        button.OnMouseDown();
        button.OnMouseUp();
        button.Place(100, 100);
        EXPECT_FALSE(button.HitTest(0, 0, 100, 100));
        EXPECT_FALSE(button.HitTest(50, 50, 100, 100));
    }
    EXPECT_TRUE(Log().Contains("NoSuchOverlay"));
}

TEST_F(OverlayButtonTest, PlainButtonPressReleaseAndClick) {
    MakeButtonFamily();
    COverlayButton button("ButtonOverlay");
    std::vector<std::string> calls;
    button.SetOnClick([&] { calls.push_back("click"); });
    button.SetOnMouseDown([&] { calls.push_back("down"); });
    button.SetOnMouseUp([&] { calls.push_back("up"); });

    button.OnMouseDown();
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button_highlighted");
    button.OnMouseUp();
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button");
    button.OnClick();
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "up", "click"}));

    // Disabled: the disabled look, and no highlight or callback of any kind.
    calls.clear();
    button.SetEnabled(false);
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button_disabled");
    button.OnMouseDown();
    button.OnMouseUp();
    button.OnClick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(button.GetElement()->getMaterialName(), "Button_disabled");

    // A new callback replaces the previous one.
    button.SetEnabled(true);
    button.SetOnClick([&] { calls.push_back("other"); });
    button.OnClick();
    EXPECT_EQ(calls, (std::vector<std::string>{"other"}));
}

TEST_F(OverlayButtonTest, ToggleButtonFlipsAndShowsItsState) {
    MakeButtonFamily();
    COverlayToggleButton button("ButtonOverlay");
    int clicks = 0;
    button.SetOnClick([&] { ++clicks; });
    Ogre::OverlayContainer* element = button.GetElement();

    // Press, release and click: toggled on, pressed shows the toggled highlight.
    button.OnMouseDown();
    EXPECT_EQ(element->getMaterialName(), "Button_highlighted");
    button.OnMouseUp();
    button.OnClick();
    EXPECT_EQ(button.m_Toggled, 1);
    EXPECT_EQ(element->getMaterialName(), "Button_toggled");
    button.OnMouseDown();
    EXPECT_EQ(element->getMaterialName(), "Button_highlighted_toggled");
    button.OnMouseUp();
    EXPECT_EQ(element->getMaterialName(), "Button_toggled");

    // The second click returns to the start.
    button.OnClick();
    EXPECT_EQ(button.m_Toggled, 0);
    EXPECT_EQ(element->getMaterialName(), "Button");
    EXPECT_EQ(clicks, 2);

    // Disabled: the click is ignored and the state kept.
    button.SetEnabled(false);
    button.OnMouseDown();
    button.OnClick();
    EXPECT_EQ(button.m_Toggled, 0);
    EXPECT_FALSE(button.m_bPressed);
    EXPECT_EQ(clicks, 2);

    // The application sets the state from its settings.
    button.SetEnabled(true);
    button.m_Toggled = 1;
    button.UpdateMaterial();
    EXPECT_EQ(element->getMaterialName(), "Button_toggled");
}

TEST_F(OverlayButtonTest, HitTestMatchesPlacement) {
    MakeButtonFamily();
    COverlayButton button("ButtonOverlay");
    button.m_AnchorX = 0.5f;
    button.m_AnchorY = 0.965f;
    button.m_OffsetX = -0.088f;
    // Centred 79.2 pixels left of the middle of a 1600 x 900 viewport, at
    // 96.5 % of its height: the 40 x 20 element spans 700.8..740.8, 858.5..878.5.
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {{720.8f, 868.5f, true}, {701.0f, 859.0f, true},  {740.5f, 878.0f, true},
                          {700.0f, 868.5f, false}, {741.5f, 868.5f, false}, {720.8f, 858.0f, false},
                          {720.8f, 879.0f, false}, {800.0f, 868.5f, false}};
    for (const Case& c : cases) EXPECT_EQ(button.HitTest(c.x, c.y, 1600, 900), c.hit) << c.x << ", " << c.y;

    button.Place(1600, 900);
    EXPECT_NEAR(button.GetElement()->getLeft(), 700.8f, 1e-3f);
    EXPECT_NEAR(button.GetElement()->getTop(), 858.5f, 1e-3f);

    // A hidden overlay never hits.
    button.Hide();
    EXPECT_FALSE(button.GetOverlay()->isVisible());
    EXPECT_FALSE(button.HitTest(720.8f, 868.5f, 1600, 900));
    button.Show();
    EXPECT_TRUE(button.HitTest(720.8f, 868.5f, 1600, 900));
}

TEST_F(OverlayButtonTest, ScaleCompounds) {
    MakeButtonFamily();
    COverlayButton button("ButtonOverlay");
    button.SetScale(0.75f);
    button.SetScale(0.75f);
    EXPECT_NEAR(button.GetElement()->getWidth(), 40 * 0.5625f, 1e-4f);
    EXPECT_NEAR(button.GetElement()->getHeight(), 20 * 0.5625f, 1e-4f);
}

// The viewport listener draws the button where it hits, and a press shows the
// highlighted look in the next frame.
TEST_F(OverlayButtonTest, ListenerPlacesButtonsForTheViewport) {
    MakeButtonFamily();
    COverlayButton button("ButtonOverlay");
    button.SetScale(0.5f);  // 20 x 10 pixels
    button.m_AnchorX = 0.25f;
    button.m_AnchorY = 0.75f;
    button.m_OffsetY = -0.25f;  // centre (16, 32) on the 64 x 64 window
    std::vector<COverlayButton*> buttons{&button};
    CButtonViewportUpdateListener listener(&buttons);
    Window()->addListener(&listener);

    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 32), kRed));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 8, 29), kRed));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 32), Ogre::ColourValue::Black));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 20), Ogre::ColourValue::Black));
    EXPECT_TRUE(button.HitTest(16, 32, 64, 64));
    EXPECT_FALSE(button.HitTest(32, 32, 64, 64));

    button.OnMouseDown();
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 32), kGreen));

    // Hidden: nothing drawn.
    button.Hide();
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 32), Ogre::ColourValue::Black));
}

// A panel hits where its container was last drawn, mapped to the clicked
// window by the height ratio and centred horizontally.
TEST_F(OverlayButtonTest, PanelHitsWhereItWasDrawn) {
    MakeMaterial("PanelLook", kBlue);
    MakeOverlay("PanelOverlay", "PanelLook", 16, 16, 8, 8);
    COverlayPanel panel("PanelOverlay");
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 12, 12), kBlue));

    // Same size window: the drawn square 8..24.
    EXPECT_TRUE(panel.HitTest(8, 8, 64, 64));
    EXPECT_TRUE(panel.HitTest(24, 24, 64, 64));
    EXPECT_FALSE(panel.HitTest(25, 12, 64, 64));
    // A window twice as high and four times as wide: k = 2, the square spans
    // (8 - 32) * 2 + 128 = 80 .. 112 across and 16 .. 48 down.
    EXPECT_TRUE(panel.HitTest(80, 16, 256, 128));
    EXPECT_TRUE(panel.HitTest(112, 48, 256, 128));
    EXPECT_FALSE(panel.HitTest(79, 30, 256, 128));
    EXPECT_FALSE(panel.HitTest(90, 49, 256, 128));

    // Showing and hiding belong to the balloon, not the panel.
    panel.Hide();
    EXPECT_TRUE(panel.GetOverlay()->isVisible());
    panel.GetOverlay()->hide();
    EXPECT_FALSE(panel.HitTest(12, 12, 64, 64));
}

}  // namespace
