// The scene controller without a built scene: what its destructor deletes and
// leaves, the Sun's render queue, light billboards and object points.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/Compass.h"
#include "Project/earth/Fader.h"
#include "Project/sky/StarrySky.h"
#include "desktop/LiveSettingsProtocol.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::OgreTest;

// Reaches the application's camera slot.
using earth_tests::TestEarth;

// Records what reaches the Sun from the render queues.
class RecordingSun : public CSun {
public:
    // The override never calls the base class, so a call from the render queue leaves only a count
    // and a copy of the occluder sphere behind, and no ray is computed.
    void UpdateRays(CEarthCameraManager*, const Ogre::Sphere& occluder) override {
        ++calls;
        lastOccluder = occluder;
    }
    int calls = 0;
    // The start value has a negative radius so that it can't pass for the zero-radius sphere at
    // the centre which the tests expect when nothing occludes the Sun.
    Ogre::Sphere lastOccluder{Ogre::Vector3(-1.0f, -1.0f, -1.0f), -1.0f};
};

// Counts its own destruction.
class CountedCompass : public CCompass {
public:
    // The counter belongs to the test and has to outlive the compass, because the destructor
    // writes through this pointer. It must not be null.
    explicit CountedCompass(int* destroyed) : CCompass(nullptr), m_pDestroyed(destroyed) {}
    ~CountedCompass() override { ++*m_pDestroyed; }

private:
    int* m_pDestroyed;
};

class EarthTest : public OgreTest {
protected:
    void SetUp() override {
        // The frame clock is created after the engine and destroyed before it. Its time source
        // returns 0, so time stands still for the tests here.
        OgreTest::SetUp();
        CreateFrameClock([] { return 0u; });
    }
    void TearDown() override {
        DestroyFrameClock();
        OgreTest::TearDown();
    }

    // Returns the names in list order, so that a comparison checks the order as well as the
    // members. It reads through each entry's node, so a destroyed node left in the list would be a
    // dangling read here.
    std::vector<std::string> BillboardNodeNames(const CEarth& earth) const {
        std::vector<std::string> names;
        for (const CBillBoard::Entry& entry : Inside(earth).BillBoards().m_Entries) names.push_back(entry.m_pNode->getName());
        return names;
    }
};

TEST_F(EarthTest, AnUnbuiltEarthStartsWithItsDefaultsAndGoesCleanly) {
    // The power manager may not exist, in which case both counts are 0. Comparing the count before
    // the controller is built with the one after it is gone shows that the controller leaves no
    // entry behind, whatever else is registered.
    const size_t listed = GetPowerManager() ? GetPowerManager()->GetObjects().size() : 0;
    {
        CEarth earth;
        EXPECT_FALSE(Inside(earth).SceneBuilt());
        EXPECT_FLOAT_EQ(Inside(earth).ZoomScale().load(), 0.0f);
        EXPECT_FLOAT_EQ(Inside(earth).EarthSphere().getRadius(), 18600.0f);
        EXPECT_FLOAT_EQ(Inside(earth).BillBoards().m_BlendTime, 0.3f);
        EXPECT_FLOAT_EQ(Inside(earth).AutoViewSpeed(), 0.1f);
        EXPECT_TRUE(Inside(earth).CaptionsDirty());
        EXPECT_TRUE(Inside(earth).PlaceNames());
        EXPECT_TRUE(Inside(earth).ScatteringCapable());
        EXPECT_TRUE(Inside(earth).FullSizeTextures());
        EXPECT_FALSE(earth.IsChanging());
        EXPECT_TRUE(Inside(earth).SceneClock().IsStarted());
    }
    EXPECT_EQ(GetPowerManager() ? GetPowerManager()->GetObjects().size() : 0, listed);
}

TEST_F(EarthTest, TheSceneDeletesItsCompassAndAReplacedOneAtOnce) {
    for (const bool replaced : {false, true}) {
        // The counter is declared outside the inner block because the last compass is destroyed,
        // and counted, only when the controller goes at the end of that block. Without a
        // replacement that makes 1; with one, the count is 1 after the second call and 2 after the
        // block.
        int destroyed = 0;
        {
            CEarth earth;
            earth.ReplaceCompass(std::make_unique<CountedCompass>(&destroyed));
            if (replaced) {
                // The replaced compass goes at once, the new one with the scene.
                earth.ReplaceCompass(std::make_unique<CountedCompass>(&destroyed));
                EXPECT_EQ(destroyed, 1);
            }
        }
        EXPECT_EQ(destroyed, replaced ? 2 : 1) << "replaced " << replaced;
    }
}

