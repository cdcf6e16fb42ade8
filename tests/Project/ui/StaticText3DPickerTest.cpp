// Captions along curves as pick objects: the strip that follows the text, its
// visibility test, ray hits, the relief's height scale and a click on a
// caption drawn into a real frame.
#include "Project/ui/StaticText3DPickerObject.h"

#include "Engine/TextureFont.h"
#include "tests/Project/places/StaticText3DFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using text3d_fixtures::StraightPath;

constexpr float kGlobe = 1000.0f;
const Ogre::Vector3 kUp = Ogre::Vector3::UNIT_Z;
const Ogre::Vector3 kNoOffset = Ogre::Vector3::ZERO;

std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StaticText3DPickerTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name :
             {"StaticText3D.material", "StaticText3D.vert", "StaticText3D.frag", "StaticText3DShadow.frag"})
            WriteResource(name, ReadSource(name));
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
        CObjectPicker::ResetProcessValuesForTests();
        CObjectPicker::DebugLines().clear();
        // The caption lies on a "globe" of radius 1000, seen from 50 above it.
        Camera()->setNearClipDistance(1.0f);
        Camera()->setFarClipDistance(5000.0f);
        Camera()->getParentSceneNode()->setPosition(0, 0, kGlobe + 50.0f);
        m_Text = std::make_unique<CStaticText3D>(SceneManager(), &m_Font, nullptr, "", "StaticText3D");
    }
    void TearDown() override {
        m_Text.reset();
        CObjectPicker::DebugLines().clear();
        RenderTest::TearDown();
    }

    // "HELLO" from x = -40 to 40 at y = 0 on the globe's top, letters of a set size.
    TextHandle AddHello(bool centred = false) {
        return m_Text->AddText(StraightPath({-40, 0, kGlobe}, {40, 0, kGlobe}), kNoOffset, kUp, L"HELLO",
                               Ogre::ColourValue::Red, centred, 0, 1, 0.16f);
    }
    static Ogre::Ray Down(float x, float y) { return Ogre::Ray({x, y, kGlobe + 500.0f}, -Ogre::Vector3::UNIT_Z); }

    TextureFont m_Font;
    std::unique_ptr<CStaticText3D> m_Text;
};

TEST_F(StaticText3DPickerTest, TheStripFollowsTheTextWithTwoPointsForEveryHalfCharacter) {
    const TextHandle hello = AddHello();
    const TextHandle centred = AddHello(true);
    m_Text->Build();

    CStaticText3DPickerObject object(m_Text.get(), hello, "Hello", 7);
    EXPECT_EQ(object.GetKind(), kPickCaption3D);
    EXPECT_EQ(object.GetName(), "Hello");
    EXPECT_EQ(object.GetPosition(), m_Text->GetBatches()[0].centres[0]);
    const std::vector<Ogre::Vector3>& points = object.GetPoints();
    ASSERT_EQ(points.size(), 22u) << "4n + 2 points: 20 triangles";
    const float h = 122.0f * 0.16f;
    for (size_t i = 0; i < points.size(); i += 2) {
        EXPECT_NEAR(points[i].y, 0.0f, 1e-3f) << i;
        EXPECT_NEAR(points[i + 1].y, -h, 1e-3f) << "the top edge lies a line across the path";
    }

    const struct {
        TextHandle handle;
        float scale, d0, d1;
    } cases[] = {
        {hello, 1.0f, 0.0f, 80.0f - 0.1f},
        {centred, 0.5f, 20.0f, 60.0f - 0.1f},  // L/4 .. 3L/4
        {hello, 0.5f, 0.0f, 60.0f - 0.1f},     // not centred: from its start, but the end pulled in all the same
    };
    for (const auto& c : cases) {
        m_Text->scale = c.scale;
        CStaticText3DPickerObject scaled(m_Text.get(), c.handle, "Hello", 7);
        EXPECT_EQ(scaled.GetBuiltScale(), c.scale);
        const std::vector<Ogre::Vector3>& p = scaled.GetPoints();
        ASSERT_EQ(p.size(), 22u);
        EXPECT_NEAR(p.front().x + 40.0f, c.d0, 0.05f) << c.scale;
        EXPECT_NEAR(p.back().x + 40.0f, c.d1, 0.05f) << c.scale;
    }
    // The owner rebuilds the strip after a scale change.
    m_Text->scale = 1.0f;
    object.PreparePoints();
    EXPECT_NEAR(object.GetPoints().back().x, 40.0f - 0.1f, 0.05f);
}

