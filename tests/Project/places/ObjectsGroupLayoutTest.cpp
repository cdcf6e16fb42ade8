// Caption layout of an object group: the resolution scale, the accepted
// screen range, the fades of the camera scale and the covering of captions by
// neighbours and covering objects. The camera has a plain projection, so a
// point's screen position is its own x and y.
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/places/WeatherMarks.h"
#include "tests/support/OgreFixture.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreRenderTarget.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class ObjectsGroupLayoutTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        g_ObjectsFontScaling = ObjectsFontScaling();
        g_pObjectsMainViewport = Viewport();
        g_fAlphaPlaneNearAngle = 0.8f;
        g_fAlphaPlaneFarAngle = 0.97f;
        // Identity view and projection: clip space is world space.
        Camera()->setCustomViewMatrix(true, Ogre::Affine3::IDENTITY);
        Camera()->setCustomProjectionMatrix(true, Ogre::Matrix4::IDENTITY);
    }
    void TearDown() override {
        g_pObjectsMainViewport = nullptr;
        RenderTest::TearDown();
    }

    // A kind whose captions are never faded by the camera scale.
    void SetKind(TuningControl& tuning, const std::string& kind) {
        const std::string k = "Objects." + kind + ".";
        const std::pair<const char*, float> values[] = {
            {"Scale.StartDisappearing", -2}, {"Scale.EndDisappearing", -3}, {"Scale.StartDisappearing2", -2},
            {"Scale.EndDisappearing2", -3}, {"Scale.MinimalVisibleScale", 0}, {"Scale.BaseScaleMax", 1000},
            {"Name.Size.Min", 1}, {"Name.Size.Max", 1}, {"BillboardSize", 1},
        };
        for (const auto& [name, value] : values) tuning.SetParameter(k + name, value);
    }

    static EarthObject At(const std::string& name, const Ogre::Vector3& position, float size = 0.5f) {
        return EarthObject(position, name, std::wstring(name.begin(), name.end()), true, size);
    }

    void Place(CEarthObjectsGroup& group) {
        group.Update(Camera(), Camera(), Ogre::Matrix4::IDENTITY, false, true);
    }
};

TEST_F(ObjectsGroupLayoutTest, ResolutionScaleRunsThroughBothReferenceHeights) {
    CEarthObjectsGroup group;
    const struct {
        float height, e, f, scale, res;
    } cases[] = {
        {768, 1, 1, 92.0f * 1.2f, 768 * 1.2f / 1200},
        {1200, 1, 1, 72.0f * 1.2f, 1200 * 1.2f / 1200},
        {1600, 1, 1, 72.0f - 400.0f * 20.0f / 432.0f, 1600.0f / 1200},
        {1600, 2, 1, 92.0f * 1.2f * 1.0f + (800 - 768) * -20.0f / 432.0f * 1.2f, 1600.0f / 2 / 1200},
        {1600, 1, 1.5f, (72.0f - 400.0f * 20.0f / 432.0f) * 1.5f, 1600.0f / 1200 * 1.5f},
    };
    for (const auto& c : cases) {
        group.SetScaleFactor(c.e);
        g_ObjectsFontScaling.userScale = c.f;
        const CEarthObjectsGroup::ResolutionScale r = group.ComputeResolutionScale(c.height);
        EXPECT_NEAR(r.scale, c.scale, 1e-3f) << c.height << " " << c.e << " " << c.f;
        EXPECT_NEAR(r.res, c.res, 1e-5f) << c.height << " " << c.e << " " << c.f;
        EXPECT_FLOAT_EQ(r.fontCancel, 1.0f);
    }
    // The alignment value 4 cancels the user's font scale.
    group.m_nTextFlags = 6;
    g_ObjectsFontScaling.userScale = 2.0f;
    EXPECT_NEAR(group.ComputeResolutionScale(768).fontCancel, 0.5f, 1e-6f);
}

