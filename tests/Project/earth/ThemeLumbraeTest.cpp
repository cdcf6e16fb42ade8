// The sky seen from the ground on the GL render system: a fixture globe with
// the sky's content (a small star catalogue, two constellations with their
// pictures, the planets and the Sun), entered from the globe's theme and
// left again.
#include "Project/earth/Earth.h"
#include "tests/Project/sky/StarrySkyGridPartTestAccess.h"

#include "Engine/FrameClock.h"
#include "Engine/MaterialClone.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/grid/EarthGrid.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "Project/sky/StarrySkyHorizon.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sky_test::CatalogueBytes;
using sky_test::ConstellationsBytes;
using testing_support::RenderTest;

// Reads the render priority that OGRE keeps without a getter.
struct PriorityOf : Ogre::MovableObject {
    // C++ lets a derived struct name the protected member only through itself, yet the pointer
    // formed this way has the type of a member of the base, so it applies to any MovableObject.
    // The tests use PriorityOf only for this access and never create one.
    static Ogre::ushort Read(const Ogre::MovableObject& object) { return object.*(&PriorityOf::mRenderQueuePriority); }
};

// All the tests pass this one map type to SetTheme, so between their switches only the theme's
// name changes.
constexpr auto kGeographical = static_cast<EarthMapType>(1);

// The atmosphere billboard's two programs: one uses the scene's alpha, one
// does not (and so does not declare it).
const char* const kAtmosphereMaterials = R"(
fragment_program TestAtmosphere/WithAlpha glsl { source WithAlpha.frag }
fragment_program TestAtmosphere/WithoutAlpha glsl { source WithoutAlpha.frag }
material TestAtmosphereWithAlpha { technique { pass { fragment_program_ref TestAtmosphere/WithAlpha { } } } }
material TestAtmosphereWithoutAlpha { technique { pass { fragment_program_ref TestAtmosphere/WithoutAlpha { } } } }
)";

