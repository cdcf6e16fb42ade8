// Clicks in the sky: stars tested in the turning sky frame, the bodies'
// spheres in the world, the pick objects the sky makes for the figure set in
// use, and the bodies' discs dimming the captions they cover on screen.
#include "Project/ui/ObjectPicker.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/SolarSystemObjects.h"
#include "Project/sky/StarrySky.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

namespace {

using sky_test::ConstellationsBytes;
using sky_test::TestConstellation;
using sky_test::TestStar;

const std::vector<TestStar> kStars = {
    {1, 100.0f, 10.0f, 1.0f}, {2, 110.0f, 20.0f, 2.0f}, {3, 120.0f, 10.0f, 3.0f},
    {4, 2.0f, -5.0f, 4.0f},   {5, 358.0f, 5.0f, 5.0f},  {6, 250.0f, -60.0f, 6.0f},
};

const char* const kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

bool Near(const Ogre::Vector3& a, const Ogre::Vector3& b, float tolerance) { return a.distance(b) <= tolerance; }

class SkyPicksTest : public sky_test::SkyOgreTest {
protected:
    void SetUp() override {
        SkyOgreTest::SetUp();
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
    }

    void TearDown() override {
        m_Sky.reset();
        m_Picker.reset();
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
        SkyOgreTest::TearDown();
    }

    // A sky in the starry view with the catalogues given, and the body nodes
    // its pick objects stand on (all but those left out).
    CStarrySky& ShownSky(const std::vector<TestConstellation>& constellations,
                         const std::vector<std::string>& missingNodes = {}) {
        MountSky(kStars, ConstellationsBytes(constellations));
        Ogre::SceneNode* root = SceneManager()->getRootSceneNode();
        std::vector<std::string> nodes = {"bb2_Sun01"};
        for (const char* body : kBodies) nodes.push_back(std::string("PLANET_") + body);
        float x = 1.0e6f;
        for (const std::string& name : nodes) {
            if (std::find(missingNodes.begin(), missingNodes.end(), name) != missingNodes.end()) continue;
            root->createChildSceneNode(name, Ogre::Vector3(x, 2.0e6f, 0.0f));
            x += 1.0e6f;
        }
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        m_Sky->InitStars(SceneManager());
        m_Sky->InitConstellations(nullptr);
        m_Picker = std::make_unique<CObjectPicker>(SceneManager()->createCamera("PickCamera"), &m_Tuning);
        return *m_Sky;
    }