TEST_F(EarthTest, OnlyTheSunQueueReachesTheSun) {
    CEarth earth;
    // Ogre hands this flag to a render queue listener by reference, and a listener that sets it
    // makes Ogre skip the queue. One variable serves all the calls, so the check at the end covers
    // each of them.
    bool skip = false;
    // Without a Sun the queue is ignored.
    earth.renderQueueStarted(CEarth::kSunRenderQueue, "", skip);

    // The controller owns the recorder from the reset on. The raw pointer is kept only to read the
    // counts, is valid while the controller holds this Sun, and must not be deleted here.
    auto* sun = new RecordingSun;
    Inside(earth).Sun().reset(sun);
    // 0 and 255 are the ends of the queue number's range. The count must still be 0 after all six
    // calls, so a single one let through would show.
    for (const Ogre::uint8 queue : {0, 47, 96, 98, 104, 255}) earth.renderQueueStarted(queue, "", skip);
    EXPECT_EQ(sun->calls, 0);

    // No sky: the occluder is a point at the centre.
    earth.renderQueueStarted(CEarth::kSunRenderQueue, "", skip);
    EXPECT_EQ(sun->calls, 1);
    EXPECT_FLOAT_EQ(sun->lastOccluder.getRadius(), 0.0f);
    EXPECT_EQ(sun->lastOccluder.getCenter(), Ogre::Vector3::ZERO);

    // A sky whose Moon has no node: still a point at the centre.
    Inside(earth).StarrySky().reset(new CStarrySky(nullptr, "en"));
    earth.renderQueueStarted(CEarth::kSunRenderQueue, "", skip);
    EXPECT_EQ(sun->calls, 2);
    EXPECT_FLOAT_EQ(sun->lastOccluder.getRadius(), 0.0f);
    EXPECT_EQ(sun->lastOccluder.getCenter(), Ogre::Vector3::ZERO);

    // The Moon hides the rays with the sphere it is drawn as: its unit mesh
    // under its node's scale; the sky has no Sun body of its own.
    CMoon& moon = Inside(earth).StarrySky()->GetSolarSystem().GetMoon();
    // The position is off the centre on purpose: an occluder still placed at the origin would fail
    // the check of its centre.
    moon.m_pNode = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(1, 2, 3));
    // A mesh of diameter 1 has radius 0.5, so a scale of 6.0e6 gives an occluder radius of 0.5 *
    // 6.0e6 = 3.0e6.
    moon.m_pNode->setScale(Ogre::Vector3(6.0e6f));
    earth.renderQueueStarted(CEarth::kSunRenderQueue, "", skip);
    EXPECT_EQ(sun->calls, 3);
    EXPECT_FLOAT_EQ(sun->lastOccluder.getRadius(), 3.0e6f);
    EXPECT_EQ(sun->lastOccluder.getCenter(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(StarrySkyTestAccess(*Inside(earth).StarrySky()).SunBodyNode(), nullptr);
    EXPECT_FALSE(skip);
}

TEST_F(EarthTest, FlaresSwitchedOnInLowQualityWaitForHighQuality) {
    CEarth earth;
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
    CreateEntity("bb2_Sun01", node);
    Inside(earth).Sun() = std::make_unique<CSun>();
    Inside(earth).Sun()->Init(SceneManager(), &earth.GetMainTuning());
    earth.SetLensFlares(true);
    CLensFlaresSystem* flares = Inside(earth).Sun()->m_pLensFlares;
    // The flares are borrowed from the Sun. The test stops here if there are none, since the steps
    // that follow dereference the pointer.
    ASSERT_NE(flares, nullptr);
    EXPECT_TRUE(flares->IsEnabled());

    // Quality and the flare switch are two separate states. Lowering the quality disables the
    // flares, while switching them on again enables them and leaves the Sun in low quality.
    earth.SetSunHighQuality(false);
    EXPECT_FALSE(flares->IsEnabled());
    earth.SetLensFlares(true);
    EXPECT_TRUE(flares->IsEnabled()) << "the switch turns the flares on even in low quality";
    EXPECT_TRUE(Inside(earth).Sun()->m_bLowQuality);

    // The render queue step leaves the flares alone while the quality is low.
    CLensFlareBillBoard& billboard = *flares->m_Flares[0]->pBillboard;
    // 0.77 is a marker: a flare update that wrote the alpha would replace it, so finding it
    // unchanged after the queue call shows that the step was passed over. The billboard also stays
    // invisible, although the flare system reports itself enabled.
    billboard.SetAlpha(0.77f);
    bool skip = false;
    earth.renderQueueStarted(CEarth::kSunRenderQueue, "", skip);
    EXPECT_FLOAT_EQ(billboard.GetAlpha(), 0.77f);
    EXPECT_FALSE(billboard.GetEntity()->getVisible());

    // The switch is turned off while the quality is low, so the return to high quality has to
    // respect the switch and not simply enable the flares again.
    earth.SetLensFlares(false);
    EXPECT_FALSE(flares->IsEnabled());
    earth.SetSunHighQuality(true);
    EXPECT_FALSE(flares->IsEnabled()) << "high quality keeps switched-off flares off";
    earth.SetLensFlares(true);
    EXPECT_TRUE(flares->IsEnabled());
}

TEST_F(EarthTest, EachThemeIndexOfTheLiveSettingsFindsItsThemeAndBack) {
    CEarth earth;
    // The live settings send a position in this name list, so position, name and Index() have to
    // agree for every entry, and both lookups have to give the same object. The cast keeps the
    // comparison signed and matches the int that FindTheme takes.
    for (int index = 0; index < static_cast<int>(std::size(kLiveThemeNames)); ++index) {
        const SceneTheme* theme = earth.FindTheme(index);
        ASSERT_NE(theme, nullptr) << index;
        EXPECT_EQ(theme->Name(), kLiveThemeNames[index]);
        EXPECT_EQ(theme->Index(), index);
        EXPECT_EQ(earth.FindTheme(kLiveThemeNames[index]), theme);
        EXPECT_TRUE(earth.HasThemeLoader(kLiveThemeNames[index]));
    }
    // One past the end and -1 are the nearest indexes outside the range; both must give null.
    EXPECT_EQ(earth.FindTheme(static_cast<int>(std::size(kLiveThemeNames))), nullptr);
    EXPECT_EQ(earth.FindTheme(-1), nullptr);
    // Names compare byte for byte; no name finds no theme.
    for (const char* name : {"orbisle", "Orbisle ", ""}) {
        EXPECT_EQ(earth.FindTheme(name), nullptr) << '"' << name << '"';
        EXPECT_FALSE(earth.HasThemeLoader(name)) << '"' << name << '"';
    }
    EXPECT_EQ(earth.GetTheme(), nullptr) << "no theme before the first switch";
}

TEST_F(EarthTest, TheThemeIsUnloadedBeforeTheSceneObjectsGo) {
    // Both results are declared outside the block because the callbacks write to them while the
    // controller is being destroyed.
    std::vector<std::string> unloaded;
    bool faderAliveDuringUnload = false;
    {
        CEarth earth;
        // The fader is the probe for the order of destruction: the unload callback looks whether
        // the controller still holds it.
        Inside(earth).ScreenFader().reset(new CFader(SceneManager()));
        Inside(earth).AddTheme(std::make_unique<TestTheme>("Current", nullptr, [&] {
            unloaded.push_back("Current");
            faderAliveDuringUnload = Inside(earth).ScreenFader() != nullptr;
        }));
        // This theme is registered but not current. A destructor that unloaded every registered
        // theme would add "Other" to the list and fail the comparison.
        Inside(earth).AddTheme(std::make_unique<TestTheme>("Other", nullptr, [&] { unloaded.push_back("Other"); }));
        // Setting the name directly makes the theme current without running a theme switch.
        Inside(earth).ThemeName() = "Current";
    }
    EXPECT_EQ(unloaded, std::vector<std::string>{"Current"});
    EXPECT_TRUE(faderAliveDuringUnload);
}

TEST_F(EarthTest, LightBillboardsAreFoundBreadthFirstAndLeaveWithTheirNodes) {
    Ogre::SceneNode* root = SceneManager()->getRootSceneNode();
    Ogre::Camera* camera = SceneManager()->createCamera("Camera");
    // The camera hangs on a node of its own, because the billboard entries take that node, not the
    // camera, as their target.
    Ogre::SceneNode* cameraNode = root->createChildSceneNode("CameraNode");
    cameraNode->attachObject(camera);

    // Plane -> {bb2_Wing -> x -> bb2_Tail, Body -> bb2_Nose}: breadth first
    // the nose comes before the tail.
    Ogre::SceneNode* plane = root->createChildSceneNode("Plane");
    Ogre::SceneNode* wing = plane->createChildSceneNode("bb2_Wing");
    // The node "x" is not a light itself, but the walk has to go on below it. The tail lies three
    // levels under the plane and the nose two, so a depth-first walk would give wing, tail, nose.
    Ogre::SceneNode* tail = wing->createChildSceneNode("x")->createChildSceneNode("bb2_Tail");
    plane->createChildSceneNode("Body")->createChildSceneNode("bb2_Nose");
    // The turned plane gives its lights an orientation they could inherit. Each light must stop
    // inheriting it, while the plane goes on inheriting from its own parent.
    plane->setOrientation(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z));

    // The controller is held by pointer so that it can be destroyed in the middle of the test,
    // while the nodes live on.
    auto earth = std::make_unique<TestEarth>();
    earth->UseCamera(camera);
    earth->AttachLightBillboards(plane);
    EXPECT_EQ(BillboardNodeNames(*earth), (std::vector<std::string>{"bb2_Wing", "bb2_Nose", "bb2_Tail"}));
    for (const CBillBoard::Entry& entry : Inside(*earth).BillBoards().m_Entries) {
        EXPECT_EQ(entry.m_Mode, 0);
        EXPECT_EQ(entry.m_pTarget, cameraNode);
        EXPECT_FALSE(entry.m_pNode->getInheritOrientation());
    }
    EXPECT_TRUE(plane->getInheritOrientation());

    // A destroyed light leaves the list.
    SceneManager()->destroySceneNode(wing);
    EXPECT_EQ(BillboardNodeNames(*earth), (std::vector<std::string>{"bb2_Nose", "bb2_Tail"}));

    // Lights that outlive the controller are let go and no longer reach its
    // freed list when they are destroyed.
    EXPECT_NE(tail->getListener(), nullptr);
    earth.reset();
    EXPECT_EQ(tail->getListener(), nullptr);
    EXPECT_EQ(SceneManager()->getSceneNode("bb2_Nose")->getListener(), nullptr);
    SceneManager()->destroySceneNode(tail);
    SceneManager()->destroySceneNode("bb2_Nose");
}