// Each test calls Build first, then switches themes with SetTheme and moves time on with Frame.
// The world comes from files that SetUp writes to the resource directory, so a name or number
// expected by a test usually goes back to WriteSky or to the scene lists in SetUp.
class ThemeLumbraeTest : public RenderTest {
protected:
    // The base SetUp runs first because the steps after it write to the resource directory.
    // Mounting comes last, when every file and the material location are in place.
    void SetUp() override {
        RenderTest::SetUp();
        // The new clock reads m_Milliseconds, so its time stands still until a test adds to that
        // counter. The lambda holds this fixture's pointer, which is why TearDown destroys the
        // clock before the fixture goes.
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });
        // A fixed seed gives each test the same random sequence from run to run.
        platform::SeedRandom15(3);

        std::ifstream sample(ORBISLE_SOURCE_DIR "/content/values.txt");
        std::stringstream values;
        values << sample.rdbuf();
        WriteResource("values.txt", values.str());
        // Without an overwrite option copy_file throws when the target exists, so the resource
        // directory must not hold an objects.db yet.
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");

        // The low and the full globe carry the same four names, so a test can look for
        // Continent_Africa whichever of the two scenes has been loaded.
        WriteScene("earth_low.SSS", {"Continent_Africa", "Continent_Crimea", "Continent_Crimea grey", "Ocean01"});
        WriteScene("earth.SSS", {"Continent_Africa", "Continent_Crimea", "Continent_Crimea grey", "Ocean01"});
        WriteScene("people.SSS", {"People_Bob"});
        WriteScene("poles_letters.SSS", {"bb_N_letter01", "bb_S_letter01"});
        WriteScene("sun.SSS", {"bb2_Sun01"});
        WriteSky();
        WriteResource("atmosphere_test.material", kAtmosphereMaterials);
        // The uniform goes into the output colour, so a GLSL compiler cannot drop it as unused.
        // The second program has no such name at all, which gives the atmosphere test its two
        // cases.
        WriteResource("WithAlpha.frag", "uniform float alpha;\nvoid main() { gl_FragColor = vec4(1.0, 1.0, 1.0, alpha); }\n");
        WriteResource("WithoutAlpha.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
    }

    // Takes things down in the reverse direction: the Earth goes while the database, the resource
    // groups, the clock and the render window are still there, and the base fixture goes last.
    void TearDown() override {
        m_Earth.reset();
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // The default group is emptied but stays registered, while the groups named below are
        // destroyed whole.
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        // A test may end in the sky or on the globe, so any of these groups may be absent. OGRE
        // throws when asked to destroy a group it does not know, hence the check in the loop.
        for (const char* group : {"Earth", "Orbisle", "Lumbrae"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        // This flag is a global and outlives the fixture, so it is set back for whichever test
        // runs next in the process.
        g_AllStarsInStarrySkyMode = true;
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Squares under the scene root, one entity each.
    void WriteScene(const std::string& file, const std::vector<std::string>& objects) {
        WriteResource(file, scene_fixtures::SquaresScene(objects));
    }

    // Encodes a picture of one opaque colour in memory and returns the file's bytes, ready for
    // WriteResource. The tests that use these pictures look at their width, so the content can be
    // uniform.
    static std::string Png(int width, int height) {
        Ogre::Image picture;
        picture.create(Ogre::PF_BYTE_RGBA, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.setColourAt(Ogre::ColourValue(1, 0.5f, 0, 1), x, y, 0);
        return picture.encode("png")->getAsString();
    }

    // Three stars of Lyra and two of Carina, their figures and outlines, a
    // picture of each (one large, one tiny), the sky boxes and the bodies.
    void WriteSky() {
        WriteResource("stars.bin", CatalogueBytes({{1, 280.0f, 38.0f, 0.0f},
                                                   {2, 283.0f, 33.0f, 3.0f},
                                                   {3, 284.0f, 32.0f, 3.2f},
                                                   {4, 96.0f, -52.0f, -0.7f},
                                                   {5, 138.0f, -69.0f, 1.7f}}));
        // The star lists count from zero in the order of the catalogue above: Lyra takes entries 0
        // to 2 and Carina 3 and 4, although the first number of each star starts at 1. Each
        // outline encloses its own stars; for instance 280, 38 lies within 275 to 290 and 25 to
        // 45. Reordering the catalogue means renumbering these lists.
        WriteResource("constellations.bin",
                      ConstellationsBytes({{"Lyra", {{0, 1, 2}}, {{0, 1}}, {{275, 25}, {290, 25}, {290, 45}, {275, 45}}},
                                           {"Carina", {{3, 4}}, {{3, 4}}, {{90, -75}, {145, -75}, {145, -50}, {90, -50}}}}));
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        content::SavePng(content::StarSprite(2), (ResourceDir() / "Star02.png").string(), true);
        content::Image space(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // One dark opaque colour everywhere. Its channels add up to 60 / 255, about 0.24,
                // which is below the 0.6 that the grid test counts as bright, so a background of
                // this colour adds nothing to that count.
                std::uint8_t* p = space.Pixel(x, y);
                p[0] = p[1] = 0;
                p[2] = 60;
                p[3] = 255;
            }
        // Both space scenes are built from the same picture. Each brings its own images, which are
        // saved under the names the scene gives them, next to the scene file. The file names are
        // spelled as std::string so that the two pairs have one type, as the braced list needs.
        for (auto [file, scene] : {std::pair{std::string("space.SSS"), content::BuildSpaceScene(space, "TestSpace")},
                                   std::pair{std::string("space_low.SSS"),
                                             content::BuildLowSpaceScene(space, "TestSpace")}}) {
            for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
            WriteResource(file, scene.scene.SerializeAsString());
        }
        // Collects the texture names in the order of BodyNames, and BuildPlanetsScene receives
        // them in that same order. The tint for each name is saved in the same pass, so the list
        // and the files agree.
        std::vector<std::string> textures;
        for (const std::string& body : content::BodyNames()) {
            textures.push_back("Planet_" + body + ".png");
            content::SavePng(content::BodyTint(body), (ResourceDir() / textures.back()).string());
        }
        content::SavePng(content::RingTint(), (ResourceDir() / "Planet_rings.png").string(), true);
        WriteResource("planets.SSS", content::BuildPlanetsScene(textures, "Planet_rings.png").SerializeAsString());

        // The pictures: far below any size a scene would shrink.
        WriteResource("LyraArt.png", Png(64, 32));
        // Together with the 64 pixel wide Lyra picture this gives the reduced texture test its
        // numbers: halved widths of 32 and 4, full widths of 64 and 8.
        WriteResource("CarinaArt.png", Png(8, 8));
        ScenePack::Scene pictures;
        scene_fixtures::AddMap(scene_fixtures::AddMaterial(pictures, "LyraArt"), "Diffuse", {"LyraArt.png"});
        scene_fixtures::AddMap(scene_fixtures::AddMaterial(pictures, "CarinaArt"), "Diffuse", {"CarinaArt.png"});
        // The object's name is the constellation's name with CON_ in front, and the tests look the
        // constellations up under that longer name. The material name must match the one added
        // above.
        scene_fixtures::AddSquare(
            scene_fixtures::AddObject(pictures, "CON_Lyra", "Scene Root", {{0, scene_fixtures::Transform({0, 0, 0})}}),
            "LyraArt");
        scene_fixtures::AddSquare(
            scene_fixtures::AddObject(pictures, "CON_Carina", "Scene Root", {{0, scene_fixtures::Transform({3, 0, 0})}}),
            "CarinaArt");
        WriteResource("constellations.SSS", scene_fixtures::Bytes(pictures));
    }

    // Makes the Earth, builds it and points the viewport at its camera, so that rendered frames
    // show the Earth's view. The reference stays valid until TearDown, or until another Build
    // replaces the Earth.
    earth_tests::EarthOnTestEngine& Build() {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", "en"}};
        m_Earth = std::make_unique<earth_tests::EarthOnTestEngine>(SceneManager(), Window(), Viewport(), options);
        m_Earth->Build();
        Viewport()->setCamera(m_Earth->Camera());
        // ASSERT_NE cannot be used here, because it returns without a value and this function has
        // to return a reference. A missing sky is therefore reported and the test runs on.
        EXPECT_NE(Inside(*m_Earth).StarrySky(), nullptr) << "the fixture's sky is whole";
        return *m_Earth;
    }

    // Tells the same step in two ways, 100 ms on the clock and 0.1 s in the frame event, and the
    // two must stay equal. The clock moves first so that frameStarted already sees the new time.
    void Frame() {
        m_Milliseconds += 100;
        m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
        RenderFrame();
    }

    // The sky's Sun body: an entity the test puts on a node of the sky.
    Ogre::Entity* AddSunBody(CEarth& earth) {
        Ogre::Entity* body = CreateEntity("TestSunBody", SceneManager()->getRootSceneNode()->createChildSceneNode());
        // The accessor returns a reference, so this assignment makes the new node the sky's Sun
        // body node. It needs a built sky, so call it after Build, and before the theme switch
        // whose effect on the body is to be checked.
        StarrySkyTestAccess(*Inside(earth).StarrySky()).SunBodyNode() = body->getParentSceneNode();
        return body;
    }

    // Looks the constant up by name and reads the first float at its place in the parameter
    // buffer. OGRE throws for a name the program does not declare, so callers ask only when alpha
    // is known to be there.
    static float FragmentAlpha(Ogre::Entity* entity) {
        const Ogre::GpuProgramParametersSharedPtr parameters = FirstPass(entity)->getFragmentProgramParameters();
        return *parameters->getFloatPointer(parameters->getConstantDefinition("alpha").physicalIndex);
    }

    // Compares addresses and never looks into the object, since a test also asks about a grid
    // after the sky has been left.
    static bool Registered(const CPowerManagerObject* object) {
        const auto& objects = GetPowerManager()->GetObjects();
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }

    // Stars, constellations, bodies.
    static size_t SkyPickObjects(const CObjectPicker& picker) {
        // The two casts are joined with a logical or, so an object adds 0 or 1 to the count even
        // if it were of both types.
        size_t count = 0;
        for (const auto& object : picker.GetObjects())
            count += dynamic_cast<const CStarrySkyPickObject*>(object.get()) ||
                     dynamic_cast<const CSpherePickObject*>(object.get());
        return count;
    }

    // Finds an object by identity, not by content. The caller has to keep the object alive, or a
    // new one could take its address and be mistaken for it.
    static bool PickerHolds(const CObjectPicker& picker, const CObjectPicker::CObject* object) {
        for (const auto& held : picker.GetObjects())
            if (held.get() == object) return true;
        return false;
    }

    // The time the frame clock reads. It is only ever increased, by 100 for each frame the tests
    // run.
    std::uint32_t m_Milliseconds = 1000;
    // Null until the test calls Build. Frame dereferences it, so it must not be called earlier.
    std::unique_ptr<earth_tests::EarthOnTestEngine> m_Earth;
};

TEST_F(ThemeLumbraeTest, EnteringTheSkyUnloadsTheGlobeAndBuildsTheSkyFromTheGround) {
    CEarth& earth = Build();
    // The body has to be in the sky before the switch, since the checks at the end look at the
    // queue, priority and visibility the switch gives it.
    Ogre::Entity* sunBody = AddSunBody(earth);
    earth.SetTheme("Orbisle", kGeographical);
    ASSERT_TRUE(Inside(earth).EarthLoaded());
    // Names, weather and grid are asked for explicitly, so finding them off later is the work of
    // the switch and not merely a state they had from the start.
    earth.SetGeoNames(true);
    earth.SetWeatherVisible(true);
    earth.SetEarthGrid(true, false);

    earth.SetTheme("Lumbrae", kGeographical);

    // The globe and its features are gone.
    EXPECT_FALSE(Inside(earth).EarthLoaded());
    EXPECT_FALSE(SceneManager()->hasSceneNode("Continent_Africa"));
    EXPECT_FALSE(Inside(earth).PlaceNames());
    EXPECT_FALSE(Inside(earth).WeatherVisible());
    EXPECT_EQ(Inside(earth).Clouds(), nullptr);
    EXPECT_EQ(Inside(earth).Currents(), nullptr);
    // The globe's grid is hidden but kept, unlike the clouds and currents, whose pointers are null
    // by now.
    ASSERT_NE(Inside(earth).EarthGrid(), nullptr);
    EXPECT_FALSE(Inside(earth).EarthGrid()->IsVisible());

    // The sky camera, the constellations with their pick objects and names.
    EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::StarrySky);
    CStarrySky& sky = *Inside(earth).StarrySky();
    EXPECT_TRUE(StarrySkyTestAccess(sky).ConstellationsReady());
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().size(), 2u);
    EXPECT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).ConstellationLabels(), nullptr);
    EXPECT_FALSE(StarrySkyTestAccess(sky).BodyPickObjects().empty());
    ASSERT_NE(Inside(earth).Picker(), nullptr);
    EXPECT_TRUE(Inside(earth).Picker()->m_bSkyMode);

    // The celestial grid: drawn in its queues, animated, pickable, shown.
    ASSERT_NE(Inside(earth).StarrySkyGrid(), nullptr);
    CStarrySkyGrid& grid = *Inside(earth).StarrySkyGrid();
    EXPECT_TRUE(grid.m_bVisible);
    EXPECT_TRUE(Registered(&grid));
    // The sky's names give way to its captions.
    EXPECT_EQ(grid.GetCovering(), &sky.GetLabelCovering());
    size_t gridPicks = 0;
    for (CStarrySkyGridPart* part : grid.m_Parts) {
        // The horizon keeps queues of its own, over the sky's.
        const int queue = part->IsNamed("HG_Horizon") ? 98 : 43;
        EXPECT_EQ(Inside(*part).RenderQueueGroup(), queue) << part->GetName();
        // A part may have no line object, and then only its own queue number is checked.
        if (Inside(*part).Lines()) EXPECT_EQ(Inside(*part).Lines()->getRenderQueueGroup(), queue) << part->GetName();
        // Counts the parts' pick objects that the Earth's picker really holds. Objects that were
        // made but never handed over would leave the count at zero.
        for (const auto& object : part->GetPickObjects()) gridPicks += PickerHolds(*Inside(earth).Picker(), object.get());
    }
    EXPECT_GT(gridPicks, 0u);
    ASSERT_NE(grid.m_pText, nullptr);
    // OGRE draws queue groups in ascending order, so the captions at 44 come after the grid lines
    // at 43.
    EXPECT_EQ(grid.m_pText->GetRenderQueueGroup(), 44);
    // The horizon waits, fully opaque, for the camera's lock to the ground.
    auto* horizon = dynamic_cast<CHorizonLine*>(grid.FindPart("HG_Horizon"));
    // The cast gives null both when the part is missing and when it is of another type, so this
    // one check covers the two before the pointer is used.
    ASSERT_NE(horizon, nullptr);
    EXPECT_FALSE(horizon->IsVisible());
    EXPECT_FLOAT_EQ(Inside(*horizon).Alpha(), 1.0f);
    ASSERT_NE(Inside(*horizon).Lines(), nullptr);
    EXPECT_FALSE(Inside(*horizon).Lines()->isVisible());

    // The Suns over the sky, the bodies shown.
    ASSERT_NE(Inside(earth).Sun()->GetEntity(), nullptr);
    // Group 97 is drawn after the grid and its captions at 43 and 44, and before the horizon at
    // 98. Within the group the lower priority is drawn first, so this entity at 50 comes before
    // the sky's Sun body at 70.
    EXPECT_EQ(Inside(earth).Sun()->GetEntity()->getRenderQueueGroup(), 97);
    EXPECT_EQ(PriorityOf::Read(*Inside(earth).Sun()->GetEntity()), 50);
    EXPECT_EQ(sunBody->getRenderQueueGroup(), 97);
    EXPECT_EQ(PriorityOf::Read(*sunBody), 70);
    EXPECT_TRUE(sunBody->getVisible());
    for (CPlanet* body : sky.GetSolarSystem().GetBodies()) {
        ASSERT_NE(body->m_pEntity, nullptr);
        EXPECT_TRUE(body->m_pEntity->getVisible()) << body->GetName();
    }

    // Frames run in the theme; the horizon's band stays hidden with it.
    Frame();
    Frame();
    // The band may not exist, and then there is nothing to check.
    if (horizon->m_pGradient) EXPECT_FALSE(horizon->m_pGradient->isVisible());
}