    static std::vector<int> StarIndices(CStarrySky& sky) {
        std::vector<int> indices;
        for (const auto& star : StarrySkyTestAccess(sky).StarPickObjects())
            indices.push_back(static_cast<int>(star->GetStar() - sky.GetStars().data()));
        return indices;
    }

    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
    std::unique_ptr<CObjectPicker> m_Picker;
};

// A star is tested where it stands on the turned sphere; the reported point
// lies on the world ray, at the sky-frame hit's distance from the origin.
TEST_F(SkyPicksTest, AStarIsHitWhereTheTurnedSkyCarriesIt) {
    CStarPickObject star({}, Ogre::Vector3(3.0e8f, 0.0f, 0.0f), nullptr);
    const Ogre::Ray alongX(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X);
    EXPECT_TRUE(star.TestBounds(alongX, 0, 0));
    CObjectPicker::IntersectionResult hit = star.Intersect(alongX, 0, 0);
    EXPECT_TRUE(hit.hit);
    EXPECT_TRUE(Near(hit.point, Ogre::Vector3(3.0e8f - 3.0e6f, 0.0f, 0.0f), 1000.0f)) << hit.point;

    // The sky turned by 30 degrees: the star has moved off the x axis.
    const Ogre::Radian theta(Ogre::Degree(30));
    const Ogre::Quaternion turn(theta, Ogre::Vector3::UNIT_Z);
    g_SkyInverseRotation = turn.Inverse();
    EXPECT_FALSE(star.Intersect(alongX, 0, 0).hit);
    const Ogre::Ray turned(Ogre::Vector3(1000.0f, -500.0f, 200.0f), turn * Ogre::Vector3(2.0f, 0.0f, 0.0f));
    hit = star.Intersect(turned, 0, 0);
    EXPECT_TRUE(hit.hit);
    // On the unturned world ray, as far from the origin as the sky-frame hit.
    const Ogre::Vector3 fromOrigin = hit.point - turned.getOrigin();
    EXPECT_LT(fromOrigin.normalisedCopy().crossProduct(turned.getDirection().normalisedCopy()).length(), 1e-5f);
    const Ogre::Ray skyRay(g_SkyInverseRotation * turned.getOrigin(), g_SkyInverseRotation * turned.getDirection());
    const float skyDistance = star.IntersectInSky(skyRay, 0, 0).point.length();
    EXPECT_NEAR(fromOrigin.length(), skyDistance, 1000.0f);

    // Pointing away: a sphere behind the ray is no hit.
    EXPECT_FALSE(star.Intersect(Ogre::Ray(Ogre::Vector3::ZERO, -(turn * Ogre::Vector3::UNIT_X)), 0, 0).hit);
}

TEST_F(SkyPicksTest, ABodyIsHitFromOutsideItsSphereOnly) {
    CSolarSystem system;
    CPlanet* mars = system.FindBody("Mars");
    ASSERT_NE(mars, nullptr);
    mars->m_fBaseScale = 5.0f;
    mars->m_fApparentSize = 2.0f;
    mars->m_fDisplayFactor = 0.5f;
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(1000, 0, 0));
    mars->m_fMeshReach = 30.0f;
    CPlanetPickObject pick({}, node, mars);
    // As drawn: base scale by apparent size by display factor, times the
    // reach of its mesh.
    EXPECT_FLOAT_EQ(pick.GetRadius(), 150.0f);
    EXPECT_EQ(pick.GetPosition(), Ogre::Vector3(1000, 0, 0));

    const CObjectPicker::IntersectionResult outside =
        pick.Intersect(Ogre::Ray(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X), 0, 0);
    EXPECT_TRUE(outside.hit);
    EXPECT_TRUE(Near(outside.point, Ogre::Vector3(850, 0, 0), 0.01f)) << outside.point;
    // A camera inside the sphere, looking through the body: no hit.
    for (const Ogre::Vector3& origin : {Ogre::Vector3(1000, 0, 0), Ogre::Vector3(1100, 50, 0)})
        EXPECT_FALSE(pick.Intersect(Ogre::Ray(origin, Ogre::Vector3::UNIT_X), 0, 0).hit) << origin;
    // The node moves, the sphere follows.
    node->setPosition(0, 1000, 0);
    EXPECT_FALSE(pick.Intersect(Ogre::Ray(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X), 0, 0).hit);
    EXPECT_TRUE(pick.Intersect(Ogre::Ray(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Y), 0, 0).hit);

    // A body drawn smaller than a point is picked within a star's reach at
    // its distance, and no further.
    mars->m_fMeshReach = 0.5f;
    node->setPosition(0, 0, -3.0e8f);
    EXPECT_FLOAT_EQ(pick.GetRadius(), CStarPickObject::kRadius);
}