TEST_F(ObjectsGroupLayoutTest, ObjectsBeyondTheAcceptedRangeHideAndLoseTheirPoint) {
    TuningControl tuning;
    SetKind(tuning, "City");
    CEarthObjectsGroup group;
    group.CreatePoints(SceneManager(), {0, 0, 1, 1}, 1);
    // x = 1.15 exactly, and the next float beyond it; the camera looks from +z.
    const float edge = (1.15f - 0.5f) * 2.0f;
    ASSERT_EQ(edge * 0.5f + 0.5f, 1.15f);
    const float beyond = (std::nextafter(1.15f, 2.0f) - 0.5f) * 2.0f;
    ASSERT_GT(beyond * 0.5f + 0.5f, 1.15f);
    group.AddObject(At("Edge", {edge, 0.0f, 0.2f}));
    group.AddObject(At("Beyond", {beyond, 0.0f, 0.2f}));
    group.AddObject(At("FarSide", {0.0f, 0.0f, -0.2f}));
    group.Init("City", &tuning);
    Camera()->getParentSceneNode()->setPosition(0, 0, 10);
    group.UpdateFading(0.0f, false, false, false);
    Place(group);

    const auto& objects = group.GetObjects();
    EXPECT_EQ(objects[0].m_nVisible, 1);
    EXPECT_NE(objects[0].m_pBillboard, nullptr);
    EXPECT_EQ(objects[1].m_nVisible, 0);
    EXPECT_EQ(objects[1].m_pBillboard, nullptr);
    EXPECT_EQ(objects[2].m_nVisible, 0) << "the far side of the globe";
    EXPECT_EQ(objects[2].m_pBillboard, nullptr);
    EXPECT_EQ(group.GetPoints()->getNumBillboards(), 1u);
}

TEST_F(ObjectsGroupLayoutTest, FadesFollowTheCameraScaleAndStayFiniteOnEqualRanges) {
    TuningControl tuning;
    CEarthObjectsGroup group;
    group.Init("Cape", &tuning);
    const struct {
        float start, end, s, fade;
    } cases[] = {
        {0.5f, 0.9f, -0.4f, 1.0f},  {0.5f, 0.9f, -0.7f, 0.5f}, {0.5f, 0.9f, -1.0f, 0.0f},
        {0.5f, 0.5f, -0.4f, 0.0f},  {0.5f, 0.5f, -0.5f, 1.0f}, {0.5f, 0.5f, -0.9f, 1.0f},
    };
    for (const auto& c : cases) {
        tuning.SetParameter("Objects.Cape.Scale.StartDisappearing", c.start);
        tuning.SetParameter("Objects.Cape.Scale.EndDisappearing", c.end);
        tuning.SetParameter("Objects.Cape.Scale.StartDisappearing2", c.start);
        tuning.SetParameter("Objects.Cape.Scale.EndDisappearing2", c.end);
        group.UpdateFading(c.s, false, false, true);
        EXPECT_NEAR(group.GetFadeFactor(), c.fade, 1e-5f) << c.start << " " << c.end << " " << c.s;
        EXPECT_NEAR(group.GetFade2(), c.fade, 1e-5f);
    }
}

TEST_F(ObjectsGroupLayoutTest, AZeroCaptionScaleHidesTheObjectWithoutNaN) {
    TuningControl tuning;
    SetKind(tuning, "City");
    CEarthObjectsGroup group;
    group.AddObject(At("Flat", {0.0f, 0.0f, 0.2f}));
    group.Init("City", &tuning);
    // The camera's up axis points along the depth: a caption has no height on screen.
    Camera()->getParentSceneNode()->setPosition(0, 0, 10);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
    group.UpdateFading(0.0f, false, true, false);
    Place(group);
    const EarthObject& object = group.GetObjects().front();
    EXPECT_FALSE(object.m_bFlag2);
    EXPECT_FALSE(std::isnan(object.m_fAlpha));
    EXPECT_FALSE(std::isnan(object.m_Fade[0]));
}

// A covering object that counts its calls.
struct CountingCover : CEarthObjectsGroup::CCoveringObject {
    bool IsCovering(const float*) override {
        ++calls;
        return covers;
    }
    int calls = 0;
    bool covers = true;
};