// The observer stands on the globe: the grid's sphere must hold the globe
// and lie within the sky camera's reach for its lines to be seen.
TEST_F(ThemeLumbraeTest, TheObserverSeesTheCelestialGridAroundThem) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    earth.SetTheme("Lumbrae", kGeographical);
    ASSERT_NE(Inside(earth).StarrySkyGrid(), nullptr);
    // The grid fades in.
    for (int i = 0; i < 6; ++i) Frame();
    // Does the work of Frame itself because it needs the rendered image. It samples every second
    // pixel in both directions, a quarter of the frame, and counts those whose colour channels add
    // up to more than 0.6: grey at 0.3 each gives 0.9 and counts, grey at 0.1 each gives 0.3 and
    // does not.
    const auto brightPixels = [&] {
        m_Milliseconds += 100;
        m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
        const Ogre::Image frame = RenderFrame();
        size_t count = 0;
        for (size_t y = 0; y < frame.getHeight(); y += 2)
            for (size_t x = 0; x < frame.getWidth(); x += 2) {
                const Ogre::ColourValue colour = PixelAt(frame, x, y);
                // The sum is worked out before the comparison, so the line adds 0 or 1 and not the
                // brightness.
                count += colour.r + colour.g + colour.b > 0.6f;
            }
        return count;
    };
    const size_t withGrid = brightPixels();
    Inside(earth).StarrySkyGrid()->SetVisible(false, false);
    const size_t withoutGrid = brightPixels();
    // The margin of 200 counts samples, which stands for about 800 pixels of the frame. It keeps
    // small differences between two frames 100 ms apart from passing for a grid.
    EXPECT_GT(withGrid, withoutGrid + 200) << withGrid << " against " << withoutGrid;
}

