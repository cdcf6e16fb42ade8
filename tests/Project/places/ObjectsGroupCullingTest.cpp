// Object groups of many places seen by a perspective camera flying round the
// globe: the per-frame pass visits only the cells that can be seen, yet every
// object ends each frame as a pass over all of them would leave it, and the
// covering test through the visible captions' cells gives what the test over
// every neighbour gives.
#include "Engine/GlobeGeometry.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/ObjectsGroupShared.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Project/places/EarthTextFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kRadius = 1000.0f;

class ObjectsGroupCullingTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const auto& [name, content] : earth_text_fixtures::CaptionResources(true)) WriteResource(name, content);
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Small.fnt", "SmallOutline.tga"));
        EarthTextViewportSize().Set(static_cast<float>(Viewport()->getActualWidth()),
                                    static_cast<float>(Viewport()->getActualHeight()));
        g_ObjectsFontScaling = ObjectsFontScaling();
        g_pObjectsMainViewport = Viewport();
        g_fAlphaPlaneNearAngle = 0.8f;
        g_fAlphaPlaneFarAngle = 0.97f;
        Camera()->setNearClipDistance(10.0f);
        Camera()->setFarClipDistance(100000.0f);
    }
    void TearDown() override {
        g_pObjectsMainViewport = nullptr;
        RenderTest::TearDown();
    }

    static void SetKind(TuningControl& tuning, const std::string& kind) {
        const std::string k = "Objects." + kind + ".";
        const std::pair<const char*, float> values[] = {
            {"Scale.StartDisappearing", -2}, {"Scale.EndDisappearing", -3}, {"Scale.StartDisappearing2", -2},
            {"Scale.EndDisappearing2", -3}, {"Scale.MinimalVisibleScale", 2}, {"Scale.BaseScaleMax", 30},
            {"Name.Size.Min", 0.5f}, {"Name.Size.Max", 1.5f}, {"BillboardSize", 1},
        };
        for (const auto& [name, value] : values) tuning.SetParameter(k + name, value);
    }

    // Is the object on the part of the screen that is drawn, facing the camera?
    static bool ExpectedOnScreen(const EarthObject& object, const Ogre::Camera& camera) {
        const Ogre::Matrix4 m = camera.getProjectionMatrix() * camera.getViewMatrix();
        const Ogre::Vector3 p = object.m_SecondPosition;
        const Ogre::Vector3 d = p - camera.getDerivedPosition();
        const float lengths = d.length() * p.length();
        const float c = lengths > 0.0f ? d.dotProduct(p) / lengths : 0.0f;
        if (c > 0.0f) return false;
        const Ogre::Vector4 clip = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
        if (clip.w < 0.0f) return false;
        const float x = clip.x / clip.w * 0.5f + 0.5f;
        const float y = 0.5f - clip.y / clip.w * 0.5f;
        return x >= -0.4f && x <= 1.15f && y >= -0.05f && y <= 1.15f;
    }

    TextureFont m_Font;
};

