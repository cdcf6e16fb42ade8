// The scene build on the GL render system: a fixture scene with the Sun and a
// few camera-facing entities, the sample objects database and a small tuning
// file; frames rendered in the automatic view and through the screen fader.
#include "Project/earth/Earth.h"
#include "Project/earth/EarthMark.h"

#include "Engine/DeviceInfo.h"
#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/SceneLoader.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Engine/CustomSceneManager.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Weather.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/EarthMap.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/earth/Fader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/sky/StarrySky.h"
#include "tests/support/SceneFixtures.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;

using TestEarth = earth_tests::EarthOnTestEngine;

// Fixture that prepares the resource files, a controllable clock and a blue background before each
// test, so that a test only has to call Build and then Frame. SetUp writes the files first and
// mounts them last. Build creates the earth object into m_Earth and points the viewport at its
// camera. Frame moves the clock, runs the earth's frame handler and returns the rendered picture.
// Build must come before Frame, which dereferences m_Earth.
class EarthBuildTest : public RenderTest {
protected:
    // The base SetUp runs first because the window, viewport and resource directory come from it.
    // Any existing frame clock is replaced by one that reads m_Milliseconds, so time stands still
    // until Frame advances it.
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });

        // The sample tuning file with the camera limits of the scene.
        std::ifstream sample(ORBISLE_SOURCE_DIR "/content/values.txt");
        std::stringstream values;
        // The three limits follow the sample's own text on new lines. If the sample yields no
        // characters, the stream goes into its failed state and the appended lines are dropped
        // too.
        values << sample.rdbuf() << "\nFixedModeLimitNorth 160\nFixedModeLimitSouth 330\nStillFramesThreashold 2.9\n";
        WriteResource("values.txt", values.str());
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");
        WriteSunScene();
        // The fader: black, its opacity in the alpha of a white texture unit.
        WriteResource("white.tga", WhiteTga());
        // A virtual call: a derived fixture substitutes its own fader material here while the rest
        // of the setup stays the same.
        WriteFaderMaterial();
        // Mounting comes after all the files are written, so that the scripts and the textures
        // they name are there to be found.
        MountResources();
        // Pure blue makes the fade measurable: black drawn over it with opacity f leaves a blue
        // channel of 1 - f.
        Viewport()->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 1.0f));
    }

    // The order matters: the earth goes first, while the scene and the singletons it was built
    // with still exist, and the base TearDown goes last.
    void TearDown() override {
        m_Earth.reset();
        // The objects database outlives the earth and is deleted by hand. Deleting a null pointer
        // does nothing, so tests that never created one pass through here as well.
        delete CObjectsDB::getSingletonPtr();
        // The space scenery's meshes and materials go to the default group.
        Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(Ogre::RGN_DEFAULT);
        // These two flags are process-wide and a build may change them, as the device cases show,
        // so they are put back for the next test.
        Set32BitIndicesEnabled(true);
        g_AllStarsInStarrySkyMode = true;
        // The clock's function captures this fixture, so the clock must not outlive it.
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    virtual void WriteFaderMaterial() {
        WriteResource("fader.material",
                      "material Materials/Fader\n"
                      "{ technique { pass {\n"
                      "  lighting off\n  depth_check off\n  depth_write off\n  scene_blend alpha_blend\n"
                      "  texture_unit { texture white.tga\n"
                      "    colour_op_ex source1 src_manual src_current 0 0 0 }\n"
                      "} } }\n");
    }

    // The fader's rectangle darkens the centre of the picture by the opacity
    // of an alpha of 0.5, reached in three frames, then goes black.
    void ExpectFadeToBlack(CFader& fader) {
        // The centre pixel is sampled, where the scene itself draws nothing over the blue
        // background.
        const size_t x = Window()->getWidth() / 2, y = Window()->getHeight() / 2;
        fader.Start();
        EXPECT_TRUE(fader.IsChanging());
        Frame();
        Frame();
        // The alpha is passed through VisibleOpacity, so the expected blue is 1 - f and not simply
        // 0.5.
        const float f = CFader::VisibleOpacity(0.5f);
        // This is the third frame after Start, 300 ms on the test clock. The tolerance of 0.03
        // allows for rounding in the 8-bit picture and the blending.
        EXPECT_TRUE(ColourNear(PixelAt(Frame(), x, y), Ogre::ColourValue(0, 0, 1.0f - f), 0.03f));
        // Two more frames and the one in the next check make six in all, 600 ms after Start, when
        // the picture has to be fully black.
        for (int i = 0; i < 2; ++i) Frame();
        EXPECT_TRUE(ColourNear(PixelAt(Frame(), x, y), Ogre::ColourValue(0, 0, 0)));
    }

    // The Sun and three camera-facing entities, one with too short a name.
    void WriteSunScene() {
        ScenePack::Scene scene;
        // The names drive the registration that CameraFacingEntitiesAreRegisteredByTheirNames
        // checks: bb_x is left out, while bb_xy, one letter longer, is taken.
        const std::pair<const char*, Ogre::Vector3> objects[] = {
            {"bb2_Sun01", {5, 6, 7}}, {"bb_x", {10, 0, 0}}, {"bb_xy", {0, 10, 0}}, {"bb3_ab", {0, 0, 10}}};
        for (const auto& [name, position] : objects)
            scene_fixtures::AddSquare(
                scene_fixtures::AddObject(scene, name, "Scene Root", {{0, scene_fixtures::Transform(position)}}), "");
        WriteResource("sun.SSS", scene_fixtures::Bytes(scene));
    }

    // Builds a one-pixel image in memory: an 18-byte header that is zero except for the fields set
    // below, then four 0xFF bytes for an opaque white pixel, 22 bytes in total. The count
    // constructor is used because the header contains zero bytes.
    static std::string WhiteTga() {
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 1;
        tga[14] = 1;
        tga[16] = 32;
        tga[17] = 0x28;
        return tga + std::string(4, '\xFF');
    }

    // The options are taken by value, so the entries added here never reach the caller's set. The
    // returned reference is to the object m_Earth owns and is dangling once m_Earth is reset.
    TestEarth& Build(CEarth::Options options = {}) {
        options.emplace("values.txt", "values.txt");
        options.emplace("Language", "en");
        m_Earth = std::make_unique<TestEarth>(SceneManager(), Window(), Viewport(), options);
        m_Earth->Build();
        // The viewport can take the camera only after Build. RenderFrame then shows what the
        // earth's camera sees.
        Viewport()->setCamera(m_Earth->Camera());
        return *m_Earth;
    }

    // One frame of the program, 100 ms after the last.
    Ogre::Image Frame() {
        // The clock moves before the handler runs, by the same 100 ms that the event reports as
        // 0.1 seconds, so both sources of time agree.
        m_Milliseconds += 100;
        const Ogre::FrameEvent event{0.1f, 0.1f};
        EXPECT_TRUE(m_Earth->frameStarted(event));
        return RenderFrame();
    }

    // Read by the frame clock through the captured this pointer, so a change is seen at the next
    // reading.
    std::uint32_t m_Milliseconds = 1000;
    Ogre::SceneNode* m_pEmptyNode = nullptr;
    std::unique_ptr<TestEarth> m_Earth;
};