TEST_F(EarthTest, AWalkWithoutCameraOrLightsAddsNothing) {
    Ogre::SceneNode* plane = SceneManager()->getRootSceneNode()->createChildSceneNode("Plane");
    plane->createChildSceneNode("bb2_Light");
    TestEarth earth;
    // UseCamera was not called, so there is no camera node to serve as a target, and the light
    // below the plane is not listed.
    earth.AttachLightBillboards(plane);
    EXPECT_TRUE(Inside(earth).BillBoards().m_Entries.empty());
    earth.AttachLightBillboards(SceneManager()->getRootSceneNode()->createChildSceneNode("Ship"));
    EXPECT_TRUE(Inside(earth).BillBoards().m_Entries.empty());
}

TEST_F(EarthTest, ObjectPointsAreTakenOutOfTheirSets) {
    CEarth earth;
    CEarthObjectsGroup& cities = Inside(earth).ObjectGroups()[0];
    // The point set is made before the objects are added, so that each AddObject can put its
    // billboard there: three objects give three billboards.
    cities.CreatePoints(SceneManager(), {0.0f, 0.0f, 1.0f, 1.0f}, 1);
    for (int i = 0; i < 3; ++i) {
        EarthObject object;
        object.m_Position = Ogre::Vector3(static_cast<float>(i), 0.0f, 0.0f);
        cities.AddObject(object);
    }
    // Without this check the zero expected below would also hold if no point had ever been made.
    ASSERT_EQ(cities.GetPoints()->getNumBillboards(), 3u);

    earth.RemoveObjectPoints();
    EXPECT_EQ(cities.GetPoints()->getNumBillboards(), 0u);
    // A billboard set reuses the billboards it takes back, so an object that kept its pointer
    // could later change another object's point. Pointer and flag must therefore be cleared
    // together.
    for (const EarthObject& object : cities.GetObjects()) {
        EXPECT_EQ(object.m_pBillboard, nullptr);
        EXPECT_FALSE(object.m_bHasBillboard);
    }
}

}  // namespace