TEST_F(ObjectsGroupLayoutTest, CoveringFollowsNeighboursImportanceAndCoveringObjects) {
    TuningControl tuning;
    CEarthObjectsGroup equal, ranked, later;
    equal.AddObject(At("Equal1", {0, 0, 100}, 0.5f));
    equal.AddObject(At("Equal2", {0, 0, 100}, 0.5f));
    // The important one first: tested first, it still does not give way.
    ranked.AddObject(At("Large", {0, 0, 100}, 0.9f));
    ranked.AddObject(At("Small", {0, 0, 100}, 0.2f));
    later.AddObject(At("Other", {0, 0, 100}, 0.0f));
    for (CEarthObjectsGroup* group : {&equal, &ranked, &later}) {
        group->Init("Cape", &tuning);
        group->CollectNeighbours(*group);
    }
    ranked.CollectNeighbours(later);

    // Every caption on screen, visible and on the same rectangle; the other
    // group's out of the way for now.
    const float rect[4] = {10, 10, 50, 12};
    for (CEarthObjectsGroup* group : {&equal, &ranked, &later})
        for (EarthObject& o : group->GetObjects()) {
            o.m_nVisible = 1;
            o.m_bFlag2 = true;
            std::copy(rect, rect + 4, o.m_ScreenRect);
        }
    EarthObject& other = later.GetObjects()[0];
    other.m_ScreenRect[0] = 300;

    EXPECT_EQ(equal.UpdateFading(0.0f, false, true, false), 1);
    const auto& e = equal.GetObjects();
    EXPECT_TRUE(e[0].m_bCovered[0]) << "of two equal ones the first tested gives way";
    EXPECT_FALSE(e[1].m_bCovered[0]);
    // The covered one is not drawn at all.
    EXPECT_FLOAT_EQ(e[0].m_Fade[0], 0.0f);
    EXPECT_FLOAT_EQ(e[1].m_Fade[0], 1.0f);
    EXPECT_EQ(equal.UpdateFading(0.0f, false, true, false), 0) << "no flag changed";

    ranked.UpdateFading(0.0f, false, true, false);
    const auto& r = ranked.GetObjects();
    EXPECT_FALSE(r[0].m_bCovered[0]) << "the more important never gives way in its group";
    EXPECT_TRUE(r[1].m_bCovered[0]);

    // A caption of a later group covers whatever its importance; touching is not overlapping.
    other.m_ScreenRect[0] = 60;
    EXPECT_FALSE(ranked.TestCovering(r[0], false).covered);
    other.m_ScreenRect[0] = 59;
    EXPECT_TRUE(ranked.TestCovering(r[0], false).covered);
    other.m_bFlag2 = false;
    EXPECT_FALSE(ranked.TestCovering(r[0], false).covered) << "an invisible caption covers nothing";

    // A covering object is asked first; once gone it is dropped and never called.
    auto cover = std::make_shared<CountingCover>();
    ranked.AddCoveringObject(cover);
    EXPECT_TRUE(ranked.TestCovering(r[0], false).covered);
    EXPECT_EQ(cover->calls, 1);
    std::weak_ptr<CountingCover> watch = cover;
    cover.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ranked.TestCovering(r[0], false).covered);
}

TEST_F(ObjectsGroupLayoutTest, InASizeClassTheSmallerGivesWayWhateverItsGroup) {
    // A big megapolis and a small capital on one rectangle, each group
    // collecting the other, as the cities' groups do.
    struct Case {
        const char* what;
        int sizeClass;
        bool megapolisCovered;
        bool capitalCovered;
    };
    const Case cases[] = {
        {"one size class: the bigger megapolis stays", 0, false, true},
        {"groups of their own: the later group's caption covers", -1, true, false},
    };
    for (const Case& c : cases) {
        TuningControl tuning;
        CEarthObjectsGroup megapolises, capitals;
        megapolises.AddObject(At("Lagos", {0, 0, 100}, 0.9f));
        capitals.AddObject(At("PortoNovo", {0.01f, 0, 100}, 0.2f));
        megapolises.Init("Megapolis", &tuning);
        capitals.Init("Capital", &tuning);
        for (CEarthObjectsGroup* group : {&megapolises, &capitals}) {
            group->m_nSizeClass = c.sizeClass;
            group->CollectNeighbours(*group);
        }
        megapolises.CollectNeighbours(capitals);
        if (c.sizeClass >= 0) capitals.CollectNeighbours(megapolises);
        const float rect[4] = {10, 10, 50, 12};
        for (CEarthObjectsGroup* group : {&megapolises, &capitals}) {
            EarthObject& o = group->GetObjects().front();
            o.m_nVisible = 1;
            o.m_bFlag2 = true;
            std::copy(rect, rect + 4, o.m_ScreenRect);
        }
        megapolises.UpdateFading(0.0f, false, true, false);
        capitals.UpdateFading(0.0f, false, true, false);
        EXPECT_EQ(megapolises.GetObjects().front().m_bCovered[0], c.megapolisCovered) << c.what;
        EXPECT_EQ(capitals.GetObjects().front().m_bCovered[0], c.capitalCovered) << c.what;
    }
}