TEST_F(ThemeLumbraeTest, LeavingTheSkyPutsTheGlobeBackAndLeavesNothingOfTheSky) {
    CEarth& earth = Build();
    Ogre::Entity* sunBody = AddSunBody(earth);
    earth.SetTheme("Orbisle", kGeographical);
    earth.SetTheme("Lumbrae", kGeographical);
    Frame();
    CStarrySky& sky = *Inside(earth).StarrySky();
    // A plain pointer, so that the test does not prolong the grid's life. After the switch it
    // serves only as an address to look for.
    const CStarrySkyGrid* grid = Inside(earth).StarrySkyGrid().get();
    ASSERT_NE(grid, nullptr);
    // Shows that there are sky objects in the picker now, without which the zero expected after
    // leaving would prove nothing.
    EXPECT_GT(SkyPickObjects(*Inside(earth).Picker()), 0u);
    // The grid's pick objects, kept alive to look for them after it is gone.
    std::vector<std::vector<std::shared_ptr<CObjectPicker::CObject>>> kept;
    // Copying the shared pointers also keeps the addresses taken, so no object made during the
    // switch can appear at one of them and be found by mistake.
    for (CStarrySkyGridPart* part : grid->m_Parts) kept.push_back(part->GetPickObjects());
    // These point at elements of kept, so they are gathered in a second loop: while kept still
    // grows it may move its elements and leave the pointers dangling.
    std::vector<const std::vector<std::shared_ptr<CObjectPicker::CObject>>*> gridPicks;
    for (const auto& picks : kept) gridPicks.push_back(&picks);

    earth.SetTheme("Orbisle", kGeographical);

    EXPECT_TRUE(Inside(earth).EarthLoaded());
    EXPECT_TRUE(SceneManager()->hasSceneNode("Continent_Africa"));
    EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    // The test calls neither SetEarthGrid nor SetGeoNames, so the grid and names seen here are on
    // without having been asked for.
    EXPECT_TRUE(Inside(earth).EarthGrid()->IsVisible()) << "the grid comes back with the globe";
    EXPECT_TRUE(Inside(earth).PlaceNames()) << "and so do the names";

    EXPECT_EQ(Inside(earth).StarrySkyGrid(), nullptr);
    EXPECT_FALSE(Registered(grid));
    EXPECT_FALSE(Inside(earth).Picker()->m_bSkyMode);
    EXPECT_FALSE(StarrySkyTestAccess(sky).ConstellationsReady());
    EXPECT_TRUE(StarrySkyTestAccess(sky).Constellations().empty());
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationLabels(), nullptr);
    EXPECT_EQ(SkyPickObjects(*Inside(earth).Picker()), 0u);
    for (const auto* picks : gridPicks)
        for (const auto& object : *picks) EXPECT_FALSE(PickerHolds(*Inside(earth).Picker(), object.get()));
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Lumbrae"));

    // Both Suns move from group 97 to 47 while their priorities of 50 and 70 stay, so their order
    // relative to each other is the same in either theme.
    EXPECT_EQ(Inside(earth).Sun()->GetEntity()->getRenderQueueGroup(), 47);
    EXPECT_EQ(PriorityOf::Read(*Inside(earth).Sun()->GetEntity()), 50);
    EXPECT_EQ(sunBody->getRenderQueueGroup(), 47);
    EXPECT_EQ(PriorityOf::Read(*sunBody), 70);
    EXPECT_FALSE(sunBody->getVisible());
    // The planets hide again; the Moon stays in the sky, as at the start.
    for (CPlanet* body : sky.GetSolarSystem().GetBodies())
        EXPECT_EQ(body->m_pEntity->getVisible(), body == &sky.GetSolarSystem().GetMoon()) << body->GetName();
    // One more frame on the globe, run after the sky's objects are gone, exercises the frame code
    // without them.
    Frame();
}