TEST_F(EarthBuildTest, SceneStartsOnTheAutomaticViewWithItsObjectsListed) {
    // The power manager may already exist and hold entries, so the test counts from this size
    // instead of from zero.
    const size_t listedBefore = GetPowerManager() ? GetPowerManager()->GetObjects().size() : 0;
    // Made before Build so that the build meets a node with no objects and no children.
    m_pEmptyNode = SceneManager()->getRootSceneNode()->createChildSceneNode("Empty");
    CEarth& earth = Build();

    EXPECT_TRUE(Inside(earth).SceneBuilt());
    ASSERT_NE(Inside(earth).CameraManager(), nullptr);
    EXPECT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    EXPECT_EQ(m_Earth->Camera()->getName(), "Camera");
    EXPECT_NE(Inside(earth).StarrySkyCamera(), nullptr);

    // The controller and the camera manager first, then the scene helpers.
    const std::vector<CPowerManagerObject*> expected = {
        &earth, Inside(earth).CameraManager().get(), &Inside(earth).BillBoards(), Inside(earth).Compass().get(), Inside(earth).Weather().get(),
        Inside(earth).Marker().get(), Inside(earth).ScreenFader().get(), Inside(earth).EarthGrid().get()};
    const std::vector<CPowerManagerObject*>& listed = GetPowerManager()->GetObjects();
    // An assertion, not an expectation: the next line steps listedBefore entries into the list and
    // must not run on one that is too short.
    ASSERT_EQ(listed.size(), listedBefore + expected.size());
    EXPECT_EQ(std::vector<CPowerManagerObject*>(listed.begin() + listedBefore, listed.end()), expected);

    // The tuning file's camera limits, as the orbit camera takes them.
    ASSERT_NE(Inside(earth).OrbitCamera(), nullptr);
    // The expected values fit a half turn minus the limit: 180 - 160 = 20 here, and 180 - 330 +
    // 360 = 210 for the south.
    EXPECT_FLOAT_EQ(Inside(earth).OrbitCamera()->GetNorthLimitTilted(), 20.0f);
    EXPECT_FLOAT_EQ(Inside(earth).OrbitCamera()->GetSouthLimitTilted(), 210.0f);
    // The file says 2.9 and the threshold is 2, so the fraction is cut off, not rounded.
    EXPECT_EQ(Inside(earth).OrbitCamera()->GetStillFramesThreshold(), 2);
    // Changing the parameter after the build reaches the camera without a rebuild: 180 - 100 = 80.
    earth.GetMainTuning().SetParameter("FixedModeLimitNorth", 100.0f);
    EXPECT_FLOAT_EQ(Inside(earth).OrbitCamera()->GetNorthLimitTilted(), 80.0f);
    EXPECT_TRUE(earth.GetMainTuning().GetLeaf("Camera.Earth.Scale.Mid").m_Declared);
    // The fallback passed in is 0.0, so 0.3 can only come from the tuning itself.
    EXPECT_FLOAT_EQ(earth.GetMainTuning().GetParameter("HeightReductionFactor", 0.0f).m_Value, 0.3f);

    // The grid draws in its own render queue.
    ASSERT_NE(Inside(earth).EarthGrid(), nullptr);
    for (const CEarthGridPart* part : Inside(earth).EarthGrid()->GetParts()) EXPECT_EQ(part->GetRenderQueueGroup(), 51);
    // Nodes that carry nothing have left the scene graph.
    EXPECT_EQ(m_pEmptyNode->getParent(), nullptr);
    // The node is detached but not destroyed, which is why the pointer can still be used here.
    EXPECT_EQ(m_pEmptyNode->getCreator(), SceneManager());

    // The Sun found its billboard; the theme fader stays off the list.
    ASSERT_NE(Inside(earth).Sun(), nullptr);
    EXPECT_NE(Inside(earth).Sun()->GetEntity(), nullptr);
    EXPECT_TRUE(Inside(earth).Sun()->m_bLensFlaresOn);
    ASSERT_NE(Inside(earth).ThemeFader(), nullptr);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), Inside(earth).ThemeFader().get()), 0);

    // Leaving takes every object off the list again.
    m_Earth.reset();
    // The manager outlives the earth, so its list can be read after the reset. The reference earth
    // must not be used from here on.
    EXPECT_EQ(GetPowerManager()->GetObjects().size(), listedBefore);
}