TEST_F(ObjectsGroupLayoutTest, ACoveredCaptionGoesAtOnceAndAnUncoveredOneFadesIn) {
    TuningControl tuning;
    CEarthObjectsGroup group;
    group.AddObject(At("A", {0, 0, 100}));
    group.Init("Cape", &tuning);
    EarthObject& object = group.GetObjects().front();
    object.m_nVisible = 1;
    // At every camera scale, while animated too, a covered caption and mark
    // are not drawn over what covers them.
    for (const float s : {0.0f, 0.675f, 1.0f}) {
        object.m_bCovered[0] = object.m_bCovered[1] = true;
        object.m_Fade[0] = object.m_Fade[1] = 1.0f;
        group.UpdateFading(s, false, false, true);
        EXPECT_FLOAT_EQ(object.m_Fade[0], 0.0f) << s;
        EXPECT_FLOAT_EQ(object.m_Fade[1], 0.0f) << s;
    }
    // Uncovered: no frame clock is a step of 0, nothing moves while
    // animated; without animation it is back at once.
    object.m_bCovered[0] = object.m_bCovered[1] = false;
    group.UpdateFading(0.0f, false, false, true);
    EXPECT_FLOAT_EQ(object.m_Fade[0], 0.0f);
    group.UpdateFading(0.0f, false, false, false);
    EXPECT_FLOAT_EQ(object.m_Fade[0], 1.0f);
    EXPECT_FLOAT_EQ(object.m_Fade[1], 1.0f);
}

TEST_F(ObjectsGroupLayoutTest, PerObjectKeysAndLineInterval) {
    TuningControl tuning;
    tuning.SetParameter("Objects.Country.Name.ColorGeo.r", 255);
    tuning.SetParameter("Objects.Country.Name.Size.Min", 0.7f);
    tuning.SetParameter("Objects.Country.Name.Size.Max", 1.3f);
    tuning.SetParameter("Objects.Country.Captions.Korea__Republic_of.UseIndividualParameters", 1);
    CEarthObjectsGroup group;
    group.AddObject(At("Korea, Republic of", {0, 0, 100}));
    group.AddObject(At("Plain", {0, 0, 100}));
    group.Init("Country", &tuning);

    const auto& objects = group.GetObjects();
    EXPECT_TRUE(objects[0].m_bOwnStyle);
    EXPECT_FALSE(objects[1].m_bOwnStyle);
    const std::string p = "Objects.Country.Captions.Korea__Republic_of.";
    EXPECT_FLOAT_EQ(tuning.GetParameter(p + "Name.ColorGeo.r", -1).m_Value, 255.0f) << "starts as the kind's";
    EXPECT_FLOAT_EQ(tuning.GetParameter(p + "Name.Size.Max", -1).m_Value, 1.3f);
    EXPECT_FALSE(tuning.HasParameter(p + "Name.Shift.x")) << "shifts are the sky's";
    EXPECT_FALSE(tuning.HasParameter("Objects.Country.Captions.Plain.Name.Size.Min"));
    tuning.SetParameter(p + "Name.Size.Max", 2.0f);
    EXPECT_FLOAT_EQ(group.GetIndividualStyles().at(&objects[0]).sizeMax, 2.0f);
}

// The weather object's side of the marks: a feed is there, every mark current.
struct MarksWithData : CWeatherMarks {
    bool HasData() const override { return true; }
    int GetStamp() const override { return 7; }
    CEarthText* GetMarkTexts(int) const override { return nullptr; }
    Ogre::Vector4 GetIconRect(const WeatherLocation&) const override { return Ogre::Vector4::ZERO; }
    Ogre::Vector4 GetMarkRect(const WeatherLocation&) const override { return markRect; }
    void AddVisibleMark(WeatherLocation* location) override { marks.push_back(location); }
    std::vector<WeatherLocation*> marks;
    Ogre::Vector4 markRect = Ogre::Vector4::ZERO;  // none: the mark takes no room
};