// In the automatic mode the tour flies on from where the sky was seen; the
// interactive mode hands the view to the user's orbit camera over the same
// place, where it waits.
TEST_F(ThemeLumbraeTest, LeavingTheSkyGivesTheViewBackToTheCameraOfTheMode) {
    struct Case {
        bool interactive;
        EarthCameraType camera;
    };
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    // Both cases run on the same Earth, so the interactive one starts from the globe to which the
    // automatic one returned.
    for (const Case& c : {Case{false, EarthCameraType::AutoView}, Case{true, EarthCameraType::Orbital}}) {
        SCOPED_TRACE(c.interactive ? "interactive" : "automatic");
        // The mode can only be flipped here, not set, so it is flipped only when it differs from
        // the one wanted.
        if (c.interactive != earth.IsInteractiveMode()) earth.ToggleInteractiveMode();
        earth.SetTheme("Lumbrae", kGeographical);
        Frame();
        // Taken while the sky is still shown, because the switch below hands the view to another
        // camera.
        const Ogre::Vector3 ground = m_Earth->Camera()->getDerivedPosition();

        earth.SetTheme("Orbisle", kGeographical);
        EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), c.camera);
        Frame();
        const Ogre::Vector3 first = m_Earth->Camera()->getDerivedPosition();
        // The positions are reduced to directions from the origin, so the change of height does
        // not matter. A dot product above 0.9 means that they lie less than about 26 degrees
        // apart.
        EXPECT_GT(first.normalisedCopy().dotProduct(ground.normalisedCopy()), 0.9f)
            << "over the place the sky was seen from";
        // Twenty frames are two seconds of the test's clock. The limits of 1 and 10 units lie far
        // apart, so a camera that merely drifts passes neither as waiting nor as flying.
        for (int i = 0; i < 20; ++i) Frame();
        const float moved = first.distance(m_Earth->Camera()->getDerivedPosition());
        if (c.interactive)
            EXPECT_LT(moved, 1.0f) << "the orbit camera waits for the user";
        else
            EXPECT_GT(moved, 10.0f) << "the tour flies on";
    }
}