TEST_F(EarthBuildTest, CameraFacingEntitiesAreRegisteredByTheirNames) {
    CEarth& earth = Build();
    Ogre::SceneNode* cameraNode = m_Earth->Camera()->getParentSceneNode();
    ASSERT_NE(cameraNode, nullptr);

    const struct {
        const char* entity;
        // For bb2_Sun01 this means that it stays out of the billboard entries although its name
        // begins like theirs.
        int mode;  // -1: not registered
        // A negative value leaves the render queue unchecked.
        int queue;
    } cases[] = {{"bb_x", -1, -1}, {"bb_xy", 1, 54}, {"bb3_ab", 2, 52}, {"bb2_Sun01", -1, CSun::kRenderQueue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity);
        Ogre::Entity* entity = SceneManager()->getEntity(c.entity);
        const CBillBoard::Entry* found = nullptr;
        for (const CBillBoard::Entry& entry : Inside(earth).BillBoards().m_Entries)
            if (entry.m_pNode == entity->getParentSceneNode()) found = &entry;
        if (c.mode < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->m_Mode, c.mode);
            EXPECT_EQ(found->m_pTarget, cameraNode);
        }
        if (c.queue >= 0) {
            EXPECT_EQ(entity->getRenderQueueGroup(), c.queue);
        }
    }
    // With bb_xy and bb3_ab found above, a size of two rules out further or duplicate entries.
    EXPECT_EQ(Inside(earth).BillBoards().m_Entries.size(), 2u);
    // Eight object groups draw points, the others none.
    int withPoints = 0;
    // The comparison adds 1 for a group with points and 0 for one without.
    for (const CEarthObjectsGroup& group : Inside(earth).ObjectGroups()) withPoints += group.GetPoints() != nullptr;
    EXPECT_EQ(withPoints, 8);
    for (const size_t none : {3u, 5u, 8u, 11u}) EXPECT_EQ(Inside(earth).ObjectGroups()[none].GetPoints(), nullptr) << none;
}