// Stars of the figure set in use, each once and in catalogue order; the
// second sets when no figures are drawn. Constellations, the Sun and the
// bodies join the picker; all leave it together.
TEST_F(SkyPicksTest, PickObjectsFollowTheFigureSetAndLeaveThePickerTogether) {
    CStarrySky& sky = ShownSky({{"Lyra", {{2, 0}, {0, 1}}, {{5, 3}}, {}}, {"Ara", {{1, 2}}, {{4, 3, 0}}, {}}});
    const struct {
        int mode;
        std::vector<int> stars;
    } kCases[] = {{1, {0, 1, 2}}, {2, {0, 3, 4, 5}}, {0, {0, 3, 4, 5}}};
    for (const auto& c : kCases) {
        StarrySkyTestAccess(sky).ConstellationsMode() = c.mode;
        sky.CreatePickObjects(m_Picker.get());
        EXPECT_EQ(StarIndices(sky), c.stars) << c.mode;
        // Stars, two constellations, the Sun and nine bodies.
        EXPECT_EQ(m_Picker->GetObjects().size(), c.stars.size() + 2 + 10) << c.mode;
        const auto& first = StarrySkyTestAccess(sky).StarPickObjects().front();
        EXPECT_FLOAT_EQ(first->GetRadius(), CStarPickObject::kRadius);
        EXPECT_TRUE(Near(first->GetPosition(), CStarrySky::SkyPoint(100.0f, 10.0f), 64.0f));
        sky.RemovePickObjects();
        EXPECT_TRUE(m_Picker->GetObjects().empty()) << c.mode;
        EXPECT_TRUE(StarrySkyTestAccess(sky).StarPickObjects().empty());
        EXPECT_TRUE(StarrySkyTestAccess(sky).BodyPickObjects().empty());
    }
    // The picker stays known for a rebuild.
    EXPECT_EQ(StarrySkyTestAccess(sky).Picker(), m_Picker.get());
}

TEST_F(SkyPicksTest, BodiesStandOnTheirNodesAndTheSunTakesItsRadiusFromTheSettings) {
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1}}, {}, {}}});
    m_Tuning.SetParameter("Sun.ObjectRadius", 2.0f);
    sky.CreatePickObjects(m_Picker.get());
    ASSERT_EQ(StarrySkyTestAccess(sky).BodyPickObjects().size(), 10u);
    auto sun = std::dynamic_pointer_cast<CSunPickObject>(StarrySkyTestAccess(sky).BodyPickObjects().front());
    ASSERT_NE(sun, nullptr);
    EXPECT_FLOAT_EQ(sun->GetRadius(), 1.0e6f);
    m_Tuning.SetParameter("Sun.ObjectRadius", 0.5f);
    EXPECT_FLOAT_EQ(sun->GetRadius(), 250000.0f);
    EXPECT_EQ(sun->GetNode(), SceneManager()->getSceneNode("bb2_Sun01"));
    int i = 0;
    for (auto it = std::next(StarrySkyTestAccess(sky).BodyPickObjects().begin()); it != StarrySkyTestAccess(sky).BodyPickObjects().end(); ++it, ++i) {
        auto body = std::dynamic_pointer_cast<CPlanetPickObject>(*it);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetBody(), sky.GetSolarSystem().FindBody(kBodies[i]));
        EXPECT_EQ(body->GetNode(), SceneManager()->getSceneNode(std::string("PLANET_") + kBodies[i]));
    }

    // "StarrySky.PickObjects.StarsPickSize" scales the stars' spheres.
    m_Tuning.SetParameter("StarrySky.PickObjects.StarsPickSize", 2.0f);
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).StarPickObjects().front()->GetRadius(), 2.0f * CStarPickObject::kRadius);

    // Where objects stand: a star turned with the sky, a body at its node,
    // an unknown id at the origin.
    StarrySkyTestAccess(sky).StarPickObjects().back()->ids = {71};
    StarrySkyTestAccess(sky).BodyPickObjects().back()->ids = {72};
    const Ogre::Quaternion turn(Ogre::Degree(40), Ogre::Vector3::UNIT_Z);
    sky.GetSkyNode()->setOrientation(turn);
    EXPECT_TRUE(Near(sky.GetObjectPosition(71), turn * CStarrySky::SkyPoint(110.0f, 20.0f), 64.0f));
    EXPECT_EQ(sky.GetObjectPosition(72), SceneManager()->getSceneNode("PLANET_Pluto")->_getDerivedPosition());
    EXPECT_EQ(sky.GetObjectPosition(73), Ogre::Vector3::ZERO);

    // Once removed, the Sun no longer follows its setting.
    sky.RemovePickObjects();
    m_Tuning.SetParameter("Sun.ObjectRadius", 3.0f);
    EXPECT_FLOAT_EQ(sun->GetRadius(), 250000.0f);
}