// The interactive mode switched on and off under the sky keeps the observer
// on the ground, whose view reaches the sky: a body the view turns to is
// drawn where it stands, as it is in the still view.
TEST_F(ThemeLumbraeTest, TheInteractiveModeUnderTheSkyKeepsTheObserverAndShowsTheBodies) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    earth.SetTheme("Lumbrae", kGeographical);
    // The planet is made large so that it covers the single pixel sampled at its centre.
    earth.GetMainTuning().SetParameter("StarrySky.Planets.Jupiter.size", 100.0f);
    Frame();
    CPlanet* jupiter = Inside(earth).StarrySky()->GetSolarSystem().FindBody("Jupiter");
    ASSERT_NE(jupiter, nullptr);
    ASSERT_NE(jupiter->m_pNode, nullptr);
    // The order relies on the Earth starting in the still mode: the first toggle must give true
    // and the second false, which the ASSERT below confirms on each pass.
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "interactive" : "still again");
        earth.ToggleInteractiveMode();
        ASSERT_EQ(earth.IsInteractiveMode(), interactive);
        EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::StarrySky);
        Frame();

        // Turn the view to the body and draw it, then without it.
        Ogre::Camera* camera = m_Earth->Camera();
        const Ogre::Vector3 body = jupiter->m_pNode->_getDerivedPosition();
        // The camera hangs on a node, so it is the node that is turned. The direction is given in
        // world space, from the camera's derived position to the body's, and OGRE points the
        // node's negative Z axis, along which a camera looks, that way.
        camera->getParentSceneNode()->setDirection((body - camera->getDerivedPosition()).normalisedCopy(),
                                                   Ogre::Node::TS_WORLD);
        Frame();
        // Read again, since the frame just run may have moved the body from where the view was
        // aimed.
        const Ogre::Vector3 seen = jupiter->m_pNode->_getDerivedPosition();
        const Ogre::Vector4 clip = camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(seen));
        // A positive w means that the body is in front of the camera. Behind it, the division
        // below would mirror the point and could still give a pixel within the window.
        ASSERT_GT(clip.w, 0.0f);
        // Maps the range from -1 to 1 onto the window's width: 0 becomes 0.5, which is column 400
        // of a window 800 wide.
        const auto x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(Window()->getWidth()));
        // The sign is turned because rows count from the top while clip space points up: 0.5
        // becomes 0.25, a quarter of the way down.
        const auto y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(Window()->getHeight()));
        ASSERT_TRUE(x >= 0 && x < static_cast<int>(Window()->getWidth()) && y >= 0 &&
                    y < static_cast<int>(Window()->getHeight()))
            << "the view turned to Jupiter shows it at " << x << ", " << y;
        // The two pictures are rendered without a clock step or a frameStarted call between them,
        // so the entity's visibility is the only thing the test changes.
        const Ogre::ColourValue withBody = PixelAt(RenderFrame(), x, y);
        jupiter->m_pEntity->setVisible(false);
        const Ogre::ColourValue without = PixelAt(RenderFrame(), x, y);
        jupiter->m_pEntity->setVisible(true);
        // Red is compared because the space picture in WriteSky has none, so a body with red in it
        // stands out against that background.
        EXPECT_GT(withBody.r - without.r, 0.15f) << "Jupiter at " << x << ", " << y << ": " << withBody
                                                 << " against the sky " << without;
    }
}