TEST_F(ObjectsGroupCullingTest, CulledFramesLeaveEveryObjectAsTheFullPassWould) {
    // As groups of their own, and as groups of one size class.
    for (const bool sizeClass : {false, true}) {
        SCOPED_TRACE(sizeClass ? "one size class" : "groups of their own");
        TuningControl tuning;
        SetKind(tuning, "City");
        SetKind(tuning, "Capital");
        CEarthObjectsGroup cities, capitals;
        std::uint32_t seed = 99;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        // Spread over the globe, and a dense patch whose captions overlap.
        for (int i = 0; i < 3000; ++i) {
            const bool dense = i % 4 == 0;
            const float latitude = dense ? 40 + next() * 10 : std::asin(next() * 2 - 1) * 180 / Ogre::Math::PI;
            const float longitude = dense ? next() * 10 : next() * 360 - 180;
            Ogre::Vector3 position;
            LatLongToPosition(position, latitude, kRadius * (1.0f + 0.01f * next()), longitude);
            CEarthObjectsGroup& group = i % 10 == 0 ? capitals : cities;
            group.AddObject(EarthObject(position, "P", L"ABBA", true, next()));  // the letters of the test font
        }
        for (CEarthObjectsGroup* group : {&cities, &capitals}) {
            group->m_pFont = &m_Font;
            group->CreatePoints(SceneManager(), {0, 0, 1, 1}, 1);
        }
        cities.Init("City", &tuning);
        capitals.Init("Capital", &tuning);
        for (CEarthObjectsGroup* group : {&cities, &capitals}) group->CreateCaptions("EarthText");
        cities.CollectNeighbours(cities);
        capitals.CollectNeighbours(capitals);
        cities.CollectNeighbours(capitals);
        if (sizeClass) {
            // Cities alike: the capitals also give way to bigger cities.
            cities.m_nSizeClass = capitals.m_nSizeClass = 0;
            capitals.CollectNeighbours(cities);
        }

        // The camera's path: round the globe, near and far, and turned away so
        // that the globe leaves the picture in part or whole.
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        std::size_t shown = 0, covered = 0;
        for (int frame = 0; frame < 24; ++frame) {
            const float angle = static_cast<float>(frame) * 0.4f;
            const float distance = kRadius * (frame % 3 == 0 ? 1.3f : 3.0f);
            Ogre::Vector3 position;
            LatLongToPosition(position, 45.0f * std::sin(angle), distance, static_cast<float>(frame) * 25.0f);
            node->setPosition(position);
            const Ogre::Vector3 aside = position.perpendicular() * kRadius * (frame % 5 == 4 ? 3.0f : 0.0f);
            node->lookAt(aside, Ogre::Node::TS_WORLD);

            for (CEarthObjectsGroup* group : {&cities, &capitals}) {
                // The covering flags of the visible captions' cells against the
                // walk over every neighbour, in the same order of objects.
                std::vector<std::pair<bool, bool>> before;
                for (const EarthObject& object : group->GetObjects())
                    before.emplace_back(object.m_bCovered[0], object.m_bCovered[1]);
                group->UpdateFading(0.0f, false, true, false);
                std::vector<bool> fast;
                for (const EarthObject& object : group->GetObjects()) fast.push_back(object.m_bCovered[0]);
                std::size_t i = 0;
                for (EarthObject& object : group->GetObjects()) {
                    object.m_bCovered[0] = before[i].first;
                    object.m_bCovered[1] = before[i].second;
                    ++i;
                }
                i = 0;
                for (EarthObject& object : group->GetObjects()) {
                    if (object.m_bCaptioned && object.m_nVisible)
                        object.m_bCovered[0] = group->TestCovering(object, false).covered;
                    ASSERT_EQ(object.m_bCovered[0], fast[i]) << "frame " << frame << " object " << i;
                    ++i;
                }
            }
            for (CEarthObjectsGroup* group : {&cities, &capitals})
                group->Update(Camera(), Camera(), Ogre::Matrix4::IDENTITY, false, true);

            for (CEarthObjectsGroup* group : {&cities, &capitals}) {
                std::size_t i = 0, points = 0;
                for (const EarthObject& object : group->GetObjects()) {
                    const bool onScreen = ExpectedOnScreen(object, *Camera());
                    ASSERT_EQ(object.m_nVisible, onScreen ? 1 : 0) << "frame " << frame << " object " << i;
                    if (!onScreen) {
                        ASSERT_EQ(object.m_pBillboard, nullptr) << "frame " << frame << " object " << i;
                        ASSERT_FALSE(object.m_bFlag2);
                        ASSERT_EQ(object.m_ScreenRect[2], 0.0f);
                    }
                    points += object.m_pBillboard ? 1 : 0;
                    shown += object.m_bFlag2 ? 1 : 0;
                    covered += object.m_nVisible && object.m_bCovered[0] ? 1 : 0;
                    ++i;
                }
                EXPECT_EQ(group->GetPoints()->getNumBillboards(), points);
            }
        }
        // The path showed captions, and covered some on the screen.
        EXPECT_GT(shown, 100u);
        EXPECT_GT(covered, 10u);
    }
}

}  // namespace