// The fader material of a shader pipeline takes its opacity as a constant.
class EarthShaderFaderTest : public EarthBuildTest {
protected:
    // The fragment program outputs vertexColor alone and never samples the texture, so the picture
    // can darken only if the fader writes that constant.
    void WriteFaderMaterial() override {
        WriteResource("fader.vert",
                      "#version 120\nuniform mat4 worldViewProj;\nattribute vec4 vertex;\n"
                      "void main() { gl_Position = worldViewProj * vertex; }\n");
        WriteResource("fader.frag",
                      "#version 120\nuniform vec4 vertexColor;\nvoid main() { gl_FragColor = vertexColor; }\n");
        WriteResource("fader.material",
                      "vertex_program Test/FaderVS glsl { source fader.vert\n"
                      "  default_params { param_named_auto worldViewProj worldviewproj_matrix } }\n"
                      "fragment_program Test/FaderFS glsl { source fader.frag }\n"
                      "material Materials/Fader\n"
                      "{ technique { pass {\n"
                      "  lighting off\n  depth_check off\n  depth_write off\n  scene_blend alpha_blend\n"
                      "  vertex_program_ref Test/FaderVS {}\n  fragment_program_ref Test/FaderFS {}\n"
                      "  texture_unit { texture white.tga }\n"
                      "} } }\n");
    }
};

TEST_F(EarthShaderFaderTest, OpacityReachesTheFragmentProgram) {
    CEarth& earth = Build();
    Frame();
    ExpectFadeToBlack(*Inside(earth).ScreenFader());
}