TEST_F(StaticText3DPickerTest, PathsThatCannotGiveTheStripsPointsAreLoggedOrLeaveItEmpty) {
    // Shorter than the 0.1 the strip stops before its end: every sample
    // beyond the path is logged and reuses the last point.
    const TextHandle tiny = m_Text->AddText(StraightPath({0, 0, kGlobe}, {0.05f, 0, kGlobe}, 2), kNoOffset, kUp,
                                            L"AB", Ogre::ColourValue::Red, false, 0, 1, 0.16f);
    // One point: no first point, no strip.
    CSplinePath single;
    single.AddPoint({0, 0, kGlobe}, false);
    const TextHandle dot = m_Text->AddText(single, kNoOffset, kUp, L"AB", Ogre::ColourValue::Red, false, 0, 1, 0.16f);
    m_Text->Build();

    CStaticText3DPickerObject logged(m_Text.get(), tiny, "Tiny", 7);
    EXPECT_EQ(logged.GetPoints().size(), 10u);
    EXPECT_EQ(Log().Count("Failed to get position from spline. (Tiny)"), 4);
    for (const Ogre::Vector3& point : logged.GetPoints()) EXPECT_NEAR(point.x, 0.0f, 1e-4f);

    CStaticText3DPickerObject empty(m_Text.get(), dot, "Dot", 8);
    EXPECT_TRUE(empty.GetPoints().empty());
    m_Text->SetEntryAlpha(1.0f, dot);
    m_Text->UpdateShaderParameters();
    EXPECT_FALSE(empty.Intersect(Down(0, 0), 0, 0).hit);
    empty.AddDebugLines();
    EXPECT_TRUE(CObjectPicker::DebugLines().empty());
}

TEST_F(StaticText3DPickerTest, OnlyACaptionVisibleInTheLastFrameIsHitAndOnItsBand) {
    const TextHandle hello = AddHello();
    m_Text->Build();
    CStaticText3DPickerObject object(m_Text.get(), hello, "Hello", 7);
    const Ogre::Ray through = Down(0.0f, -8.0f);
    const Ogre::Ray beside = Down(0.0f, 8.0f);

    const struct {
        float alpha;
        bool hit;
    } cases[] = {{1.0f, true}, {0.1f, false}, {0.05f, false}, {0.11f, true}};
    for (const auto& c : cases) {
        m_Text->SetEntryAlpha(c.alpha, hello);
        m_Text->UpdateShaderParameters();
        EXPECT_EQ(object.TestBounds(through, 0, 0), c.hit) << c.alpha;
    }
    EXPECT_FALSE(object.TestBounds(beside, 0, 0));
    m_Text->visible = false;
    EXPECT_FALSE(object.TestBounds(through, 0, 0));
    m_Text->visible = true;

    // The exact test: on the band, from above or below, at the crossing point.
    for (const Ogre::Ray& ray : {through, Ogre::Ray({0.0f, -8.0f, kGlobe - 500.0f}, Ogre::Vector3::UNIT_Z)}) {
        const CObjectPicker::IntersectionResult result = object.Intersect(ray, 0, 0);
        ASSERT_TRUE(result.hit);
        EXPECT_NEAR(result.point.x, 0.0f, 1e-3f);
        EXPECT_NEAR(result.point.y, -8.0f, 1e-3f);
        EXPECT_NEAR(result.point.z, kGlobe, 1e-2f);
    }
    EXPECT_FALSE(object.Intersect(beside, 0, 0).hit);
    EXPECT_EQ(object.Intersect(beside, 0, 0).point, Ogre::Vector3::ZERO);

    // The strip's edges go to the debug lines: three a triangle.
    object.AddDebugLines();
    EXPECT_EQ(CObjectPicker::DebugLines().size(), 60u);

    // A handle of no text: no centre and never shown.
    CStaticText3DPickerObject none(m_Text.get(), TextHandle{3, 0}, "None", 8);
    EXPECT_EQ(none.GetPosition(), Ogre::Vector3::ZERO);
    EXPECT_FALSE(none.TestBounds(through, 0, 0));
}