// A body whose node its scene file did not make (a damaged sun.SSS, say) is
// left out of the picks with a log line; the others are picked.
class SkyPicksWithoutANode : public SkyPicksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SkyPicksWithoutANode, TheBodyIsLeftOutWithALogLine) {
    const std::string missing = GetParam();
    Log().Clear();
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1}}, {}, {}}}, {missing});
    ASSERT_NO_THROW(sky.CreatePickObjects(m_Picker.get()));
    const auto& bodies = StarrySkyTestAccess(sky).BodyPickObjects();
    EXPECT_EQ(bodies.size(), 9u);
    EXPECT_EQ(std::dynamic_pointer_cast<CSunPickObject>(bodies.front()) != nullptr, missing != "bb2_Sun01");
    for (const auto& body : bodies) EXPECT_NE(body->GetNode(), nullptr);
    EXPECT_EQ(Log().Count("no scene node " + missing), 1);
    sky.RemovePickObjects();
    EXPECT_TRUE(m_Picker->GetObjects().empty());
}

INSTANTIATE_TEST_SUITE_P(Bodies, SkyPicksWithoutANode, ::testing::Values("PLANET_Pluto", "bb2_Sun01"));

// A damaged "planets.SSS" or "space.SSS" makes no bodies or sky boxes: the
// sky is built without them, each kind named in one line, and the rest of
// it (stars, constellations, picks) goes on.
TEST_F(SkyPicksTest, BodiesAndSkyBoxesTheSceneLacksAreLeftOut) {
    MountSky(kStars, ConstellationsBytes({{"Lyra", {{0, 1}}, {}, {}}}));
    SceneManager()->destroyEntity("Space02");
    auto picker = std::make_unique<CObjectPicker>(SceneManager()->createCamera("LackingCamera"), &m_Tuning);
    Log().Clear();
    CStarrySky sky(&m_Tuning, "en");
    ASSERT_NO_THROW(sky.InitStars(SceneManager()));
    EXPECT_EQ(sky.GetSkyBoxes().size(), 2u);
    EXPECT_EQ(Log().Count("The scene has no Space02;"), 1);

    ASSERT_NO_THROW(sky.GetSolarSystem().Init(SceneManager(), &m_Tuning));
    EXPECT_EQ(Log().Count("The scene has no PLANET_Moon, PLANET_Mercury, PLANET_Venus"), 1);
    for (const CPlanet* body : sky.GetSolarSystem().GetBodies()) EXPECT_EQ(body->m_pEntity, nullptr);
    ASSERT_NO_THROW(sky.GetSolarSystem().Update(nullptr));

    ASSERT_NO_THROW(sky.InitConstellations(nullptr));
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_THROW(sky.CreatePickObjects(picker.get()));
        EXPECT_FALSE(StarrySkyTestAccess(sky).StarPickObjects().empty());
        EXPECT_TRUE(StarrySkyTestAccess(sky).BodyPickObjects().empty());
        sky.RemovePickObjects();
    }
    EXPECT_EQ(Log().Count("no scene node bb2_Sun01, PLANET_Moon"), 1) << "the first time only";
    sky.DestroyConstellations();
}