struct FlagCase {
    // Also the suffix of the generated test name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    DeviceInfo::Record device;
    CEarth::Options options;
    // The cases fill these by position, so reordering them silently changes what each case
    // expects.
    bool largeIndices, allStars, scattering, intel, fullTextures, animatedWater, fadeIn;
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class EarthFlagsTest : public EarthBuildTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(EarthFlagsTest, DeviceAndOptionsSetTheSceneFlags) {
    const FlagCase& c = GetParam();
    // The override must be in place before Build. It ends with the test body, before TearDown
    // runs.
    DeviceInfo::ScopedOverride device(c.device);
    CEarth& earth = Build(c.options);
    EXPECT_EQ(Are32BitIndicesEnabled(), c.largeIndices);
    EXPECT_EQ(g_AllStarsInStarrySkyMode, c.allStars);
    EXPECT_EQ(Inside(earth).ScatteringCapable(), c.scattering);
    EXPECT_EQ(Inside(earth).IntelAdapter(), c.intel);
    EXPECT_EQ(Inside(earth).FullSizeTextures(), c.fullTextures);
    EXPECT_EQ(Inside(earth).AnimatedWater(), c.animatedWater);
    EXPECT_EQ(m_Earth->FadeIn(), c.fadeIn);
}

// The first three cases step through the feature levels: 9_1 has neither large indices nor all
// stars, 9_3 gains both, and 11_0 adds scattering. ShrinkTextures and DisableFadeIn are inverted
// in the expectations: "True" gives false for fullTextures and fadeIn.
INSTANTIATE_TEST_SUITE_P(
    Devices, EarthFlagsTest,
    ::testing::Values(
        FlagCase{"FeatureLevel9_1", {DeviceInfo::kFeatureLevel9_1, DeviceInfo::kVendorNvidia, ""}, {},
                 false, false, false, false, true, false, true},
        FlagCase{"FeatureLevel9_3", {DeviceInfo::kFeatureLevel9_3, DeviceInfo::kVendorNvidia, ""}, {},
                 true, true, false, false, true, false, true},
        FlagCase{"FeatureLevel11_0Nvidia", {DeviceInfo::kFeatureLevel11_0, DeviceInfo::kVendorNvidia, ""},
                 {{"ShrinkTextures", "True"}, {"ShaderWaterEnabled", "True"}, {"DisableFadeIn", "True"}},
                 true, true, true, false, false, true, false},
        // Option flags compare exactly with "True".
        FlagCase{"FeatureLevel11_0IntelLowerCaseOptions", {DeviceInfo::kFeatureLevel11_0, DeviceInfo::kVendorIntel, ""},
                 {{"ShrinkTextures", "true"}, {"ShaderWaterEnabled", "true"}, {"DisableFadeIn", "true"}},
                 true, true, true, true, true, false, true}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(EarthBuildTest, FramesRenderOnTheTourAndTheScreenFaderDarkensThem) {
    CEarth& earth = Build();
    const size_t x = Window()->getWidth() / 2, y = Window()->getHeight() / 2;

    // The tour moves the camera from frame to frame.
    Frame();
    // Kept as a copy, because the camera's position changes in the next frame.
    const Ogre::Vector3 before = m_Earth->Camera()->getDerivedPosition();
    const Ogre::Image first = Frame();
    EXPECT_NE(m_Earth->Camera()->getDerivedPosition(), before);
    EXPECT_TRUE(ColourNear(PixelAt(first, x, y), Ogre::ColourValue(0, 0, 1)));

    int switches = 0;
    // The callback refers to a local variable, so the fader may only be run by frames inside this
    // test body.
    Inside(earth).ScreenFader()->SetCallback([&] { ++switches; });
    ExpectFadeToBlack(*Inside(earth).ScreenFader());
    // Six more frames give the fader as long to clear as it took to go black. The callback must
    // have run once over the whole course.
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(switches, 1);
    EXPECT_FALSE(Inside(earth).ScreenFader()->IsChanging());
    EXPECT_TRUE(ColourNear(PixelAt(Frame(), x, y), Ogre::ColourValue(0, 0, 1)));
}

TEST_F(EarthBuildTest, FrameLoopEndsOnAStopRequest) {
    Build();
    const Ogre::FrameEvent event{0.1f, 0.1f};
    // The first call returns true, which shows that the later false comes from the request. Ogre
    // ends its rendering loop when a listener returns false.
    EXPECT_TRUE(m_Earth->frameRenderingQueued(event));
    m_Earth->RequestStop();
    EXPECT_FALSE(m_Earth->frameRenderingQueued(event));
}

TEST_F(EarthBuildTest, TheProgramsSceneManagerDrawsIntoTheMainViewport) {
    // The program's own scene manager type, made apart from the test's.
    auto* custom = OGRE_NEW CustomSceneManager("Custom");
    // A scene manager created through the root is given its render system there; this one is
    // constructed directly and needs it set by hand.
    custom->_setDestinationRenderSystem(Root().getRenderSystem());
    {
        // The inner scope destroys the earth before the scene manager it points to. Build is not
        // called, so the frame handler has to work on an unbuilt earth too.
        TestEarth earth(custom, Window(), Viewport(), {});
        EXPECT_TRUE(earth.frameStarted(Ogre::FrameEvent{0.1f, 0.1f}));
        EXPECT_EQ(custom->getCurrentViewport(), Viewport());
    }
    OGRE_DELETE custom;
}

// The map and the material sets of the build.
TEST_F(EarthBuildTest, MapAndMaterialSetsStartFromTheOptions) {
    TestEarth& earth =
        Build({{"MapID", "Languages"}, {"ModeID", "Tovrin"}, {"ShrinkTextures", "True"}});
    ASSERT_NE(Inside(earth).EarthMap(), nullptr);
    // The chosen map and mode show up as the letters L and A, and ShrinkTextures turns the
    // high-quality textures off.
    EXPECT_EQ(Inside(earth).EarthMap()->m_MapType, EarthMapType::Languages);
    EXPECT_EQ(Inside(earth).EarthMap()->m_strMapTypeLetter, "L");
    EXPECT_EQ(Inside(earth).EarthMap()->m_strThemeLetter, "A");
    EXPECT_FALSE(Inside(earth).EarthMap()->m_bHighQualityTextures);
    EXPECT_EQ(Inside(earth).EarthMap()->m_EntityNames,
              (std::vector<std::string>{"Africa", "Australia", "Eurasia", "North_America", "S_Am_Euro_Islands",
                                        "Ocean_Poles", "Crimea"}));

    CEarthMaterialManager* materials = CEarthMaterialManager::getSingletonPtr();
    ASSERT_EQ(materials, Inside(earth).MaterialManager().get());
    // The casts bring both sides to the base class pointer, so the comparison is of the same
    // effect object.
    EXPECT_EQ(materials->m_pScatteringEffect, static_cast<CMaterialEffect*>(Inside(earth).ScatteringEffect().get()));
    EXPECT_EQ(materials->m_pLightingEffect, static_cast<CMaterialEffect*>(Inside(earth).LightingEffect().get()));
    EXPECT_EQ(materials->m_pSceneManager, SceneManager());

    m_Earth.reset();
    // The singleton belongs to the earth and disappears with it, so a later build can create its
    // own.
    EXPECT_EQ(CEarthMaterialManager::getSingletonPtr(), nullptr);
}

}  // namespace