// The layers the settings switch follow them after every theme switch: the
// sky theme hides them while it shows, and what was last asked, before or
// while it showed, holds once the globe is back.
TEST_F(ThemeLumbraeTest, AfterEveryThemeSwitchTheLayersAreAsTheirSettingsAsk) {
    struct Layers {
        bool names, grid, currents, weather;
    };
    struct Case {
        const char* name;
        Layers before;
        // Sent while the sky shows, when set.
        std::optional<Layers> inTheSky;
        // Equals inTheSky when that is set and before when it is not, since the last request wins.
        Layers after;
    };
    // The cases run one after another on the same Earth, so each also starts from the layers the
    // previous one left. The last one flips all four layers while the sky shows.
    const Case cases[] = {
        {"all off", {false, false, false, false}, {}, {false, false, false, false}},
        {"all on", {true, true, true, true}, {}, {true, true, true, true}},
        {"grid off only", {true, false, true, false}, {}, {true, false, true, false}},
        {"changed in the sky", {true, true, false, false}, Layers{false, false, true, true}, {false, false, true, true}},
    };
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    // Sends all four settings each time, so no layer keeps its value from an earlier case
    // unnoticed.
    const auto set = [&](const Layers& layers) {
        earth.SetGeoNames(layers.names);
        earth.SetEarthGrid(layers.grid, true);
        earth.SetCurrents(layers.currents);
        earth.SetWeatherVisible(layers.weather);
    };
    const auto expect = [&](const Layers& layers, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(earth.ArePlaceNamesOn(), layers.names);
        EXPECT_EQ(earth.IsEarthGridShown(), layers.grid);
        EXPECT_EQ(earth.AreCurrentsShown(), layers.currents);
        EXPECT_EQ(Inside(earth).WeatherVisible(), layers.weather);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.before);
        earth.SetTheme("Lumbrae", kGeographical);
        // Checked before the new settings are sent, so it shows what the switch alone does to the
        // layers.
        expect({false, false, false, false}, "in the sky");
        if (c.inTheSky) set(*c.inTheSky);
        earth.SetTheme("Orbisle", kGeographical);
        expect(c.after, "back on the globe");
        Frame();
        // Another globe theme changes none of them.
        earth.SetTheme("Calvane", kGeographical);
        expect(c.after, "in the plain theme");
        earth.SetTheme("Orbisle", kGeographical);
        expect(c.after, "back in the start theme");
    }
}

TEST_F(ThemeLumbraeTest, AnEarthAlreadyUnloadedIsNotUnloadedAgain) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    // Another theme's unloader took the globe away already; a node the
    // Earth's loading knew by name is something else's now.
    earth.UnloadEarth();
    // OGRE refuses a second node of the same name, so this line also depends on UnloadEarth having
    // removed the globe's own node.
    Ogre::SceneNode* stranger = SceneManager()->getRootSceneNode()->createChildSceneNode("Continent_Africa");
    // With the name back in the Earth's list, a second unloading that walks the list would come
    // upon the stranger.
    Inside(earth).EarthNodeNames().push_back("Continent_Africa");

    earth.SetTheme("Lumbrae", kGeographical);

    EXPECT_FALSE(Inside(earth).EarthLoaded());
    ASSERT_TRUE(SceneManager()->hasSceneNode("Continent_Africa"));
    // Compares the node itself, because a node destroyed and made anew under this name would
    // satisfy the check above.
    EXPECT_EQ(SceneManager()->getSceneNode("Continent_Africa"), stranger);
}

TEST_F(ThemeLumbraeTest, WithoutReadyStarsTheSkyLogsAndTheRestOfTheThemeLoads) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    StarrySkyTestAccess(*Inside(earth).StarrySky()).StarsReady() = false;
    // The capture starts after the globe has loaded, so the count below covers just the switch to
    // the sky.
    testing_support::ScopedLogCapture log;

    earth.SetTheme("Lumbrae", kGeographical);

    EXPECT_EQ(log.Count("CStarrySky::InitStars should be called first."), 1);
    EXPECT_FALSE(StarrySkyTestAccess(*Inside(earth).StarrySky()).ConstellationsReady());
    EXPECT_TRUE(StarrySkyTestAccess(*Inside(earth).StarrySky()).Constellations().empty());
    EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::StarrySky);
    ASSERT_NE(Inside(earth).StarrySkyGrid(), nullptr);
    EXPECT_TRUE(Inside(earth).StarrySkyGrid()->m_bVisible);
    EXPECT_TRUE(Inside(earth).Picker()->m_bSkyMode);
    Frame();
    // Leaving has to work too, although no constellations were made on the way in.
    earth.SetTheme("Orbisle", kGeographical);
    EXPECT_EQ(Inside(earth).StarrySkyGrid(), nullptr);
}