// The disc of a body on screen against a caption's rectangle {x, y, width,
// height}.
TEST_F(SkyPicksTest, ADiscCoversACaptionThatACornerOrASideReachesIntoIt) {
    const float rect[4] = {10.0f, 20.0f, 30.0f, 10.0f};  // x 10..40, y 20..30
    const struct {
        float x, y, radius;
        bool covered;
        const char* what;
    } kCases[] = {
        {7.0f, 16.0f, 5.0f, false, "the corner (10, 20) exactly at R"},
        {7.0f, 16.0f, 5.01f, true, "the corner just inside"},
        {25.0f, 16.0f, 5.0f, true, "above the span, within R of the top edge"},
        {25.0f, 14.0f, 5.0f, false, "above the span, beyond R"},
        {44.0f, 25.0f, 5.0f, true, "beside the rows, within R of the right edge"},
        {46.0f, 25.0f, 5.0f, false, "beside the rows, beyond R"},
        {25.0f, 25.0f, 0.0f, true, "the centre inside the rectangle"},
        {44.0f, 34.0f, 5.0f, false, "diagonal off a corner, no edge within reach"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CSpherePickObject::DiscCovers(c.x, c.y, c.radius, rect), c.covered) << c.what;
}

TEST_F(SkyPicksTest, ABodyCoversByItsDiscThroughTheCamera) {
    CSolarSystem system;
    CPlanet* moon = system.FindBody("Moon");
    moon->m_fBaseScale = 10.0f;
    moon->m_fMeshReach = 30.0f;  // radius 300
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, -3000));
    CPlanetPickObject pick({}, node, moon);
    Ogre::Camera* camera = SceneManager()->createCamera("CoverCamera");
    camera->setFOVy(Ogre::Degree(90));
    camera->setAspectRatio(1.0f);
    camera->setNearClipDistance(1.0f);
    SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
    // 90 degrees over 200 pixels: the disc of radius 300 at distance 3000
    // is 10 pixels round the centre (100, 100).
    const float near[4] = {108.0f, 100.0f, 20.0f, 5.0f};
    const float far[4] = {112.0f, 100.0f, 20.0f, 5.0f};
    EXPECT_TRUE(pick.IsCovering(*camera, 200.0f, 200.0f, near));
    EXPECT_FALSE(pick.IsCovering(*camera, 200.0f, 200.0f, far));
    // Behind the camera nothing is covered.
    node->setPosition(0, 0, 3000);
    EXPECT_FALSE(pick.IsCovering(*camera, 200.0f, 200.0f, near));
    // Without a render system's viewport, nothing either.
    node->setPosition(0, 0, -3000);
    EXPECT_FALSE(pick.IsCovering(near));
}

// A body drawn as the content draws it, a sphere of radius 0.5 scaled by its
// node: its captions give way to that disc, not to a sphere many times
// wider round the small body.
TEST_F(SkyPicksTest, ABodyCoversOnlyTheDiscItIsDrawnAs) {
    CSolarSystem system;
    CPlanet* jupiter = system.FindBody("Jupiter");
    ASSERT_NE(jupiter, nullptr);
    jupiter->m_fBaseScale = 200.0f;  // drawn 100 round, and picked so
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("DrawnBody", Ogre::RGN_DEFAULT);
    mesh->_setBounds(Ogre::AxisAlignedBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), true);
    mesh->load();
    jupiter->m_pEntity = SceneManager()->createEntity(mesh);
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, -3000));
    node->setScale(Ogre::Vector3(jupiter->m_fBaseScale));
    node->attachObject(jupiter->m_pEntity);
    CPlanetPickObject pick({}, node, jupiter);
    EXPECT_FLOAT_EQ(pick.GetRadius(), 100.0f);
    EXPECT_NEAR(pick.GetCoveringRadius(), 100.0f, 3.0f);  // the box padded a little

    Ogre::Camera* camera = SceneManager()->createCamera("DiscCamera");
    camera->setFOVy(Ogre::Degree(90));
    camera->setAspectRatio(1.0f);
    camera->setNearClipDistance(1.0f);
    SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
    // 90 degrees over 200 pixels: the disc is 3.3 pixels round the centre
    // (100, 100); a caption 30 pixels off lies beside it.
    const float onTheDisc[4] = {102.0f, 98.0f, 20.0f, 5.0f};
    const float beside[4] = {130.0f, 98.0f, 20.0f, 5.0f};
    EXPECT_TRUE(pick.IsCovering(*camera, 200.0f, 200.0f, onTheDisc));
    EXPECT_FALSE(pick.IsCovering(*camera, 200.0f, 200.0f, beside));
    jupiter->m_pEntity = nullptr;
}

}  // namespace