TEST_F(ObjectsGroupLayoutTest, ScaleAlphaAndShiftOfACaptionAndItsWeatherMark) {
    // The camera far up the z axis: a point at height z of the unit sphere
    // has the limb value l = 1 - z. Every caption's mark reports its scale,
    // alpha and screen x.
    Camera()->getParentSceneNode()->setPosition(0, 0, 1.0e6f);
    const float vw = static_cast<float>(Viewport()->getActualWidth());
    const float h = static_cast<float>(Camera()->getViewport()->getTarget()->getHeight());
    g_fAlphaPlaneNearAngle = 0.5f;
    g_fAlphaPlaneFarAngle = 0.9f;
    struct Case {
        const char* what;
        std::function<void(TuningControl&, EarthObject&)> set;
        float height;  // z of the point on the unit sphere
        float textScale, alpha, shiftX, markAlpha;
        // How far the mark reaches from the middle of the screen, in radii
        // of the globe's disc there, along a thin strip rightwards.
        float markReach = 0.0f;
    };
    // The unit scale the screen gives a caption and the cap of its growth.
    CEarthObjectsGroup probe;
    const CEarthObjectsGroup::ResolutionScale resolution = probe.ComputeResolutionScale(h);
    const float vh = static_cast<float>(Viewport()->getActualHeight());
    const float grown = resolution.scale * vh;  // identity projection: the scale's height on screen
    // A cap well above the ten units of the fade-in, well below the scale.
    const float cap = 50.0f, baseScale = cap / resolution.res;
    ASSERT_LT(cap, grown);
    const auto shifted = [](TuningControl& tuning, EarthObject&) {
        tuning.SetParameter("Objects.City.Name.Shift.x", 0.25f);
    };
    const Case cases[] = {
        {"grows with the camera up to its cap", [](TuningControl&, EarthObject&) {}, 1.0f, cap, 1.0f, 0.0f, 1.0f},
        {"below the cap it keeps the screen's scale",
         [](TuningControl& tuning, EarthObject&) { tuning.SetParameter("Objects.City.Scale.BaseScaleMax", 1.0e9f); },
         1.0f, grown, 1.0f, 0.0f, 1.0f},
        {"fades towards the limb", [](TuningControl&, EarthObject&) {}, 0.4f, cap, 0.75f, 0.0f, 0.75f},
        {"gone at the far angle", [](TuningControl&, EarthObject&) {}, 0.05f, cap, 0.0f, 0.0f, 0.0f},
        {"fades in over ten units above the minimum scale",
         [cap](TuningControl& tuning, EarthObject&) {
             tuning.SetParameter("Objects.City.Scale.MinimalVisibleScale", cap - 4.0f);
         },
         1.0f, cap, 0.4f, 0.0f, 0.4f},
        {"shifted to the right", shifted, 1.0f, cap, 1.0f, 0.25f * cap, 1.0f},
        {"mirrored: shifted to the left",
         [shifted](TuningControl& tuning, EarthObject& object) {
             shifted(tuning, object);
             object.m_bCaptionOnLeft = true;
         },
         1.0f, cap, 1.0f, -0.25f * cap, 1.0f},
        {"the mark takes its label's coverage", [](TuningControl&, EarthObject& object) { object.m_Fade[1] = 0.5f; },
         1.0f, cap, 1.0f, 0.0f, 0.5f},
        // Out to 0.9 of the radius: l = 1 - sqrt(1 - 0.81) there.
        {"its mark fades where it reaches towards the limb", [](TuningControl&, EarthObject&) {}, 1.0f, cap, 1.0f,
         0.0f, 1.0f - (1.0f - std::sqrt(0.19f) - 0.5f) / 0.4f, 0.9f},
        {"its mark is gone where it reaches beyond the limb", [](TuningControl&, EarthObject&) {}, 1.0f, cap, 1.0f,
         0.0f, 0.0f, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuningControl tuning;
        SetKind(tuning, "City");
        tuning.SetParameter("Objects.City.Scale.BaseScaleMax", baseScale);
        MarksWithData marks;
        // The globe's disc: radius 0.2 of the half screen about its middle.
        if (c.markReach > 0.0f)
            marks.markRect = Ogre::Vector4(vw * 0.5f - 2.0f, vh * 0.5f, vw * 0.5f * 0.2f * c.markReach + 2.0f, 1e-3f);
        WeatherLocation location;
        location.m_nStamp = 7;
        const float z = c.height, x = std::sqrt(1.0f - z * z);
        EarthObject object = At("Place", {x * 0.2f, 0.0f, z * 0.2f});
        object.m_pWeatherLocation = &location;
        object.m_Fade[0] = object.m_Fade[1] = 1.0f;
        c.set(tuning, object);
        CEarthObjectsGroup group;
        group.AddObject(object);
        group.Init("City", &tuning);
        group.m_pWeather = &marks;
        group.m_bWeatherMarks = true;
        group.UpdateFading(0.0f, false, false, true);
        Place(group);

        ASSERT_EQ(marks.marks.size(), 1u);
        EXPECT_NEAR(location.m_fScale * 122.0f, c.textScale, c.textScale * 1e-3f);
        EXPECT_NEAR(group.GetObjects()[0].m_fAlpha, c.alpha, 2e-3f);
        EXPECT_NEAR(location.m_fAlpha, c.markAlpha, 2e-3f);
        EXPECT_NEAR(location.m_fScreenX - (x * 0.2f * 0.5f + 0.5f) * vw, c.shiftX, 0.05f);
        EXPECT_EQ(location.m_bMirrored, group.GetObjects()[0].m_bCaptionOnLeft);
    }
}

}  // namespace