TEST_F(StaticText3DPickerTest, TheReliefHeightScaleLiftsTheStripThroughThePicker) {
    const TextHandle hello = AddHello();
    m_Text->Build();
    TuningControl tuning;
    tuning.SetParameter("EarthRadius", 900.0f);
    CObjectPicker picker(Camera(), &tuning);
    auto object = std::make_shared<CStaticText3DPickerObject>(m_Text.get(), hello, "Hello", 7);
    picker.AddObject(object);
    EXPECT_EQ(object->GetEarthRadius(), 900.0f);
    EXPECT_EQ(object->GetHeightScale(), 1.0f);

    picker.SetHeightScale(2.0f);
    EXPECT_EQ(object->GetHeightScale(), 2.0f);
    m_Text->SetEntryAlpha(1.0f, hello);
    m_Text->UpdateShaderParameters();
    // 100 above a radius of 900 becomes 200: the band now lies near 1100.
    const CObjectPicker::IntersectionResult lifted = object->Intersect(Down(0.0f, -8.0f), 0, 0);
    ASSERT_TRUE(lifted.hit);
    EXPECT_NEAR(lifted.point.length(), 1100.0f, 0.5f);
    EXPECT_TRUE(object->TestBounds(Down(0.0f, -8.0f), 0, 0));

    picker.SetHeightScale(1.0f);
    EXPECT_NEAR(object->Intersect(Down(0.0f, -8.0f), 0, 0).point.z, kGlobe, 1e-2f);
}

TEST_F(StaticText3DPickerTest, AClickOnADrawnCaptionPicksIt) {
    const TextHandle hello = AddHello();
    m_Text->Build();
    m_Text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    m_Text->SetEntryAlpha(1.0f, hello);
    m_Text->UpdateShaderParameters();
    const Ogre::Image frame = RenderFrame();

    TuningControl tuning;
    CObjectPicker picker(Camera(), &tuning);
    picker.AddObject(std::make_shared<CStaticText3DPickerObject>(m_Text.get(), hello, "Hello", 7));

    // The first red pixel, scanning rows from the top: a click there picks
    // the caption; a click in the empty top row picks nothing.
    int found = -1;
    for (int i = 0; i < 64 * 64 && found < 0; ++i) {
        const Ogre::ColourValue c = PixelAt(frame, i % 64, i / 64);
        if (c.r > 0.5f && c.g < 0.2f) found = i;
    }
    ASSERT_GE(found, 0) << "the caption was drawn";
    const float x = (found % 64 + 0.5f) / 64.0f, y = (found / 64 + 2.5f) / 64.0f;
    const std::vector<CObjectPicker::SelectionResult> hits = picker.Pick(x, y, 0.0f, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].objectID, 7);
    EXPECT_NEAR(hits[0].point.z, kGlobe, 1e-2f);
    EXPECT_TRUE(picker.Pick(0.5f, 0.02f, 0.0f, false).empty());

    // Faded out in the next frame: no longer picked.
    m_Text->SetEntryAlpha(0.05f, hello);
    m_Text->UpdateShaderParameters();
    EXPECT_TRUE(picker.Pick(x, y, 0.0f, false).empty());
}

}  // namespace