TEST_F(ThemeLumbraeTest, TheAtmosphereAlphaIsSetWhereTheProgramUsesIt) {
    CEarth& earth = Build();
    // Set before the sky is entered, and chosen different from the 1.0 expected on the globe, so
    // the two themes can be told apart.
    earth.GetMainTuning().SetParameter("StarrySky.SimpleAtmosphereAlpha", 0.35f);
    earth.SetTheme("Orbisle", kGeographical);
    Ogre::Entity* atmosphere =
        CreateEntity("bb2_Atmosphere01", SceneManager()->getRootSceneNode()->createChildSceneNode());
    struct Case {
        const char* material;
        bool declares;
    };
    for (const Case& c : {Case{"TestAtmosphereWithoutAlpha", false}, Case{"TestAtmosphereWithAlpha", true}}) {
        SCOPED_TRACE(c.material);
        atmosphere->setMaterialName(c.material);
        // The material is loaded by hand so that the program's parameters can be examined before
        // the switch.
        atmosphere->getSubEntity(0)->getMaterial()->load();
        ASSERT_EQ(DeclaresConstant(FirstPass(atmosphere)->getFragmentProgramParameters(), "alpha"), c.declares);

        // For the program without alpha this is the whole check: OGRE throws when a constant that
        // is not declared is set by name.
        EXPECT_NO_THROW(earth.SetTheme("Lumbrae", kGeographical));
        if (c.declares) EXPECT_FLOAT_EQ(FragmentAlpha(atmosphere), 0.35f);
        EXPECT_NO_THROW(earth.SetTheme("Orbisle", kGeographical));
        // Leaving the sky puts the value back to 1, so the 0.35 does not stay on a material that
        // the globe shows as well.
        if (c.declares) EXPECT_FLOAT_EQ(FragmentAlpha(atmosphere), 1.0f);
    }
}

TEST_F(ThemeLumbraeTest, ReducedTexturesHalveEveryConstellationPictureWhateverItsSize) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    // Follows the chain from constellation to picture, pass and texture, and returns 0 when a link
    // is missing. No expected width is 0, so a missing picture shows up as a failed comparison and
    // not as a crash.
    const auto width = [&](const char* name) -> unsigned {
        const auto found = StarrySkyTestAccess(*Inside(earth).StarrySky()).Constellations().find(name);
        if (found == StarrySkyTestAccess(*Inside(earth).StarrySky()).Constellations().end()) return 0;
        Ogre::Pass* pass = FirstPass(found->second->m_Image.m_Entity);
        if (!pass || pass->getNumTextureUnitStates() == 0) return 0;
        const Ogre::TexturePtr texture = pass->getTextureUnitState(0)->_getTexturePtr();
        return texture ? static_cast<unsigned>(texture->getWidth()) : 0;
    };
    struct Case {
        bool fullSize;
        unsigned lyraWidth, carinaWidth;
    };
    // The pictures load afresh on every visit: the theme's textures go with it.
    for (const Case& c : {Case{false, 32, 4}, Case{true, 64, 8}, Case{false, 32, 4}}) {
        SCOPED_TRACE(c.fullSize ? "full size" : "reduced");
        // Set before entering, because the pictures are loaded during the switch to the sky.
        Inside(earth).FullSizeTextures() = c.fullSize;
        earth.SetTheme("Lumbrae", kGeographical);
        EXPECT_EQ(width("CON_Lyra"), c.lyraWidth);
        EXPECT_EQ(width("CON_Carina"), c.carinaWidth);
        earth.SetTheme("Orbisle", kGeographical);
    }
}

TEST_F(ThemeLumbraeTest, GoingToTheSkyAndBackTwiceMakesEverythingAnew) {
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    // The second round is the one that finds leftovers: OGRE throws when a named object is created
    // while another of that name still exists.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_THROW(earth.SetTheme("Lumbrae", kGeographical));
        EXPECT_TRUE(StarrySkyTestAccess(*Inside(earth).StarrySky()).ConstellationsReady());
        ASSERT_NE(Inside(earth).StarrySkyGrid(), nullptr);
        Frame();
        ASSERT_NO_THROW(earth.SetTheme("Orbisle", kGeographical));
        EXPECT_TRUE(Inside(earth).EarthLoaded());
        Frame();
    }
}

}  // namespace
